'use strict';
// Tests that need an input made outside the test run (the CMS source tables, a generated web
// file). On a developer machine a missing input skips the test with the reason; in CI (CI set) or
// with HALVANE_STRICT_INPUTS=1 it fails, so a broken pipeline cannot pass by skipping.
const test = require('node:test');
const assert = require('node:assert/strict');

const STRICT = !!process.env.CI || process.env.HALVANE_STRICT_INPUTS === '1';

// missing: null when the input is there, else a text naming what is missing.
function testWithInput(name, missing, fn) {
  if (!missing) return test(name, fn);
  if (STRICT) return test(name, () => assert.fail(missing + ' (required when CI or HALVANE_STRICT_INPUTS=1 is set)'));
  return test(name, { skip: missing }, fn);
}

module.exports = { STRICT, testWithInput };
