/* KAVEL | Halvane: CMS OASIS-E2 v3.02.0 conditional edits with dependent item groups.
 * A parent answer decides whether its dependent items must be skipped (^) or answered. Only
 * dependent items active for the assessment's reason are examined, and an unanswered dependent
 * is never read as a skip. Advisories on a draft, never a submission verdict. */
(function (root, factory) {
  var api = root.OASIS_CMS_CONDITIONAL = factory(root, function need(name, file) { return root[name] || require(file); });
  if (typeof module === 'object' && module && module.exports) module.exports = api;
})(typeof window !== 'undefined' ? window : globalThis, function (root, need) {
  'use strict';

  const KIND = 'cms-v302-conditional';
  const BEHAVIOURS = ['M1740_BD_MEM_DEFICIT', 'M1740_BD_IMP_DECISN', 'M1740_BD_VERBAL', 'M1740_BD_PHYSICAL',
    'M1740_BD_SOC_INAPPRO', 'M1740_BD_DELUSIONS'];
  const DRUG_FOLLOW_UP = ['M2003_MDCTN_FLWP', 'M2010_HIGH_RISK_DRUG_EDCTN', 'M2020_CRNT_MGMT_ORAL_MDCTN',
    'M2030_CRNT_MGMT_INJCTN_MDCTN'];
  const EMERGENT_REASONS = ['M2310_ECR_MEDICATION', 'M2310_ECR_HYPOGLYC', 'M2310_ECR_OTHER'];
  const EMERGENT_ALL = [...EMERGENT_REASONS, 'M2310_ECR_UNKNOWN'];
  const BEHAVIOUR_REASONS = ['01', '03', '09'];
  const DRUG_REASONS = ['01', '03'];
  const EMERGENT_CARE_REASONS = ['06', '07', '09'];

  // Examinations: when `when` holds, every tag of `tags` active for the reason is expected to be
  // skipped ("skip") or answered ("response").
  // Group checks: when `when` holds, `test` returns the tags that receive the finding.
  const EDITS = [
    { id: '4030', expect: 'skip', tags: ['M1307_OLDST_STG2_ONST_DT'], detail: 'Oldest stage 2 onset date skipped.',
      when: (v) => v.reason === '09' && v.present('M1307_OLDST_STG2_AT_DSCHRG') && v.is('M1307_OLDST_STG2_AT_DSCHRG', '01', 'NA') },
    { id: '4040', expect: 'response', tags: ['M1307_OLDST_STG2_ONST_DT'], detail: 'Oldest stage 2 onset date required.',
      when: (v) => v.reason === '09' && v.is('M1307_OLDST_STG2_AT_DSCHRG', '02') },
    { id: '4400', detail: 'One behavior checkbox must be selected when None is 0.',
      when: (v) => BEHAVIOUR_REASONS.includes(v.reason) && v.is('M1740_BD_NONE', '0') && BEHAVIOURS.every((t) => v.present(t)),
      test: (v) => (BEHAVIOURS.some((t) => v.is(t, '1')) ? [] : ['M1740_BD_NONE']) },
    { id: '4410', detail: 'Behavior flags must be 0 when None is 1.',
      when: (v) => BEHAVIOUR_REASONS.includes(v.reason) && v.is('M1740_BD_NONE', '1'),
      test: (v) => BEHAVIOURS.filter((t) => v.present(t) && !v.is(t, '0', '^')) },
    { id: '4421', expect: 'skip', tags: ['M2003_MDCTN_FLWP'], detail: 'No drug regimen issues; follow-up skipped.',
      when: (v) => DRUG_REASONS.includes(v.reason) && v.is('M2001_DRUG_RGMN_RVW', '0') },
    { id: '4431', expect: 'response', tags: DRUG_FOLLOW_UP, detail: 'Drug regimen issues found.',
      when: (v) => DRUG_REASONS.includes(v.reason) && v.is('M2001_DRUG_RGMN_RVW', '1') },
    { id: '4441', expect: 'skip', tags: DRUG_FOLLOW_UP, detail: 'No medications; follow-up and other medication items skipped.',
      when: (v) => DRUG_REASONS.includes(v.reason) && v.is('M2001_DRUG_RGMN_RVW', '9') },
    { id: '4531', expect: 'skip', tags: EMERGENT_ALL, detail: 'No emergent care or unknown; reason checkboxes skipped.',
      when: (v) => EMERGENT_CARE_REASONS.includes(v.reason) && v.is('M2301_EMER_USE_AFTR_LAST_ASMT', '00', 'UK') },
    { id: '4541', expect: 'response', tags: EMERGENT_ALL, detail: 'Emergent care reported; reasons required.',
      when: (v) => EMERGENT_CARE_REASONS.includes(v.reason) && v.is('M2301_EMER_USE_AFTR_LAST_ASMT', '01', '02') },
    { id: '4550', detail: 'At least one reason must be selected when Unknown is 0.',
      when: (v) => EMERGENT_CARE_REASONS.includes(v.reason) && v.is('M2310_ECR_UNKNOWN', '0') && EMERGENT_REASONS.every((t) => v.present(t)),
      test: (v) => (EMERGENT_REASONS.some((t) => v.is(t, '1')) ? [] : ['M2310_ECR_UNKNOWN']) },
    { id: '4560', detail: 'Reasons must be 0 when Unknown is 1.',
      when: (v) => EMERGENT_CARE_REASONS.includes(v.reason) && v.is('M2310_ECR_UNKNOWN', '1'),
      test: (v) => EMERGENT_REASONS.filter((t) => v.present(t) && !v.is(t, '0', '^')) },
  ];

  function asText(value) {
    if (value === undefined || value === null) return '';
    if (Array.isArray(value)) return value.map(String).join(',');
    return String(value).trim();
  }

  function makeReader(values) {
    const own = (key) => Object.prototype.hasOwnProperty.call(values, key);
    const read = (tag) => (own(tag) ? asText(values[tag]) : '');
    read.present = (tag) => read(tag) !== '';
    read.is = (tag, ...codes) => read.present(tag) && codes.includes(read(tag));
    const stored = read('M0100_ASSMT_REASON');
    read.reason = stored !== '' ? stored : (read('M0100') !== '' ? read('M0100').padStart(2, '0') : '');
    return read;
  }

  function check(values) {
    const v = makeReader(values && typeof values === 'object' ? values : {});
    const reference = need('OASIS_CMS_V302', './cms_v302_reference.js');
    const fields = reference && reference.fields ? reference.fields : {};
    const activeFor = (tag) => Object.prototype.hasOwnProperty.call(fields, tag)
      && (fields[tag].rfas || []).includes(v.reason);
    const issues = [];
    const attempted = new Set();
    const finding = (edit, tag, detail) => issues.push({
      editId: edit.id, code: tag, severity: 'error', kind: KIND,
      message: 'CMS edit ' + edit.id + ': ' + detail, source: 'oe_' + edit.id + '.html',
    });

    for (const edit of EDITS) {
      if (!edit.when(v)) continue;
      if (edit.test) {
        attempted.add(edit.id);
        for (const tag of edit.test(v)) finding(edit, tag, edit.detail);
        continue;
      }
      for (const tag of edit.tags) {
        if (!activeFor(tag)) continue;
        attempted.add(edit.id);
        const value = v(tag);
        if (edit.expect === 'skip' && value !== '' && value !== '^') {
          finding(edit, tag, edit.detail + ' (CMS skip ^ expected).');
        } else if (edit.expect === 'response' && (value === '' || value === '^')) {
          finding(edit, tag, edit.detail + ' (a response is required).');
        }
      }
    }
    return {
      issues,
      implementedEdits: EDITS.length,
      attemptedEdits: attempted.size,
      source: 'CMS official v3.02.0 conditional edit HTML',
      officialSubmissionReady: false,
    };
  }

  const api = Object.freeze({ check, edits: Object.freeze(EDITS.map((e) => e.id)) });
  return api;
});
