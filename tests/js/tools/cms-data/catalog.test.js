'use strict';
// The item catalog document: its two forms, the fixed structure of the local rows and the rows
// built from the CMS item master.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const WEB = path.join(__dirname, '..', '..', '..', '..', 'web');
const JSON_TEXT = fs.readFileSync(path.join(WEB, 'catalog.json'), 'utf8');
const SCRIPT_TEXT = fs.readFileSync(path.join(WEB, 'catalog.js'), 'utf8');
const DOC = JSON.parse(JSON_TEXT);
const REF = require(path.join(WEB, 'cms_v302_reference.js'));
const ITEM = new Map(DOC.items.map((item) => [item.code, item]));
const item = (code) => {
  assert.ok(ITEM.has(code), `catalog has ${code}`);
  return ITEM.get(code);
};
const codes = (text) => text.split(/,\s*/).filter(Boolean);

test('catalog.js and catalog.json decode to equal values, in the page and under Node', () => {
  const page = {};
  page.window = page;
  vm.runInNewContext(SCRIPT_TEXT, page);
  const sandbox = { module: { exports: {} } };
  vm.runInNewContext(SCRIPT_TEXT, sandbox);
  for (const value of [page.OASIS_CATALOG, sandbox.module.exports]) {
    assert.deepEqual(JSON.parse(JSON.stringify(value)), DOC);
    // Same member order too: the forms are interchangeable for anything that walks them.
    assert.equal(JSON.stringify(value), JSON.stringify(DOC));
  }
  assert.equal(sandbox.module.exports, sandbox.OASIS_CATALOG);
});

test('document members and sections', () => {
  assert.deepEqual(Object.keys(DOC), ['items', 'sections', 'version', 'instrument', 'rfaMap', 'catalogStatus']);
  assert.equal(DOC.instrument, 'OASIS-E2 (effective 2026-04-01); CMS manual Appendix B, incomplete editable preview');
  const technical = DOC.sections.filter((s) => s.startsWith('CMS v3.02 ·'));
  assert.equal(technical.length, 16);
  assert.equal(DOC.sections.length - technical.length, 14);
  assert.ok(DOC.sections.slice(14).every((s) => s.startsWith('CMS v3.02 \u00b7 ')));
});

test('the editor order follows the form: sections in list order, CMS rows in item sequence', () => {
  const ORDER = require(path.join(WEB, 'cms_order_v302.js'));
  const inSection = (name) => DOC.items.filter((i) => i.section === name).map((i) => i.code);
  assert.deepEqual(inSection('Agency'), ['M0018', 'M0010', 'M0014', 'M0016']);
  assert.deepEqual(inSection('Assessment').slice(0, 4), ['M0150', 'M0080', 'M0090', 'M0100']);
  assert.deepEqual(inSection('Cognition / Mood').slice(0, 5), ['C0100', 'C0200', 'C0300', 'C0300A', 'C0300B']);
  for (const section of DOC.sections.slice(14)) {
    const positions = inSection(section).map((code) => ORDER.tags.indexOf(code));
    assert.ok(positions.every((p, i) => p >= 0 && (i === 0 || positions[i - 1] < p)), `${section} in item sequence`);
  }
});

test('telling local rows', () => {
  const m0010 = item('M0010');
  assert.deepEqual([m0010.type, m0010.label, m0010.note, m0010.required, m0010.validationRequired],
    ['text', 'CMS Certification Number', 'Six-digit agency CMS certification number', true, true]);
  assert.deepEqual([item('M0020').label, item('M0020').required, item('M0020').validationRequired], ['Patient ID Number', true, true]);
  for (const [code, label] of [['M0040_FIRST', 'Patient first name'], ['M0040_LAST', 'Patient last name']]) {
    assert.deepEqual([item(code).label, item(code).required, item(code).validationRequired], [label, true, undefined]);
  }
  assert.deepEqual([item('M0030').type, item('M0030').label, item('M0030').validationRequired], ['date', 'Start of Care Date', true]);
  assert.deepEqual([item('M0032').label, item('M0032').timepoints], ['Resumption of Care Date', ['ROC']]);
  assert.deepEqual(item('M0080').options, [['1', 'RN'], ['2', 'PT'], ['3', 'SLP / ST'], ['4', 'OT']]);
  assert.equal(item('M0080').label, 'Discipline completing assessment');
  assert.equal(item('M0090').label, 'Date assessment completed');
  assert.deepEqual(item('M0100').options, [['1', 'Start of care'], ['3', 'Resumption of care'], ['4', 'Recertification'],
    ['5', 'Other follow-up'], ['6', 'Transfer (not discharged)'], ['7', 'Transfer (discharged)'], ['8', 'Death at home'],
    ['9', 'Discharge from agency']]);
  assert.equal(item('M0100').label, 'Reason for assessment');
  assert.deepEqual([item('M0906').label, item('M0906').timepoints], ['Discharge/transfer/death date', ['TRN', 'DC', 'DAH']]);
  assert.equal(item('M0102').label, 'Physician-ordered SOC/ROC date');
  assert.equal(item('M1000').label, 'Inpatient facilities discharged from in the past 14 days');
  assert.deepEqual(item('M1000').options.at(-1), ['NA', 'No recent inpatient discharge']);
  assert.deepEqual([item('C0100').label, item('C0100').options],
    ['Conduct BIMS interview?', [['0', 'No'], ['1', 'Yes'], ['-', 'Not assessed/no information']]]);
  assert.equal(item('D0150A1').label, 'PHQ symptom presence — Loss of interest');
  assert.deepEqual(item('D0150A1').options.map((o) => o[0]), ['0', '1', '9', '-']);
  assert.deepEqual(item('D0150A1').options[2], ['9', 'No response']);
  assert.equal(item('D0150A2').label, 'PHQ symptom frequency — Loss of interest');
  assert.deepEqual(item('D0150A2').options.slice(0, 4), [['0', '0–1 day'], ['1', '2–6 days'], ['2', '7–11 days'], ['3', '12–14 days']]);
  assert.equal(item('D0160').label, 'PHQ total severity score');
  const types = new Map([['M1000', 'multiselect'], ['C0100', 'select'], ['D0160', 'text'], ['M0102', 'date']]);
  for (const [code, type] of types) assert.equal(item(code).type, type, code);
});

test('option codes of the local coded items', () => {
  const table = [
    ['1, 2', 'A0810'], ['A, B, C, D, E, X, Y', 'A1005'], ['A, B, C, D, E, F, G, H, I, J, K, L, M, N, X, Y, Z', 'A1010'],
    ['0, 1, 9', 'A1110B, M2001, M2005'], ['0, 1, 7, 8, -', 'A1255'], ['1, 2, 3, 4', 'M0080, M1332'],
    ['1, 3, 4, 5, 6, 7, 8, 9', 'M0100'], ['0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, UK', 'M0150'], ['1, 2, 3, 4, 5, 6, 7, NA', 'M1000'],
    ['0, 1, 2, UK', 'M2301'], ['1, 10, 19, UK', 'M2310'], ['1, 2, 3, 4, NA', 'M2410, M1324'], ['1, 2, 3, 4, UK', 'M2420'],
    ['0, 1, 2, 3, -', 'B0200, C0200, C0300A, D0150A2, D0150B2, D0150C2, D0150D2, D0150E2, D0150F2, D0150G2, D0150H2, D0150I2'],
    ['0, 1, 2, 3, 4, -', 'B1000'], ['0, 1, 2, 3, 4, 7, 8', 'B1300, D0700'],
    ['0, 1, -', 'C0100, C0300C, C1310A, J1800, N0415A1, N0415A2, N0415E1, N0415E2, N0415F1, N0415F2, N0415H1, N0415H2, N0415I1, N0415I2, N0415J1, N0415J2'],
    ['0, 1, 2, -', 'C0300B, C0400A, C0400B, C0400C, C1310B, C1310C, C1310D, J1900A, J1900B, J1900C'],
    ['0, 1, 9, -', 'D0150A1, D0150B1, D0150C1, D0150D1, D0150E1, D0150F1, D0150G1, D0150H1, D0150I1'],
    ['0, 1, 2, 3, 4', 'M1700, M1840, M1021_A_CONTROL, M1023_B_CONTROL, M1023_C_CONTROL, M1023_D_CONTROL, M1023_E_CONTROL, M1023_F_CONTROL, M1400, M1322'],
    ['0, 1, 2, 3, 4, NA', 'M1710'], ['0, 1, 2, 3, NA', 'M1720, M2020, M2030'], ['0, 1, 2, 3, 4, 5', 'M1745'],
    ['0, 1, 2, 3', 'M1800, M1810, M1820, M1330, M1342'], ['0, 1, 2, 3, 4, 5, 6', 'M1830'],
    ['06, 05, 04, 03, 02, 01, 07, 09, 10, 88', 'GG0130A, GG0130B, GG0130C, GG0130E, GG0130F, GG0130G, GG0130H, GG0170A, GG0170B, GG0170C, GG0170D, GG0170E, GG0170F, GG0170G, GG0170I, GG0170J, GG0170K, GG0170L, GG0170M, GG0170N, GG0170O, GG0170P, GG0170S'],
    ['0, 1', 'GG0170Q, M1306, M2003, N0415Z'], ['1, 2, 3', 'M1028, M1334'], ['0, 1, 2', 'M1340'], ['0, 1, NA', 'M2010'],
  ];
  const listed = new Set();
  for (const [options, items] of table) {
    for (const code of codes(items)) {
      listed.add(code);
      assert.deepEqual(item(code).options.map((o) => o[0]), codes(options), code);
      assert.ok(item(code).options.every((o) => o[1].trim() !== ''), `${code} has a caption for every option`);
    }
  }
  const localCoded = DOC.items.filter((i) => !i.officialCMS && i.options.length > 0).map((i) => i.code);
  assert.deepEqual(localCoded.sort(), [...listed].sort());
  assert.deepEqual(DOC.items.filter((i) => i.type === 'multiselect').map((i) => i.code).sort(),
    ['A1005', 'A1010', 'M0150', 'M1000', 'M1028', 'M2310']);
});

test('local text, date and legacy rows', () => {
  const text = codes('M0010, M0014, M0016, M0018, M0020, M0040_FIRST, M0040_LAST, M0040_MI, M0040_SUFFIX, M0050, M0060, M0063, M0064, '
    + 'M0065, A1110A, A2120, A2121, A2122, A2123, A2124, M2401, C0300, C0400, C0500, C1310, D0150, D0160, M1730, M1850, M1860, GG0100, '
    + 'GG0110, GG0170R, M1600, M1610, M1620, M1630, M1021, M1021_A_CODE, M1023, M1023_B_CODE, M1023_C_CODE, M1023_D_CODE, M1023_E_CODE, '
    + 'M1023_F_CODE, J0510, J0520, J0530, M1033, K0520, M1060, M1870, M1307, M1311, N0415, M1041, M1046, O0110');
  assert.deepEqual(DOC.items.filter((i) => !i.officialCMS && i.type === 'text').map((i) => i.code).sort(), text.sort());
  assert.deepEqual(DOC.items.filter((i) => i.type === 'date').map((i) => i.code).sort(),
    codes('M0030, M0032, M0066, M0090, M0102, M0104, M0906, M1005').sort());
  const legacy = { M2401: 'Assessment', C0300: 'Cognition / Mood', C0400: 'Cognition / Mood', C1310: 'Cognition / Mood',
    D0150: 'Cognition / Mood', GG0100: 'GG Functional Abilities', GG0110: 'GG Functional Abilities', M1021: 'Diagnoses',
    M1023: 'Diagnoses', M1060: 'Nutrition', M1311: 'Skin / Wounds', N0415: 'Medication', O0110: 'Treatments' };
  assert.deepEqual(DOC.items.filter((i) => i.legacy).map((i) => i.code).sort(), Object.keys(legacy).sort());
  for (const [code, section] of Object.entries(legacy)) {
    assert.deepEqual([item(code).section, item(code).type, item(code).note],
      [section, 'text', 'Legacy v0.3 note only. Retained in saved records but not an official coded response.'], code);
  }
  const sub = DOC.items.filter((i) => i.subcomponentOf);
  assert.deepEqual([...new Set(sub.map((i) => i.subcomponentOf))].sort(), ['C0300', 'C0400', 'C1310', 'D0150', 'M1021', 'M1023', 'N0415']);
  assert.ok(sub.every((i) => item(i.subcomponentOf).legacy === true && i.code.startsWith(i.subcomponentOf)));
});

test('conditions of the conditional rows', () => {
  const conditions = [
    ['M0104', { field: 'M0102', empty: true }],
    ['M1005', { field: 'M1000', notValues: ['NA'], notEmpty: true }],
    ['M2310', { field: 'M2301', values: ['1', '2'] }],
    ...codes('C0200, C0300, C0300A, C0300B, C0300C, C0400, C0400A, C0400B, C0400C, C0500').map((c) => [c, { field: 'C0100', values: ['1'] }]),
    ...'ABCDEFGHI'.split('').map((l) => [`D0150${l}2`, { field: `D0150${l}1`, values: ['0', '1'] }]),
    ['GG0170R', { field: 'GG0170Q', values: ['1'] }], ['GG0170S', { field: 'GG0170Q', values: ['1'] }],
    ...codes('J1900A, J1900B, J1900C').map((c) => [c, { field: 'J1800', values: ['1'] }]),
    ['M1332', { field: 'M1330', values: ['1', '2'] }], ['M1334', { field: 'M1330', values: ['1', '2'] }],
    ['M1342', { field: 'M1340', values: ['1'] }], ['M2003', { field: 'M2001', values: ['1'] }],
    ...'AEFHIJ'.split('').map((l) => [`N0415${l}2`, { field: `N0415${l}1`, values: ['1'] }]),
  ];
  assert.equal(conditions.length, 37);
  for (const [code, showIf] of conditions) assert.deepEqual(item(code).showIf, showIf, code);
  assert.equal(DOC.items.filter((i) => i.showIf).length, 37);
});

test('reason lists and timepoints of the local rows', () => {
  const reference = [
    ['01, 03, 04, 05, 06, 07, 08, 09, XX', 'A0810'], ['01, 03', 'A1110A, A1110B, A1255, B0200, B1000'], ['06, 07', 'A2120'],
    ['09', 'A2121, A2123'],
    ['01, 03, 09', 'B1300, C0100, C0200, C0300A, C0300B, C0300C, C0400A, C0400B, C0400C, C0500, C1310A, C1310B, C1310C, C1310D, '
      + 'D0150A1, D0150A2, D0150B1, D0150B2, D0150C1, D0150C2, D0150D1, D0150D2, D0150E1, D0150E2, D0150F1, D0150F2, D0150G1, D0150G2, '
      + 'D0150H1, D0150H2, D0150I1, D0150I2, D0160, D0700, J0510, J0520, J0530, N0415A1, N0415A2, N0415E1, N0415E2, N0415F1, N0415F2, '
      + 'N0415H1, N0415H2, N0415I1, N0415I2, N0415J1, N0415J2'],
    ['06, 07, 08, 09', 'J1800, J1900A, J1900B, J1900C'],
  ];
  const withReference = new Set();
  for (const [list, items] of reference) {
    for (const code of codes(items)) {
      withReference.add(code);
      assert.deepEqual(item(code).cmsReferenceRFA, codes(list), code);
      assert.deepEqual(item(code).cmsReferenceRFA, REF.fields[code].rfas, `${code} follows the CMS field`);
    }
  }
  assert.equal(withReference.size, 62);
  assert.equal(DOC.items.filter((i) => i.cmsReferenceRFA).length, 62);

  const timepoints = [
    ['SOC, ROC, FU, TRN, DAH, DC', 'M0010, M0014, M0016, M0018, M0020, M0030, M0040_FIRST, M0040_LAST, M0040_MI, M0040_SUFFIX, M0050, M0060, M0063, M0064, M0065, M0066'],
    ['SOC', 'A1005, A1010, M0150'], ['ROC', 'M0032'], ['TRN, DC', 'A2122, M2301, M2310, M1041, M1046'], ['DC', 'A2124, M2420, M1307'],
    ['SOC, ROC, FU, TRN, DC, DAH', 'M0080, M0090, M0100'],
    ['SOC, ROC', 'M0102, M0104, M1000, M1005, M1610, M1630, M1021_A_CODE, M1021_A_CONTROL, M1023_B_CODE, M1023_B_CONTROL, M1023_C_CODE, '
      + 'M1023_C_CONTROL, M1023_D_CODE, M1023_D_CONTROL, M1023_E_CODE, M1023_E_CONTROL, M1023_F_CODE, M1023_F_CONTROL, M1028, M1322, '
      + 'M1332, M2001, M2003, M2010, M2030'],
    ['TRN, DC, DAH', 'M0906, M2410, M2005'],
    ['SOC, ROC, DC', 'M1700, M1710, M1720, M1730, M1745, GG0130E, GG0130F, GG0130G, GG0130H, GG0170A, GG0170B, GG0170C, GG0170F, GG0170G, '
      + 'GG0170K, GG0170L, GG0170M, GG0170N, GG0170O, GG0170P, GG0170S, M1600, M1620, M1400, K0520, M1870, M1324, M1330, M1334, M1340, '
      + 'M1342, M2020, N0415Z'],
    ['SOC, ROC, FU, DC', 'M1800, M1810, M1820, M1830, M1840, M1850, M1860, GG0130A, GG0130B, GG0130C, GG0170D, GG0170E, GG0170I, GG0170J, '
      + 'GG0170Q, GG0170R, M1306'],
    ['SOC, ROC, FU', 'M1033'],
  ];
  let rows = 0;
  for (const [list, items] of timepoints) {
    for (const code of codes(items)) {
      rows++;
      assert.deepEqual(item(code).timepoints, codes(list), code);
      assert.equal(item(code).cmsReferenceRFA, undefined, code);
    }
  }
  assert.equal(rows, 110);
  assert.equal(rows + withReference.size + DOC.items.filter((i) => i.legacy).length, 185);
});

test('official rows are built from the CMS field', () => {
  const cases = [
    ['M0100_ASSMT_REASON', 'CMS v3.02 · A', 'select', 'CMS itm_mstr.csv · Code · 2 character(s) · RFA 01, 03, 04, 05, 06, 07, 08, 09, XX.',
      ['SOC', 'ROC', 'FU', 'TRN', 'DAH', 'DC']],
    ['M0090_INFO_COMPLETED_DT', 'CMS v3.02 · A', 'text', 'CMS itm_mstr.csv · Date · 8 character(s) · RFA 01, 03, 04, 05, 06, 07, 08, 09, XX. '
      + 'Enter YYYYMMDD; special values must follow CMS codes.', ['SOC', 'ROC', 'FU', 'TRN', 'DAH', 'DC']],
    ['ASMT_EFF_DATE', 'CMS v3.02 · Calc', 'text', 'CMS itm_mstr.csv · Date · 8 character(s) · RFA not flagged. '
      + 'Enter YYYYMMDD; special values must follow CMS codes. CMS calculation field: no calculation engine implemented; do not submit.', []],
    ['RESIDENT_AGE', 'CMS v3.02 · Calc', 'text', 'CMS itm_mstr.csv · Number · 3 character(s) · RFA not flagged. '
      + 'CMS calculation field: no calculation engine implemented; do not submit.', []],
    ['SFW_EMAIL_ADR', 'CMS v3.02 · Control', 'text', 'CMS itm_mstr.csv · Text · 50 character(s) · RFA 01, 03, 04, 05, 06, 07, 08, 09, XX. '
      + 'CMS submission control field: developer-only until transmission is implemented.', ['SOC', 'ROC', 'FU', 'TRN', 'DAH', 'DC']],
    ['M1307_OLDST_STG2_AT_DSCHRG', 'CMS v3.02 · M', 'select', 'CMS itm_mstr.csv · Code · 2 character(s) · RFA 09.', ['DC']],
    ['M0906_DC_TRAN_DTH_DT', 'CMS v3.02 · A', 'text', 'CMS itm_mstr.csv · Date · 8 character(s) · RFA 06, 07, 08, 09, XX. '
      + 'Enter YYYYMMDD; special values must follow CMS codes.', ['TRN', 'DAH', 'DC']],
  ];
  for (const [code, section, type, note, timepoints] of cases) {
    const row = item(code);
    const field = REF.fields[code];
    assert.deepEqual(row, {
      code, label: field.label, section, type,
      options: type === 'select' ? field.choices.filter((c) => c[0] !== '^') : [],
      note, required: false, timepoints, validationRequired: false, cmsRFAs: field.rfas,
      officialCMS: true, cmsKind: field.kind, cmsLength: field.length,
    }, code);
  }
  assert.deepEqual(item('M1307_OLDST_STG2_AT_DSCHRG').options.map((o) => o[0]), ['01', '02', 'NA']);
  assert.equal(item('GG0170C_MOBILITY_SOCROC_PERF').section, 'CMS v3.02 · GG');
  const section = (name) => DOC.items.filter((i) => i.section === name).map((i) => i.code).sort();
  assert.deepEqual(section('CMS v3.02 · Control'), codes('ASMT_SYS_CD, ITM_SBST_CD, ITM_SET_VRSN_CD, SPEC_VRSN_CD, CORRECTION_NUM, '
    + 'STATE_CD, HHA_AGENCY_ID, SFW_ID, SFW_NAME, SFW_EMAIL_ADR, SFW_PROD_NAME, SFW_PROD_VRSN_CD, NATL_PRVDR_ID, ACY_DOC_CD, TRANS_TYPE_CD').sort());
  assert.ok(DOC.items.filter((i) => i.section === 'CMS v3.02 · Control').every((i) => i.cmsRFAs.length === 9));
  const calc = codes('HHA_ASMT_INT_ID, ORIG_ASMT_INT_ID, RES_INT_ID, ASMT_EFF_DATE, FAC_INT_ID, SUBMISSION_ID, SUBMISSION_DATE, '
    + 'SUBMISSION_COMPLETE_DATE, SUBMITTING_USER_ID, RES_MATCH_CRITERIA, RESIDENT_AGE, BIRTHDATE_SUBM_IND, DATA_END_INDICATOR, CR, LF, '
    + 'C_CCN_NUM, C_HICN_MBI_IND, C_SSNRI_TRNSLTN_HICN_TXT, C_SSNRI_TRNSLTN_MBI_TXT, CALC_HIPPS_CODE, CALC_HIPPS_VERSION').sort();
  assert.deepEqual(section('CMS v3.02 · Calc'), calc);
  assert.deepEqual(DOC.items.filter((i) => Array.isArray(i.cmsRFAs) && i.cmsRFAs.length === 0).map((i) => i.code).sort(), calc);
  // No CMS field appears twice: a local row of the same code replaces the official row.
  assert.ok(!DOC.items.some((i) => i.officialCMS && ITEM.get(i.code) !== i));
  assert.equal(DOC.items.filter((i) => i.code === 'C0500').length, 1);
});

test('coded-preview marks exactly the local coded rows that differ from their CMS field', () => {
  for (const row of DOC.items.filter((i) => !i.officialCMS && (i.type === 'select' || i.type === 'multiselect'))) {
    const field = REF.fields[row.code];
    const same = row.type === 'select' && field
      && JSON.stringify(row.options.map((o) => o[0])) === JSON.stringify(field.choices.map((c) => c[0]).filter((v) => v !== '^'));
    assert.equal(row.coding, same ? undefined : 'coded-preview', row.code);
  }
  assert.equal(item('M1800').coding, 'coded-preview');
  assert.equal(item('GG0130A').coding, 'coded-preview');
  assert.equal(item('D0150A2').coding, undefined);
  assert.equal(DOC.items.filter((i) => i.coding).length, 66);
});
