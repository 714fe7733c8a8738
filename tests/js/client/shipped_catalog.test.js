'use strict';
// The rules and the screening on the shipped catalog with the page's real CMS skip engine loaded,
// as the page runs them.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const WEB = path.join(__dirname, '../../../web');

const load = () => {
  const catalog = JSON.parse(fs.readFileSync(path.join(WEB, 'catalog.json'), 'utf8'));
  require(path.join(WEB, 'cms_skip_v302.js'));
  const RULES = require(path.join(WEB, 'rules.js'));
  const V = require(path.join(WEB, 'validation.js'));
  return { items: catalog.items, sections: catalog.sections, RULES, V };
};

test('skip decisions hide their dependants without touching the answers', () => {
  const { items, RULES } = load();
  const byCode = Object.fromEntries(items.map((i) => [i.code, i]));
  const values = Object.freeze({ M0100: '1', M1330_STAS_ULCR_PRSNT: '00', M1332_NBR_STAS_ULCR: '01' });
  assert.notEqual(RULES.skipReason('M1332_NBR_STAS_ULCR', values), '');
  assert.equal(RULES.applicable(byCode.M1332_NBR_STAS_ULCR, values), false);
  assert.equal(RULES.applicable(byCode.M1334_STUS_PRBLM_STAS_ULCR, values), false);
  assert.equal(RULES.applicable(byCode.M1332_NBR_STAS_ULCR, { M0100: '1', M1330_STAS_ULCR_PRSNT: '01' }), true);
  assert.equal(RULES.applicable(byCode.M1332_NBR_STAS_ULCR, { M0100: '1' }), true, 'a missing parent never implies a skip');
  assert.equal(values.M1332_NBR_STAS_ULCR, '01');
});

test('screening on the shipped catalog', () => {
  const { items, V } = load();
  const patient = { first: 'Avery', last: 'Example' };
  const clean = { M0010: '123456', M0020: 'FAKE-ID', M0030: '2026-03-02', M0090: '2026-03-02', M0080: '1', M0100: '1' };
  assert.deepEqual(V.check(items, clean, patient), []);
  const f = V.check(items, Object.assign({}, clean, { M0010: 'ABCDEF', M0090: '2026-02-30', A0810: 'invalid', A1010: ['A', 'Z'], M1330: '0', M1332: '2', M1021: 'legacy note' }), patient);
  const codes = new Set(f.map((x) => x.code));
  for (const code of ['M0010', 'M0090', 'A0810', 'A1010', 'M1332', 'M1021']) assert.ok(codes.has(code), code);
  assert.ok(f.some((x) => x.code === 'M1332' && x.rule === 'SKIP' && x.severity === 'warning'));
  assert.ok(f.some((x) => x.code === 'M1021' && x.rule === 'LEGACY'));
  for (const x of f) assert.ok(typeof x.section === 'string' && x.section.length > 0);
});

test('the section list splits into 14 clinical and 16 technical sections', () => {
  const { sections } = load();
  const W = require(path.join(WEB, 'workflow_v20.js'));
  const g = W.sectionGroups(sections);
  assert.equal(g.clinical.length, 14);
  assert.equal(g.technical.length, 16);
});

test('odd stored values never make the rules or the screening throw or change the answers', () => {
  const { items, RULES, V } = load();
  const { deepFreeze } = require('./fixtures.js');
  // Small deterministic generator so a failure can be replayed.
  let seed = 12345;
  const rnd = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  const odd = [null, 0, 1, 27, true, false, '', ' ', '-', '^', 'UK', 'NA', '99', '2026-02-30', '2026-01-01', {}, { a: 1 }, [], [''], ['1', '1'], [1, null, {}], ['X', 'A']];
  const codes = items.map((i) => i.code);
  for (let round = 0; round < 60; round++) {
    const values = {};
    for (let k = 0; k < 40; k++) {
      const item = items[rnd(items.length)];
      const pick = rnd(3) === 0 && item.options && item.options.length ? item.options[rnd(item.options.length)][0] : odd[rnd(odd.length)];
      values[item.code] = pick;
    }
    values.M0100 = ['1', '3', '4', '5', '6', '7', '8', '9', ['1'], 3, null][rnd(11)];
    const frozen = deepFreeze(JSON.parse(JSON.stringify(values)));
    const shown = RULES.visible(items, frozen);
    assert.ok(shown.length <= items.length);
    const p = RULES.progress(items, frozen);
    assert.ok(p.percentage >= 0 && p.percentage <= 100);
    const findings = V.check(items, frozen, { first: 'A', last: 'B' });
    for (const f of findings) {
      assert.ok(typeof f.code === 'string' && typeof f.message === 'string' && typeof f.section === 'string');
      assert.ok(f.code === 'PATIENT' || codes.includes(f.code) || /^M102[13]_[A-F]_CODE$/.test(f.code), f.code);
    }
  }
});
