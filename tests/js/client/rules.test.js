'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const RULES = require('../../../web/rules.js');
const VALIDATION = require('../../../web/validation.js'); // registers the PHQ test the rules consult
const { ITEMS, byCode, deepFreeze } = require('./fixtures.js');

const codesOf = (values) => RULES.visible(ITEMS, deepFreeze(values)).map((i) => i.code);

function withSkip(skip, fn) {
  const before = globalThis.OASIS_CMS_SKIP;
  globalThis.OASIS_CMS_SKIP = skip;
  try { return fn(); } finally {
    if (before === undefined) delete globalThis.OASIS_CMS_SKIP; else globalThis.OASIS_CMS_SKIP = before;
  }
}

test('registers on the global object and as a module', () => {
  assert.equal(globalThis.OASIS_RULES, RULES);
  assert.equal(globalThis.OASIS_VALIDATION, VALIDATION);
});

test('answered: text is trimmed, lists need an element, numbers and booleans count', () => {
  const cases = [
    [undefined, false], [null, false], ['', false], ['  \t', false], ['0', true], [' x ', true],
    [[], false], [[''], true], [0, true], [false, true], [{}, true]
  ];
  for (const [value, expected] of cases) assert.equal(RULES.answered(value), expected, JSON.stringify(value));
});

// Which characters are white space is one of the shared rule cases; trimSpace is the page's own.
test('trimSpace removes the shared white space at both ends only', () => {
  assert.equal(RULES.trimSpace('\u0085 a\u00A0b\uFEFF'), 'a\u00A0b');
});

// Which reason texts have a timepoint is one of the shared rule cases (shared_rules_cases.test.js).
test('timepoint: no reason, no timepoint', () => {
  for (const none of [null, undefined]) assert.equal(RULES.timepoint(none), null, String(none));
});

test('without a usable reason only discipline, completion date and reason apply', () => {
  for (const values of [{}, { M0100: '2' }, { M0100: '02' }, { M0100: '10' }, { M0100: 'XX' }, { M0100_ASSMT_REASON: 'XX' }]) {
    assert.deepEqual(codesOf(values), ['M0080', 'M0090', 'M0100'], JSON.stringify(values));
  }
});

test('short and two-character reasons, in either reason item, give the same items', () => {
  for (const digit of ['1', '3', '4', '5', '6', '7', '8', '9']) {
    const forms = [{ M0100: digit }, { M0100: '0' + digit }, { M0100_ASSMT_REASON: '0' + digit }, { M0100_ASSMT_REASON: digit }];
    const first = codesOf(forms[0]);
    for (const f of forms.slice(1)) assert.deepEqual(codesOf(f), first, JSON.stringify(f));
  }
  assert.equal(RULES.timepointOf({ M0100: '', M0100_ASSMT_REASON: '03' }), 'ROC');
  assert.equal(RULES.timepointOf({ M0100: '4', M0100_ASSMT_REASON: '01' }), 'FU', 'the local answer wins');
});

test('reason lists, timepoints, showIf and legacy rows', () => {
  const applies = (code, values) => RULES.applicable(byCode(code), deepFreeze(values));
  assert.equal(applies('M0032', { M0100: '1' }), false);
  assert.equal(applies('M0032', { M0100: '3' }), true);
  assert.equal(applies('M0010', { M0100: '9' }), true);
  assert.equal(applies('A1110B', { M0100: '03' }), true, 'reference list holds 01 and 03');
  assert.equal(applies('A1110B', { M0100: '04' }), false);
  assert.equal(applies('XX_ONLY', { M0100: '1' }), false, 'XX matches no assessment reason');
  assert.equal(applies('C0300A', { M0100: '1', C0100: '0' }), false);
  assert.equal(applies('C0300A', { M0100: '1', C0100: '1' }), true);
  assert.equal(applies('C0300A', { M0100: '1', C0100: ' 1' }), false, 'values conditions are exact');
  assert.equal(applies('M0104', { M0100: '1' }), true);
  assert.equal(applies('M0104', { M0100: '1', M0102: '2026-01-02' }), false);
  assert.equal(applies('M0104', { M0100: '1', M0102: '   ' }), true);
  for (const [m1000, expected] of [[['3'], true], [['NA'], false], [['3', 'NA'], false], [[], false], [undefined, false]]) {
    assert.equal(applies('M1005', { M0100: '1', M1000: m1000 }), expected, JSON.stringify(m1000));
  }
  for (const reason of ['', '1', '3', '9']) assert.equal(applies('M1021', { M0100: reason, M1021: 'note' }), false);
});

test('extended PHQ rows follow the two screening questions', () => {
  const c1 = (v) => RULES.applicable(byCode('D0150C1'), deepFreeze(Object.assign({ M0100: '1' }, v)));
  assert.equal(c1({ D0150A1: '0', D0150A2: '0', D0150B1: '1', D0150B2: '1' }), false);
  assert.equal(c1({ D0150A1: '1', D0150A2: '3', D0150B1: '1', D0150B2: '2' }), true);
  assert.equal(c1({ D0150A1: '9', D0150B1: '9' }), false);
  assert.equal(c1({ D0150A1: '9', D0150B1: '0', D0150B2: '0' }), true);
  assert.equal(c1({ D0150A1: '1', D0150A2: '3' }), false, 'B1 unanswered');
  assert.equal(c1({ D0150A1: '1', D0150A2: '3', D0150B1: '1' }), false, 'B2 missing');
  // The screening rows themselves never depend on the extension.
  assert.equal(RULES.applicable(byCode('D0150A1'), { M0100: '1' }), true);
});

// Each documented difference from the server is shown by a shared rule case; these are the page's
// further consequences of them.
test('client-only behaviours beyond the shared cases', () => {
  // A row served without its reason list, as get_state sends it, still never applies.
  const servedCalc = { code: 'CALC_HIPPS_CODE', section: 'CMS v3.02 · Calc', type: 'text', options: [], timepoints: [] };
  assert.equal(RULES.applicable(servedCalc, { M0100: '1' }), false);
  // A list reason with two elements reads as "1,3", which has no timepoint.
  assert.equal(RULES.timepointOf({ M0100: ['1', '3'], M0100_ASSMT_REASON: '01' }), null);
  // Numbers count as answered in progress too.
  assert.deepEqual(RULES.count([byCode('M0080')], { M0080: 1 }), { total: 1, answered: 1 });
  const cond = { code: 'X', timepoints: ['SOC'], showIf: { field: 'P', values: ['1,2'] } };
  assert.equal(RULES.applicable(cond, { M0100: '1', P: ['1'] }), false);
});

test('a skip reason from the CMS skip engine hides an item; without the engine none is asked', () => {
  const asked = [];
  const skip = { hiddenReason: (tag, values) => { asked.push(tag); return tag === 'M1332' && values.M1330 === '0' ? 'CMS edit 4221: hidden' : ''; } };
  const values = deepFreeze({ M0100: '1', M1330: '0', M1332: '2' });
  withSkip(skip, () => {
    assert.equal(RULES.applicable(byCode('M1332'), values), false);
    assert.equal(RULES.skipReason('M1332', values), 'CMS edit 4221: hidden');
    assert.equal(RULES.applicable(byCode('M0010'), values), true);
  });
  assert.ok(!asked.includes('M1021'), 'legacy rows are decided before the skip engine is asked');
  assert.equal(RULES.skipReason('M1332', values), '');
  // Without the engine the showIf of M1332 (M1330 in 1, 2) still hides it.
  assert.equal(RULES.applicable(byCode('M1332'), values), false);
  assert.equal(RULES.applicable(byCode('M1332'), { M0100: '1', M1330: '1' }), true);
});

test('progress rounds half up and ignores answers of items that do not apply', () => {
  const three = [byCode('M0080'), byCode('M0090'), byCode('M0100')];
  assert.deepEqual(RULES.progress([], { M0100: '1' }), { total: 0, answered: 0, percentage: 0 });
  assert.deepEqual(RULES.progress(three, {}), { total: 3, answered: 0, percentage: 0 });
  assert.equal(RULES.progress(three, { M0080: '1' }).percentage, 33);
  assert.equal(RULES.progress(three, { M0080: '1', M0090: '2026-01-01' }).percentage, 67);
  assert.equal(RULES.progress(three, { M0080: '1', M0010: '123456' }).answered, 1, 'M0010 is not asked without a reason');
  for (const [done, total, pct] of [[1, 8, 13], [1, 40, 3], [7, 200, 4], [1, 200, 1], [1, 201, 0], [5, 5, 100]]) {
    assert.equal(RULES.percentage(done, total), pct, `${done}/${total}`);
  }
  assert.deepEqual(RULES.progress(ITEMS, undefined), { total: 3, answered: 0, percentage: 0 });
});

const catalogPath = path.join(__dirname, '../../../web/catalog.json');
test('shipped catalog: applicable counts per reason without skip decisions', { skip: !fs.existsSync(catalogPath) && 'catalog not built yet' }, () => {
  const catalog = JSON.parse(fs.readFileSync(catalogPath, 'utf8'));
  // The server finds 21 more at each reason: the calculated rows.
  const expected = { 1: 353, 3: 327, 4: 123, 5: 123, 6: 101, 7: 101, 8: 78, 9: 293 };
  withSkip(undefined, () => {
    for (const [reason, n] of Object.entries(expected)) {
      assert.equal(RULES.visible(catalog.items, { M0100: reason }).length, n, 'reason ' + reason);
      const twoChar = RULES.visible(catalog.items, { M0100_ASSMT_REASON: '0' + reason }).map((i) => i.code);
      assert.deepEqual(twoChar, RULES.visible(catalog.items, { M0100: reason }).map((i) => i.code));
    }
    assert.deepEqual(RULES.visible(catalog.items, {}).map((i) => i.code), ['M0080', 'M0090', 'M0100']);
  });
});
