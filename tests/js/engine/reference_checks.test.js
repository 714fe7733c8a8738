'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('./fixtures/edits_support.js');

const checks = load('cms_reference_checks.js');
const reference = load('cms_v302_reference.js');

test('official resolves CMS tags only, never local codes or inherited object keys', () => {
  const cases = [
    ['M0100_ASSMT_REASON', 'M0100_ASSMT_REASON'],
    ['GG0130A1', 'GG0130A1'],
    ['C0500', 'C0500'],
    ['M0100', null], // local short code of the catalog
    ['M0040_FIRST', null],
    ['constructor', null],
    ['__proto__', null],
    ['toString', null],
    ['', null],
    [undefined, null],
    ['m0100_assmt_reason', null],
  ];
  for (const [code, tag] of cases) {
    const entry = checks.official(code);
    if (tag === null) assert.equal(entry, null, String(code));
    else assert.equal(entry, reference.fields[tag], code);
  }
});

test('the namespace is registered on the global object', () => {
  assert.equal(globalThis.OASIS_CMS_REFERENCE_CHECKS, checks);
  assert.equal(checks.official('C0500').kind, 'Number');
});
