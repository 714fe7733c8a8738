'use strict';
// ICD-10-CM codes in their eight-character XML encoding.
const test = require('node:test');
const assert = require('node:assert/strict');
const { DIAGNOSIS: ICD } = require('./fixtures/skip_engine.js');

const SHAPE = 'ICD-10-CM code must have 3\u20137 alphanumeric characters; dot only after the third position.';

test('codes are encoded to eight characters, and encodings map to themselves', () => {
  const cases = [
    ['I10', 'I10.^^^^'], ['i10', 'I10.^^^^'], [' E11.9 ', 'E11.9^^^'], ['e11.65', 'E11.65^^'], ['S12.34XA', 'S12.34XA'],
    ['A123456', 'A12.3456'], ['I10.', 'I10.^^^^'], ['Z9A', 'Z9A.^^^^'],
  ];
  for (const [input, encoded] of cases) {
    assert.deepEqual(ICD.format(input), { ok: true, value: encoded }, input);
    assert.deepEqual(ICD.format(encoded), { ok: true, value: encoded }, encoded + ' is stable');
  }
});

test('refusals and their messages', () => {
  const cases = [
    ['I10.^^^', 'Existing ICD-10-CM caret padding is malformed; expected I10.^^^^.'],
    ['I10.^^^^^', 'Existing ICD-10-CM caret padding is malformed; expected I10.^^^^.'],
    ['I10^^^^', 'Existing ICD-10-CM caret padding is malformed; expected I10.^^^^.'],
    ['I10.^^^A', SHAPE], ['E1.19', SHAPE], ['E11.9^x', SHAPE], ['123', SHAPE], ['I10?', SHAPE], ['E111.2', SHAPE],
    ['E11.12345', SHAPE], ['I1', SHAPE],
    ['', 'ICD-10-CM diagnosis is blank. Supply a code or a documented secondary-diagnosis skip.'],
    [null, 'ICD-10-CM diagnosis is blank. Supply a code or a documented secondary-diagnosis skip.'],
    ['^', 'Primary ICD-10-CM diagnosis cannot be skipped.'],
  ];
  for (const [input, error] of cases) assert.deepEqual(ICD.format(input), { ok: false, error }, String(input));
  assert.deepEqual(ICD.format(' ^ ', true), { ok: true, value: '^' });
});

test('per-tag encoding and the check of serialized values', () => {
  assert.equal(ICD.ICD_TAGS.length, 6);
  assert.deepEqual(ICD.normalizeTag('M1021_PRIMARY_DIAG_ICD', 'I10'), { ok: true, value: 'I10.^^^^' });
  assert.deepEqual(ICD.normalizeTag('M1023_OTH_DIAG1_ICD', 'E11.9'), { ok: true, value: 'E11.9^^^' });
  assert.deepEqual(ICD.normalizeTag('M1023_OTH_DIAG5_ICD', '^'), { ok: true, value: '^' });
  assert.equal(ICD.normalizeTag('M1021_PRIMARY_DIAG_ICD', '^').ok, false);
  assert.deepEqual(ICD.normalizeTag('A0810', ' i10 '), { ok: true, value: ' i10 ' }, 'other tags pass unchanged');

  const cases = [
    ['M1021_PRIMARY_DIAG_ICD', 'I10.^^^^', []],
    ['M1021_PRIMARY_DIAG_ICD', 'I10', ['ICD XML value is not in CMS eight-character decimal/caret encoding (expected I10.^^^^).']],
    ['M1021_PRIMARY_DIAG_ICD', 'i10.^^^^', ['ICD XML value is not in CMS eight-character decimal/caret encoding (expected I10.^^^^).']],
    ['M1021_PRIMARY_DIAG_ICD', '^', ['Primary ICD-10-CM diagnosis cannot be skipped.']],
    ['M1023_OTH_DIAG2_ICD', '^', []],
    ['M1023_OTH_DIAG2_ICD', 'E1.19', [SHAPE]],
    ['M1023_OTH_DIAG2_ICD', '', ['ICD-10-CM diagnosis is blank. Supply a code or a documented secondary-diagnosis skip.']],
    ['A0810', 'whatever', []],
  ];
  for (const [tag, text, want] of cases) assert.deepEqual(ICD.validateSerialized(tag, text), want, tag + ' ' + text);
});
