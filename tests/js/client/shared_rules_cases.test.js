'use strict';
// The rule cases the page and the server must agree on (tests/fixtures/shared_rules_cases.json),
// answered by the page's rules on the shipped catalog with its CMS skip engine loaded, as the page
// runs them. The server's suite reads the same file.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { deepFreeze } = require('../support/deep_freeze.js');

const ROOT = path.join(__dirname, '..', '..', '..');
const CASES = JSON.parse(fs.readFileSync(path.join(ROOT, 'tests', 'fixtures', 'shared_rules_cases.json'), 'utf8'));
const CATALOG = JSON.parse(fs.readFileSync(path.join(ROOT, 'web', 'catalog.json'), 'utf8'));
require(path.join(ROOT, 'web', 'cms_skip_v302.js'));
require(path.join(ROOT, 'web', 'validation.js'));
const RULES = require(path.join(ROOT, 'web', 'rules.js'));

const BY_CODE = new Map(CATALOG.items.map((i) => [i.code, i]));
// The page's value: the shared one, or the page's own where the two sides differ.
const pageValue = (c, shared) => (Object.prototype.hasOwnProperty.call(c, 'page') ? c.page : c[shared]);
const label = (c) => JSON.stringify(c);

test('every case where the sides differ names a documented difference, and every difference is shown', () => {
  const all = [].concat(CASES.reasons, CASES.answered, CASES.applicableWithOnlyTheReason, CASES.applicable);
  const shown = new Set();
  for (const c of all) {
    const split = 'page' in c || 'server' in c;
    assert.equal(split, 'page' in c && 'server' in c, label(c) + ': both sides or neither');
    if (!split) { assert.equal(c.difference, undefined, label(c)); continue; }
    assert.notDeepEqual(c.page, c.server, label(c));
    assert.ok(Object.prototype.hasOwnProperty.call(CASES.differences, c.difference), label(c) + ': unknown difference');
    shown.add(c.difference);
  }
  assert.deepEqual([...shown].sort(), Object.keys(CASES.differences).sort());
});

test('reason texts, reasons and answered values', () => {
  for (const c of CASES.timepoints) assert.equal(RULES.timepoint(c.reason), c.timepoint, label(c));
  for (const c of CASES.reasons) assert.equal(RULES.reason(deepFreeze(c.answers)), pageValue(c, 'reason'), label(c));
  for (const c of CASES.answered) assert.equal(RULES.answered(c.value), pageValue(c, 'answered'), label(c));
});

test('applicability on the shipped catalog', () => {
  for (const c of CASES.applicableWithOnlyTheReason) {
    const count = (values) => RULES.visible(CATALOG.items, deepFreeze(values)).length;
    assert.equal(count({ M0100: c.reason }), pageValue(c, 'count'), label(c));
    assert.equal(count({ M0100_ASSMT_REASON: '0' + c.reason }), pageValue(c, 'count'), label(c) + ' in the official field');
  }
  for (const c of CASES.applicable) {
    const item = c.item || BY_CODE.get(c.code);
    assert.ok(item, label(c) + ': no such catalog item');
    assert.equal(RULES.applicable(item, deepFreeze(c.answers)), pageValue(c, 'applicable'), label(c));
  }
});
