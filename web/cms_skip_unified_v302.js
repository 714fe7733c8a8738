/*
 * OASIS_CMS_SKIP_UNIFIED: 20 further CMS v3.02.0 skip-pattern edit types and the unified decision
 * over all 48 (the 28 of OASIS_CMS_VERIFIED_V23 first, then these in table order).
 *
 * The 28 always decide first, so a decision of theirs is never displaced by one of these; a
 * contradicting decision from here is kept aside as an overlap for the user to review. Within this
 * table the earlier rule wins in the same way. Parent values match exactly (no ">0" counts here).
 *
 * As in the 28, each rule's `text` is the CMS wording copied by tools/edit-texts/skip_edit_texts.js
 * and `sha256` is the SHA-256 of that text (we have no CMS edit pages to hash); decisions made by
 * these rules carry it along as provenance.
 */
(function (root, factory) {
  var api = root.OASIS_CMS_SKIP_UNIFIED = factory(root, function need(name, file) { return root[name] || require(file); });
  if (typeof module === 'object' && module && module.exports) module.exports = api;
})(typeof window !== 'undefined' ? window : globalThis, function (root, need) {
  'use strict';

  var V23 = need('OASIS_CMS_VERIFIED_V23', './cms_verified_edits_v23.js');
  if (!V23) throw new Error('OASIS_CMS_VERIFIED_V23 must load before OASIS_CMS_SKIP_UNIFIED');
  var X = V23.internals;

  // Wound edits apply only where the wound items are asked: SOC, ROC and discharge.
  var WOUND_REASONS = ['01', '03', '09'];

  var TABLE = [
    { id: '4030', parent: 'M1307_OLDST_STG2_AT_DSCHRG', branches: [{ values: ['01', 'NA'], expect: 'caret' }],
      targets: ['M1307_OLDST_STG2_ONST_DT'], start: null, end: null, rfas: null,
      sha256: '04b5da81f59796b6cfd0261fc0791b2be7fe3d1807cbd34382060453f3d9da02',
      text: "If M1307_OLDST_STG2_AT_DSCHRG=[01,NA], then if M1307_OLDST_STG2_ONST_DT is active it must equal [^]." },
    { id: '4040', parent: 'M1307_OLDST_STG2_AT_DSCHRG', branches: [{ values: ['02'], expect: 'noncaret' }],
      targets: ['M1307_OLDST_STG2_ONST_DT'], start: null, end: null, rfas: null,
      sha256: 'c9763e6b53558f3ef2b35b55561668aef49db06fe5c4b4ddbeff5783f448a515',
      text: "If M1307_OLDST_STG2_AT_DSCHRG=[02], then if M1307_OLDST_STG2_ONST_DT is active it must not equal [^]." },
    { id: '4221', parent: 'M1330_STAS_ULCR_PRSNT', branches: [{ values: ['00', '03'], expect: 'caret' }],
      targets: null, start: 'M1332_NBR_STAS_ULCR', end: 'M1334_STUS_PRBLM_STAS_ULCR', rfas: WOUND_REASONS,
      sha256: '308103212706c27755cd889d811f3dfef757271be0670257d596ea02a9cdd590',
      text: "If M0100_ASSMT_REASON = [01,03,09], and M1330_STAS_ULCR_PRSNT = [00,03], then all active items from M1332_NBR_STAS_ULCR through M1334_STUS_PRBLM_STAS_ULCR must equal [^]." },
    { id: '4231', parent: 'M1330_STAS_ULCR_PRSNT', branches: [{ values: ['01', '02'], expect: 'noncaret' }],
      targets: null, start: 'M1332_NBR_STAS_ULCR', end: 'M1334_STUS_PRBLM_STAS_ULCR', rfas: WOUND_REASONS,
      sha256: '4b7f66c1ae1d7306c84a83f1f717e356e2b241d38783045ead912d46241e88ed',
      text: "If M0100_ASSMT_REASON = [01,03,09] and M1330_STAS_ULCR_PRSNT = [01,02], then all active items from M1332_NBR_STAS_ULCR through M1334_STUS_PRBLM_STAS_ULCR must not equal [^]." },
    { id: '4241', parent: 'M1340_SRGCL_WND_PRSNT', branches: [{ values: ['00', '02'], expect: 'caret' }],
      targets: ['M1342_STUS_PRBLM_SRGCL_WND'], start: null, end: null, rfas: WOUND_REASONS,
      sha256: '8ed5c9ba0609dea4750d5f78f67728ed0234a99fd7fef800cd965be32fd168c1',
      text: "If M0100_ASSMT_REASON = [01,03,09] and M1340_SRGCL_WND_PRSNT = [00,02], then if M1342_STUS_PRBLM_SRGCL_WND is active it must equal [^]." },
    { id: '4251', parent: 'M1340_SRGCL_WND_PRSNT', branches: [{ values: ['01'], expect: 'noncaret' }],
      targets: ['M1342_STUS_PRBLM_SRGCL_WND'], start: null, end: null, rfas: WOUND_REASONS,
      sha256: '77571dc27b60b4a4cbdbf1d20d5f380f3d4e78c5972478aefcc62185e275cd49',
      text: "If M0100_ASSMT_REASON = [01,03,09], and M1340_SRGCL_WND_PRSNT = [01], then if M1342_STUS_PRBLM_SRGCL_WND is active it must not equal [^]." },
    { id: '4421', parent: 'M2001_DRUG_RGMN_RVW', branches: [{ values: ['0'], expect: 'caret' }],
      targets: ['M2003_MDCTN_FLWP'], start: null, end: null, rfas: null,
      sha256: '4cebf8dc934d2b622da3163c3fa008b3bb6a2eacc3e1b372f0d26160733a3727',
      text: "If M2001_DRUG_RGMN_RVW=[0], then M2003_MDCTN_FLWP must equal [^]." },
    { id: '4431', parent: 'M2001_DRUG_RGMN_RVW', branches: [{ values: ['1'], expect: 'noncaret' }],
      targets: null, start: 'M2003_MDCTN_FLWP', end: 'M2030_CRNT_MGMT_INJCTN_MDCTN', rfas: null,
      sha256: 'c0309f451f240cbb48d24fb1f088b80f47be043efb7683e0539aa3a789a8e433',
      text: "If M2001_DRUG_RGMN_RVW=[1], then all active items from M2003_MDCTN_FLWP through M2030_CRNT_MGMT_INJCTN_MDCTN must not equal [^]." },
    { id: '4441', parent: 'M2001_DRUG_RGMN_RVW', branches: [{ values: ['9'], expect: 'caret' }],
      targets: null, start: 'M2003_MDCTN_FLWP', end: 'M2030_CRNT_MGMT_INJCTN_MDCTN', rfas: null,
      sha256: 'd5ae400e9c76061e320dcc5973c76ad91effec27aa2a1f646868f85e2460d3e3',
      text: "If M2001_DRUG_RGMN_RVW=[9], then all active items from M2003_MDCTN_FLWP through M2030_CRNT_MGMT_INJCTN_MDCTN must equal [^]." },
    { id: '4531', parent: 'M2301_EMER_USE_AFTR_LAST_ASMT', branches: [{ values: ['00', 'UK'], expect: 'caret' }],
      targets: null, start: 'M2310_ECR_MEDICATION', end: 'M2310_ECR_UNKNOWN', rfas: null,
      sha256: 'e15cfdec99de9fdb0f4de06088c4050808767169e630038150e4140aab765404',
      text: "If M2301_EMER_USE_AFTR_LAST_ASMT=[00,UK], then all active items from M2310_ECR_MEDICATION through M2310_ECR_UNKNOWN must equal [^]." },
    { id: '4541', parent: 'M2301_EMER_USE_AFTR_LAST_ASMT', branches: [{ values: ['01', '02'], expect: 'noncaret' }],
      targets: null, start: 'M2310_ECR_MEDICATION', end: 'M2310_ECR_UNKNOWN', rfas: null,
      sha256: '470b041e560df6dff4eaab0f5fea5a21e58a5e6f4c598f4de2e33b4bd3df89c1',
      text: "If M2301_EMER_USE_AFTR_LAST_ASMT=[01,02], then all active items from M2310_ECR_MEDICATION through M2310_ECR_UNKNOWN must not equal [^]." },
    { id: '5070', parent: 'M1041_IN_INFLNZ_SEASON', branches: [{ values: ['1'], expect: 'noncaret' }],
      targets: ['M1046_INFLNZ_RECD_CRNT_SEASON'], start: null, end: null, rfas: null,
      sha256: 'edd7d0a343e906129a3ebd087e7ecf7908a722a6d3bc2d3326ebfcb6bec190c5',
      text: "If M1041_IN_INFLNZ_SEASON=[1], then if M1046_INFLNZ_RECD_CRNT_SEASON is active it must not equal [^]." },
    { id: '5080', parent: 'M1041_IN_INFLNZ_SEASON', branches: [{ values: ['0'], expect: 'caret' }],
      targets: ['M1046_INFLNZ_RECD_CRNT_SEASON'], start: null, end: null, rfas: null,
      sha256: '9af7b69933c774a17616026f982458fe32c740d79e70afdf6f964d53fce8b0f4',
      text: "If M1041_IN_INFLNZ_SEASON=[0], then if M1046_INFLNZ_RECD_CRNT_SEASON is active it must equal [^]." },
    { id: '5490', parent: 'M2001_DRUG_RGMN_RVW', branches: [{ values: ['0'], expect: 'noncaret' }],
      targets: ['M2010_HIGH_RISK_DRUG_EDCTN'], start: null, end: null, rfas: null,
      sha256: '9e0abc145b171c2ac7b7206994dd7db930c8a77858e79f9b84d364f2c89ec16b',
      text: "If M2001_DRUG_RGMN_RVW=[0], then M2010_HIGH_RISK_DRUG_EDCTN must not equal [^]." },
    { id: '5960', parent: 'N0415A1', branches: [{ values: ['0'], expect: 'caret' }, { values: ['1'], expect: 'noncaret' }],
      targets: ['N0415A2'], start: null, end: null, rfas: null,
      sha256: 'd3f12f80391d6379b879ca204d006f49afc12ff628154aad34a1af5a649207e1',
      text: "(a) If N0415A1=[0], then N0415A2 must equal [^]. (b) If N0415A1=[1], then N0415A2 must not equal [^]." },
    { id: '5970', parent: 'N0415E1', branches: [{ values: ['0'], expect: 'caret' }, { values: ['1'], expect: 'noncaret' }],
      targets: ['N0415E2'], start: null, end: null, rfas: null,
      sha256: '804a91de41ae56e03a7e53674263d4b1c43b483a2964334928788fa79dd24c15',
      text: "(a) If N0415E1=[0], then N0415E2 must equal [^]. (b) If N0415E1=[1], then N0415E2 must not equal [^]." },
    { id: '5980', parent: 'N0415F1', branches: [{ values: ['0'], expect: 'caret' }, { values: ['1'], expect: 'noncaret' }],
      targets: ['N0415F2'], start: null, end: null, rfas: null,
      sha256: 'a53642f4b910c80f297e2e972cee06cfadb2e8d667f70548febffa86ed2477e4',
      text: "(a) If N0415F1=[0], then N0415F2 must equal [^]. (b) If N0415F1=[1], then N0415F2 must not equal [^]." },
    { id: '5990', parent: 'N0415H1', branches: [{ values: ['0'], expect: 'caret' }, { values: ['1'], expect: 'noncaret' }],
      targets: ['N0415H2'], start: null, end: null, rfas: null,
      sha256: 'fd0f765d9603c2fbe6cc7cad975115b8baf92fe47dd69cff0ccf0b93371331bf',
      text: "(a) If N0415H1=[0], then N0415H2 must equal [^]. (b) If N0415H1=[1], then N0415H2 must not equal [^]." },
    { id: '6000', parent: 'N0415I1', branches: [{ values: ['0'], expect: 'caret' }, { values: ['1'], expect: 'noncaret' }],
      targets: ['N0415I2'], start: null, end: null, rfas: null,
      sha256: 'f16aa8496a62b1449a678fd5fdd35d91f18767bdcf35430724d9c7ede6532880',
      text: "(a) If N0415I1=[0], then N0415I2 must equal [^]. (b) If N0415I1=[1], then N0415I2 must not equal [^]." },
    { id: '6010', parent: 'N0415J1', branches: [{ values: ['0'], expect: 'caret' }, { values: ['1'], expect: 'noncaret' }],
      targets: ['N0415J2'], start: null, end: null, rfas: null,
      sha256: '0afda1bbf08eb73bbc25574e52d55bf64df152f4636b81c6fe0584c97d786d6a',
      text: "(a) If N0415J1=[0], then N0415J2 must equal [^]. (b) If N0415J1=[1], then N0415J2 must not equal [^]." }
  ];

  var RULES = X.deepFreeze(TABLE.map(X.normalizeRule));
  var ALL_RULES = Object.freeze(V23.rules.concat(RULES));
  var RULE_IDS = Object.freeze(ALL_RULES.map(function (r) { return r.id; }));
  var IDS_28 = Object.create(null);
  V23.rules.forEach(function (r) { IDS_28[r.id] = true; });

  var EXPANDED = new Map();
  RULES.forEach(function (rule) { EXPANDED.set(rule, Object.freeze(V23.targetsFor(rule))); });

  function targetsFor(rule) {
    if (EXPANDED.has(rule)) return EXPANDED.get(rule).slice();
    return V23.targetsFor(rule);
  }

  // These rules know the date and reason aliases but not M0906, and leave the reason unpadded.
  var value = X.makeReader([
    ['M0100_ASSMT_REASON', 'M0100'],
    ['M0030_START_CARE_DT', 'M0030'],
    ['M0032_ROC_DT', 'M0032'],
    ['M0090_INFO_COMPLETED_DT', 'M0090']
  ], false);

  function evaluate(values, reason) {
    var v = values || {};
    var rfa = X.resolveReason(v, reason);
    var first = V23.decide(v, rfa);
    var plan = {
      decisions: Object.assign({}, first.decisions),
      overlaps: first.overlaps.slice(),
      fired: first.fired.slice()
    };
    X.applyRules(RULES, v, rfa, plan, { read: value, countTest: false, sha256: true, targetsFor: targetsFor });
    return {
      rfa: rfa,
      decisions: plan.decisions,
      overlaps: plan.overlaps,
      fired: plan.fired,
      sourceSkipEditTypes: ALL_RULES.length,
      officiallyAccepted: false
    };
  }

  function decisionIssue(decision, v) {
    var D = 'CMS oe_' + decision.editId + '.html';
    var severity, kind, message;
    if (decision.expect === 'caret') {
      if (v !== '' && v !== '^') { severity = 'error'; kind = 'skip-conflict'; message = D + ' requires a caret (^), not ' + v + '.'; }
    } else if (decision.expect === 'noncaret') {
      message = D + ' requires an actual non-caret response.';
      kind = 'required-unanswered';
      if (v === '') severity = 'warning';
      else if (v === '^') severity = 'error';
    } else if (decision.expect === 'dash') {
      message = D + ' requires dash (-).';
      kind = 'dash-required';
      if (v === '') severity = 'warning';
      else if (v !== '-') severity = 'error';
    }
    if (!severity) return null;
    return {
      code: decision.tag,
      section: X.sectionOf(decision.tag),
      editId: decision.editId,
      source: decision.source,
      kind: kind,
      expected: decision.expect,
      severity: severity,
      message: message
    };
  }

  function check(values, reason) {
    var v = values || {};
    var result = evaluate(v, reason);
    var issues = [];
    Object.keys(result.decisions).forEach(function (tag) {
      // Targets are read as the rule set that decided them reads its values.
      var read = IDS_28[result.decisions[tag].editId] ? V23.value : value;
      var issue = decisionIssue(result.decisions[tag], read(v, tag));
      if (issue) issues.push(issue);
    });
    result.overlaps.forEach(function (o) {
      var issue = {
        code: o.tag,
        section: X.sectionOf(o.tag),
        kind: 'source-conflict',
        expected: o.first.expect,
        severity: 'error',
        message: 'Overlapping published skip decisions require developer review.',
        source: o.first.source + ' / ' + o.second.source
      };
      // The check of the 28 already reports overlaps among its own rules; naming its edit here
      // lets the editor drop this copy with the rest of the 28's findings, while a conflict that
      // involves one of these 20 rules stays visible.
      if (IDS_28[o.first.editId] && IDS_28[o.second.editId]) issue.editId = o.first.editId;
      issues.push(issue);
    });
    result.issues = issues;
    return result;
  }

  return {
    rules: RULES,
    allRules: ALL_RULES,
    ruleIds: RULE_IDS,
    sourceSkipEditTypes: ALL_RULES.length,
    evaluate: evaluate,
    check: check,
    targetsFor: targetsFor,
    value: value
  };
});
