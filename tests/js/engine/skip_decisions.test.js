'use strict';
// Skip decisions of the 28 and the 48, their checks, the eight in check form, and the editor's
// skip reasons.
const test = require('node:test');
const assert = require('node:assert/strict');
const { VERIFIED, UNIFIED, EDITS_V19, SKIP, COMPLETION, frozen, label } = require('./fixtures/skip_engine.js');

const expects = (plan) => Object.fromEntries(Object.values(plan.decisions).map((d) => [d.tag, d.expect + ':' + d.editId]));

test('decisions by parent answer and reason', () => {
  const cases = [
    ['drug regimen "9" at ROC skips the active medication items (4441)', { M2001_DRUG_RGMN_RVW: '9' }, '03',
      { M2003_MDCTN_FLWP: 'caret:4441', M2010_HIGH_RISK_DRUG_EDCTN: 'caret:4441', M2020_CRNT_MGMT_ORAL_MDCTN: 'caret:4441',
        M2030_CRNT_MGMT_INJCTN_MDCTN: 'caret:4441' }],
    ['drug regimen "1" needs real answers (4431)', { M2001_DRUG_RGMN_RVW: '1' }, '03',
      { M2003_MDCTN_FLWP: 'noncaret:4431', M2010_HIGH_RISK_DRUG_EDCTN: 'noncaret:4431', M2020_CRNT_MGMT_ORAL_MDCTN: 'noncaret:4431',
        M2030_CRNT_MGMT_INJCTN_MDCTN: 'noncaret:4431' }],
    ['drug regimen "0": follow-up skipped, education still asked', { M2001_DRUG_RGMN_RVW: '0' }, '03',
      { M2003_MDCTN_FLWP: 'caret:4421', M2010_HIGH_RISK_DRUG_EDCTN: 'noncaret:5490' }],
    ['influenza season "0" at discharge', { M1041_IN_INFLNZ_SEASON: '0' }, '09', { M1046_INFLNZ_RECD_CRNT_SEASON: 'caret:5080' }],
    ['influenza items are not active at ROC', { M1041_IN_INFLNZ_SEASON: '0' }, '03', {}],
    ['GG activity not attempted', { GG0170I1: '07' }, '01', { GG0170J1: 'caret:5520', GG0170K1: 'caret:5520', GG0170L1: 'caret:5520' }],
    ['GG activity dash', { GG0170I1: '-' }, '01', { GG0170J1: 'dash:5520', GG0170K1: 'dash:5520', GG0170L1: 'dash:5520' }],
    ['GG items are not active at discharge', { GG0170I1: '06' }, '09', {}],
    ['a skipped parent still decides where the edit says so (5580)', { GG0170N1: '^' }, '01', { GG0170O1: 'caret:5580' }],
    ['ulcer count "0"', { M1311_NBR_PRSULC_STG2_A1: '0' }, '09', { M1311_NBR_ULC_SOCROC_STG2_A2: 'caret:5371' }],
    ['ulcer count above zero', { M1311_NBR_PRSULC_STG2_A1: '02' }, '09', { M1311_NBR_ULC_SOCROC_STG2_A2: 'noncaret:5371' }],
    ['a count of "00" is zero, as "0" is', { M1311_NBR_PRSULC_STG2_A1: '00' }, '09', { M1311_NBR_ULC_SOCROC_STG2_A2: 'caret:5371' }],
    ['a count of "01" is above zero', { M1311_NSTG_DEEP_TSUE_F1: '01' }, '09', { M1311_NSTG_DEEP_TSUE_SOCROC_F2: 'noncaret:5421' }],
    ['codes are no counts: GG "7" is not "07"', { GG0170I1: '7' }, '01', {}],
    ['a signed or decimal count is no count', { M1311_NBR_PRSULC_STG2_A1: '+1' }, '09', {}],
    ['the 20 match exactly: no ">0" test there', { M2001_DRUG_RGMN_RVW: '01' }, '03', {}],
    ['edits limited to SOC/ROC/DC do not fire at follow-up', { M1306_UNHLD_STG2_PRSR_ULCR: '0' }, '04', {}],
    ['a missing parent decides nothing', {}, '01', {}],
    ['an empty parent decides nothing', { GG0170I1: '  ' }, '01', {}],
    ['parent answers are trimmed', { GG0170I1: ' 07 ' }, '01', { GG0170J1: 'caret:5520', GG0170K1: 'caret:5520', GG0170L1: 'caret:5520' }],
    ['an unknown reason decides nothing', { GG0170I1: '07' }, 'XX', {}],
    ['discharge disposition: inactive A2120 gets no decision', { M2420_DSCHRG_DISP: '01' }, '09',
      { A2121: 'caret:5770', A2122A: 'caret:5770', A2122B: 'caret:5770', A2122C: 'caret:5770', A2122D: 'caret:5770',
        A2122E: 'caret:5770', A2123: 'noncaret:7000' }],
  ];
  for (const [name, values, reason, want] of cases) {
    assert.deepEqual(expects(UNIFIED.evaluate(frozen(values), reason)), want, name);
  }
});

test('a count decides the same with or without leading zeros', () => {
  const A1 = 'M1311_NBR_PRSULC_STG2_A1';
  const A2 = 'M1311_NBR_ULC_SOCROC_STG2_A2';
  const statusOf = (values) => COMPLETION.analyze(frozen({ id: 'a', values })).rows.find((r) => r.tag === A2).status;
  for (const zero of ['0', '00', '000']) {
    const values = { M0100: '9', [A1]: zero };
    assert.match(SKIP.hiddenReason(A2, frozen(values)), /^CMS edit 5371: /, zero + ' hides the SOC/ROC count');
    const stale = { ...values, [A2]: '1' };
    assert.deepEqual(VERIFIED.check(frozen(stale)).issues.map((i) => [i.editId, i.status]), [['5371', 'contradiction']], zero);
    assert.equal(statusOf(stale), 'conflict', zero + ': a stale SOC/ROC count is a conflict');
  }
  for (const some of ['2', '02']) {
    const values = { M0100: '9', [A1]: some };
    assert.equal(SKIP.hiddenReason(A2, frozen(values)), '', some);
    assert.deepEqual(VERIFIED.check(frozen(values)).issues.map((i) => [i.editId, i.status]), [['5371', 'required-unanswered']], some);
  }
});

test('the reason comes from the argument, else from the values, padded', () => {
  const values = { M0100: '3', M2001_DRUG_RGMN_RVW: '9' };
  assert.equal(UNIFIED.evaluate(values).rfa, '03');
  assert.equal(Object.keys(UNIFIED.evaluate(values).decisions).length, 4);
  assert.equal(UNIFIED.evaluate(values, '4').rfa, '04');
  assert.deepEqual(UNIFIED.evaluate(values, '4').decisions, {}, 'the argument wins over the values');
  assert.equal(VERIFIED.value({ M0100: '1' }, 'M0100_ASSMT_REASON'), '01');
  assert.equal(UNIFIED.value({ M0100: '1' }, 'M0100_ASSMT_REASON'), '1', 'the 20 do not pad');
  assert.equal(VERIFIED.value({ M0906: ' 2026-01-02 ' }, 'M0906_DC_TRAN_DTH_DT'), '2026-01-02');
  assert.equal(UNIFIED.value({ M0906: '2026-01-02' }, 'M0906_DC_TRAN_DTH_DT'), '', 'the 20 know only four aliases');
  assert.equal(VERIFIED.value({ M0030_START_CARE_DT: '', M0030: '2026-01-02' }, 'M0030_START_CARE_DT'), '',
    'a present key is read even when empty');
});

test('precedence: the 28 before the 20, the earlier rule first, overlaps kept aside', () => {
  // 5112 skips M1307 through M1311 at discharge; 5371 (later in the 28) wants a real A2 count.
  const within28 = UNIFIED.evaluate({ M1306_UNHLD_STG2_PRSR_ULCR: '0', M1311_NBR_PRSULC_STG2_A1: '2' }, '09');
  assert.equal(within28.decisions.M1311_NBR_ULC_SOCROC_STG2_A2.editId, '5112');
  assert.equal(within28.decisions.M1311_NBR_ULC_SOCROC_STG2_A2.expect, 'caret');
  assert.deepEqual(within28.overlaps.map((o) => [o.tag, o.first.editId, o.second.editId]),
    [['M1311_NBR_ULC_SOCROC_STG2_A2', '5112', '5371']]);
  assert.deepEqual(within28.fired, ['5112', '5371']);

  // 4040 (one of the 20) wants an onset date that 5112 already skipped.
  const across = UNIFIED.evaluate({ M1306_UNHLD_STG2_PRSR_ULCR: '0', M1307_OLDST_STG2_AT_DSCHRG: '02' }, '09');
  assert.equal(across.decisions.M1307_OLDST_STG2_ONST_DT.editId, '5112');
  assert.deepEqual(across.overlaps.map((o) => [o.tag, o.first.editId, o.second.editId]),
    [['M1307_OLDST_STG2_ONST_DT', '5112', '4040']]);
  assert.equal(across.decisions.M1307_OLDST_STG2_ONST_DT.sha256, undefined, 'decisions of the 28 carry no hash');

  // Two rules agreeing on the same item are not an overlap; the first stays the decider.
  const agree = UNIFIED.evaluate({ A2121: '0', M2420_DSCHRG_DISP: '04' }, '09');
  assert.deepEqual(agree.overlaps, []);
  assert.equal(agree.decisions.A2122A.editId, '5750');

  const fromThe20 = UNIFIED.evaluate({ N0415A1: '0' }, '01').decisions.N0415A2;
  assert.deepEqual(Object.keys(fromThe20), ['tag', 'expect', 'parent', 'editId', 'source', 'sha256']);
  assert.match(fromThe20.sha256, /^[0-9a-f]{64}$/);
});

const byCode = (issues, code) => issues.filter((i) => i.code === code);

test('check of the 28: one finding per decision state', () => {
  const L = label('GG0170J1');
  const rows = [
    // parent, target value, severity, status, message
    ['07', undefined, 'warning', 'pending-skip', 'CMS 5520: ' + L + ' is a skip (^); confirm in final serialization. Saved draft unchanged.'],
    ['07', '06', 'error', 'contradiction', 'CMS 5520: ' + L + ' must be skipped (^), but has 06.'],
    ['07', '^', null],
    ['-', undefined, 'warning', 'pending-dash', 'CMS 5520: ' + L + ' needs the documented dash (-) response.'],
    ['-', '06', 'error', 'contradiction', 'CMS 5520: ' + L + ' must equal dash (-), not 06.'],
    ['-', '-', null],
    ['06', undefined, 'warning', 'required-unanswered', 'CMS 5520: ' + L + ' requires a non-caret response.'],
    ['06', '^', 'error', 'contradiction', 'CMS 5520: ' + L + ' requires a non-caret response.'],
    ['06', '03', null],
  ];
  for (const [parent, target, severity, status, message] of rows) {
    const values = { M0100: '1', GG0170I1: parent };
    if (target !== undefined) values.GG0170J1 = target;
    const result = VERIFIED.check(frozen(values));
    const found = byCode(result.issues, 'GG0170J1');
    const name = parent + '/' + target;
    if (severity === null) { assert.deepEqual(found, [], name); continue; }
    assert.equal(found.length, 1, name);
    assert.deepEqual(found[0], { code: 'GG0170J1', section: 'GG', editId: '5520', source: 'oe_5520.html',
      kind: 'cms-v302-conditional', expected: parent === '07' ? 'caret' : parent === '-' ? 'dash' : 'noncaret',
      severity, status, message }, name);
    assert.deepEqual(result.byTag.GG0170J1, found);
    assert.equal(result.readyForSubmission, false);
    assert.equal(result.coveredEditTypes, 28);
  }
  assert.deepEqual(VERIFIED.check({ M0100: '9', GG0170I1: '06' }).issues, [], 'GG items are inactive at discharge');
  const ulcer = (a2) => byCode(VERIFIED.check({ M0100: '9', M1311_NBR_PRSULC_STG2_A1: a2 }).issues, 'M1311_NBR_ULC_SOCROC_STG2_A2');
  assert.equal(ulcer('0')[0].status, 'pending-skip');
  assert.equal(ulcer('2')[0].status, 'required-unanswered');
});

test('check of the 28: group clauses and overlaps', () => {
  const group = (values) => VERIFIED.check(frozen(values)).issues.filter((i) => i.expected === 'group');
  const allZero = { M0100: '9', A2121: '1', A2122A: '0', A2122B: '0', A2122C: '0', A2122D: '0', A2122E: '0' };
  assert.deepEqual(group(allZero), [{ code: 'A2122A', section: 'A', editId: '5750', source: 'oe_5750.html',
    kind: 'cms-v302-conditional', expected: 'group', severity: 'error', status: 'group-contradiction',
    message: 'CMS 5750: at least one applicable response must be 1; none is currently present.' }]);
  assert.deepEqual(group({ ...allZero, A2122A: '1' }), []);
  const open = group({ M0100: '9', A2121: '1', A2122A: '0' });
  assert.equal(open.length, 1);
  assert.equal(open[0].status, 'pending-group-requirement');
  assert.equal(open[0].severity, 'warning');

  const j = group({ M0100: '9', J1800: '1', J1900A: '0', J1900B: '0', J1900C: '0' });
  assert.equal(j[0].message, 'CMS 5630: at least one applicable response must be - or 1 or 2; none is currently present.');
  assert.deepEqual(group({ M0100: '9', J1800: '1', J1900A: '0', J1900B: '-', J1900C: '0' }), []);
  assert.deepEqual(group({ M0100: '1', A2121: '1' }), [], 'silent when no target is active');

  const overlap = VERIFIED.check({ M0100: '9', M1306_UNHLD_STG2_PRSR_ULCR: '0', M1311_NBR_PRSULC_STG2_A1: '2' })
    .issues.filter((i) => i.status === 'conflicting-edit-decisions');
  assert.equal(overlap.length, 1);
  assert.equal(overlap[0].source, 'Official conditional edits');
  assert.equal(overlap[0].message,
    'Different source edits require conflicting skip states for M1311_NBR_ULC_SOCROC_STG2_A2. Review parent responses.');
});

test('check of the 48: findings by expectation', () => {
  const D = 'CMS oe_5960.html';
  const rows = [
    [{ N0415A1: '0', N0415A2: '1' }, 'error', 'skip-conflict', D + ' requires a caret (^), not 1.'],
    [{ N0415A1: '0', N0415A2: '^' }, null],
    [{ N0415A1: '0' }, null],
    [{ N0415A1: '1' }, 'warning', 'required-unanswered', D + ' requires an actual non-caret response.'],
    [{ N0415A1: '1', N0415A2: '^' }, 'error', 'required-unanswered', D + ' requires an actual non-caret response.'],
    [{ N0415A1: '1', N0415A2: '0' }, null],
  ];
  for (const [values, severity, kind, message] of rows) {
    const found = byCode(UNIFIED.check(frozen({ M0100: '1', ...values })).issues, 'N0415A2');
    const name = JSON.stringify(values);
    if (severity === null) { assert.deepEqual(found, [], name); continue; }
    assert.equal(found.length, 1, name);
    assert.equal(found[0].severity, severity, name);
    assert.equal(found[0].kind, kind, name);
    assert.equal(found[0].message, message, name);
    assert.equal(found[0].editId, '5960', name);
  }
  const dash = (j1) => byCode(UNIFIED.check({ M0100: '1', GG0170I1: '-', GG0170J1: j1 }).issues, 'GG0170J1');
  assert.deepEqual(dash('').map((i) => [i.severity, i.kind, i.message]), [['warning', 'dash-required', 'CMS oe_5520.html requires dash (-).']]);
  assert.deepEqual(dash('06').map((i) => i.severity), ['error']);
  assert.deepEqual(dash('-'), []);

  const result = UNIFIED.check({ M0100: '9', M1306_UNHLD_STG2_PRSR_ULCR: '0', M1307_OLDST_STG2_AT_DSCHRG: '02', M1311_NBR_PRSULC_STG2_A1: '2' });
  const conflicts = result.issues.filter((i) => i.kind === 'source-conflict');
  assert.deepEqual(conflicts.map((i) => [i.code, i.source, i.editId]), [
    ['M1311_NBR_ULC_SOCROC_STG2_A2', 'oe_5112.html / oe_5371.html', '5112'],
    ['M1307_OLDST_STG2_ONST_DT', 'oe_5112.html / oe_4040.html', undefined],
  ], 'a conflict involving one of the 20 keeps no id of the 28, so the editor does not drop it');
  assert.equal(conflicts[0].message, 'Overlapping published skip decisions require developer review.');
  assert.equal(result.sourceSkipEditTypes, 48);
  assert.equal(result.officiallyAccepted, false);
});

test('the eight in check form', () => {
  const rows = [
    ['09', { M1041_IN_INFLNZ_SEASON: '0' }, [['M1046_INFLNZ_RECD_CRNT_SEASON', '5080', 'warning', 'pending-skip',
      'CMS edit 5080 requires ^ for the skipped item; the draft does not store a caret yet.']]],
    ['09', { M1041_IN_INFLNZ_SEASON: '0', M1046_INFLNZ_RECD_CRNT_SEASON: '01' }, [['M1046_INFLNZ_RECD_CRNT_SEASON', '5080', 'error',
      'wrong-skip', 'CMS edit 5080: stored response conflicts with required skip marker (^).']]],
    ['09', { M1041_IN_INFLNZ_SEASON: '1', M1046_INFLNZ_RECD_CRNT_SEASON: '^' }, [['M1046_INFLNZ_RECD_CRNT_SEASON', '5070', 'error',
      'required-response', 'CMS edit 5070: an entered, non-caret response is required.']]],
    ['03', { M1041_IN_INFLNZ_SEASON: '0' }, []],
    ['01', { N0415A1: '0', N0415A2: '1' }, [['N0415A2', '5960', 'error', 'wrong-skip',
      'CMS edit 5960: stored response conflicts with required skip marker (^).']]],
    ['01', { N0415A1: '0', N0415A2: '^' }, []],
    ['01', { N0415A1: '1', N0415A2: '^' }, [['N0415A2', '5960', 'error', 'required-response',
      'CMS edit 5960: an entered, non-caret response is required.']]],
    ['1', { N0415J1: '1', N0415J2: '2' }, []],
  ];
  for (const [reason, values, want] of rows) {
    const result = EDITS_V19.check(frozen({ values: { M0100: reason, ...values } }));
    assert.deepEqual(result.issues.map((i) => [i.code, i.editId, i.severity, i.kind, i.message]), want, reason + JSON.stringify(values));
    result.issues.forEach((i) => assert.equal(i.source, 'oe_' + i.editId + '.html'));
  }
  const summary = EDITS_V19.check({ values: { M0100_ASSMT_REASON: '09', M1041_IN_INFLNZ_SEASON: '1' } });
  assert.equal(summary.implementedEditTypes, 8);
  assert.deepEqual(summary.checkedTypes, ['5070']);
  assert.equal(summary.officialReady, false);
  assert.equal(summary.source, 'CMS OASIS-E2 v3.02.0 official edit HTML');
  assert.deepEqual(EDITS_V19.check(null).issues, []);
});

test('editor skip reasons: unified decision first, then the fallbacks', () => {
  const unified = (id) => 'CMS edit ' + id + ': the dependent item is skipped by the selected parent response.';
  const cases = [
    ['M1332_NBR_STAS_ULCR', { M0100: '1', M1330_STAS_ULCR_PRSNT: '00' }, unified('4221')],
    ['M1334_STUS_PRBLM_STAS_ULCR', { M0100: '1', M1330_STAS_ULCR_PRSNT: '00' }, unified('4221')],
    ['M1332_NBR_STAS_ULCR', { M0100: '1', M1330_STAS_ULCR_PRSNT: '01' }, ''],
    ['M1332_NBR_STAS_ULCR', { M0100: '1' }, ''],
    ['M2003_MDCTN_FLWP', { M0100: '3', M2001_DRUG_RGMN_RVW: '9' }, unified('4441')],
    ['M2003_MDCTN_FLWP', { M0100: '3', M2001_DRUG_RGMN_RVW: '1' }, '', 'a required answer hides nothing'],
    // Local short codes, which the unified decision does not read.
    ['M1332_NBR_STAS_ULCR', { M0100: '1', M1330: '03' }, 'CMS edit 4221: no observable stasis ulcers (M1330 00/03).'],
    ['M1332_NBR_STAS_ULCR', { M1330: '00' }, 'CMS edit 4221: no observable stasis ulcers (M1330 00/03).'],
    ['M1332_NBR_STAS_ULCR', { M0100: '1', M1330_STAS_ULCR_PRSNT: '01', M1330: '00' }, '', 'the full tag wins'],
    ['M1342_STUS_PRBLM_SRGCL_WND', { M0100: '1', M1340: '02' }, 'CMS edit 4241: no observable surgical wound (M1340 00/02).'],
    // An empty official reason blinds the unified decision; the fallbacks read M0100 first.
    ['M1307_OLDST_STG2_ONST_DT', { M0100: '9', M0100_ASSMT_REASON: '', M1307_OLDST_STG2_AT_DSCHRG: 'NA' },
      'CMS edit 4030: onset date skipped for selected stage 2 ulcer response.'],
    ['M1307_OLDST_STG2_ONST_DT', { M0100: '1', M0100_ASSMT_REASON: '', M1307_OLDST_STG2_AT_DSCHRG: 'NA' }, ''],
    ['M2003_MDCTN_FLWP', { M0100: '1', M0100_ASSMT_REASON: '', M2001_DRUG_RGMN_RVW: '0' }, 'CMS edit 4421: drug regimen had no issues.'],
    ['M2020_CRNT_MGMT_ORAL_MDCTN', { M0100: '3', M0100_ASSMT_REASON: '', M2001_DRUG_RGMN_RVW: '9' }, 'CMS edit 4441: patient takes no medications.'],
    ['M2005_MDCTN_INTRVTN', { M0100: '3', M0100_ASSMT_REASON: '', M2001_DRUG_RGMN_RVW: '9' }, ''],
    ['M2310_ECR_OTHER', { M0100: '6', M0100_ASSMT_REASON: '', M2301_EMER_USE_AFTR_LAST_ASMT: 'UK' }, 'CMS edit 4531: emergent-care reason items skipped.'],
    ['M1046_INFLNZ_RECD_CRNT_SEASON', { M0100: '9', M0100_ASSMT_REASON: '', M1041_IN_INFLNZ_SEASON: '0' },
      'CMS edit 5080: outside influenza season, vaccination item is skipped.'],
    ['N0415E2', { M0100: '3', M0100_ASSMT_REASON: '', N0415E1: '0' }, 'CMS medication class skip: 5970 (not taking medication class).'],
    ['N0415E2', { M0100: '4', M0100_ASSMT_REASON: '', N0415E1: '0' }, ''],
    ['N0415E2', { M0100: '3', M0100_ASSMT_REASON: '', N0415E1: '00' }, '', 'the presence item must be exactly "0"'],
    ['NOT_A_TAG', { M0100: '1' }, ''],
  ];
  for (const [tag, values, want, why] of cases) {
    assert.equal(SKIP.hiddenReason(tag, frozen(values)), want, why || tag + ' ' + JSON.stringify(values));
  }
  assert.equal(SKIP.hiddenReason('M1332_NBR_STAS_ULCR', undefined), '');
});

test('editor skip reasons follow every change of the same answers object', () => {
  // The editor changes its draft in place between redraws.
  const values = { M0100: '1', M1330_STAS_ULCR_PRSNT: '00', M1332_NBR_STAS_ULCR: '02' };
  assert.equal(SKIP.hiddenReason('M1332_NBR_STAS_ULCR', values), 'CMS edit 4221: the dependent item is skipped by the selected parent response.');
  values.M0100 = '4'; // the edit does not apply at follow-up; only the fixed fallback still hides it
  assert.equal(SKIP.hiddenReason('M1332_NBR_STAS_ULCR', values), 'CMS edit 4221: no observable stasis ulcers (M1330 00/03).');
  values.M1330_STAS_ULCR_PRSNT = '01';
  assert.equal(SKIP.hiddenReason('M1332_NBR_STAS_ULCR', values), '');
  assert.equal(values.M1332_NBR_STAS_ULCR, '02', 'a hidden answer stays stored');
});

test('conditional parents: the fixed list plus every rule parent, as a fresh set', () => {
  const parents = SKIP.conditionalParents();
  assert.ok(parents instanceof Set);
  for (const code of ['M1330', 'M1330_STAS_ULCR_PRSNT', 'M1340', 'M1340_SRGCL_WND_PRSNT', 'M1307_OLDST_STG2_AT_DSCHRG',
    'M2001_DRUG_RGMN_RVW', 'M2301_EMER_USE_AFTR_LAST_ASMT', 'M1041_IN_INFLNZ_SEASON', 'N0415A1', 'N0415E1', 'N0415F1',
    'N0415H1', 'N0415I1', 'N0415J1']) assert.ok(parents.has(code), code);
  for (const rule of UNIFIED.allRules) assert.ok(parents.has(rule.parent), rule.parent);
  assert.equal(parents.size, new Set([...SKIP.conditionalParentList]).size);
  parents.delete('M1330');
  assert.ok(SKIP.conditionalParents().has('M1330'));
});
