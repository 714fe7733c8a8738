'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, deepFreeze, readJSON } = require('./fixtures/edits_support.js');

const pass6 = load('cms_pass6.js');
const SOC = deepFreeze(readJSON('edits_soc_record.json'));
const run = (values) => pass6.check(deepFreeze(values));
const found = (values) => run(values).issues.map((i) => [i.editId, i.code, i.clause]);

test('matches applies value lists and the four words', () => {
  const cases = [
    [['0', '^'], '^', true], [['0', '^'], '1', false], [[], '', false],
    ['noncaret', '01', true], ['noncaret', '^', false],
    ['notUK', 'uk', true], ['notUK', 'UK', false],
    ['notNA', '00', true], ['notNA', 'NA', false],
    ['standard', 'B0001', true], ['standard', 'N', false], ['standard', 'P', false], ['standard', '^', false],
    ['unknown word', 'x', false],
  ];
  for (const [set, value, expected] of cases) assert.equal(pass6.matches(set, value), expected, set + ' ' + value);
});

test('drug regimen review with no medications names the parent, its value, the child and the requirement', () => {
  const result = run({ M0100: '1', M2001_DRUG_RGMN_RVW: '9', M2003_MDCTN_FLWP: '1' });
  assert.deepEqual(result.issues, [{
    editId: '4441', code: 'M2003_MDCTN_FLWP',
    message: 'CMS edit 4441: Given M2001_DRUG_RGMN_RVW = 9, M2003_MDCTN_FLWP requires ^. Review the recorded assessment.',
    clause: 'all', severity: 'error', cmsSeverity: 'Fatal', source: 'oe_4441.html',
  }]);
  assert.deepEqual(result.evaluated, ['4441']);
  assert.equal(result.officialReady, false);
});

test('the start-of-care record is clean', () => {
  assert.deepEqual(run(SOC).issues, []);
});

test('skip-pattern children by parent answer', () => {
  const cases = [
    [{ M0100: '9' }, []],
    [{ M0100: '9', M2420_DSCHRG_DISP: '01', A2121: '' }, []], // an empty child is still being answered
    [{ M0100: '9', M2420_DSCHRG_DISP: '01', A2121: '1', A2122A: '^', A2123: '^' },
      [['5770', 'A2121', 'all'], ['7000', 'A2123', 'all']]],
    [{ M0100: '9', M2420_DSCHRG_DISP: '02', A2121: '^', A2123: '1' }, [['6190', 'A2121', 'all'], ['7010', 'A2123', 'all']]],
    [{ M0100: '1', M0016_BRANCH_ID: 'B0001', M0014_BRANCH_STATE: '^' }, [['3410', 'M0014_BRANCH_STATE', 'all']]],
    [{ M0100: '1', M0016: 'N', M0014: 'WI' }, [['3420', 'M0014_BRANCH_STATE', 'all']]], // local codes translated
    [{ M0100: '9', M1600_UTI: 'UK', M1620_BWL_INCONT: 'UK', M2410_INPAT_FACILITY: '01' },
      [['4320', 'M1600_UTI', 'all'], ['4351', 'M1620_BWL_INCONT', 'all'], ['4570', 'M2410_INPAT_FACILITY', 'all']]],
    [{ M0100: '6', M2410_INPAT_FACILITY: 'NA' }, [['4580', 'M2410_INPAT_FACILITY', 'all']]],
    [{ M0100: '3', M0032_ROC_DT_NA: '1' }, [['4740', 'M0032_ROC_DT_NA', 'all']]],
    [{ M0100: '1', GG0170I1: '88', GG0170J1: '04', GG0170K1: '^' }, [['5520', 'GG0170J1', 'a']]],
    [{ M0100: '1', GG0170I1: '03', GG0170J1: '^' }, [['5520', 'GG0170J1', 'b']]],
    [{ M0100: '1', GG0170I1: '-', GG0170J1: '03' }, [['5520', 'GG0170J1', 'c']]],
    [{ M0100: '1', GG0170N1: '^', GG0170O1: '03' }, [['5580', 'GG0170O1', 'a']]], // the N parents also skip on caret
    [{ M0100: '1', GG0170M1: '^', GG0170N1: '03' }, []],
    [{ M0100: '1', C0100: '0', C0200: '3', C0500: '^' }, [['5790', 'C0200', 'a']]],
    [{ M0100: '1', N0415E1: '0', N0415E2: '1' }, [['5970', 'N0415E2', 'a']]],
    [{ M0100: '1', M1330_STAS_ULCR_PRSNT: '00', M1332_NBR_STAS_ULCR: '01' }, [['4221', 'M1332_NBR_STAS_ULCR', 'all']]],
    [{ M0100: '1', M1000_DC_NONE_14_DA: '1', M1005_INP_DISCHARGE_DT: '20261001' }, [['4921', 'M1005_INP_DISCHARGE_DT', 'all']]],
    [{ M0100: '1', M1000: ['NA'], M1005: '2026-10-01' }, [['4921', 'M1005_INP_DISCHARGE_DT', 'all']]],
  ];
  for (const [values, expected] of cases) assert.deepEqual(found(values), expected, JSON.stringify(values));
  const [notNA] = run({ M0100: '6', M2410_INPAT_FACILITY: 'NA' }).issues;
  assert.equal(notNA.message, 'CMS edit 4580: Given M0100_ASSMT_REASON = 06, M2410_INPAT_FACILITY requires a response other than NA. Review the recorded assessment.');
});

test('inactivations are judged against the inactivation subset', () => {
  // The drug regimen items are not part of an inactivation record.
  assert.deepEqual(found({ M0100: '1', TRANS_TYPE_CD: '3', M2001_DRUG_RGMN_RVW: '9', M2003_MDCTN_FLWP: '1' }), []);
});

test('rule table', () => {
  const ids = new Set(pass6.rules.map((r) => r.id));
  for (const id of ['3450', '3460', '3550', '3560', '3410', '3420', '4921', '5520', '5590', '5960', '6010', '5770', '6190', '7000', '7010']) {
    assert.ok(ids.has(id), id);
  }
  for (const r of pass6.rules) {
    assert.ok(Array.isArray(r.trigger) || ['noncaret', 'standard'].includes(r.trigger), r.id);
    assert.ok(Array.isArray(r.allowed) || ['noncaret', 'notUK', 'notNA'].includes(r.allowed), r.id);
    assert.ok(r.children.length > 0, r.id);
  }
  assert.deepEqual(pass6.rules.find((r) => r.id === '4361').rf, ['01', '03', '09']);
});
