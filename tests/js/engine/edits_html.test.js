'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, deepFreeze } = require('./fixtures/edits_support.js');

const edits = load('cms_edits_v302.js');

const run = (values) => edits.check(null, { values: deepFreeze(values) });
const found = (values) => run(values).issues.map((i) => [i.editId, i.code, i.severity]);

test('result envelope and finding shape', () => {
  const result = run({ M0064: '000123456' });
  assert.equal(result.version, '3.02.0');
  assert.equal(result.source, 'Official CMS OASIS-E2 v3.02.0 edit HTML');
  assert.equal(result.implementedEdits, 51);
  assert.equal(result.officialSubmissionReady, false);
  assert.equal(result.disclaimer, 'Partial CMS-sourced draft validation. Not CMS submission certification.');
  assert.deepEqual(result.issues[0], {
    editId: '3020', code: 'M0064', severity: 'error', kind: 'cms-v302-html-edit',
    message: 'CMS edit 3020: SSN must not begin with 000.', source: 'oe_3020.html',
  });
  assert.equal(result.runEditTypes, 3); // 3020, 3030, 3110 were attempted on the SSN
  assert.equal(edits.known.length, 51);
  assert.equal(new Set(edits.known).size, 51);
  assert.deepEqual([...edits.ruleIds].sort(), [...edits.known].sort());
  assert.equal(Object.keys(edits.aliases).length, 15);
});

test('identifier, date and reason examples', () => {
  const cases = [
    ['clean start of care',
      { M0010: '123456', M0060: '53711', M0064: '987654321', M0090: '2026-11-12', M0030: '2026-11-10', M0100: '1', M0066: '1980-07-03' },
      []],
    ['bad ZIP, SSN, CCN and late SOC completion',
      { M0060: '53711-1234', M0064: '000123456', M0010: '123', M0100: '1', M0090: '2026-11-12', M0030: '2026-11-01' },
      [['3020', 'M0064', 'error'], ['3110', 'M0060', 'error'], ['3430', 'M0060', 'error'], ['5280', 'M0010', 'error'], ['3300', 'M0090', 'warning']]],
    ['example SSN and late ROC completion',
      { M0064: '123456789', M0100: '3', M0090: '2026-11-10', M0032: '2026-11-06' },
      [['3030', 'M0064', 'error'], ['3310', 'M0090', 'warning']]],
    ['discharge without date, UK answers, inpatient facility',
      { M0100: '9', M0906: '', M1600: 'UK', M1620: 'uk', M2410: '1' },
      [['5290', 'M0906', 'error'], ['4320', 'M1600', 'error'], ['4351', 'M1620', 'error'], ['4570', 'M2410', 'error']]],
    ['transfer with NA facility', { M0100: '6', M0906: '2026-11-11', M2410: 'NA' }, [['4580', 'M2410', 'error']]],
    ['CCN caret is the skip value', { M0010_CCN: '^' }, []],
  ];
  for (const [name, values, expected] of cases) assert.deepEqual(found(values), expected, name);
});

test('elapsed-day details carry the computed number of days', () => {
  const [soc] = run({ M0100: '1', M0090: '2026-11-12', M0030: '2026-11-01' }).issues;
  assert.equal(soc.message, 'CMS edit 3300: Start-of-care assessment completion is 11 days after the SOC date; expected 0–5 days.');
  const [early] = run({ M0100: '1', M0090: '2026-11-09', M0030: '2026-11-10' }).issues;
  assert.equal(early.message, 'CMS edit 3300: Start-of-care assessment completion is -1 days after the SOC date; expected 0–5 days.');
  const [discharge] = run({ M0100: '1', M0030: '2026-11-10', M1005: '20261020' }).issues;
  assert.equal(discharge.message, 'CMS edit 3280: SOC date minus inpatient discharge: 21 days; expected 0–14.');
  assert.deepEqual(found({ M0100: '1', M0030: '2026-11-10', M1005: '20261105' }), []);
  assert.deepEqual(found({ M0100: '9', M0090: '20261115', M0906: '20261112' }), [['3320', 'M0090', 'warning']]);
});

test('age at completion', () => {
  // [birth date, age reported, or null for no finding]; completion 12 Nov 2026. An unknown day
  // counts as the 15th, unknown month and day as 2 July.
  const cases = [
    ['2010-05-01', 16], ['1900-01-01', null], ['1870-01-01', 156],
    ['2008-11-12', null], ['2008-11-13', 17],
    ['200811', 17], ['200810', null], ['200811--', 17],
    ['2008', null], ['2009', 17], ['2009----', 17],
  ];
  for (const [birth, age] of cases) {
    const issues = run({ M0090: '2026-11-12', M0066: birth }).issues;
    if (age === null) assert.deepEqual(issues, [], birth);
    else assert.deepEqual(issues.map((i) => i.message), ['CMS edit 3390: Patient age at completion is ' + age + '; CMS edit permits ages 18–140.'], birth);
  }
  for (const birth of ['--------', '1955-02-30', '195513', 'abc', '^']) {
    const result = run({ M0090: '2026-11-12', M0066: birth });
    assert.deepEqual(result.issues, [], birth);
    assert.equal(result.runEditTypes, 0, birth);
  }
});

test('flag pairs and Medicaid flag', () => {
  const cases = [
    [{ M0064_SSN_UK: '1', M0064_SSN: '987654321' }, [['3540', 'M0064', 'error']]],
    [{ M0064_SSN_UK: '0', M0064_SSN: '^' }, [['3530', 'M0064', 'error']]],
    [{ M0064_SSN_UK: '1' }, []],
    [{ M0064_SSN_UK: '0', M0064_SSN: '' }, []], // an unanswered SSN is not the skip value
    [{ M0018_PHYSICIAN_UK: '1', M0018: '1234567890' }, [['3480', 'M0018', 'error']]], // read through the local code
    [{ M0065_MEDICAID_NA: '1', M0065_MEDICAID_NUM: 'AB123' }, [['3560', 'M0065_MEDICAID_NUM', 'error']]],
    [{ M0065_MEDICAID_NA: '0', M0065_MEDICAID_NUM: '^' }, [['3550', 'M0065_MEDICAID_NUM', 'error']]],
  ];
  for (const [values, expected] of cases) assert.deepEqual(found(values), expected, JSON.stringify(values));
  const [finding] = run({ M0064_SSN_UK: '1', M0064_SSN: '987654321' }).issues;
  assert.equal(finding.message, 'CMS edit 3540: M0064_SSN must have the CMS skip value when M0064_SSN_UK=1.');
});

test('ordered date, referral and discharge categories', () => {
  const categories = ['LTC', 'SNF', 'IPPS', 'LTCH', 'IRF', 'PSYCH', 'OTH'].map((c) => 'M1000_DC_' + c + '_14_DA');
  const allZero = Object.fromEntries(categories.map((t) => [t, '0']));
  const cases = [
    [{ M1000_DC_NONE_14_DA: '0', ...allZero }, [['3650', 'M1000_DC_NONE_14_DA', 'error']]],
    [{ M1000_DC_NONE_14_DA: '0', M1000_DC_SNF_14_DA: '0' }, []],
    [{ M1000_DC_NONE_14_DA: '1', M1000_DC_SNF_14_DA: '1' }, [['3660', 'M1000_DC_NONE_14_DA', 'error']]],
    [{ M1000_DC_NONE_14_DA: '1', M1000_DC_SNF_14_DA: '^' }, []],
    [{ M0102_PHYSN_ORDRD_SOCROC_DT: '20261101', M0102_PHYSN_ORDRD_SOCROC_DT_NA: '1' }, [['3570', 'M0102_PHYSN_ORDRD_SOCROC_DT_NA', 'error']]],
    [{ M0102_PHYSN_ORDRD_SOCROC_DT: '^', M0102_PHYSN_ORDRD_SOCROC_DT_NA: '0' }, [['3580', 'M0102_PHYSN_ORDRD_SOCROC_DT_NA', 'error']]],
    [{ M0102_PHYSN_ORDRD_SOCROC_DT: '20261101', M0104_PHYSN_RFRL_DT: '20261020' }, [['3590', 'M0104_PHYSN_RFRL_DT', 'error']]],
    [{ M0102_PHYSN_ORDRD_SOCROC_DT: '^', M0104_PHYSN_RFRL_DT: '^' }, [['3600', 'M0104_PHYSN_RFRL_DT', 'error']]],
    [{ M0016_BRANCH_ID: 'N' }, []],
    [{ M0016_BRANCH_ID: 'P', M0014_BRANCH_STATE: 'WI' }, [['3420', 'M0014_BRANCH_STATE', 'error']]],
    [{ M0016_BRANCH_ID: 'B0001', M0014_BRANCH_STATE: '^' }, [['3410', 'M0014_BRANCH_STATE', 'error']]],
    [{ M0100: '1', M0030: '2026-11-10', M0066: '19500101', M0104_PHYSN_RFRL_DT: '20261111' }, [['5340', 'M0104_PHYSN_RFRL_DT', 'error']]],
    [{ M0100: '1', M0030: '2026-11-10', M0066: '19500101', M0104_PHYSN_RFRL_DT: '20261105' }, []],
    [{ M0100: '1', M0030: '2026-11-10', M0066: '20261105', M0104_PHYSN_RFRL_DT: '20261105' }, [['5340', 'M0104_PHYSN_RFRL_DT', 'error']]],
    [{ M0100: '3', M0032: '2026-11-10', M0104_PHYSN_RFRL_DT: '20261111' }, []], // no birth date: no 5350
  ];
  for (const [values, expected] of cases) assert.deepEqual(found(values), expected, JSON.stringify(values));
});

test('wound, bowel, medication and ROC flag rules by reason', () => {
  const cases = [
    [{ M0100: '1', M1324_STG_PRBLM_ULCER: '01', M1322_NBR_PRSULC_STG1: '00' }, [['4171', 'M1322_NBR_PRSULC_STG1', 'error']]],
    [{ M0100: '9', M0906: '2026-11-11', M1324_STG_PRBLM_ULCER: '01', M1322_NBR_PRSULC_STG1: '00' }, []],
    [{ M0100: '9', M0906: '2026-11-11', M1324_STG_PRBLM_ULCER: '03', M1311_NBR_PRSULC_STG3_B1: '^' }, [['4192', 'M1311_NBR_PRSULC_STG3_B1', 'error']]],
    [{ M0100: '3', M1324_STG_PRBLM_ULCER: '02', M1311_NBR_PRSULC_STG2_A1: '02' }, []],
    [{ M0100: '1', M1330_STAS_ULCR_PRSNT: '00', M1332_NBR_STAS_ULCR: '01', M1334_STUS_PRBLM_STAS_ULCR: '^' }, [['4221', 'M1332_NBR_STAS_ULCR', 'error']]],
    [{ M0100: '1', M1330_STAS_ULCR_PRSNT: '01', M1334_STUS_PRBLM_STAS_ULCR: '^' }, [['4231', 'M1334_STUS_PRBLM_STAS_ULCR', 'error']]],
    [{ M0100: '1', M1340_SRGCL_WND_PRSNT: '02', M1342_STUS_PRBLM_SRGCL_WND: '01' }, [['4241', 'M1342_STUS_PRBLM_SRGCL_WND', 'error']]],
    [{ M0100: '1', M1340_SRGCL_WND_PRSNT: '01', M1342_STUS_PRBLM_SRGCL_WND: '^' }, [['4251', 'M1342_STUS_PRBLM_SRGCL_WND', 'error']]],
    [{ M0100: '1', M1620: 'UK', M1630_OSTOMY: '01' }, [['4361', 'M1630_OSTOMY', 'error']]],
    [{ M0100: '1', M1620: 'NA', M1630_OSTOMY: '00' }, [['4371', 'M1630_OSTOMY', 'error']]],
    [{ M0100: '4', M1620: 'NA', M1630_OSTOMY: '00' }, []],
    [{ M0100: '9', M2020_CRNT_MGMT_ORAL_MDCTN: '^', M0906: '2026-11-11' }, [['4480', 'M2020_CRNT_MGMT_ORAL_MDCTN', 'error']]],
    [{ M0100: '1', M0032_ROC_DT_NA: '0' }, [['4730', 'M0032_ROC_DT_NA', 'error']]],
    [{ M0100: '03', M0032_ROC_DT_NA: '1' }, [['4740', 'M0032_ROC_DT_NA', 'error']]],
  ];
  for (const [values, expected] of cases) assert.deepEqual(found(values), expected, JSON.stringify(values));
});

test('official tag is read before its local alias, even when empty', () => {
  assert.deepEqual(found({ M0064_SSN: '', M0064: '000123456' }), []);
  assert.deepEqual(found({ M0064_SSN: '000123456', M0064: '987654321' }).map((f) => f[0]), ['3020']);
  assert.deepEqual(found({ M0100_ASSMT_REASON: '09', M0100: '1', M0906: '' }).map((f) => f[0]), ['5290']);
  // M0104 has no local alias here: only the official referral tag is read.
  assert.deepEqual(found({ M0100: '1', M0030: '2026-11-10', M0066: '19500101', M0104: '2026-11-11' }), []);
});

test('normalizeDate and dateDiff', () => {
  const dates = [
    ['2026-11-12', '20261112'], ['20240229', '20240229'], [' 20261112 ', '20261112'],
    ['20230229', null], ['20261301', null], ['2026111', null], ['^', null], ['', null], [undefined, null], [null, null],
  ];
  for (const [input, expected] of dates) assert.equal(edits.normalizeDate(input), expected, String(input));
  assert.equal(edits.dateDiff('2026-03-01', '20260228'), 1);
  assert.equal(edits.dateDiff('20240301', '20240228'), 2);
  assert.equal(edits.dateDiff('20260101', '20261231'), -364);
  assert.equal(edits.dateDiff('20260101', '^'), null);
});

test('malformed input never throws', () => {
  for (const assessment of [null, undefined, {}, { values: null }, { values: { M0100: ['1'], M0064: 12345 } }]) {
    const result = edits.check(null, assessment);
    assert.ok(Array.isArray(result.issues));
  }
});
