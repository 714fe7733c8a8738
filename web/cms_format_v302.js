/* KAVEL | Halvane: CMS OASIS-E2 v3.02.0 format and control edits.
 * Field widths, published code lists, dates, numbers and character sets of the stored values,
 * plus the submission control items (agency ID, vendor product, transaction type and correction
 * number). Items not active for the assessment's reason are left alone: their values are not
 * part of that record. Advisories on a draft, never a submission verdict. */
(function (root, factory) {
  var api = root.OASIS_CMS_FORMAT = factory(root, function need(name, file) { return root[name] || require(file); });
  if (typeof module === 'object' && module && module.exports) module.exports = api;
})(typeof window !== 'undefined' ? window : globalThis, function (root, need) {
  'use strict';

  const KIND = 'cms-v302-format-control';
  const M1311_COUNTS = [
    'M1311_NBR_PRSULC_STG2_A1', 'M1311_NBR_ULC_SOCROC_STG2_A2', 'M1311_NBR_PRSULC_STG3_B1',
    'M1311_NBR_ULC_SOCROC_STG3_B2', 'M1311_NBR_PRSULC_STG4_C1', 'M1311_NBR_ULC_SOCROC_STG4_C2',
    'M1311_NSTG_DRSG_D1', 'M1311_NSTG_DRSG_SOCROC_D2', 'M1311_NSTG_CVRG_E1', 'M1311_NSTG_CVRG_SOCROC_E2',
    'M1311_NSTG_DEEP_TSUE_F1', 'M1311_NSTG_DEEP_TSUE_SOCROC_F2',
  ];
  // A count may be written with or without leading zeros ("0" and "00" are the same number).
  const zeroCount = (text) => /^[0-9]+$/.test(text) && Number(text) === 0;
  const NUMERIC_ITEMS = ['CORRECTION_NUM', 'C0500', 'D0160', 'M1060_HEIGHT_A', 'M1060_WEIGHT_B', ...M1311_COUNTS];
  // Control and trailer items whose values the record builder writes itself; a code list check on
  // them would only repeat what the builder guarantees.
  const CODE_LIST_EXCLUDED = new Set(['ITM_SET_VRSN_CD', 'SPEC_VRSN_CD', 'BIRTHDATE_SUBM_IND', 'DATA_END_INDICATOR', 'CR', 'LF']);
  const CODE_LIST = 'every Code and Checklist field in item sequence';

  // The edit table: id, CMS severity, items. The last eleven are listed for completeness; the
  // conditional edit module runs them.
  const EDIT_TABLE = [
    ['3010', 'fatal', ['NATL_PRVDR_ID', 'SFW_ID', 'M0018_PHYSICIAN_ID', 'M0064_SSN']],
    ['3060', 'fatal', CODE_LIST],
    ['3070', 'fatal', ['M0030_START_CARE_DT', 'M0032_ROC_DT', 'M0090_INFO_COMPLETED_DT', 'M0102_PHYSN_ORDRD_SOCROC_DT',
      'M0104_PHYSN_RFRL_DT', 'M1005_INP_DISCHARGE_DT', 'M0906_DC_TRAN_DTH_DT', 'M1307_OLDST_STG2_ONST_DT']],
    ['3080', 'fatal', ['M0066_PAT_BIRTH_DT']],
    ['3090', 'fatal', NUMERIC_ITEMS],
    ['3100', 'fatal', NUMERIC_ITEMS],
    ['3120', 'fatal', ['M0010_CCN', 'M0063_MEDICARE_NUM', 'M0065_MEDICAID_NUM']],
    ['3130', 'fatal', ['SFW_PROD_VRSN_CD', 'M0040_PAT_FNAME', 'M0040_PAT_LNAME', 'M0040_PAT_SUFFIX']],
    ['3140', 'fatal', ['M0040_PAT_MI']],
    ['3150', 'fatal', ['SFW_EMAIL_ADR']],
    ['3180', 'fatal', ['HHA_AGENCY_ID']],
    ['3210', 'fatal', ['HHA_AGENCY_ID', 'SFW_NAME', 'SFW_EMAIL_ADR', 'SFW_PROD_NAME', 'SFW_PROD_VRSN_CD', 'ACY_DOC_CD',
      'M0016_BRANCH_ID', 'M0020_PAT_ID', 'M0040_PAT_FNAME', 'M0040_PAT_MI', 'M0040_PAT_LNAME', 'M0040_PAT_SUFFIX',
      'M0063_MEDICARE_NUM', 'M0065_MEDICAID_NUM', 'A1110A']],
    ['3220', 'fatal', ['SFW_PROD_NAME', 'SFW_PROD_VRSN_CD']],
    ['3230', 'fatal', ['SFW_PROD_NAME', 'SFW_PROD_VRSN_CD']],
    ['3330', 'warning', ['TRANS_TYPE_CD', 'M0090_INFO_COMPLETED_DT']],
    ['3340', 'fatal', ['TRANS_TYPE_CD', 'CORRECTION_NUM']],
    ['3341', 'fatal', ['TRANS_TYPE_CD', 'CORRECTION_NUM']],
    ...['4030', '4040', '4400', '4410', '4421', '4431', '4441', '4531', '4541', '4550', '4560'].map((id) => [id, 'fatal', []]),
  ];

  const SPECIAL = new Set(['^', '-', 'NA', 'UK', '99', '999', '9999']);
  const TEXT_CHARS = /^[A-Za-z0-9@'/+,. _-]*$/;
  const TEXT_CHARS_NO_DASH = /^[A-Za-z0-9@'/+,. _]*$/;
  const EMAIL_FORBIDDEN = /[\s\x00-\x1f\x7f'",;:\\()[\]{}<>]/;

  // ---- dates ---------------------------------------------------------------------------------

  function realDate(year, month, day) {
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    const d = new Date(Date.UTC(2000, month - 1, day));
    d.setUTCFullYear(year);
    return d.getUTCFullYear() === year && d.getUTCMonth() === month - 1 && d.getUTCDate() === day;
  }

  function eightDigitDate(text) {
    return /^\d{8}$/.test(text) && realDate(Number(text.slice(0, 4)), Number(text.slice(4, 6)), Number(text.slice(6, 8)));
  }

  // YYYYMMDD or YYYY-MM-DD forming a real calendar date.
  function validDate(text) {
    if (typeof text !== 'string') return false;
    return eightDigitDate(text.trim().replace(/-/g, ''));
  }

  // Birth date in one of the three published forms: YYYY, YYYYMM or YYYYMMDD.
  function validPartialDOB(text) {
    if (typeof text !== 'string') return false;
    const v = text.trim().replace(/-/g, '');
    if (/^\d{4}$/.test(v)) return Number(v) >= 1800;
    if (/^\d{6}$/.test(v)) {
      const month = Number(v.slice(4, 6));
      return Number(v.slice(0, 4)) >= 1800 && month >= 1 && month <= 12;
    }
    return eightDigitDate(v);
  }

  function dayNumber(ymd) {
    const d = new Date(Date.UTC(2000, Number(ymd.slice(4, 6)) - 1, Number(ymd.slice(6, 8))));
    d.setUTCFullYear(Number(ymd.slice(0, 4)));
    return Math.round(d.getTime() / 86400000);
  }

  // ---- reference -----------------------------------------------------------------------------

  let context = null;
  function reference() {
    if (context) return context;
    const ref = need('OASIS_CMS_V302', './cms_v302_reference.js');
    const order = need('OASIS_CMS_ORDER_V302', './cms_order_v302.js');
    if (!ref || !ref.fields || !order || !Array.isArray(order.tags)) return null;
    const fields = ref.fields;
    const codeList = order.tags.filter((tag) => {
      const f = Object.prototype.hasOwnProperty.call(fields, tag) ? fields[tag] : null;
      return f && (f.kind === 'Code' || f.kind === 'Checklist') && !CODE_LIST_EXCLUDED.has(tag);
    });
    const edits = EDIT_TABLE.map(([id, cmsSeverity, items]) => Object.freeze({
      id, cmsSeverity, items: Object.freeze(items === CODE_LIST ? codeList : items.slice()),
    }));
    context = { fields, rfaCodes: ref.rfaCodes || {}, codeList, edits, byId: new Map(edits.map((e) => [e.id, e])) };
    return context;
  }

  function field(ctx, tag) {
    return Object.prototype.hasOwnProperty.call(ctx.fields, tag) ? ctx.fields[tag] : null;
  }

  const isBound = (label) => /minimum value|maximum value/i.test(String(label || ''));

  function bounds(entry) {
    let min = null;
    let max = null;
    for (const [value, label] of entry.choices || []) {
      if (/minimum value/i.test(String(label || ''))) min = Number(value);
      else if (/maximum value/i.test(String(label || ''))) max = Number(value);
    }
    return { min, max };
  }

  function isSpecial(entry, v) {
    return SPECIAL.has(v) && (entry.choices || []).some(([value, label]) => value === v && !isBound(label));
  }

  function validEmail(v) {
    if (EMAIL_FORBIDDEN.test(v)) return false;
    const at = v.indexOf('@');
    if (at <= 0 || at !== v.lastIndexOf('@')) return false;
    const domain = v.slice(at + 1);
    return domain.includes('.') && !domain.startsWith('.') && !domain.endsWith('.');
  }

  const codePoints = (v) => [...v].length;

  // Per-item checks of step 1: value v (trimmed, not special), entry, width m -> detail or null.
  const ITEM_CHECKS = {
    3010: (v, entry, m) => (codePoints(v) === m ? null : 'Exact field width must equal ' + m + ' characters.'),
    3060: (v, entry) => ((entry.choices || []).some(([value]) => value === v) ? null : 'Not in published item value codes.'),
    3070: (v) => (eightDigitDate(v.replace(/-/g, '')) ? null : 'Invalid YYYYMMDD date.'),
    3080: (v) => (validPartialDOB(v) ? null : 'Invalid partial birth date (YYYY, YYYYMM or YYYYMMDD).'),
    3090: (v, entry, m) => {
      if (entry.kind !== 'Number') return null;
      const { min, max } = bounds(entry);
      const bad = !/^\d+(\.\d+)?$/.test(v) || codePoints(v) > m
        || (min !== null && Number(v) < min) || (max !== null && Number(v) > max);
      return bad ? 'Number is outside the official allowable min/max range or format.' : null;
    },
    3100: (v) => (/^\d+$/.test(v) ? null : 'A non-negative integer without sign or decimal is required.'),
    3120: (v) => (/^[A-Za-z0-9]*$/.test(v) ? null : 'Only ASCII letters and digits are allowed.'),
    3130: (v) => (TEXT_CHARS.test(v) ? null : 'Invalid character for text item.'),
    3140: (v) => (TEXT_CHARS_NO_DASH.test(v) ? null : 'Invalid character for this text item.'),
    3150: (v) => (validEmail(v) ? null : 'Invalid email address characters/format.'),
    3210: (v, entry, m) => (codePoints(v) > m ? 'Text exceeds official maximum length ' + m + '.' : null),
  };
  const ITEM_EDIT_ORDER = ['3010', '3060', '3070', '3080', '3090', '3100', '3120', '3130', '3140', '3150', '3210'];

  function asText(value) {
    if (value === undefined || value === null) return '';
    if (Array.isArray(value)) return value.map(String).join(',');
    return String(value);
  }

  function check(values) {
    const source = values && typeof values === 'object' ? values : {};
    const raw = (tag) => (Object.prototype.hasOwnProperty.call(source, tag) ? asText(source[tag]) : undefined);
    const text = (tag) => {
      const v = raw(tag);
      if (tag === 'M0100_ASSMT_REASON' && (v === undefined || v.trim() === '')) {
        const local = raw('M0100');
        if (local !== undefined && local.trim() !== '') return local.trim().padStart(2, '0');
      }
      return v;
    };
    const reasonText = text('M0100_ASSMT_REASON');
    const reason = reasonText === undefined ? '' : reasonText.trim().padStart(2, '0');

    const issues = [];
    const attempted = new Set();
    const reported = new Set();
    const ctx = reference();
    const severityOf = (id) => (ctx && ctx.byId.get(id) && ctx.byId.get(id).cmsSeverity === 'warning' ? 'warning' : 'error');
    const report = (id, code, detail) => {
      const key = id + '\u0000' + code;
      if (reported.has(key)) return;
      reported.add(key);
      issues.push({
        editId: id, code, severity: severityOf(id), kind: KIND,
        message: 'CMS edit ' + id + ': ' + detail, source: 'oe_' + id + '.html',
      });
    };

    if (ctx) {
      const reasonKnown = Object.prototype.hasOwnProperty.call(ctx.rfaCodes, reason);
      for (const id of ITEM_EDIT_ORDER) {
        for (const tag of ctx.byId.get(id).items) {
          const value = text(tag);
          if (value === undefined || value.trim() === '') continue;
          const entry = field(ctx, tag);
          if (!entry) continue;
          if (reasonKnown && !(entry.rfas || []).includes(reason)) continue;
          attempted.add(id);
          const v = value.trim();
          if (isSpecial(entry, v)) continue;
          const m = entry.length > 0 ? entry.length : 100;
          const detail = ITEM_CHECKS[id](v, entry, m);
          if (detail !== null) report(id, tag, detail);
        }
      }
      if (reasonKnown && reason !== 'XX') {
        attempted.add('3180');
        const agency = (text('HHA_AGENCY_ID') || '').trim();
        if (agency === '' || agency === '^') report('3180', 'HHA_AGENCY_ID', 'Agency submission ID is required in an OASIS file.');
      }
    }

    const product = text('SFW_PROD_NAME');
    const productVersion = text('SFW_PROD_VRSN_CD');
    if (product !== undefined && productVersion !== undefined) {
      const name = product.trim();
      const version = productVersion.trim();
      if (name === '^') {
        attempted.add('3220');
        if (version !== '^') report('3220', 'SFW_PROD_VRSN_CD', 'Vendor version must be ^ when product name is ^.');
      } else if (name !== '') {
        attempted.add('3230');
        if (version === '' || version === '^') report('3230', 'SFW_PROD_VRSN_CD', 'Product version required when product name is supplied.');
      }
    }

    const t = (text('TRANS_TYPE_CD') || '').trim();
    const c = (text('CORRECTION_NUM') || '').trim();
    if (t === '1') {
      attempted.add('3340');
      if (c !== '' && !zeroCount(c)) report('3340', 'CORRECTION_NUM', 'New record requires correction number 00.');
    } else if (t === '2' || t === '3') {
      attempted.add('3341');
      if (zeroCount(c)) report('3341', 'CORRECTION_NUM', 'Modification/inactivation cannot have correction number 00.');
    }

    if (t === '1') {
      const submitted = (text('SUBMSN_DT') || '').trim();
      const completed = (text('M0090_INFO_COMPLETED_DT') || '').trim();
      if (eightDigitDate(submitted) && eightDigitDate(completed)) {
        attempted.add('3330');
        if (dayNumber(submitted) - dayNumber(completed) > 30) {
          report('3330', 'SUBMSN_DT', 'Submission exceeds the 30-day target from assessment completion.');
        }
      }
    }

    return {
      issues,
      implementedEdits: EDIT_TABLE.length,
      attemptedEdits: attempted.size,
      source: 'User-provided CMS E2 v3.02.0 edit HTML',
      officialSubmissionReady: false,
    };
  }

  const api = {
    check, validDate, validPartialDOB,
    get edits() { const ctx = reference(); return ctx ? ctx.edits : []; },
    get codeListItems() { const ctx = reference(); return ctx ? ctx.codeList.slice() : []; },
  };
  Object.freeze(api);
  return api;
});
