/*
 * OASIS_CMS_SKIP: why the editor hides a dependent item (its skip reason), and which answers may
 * hide or show other items when they change.
 *
 * The reason comes first from the unified decision over the 48 CMS skip edits; a few fallbacks
 * then cover drafts that still hold a local short code (M1330, M1340) or a reason the unified
 * decision reads differently. A hidden item keeps its stored answer: this module only explains,
 * it never removes anything.
 */
(function (root, factory) {
  var api = root.OASIS_CMS_SKIP = factory(root, function need(name, file) { return root[name] || require(file); });
  if (typeof module === 'object' && module && module.exports) module.exports = api;
})(typeof window !== 'undefined' ? window : globalThis, function (root, need) {
  'use strict';

  var UNIFIED = need('OASIS_CMS_SKIP_UNIFIED', './cms_skip_unified_v302.js');

  function own(map, key) {
    return map != null && Object.prototype.hasOwnProperty.call(map, key);
  }

  // Answers are read exactly as the verified skip edits read them.
  var READ = need('OASIS_CMS_VERIFIED_V23', './cms_verified_edits_v23.js').internals;
  function text(values, code) {
    return own(values, code) ? READ.textOf(values[code]).trim() : '';
  }

  // The full tag's answer when there is one, else the local short code's.
  function either(values, tag, shortCode) {
    var full = text(values, tag);
    return full !== '' || !shortCode ? full : text(values, shortCode);
  }

  function pad(t) {
    return t.length === 1 ? '0' + t : t;
  }

  var ECR_REASONS = ['M2310_ECR_MEDICATION', 'M2310_ECR_HYPOGLYC', 'M2310_ECR_OTHER', 'M2310_ECR_UNKNOWN'];
  var NO_MEDICATION_TARGETS = ['M2003_MDCTN_FLWP', 'M2010_HIGH_RISK_DRUG_EDCTN', 'M2020_CRNT_MGMT_ORAL_MDCTN',
    'M2030_CRNT_MGMT_INJCTN_MDCTN'];
  var MEDICATION_CLASS_EDITS = { A: '5960', E: '5970', F: '5980', H: '5990', I: '6000', J: '6010' };

  /*
   * Fallback lines, first match wins. Each line: the tags it explains, the reasons it is limited to
   * (null: any), a test over the values and the reason text. `reason` here is read from M0100 first,
   * as the editor's own reason dropdown stores it.
   */
  var FALLBACKS = [
    { tags: ['M1332_NBR_STAS_ULCR', 'M1334_STUS_PRBLM_STAS_ULCR'], reasons: null,
      when: function (v) { return ['00', '03'].indexOf(either(v, 'M1330_STAS_ULCR_PRSNT', 'M1330')) !== -1; },
      text: 'CMS edit 4221: no observable stasis ulcers (M1330 00/03).' },
    { tags: ['M1342_STUS_PRBLM_SRGCL_WND'], reasons: null,
      when: function (v) { return ['00', '02'].indexOf(either(v, 'M1340_SRGCL_WND_PRSNT', 'M1340')) !== -1; },
      text: 'CMS edit 4241: no observable surgical wound (M1340 00/02).' },
    { tags: ['M1307_OLDST_STG2_ONST_DT'], reasons: ['09'],
      when: function (v) { return ['01', 'NA'].indexOf(text(v, 'M1307_OLDST_STG2_AT_DSCHRG')) !== -1; },
      text: 'CMS edit 4030: onset date skipped for selected stage 2 ulcer response.' },
    { tags: ['M2003_MDCTN_FLWP'], reasons: ['01', '03'],
      when: function (v) { return text(v, 'M2001_DRUG_RGMN_RVW') === '0'; },
      text: 'CMS edit 4421: drug regimen had no issues.' },
    { tags: NO_MEDICATION_TARGETS, reasons: ['01', '03'],
      when: function (v) { return text(v, 'M2001_DRUG_RGMN_RVW') === '9'; },
      text: 'CMS edit 4441: patient takes no medications.' },
    { tags: ECR_REASONS, reasons: ['06', '07', '09'],
      when: function (v) { return ['00', 'UK'].indexOf(text(v, 'M2301_EMER_USE_AFTR_LAST_ASMT')) !== -1; },
      text: 'CMS edit 4531: emergent-care reason items skipped.' },
    { tags: ['M1046_INFLNZ_RECD_CRNT_SEASON'], reasons: ['06', '07', '09'],
      when: function (v) { return text(v, 'M1041_IN_INFLNZ_SEASON') === '0'; },
      text: 'CMS edit 5080: outside influenza season, vaccination item is skipped.' }
  ].concat(Object.keys(MEDICATION_CLASS_EDITS).map(function (letter) {
    return { tags: ['N0415' + letter + '2'], reasons: ['01', '03', '09'],
      when: function (v) { return text(v, 'N0415' + letter + '1') === '0'; },
      text: 'CMS medication class skip: ' + MEDICATION_CLASS_EDITS[letter] + ' (not taking medication class).' };
  }));

  // hiddenReason is asked once per catalog item on every redraw; the decision only depends on the
  // reason and the parents' answers, so the last plan is reused while those are unchanged.
  var PARENTS = [];
  if (UNIFIED) {
    UNIFIED.allRules.forEach(function (r) { if (PARENTS.indexOf(r.parent) === -1) PARENTS.push(r.parent); });
  }
  var memo = { key: null, plan: null };

  // The key is built by plain concatenation: this runs once per catalog item on every redraw.
  // Each part is length-prefixed, so no two different answer sets give the same key.
  function keyPart(values, code) {
    if (!own(values, code)) return '-';
    var t = text(values, code);
    return t.length + ':' + t;
  }

  function planFor(values) {
    var key = keyPart(values, 'M0100_ASSMT_REASON') + keyPart(values, 'M0100');
    for (var i = 0; i < PARENTS.length; i++) key += keyPart(values, PARENTS[i]);
    if (memo.key !== key) {
      memo = { key: key, plan: UNIFIED.evaluate(values) };
    }
    return memo.plan;
  }

  // Only the rules' targets and the fallback lines' tags can ever be skipped; every other item
  // is answered at once without looking at the answers.
  var SKIPPABLE = Object.create(null);
  if (UNIFIED) {
    UNIFIED.allRules.forEach(function (r) { UNIFIED.targetsFor(r).forEach(function (t) { SKIPPABLE[t] = true; }); });
  }
  FALLBACKS.forEach(function (line) { line.tags.forEach(function (t) { SKIPPABLE[t] = true; }); });

  function hiddenReason(tag, values) {
    if (SKIPPABLE[tag] !== true) return '';
    var v = values || {};
    if (UNIFIED) {
      var decisions = planFor(v).decisions;
      if (own(decisions, tag) && decisions[tag].expect === 'caret') {
        return 'CMS edit ' + decisions[tag].editId + ': the dependent item is skipped by the selected parent response.';
      }
    }
    var reason = pad(text(v, 'M0100') || text(v, 'M0100_ASSMT_REASON'));
    for (var i = 0; i < FALLBACKS.length; i++) {
      var line = FALLBACKS[i];
      if (line.tags.indexOf(tag) === -1) continue;
      if (line.reasons && line.reasons.indexOf(reason) === -1) continue;
      if (line.when(v)) return line.text;
    }
    return '';
  }

  var LIST = ['M1330', 'M1330_STAS_ULCR_PRSNT', 'M1340', 'M1340_SRGCL_WND_PRSNT', 'M1307_OLDST_STG2_AT_DSCHRG',
    'M2001_DRUG_RGMN_RVW', 'M2301_EMER_USE_AFTR_LAST_ASMT', 'M1041_IN_INFLNZ_SEASON',
    'N0415A1', 'N0415E1', 'N0415F1', 'N0415H1', 'N0415I1', 'N0415J1'];
  PARENTS.forEach(function (p) { if (LIST.indexOf(p) === -1) LIST.push(p); });
  var CONDITIONAL_PARENTS = Object.freeze(LIST);

  // A fresh set per call, so no caller can change what the next one sees.
  function conditionalParents() {
    return new Set(CONDITIONAL_PARENTS);
  }

  return {
    hiddenReason: hiddenReason,
    conditionalParents: conditionalParents,
    conditionalParentList: CONDITIONAL_PARENTS
  };
});
