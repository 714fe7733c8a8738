'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, deepFreeze } = require('./fixtures/edits_support.js');

const conditional = load('cms_conditional_v302.js');
const run = (values) => conditional.check(deepFreeze(values));
const found = (values) => run(values).issues.map((i) => [i.editId, i.code]);

const DRUG = ['M2003_MDCTN_FLWP', 'M2010_HIGH_RISK_DRUG_EDCTN', 'M2020_CRNT_MGMT_ORAL_MDCTN', 'M2030_CRNT_MGMT_INJCTN_MDCTN'];

test('result envelope and examination messages', () => {
  const result = run({ M0100_ASSMT_REASON: '09', M1307_OLDST_STG2_AT_DSCHRG: '02', M1307_OLDST_STG2_ONST_DT: '^' });
  assert.equal(result.implementedEdits, 11);
  assert.equal(result.attemptedEdits, 1);
  assert.equal(result.source, 'CMS official v3.02.0 conditional edit HTML');
  assert.equal(result.officialSubmissionReady, false);
  assert.deepEqual(result.issues, [{
    editId: '4040', code: 'M1307_OLDST_STG2_ONST_DT', severity: 'error', kind: 'cms-v302-conditional',
    message: 'CMS edit 4040: Oldest stage 2 onset date required. (a response is required).', source: 'oe_4040.html',
  }]);
  const [skip] = run({ M0100: '1', M2001_DRUG_RGMN_RVW: '0', M2003_MDCTN_FLWP: '1' }).issues;
  assert.equal(skip.message, 'CMS edit 4421: No drug regimen issues; follow-up skipped. (CMS skip ^ expected).');
});

test('conditional edit examples', () => {
  const cases = [
    [{ M0100: '1', M2001_DRUG_RGMN_RVW: '1' }, DRUG.map((t) => ['4431', t])],
    [{ M0100: '1', M2001_DRUG_RGMN_RVW: '9', M2003_MDCTN_FLWP: '1' }, [['4441', 'M2003_MDCTN_FLWP']]],
    [{ M0100: '1', M2001_DRUG_RGMN_RVW: '9' }, []], // nothing entered yet: nothing to skip
    [{ M0100: '4', M2001_DRUG_RGMN_RVW: '1' }, []],
    [{ M0100_ASSMT_REASON: '09', M1307_OLDST_STG2_AT_DSCHRG: 'NA', M1307_OLDST_STG2_ONST_DT: '20261001' }, [['4030', 'M1307_OLDST_STG2_ONST_DT']]],
    [{ M0100_ASSMT_REASON: '09', M1307_OLDST_STG2_AT_DSCHRG: '01', M1307_OLDST_STG2_ONST_DT: '^' }, []],
    [{ M0100: '9', M2301_EMER_USE_AFTR_LAST_ASMT: '00', M2310_ECR_OTHER: '1' }, [['4531', 'M2310_ECR_OTHER']]],
    [{ M0100: '6', M2301_EMER_USE_AFTR_LAST_ASMT: '01', M2310_ECR_MEDICATION: '1', M2310_ECR_HYPOGLYC: '0', M2310_ECR_OTHER: '0', M2310_ECR_UNKNOWN: '0' }, []],
    [{ M0100: '7', M2310_ECR_UNKNOWN: '0', M2310_ECR_MEDICATION: '0', M2310_ECR_HYPOGLYC: '0', M2310_ECR_OTHER: '0' }, [['4550', 'M2310_ECR_UNKNOWN']]],
    [{ M0100: '7', M2310_ECR_UNKNOWN: '0', M2310_ECR_MEDICATION: '0' }, []],
    [{ M0100: '7', M2310_ECR_UNKNOWN: '1', M2310_ECR_MEDICATION: '1', M2310_ECR_OTHER: '^' }, [['4560', 'M2310_ECR_MEDICATION']]],
    [{ M0100: '3', M1740_BD_NONE: '1', M1740_BD_VERBAL: '1', M1740_BD_PHYSICAL: '0' }, [['4410', 'M1740_BD_VERBAL']]],
    [{ M0100: '3', M1740_BD_NONE: '0', M1740_BD_MEM_DEFICIT: '0', M1740_BD_IMP_DECISN: '0', M1740_BD_VERBAL: '0',
      M1740_BD_PHYSICAL: '0', M1740_BD_SOC_INAPPRO: '0', M1740_BD_DELUSIONS: '0' }, [['4400', 'M1740_BD_NONE']]],
  ];
  for (const [values, expected] of cases) assert.deepEqual(found(values), expected, JSON.stringify(values));
});

test('the stored official reason wins over the local code', () => {
  assert.deepEqual(found({ M0100_ASSMT_REASON: '04', M0100: '1', M2001_DRUG_RGMN_RVW: '1' }), []);
  assert.equal(found({ M0100: '1', M2001_DRUG_RGMN_RVW: '1' }).length, 4);
});
