/* KAVEL | Halvane: selected CMS OASIS-E2 v3.02.0 HTML edits on an assessment draft.
 * Identifiers, dates, ages, "unknown/not applicable" flags with their dependent items, wound and
 * bowel items. The draft is read as it stands: official tags first, then the local short codes
 * the editor keeps beside them. A value the draft does not hold is never treated as the CMS
 * blank "^", so an unanswered item never triggers a skip-pattern finding. These are advisories
 * on a draft, not a submission verdict. */
(function (root, factory) {
  var api = root.OASIS_CMS_EDITS = factory(root, function need(name, file) { return root[name] || require(file); });
  if (typeof module === 'object' && module && module.exports) module.exports = api;
})(typeof window !== 'undefined' ? window : globalThis, function (root, need) {
  'use strict';

  const KIND = 'cms-v302-html-edit';

  // Local short code -> official CMS tag, for the items these edits read.
  const aliases = Object.freeze({
    M0010: 'M0010_CCN',
    M0030: 'M0030_START_CARE_DT',
    M0032: 'M0032_ROC_DT',
    M0060: 'M0060_PAT_ZIP',
    M0064: 'M0064_SSN',
    M0066: 'M0066_PAT_BIRTH_DT',
    M0090: 'M0090_INFO_COMPLETED_DT',
    M0100: 'M0100_ASSMT_REASON',
    M0906: 'M0906_DC_TRAN_DTH_DT',
    M0018: 'M0018_PHYSICIAN_ID',
    M1600: 'M1600_UTI',
    M1620: 'M1620_BWL_INCONT',
    M2410: 'M2410_INPAT_FACILITY',
    M0063: 'M0063_MEDICARE_NUM',
    M1005: 'M1005_INP_DISCHARGE_DT',
  });
  const localOf = Object.freeze(Object.fromEntries(Object.entries(aliases).map(([local, tag]) => [tag, local])));

  const known = Object.freeze([
    '3020', '3030', '3110', '3300', '3310', '3390', '3430', '4320', '4351', '4570', '4580', '5280', '5290',
    '3450', '3460', '3470', '3480', '3490', '3500', '3510', '3520', '3530', '3540', '3550', '3560', '3570',
    '3580', '3590', '3600', '3650', '3660', '3280', '3290', '3320', '3410', '3420', '4171', '4182', '4192',
    '4202', '4221', '4231', '4241', '4251', '4361', '4371', '4480', '4730', '4740', '5340', '5350',
  ]);
  const WARNINGS = new Set(['3280', '3290', '3300', '3310', '3320']);

  // ---- value helpers -------------------------------------------------------------------------

  function asText(value) {
    if (value === undefined || value === null) return undefined;
    if (Array.isArray(value)) return value.map(String).join(',');
    return String(value);
  }

  function trim(value) {
    return value === undefined ? '' : value.trim();
  }

  const missing = (v) => trim(v) === '';
  const active = (v) => !missing(v) && trim(v) !== '^';
  const is = (v, ...codes) => !missing(v) && codes.includes(trim(v));

  function realDate(year, month, day) {
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    const d = new Date(Date.UTC(2000, month - 1, day));
    d.setUTCFullYear(year);
    return d.getUTCFullYear() === year && d.getUTCMonth() === month - 1 && d.getUTCDate() === day;
  }

  function dayNumber(ymd) {
    const d = new Date(Date.UTC(2000, Number(ymd.slice(4, 6)) - 1, Number(ymd.slice(6, 8))));
    d.setUTCFullYear(Number(ymd.slice(0, 4)));
    return Math.round(d.getTime() / 86400000);
  }

  // A calendar date as YYYYMMDD, from YYYYMMDD or YYYY-MM-DD; anything else (the blank "^",
  // partial dates, impossible days) is no date.
  function normalizeDate(value) {
    const text = asText(value);
    if (text === undefined) return null;
    const digits = text.trim().replace(/-/g, '');
    if (!/^\d{8}$/.test(digits)) return null;
    if (!realDate(Number(digits.slice(0, 4)), Number(digits.slice(4, 6)), Number(digits.slice(6, 8)))) return null;
    return digits;
  }

  // Whole days from the second date to the first; null when either is not a date.
  function dateDiff(later, earlier) {
    const a = normalizeDate(later);
    const b = normalizeDate(earlier);
    if (a === null || b === null) return null;
    return dayNumber(a) - dayNumber(b);
  }

  const countAboveZero = (v) => /^\d+$/.test(trim(v)) && Number(trim(v)) > 0;

  // Birth date for the age edit: YYYYMMDD (or YYYY-MM-DD), with "--" for an unknown month or day,
  // or the published partial forms YYYYMM and YYYY. Returns [year, month, day] with CMS's stand-in
  // month 07 / day 02 (both unknown) or day 15 (day unknown), or null when no age can be computed.
  function birthForAge(value) {
    let text = trim(value);
    if (text === '' || text === '--------') return null;
    if (/^\d{4}-\d{2}-\d{2}$/.test(text)) text = text.replace(/-/g, '');
    else if (/^\d{6}$/.test(text)) text += '--';
    else if (/^\d{4}$/.test(text)) text += '----';
    const m = /^(\d{4})(\d{2}|--)(\d{2}|--)$/.exec(text);
    if (!m) return null;
    const year = Number(m[1]);
    const monthUnknown = m[2] === '--';
    const month = monthUnknown ? 7 : Number(m[2]);
    const day = m[3] === '--' ? (monthUnknown ? 2 : 15) : Number(m[3]);
    if (!realDate(year, month, day)) return null;
    return [year, month, day];
  }

  function ageAt(birth, completion) {
    const cy = Number(completion.slice(0, 4));
    const cm = Number(completion.slice(4, 6));
    const cd = Number(completion.slice(6, 8));
    let age = cy - birth[0];
    if (cm < birth[1] || (cm === birth[1] && cd < birth[2])) age -= 1;
    return age;
  }

  const dayRange = (days, min, max) => ': ' + days + ' days; expected ' + min + '–' + max + '.';

  // ---- rule table ----------------------------------------------------------------------------
  // Each rule: id, code (where the finding is reported), pre(v) -> attempted?, fail(v) -> detail
  // text or null. `v` reads a tag from the draft (see makeReader).

  const FLAG_PAIRS = [
    ['3450', '3460', 'M1005_INP_DSCHG_UNKNOWN', 'M1005_INP_DISCHARGE_DT', 'M1005'],
    ['3470', '3480', 'M0018_PHYSICIAN_UK', 'M0018_PHYSICIAN_ID', 'M0018'],
    ['3490', '3500', 'M0032_ROC_DT_NA', 'M0032_ROC_DT', 'M0032'],
    ['3510', '3520', 'M0063_MEDICARE_NA', 'M0063_MEDICARE_NUM', 'M0063'],
    ['3530', '3540', 'M0064_SSN_UK', 'M0064_SSN', 'M0064'],
  ];
  const DC_CATEGORIES = [
    'M1000_DC_LTC_14_DA', 'M1000_DC_SNF_14_DA', 'M1000_DC_IPPS_14_DA', 'M1000_DC_LTCH_14_DA',
    'M1000_DC_IRF_14_DA', 'M1000_DC_PSYCH_14_DA', 'M1000_DC_OTH_14_DA',
  ];
  const STAGE_COUNTS = [
    ['4182', '02', 2, 'M1311_NBR_PRSULC_STG2_A1'],
    ['4192', '03', 3, 'M1311_NBR_PRSULC_STG3_B1'],
    ['4202', '04', 4, 'M1311_NBR_PRSULC_STG4_C1'],
  ];
  const WOUND_REASONS = ['01', '03', '09'];
  const BOWEL_INCONTINENT = ['00', '01', '02', '03', '04', '05', 'UK'];
  const SSN_PATTERNS = ['111111111', '333333333', '123456789', '999999999'];

  function elapsedRule(id, reason, later, earlier, code, detail, min, max, detailPrefix) {
    return {
      id, code,
      pre: (v) => v.reason === reason && dateDiff(v(later), v(earlier)) !== null,
      fail: (v) => {
        const days = dateDiff(v(later), v(earlier));
        if (days >= min && days <= max) return null;
        return detailPrefix ? detail + dayRange(days, min, max) : detail(days);
      },
    };
  }

  function referralRule(id, reason, eventTag) {
    const R = 'M0104_PHYSN_RFRL_DT';
    return {
      id, code: R,
      pre: (v) => v.reason === reason && active(v(R))
        && dateDiff(v(eventTag), v(R)) !== null && dateDiff(v(R), v('M0066_PAT_BIRTH_DT')) !== null,
      fail: (v) => (dateDiff(v(eventTag), v(R)) < 0 || dateDiff(v(R), v('M0066_PAT_BIRTH_DT')) <= 0
        ? 'Referral date must be on/before SOC or ROC and strictly after date of birth.' : null),
    };
  }

  const RULES = [
    { id: '3020', code: 'M0064', pre: (v) => active(v('M0064_SSN')),
      fail: (v) => (trim(v('M0064_SSN')).startsWith('000') ? 'SSN must not begin with 000.' : null) },
    { id: '3030', code: 'M0064', pre: (v) => active(v('M0064_SSN')),
      fail: (v) => (SSN_PATTERNS.includes(trim(v('M0064_SSN'))) ? 'SSN matches a disallowed example/pattern value.' : null) },
    ...[['M0060_PAT_ZIP', 'M0060'], ['M0064_SSN', 'M0064'], ['M0018_PHYSICIAN_ID', 'M0018']].map(([tag, code]) => ({
      id: '3110', code, pre: (v) => active(v(tag)),
      fail: (v) => (/^\d+$/.test(trim(v(tag))) ? null : 'This CMS numeric-text field permits digits 0–9 only.'),
    })),
    { id: '3430', code: 'M0060', pre: (v) => active(v('M0060_PAT_ZIP')),
      fail: (v) => {
        const zip = trim(v('M0060_PAT_ZIP'));
        return (zip.length === 5 || zip.length === 9) && !zip.includes('-') ? null
          : 'Patient ZIP must be 5 or 9 characters; ZIP+4 must not have a dash.';
      } },
    { id: '5280', code: 'M0010', pre: (v) => active(v('M0010_CCN')),
      fail: (v) => ([...trim(v('M0010_CCN'))].length === 6 ? null : 'CCN must be six characters, unless the CMS skip value applies.') },
    elapsedRule('3300', '01', 'M0090_INFO_COMPLETED_DT', 'M0030_START_CARE_DT', 'M0090',
      (days) => 'Start-of-care assessment completion is ' + days + ' days after the SOC date; expected 0–5 days.', 0, 5),
    elapsedRule('3310', '03', 'M0090_INFO_COMPLETED_DT', 'M0032_ROC_DT', 'M0090',
      (days) => 'Resumption assessment completion is ' + days + ' days after the ROC date; expected 0–2 days.', 0, 2),
    { id: '3390', code: 'M0066',
      pre: (v) => normalizeDate(v('M0090_INFO_COMPLETED_DT')) !== null && birthForAge(v('M0066_PAT_BIRTH_DT')) !== null,
      fail: (v) => {
        const age = ageAt(birthForAge(v('M0066_PAT_BIRTH_DT')), normalizeDate(v('M0090_INFO_COMPLETED_DT')));
        return age >= 18 && age <= 140 ? null : 'Patient age at completion is ' + age + '; CMS edit permits ages 18–140.';
      } },
    { id: '5290', code: 'M0906', pre: (v) => ['06', '07', '08', '09'].includes(v.reason),
      fail: (v) => (active(v('M0906_DC_TRAN_DTH_DT')) ? null
        : 'Discharge/transfer/death assessment requires the corresponding date; blank or the CMS skip value is not acceptable.') },
    { id: '4320', code: 'M1600', pre: (v) => v.reason === '09' && !missing(v('M1600_UTI')),
      fail: (v) => (trim(v('M1600_UTI')).toUpperCase() === 'UK' ? 'Unknown (UK) is not permitted for a discharge assessment.' : null) },
    { id: '4351', code: 'M1620', pre: (v) => v.reason === '09' && !missing(v('M1620_BWL_INCONT')),
      fail: (v) => (trim(v('M1620_BWL_INCONT')).toUpperCase() === 'UK' ? 'Unknown (UK) is not permitted for a discharge assessment.' : null) },
    { id: '4570', code: 'M2410', pre: (v) => v.reason === '09' && active(v('M2410_INPAT_FACILITY')),
      fail: (v) => (trim(v('M2410_INPAT_FACILITY')) === 'NA' ? null : 'Discharge assessment requires M2410 = NA.') },
    { id: '4580', code: 'M2410', pre: (v) => ['06', '07'].includes(v.reason) && active(v('M2410_INPAT_FACILITY')),
      fail: (v) => (trim(v('M2410_INPAT_FACILITY')) === 'NA' ? 'Transfer assessment must not have M2410 = NA.' : null) },
    ...FLAG_PAIRS.flatMap(([noId, yesId, flag, field, code]) => [
      { id: noId, code, pre: (v) => !missing(v(flag)) && !missing(v(field)),
        fail: (v) => (is(v(flag), '0') && !active(v(field)) ? field + ' cannot be the CMS skip value when ' + flag + '=0.' : null) },
      { id: yesId, code, pre: (v) => !missing(v(flag)) && !missing(v(field)),
        fail: (v) => (is(v(flag), '1') && active(v(field)) ? field + ' must have the CMS skip value when ' + flag + '=1.' : null) },
    ]),
    { id: '3550', code: 'M0065_MEDICAID_NUM',
      pre: (v) => is(v('M0065_MEDICAID_NA'), '0') && !missing(v('M0065_MEDICAID_NUM')),
      fail: (v) => (active(v('M0065_MEDICAID_NUM')) ? null : 'Medicaid number cannot be the CMS skip marker when no-Medicaid flag is 0.') },
    { id: '3560', code: 'M0065_MEDICAID_NUM',
      pre: (v) => is(v('M0065_MEDICAID_NA'), '1') && !missing(v('M0065_MEDICAID_NUM')),
      fail: (v) => (active(v('M0065_MEDICAID_NUM')) ? 'Medicaid number must be the CMS skip marker when no-Medicaid flag is 1.' : null) },
    { id: '3570', code: 'M0102_PHYSN_ORDRD_SOCROC_DT_NA',
      pre: (v) => active(v('M0102_PHYSN_ORDRD_SOCROC_DT')) && !missing(v('M0102_PHYSN_ORDRD_SOCROC_DT_NA')),
      fail: (v) => (is(v('M0102_PHYSN_ORDRD_SOCROC_DT_NA'), '0', '^') ? null
        : 'When an ordered SOC/ROC date is present, date-not-applicable flag must be 0 or CMS skip.') },
    { id: '3580', code: 'M0102_PHYSN_ORDRD_SOCROC_DT_NA',
      pre: (v) => is(v('M0102_PHYSN_ORDRD_SOCROC_DT'), '^') && !missing(v('M0102_PHYSN_ORDRD_SOCROC_DT_NA')),
      fail: (v) => (is(v('M0102_PHYSN_ORDRD_SOCROC_DT_NA'), '1') ? null
        : 'When ordered SOC/ROC date is a CMS skip, date-not-applicable flag must be 1.') },
    { id: '3590', code: 'M0104_PHYSN_RFRL_DT',
      pre: (v) => active(v('M0102_PHYSN_ORDRD_SOCROC_DT')) && !missing(v('M0104_PHYSN_RFRL_DT')),
      fail: (v) => (active(v('M0104_PHYSN_RFRL_DT')) ? 'Referral date must be a CMS skip when a physician-ordered date is present.' : null) },
    { id: '3600', code: 'M0104_PHYSN_RFRL_DT',
      pre: (v) => is(v('M0102_PHYSN_ORDRD_SOCROC_DT'), '^') && !missing(v('M0104_PHYSN_RFRL_DT')),
      fail: (v) => (active(v('M0104_PHYSN_RFRL_DT')) ? null : 'Referral date must be populated when physician-ordered date has CMS skip.') },
    { id: '3650', code: 'M1000_DC_NONE_14_DA',
      pre: (v) => is(v('M1000_DC_NONE_14_DA'), '0') && DC_CATEGORIES.every((t) => !missing(v(t))),
      fail: (v) => (DC_CATEGORIES.some((t) => is(v(t), '1')) ? null
        : 'At least one recent inpatient discharge category must be 1 when None is 0.') },
    { id: '3660', code: 'M1000_DC_NONE_14_DA',
      pre: (v) => is(v('M1000_DC_NONE_14_DA'), '1') && DC_CATEGORIES.some((t) => !missing(v(t))),
      fail: (v) => (DC_CATEGORIES.some((t) => !missing(v(t)) && !is(v(t), '0', '^'))
        ? 'Recent inpatient discharge categories must be 0 when None is 1.' : null) },
    elapsedRule('3280', '01', 'M0030_START_CARE_DT', 'M1005_INP_DISCHARGE_DT', 'M1005_INP_DISCHARGE_DT',
      'SOC date minus inpatient discharge', 0, 14, true),
    elapsedRule('3290', '03', 'M0032_ROC_DT', 'M1005_INP_DISCHARGE_DT', 'M1005_INP_DISCHARGE_DT',
      'ROC date minus inpatient discharge', 0, 14, true),
    elapsedRule('3320', '09', 'M0090_INFO_COMPLETED_DT', 'M0906_DC_TRAN_DTH_DT', 'M0090',
      'Assessment completion minus discharge date', 0, 2, true),
    { id: '3410', code: 'M0014_BRANCH_STATE',
      pre: (v) => !missing(v('M0016_BRANCH_ID')) && !is(v('M0016_BRANCH_ID'), 'N', 'P', '^') && !missing(v('M0014_BRANCH_STATE')),
      fail: (v) => (is(v('M0014_BRANCH_STATE'), '^') ? 'A standard branch ID requires a non-skip branch state.' : null) },
    { id: '3420', code: 'M0014_BRANCH_STATE',
      pre: (v) => is(v('M0016_BRANCH_ID'), 'N', 'P') && !missing(v('M0014_BRANCH_STATE')),
      fail: (v) => (is(v('M0014_BRANCH_STATE'), '^') ? null : 'Branch ID N/P requires CMS skip (^) for branch state.') },
    { id: '4171', code: 'M1322_NBR_PRSULC_STG1',
      pre: (v) => ['01', '03'].includes(v.reason) && is(v('M1324_STG_PRBLM_ULCER'), '01') && !missing(v('M1322_NBR_PRSULC_STG1')),
      fail: (v) => (countAboveZero(v('M1322_NBR_PRSULC_STG1')) ? null
        : 'Stage 1 as problematic stage requires more than 00 stage-1 ulcers.') },
    ...STAGE_COUNTS.map(([id, stageCode, stage, count]) => ({
      id, code: count,
      pre: (v) => WOUND_REASONS.includes(v.reason) && is(v('M1324_STG_PRBLM_ULCER'), stageCode) && !missing(v(count)),
      fail: (v) => (countAboveZero(v(count)) ? null : 'Stage ' + stage + ' requires a count greater than 00, not CMS skip (^).'),
    })),
    ...['M1332_NBR_STAS_ULCR', 'M1334_STUS_PRBLM_STAS_ULCR'].flatMap((item) => [
      { id: '4221', code: item,
        pre: (v) => WOUND_REASONS.includes(v.reason) && !missing(v(item)) && is(v('M1330_STAS_ULCR_PRSNT'), '00', '03'),
        fail: (v) => (is(v(item), '^') ? null : 'No observable stasis ulcers requires CMS skip (^) for related item.') },
      { id: '4231', code: item,
        pre: (v) => WOUND_REASONS.includes(v.reason) && !missing(v(item)) && is(v('M1330_STAS_ULCR_PRSNT'), '01', '02'),
        fail: (v) => (is(v(item), '^') ? 'Observable stasis ulcers require an entered related item.' : null) },
    ]),
    { id: '4241', code: 'M1342_STUS_PRBLM_SRGCL_WND',
      pre: (v) => WOUND_REASONS.includes(v.reason) && !missing(v('M1342_STUS_PRBLM_SRGCL_WND')) && is(v('M1340_SRGCL_WND_PRSNT'), '00', '02'),
      fail: (v) => (is(v('M1342_STUS_PRBLM_SRGCL_WND'), '^') ? null : 'No observable surgical wound requires CMS skip (^).') },
    { id: '4251', code: 'M1342_STUS_PRBLM_SRGCL_WND',
      pre: (v) => WOUND_REASONS.includes(v.reason) && !missing(v('M1342_STUS_PRBLM_SRGCL_WND')) && is(v('M1340_SRGCL_WND_PRSNT'), '01'),
      fail: (v) => (is(v('M1342_STUS_PRBLM_SRGCL_WND'), '^') ? 'Observable surgical wound requires an entered wound-status value.' : null) },
    { id: '4361', code: 'M1630_OSTOMY',
      pre: (v) => WOUND_REASONS.includes(v.reason) && !missing(v('M1630_OSTOMY')) && is(v('M1620_BWL_INCONT'), ...BOWEL_INCONTINENT),
      fail: (v) => (is(v('M1630_OSTOMY'), '00') ? null : 'Bowel-incontinence answer requires ostomy response 00.') },
    { id: '4371', code: 'M1630_OSTOMY',
      pre: (v) => WOUND_REASONS.includes(v.reason) && !missing(v('M1630_OSTOMY')) && is(v('M1620_BWL_INCONT'), 'NA'),
      fail: (v) => (is(v('M1630_OSTOMY'), '01', '02') ? null : 'Bowel ostomy requires ostomy response 01 or 02.') },
    { id: '4480', code: 'M2020_CRNT_MGMT_ORAL_MDCTN',
      pre: (v) => v.reason === '09' && !missing(v('M2020_CRNT_MGMT_ORAL_MDCTN')),
      fail: (v) => (is(v('M2020_CRNT_MGMT_ORAL_MDCTN'), '^') ? 'Discharge oral-medication management cannot be CMS skip (^).' : null) },
    { id: '4730', code: 'M0032_ROC_DT_NA', pre: (v) => v.reason === '01' && !missing(v('M0032_ROC_DT_NA')),
      fail: (v) => (is(v('M0032_ROC_DT_NA'), '1') ? null : 'Start-of-care assessment requires ROC not-applicable flag 1.') },
    { id: '4740', code: 'M0032_ROC_DT_NA', pre: (v) => v.reason === '03' && !missing(v('M0032_ROC_DT_NA')),
      fail: (v) => (is(v('M0032_ROC_DT_NA'), '0') ? null : 'Resumption-of-care assessment requires ROC not-applicable flag 0.') },
    referralRule('5340', '01', 'M0030_START_CARE_DT'),
    referralRule('5350', '03', 'M0032_ROC_DT'),
  ];

  // ---- evaluation ----------------------------------------------------------------------------

  function makeReader(values) {
    const has = (key) => Object.prototype.hasOwnProperty.call(values, key);
    const read = (tag) => {
      if (has(tag)) return asText(values[tag]);
      const local = localOf[tag];
      if (local && has(local)) return asText(values[local]);
      return undefined;
    };
    read.reason = trim(read('M0100_ASSMT_REASON')).padStart(2, '0');
    return read;
  }

  function check(catalog, assessment) {
    const values = assessment && assessment.values && typeof assessment.values === 'object' ? assessment.values : {};
    const v = makeReader(values);
    const attempted = new Set();
    const issues = [];
    for (const rule of RULES) {
      if (!rule.pre(v)) continue;
      attempted.add(rule.id);
      const detail = rule.fail(v);
      if (detail === null) continue;
      issues.push({
        editId: rule.id,
        code: rule.code,
        severity: WARNINGS.has(rule.id) ? 'warning' : 'error',
        kind: KIND,
        message: 'CMS edit ' + rule.id + ': ' + detail,
        source: 'oe_' + rule.id + '.html',
      });
    }
    return {
      version: '3.02.0',
      source: 'Official CMS OASIS-E2 v3.02.0 edit HTML',
      implementedEdits: known.length,
      runEditTypes: attempted.size,
      issues,
      officialSubmissionReady: false,
      disclaimer: 'Partial CMS-sourced draft validation. Not CMS submission certification.',
    };
  }

  const api = Object.freeze({
    check, normalizeDate, dateDiff, aliases, known,
    warnings: Object.freeze([...WARNINGS]),
    ruleIds: Object.freeze([...new Set(RULES.map((r) => r.id))]),
  });
  return api;
});
