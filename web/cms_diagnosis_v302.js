/*
 * OASIS_CMS_DIAGNOSIS_V302: ICD-10-CM diagnosis codes in the eight-character form the OASIS XML
 * uses: the first three characters, a decimal point, the rest, and carets to fill eight
 * ("I10" -> "I10.^^^^"). A skipped secondary diagnosis is the single "^"; the primary diagnosis
 * may not be skipped.
 *
 * Results are values, never exceptions: {ok: true, value} or {ok: false, error}.
 */
(function (root, factory) {
  var api = root.OASIS_CMS_DIAGNOSIS_V302 = factory(root, function need(name, file) { return root[name] || require(file); });
  if (typeof module === 'object' && module && module.exports) module.exports = api;
})(typeof window !== 'undefined' ? window : globalThis, function (root, need) {
  'use strict';

  var PRIMARY_TAG = 'M1021_PRIMARY_DIAG_ICD';
  var ICD_TAGS = Object.freeze([PRIMARY_TAG, 'M1023_OTH_DIAG1_ICD', 'M1023_OTH_DIAG2_ICD', 'M1023_OTH_DIAG3_ICD',
    'M1023_OTH_DIAG4_ICD', 'M1023_OTH_DIAG5_ICD']);

  var MSG_PRIMARY_SKIP = 'Primary ICD-10-CM diagnosis cannot be skipped.';
  var MSG_BLANK = 'ICD-10-CM diagnosis is blank. Supply a code or a documented secondary-diagnosis skip.';
  var MSG_SHAPE = 'ICD-10-CM code must have 3\u20137 alphanumeric characters; dot only after the third position.';

  // A letter and two letters or digits; then nothing, one to four more after an optional dot, or a
  // lone dot; then any carets (whose count is checked against the encoding afterwards).
  var SHAPE = /^([A-Z][A-Z0-9]{2})(?:\.?([A-Z0-9]{1,4})|\.)?(\^*)$/;

  function format(value, optional) {
    var s = String(value === null || value === undefined ? '' : value).trim().toUpperCase();
    if (s === '^') return optional ? { ok: true, value: '^' } : { ok: false, error: MSG_PRIMARY_SKIP };
    if (s === '') return { ok: false, error: MSG_BLANK };
    var m = SHAPE.exec(s);
    if (!m) return { ok: false, error: MSG_SHAPE };
    var rest = m[2] || '';
    var encoded = m[1] + '.' + rest;
    while (encoded.length < 8) encoded += '^';
    if (m[3] && s !== encoded) {
      return { ok: false, error: 'Existing ICD-10-CM caret padding is malformed; expected ' + encoded + '.' };
    }
    return { ok: true, value: encoded };
  }

  function isIcdTag(tag) {
    return ICD_TAGS.indexOf(tag) !== -1;
  }

  function normalizeTag(tag, value) {
    if (!isIcdTag(tag)) return { ok: true, value: value };
    return format(value, tag !== PRIMARY_TAG);
  }

  // Messages for a value read from XML: empty when it is already the exact encoding.
  function validateSerialized(tag, text) {
    if (!isIcdTag(tag)) return [];
    var raw = text === null || text === undefined ? '' : String(text);
    var r = format(raw, tag !== PRIMARY_TAG);
    if (!r.ok) return [r.error];
    if (r.value !== raw) {
      return ['ICD XML value is not in CMS eight-character decimal/caret encoding (expected ' + r.value + ').'];
    }
    return [];
  }

  return {
    ICD_TAGS: ICD_TAGS,
    PRIMARY_TAG: PRIMARY_TAG,
    isIcdTag: isIcdTag,
    format: format,
    normalizeTag: normalizeTag,
    validateSerialized: validateSerialized
  };
});
