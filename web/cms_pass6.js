/* KAVEL | Halvane: consistency rules, pass 6.
 * Skip-pattern children: a parent answer decides what each dependent item may hold (the blank
 * "^", a real answer, a dash, or anything but UK/NA). Only dependent items that are active for
 * the record and hold an answer are judged; an empty dependent is still being answered and
 * never gives a finding. */
(function (root, factory) {
  var api = root.OASIS_PASS6 = factory(root, function need(name, file) { return root[name] || require(file); });
  if (typeof module === 'object' && module && module.exports) module.exports = api;
})(typeof window !== 'undefined' ? window : globalThis, function (root, need) {
  'use strict';

  const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

  const WORDS = Object.freeze({
    noncaret: (x) => x !== '^',
    notUK: (x) => x !== 'UK',
    notNA: (x) => x !== 'NA',
    standard: (x) => x !== 'N' && x !== 'P' && x !== '^',
  });
  const WORD_TEXT = Object.freeze({
    noncaret: 'a non-caret response',
    notUK: 'a response other than UK',
    notNA: 'a response other than NA',
    standard: 'a standard branch ID',
  });

  // set: a list of values or one of the words above.
  function matches(set, value) {
    if (Array.isArray(set)) return set.includes(value);
    return own(WORDS, set) ? WORDS[set](value) : false;
  }

  function describe(allowed) {
    return Array.isArray(allowed) ? allowed.join(' or ') : WORD_TEXT[allowed] || String(allowed);
  }

  // ---- rule table: [id, parent, trigger, children, allowed, clause?, rf?] ----------------------

  const CARET = ['^'];
  const ACCEPT_PAIRS = [
    ['3450', 'M1005_INP_DSCHG_UNKNOWN', 'M1005_INP_DISCHARGE_DT'],
    ['3470', 'M0018_PHYSICIAN_UK', 'M0018_PHYSICIAN_ID'],
    ['3490', 'M0032_ROC_DT_NA', 'M0032_ROC_DT'],
    ['3510', 'M0063_MEDICARE_NA', 'M0063_MEDICARE_NUM'],
    ['3530', 'M0064_SSN_UK', 'M0064_SSN'],
    ['3550', 'M0065_MEDICAID_NA', 'M0065_MEDICAID_NUM'],
  ];
  const WOUND_RF = ['01', '03', '09'];
  const DRUG_FOLLOW_UP = ['M2003_MDCTN_FLWP', 'M2010_HIGH_RISK_DRUG_EDCTN', 'M2020_CRNT_MGMT_ORAL_MDCTN', 'M2030_CRNT_MGMT_INJCTN_MDCTN'];
  const EMERGENT = ['M2310_ECR_MEDICATION', 'M2310_ECR_HYPOGLYC', 'M2310_ECR_OTHER', 'M2310_ECR_UNKNOWN'];
  const MOBILITY = [
    ['5520', 'GG0170I1', ['GG0170J1', 'GG0170K1', 'GG0170L1']],
    ['5530', 'GG0170I3', ['GG0170J3', 'GG0170K3', 'GG0170L3']],
    ['5540', 'GG0170I4', ['GG0170J4', 'GG0170L4']],
    ['5550', 'GG0170M1', ['GG0170N1']],
    ['5560', 'GG0170M3', ['GG0170N3']],
    ['5570', 'GG0170M4', ['GG0170N4']],
    ['5580', 'GG0170N1', ['GG0170O1']],
    ['5590', 'GG0170N3', ['GG0170O3']],
  ];
  const GATEWAYS = [
    ['5610', 'GG0170Q3', ['GG0170R3', 'GG0170RR3', 'GG0170S3', 'GG0170SS3']],
    ['5620', 'GG0170Q4', ['GG0170R4']],
    ['5790', 'C0100', ['C0200', 'C0300A', 'C0300B', 'C0300C', 'C0400A', 'C0400B', 'C0400C', 'C0500']],
    ['7020', 'GG0170Q1', ['GG0170R1', 'GG0170RR1', 'GG0170S1', 'GG0170SS1']],
  ];
  const ROUTES_A2122 = ['A2122A', 'A2122B', 'A2122C', 'A2122D', 'A2122E'];
  const ROUTES_A2124 = ['A2124A', 'A2124B', 'A2124C', 'A2124D', 'A2124E'];

  const ROWS = [
    ...ACCEPT_PAIRS.flatMap(([id, flag, field]) => [
      [id, flag, ['0'], [field], 'noncaret'],
      [String(Number(id) + 10), flag, ['1'], [field], CARET],
    ]),
    ['3410', 'M0016_BRANCH_ID', 'standard', ['M0014_BRANCH_STATE'], 'noncaret'],
    ['3420', 'M0016_BRANCH_ID', ['N', 'P'], ['M0014_BRANCH_STATE'], CARET],
    ['3570', 'M0102_PHYSN_ORDRD_SOCROC_DT', 'noncaret', ['M0102_PHYSN_ORDRD_SOCROC_DT_NA'], ['0', '^']],
    ['3580', 'M0102_PHYSN_ORDRD_SOCROC_DT', CARET, ['M0102_PHYSN_ORDRD_SOCROC_DT_NA'], ['1']],
    ['3590', 'M0102_PHYSN_ORDRD_SOCROC_DT', 'noncaret', ['M0104_PHYSN_RFRL_DT'], CARET],
    ['3600', 'M0102_PHYSN_ORDRD_SOCROC_DT', CARET, ['M0104_PHYSN_RFRL_DT'], 'noncaret'],
    ['4030', 'M1307_OLDST_STG2_AT_DSCHRG', ['01', 'NA'], ['M1307_OLDST_STG2_ONST_DT'], CARET],
    ['4040', 'M1307_OLDST_STG2_AT_DSCHRG', ['02'], ['M1307_OLDST_STG2_ONST_DT'], 'noncaret'],
    ['4221', 'M1330_STAS_ULCR_PRSNT', ['00', '03'], ['M1332_NBR_STAS_ULCR', 'M1334_STUS_PRBLM_STAS_ULCR'], CARET, 'all', WOUND_RF],
    ['4231', 'M1330_STAS_ULCR_PRSNT', ['01', '02'], ['M1332_NBR_STAS_ULCR', 'M1334_STUS_PRBLM_STAS_ULCR'], 'noncaret', 'all', WOUND_RF],
    ['4241', 'M1340_SRGCL_WND_PRSNT', ['00', '02'], ['M1342_STUS_PRBLM_SRGCL_WND'], CARET, 'all', WOUND_RF],
    ['4251', 'M1340_SRGCL_WND_PRSNT', ['01'], ['M1342_STUS_PRBLM_SRGCL_WND'], 'noncaret', 'all', WOUND_RF],
    ['4320', 'M0100_ASSMT_REASON', ['09'], ['M1600_UTI'], 'notUK'],
    ['4351', 'M0100_ASSMT_REASON', ['09'], ['M1620_BWL_INCONT'], 'notUK'],
    ['4361', 'M1620_BWL_INCONT', ['00', '01', '02', '03', '04', '05', 'UK'], ['M1630_OSTOMY'], ['00'], 'all', WOUND_RF],
    ['4371', 'M1620_BWL_INCONT', ['NA'], ['M1630_OSTOMY'], ['01', '02'], 'all', WOUND_RF],
    ['4421', 'M2001_DRUG_RGMN_RVW', ['0'], ['M2003_MDCTN_FLWP'], CARET],
    ['4431', 'M2001_DRUG_RGMN_RVW', ['1'], DRUG_FOLLOW_UP, 'noncaret'],
    ['4441', 'M2001_DRUG_RGMN_RVW', ['9'], DRUG_FOLLOW_UP, CARET],
    ['4480', 'M0100_ASSMT_REASON', ['09'], ['M2020_CRNT_MGMT_ORAL_MDCTN'], 'noncaret'],
    ['4531', 'M2301_EMER_USE_AFTR_LAST_ASMT', ['00', 'UK'], EMERGENT, CARET],
    ['4541', 'M2301_EMER_USE_AFTR_LAST_ASMT', ['01', '02'], EMERGENT, 'noncaret'],
    ['4570', 'M0100_ASSMT_REASON', ['09'], ['M2410_INPAT_FACILITY'], ['NA']],
    ['4580', 'M0100_ASSMT_REASON', ['06', '07'], ['M2410_INPAT_FACILITY'], 'notNA'],
    ['4730', 'M0100_ASSMT_REASON', ['01'], ['M0032_ROC_DT_NA'], ['1']],
    ['4740', 'M0100_ASSMT_REASON', ['03'], ['M0032_ROC_DT_NA'], ['0']],
    ['4921', 'M1000_DC_NONE_14_DA', ['1'], ['M1005_INP_DISCHARGE_DT', 'M1005_INP_DSCHG_UNKNOWN'], CARET],
    ['5070', 'M1041_IN_INFLNZ_SEASON', ['1'], ['M1046_INFLNZ_RECD_CRNT_SEASON'], 'noncaret'],
    ['5080', 'M1041_IN_INFLNZ_SEASON', ['0'], ['M1046_INFLNZ_RECD_CRNT_SEASON'], CARET],
    ['5290', 'M0100_ASSMT_REASON', ['06', '07', '08', '09'], ['M0906_DC_TRAN_DTH_DT'], 'noncaret'],
    ['5490', 'M2001_DRUG_RGMN_RVW', ['0'], ['M2010_HIGH_RISK_DRUG_EDCTN'], 'noncaret'],
    ...MOBILITY.flatMap(([id, parent, children]) => [
      [id, parent, parent.startsWith('GG0170N') ? ['07', '09', '10', '88', '^'] : ['07', '09', '10', '88'], children, CARET, 'a'],
      [id, parent, ['06', '05', '04', '03', '02', '01'], children, 'noncaret', 'b'],
      [id, parent, ['-'], children, ['-'], 'c'],
    ]),
    ...GATEWAYS.flatMap(([id, parent, children]) => [
      [id, parent, ['0'], children, CARET, 'a'],
      [id, parent, ['1'], children, 'noncaret', 'b'],
      [id, parent, ['-'], children, ['-'], 'c'],
    ]),
    ...[['5960', 'A'], ['5970', 'E'], ['5980', 'F'], ['5990', 'H'], ['6000', 'I'], ['6010', 'J']].flatMap(([id, letter]) => [
      [id, 'N0415' + letter + '1', ['0'], ['N0415' + letter + '2'], CARET, 'a'],
      [id, 'N0415' + letter + '1', ['1'], ['N0415' + letter + '2'], 'noncaret', 'b'],
    ]),
    ['5770', 'M2420_DSCHRG_DISP', ['01', '04', 'UK'], ['A2121', ...ROUTES_A2122], CARET],
    ['6190', 'M2420_DSCHRG_DISP', ['02', '03'], ['A2121'], 'noncaret'],
    ['7000', 'M2420_DSCHRG_DISP', ['01', '04', 'UK'], ['A2123'], 'noncaret'],
    ['7010', 'M2420_DSCHRG_DISP', ['02', '03'], ['A2123', ...ROUTES_A2124], CARET],
  ];

  const rules = Object.freeze(ROWS.map(([id, parent, trigger, children, allowed, clause, rf]) => Object.freeze({
    id,
    parent,
    trigger: Array.isArray(trigger) ? Object.freeze(trigger.slice()) : trigger,
    children: Object.freeze(children.slice()),
    allowed: Array.isArray(allowed) ? Object.freeze(allowed.slice()) : allowed,
    clause: clause || 'all',
    rf: rf ? Object.freeze(rf.slice()) : undefined,
  })));

  // Tags active for a subset; the reference never changes at run time, so each set is built once.
  const activeSets = new Map();
  function activeSet(table, subset) {
    let set = activeSets.get(subset);
    if (!set) {
      set = new Set(table ? Object.keys(table).filter((tag) => (table[tag].rfas || []).includes(subset)) : []);
      if (table) activeSets.set(subset, set);
    }
    return set;
  }

  function text(value) {
    if (typeof value !== 'string') return '';
    return value.trim();
  }

  function check(values) {
    const completion = need('OASIS_CMS_COMPLETION', './cms_completion_v302.js');
    const reference = need('OASIS_CMS_V302', './cms_v302_reference.js');
    const table = reference && reference.fields ? reference.fields : null;
    const given = values && typeof values === 'object' ? values : {};
    // The translation is a fresh copy owned by this call; setting the reason below touches only it.
    const v = completion && typeof completion.resolveValues === 'function'
      ? completion.resolveValues(given).values : Object.assign({}, given);
    const stored = text(v.M0100_ASSMT_REASON) !== '' ? text(v.M0100_ASSMT_REASON) : text(v.M0100);
    const reason = stored === '' ? '' : stored.padStart(2, '0');
    v.M0100_ASSMT_REASON = reason;
    const subset = text(v.TRANS_TYPE_CD) === '3' ? 'XX' : reason;
    const activeTags = activeSet(table, subset);
    const active = (tag) => activeTags.has(tag);

    const issues = [];
    const evaluated = [];
    const seen = new Set();
    for (const r of rules) {
      if (r.rf && !r.rf.includes(reason)) continue;
      const parentValue = text(v[r.parent]);
      if (!active(r.parent) || parentValue === '' || !matches(r.trigger, parentValue)) continue;
      for (const child of r.children) {
        const childValue = text(v[child]);
        if (!active(child) || childValue === '') continue;
        if (!seen.has(r.id)) { seen.add(r.id); evaluated.push(r.id); }
        if (matches(r.allowed, childValue)) continue;
        issues.push({
          editId: r.id,
          code: child,
          message: 'CMS edit ' + r.id + ': Given ' + r.parent + ' = ' + parentValue + ', ' + child + ' requires '
            + describe(r.allowed) + '. Review the recorded assessment.',
          clause: r.clause,
          severity: 'error',
          cmsSeverity: 'Fatal',
          source: 'oe_' + r.id + '.html',
        });
      }
    }
    return { issues, evaluated, officialReady: false };
  }

  const api = Object.freeze({ check, rules, matches });
  return api;
});
