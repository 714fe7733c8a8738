'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, deepFreeze, readJSON } = require('./fixtures/edits_support.js');

const pass4 = load('cms_pass4.js');
const order = load('cms_order_v302.js');

const SOC = deepFreeze(readJSON('edits_soc_record.json'));
const REVIEW = { asOf: '2026-11-30' };
const run = (values, options = REVIEW) => pass4.check(deepFreeze(values), options);
const found = (values, options) => run(values, options).issues.map((i) => [i.editId, i.code, i.clause]);
const soc = (changes) => ({ ...SOC, ...changes });

test('a complete start-of-care record is clean', () => {
  const result = run(SOC);
  assert.deepEqual(result.issues, []);
  assert.equal(result.officialReady, false);
  assert.equal(result.targetDate, '20260901');
  assert.equal(new Set(result.evaluated).size, result.evaluated.length);
  for (const id of ['3250', '5800', '7061', '5001', '3261', '3240', '3340', '5460', 'POLICY24']) assert.ok(result.evaluated.includes(id), id);
});

test('control items, texts and the date sequence on the start-of-care record', () => {
  const cases = [
    [{ SFW_NAME: '<bad>' }, [['3250', 'SFW_NAME', 'all']]],
    [{ SFW_NAME: 'KAVEL  MEDICAL & CO' }, []],
    [{ SFW_NAME: ' KAVEL' }, []], // trimmed when the values are prepared
    [{ ITM_SBST_CD: '03' }, [['3240', 'ITM_SBST_CD', 'all']]],
    [{ CORRECTION_NUM: '01' }, [['3340', 'CORRECTION_NUM', 'all']]],
    [{ TRANS_TYPE_CD: '2', CORRECTION_NUM: '00' }, [['3341', 'CORRECTION_NUM', 'all']]],
    [{ CORRECTION_NUM: '0' }, []], // a count may omit its leading zero
    [{ TRANS_TYPE_CD: '2', CORRECTION_NUM: '0' }, [['3341', 'CORRECTION_NUM', 'all']]],
    [{ M0090_INFO_COMPLETED_DT: '20260331', M0030_START_CARE_DT: '20260330', M1005_INP_DISCHARGE_DT: '20260320',
      M0104_PHYSN_RFRL_DT: '20260325' }, [['5460', 'M0090_INFO_COMPLETED_DT', 'all']]],
    [{ M0030_START_CARE_DT: '20261001' }, [['3261', 'M0090_INFO_COMPLETED_DT', 'all']]],
    [{ M1005_INP_DISCHARGE_DT: '20260902' }, [['3261', 'M0030_START_CARE_DT', 'all']]],
    [{ M0066_PAT_BIRTH_DT: '20260825' }, [['3261', 'M1005_INP_DISCHARGE_DT', 'all']]], // equal to the birth date
    [{ M0066_PAT_BIRTH_DT: '194804' }, []], // a partial birth date takes no part in the sequence
    [{ M0090_INFO_COMPLETED_DT: '20261201', M0030_START_CARE_DT: '20261130', M1005_INP_DISCHARGE_DT: '20261120' },
      [['3261', 'M0090_INFO_COMPLETED_DT', 'all']]], // after the review date
  ];
  for (const [changes, expected] of cases) assert.deepEqual(found(soc(changes)), expected, JSON.stringify(changes));
  const [finding] = run(soc({ M0030_START_CARE_DT: '20261001' })).issues;
  assert.equal(finding.message, 'CMS edit 3261: Date must follow M0030_START_CARE_DT in the published chronological sequence.');
  assert.equal(finding.cmsSeverity, 'Fatal');
  assert.equal(finding.source, 'oe_3261.html');
  assert.equal(run(soc({ M0090_INFO_COMPLETED_DT: '20261201', M0030_START_CARE_DT: '20261130', M1005_INP_DISCHARGE_DT: '20261120' })).issues[0].message,
    'CMS edit 3261: Date cannot follow the review date.');
});

test('resumption of care walks the ROC sequence', () => {
  const values = { M0100_ASSMT_REASON: '03', M0030_START_CARE_DT: '20260901', M0032_ROC_DT: '20261010',
    M1005_INP_DISCHARGE_DT: '20261012', M0090_INFO_COMPLETED_DT: '20261011' };
  // The discharge after the ROC date is reported once, on the ROC date; the completion date is then
  // compared with the ROC date, the last date found.
  assert.deepEqual(found(values), [['3271', 'M0032_ROC_DT', 'all']]);
  assert.deepEqual(found({ ...values, M0090_INFO_COMPLETED_DT: '20261009' }), [['3271', 'M0032_ROC_DT', 'all'], ['3271', 'M0090_INFO_COMPLETED_DT', 'all']]);
});

test('24-month policy safeguard, including 29 February', () => {
  const leap = soc({ M0030_START_CARE_DT: '20240229', M0090_INFO_COMPLETED_DT: '20240301', M1005_INP_DISCHARGE_DT: '20240220',
    M0104_PHYSN_RFRL_DT: '20240221' });
  assert.deepEqual(found(leap, { asOf: '2026-02-28' }).filter(([id]) => id === 'POLICY24'), []);
  const late = run(leap, { asOf: '2026-03-01' }).issues.filter((i) => i.editId === 'POLICY24');
  assert.deepEqual(late, [{
    editId: 'POLICY24', code: 'M0030_START_CARE_DT',
    message: 'Local policy safeguard: Target date is more than 24 calendar months before the selected review date. Verify agency eligibility and CMS policy.',
    clause: 'all', severity: 'error', cmsSeverity: 'Not a CMS edit ID', source: 'CMS E2 Guidance Manual §2.4',
  }]);
  const target = (values, asOf) => pass4.check(deepFreeze(values), asOf === undefined ? undefined : { asOf });
  assert.equal(target({ M0100: '4', M0090: '2026-11-12' }, '2026-11-30').targetDate, '20261112');
  assert.equal(target({ M0100: '9', M0906: '' }, '2026-11-30').targetDate, null);
  assert.equal(target({ M0100: '3', M0032: '^' }, '2026-11-30').targetDate, null);
  // Without a review date the check runs against today: a target from 2000 is always too old.
  assert.deepEqual(target({ M0100: '1', M0030: '2000-01-01' }).issues.map((i) => i.editId), ['POLICY24']);
  assert.deepEqual(target({ M0100: '1', M0030: '2000-01-01' }, 'not a date').issues, []);
  assert.deepEqual(pass4.targetKeys, { '01': 'M0030_START_CARE_DT', '03': 'M0032_ROC_DT', '04': 'M0090_INFO_COMPLETED_DT',
    '05': 'M0090_INFO_COMPLETED_DT', '06': 'M0906_DC_TRAN_DTH_DT', '07': 'M0906_DC_TRAN_DTH_DT', '08': 'M0906_DC_TRAN_DTH_DT',
    '09': 'M0906_DC_TRAN_DTH_DT' });
});

test('BIMS and PHQ totals', () => {
  const bims = (parts, score) => ({ M0100: '1', C0500: score, ...Object.fromEntries(
    ['C0200', 'C0300A', 'C0300B', 'C0300C', 'C0400A', 'C0400B', 'C0400C'].map((t, i) => [t, parts[i]])) });
  const bimsCases = [
    [['3', '3', '2', '1', '2', '2', '2'], '15', null],
    [['3', '3', '2', '1', '2', '2', '2'], '14', 'expected 15.'],
    [['0', '0', '0', '0', '1', '1', '1'], '99', null],
    [['0', '0', '0', '0', '1', '1', '1'], '05', 'expected 3 or 99.'],
    [['0', '0', '0', '0', '1', '1', '1'], '03', null],
    [['-', '-', '-', '-', '-', '-', '-'], '-', null],
    [['-', '-', '-', '-', '-', '-', '-'], '99', 'expected -.'],
    [['3', '-', '2', '1', '2', '2', '2'], '12', 'expected 99.'],
    [['3', '^', '2', '1', '2', '2', '2'], '12', null], // a skipped component: the rule does not apply
  ];
  for (const [parts, score, expected] of bimsCases) {
    const issues = run(bims(parts, score)).issues.filter((i) => i.editId === '5800');
    assert.deepEqual(issues.map((i) => i.message), expected ? ['CMS edit 5800: Review BIMS component scores; ' + expected] : [], parts + ' ' + score);
  }
  const LETTERS = ['A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'];
  const phq = (a1, b1, freqs, total) => ({ M0100: '1', D0150A1: a1, D0150B1: b1, D0160: total,
    ...Object.fromEntries(LETTERS.map((l, i) => ['D0150' + l + '2', freqs[i]])),
    ...Object.fromEntries(LETTERS.slice(2).map((l) => ['D0150' + l + '1', freqs[0] === '^' ? '^' : '1'])) });
  const phqCases = [
    ['1', '1', ['1', '0', '^', '^', '^', '^', '^', '^', '^'], '01', null],
    ['1', '1', ['1', '0', '^', '^', '^', '^', '^', '^', '^'], '1', null], // the score compares as a number
    ['1', '1', ['0', '0', '^', '^', '^', '^', '^', '^', '^'], '0', null],
    ['1', '1', ['1', '1', '^', '^', '^', '^', '^', '^', '^'], '2', null],
    ['1', '1', ['1', '1', '^', '^', '^', '^', '^', '^', '^'], '3', '02'],
    ['1', '1', ['1', '1', '^', '^', '^', '^', '^', '^', '^'], '01', '02'],
    ['1', '1', ['2', '3', '1', '1', '1', '1', '1', '1', '1'], '12', null],
    // 2+3+1+1+1+1+1 = 10 over 7 answered items: round(10 * 9 / 7) = 13.
    ['1', '1', ['2', '3', '1', '1', '1', '1', '1', '-', '^'], '10', '13'],
    ['1', '1', ['2', '3', '1', '-', '-', '-', '1', '1', '1'], '99', null],
    ['9', '9', ['^', '^', '^', '^', '^', '^', '^', '^', '^'], '^', null],
  ];
  for (const [a1, b1, freqs, total, expected] of phqCases) {
    const issues = run(phq(a1, b1, freqs, total)).issues.filter((i) => i.editId === '7061');
    assert.deepEqual(issues.map((i) => i.message),
      expected ? ['CMS edit 7061: Recalculate PHQ severity score from recorded frequencies; expected ' + expected + '.'] : [], freqs + ' ' + total);
  }
});

test('checkbox groups, treatments, counts and identifier rules', () => {
  const cases = [
    ['none group clause a', { M0100: '1', GG0110Z: '1', GG0110A: '0', GG0110B: '1', GG0110C: '0', GG0110D: '0', GG0110E: '0' }, [['5500', 'GG0110Z', 'a']]],
    ['none group clause c', { M0100: '1', GG0110Z: '-', GG0110A: '0', GG0110B: '0', GG0110C: '0', GG0110D: '0', GG0110E: '0' }, [['5500', 'GG0110Z', 'c']]],
    ['strict none group', { M0100: '1', K0520Z1: '0', K0520A1: '1', K0520B1: '-', K0520C1: '0', K0520D1: '0' }, [['5930', 'K0520Z1', 'b']]],
    // The checklist says "none" but the official self-pay tag already holds 1: the translation keeps
    // the official answer, and the group reports the combination.
    ['payment none combined', { M0100: '1', M0150: ['0'], M0150_CPAY_SELFPAY: '1' }, [['7030', 'M0150_CPAY_NONE', 'all']]],
    ['treatment yes without subitem', { M0100: '1', O0110A1A: '1', O0110A2A: '0', O0110A3A: '0', O0110A10A: '0' }, [['6030', 'O0110A1A', 'b']]],
    ['treatment none but category', { M0100: '1', O0110Z1A: '1', ...Object.fromEntries(['A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'O'].map((l) => ['O0110' + l + '1A', l === 'E' ? '1' : '0'])) },
      [['6100', 'O0110Z1A', 'a']]],
    // The counts at SOC/ROC are collected at discharge only.
    ['SOC/ROC count above total', { M0100: '9', M1311_NBR_PRSULC_STG2_A1: '02', M1311_NBR_ULC_SOCROC_STG2_A2: '03' }, [['5372', 'M1311_NBR_ULC_SOCROC_STG2_A2', 'all']]],
    ['dash total', { M0100: '9', M1311_NSTG_DEEP_TSUE_F1: '-', M1311_NSTG_DEEP_TSUE_SOCROC_F2: '00' },
      [['5423', 'M1311_NSTG_DEEP_TSUE_SOCROC_F2', 'all']]],
    ['SOC/ROC count may be a dash', { M0100: '9', M1311_NBR_PRSULC_STG2_A1: '02', M1311_NBR_ULC_SOCROC_STG2_A2: '-' }, []],
    ['dash total at start of care', { M0100: '1', M1311_NSTG_DEEP_TSUE_F1: '-' }, [['5661', 'M1311_NSTG_DEEP_TSUE_F1', 'all']]],
    ['PHQ no symptom', { M0100: '1', D0150A1: '0', D0150A2: '1' }, [['7070', 'D0150A2', 'a']]],
    ['PHQ skipped extended symptom', { M0100: '1', D0150C1: '^', D0150C2: '2' }, [['7072', 'D0150C2', 'c']]],
    ['Z code with severity', { M0100: '1', M1023_OTH_DIAG2_ICD: 'z9181', M1023_OTH_DIAG2_SEVERITY: '02' }, [['5201', 'M1023_OTH_DIAG2_SEVERITY', 'all']]],
    ['primary V code', { M0100: '1', M1021_PRIMARY_DIAG_ICD: 'V0001', M1021_PRIMARY_DIAG_SEVERITY: '^' }, [['4900', 'M1021_PRIMARY_DIAG_ICD', 'all']]],
    ['primary severity 00', { M0100: '1', M1021_PRIMARY_DIAG_ICD: 'I10', M1021_PRIMARY_DIAG_SEVERITY: '00' }, [['4991', 'M1021_PRIMARY_DIAG_SEVERITY', 'all']]],
    ['Medicare identifier with S', { M0100: '1', M0063_MEDICARE_NUM: '1SG4TE5MK73' }, [['5710', 'M0063_MEDICARE_NUM', 'all']]],
    ['pain not reported', { M0100: '1', J0510: '0', J0520: '1', J0530: '^' }, [['5920', 'J0520', 'a']]],
    ['ethnicity refusal with origin', { M0100: '1', A1005A: '0', A1005B: '1', A1005C: '0', A1005D: '0', A1005E: '0', A1005X: '0', A1005Y: '1' },
      [['5720', 'A1005A', 'c'], ['5720', 'A1005Y', 'e']]],
  ];
  for (const [name, values, expected] of cases) assert.deepEqual(found(values), expected, name);
  const warnings = run({ M0100: '1', M1021_PRIMARY_DIAG_SEVERITY: '00', ITM_SET_VRSN_CD: 'E2-012025' }).issues;
  assert.deepEqual(warnings.map((i) => [i.editId, i.severity, i.cmsSeverity]), [['4991', 'warning', 'Warning'], ['5360', 'warning', 'Warning']]);
  const [group] = run({ M0100: '1', GG0110Z: '1', GG0110A: '0', GG0110B: '1', GG0110C: '0', GG0110D: '0', GG0110E: '0' }).issues;
  assert.equal(group.message, 'CMS edit 5500: None selected: all other options must be 0 Review: GG0110A, GG0110B, GG0110C, GG0110D, GG0110E.');
  const [dup] = run({ M0100: '1', M1021_PRIMARY_DIAG_ICD: 'I10', M1023_OTH_DIAG1_ICD: 'E119', M1023_OTH_DIAG2_ICD: '^',
    M1023_OTH_DIAG3_ICD: 'e119', M1023_OTH_DIAG4_ICD: 'I10', M1023_OTH_DIAG5_ICD: '^' }).issues;
  assert.deepEqual([dup.editId, dup.code], ['5001', 'M1023_OTH_DIAG3_ICD']);
});

test('pressure-injury counts of zero require NA or 01, however the zero is written', () => {
  const TOTALS = ['M1311_NBR_PRSULC_STG2_A1', 'M1311_NBR_PRSULC_STG3_B1', 'M1311_NBR_PRSULC_STG4_C1'];
  const counts = (zero) => Object.fromEntries(TOTALS.map((t) => [t, zero]));
  const stage = (values) => found(values).filter(([id]) => id === '5681');
  for (const zero of ['0', '00']) {
    assert.deepEqual(stage({ M0100: '1', M1322_NBR_PRSULC_STG1: zero, ...counts(zero), M1324_STG_PRBLM_ULCER: '02' }),
      [['5681', 'M1324_STG_PRBLM_ULCER', 'a']], zero);
    assert.deepEqual(stage({ M0100: '1', M1322_NBR_PRSULC_STG1: zero, ...counts(zero), M1324_STG_PRBLM_ULCER: 'NA' }), [], zero);
    assert.deepEqual(stage({ M0100: '9', ...counts(zero), M1324_STG_PRBLM_ULCER: '02' }),
      [['5681', 'M1324_STG_PRBLM_ULCER', 'b']], zero);
    assert.deepEqual(stage({ M0100: '9', ...counts(zero), M1324_STG_PRBLM_ULCER: '01' }), [], zero);
  }
  assert.deepEqual(stage({ M0100: '9', ...counts('0'), M1311_NBR_PRSULC_STG3_B1: '01', M1324_STG_PRBLM_ULCER: '02' }), [],
    'a count above zero leaves the stage open');
});

test('a rule needs every field it reads to be active and answered', () => {
  // M0150_CPAY_UK missing: the 7030 group over all payment sources cannot be evaluated.
  const partial = { M0100: '1', M0150_CPAY_NONE: '1', M0150_CPAY_MCARE_FFS: '1' };
  assert.deepEqual(run(partial).issues, []);
  assert.ok(!run(partial).evaluated.includes('7030'));
  // The local checklist is translated into every payment source, so the group runs.
  assert.deepEqual(found({ M0100: '1', M0150: ['0'] }), []);
  assert.ok(run({ M0100: '1', M0150: ['0'] }).evaluated.includes('7030'));
  // Inactivations are judged against the fields of the inactivation subset only.
  const xx = run({ M0100_ASSMT_REASON: '01', TRANS_TYPE_CD: '3', CORRECTION_NUM: '01', ITM_SBST_CD: 'XX', SFW_NAME: '<bad>', A1110A: '<bad>' });
  assert.deepEqual(xx.issues.map((i) => [i.editId, i.code]), [['3250', 'SFW_NAME']]);
});

test('local codes are read through the completion translation', () => {
  const values = { M0100: '1', M0090: '2026-03-31', M0030: '2026-03-30', SPEC_VRSN_CD: '3.02' };
  assert.deepEqual(found(values), [['5460', 'M0090_INFO_COMPLETED_DT', 'all']]);
  assert.equal(run(values).targetDate, '20260330');
});

test('named ranges expand through the item sequence to exactly the listed tags', () => {
  const letters = (prefix, from, to, suffix = '') => {
    const out = [];
    for (let c = from.charCodeAt(0); c <= to.charCodeAt(0); c++) out.push(prefix + String.fromCharCode(c) + suffix);
    return out;
  };
  const expected = {
    GG0110: letters('GG0110', 'A', 'E'),
    ETHNIC_ORIGINS: letters('A1005', 'B', 'E'),
    RACES: letters('A1010', 'A', 'N'),
    ROUTES_A2122: letters('A2122', 'A', 'E'),
    ROUTES_A2124: letters('A2124', 'A', 'E'),
  };
  assert.deepEqual(Object.keys(pass4.ranges), Object.keys(expected));
  for (const [name, [first, last]] of Object.entries(pass4.ranges)) assert.deepEqual(pass4.expandRange(first, last), expected[name], name);
  assert.deepEqual(pass4.expandRange('GG0110E', 'GG0110A'), []);
  assert.deepEqual(pass4.expandRange('GG0110A', 'NOPE'), []);
  assert.ok(order.tags.includes('GG0110Z'));
});
