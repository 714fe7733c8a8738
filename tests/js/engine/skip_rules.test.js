'use strict';
// The skip-rule tables themselves: order, range expansion through the item sequence, and the CMS
// wording each rule was built from.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');

const V23 = require('../../../web/cms_verified_edits_v23.js');
const UNIFIED = require('../../../web/cms_skip_unified_v302.js');

// The CMS source sits beside the repository; a clone elsewhere on the same machine finds it at
// its fixed place.
const REGISTRY = [path.resolve(__dirname, '..', '..', '..', '..', 'shared', 'cms-source', 'registry.json'),
  '/work/shared/cms-source/registry.json'].find((p) => fs.existsSync(p)) || '../shared/cms-source/registry.json';

const ORDER_28 = ['4921', '5112', '5123', '5371', '5381', '5391', '5401', '5411', '5421', '5520', '5530', '5540', '5550',
  '5560', '5570', '5580', '5590', '5610', '5620', '7020', '5630', '5750', '5760', '5770', '5790', '6190', '7000', '7010'];
const ORDER_20 = ['4030', '4040', '4221', '4231', '4241', '4251', '4421', '4431', '4441', '4531', '4541', '5070', '5080',
  '5490', '5960', '5970', '5980', '5990', '6000', '6010'];

test('the 48 rules come in precedence order with their source pages', () => {
  assert.deepEqual(V23.rules.map((r) => r.id), ORDER_28);
  assert.deepEqual(UNIFIED.rules.map((r) => r.id), ORDER_20);
  assert.deepEqual([...UNIFIED.ruleIds], ORDER_28.concat(ORDER_20));
  for (const r of UNIFIED.allRules) {
    assert.deepEqual(Object.keys(r), ['id', 'parent', 'branches', 'targets', 'start', 'end', 'rfas', 'source', 'sha256', 'text']);
    assert.equal(r.source, 'oe_' + r.id + '.html');
    assert.match(r.sha256, /^[0-9a-f]{64}$/);
    // Exactly one way of naming the dependents.
    assert.equal(r.targets === null, r.start !== null && r.end !== null, r.id);
  }
  assert.ok(Object.isFrozen(V23.rules[0].branches[0].values), 'tables cannot be changed by a caller');
});

// Every range rule, with the tags it must cover as CMS lists them.
const RANGES = [
  ['5112', ['M1307_OLDST_STG2_AT_DSCHRG', 'M1307_OLDST_STG2_ONST_DT', 'M1311_NBR_PRSULC_STG2_A1', 'M1311_NBR_ULC_SOCROC_STG2_A2',
    'M1311_NBR_PRSULC_STG3_B1', 'M1311_NBR_ULC_SOCROC_STG3_B2', 'M1311_NBR_PRSULC_STG4_C1', 'M1311_NBR_ULC_SOCROC_STG4_C2',
    'M1311_NSTG_DRSG_D1', 'M1311_NSTG_DRSG_SOCROC_D2', 'M1311_NSTG_CVRG_E1', 'M1311_NSTG_CVRG_SOCROC_E2',
    'M1311_NSTG_DEEP_TSUE_F1', 'M1311_NSTG_DEEP_TSUE_SOCROC_F2']],
  ['5630', ['J1900A', 'J1900B', 'J1900C']],
  ['5750', ['A2122A', 'A2122B', 'A2122C', 'A2122D', 'A2122E']],
  ['5760', ['A2122A', 'A2122B', 'A2122C', 'A2122D', 'A2122E']],
  ['5770', ['A2121', 'A2120', 'A2122A', 'A2122B', 'A2122C', 'A2122D', 'A2122E']],
  ['5790', ['C0200', 'C0300A', 'C0300B', 'C0300C', 'C0400A', 'C0400B', 'C0400C', 'C0500']],
  ['7010', ['A2123', 'A2124A', 'A2124B', 'A2124C', 'A2124D', 'A2124E']],
  ['4221', ['M1332_NBR_STAS_ULCR', 'M1334_STUS_PRBLM_STAS_ULCR']],
  ['4231', ['M1332_NBR_STAS_ULCR', 'M1334_STUS_PRBLM_STAS_ULCR']],
  ['4431', ['M2003_MDCTN_FLWP', 'M2005_MDCTN_INTRVTN', 'M2010_HIGH_RISK_DRUG_EDCTN', 'M2020_CRNT_MGMT_ORAL_MDCTN', 'M2030_CRNT_MGMT_INJCTN_MDCTN']],
  ['4441', ['M2003_MDCTN_FLWP', 'M2005_MDCTN_INTRVTN', 'M2010_HIGH_RISK_DRUG_EDCTN', 'M2020_CRNT_MGMT_ORAL_MDCTN', 'M2030_CRNT_MGMT_INJCTN_MDCTN']],
  ['4531', ['M2310_ECR_MEDICATION', 'M2310_ECR_HYPOGLYC', 'M2310_ECR_OTHER', 'M2310_ECR_UNKNOWN']],
  ['4541', ['M2310_ECR_MEDICATION', 'M2310_ECR_HYPOGLYC', 'M2310_ECR_OTHER', 'M2310_ECR_UNKNOWN']],
];

test('ranges expand through the item sequence to exactly the listed tags', () => {
  const byId = new Map(UNIFIED.allRules.map((r) => [r.id, r]));
  const rangeRules = UNIFIED.allRules.filter((r) => r.targets === null).map((r) => r.id).sort();
  assert.deepEqual(rangeRules, RANGES.map((r) => r[0]).sort(), 'every range rule is covered here');
  for (const [id, tags] of RANGES) assert.deepEqual(UNIFIED.targetsFor(byId.get(id)), tags, id);
  const group = V23.groupClauses.find((c) => c.id === '5630');
  assert.deepEqual([...group.targets], ['J1900A', 'J1900B', 'J1900C']);
});

test('unknown or reversed ranges give no targets', () => {
  const rule = (start, end) => ({ id: '0000', targets: null, start, end });
  assert.deepEqual(V23.targetsFor(rule('A2122E', 'A2122A')), []);
  assert.deepEqual(V23.targetsFor(rule('A2122A', 'NOT_A_TAG')), []);
  assert.deepEqual(V23.targetsFor(rule('NOT_A_TAG', 'A2122E')), []);
  assert.deepEqual(V23.targetsFor(rule('C0500', 'C0500')), ['C0500']);
});

test('each rule text is the CMS wording of its edit, hashed', (t) => {
  if (!fs.existsSync(REGISTRY)) {
    t.skip('CMS source not present at ' + REGISTRY + '; edit texts not compared');
    return;
  }
  const edits = JSON.parse(fs.readFileSync(REGISTRY, 'utf8')).edits;
  for (const r of UNIFIED.allRules) {
    const entry = edits['-' + r.id];
    assert.ok(entry, 'edit ' + r.id + ' exists in the source');
    assert.equal(r.text, entry.text, r.id);
    assert.equal(entry.type, 'Skip pattern', r.id);
    assert.equal(entry.sourceFile, r.source, r.id);
    assert.equal(r.sha256, crypto.createHash('sha256').update(entry.text, 'utf8').digest('hex'), r.id);
  }
});
