'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');

const V = require('../../../web/validation.js');
const { ITEMS, deepFreeze, isoDay } = require('./fixtures.js');

const PATIENT = deepFreeze({ first: 'Avery', last: 'Example' });
const PAST = '2026-03-02';
const CLEAN_SOC = { M0010: '123456', M0020: 'FAKE-ID', M0030: PAST, M0090: PAST, M0080: '1', M0100: '1' };

function run(values, patient = PATIENT, options) {
  return V.check(ITEMS, deepFreeze(values), patient, options);
}
function on(findings, code) {
  return findings.filter((f) => f.code === code);
}
function messages(findings, code) {
  return on(findings, code).map((f) => f.message);
}

test('a complete start-of-care draft gives no finding', () => {
  assert.deepEqual(run(CLEAN_SOC), []);
});

test('patient name and required items by timepoint', () => {
  const empty = V.check(ITEMS);
  assert.deepEqual(empty.map((f) => f.code), ['PATIENT', 'M0080', 'M0090', 'M0100']);
  assert.deepEqual(empty[0], { code: 'PATIENT', message: 'First and last name are required.', severity: 'error', rule: 'PREVIEW', section: 'Patient' });
  assert.equal(run({}, { first: '  ', last: 'X' })[0].code, 'PATIENT');
  const required = (reason) => run({ M0080: '1', M0090: PAST, M0100: reason })
    .filter((f) => f.message === 'Required for this preview assessment type.').map((f) => f.code);
  assert.deepEqual(required('1'), ['M0010', 'M0020', 'M0030']);
  assert.deepEqual(required('3'), ['M0032']);
  assert.deepEqual(required('4'), []);
  for (const r of ['6', '7', '8', '9']) assert.deepEqual(required(r), ['M0906'], r);
  // Only the local reason question sets the screening timepoint.
  assert.deepEqual(run({ M0080: '1', M0090: PAST, M0100_ASSMT_REASON: '01' }).map((f) => f.code), ['M0100']);
});

test('identifier formats at every timepoint', () => {
  const cases = [
    ['M0010', 'ABCDEF', true], ['M0010', '12345', true], ['M0010', ' 123456 ', false], ['M0010', '１２３４５６', true],
    ['M0018', '1234567890', false], ['M0018', 'UK', false], ['M0018', '123456789', true],
    ['M0060', '12345', false], ['M0060', '12345-6789', false], ['M0060', '123456789', false], ['M0060', '1234', true], ['M0060', '12345-678', true]
  ];
  for (const [code, value, bad] of cases) {
    const f = messages(run(Object.assign({}, CLEAN_SOC, { M0100: '4', [code]: value })), code);
    assert.deepEqual(f, bad ? ['Format does not match the expected preview pattern.'] : [], `${code}=${value}`);
  }
});

test('calendar dates and date order', () => {
  assert.deepEqual(messages(run(Object.assign({}, CLEAN_SOC, { M0090: '2026-02-30' })), 'M0090'), ['Enter an actual calendar date (YYYY-MM-DD).']);
  // M0032 is not asked at start of care, so its bad date is not reported as a date.
  assert.deepEqual(messages(run(Object.assign({}, CLEAN_SOC, { M0032: '2026-02-30' })), 'M0032'), []);
  const birth = run(Object.assign({}, CLEAN_SOC, { M0066: '2026-03-03' }));
  assert.deepEqual(on(birth, 'M0066').map((f) => [f.severity, f.message]), [['error', 'Birth date cannot follow the assessment completion date.']]);
  assert.deepEqual(on(run(Object.assign({}, CLEAN_SOC, { M0066: PAST })), 'M0066'), [], 'the same day passes');
  const soc = run(Object.assign({}, CLEAN_SOC, { M0030: '2026-03-05' }));
  assert.deepEqual(on(soc, 'M0030').map((f) => [f.severity, f.message]), [['warning', 'Start-of-care date follows the completion date.']]);
});

test('completion date in the future is judged by the calendar day, not the hour', () => {
  const future = (day, now) => messages(run(Object.assign({}, CLEAN_SOC, { M0090: day, M0030: day }), PATIENT, now && { now }), 'M0090');
  assert.deepEqual(future(isoDay(0)), [], 'today');
  assert.deepEqual(future(isoDay(1)), ['Assessment completion date cannot be in the future.']);
  // Early in the morning, today's date is still today.
  const early = new Date(2026, 5, 10, 0, 5);
  assert.deepEqual(future('2026-06-10', early), []);
  assert.deepEqual(future('2026-06-11', early), ['Assessment completion date cannot be in the future.']);
});

test('stored answers: legacy notes, hidden answers, option codes and exclusive choices', () => {
  const f = run(Object.assign({}, CLEAN_SOC, {
    M1021: 'old note', A0810: 'invalid', A1010: ['A', 'Z'], M1330: '0', M1332: '2', M0150: ['1', '1'], M1000: ['3', 'Q']
  }));
  assert.deepEqual(on(f, 'M1021').map((x) => [x.severity, x.rule, x.message]), [['warning', 'LEGACY', 'Saved legacy text is retained for reference but is NOT a coded CMS item.']]);
  assert.deepEqual(on(f, 'M1332').map((x) => [x.severity, x.rule, x.message]), [['warning', 'SKIP', 'An answer remains for a question hidden by current branching. It is retained, but not counted.']]);
  assert.deepEqual(on(f, 'A0810').map((x) => [x.rule, x.message]), [['OPTIONS', 'Unrecognized response code: invalid.']]);
  assert.deepEqual(on(f, 'A1010').map((x) => [x.rule, x.message]), [['EXCLUSIVE', 'A mutually exclusive response is selected with another option.']]);
  assert.deepEqual(on(f, 'M0150').map((x) => x.message), ['Duplicate values selected.']);
  assert.deepEqual(on(f, 'M1000').map((x) => x.message), ['Unrecognized response code: Q.']);
  assert.equal(on(f, 'M1021')[0].section, 'Diagnoses');
  const single = run(Object.assign({}, CLEAN_SOC, { A1010: ['Z'], M0150: ['0', 'UK'] }));
  assert.deepEqual(on(single, 'A1010'), []);
  assert.deepEqual(messages(single, 'M0150'), ['A mutually exclusive response is selected with another option.']);
  // An answer for an item of another timepoint is not a hidden-branch answer.
  assert.deepEqual(on(run(Object.assign({}, CLEAN_SOC, { M0906: '2026-01-01' })), 'M0906'), []);
});

test('PHQ grid pairs, extended answers and the total score', () => {
  const f = run(Object.assign({}, CLEAN_SOC, {
    D0150A1: '9', D0150A2: '3', D0150B1: '0', D0150B2: '2', D0150C1: '1', D0150D1: '1', D0150D2: '0'
  }));
  // A2 is hidden by its presence answer "9", so it is also a retained hidden answer.
  assert.deepEqual(messages(f, 'D0150A2'), [
    'An answer remains for a question hidden by current branching. It is retained, but not counted.',
    'Frequency must be blank when there was no response.'
  ]);
  assert.deepEqual(messages(f, 'D0150B2'), ['Frequency should be 0 when symptom presence is No.']);
  assert.deepEqual(on(f, 'D0150C2').map((x) => [x.severity, x.message]), [['warning', 'Enter a frequency when symptom is present.']]);
  // A1 "9" with B complete opens the extension, so C1 and D1 are not stored-but-hidden answers.
  assert.ok(!messages(f, 'D0150C1').includes('Extended PHQ answers are stored but not currently applicable.'));
  const closed = run(Object.assign({}, CLEAN_SOC, { D0150A1: '0', D0150A2: '0', D0150B1: '0', D0150B2: '0', D0150E1: '1', D0150E2: '1' }));
  assert.deepEqual(on(closed, 'D0150E1').map((x) => [x.severity, x.rule, x.message]), [
    ['warning', 'SKIP', 'An answer remains for a question hidden by current branching. It is retained, but not counted.'],
    ['warning', 'SKIP', 'Extended PHQ answers are stored but not currently applicable.']
  ]);
  for (const [score, bad] of [['99', false], ['00', false], ['27', false], ['7', false], ['28', true], ['-1', true], ['ab', true], ['100', true], ['98', true]]) {
    assert.equal(messages(run(Object.assign({}, CLEAN_SOC, { D0160: score })), 'D0160').length, bad ? 1 : 0, score);
  }
});

test('BIMS total against the seven components', () => {
  const base = Object.assign({}, CLEAN_SOC, { C0100: '1', C0200: '3', C0300A: '3', C0300B: '2', C0300C: '1', C0400A: '2', C0400B: '2', C0400C: '2' });
  assert.deepEqual(messages(run(Object.assign({}, base, { C0500: '14' })), 'C0500'), ['BIMS total differs from the entered 7 component scores (expected 15).']);
  assert.deepEqual(messages(run(Object.assign({}, base, { C0500: '15' })), 'C0500'), []);
  assert.equal(messages(run(Object.assign({}, base, { C0500: '015' })), 'C0500').length, 1, 'three digits');
  assert.deepEqual(messages(run(Object.assign({}, base, { C0200: '-', C0500: '14' })), 'C0500'), [], 'a dash skips the check');
  assert.deepEqual(messages(run(Object.assign({}, base, { C0500: undefined })), 'C0500'), []);
});

test('diagnosis code syntax, drug classes and falls', () => {
  const f = run(Object.assign({}, CLEAN_SOC, { M1021_A_CODE: 'u07.1', M1023_B_CODE: 'e11.9', M1023_C_CODE: 'V12' }));
  assert.deepEqual(messages(f, 'M1021_A_CODE'), ['ICD-10-CM syntax appears invalid. This does not verify code-set membership.']);
  assert.deepEqual(messages(f, 'M1023_B_CODE'), []);
  assert.deepEqual(messages(f, 'M1023_C_CODE'), [], 'V is a valid first letter for secondary codes');
  assert.deepEqual(messages(run(Object.assign({}, CLEAN_SOC, { M1021_A_CODE: 'W19.XXXA' })), 'M1021_A_CODE'), ['Primary diagnosis must not begin with V, W, X, or Y.']);
  assert.deepEqual(messages(run(Object.assign({}, CLEAN_SOC, { N0415Z: '1', N0415A1: '1' })), 'N0415Z'), ['None-of-the-above conflicts with a selected medication class.']);
  assert.deepEqual(messages(run(Object.assign({}, CLEAN_SOC, { N0415Z: '1', N0415A1: '0' })), 'N0415Z'), []);
  const falls = run(Object.assign({}, CLEAN_SOC, { M0100: '9', M0906: PAST, J1800: '0', J1900A: '1' }));
  // J1900A is hidden by J1800 "0"; the falls warning lands on J1800 itself.
  assert.deepEqual(on(falls, 'J1800').map((x) => [x.severity, x.message]), [['warning', 'Falls = No conflicts with stored fall injury categories.']]);
  assert.deepEqual(on(run(Object.assign({}, CLEAN_SOC, { M0100: '9', M0906: PAST, J1800: '0', J1900A: '0' })), 'J1800'), []);
});

test('findings are listed once per code and message, and inputs stay unchanged', () => {
  const values = deepFreeze({ M0100: '1', M0150: ['0', '0', '5'] });
  const f = V.check(ITEMS, values, {});
  const keys = f.map((x) => x.code + '|' + x.message);
  assert.equal(new Set(keys).size, keys.length);
  assert.ok(f.every((x) => typeof x.section === 'string'));
});

test('date(): real calendar days at noon UTC, anything else null', () => {
  assert.equal(V.date('2026-02-28').toISOString(), '2026-02-28T12:00:00.000Z');
  assert.equal(V.date(' 2024-02-29 ').toISOString(), '2024-02-29T12:00:00.000Z');
  assert.equal(V.date('0050-01-01').toISOString(), '0050-01-01T12:00:00.000Z');
  for (const bad of ['2026-02-30', '2025-02-29', '2026-13-01', '2026-1-01', '20260101', '', null, undefined, ['2026-01-01'], '2026-01-01T00:00']) {
    assert.equal(V.date(bad), null, JSON.stringify(bad));
  }
});

test('phqExtended: trims the code-set tests but not the no-response tests', () => {
  const cases = [
    [{}, false],
    [{ D0150A1: '0', D0150A2: '0', D0150B1: '1', D0150B2: '1' }, false],
    [{ D0150A1: '1', D0150A2: '2', D0150B1: '0', D0150B2: '0' }, true],
    [{ D0150A1: '9', D0150B1: '9' }, false],
    [{ D0150A1: '9', D0150B1: '0', D0150B2: '0' }, true],
    [{ D0150A1: '9', D0150B1: '0' }, false],
    [{ D0150A1: '-', D0150A2: '3', D0150B1: '1', D0150B2: '3' }, false],
    [{ D0150A1: ' 1 ', D0150A2: ' 3', D0150B1: '1', D0150B2: '0' }, true],
    [{ D0150A1: ' 9', D0150B1: '0', D0150B2: '0' }, false]
  ];
  for (const [values, expected] of cases) assert.equal(V.phqExtended(deepFreeze(values)), expected, JSON.stringify(values));
});

test('the BIMS and PHQ calculators score complete answers and refuse the rest', () => {
  const bims = { C0200: '3', C0300A: '3', C0300B: '2', C0300C: '1', C0400A: '2', C0400B: '2', C0400C: '2' };
  assert.deepEqual(V.bimsScore(bims), { score: '15' });
  assert.deepEqual(V.bimsScore({ ...bims, C0200: '0', C0300A: '0', C0300B: '0', C0300C: '0', C0400A: '0', C0400B: '0', C0400C: '1' }), { score: '01' });
  assert.equal(V.bimsScore({ ...bims, C0400C: ' ' }).error, 'Complete all seven BIMS components first.');
  assert.deepEqual(V.bimsScore({ ...bims, C0200: '-' }), { score: '99' });
  const dashes = Object.fromEntries(Object.keys(bims).map(k => [k, '-']));
  assert.deepEqual(V.bimsScore(dashes), { score: '-' });

  assert.deepEqual(V.phqScore({ D0150A1: '1', D0150A2: '1', D0150B1: '0', D0150B2: '0' }, false), { score: '01' });
  assert.equal(V.phqScore({ D0150A1: '9', D0150B1: '9' }, false).error, 'Unable to calculate: no response to both opening questions.');
  assert.equal(V.phqScore({ D0150A2: '-', D0150B2: '1' }, false).error, 'Complete frequency codes 0–3; draft calculator does not score dash responses.');
  const nine = Object.fromEntries(['A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'].map(l => ['D0150' + l + '2', '3']));
  assert.deepEqual(V.phqScore(nine, true), { score: '27' });
  assert.ok(V.phqScore({ ...nine, D0150I2: '' }, true).error);
});

test('findings are the same when code, edit id, message and severity match', () => {
  const a = { code: 'M1330', message: 'm', severity: 'error' };
  const list = V.dedupeFindings([a, { ...a, editId: '' }, { ...a, source: 'other' }, { ...a, editId: '4221' }, { ...a, severity: 'warning' }]);
  assert.equal(list.length, 3);
  assert.equal(list[0], a, 'first position kept');
});
