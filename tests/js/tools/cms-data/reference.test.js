'use strict';
// The page's CMS reference table and item sequence, and the server's field index and print
// reference, read as their users read them.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const WEB = path.join(__dirname, '..', '..', '..', '..', 'web');
const REF = require(path.join(WEB, 'cms_v302_reference.js'));
const ORDER = require(path.join(WEB, 'cms_order_v302.js'));
const META = JSON.parse(fs.readFileSync(path.join(WEB, 'cms_fieldmeta_v302.json'), 'utf8'));
const PRINT = JSON.parse(fs.readFileSync(path.join(WEB, 'cms_print_reference_v302.json'), 'utf8'));

const ALL_NINE = ['01', '03', '04', '05', '06', '07', '08', '09', 'XX'];
const ONE_TO_NINE = ALL_NINE.slice(0, 8);
const values = (tag) => REF.fields[tag].choices.map((c) => c[0]);
const indexOf = (tag) => ORDER.tags.indexOf(tag);

test('the scripts register their namespace on the page global and read-only', () => {
  for (const [file, name] of [['cms_v302_reference.js', 'OASIS_CMS_V302'], ['cms_order_v302.js', 'OASIS_CMS_ORDER_V302']]) {
    const page = {};
    page.window = page;
    vm.runInNewContext(fs.readFileSync(path.join(WEB, file), 'utf8'), page);
    assert.ok(page[name], `${file} sets window.${name}`);
    assert.equal(Object.isFrozen(page[name]), true);
  }
  assert.throws(() => { 'use strict'; REF.fields.C0500.choices.push(['x', 'y']); }, TypeError);
  assert.throws(() => { 'use strict'; ORDER.tags.reverse(); }, TypeError);
});

test('telling reference entries', () => {
  const cases = [
    ['ASMT_SYS_CD', 'ASMT_SYS_CD', 'Control', 'Code', 10, ALL_NINE, [['OASIS', 'OASIS assessment system']]],
    ['TRANS_TYPE_CD', 'TRANS_TYPE_CD', 'Control', 'Code', 1, ALL_NINE,
      [['1', 'Add new record'], ['2', 'Modify existing record'], ['3', 'Inactivate existing record']]],
    ['CORRECTION_NUM', 'CRCTN_NUM', 'Control', 'Number', 2, ALL_NINE, [['00', 'Minimum value'], ['99', 'Maximum value']]],
    ['M0080_ASSESSOR_DISCIPLINE', 'ASSR_DSCPLN_CD', 'A', 'Code', 2, ONE_TO_NINE, [['01', 'RN'], ['02', 'PT'], ['03', 'SLP/ST'], ['04', 'OT']]],
    ['M0066_PAT_BIRTH_DT', 'BIRTH_DT', 'A', 'Date', 8, ALL_NINE, [['YYYYMMDD', 'Patient birthdate'],
      ['YYYYMM', 'Patient birthdate (if day of month is unknown)'], ['YYYY', 'Patient birthdate (if month and day unknown)']]],
    ['M0102_PHYSN_ORDRD_SOCROC_DT', 'PHYSN_START_CARE_DT', 'A', 'Date', 8, ['01', '03'],
      [['YYYYMMDD', 'Physician ordered SOC/ROC date'], ['^', 'Blank (not available or unknown)']]],
    ['C0500', 'BIMS_SCRE_NUM', 'C', 'Number', 2, ['01', '03', '09'], [['00', 'Minimum value'], ['15', 'Maximum value'],
      ['99', 'Unable to complete interview'], ['-', 'Not assessed/no information'], ['^', 'Blank (skip pattern)']]],
    ['M1060_HEIGHT_A', 'HGT_NUM', 'K', 'Number', 2, ['01', '03'],
      [['50', 'Minimum value'], ['80', 'Maximum value'], ['-', 'Not assessed (no information)']]],
    ['M1021_PRIMARY_DIAG_ICD', 'PRMRY_DGNS10_CD', 'I', 'ICD', 8, ['01', '03'], [['ICD-10', 'ICD-10 diagnosis code']]],
    ['M1023_OTH_DIAG1_ICD', 'OTHR_DGNS10_1_CD', 'I', 'ICD', 8, ['01', '03'],
      [['ICD-10', 'ICD-10 diagnosis code'], ['^', 'Blank (no diagnosis code)']]],
    ['RESIDENT_AGE', 'C_RSDNT_AGE_NUM', 'Calc', 'Number', 3, [], []],
  ];
  for (const [tag, dbId, section, kind, length, rfas, choices] of cases) {
    const f = REF.fields[tag];
    assert.deepEqual({ tag: f.tag, dbId: f.dbId, section: f.section, kind: f.kind, length: f.length, rfas: f.rfas, choices: f.choices },
      { tag, dbId, section, kind, length, rfas, choices }, tag);
  }
  const codeOnly = [
    ['M0016_BRANCH_ID', 'BRNCH_ID', 'A', 'Text', 10, ONE_TO_NINE, ['Text', 'N', 'P']],
    ['D0150A2', 'LTTL_INTRST_FREQ_CD', 'D', 'Code', 1, ['01', '03', '09'], ['0', '1', '2', '3', '-', '^']],
    ['M1307_OLDST_STG2_AT_DSCHRG', 'PRSR_ULCR_OLDST_SOC_CD', 'M', 'Code', 2, ['09'], ['01', '02', 'NA', '^']],
  ];
  for (const [tag, dbId, section, kind, length, rfas, codes] of codeOnly) {
    const f = REF.fields[tag];
    assert.deepEqual([f.dbId, f.section, f.kind, f.length, f.rfas, values(tag)], [dbId, section, kind, length, rfas, codes], tag);
  }
  assert.deepEqual(REF.fields.M0100_ASSMT_REASON.dbId, 'RSN_FOR_ASMT_CD');
});

test('permitted values and reasons that the engine relies on', () => {
  assert.deepEqual(values('A0810'), ['1', '2']);
  assert.ok(values('A1255').includes('-'));
  assert.ok(values('D0150A2').includes('-'));
  assert.ok(REF.fields.A1110A.rfas.includes('03'));
  assert.ok(values('C0500').includes('99') && values('C0500').includes('^'));
  assert.ok(!values('M1060_HEIGHT_A').includes('^'));
  // Every calculated item is unflagged, so "active fields of a reason" never counts one.
  assert.deepEqual(Object.values(REF.fields).filter((f) => f.section === 'Calc').map((f) => f.rfas.length), new Array(21).fill(0));
});

test('provenance and the fixed members', () => {
  assert.deepEqual(Object.keys(REF), ['source', 'archive', 'archiveSHA256', 'csvMasterSHA256', 'csvValuesSHA256', 'specVersion',
    'itemSetVersion', 'rawItemRows', 'nonFillerItems', 'valueRows', 'rfaCodes', 'fields', 'safety']);
  assert.equal(REF.archiveSHA256, 'b848a1f33efb77406124f02bfd50dbb48c6efb841c4e4bf3c68719c1e8d9f6ca');
  assert.equal(REF.csvMasterSHA256, 'e5a556596ad2e0668176ade724fc2b48c6678745ecef98f9a1c7a49503be439a');
  assert.equal(REF.csvValuesSHA256, 'f2230389aaee0e07184001c6d72f78c4294bea60e7ae667b491eb8813438a83e');
  assert.equal(REF.rfaCodes['06'], 'Transfer, not discharged');
  assert.deepEqual(Object.keys(REF.fields[Object.keys(REF.fields)[0]]), ['tag', 'dbId', 'label', 'section', 'kind', 'length', 'rfas', 'choices']);
  // Row order of the item master, not the sequence: M0010_CCN is a row before M0018_PHYSICIAN_ID.
  const keys = Object.keys(REF.fields);
  assert.ok(keys.indexOf('M0010_CCN') < keys.indexOf('M0018_PHYSICIAN_ID'));
  assert.ok(indexOf('M0018_PHYSICIAN_ID') < indexOf('M0010_CCN'));
});

test('item sequence examples', () => {
  assert.deepEqual(ORDER.tags.slice(0, 18), ['ASMT_SYS_CD', 'TRANS_TYPE_CD', 'ITM_SBST_CD', 'ITM_SET_VRSN_CD', 'SPEC_VRSN_CD',
    'CORRECTION_NUM', 'STATE_CD', 'HHA_AGENCY_ID', 'NATL_PRVDR_ID', 'SFW_ID', 'SFW_NAME', 'SFW_EMAIL_ADR', 'SFW_PROD_NAME',
    'SFW_PROD_VRSN_CD', 'ACY_DOC_CD', 'M0018_PHYSICIAN_ID', 'M0018_PHYSICIAN_UK', 'M0010_CCN']);
  const m2401 = ORDER.tags.indexOf('M2401_INTRVTN_SMRY_FALL_PRVNT');
  assert.deepEqual(ORDER.tags.slice(m2401, m2401 + 6), ['M2401_INTRVTN_SMRY_FALL_PRVNT', 'M2401_INTRVTN_SMRY_DPRSN',
    'M2401_INTRVTN_SMRY_PAIN_MNTR', 'M2401_INTRVTN_SMRY_PRSULC_PRVN', 'M2401_INTRVTN_SMRY_PRSULC_WET', 'HHA_ASMT_INT_ID']);
  assert.deepEqual(ORDER.tags.slice(-3), ['DATA_END_INDICATOR', 'CR', 'LF']);
  // Everything after the intervention summary is calculated or trailer data.
  assert.ok(ORDER.tags.slice(m2401 + 5).every((tag) => REF.fields[tag].section === 'Calc'));
  assert.ok(indexOf('M2003_MDCTN_FLWP') < indexOf('M2030_CRNT_MGMT_INJCTN_MDCTN'));
  assert.equal(ORDER.source, 'itm_mstr.csv itm_srt_id OASIS-E2 3.02');
});

test('telling field index records', () => {
  const byTag = new Map(META.map((m) => [m.tag, m]));
  const setVersions = byTag.get('ITM_SET_VRSN_CD').choices;
  const cases = [
    ['ASMT_SYS_CD', 'Control', 'Code', 10, 50, ALL_NINE, ['OASIS']],
    ['TRANS_TYPE_CD', 'Control', 'Code', 1, 100, ALL_NINE, ['1', '2', '3']],
    ['ITM_SET_VRSN_CD', 'Control', 'Code', 10, 200, ALL_NINE, setVersions],
    ['CORRECTION_NUM', 'Control', 'Number', 2, 300, ALL_NINE, ['00', '99']],
    ['M0020_PAT_ID', 'Asmt', 'Text', 20, 2000, ONE_TO_NINE, ['Text', '^']],
    ['M0090_INFO_COMPLETED_DT', 'Asmt', 'Date', 8, 3670, ALL_NINE, ['YYYYMMDD']],
    ['M0100_ASSMT_REASON', 'Asmt', 'Code', 2, 3680, ALL_NINE, ['01', '03', '04', '05', '06', '07', '08', '09']],
    ['B0200', 'Asmt', 'Code', 1, 9100, ['01', '03'], ['0', '1', '2', '3', '-']],
    ['M1021_PRIMARY_DIAG_ICD', 'Asmt', 'ICD', 8, 23900, ['01', '03'], ['ICD-10']],
  ];
  for (const [tag, group, kind, length, order, rfas, choices] of cases) {
    assert.deepEqual(byTag.get(tag), { tag, group, kind, length, order, rfas, choices }, tag);
  }
  assert.equal(setVersions[0], 'C-072009');
  assert.equal(setVersions[setVersions.length - 1], 'E2-042026');
  assert.ok(!byTag.has('RESIDENT_AGE'), 'calculated fields are not part of the submission record index');
  assert.ok(META.every((m, i) => i === 0 || META[i - 1].order < m.order), 'records increase along the record layout');
});

test('print reference items', () => {
  assert.equal(PRINT.source, 'CMS OASIS-E2 Data Submission Specifications v3.02.0 FINAL; short dictionary labels not full clinical question text');
  assert.deepEqual(PRINT.items.M1060_HEIGHT_A, {
    section: 'K', order: 27900, label: 'Height (in inches)',
    options: [['50', 'Minimum value'], ['80', 'Maximum value'], ['-', 'Not assessed (no information)']],
  });
  assert.deepEqual(PRINT.items.M0020_PAT_ID.options.map((o) => o[0]), ['Text', '^']);
  assert.deepEqual(PRINT.items.D0150A2.options.map((o) => o[0]), ['0', '1', '2', '3', '-', '^']);
  assert.equal(PRINT.items.M0018_PHYSICIAN_ID.order, 1500);
  assert.equal(PRINT.items.M2401_INTRVTN_SMRY_PRSULC_WET.order, 34800);
  for (const tag of ['ASMT_SYS_CD', 'RESIDENT_AGE', 'CR']) assert.ok(!(tag in PRINT.items), `${tag} is not printable`);
  // The check-list maps of the report find their tags here (A1005 keyed by the 6th character).
  assert.deepEqual(Object.keys(PRINT.items).filter((t) => t.length === 6 && t.startsWith('A1005')).sort(),
    ['A1005A', 'A1005B', 'A1005C', 'A1005D', 'A1005E', 'A1005X', 'A1005Y']);
});
