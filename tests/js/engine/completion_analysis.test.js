'use strict';
// Completion analysis: translation of the draft, value checks, per-field statuses and counts.
const test = require('node:test');
const assert = require('node:assert/strict');
const { COMPLETION, REF, frozen } = require('./fixtures/skip_engine.js');

const ACTIVE = { '01': 292, '03': 268, '04': 87, '05': 87, '06': 78, '07': 78, '08': 59, '09': 251 };
const rowOf = (report, tag) => report.rows.find((r) => r.tag === tag);
const analyze = (values) => COMPLETION.analyze(frozen({ id: 'a', values }), null);

test('active rows per reason, whichever field holds the reason', () => {
  for (const [code, count] of Object.entries(ACTIVE)) {
    for (const values of [{ M0100_ASSMT_REASON: code }, { M0100: code.slice(1) }, { M0100: code }]) {
      const report = analyze(values);
      assert.equal(report.rfa, code, JSON.stringify(values));
      assert.equal(report.counts.active, count, JSON.stringify(values));
      assert.equal(report.rows.length, count);
    }
  }
});

test('a fresh start-of-care draft: rows, statuses and report members', () => {
  const report = analyze({ M0100: '1', A0810: '1' });
  assert.ok(report.rows.length > 150);
  assert.equal(rowOf(report, 'A0810').status, 'entered');
  assert.equal(rowOf(report, 'ITM_SET_VRSN_CD').status, 'derived');
  assert.equal(rowOf(report, 'ITM_SET_VRSN_CD').value, 'E2-042026');
  assert.deepEqual([rowOf(report, 'M0100_ASSMT_REASON').status, rowOf(report, 'M0100_ASSMT_REASON').value], ['entered', '01']);
  assert.ok(report.rows.some((r) => r.status === 'unresolved-requiredness'));
  assert.ok(report.rows.some((r) => r.status === 'skip-undecided'));
  // Rows keep the reference table's order, which is not the item sequence.
  const refOrder = Object.keys(REF.fields).filter((t) => report.rows.some((r) => r.tag === t));
  assert.deepEqual(report.rows.map((r) => r.tag), refOrder);
  assert.deepEqual(Object.keys(rowOf(report, 'A0810')), ['tag', 'label', 'section', 'kind', 'status', 'severity', 'note',
    'entered', 'derived', 'value', 'caretAllowed', 'sourceEdit', 'requiredDecision']);

  const c = report.counts;
  assert.equal(c.entered, 2);
  assert.equal(c.derived, 4, 'ASMT_SYS_CD, ITM_SBST_CD, ITM_SET_VRSN_CD, SPEC_VRSN_CD');
  assert.equal(c.active, c.entered + c.derived + c.skipUndecided + c.unresolvedRequiredness);
  assert.equal(report.issues.length, c.skipUndecided + c.unresolvedRequiredness, 'every non-info row is an issue');
  assert.equal(report.issues[0].source, 'itm_mstr.csv / itm_val.csv');
  assert.equal(report.sourceSHA256, REF.archiveSHA256);
  assert.deepEqual([report.sourceVersion, report.itemSet, report.ruleCount, report.sourceVerifiedNewEditTypes, report.submissionAllowed],
    ['3.02', 'E2-042026', 48, 20, false]);
  assert.deepEqual(report.skipEditCoverage, { sourceEditTypes: 48, applicableTriggered: 0,
    scope: 'Conditional skip-pattern edits only; other CMS edits and clinical requirements are not fully implemented' });
});

test('statuses decided by skip edits', () => {
  const cases = [
    // values, tag, status, severity, count name
    [{ M0100: '1', M1330_STAS_ULCR_PRSNT: '00' }, 'M1332_NBR_STAS_ULCR', 'skip-pending', 'warning', 'skipPending'],
    [{ M0100: '1', M1330_STAS_ULCR_PRSNT: '00', M1332_NBR_STAS_ULCR: '01' }, 'M1332_NBR_STAS_ULCR', 'conflict', 'error', 'conflict'],
    [{ M0100: '1', M1330_STAS_ULCR_PRSNT: '00', M1332_NBR_STAS_ULCR: '^' }, 'M1332_NBR_STAS_ULCR', 'explicit-skip', 'info', null],
    [{ M0100: '1', M1330_STAS_ULCR_PRSNT: '01', M1332_NBR_STAS_ULCR: '^' }, 'M1332_NBR_STAS_ULCR', 'missing-response', 'error', 'missingResponse'],
    [{ M0100: '1', M1330_STAS_ULCR_PRSNT: '01' }, 'M1332_NBR_STAS_ULCR', 'missing-response', 'warning', 'knownRequiredUnanswered'],
    [{ M0100: '1', M1330_STAS_ULCR_PRSNT: '01', M1332_NBR_STAS_ULCR: '02' }, 'M1332_NBR_STAS_ULCR', 'entered', 'info', 'entered'],
    [{ M0100: '1', M1330_STAS_ULCR_PRSNT: '01', M1332_NBR_STAS_ULCR: '09' }, 'M1332_NBR_STAS_ULCR', 'invalid', 'error', 'invalid'],
    [{ M0100: '9', M2301_EMER_USE_AFTR_LAST_ASMT: '00' }, 'M2310_ECR_MEDICATION', 'skip-pending', 'warning', 'skipPending'],
    [{ M0100: '3', M2001_DRUG_RGMN_RVW: '9' }, 'M2003_MDCTN_FLWP', 'skip-pending', 'warning', 'skipPending'],
    [{ M0100: '3', M2001_DRUG_RGMN_RVW: '9' }, 'M2010_HIGH_RISK_DRUG_EDCTN', 'skip-pending', 'warning', 'skipPending'],
    [{ M0100: '1', GG0170I1: '06' }, 'GG0170J1', 'missing-response', 'warning', 'missingResponse'],
    [{ M0100: '1', GG0170I1: '-' }, 'GG0170J1', 'pending-dash', 'warning', 'pendingDash'],
    [{ M0100: '1', GG0170I1: '-', GG0170J1: '06' }, 'GG0170J1', 'conflict', 'error', 'conflict'],
    [{ M0100: '1', GG0170I1: '-', GG0170J1: '-' }, 'GG0170J1', 'entered', 'info', 'entered'],
  ];
  for (const [values, tag, status, severity, counter] of cases) {
    const name = JSON.stringify(values);
    const report = analyze(values);
    const row = rowOf(report, tag);
    assert.equal(row.status, status, name);
    assert.equal(row.severity, severity, name);
    assert.equal(row.requiredDecision, !['entered', 'derived', 'explicit-skip'].includes(status), name);
    if (counter) assert.ok(report.counts[counter] >= 1, name + ' counts ' + counter);
    const issue = report.issues.find((i) => i.code === tag);
    if (severity === 'info') { assert.equal(issue, undefined, name); continue; }
    assert.equal(issue.kind, status, name);
    assert.equal(issue.message, row.note, name);
    if (row.sourceEdit && status !== 'invalid') assert.equal(issue.source, 'oe_' + row.sourceEdit + '.html', name);
  }
  const pending = rowOf(analyze({ M0100: '1', M1330_STAS_ULCR_PRSNT: '00' }), 'M1332_NBR_STAS_ULCR');
  assert.equal(pending.note, 'CMS edit 4221: ^ required in serialization; not silently added to the saved draft');
  assert.equal(pending.sourceEdit, '4221');
  const fired = analyze({ M0100: '3', M2001_DRUG_RGMN_RVW: '9', M1330_STAS_ULCR_PRSNT: '00' });
  assert.deepEqual(fired.firedSourceEditIds, ['4221', '4441']);
  assert.equal(fired.skipEditCoverage.applicableTriggered, 2);
});

test('counts per reason category and entered inactive answers', () => {
  const report = analyze({
    M0100: '1', GG0170I1: '06', GG0170M1: '-', M1330_STAS_ULCR_PRSNT: '00', M1332_NBR_STAS_ULCR: '01', C0500: '16',
    M2420_DSCHRG_DISP: '01', RESIDENT_AGE: '80', M2301_EMER_USE_AFTR_LAST_ASMT: '  ', NOT_A_CMS_TAG: 'x',
  });
  const c = report.counts;
  assert.equal(c.missingResponse, 3, 'GG0170J1, K1, L1');
  assert.equal(c.knownRequiredUnanswered, 3);
  assert.equal(c.pendingDash, 1, 'GG0170N1');
  assert.equal(c.skipPending, 1, 'M1334_STUS_PRBLM_STAS_ULCR');
  assert.equal(c.conflict, 1);
  assert.equal(c.invalid, 1, 'C0500 16');
  assert.equal(c.enteredInactive, 2, 'M2420_DSCHRG_DISP and the calculated RESIDENT_AGE; blanks and unknown tags do not count');
});

test('an unknown reason yields only the reason issue', () => {
  for (const values of [{ M0100: '00' }, { M0100_ASSMT_REASON: 'XX' }, {}, { M0100: '2' }]) {
    const report = analyze(values);
    assert.deepEqual(report.rows, [], JSON.stringify(values));
    assert.ok(Object.values(report.counts).every((n) => n === 0));
    assert.deepEqual(report.issues.map((i) => [i.code, i.kind, i.message]),
      [['M0100_ASSMT_REASON', 'RFA', 'Choose a supported assessment type (01/03/04/05/06/07/08/09).']]);
    assert.equal('firedSourceEditIds' in report, false);
  }
});

test('translation of local codes and checklists into CMS tags', () => {
  const given = frozen({ M0100: '3', M0080: '1', M1800: '0', M0016: 'N', M0040_MI: 'Q', M1000: ['3'], M0150: ['8'], M1005: '2026-10-11' });
  const { values, conflicts } = COMPLETION.resolveValues(given);
  assert.deepEqual(conflicts, []);
  const want = { M0100_ASSMT_REASON: '03', M0080_ASSESSOR_DISCIPLINE: '01', M1800_CRNT_GROOMING: '00', M1000_DC_IPPS_14_DA: '1', M1000_DC_NONE_14_DA: '0',
    M1000_DC_LTC_14_DA: '0', M0150_CPAY_PRIV_INS: '1', M0150_CPAY_NONE: '0', M1005_INP_DISCHARGE_DT: '20261011',
    M0016_BRANCH_ID: 'N', M0040_PAT_MI: 'Q' };
  for (const [tag, v] of Object.entries(want)) assert.equal(values[tag], v, tag);
  assert.deepEqual(values.M1000, ['3'], 'local answers stay in the copy');

  const conflictCases = [
    [{ M1000: ['3', 'NA'] }, [{ tag: 'M1000', from: 'invalid or exclusive checklist selection' }]],
    [{ M0150: ['0', '8'] }, [{ tag: 'M0150', from: 'invalid or exclusive checklist selection' }]],
    [{ M0150: ['UK', '12'] }, [{ tag: 'M0150', from: 'invalid or exclusive checklist selection' }]],
    [{ M1000: ['3'], M1000_DC_IPPS_14_DA: '0' }, [{ tag: 'M1000_DC_IPPS_14_DA', from: 'M1000' }]],
    [{ M0080_ASSESSOR_DISCIPLINE: '02', M0080: '1' }, [{ tag: 'M0080_ASSESSOR_DISCIPLINE', from: 'M0080' }]],
    [{ M0080_ASSESSOR_DISCIPLINE: '01', M0080: '1' }, []],
    [{ M0030_START_CARE_DT: '20260401', M0030: '2026-04-01' }, []],
    [{ M0100_ASSMT_REASON: '', M0100: '1' }, []],
    [{ M0150: ['0', '0'] }, []],
  ];
  for (const [input, want2] of conflictCases) {
    assert.deepEqual(COMPLETION.resolveValues(frozen(input)).conflicts, want2, JSON.stringify(input));
  }
  const exclusive = COMPLETION.resolveValues({ M1000: ['3', 'NA'] }).values;
  assert.equal(exclusive.M1000_DC_IPPS_14_DA, undefined, 'a refused checklist sets none of its items');
  assert.equal(COMPLETION.resolveValues({ M1000: [] }).values.M1000_DC_NONE_14_DA, undefined);
  assert.equal(COMPLETION.resolveValues({ M0100_ASSMT_REASON: '', M0100: '1' }).values.M0100_ASSMT_REASON, '01');

  const report = analyze({ M0100: '1', M0080_ASSESSOR_DISCIPLINE: '02', M0080: '1' });
  const issue = report.issues.find((i) => i.kind === 'alias-conflict');
  assert.equal(issue.message, 'Conflicting legacy and CMS values: M0080');
  assert.equal(issue.severity, 'error');
  assert.equal(rowOf(report, 'M0080_ASSESSOR_DISCIPLINE').value, '02', 'the CMS tag keeps its own answer');

  assert.equal(COMPLETION.aliases.length, 25);
  assert.deepEqual([...COMPLETION.aliases[24]], ['M1005_INP_DISCHARGE_DT', 'M1005']);
  assert.equal(COMPLETION.aliasOf('M0040_PAT_FNAME'), 'M0040_FIRST');
  assert.equal(COMPLETION.officialOf('M0063'), 'M0063_MEDICARE_NUM');
});

test('normalising and deriving values', () => {
  const cases = [
    ['M0100_ASSMT_REASON', ' 3 ', '03'], ['M0080_ASSESSOR_DISCIPLINE', '2', '02'], ['M0080_ASSESSOR_DISCIPLINE', '12', '12'],
    ['M0090_INFO_COMPLETED_DT', '2026-04-01', '20260401'], ['M0090_INFO_COMPLETED_DT', '2026-4-1', '2026-4-1'],
    ['M0040_PAT_FNAME', '2026-04-01', '2026-04-01'], ['GG0170I1', '6', '6'], ['M0150', ['1', '8'], '1,8'],
  ];
  for (const [tag, v, want] of cases) assert.equal(COMPLETION.normalizedAlias(tag, v), want, tag + ' ' + v);
  assert.equal(COMPLETION.derived({ M0100: '7' }, 'ITM_SBST_CD'), '07');
  assert.equal(COMPLETION.derived({ M0100_ASSMT_REASON: '09' }, 'M0100_ASSMT_REASON'), '09');
  assert.equal(COMPLETION.derived({}, 'ASMT_SYS_CD'), 'OASIS');
  assert.equal(COMPLETION.derived({}, 'SPEC_VRSN_CD'), '3.02');
  assert.equal(COMPLETION.derived({}, 'A0810'), '');
  assert.equal(rowOf(analyze({ M0100: '1', ASMT_SYS_CD: 'OTHER' }), 'ASMT_SYS_CD').status, 'invalid', 'a stored value is not replaced');
});

test('value check examples', () => {
  const f = (tag) => REF.fields[tag];
  const cases = [
    ['C0500', ['0', '15', '99', '-', '^', '07'], ['16', '100', '1.0', '+1', '', ' ']],
    ['M1060_HEIGHT_A', ['50', '80', '-'], ['49', '81', '50.5', '^']],
    ['M0066_PAT_BIRTH_DT', ['1955', '195501', '19550131', '1955-01-31'], ['195513', '0000', '19550230', '19550', '000001']],
    ['M0090_INFO_COMPLETED_DT', ['20260401', '2026-04-01', '20240229'], ['20260230', '2026', '20230229', '2026-02-30']],
    ['D0150A2', ['0', '3', '-', '^'], ['4', '']],
    ['A0810', ['1', '2'], ['3', '^', '-']],
    ['M0040_PAT_FNAME', ['Ann'], ['ABCDEFGHIJKLMNOPQ']],
  ];
  for (const [tag, good, bad] of cases) {
    for (const v of good) assert.equal(COMPLETION.valueError(f(tag), v), '', tag + ' accepts ' + JSON.stringify(v));
    for (const v of bad) assert.notEqual(COMPLETION.valueError(f(tag), v), '', tag + ' rejects ' + JSON.stringify(v));
  }
  const messages = [
    ['C0500', '', 'Active XML item must contain a response or a permitted marker.'],
    ['M1060_HEIGHT_A', '^', 'Caret is not a published response.'],
    ['C0500', '16', 'CMS edits 3090/3100: invalid integer, width or numeric range.'],
    ['M0066_PAT_BIRTH_DT', '195513', 'CMS edits 3070/3080: invalid calendar date or partial birth date.'],
    ['D0150A2', '4', 'CMS edit 3060: response absent from published value codes.'],
    ['M0040_PAT_FNAME', 'ABCDEFGHIJKLMNOPQ', 'Value exceeds CMS item width.'],
  ];
  for (const [tag, v, msg] of messages) assert.equal(COMPLETION.valueError(f(tag), v), msg, tag);
  const width = f('M0040_PAT_FNAME').length;
  assert.equal(COMPLETION.valueError(f('M0040_PAT_FNAME'), 'é'.repeat(width)), '', 'width counts code points');
  assert.equal(COMPLETION.validDate('2026-04-01'), true);
  assert.equal(COMPLETION.validBirth('1955-13-01'), false);
});
