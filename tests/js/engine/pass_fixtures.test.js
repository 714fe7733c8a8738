'use strict';
// The lifecycle lab's eight complete synthetic records must pass every consistency pass.
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, deepFreeze, labFixtures } = require('./fixtures/edits_support.js');
const { testWithInput } = require('../support/inputs.js');

const fixtures = labFixtures();
const pass4 = load('cms_pass4.js');
const pass5 = load('cms_pass5.js');
const pass6 = load('cms_pass6.js');

// No tool of this tree makes the lab's records yet; once one lists them among its outputs, their
// absence fails in CI like every other generated input.
const { OUTPUT_FILES } = require('../../../tools/cms-data/generate.js');
const missing = fixtures ? null : 'web/pass3_fixtures.json is missing';
const labTest = OUTPUT_FILES.includes('pass3_fixtures.json') ? testWithInput : (name, why, fn) => test(name, { skip: why || false }, fn);

labTest('lab records give no pass-4 or pass-6 finding and no pass-5 error', missing, () => {
  assert.deepEqual(Object.keys(fixtures).sort(), ['01', '03', '04', '05', '06', '07', '08', '09']);
  for (const [reason, record] of Object.entries(fixtures)) {
    const values = deepFreeze(record);
    const describe = (issues) => reason + ': ' + issues.map((i) => i.editId + ' ' + i.code + ' ' + i.message).join('; ');
    const p4 = pass4.check(values, { asOf: '2026-11-30' }).issues;
    assert.deepEqual(p4, [], describe(p4));
    const p5 = pass5.check(values).issues.filter((i) => i.severity === 'error');
    assert.deepEqual(p5, [], describe(p5));
    const p6 = pass6.check(values).issues;
    assert.deepEqual(p6, [], describe(p6));
  }
});
