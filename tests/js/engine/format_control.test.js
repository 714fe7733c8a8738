'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, deepFreeze, readJSON } = require('./fixtures/edits_support.js');

const format = load('cms_format_v302.js');
const reference = load('cms_v302_reference.js');
const order = load('cms_order_v302.js');

const BASE = { M0100: '1', HHA_AGENCY_ID: 'SYN-HHA' };
const run = (values) => format.check(deepFreeze({ ...BASE, ...values }));
const found = (values) => run(values).issues.map((i) => [i.editId, i.code]);

test('result envelope and finding shape', () => {
  const result = run({ M0018_PHYSICIAN_ID: '123' });
  assert.equal(result.implementedEdits, 28);
  assert.equal(result.source, 'User-provided CMS E2 v3.02.0 edit HTML');
  assert.equal(result.officialSubmissionReady, false);
  assert.deepEqual(result.issues, [{
    editId: '3010', code: 'M0018_PHYSICIAN_ID', severity: 'error', kind: 'cms-v302-format-control',
    message: 'CMS edit 3010: Exact field width must equal 10 characters.', source: 'oe_3010.html',
  }]);
  // 3010 on the NPI, 3060 on the reason, 3180 and 3210 on the agency ID.
  assert.equal(result.attemptedEdits, 4);
  assert.equal(format.edits.length, 28);
});

test('the code list edit covers every Code and Checklist field in sequence but the control trailer', () => {
  const items = format.codeListItems;
  assert.equal(items.length, 365);
  const expected = order.tags.filter((t) => ['Code', 'Checklist'].includes(reference.fields[t].kind)
    && !['ITM_SET_VRSN_CD', 'SPEC_VRSN_CD', 'BIRTHDATE_SUBM_IND', 'DATA_END_INDICATOR', 'CR', 'LF'].includes(t));
  assert.deepEqual(items, expected);
  assert.equal(items[0], 'ASMT_SYS_CD');
});

test('examples of the format and control edits', () => {
  const cases = [
    [{ M0018_PHYSICIAN_ID: '123' }, [['3010', 'M0018_PHYSICIAN_ID']]],
    [{ M0018_PHYSICIAN_ID: '1234567890' }, []],
    [{ M0018_PHYSICIAN_ID: '^' }, []],
    [{ M0066_PAT_BIRTH_DT: '202613' }, [['3080', 'M0066_PAT_BIRTH_DT']]],
    [{ M0066_PAT_BIRTH_DT: '198405' }, []],
    [{ M0030_START_CARE_DT: '20260230' }, [['3070', 'M0030_START_CARE_DT']]],
    [{ M0030_START_CARE_DT: '2026-02-28' }, []],
    [{ C0500: '16' }, [['3090', 'C0500']]],
    [{ C0500: '1.5' }, [['3090', 'C0500'], ['3100', 'C0500']]],
    [{ M0010_CCN: 'AC-#' }, [['3120', 'M0010_CCN']]],
    [{ M0040_PAT_FNAME: 'JO-ANN D\'ARC' }, []],
    [{ M0040_PAT_FNAME: 'ANNE;' }, [['3130', 'M0040_PAT_FNAME']]],
    [{ M0040_PAT_MI: 'Q' }, []],
    [{ M0040_PAT_MI: '-' }, [['3140', 'M0040_PAT_MI']]],
    [{ SFW_EMAIL_ADR: 'dev@example.test' }, []],
    [{ SFW_EMAIL_ADR: 'dev@localhost' }, [['3150', 'SFW_EMAIL_ADR']]],
    [{ SFW_EMAIL_ADR: 'a@b@c.d' }, [['3150', 'SFW_EMAIL_ADR']]],
    [{ SFW_EMAIL_ADR: 'dev(x)@example.test' }, [['3150', 'SFW_EMAIL_ADR']]],
    [{ M0020_PAT_ID: 'X'.repeat(21) }, [['3210', 'M0020_PAT_ID']]],
    [{ M0014_BRANCH_STATE: 'XX' }, [['3060', 'M0014_BRANCH_STATE']]],
    [{ TRANS_TYPE_CD: '1', CORRECTION_NUM: '02' }, [['3340', 'CORRECTION_NUM']]],
    [{ TRANS_TYPE_CD: '1', CORRECTION_NUM: '00' }, []],
    [{ TRANS_TYPE_CD: '2', CORRECTION_NUM: '00' }, [['3341', 'CORRECTION_NUM']]],
    [{ TRANS_TYPE_CD: '1', CORRECTION_NUM: '0' }, []], // a count may omit its leading zero
    [{ TRANS_TYPE_CD: '3', CORRECTION_NUM: '0' }, [['3341', 'CORRECTION_NUM']]],
    [{ TRANS_TYPE_CD: '2', CORRECTION_NUM: '1' }, []],
    [{ SFW_PROD_NAME: '^', SFW_PROD_VRSN_CD: '1.0' }, [['3220', 'SFW_PROD_VRSN_CD']]],
    [{ SFW_PROD_NAME: 'HALVANE', SFW_PROD_VRSN_CD: '' }, [['3230', 'SFW_PROD_VRSN_CD']]],
    [{ SFW_PROD_NAME: 'HALVANE' }, []],
  ];
  for (const [values, expected] of cases) assert.deepEqual(found(values), expected, JSON.stringify(values));
});

test('numeric and code value checks of single fields', () => {
  // [tag, accepted values, rejected values]
  const cases = [
    ['C0500', ['0', '00', '15', '99', '-', '^'], ['16', '100', '1.0', '+1']],
    ['M1060_HEIGHT_A', ['50', '80', '-'], ['49', '81', '50.5', '^']],
    ['M0066_PAT_BIRTH_DT', ['1955', '195501', '19550131', '1955-01-31'], ['195513', '0000', '19550230', '1799']],
    ['D0150A2', ['0', '3', '-', '^'], ['4', 'x']],
  ];
  for (const [tag, good, bad] of cases) {
    for (const value of good) assert.deepEqual(found({ [tag]: value }), [], tag + ' ' + value);
    for (const value of bad) assert.ok(found({ [tag]: value }).some(([, code]) => code === tag), tag + ' ' + value);
  }
});

test('fields not active for the reason are not checked; an unknown reason checks everything', () => {
  assert.deepEqual(found({ M0100: '4', C0500: '16' }), []); // C0500 is not collected at follow-up
  assert.deepEqual(found({ M0100: '9', C0500: '16' }), [['3090', 'C0500']]);
  assert.deepEqual(format.check(deepFreeze({ C0500: '16' })).issues.map((i) => i.editId), ['3090']);
  // The inactivation subset carries the control items only, and 3180 does not apply to it; "XX"
  // itself is no published reason code.
  assert.deepEqual(format.check(deepFreeze({ M0100_ASSMT_REASON: 'XX', C0500: '16' })).issues.map((i) => [i.editId, i.code]),
    [['3060', 'M0100_ASSMT_REASON']]);
});

test('agency submission ID is required for every known assessment reason', () => {
  assert.deepEqual(format.check(deepFreeze({ M0100: '1' })).issues.map((i) => [i.editId, i.code, i.message]),
    [['3180', 'HHA_AGENCY_ID', 'CMS edit 3180: Agency submission ID is required in an OASIS file.']]);
  assert.deepEqual(format.check(deepFreeze({ M0100: '1', HHA_AGENCY_ID: '^' })).issues.map((i) => i.editId), ['3180']);
  assert.deepEqual(format.check(deepFreeze({ M0100: '00' })).issues.map((i) => [i.editId, i.code]), [['3060', 'M0100_ASSMT_REASON']]);
});

test('submission more than 30 days after completion is a warning', () => {
  const at = (submitted) => run({ TRANS_TYPE_CD: '1', CORRECTION_NUM: '00', M0090_INFO_COMPLETED_DT: '20261112', SUBMSN_DT: submitted }).issues;
  assert.deepEqual(at('20261212'), []);
  const [late] = at('20261213');
  assert.equal(late.editId, '3330');
  assert.equal(late.severity, 'warning');
  assert.equal(late.code, 'SUBMSN_DT');
});

test('validDate and validPartialDOB', () => {
  const dates = [['20260401', true], ['2026-04-01', true], ['20260230', false], ['20240229', true], ['2026041', false], ['', false], [null, false]];
  for (const [text, ok] of dates) assert.equal(format.validDate(text), ok, String(text));
  const births = [['1800', true], ['1799', false], ['9999', true], ['198405', true], ['202613', false], ['180000', false],
    ['19840229', true], ['19850229', false], ['1984', true], ['', false]];
  for (const [text, ok] of births) assert.equal(format.validPartialDOB(text), ok, text);
});

test('a complete start-of-care record has no format or control finding', () => {
  const record = readJSON('edits_soc_record.json');
  const result = format.check(deepFreeze(record));
  assert.deepEqual(result.issues, []);
  assert.ok(result.attemptedEdits >= 12, String(result.attemptedEdits));
});
