/*
 * OASIS_RULES: which catalog items apply to an assessment's answers, whether an answer counts as
 * answered, and how far a draft has progressed.
 *
 * The server carries its own copy of these rules for its validation and the development XML. The
 * two copies agree on the shipped catalog except for these deliberate client behaviours, each
 * shown by a case of tests/fixtures/shared_rules_cases.json that both test suites read:
 *   - CMS skip-pattern decisions hide items here (OASIS_CMS_SKIP.hiddenReason); the server never
 *     consults them.
 *   - Rows with neither a reason list nor timepoints (the "CMS v3.02 · Calc" rows) never apply once
 *     a reason is chosen; the server lets them apply at every reason.
 *   - A non-text M0100 is read through its text form (["1"] reads as "1"); the server falls back to
 *     M0100_ASSMT_REASON instead.
 *   - Numbers, booleans and objects count as answered here; the server treats them as unanswered.
 *   - A showIf `values` condition against a list answer compares the elements joined by commas; on
 *     the server it never matches.
 *   - White space around the PHQ screening codes is removed before the code-set tests (see
 *     OASIS_VALIDATION.phqExtended); the server compares them as stored.
 *
 * Pure functions: nothing here changes the answers or items it is given, and no rule ever fills in
 * an answer that is missing.
 */
(function (root, factory) {
  var api = root.OASIS_RULES = factory(root, function need(name, file) { return root[name] || require(file); });
  if (typeof module === 'object' && module && module.exports) module.exports = api;
})(typeof window !== 'undefined' ? window : globalThis, function (root, need) {
  'use strict';

  // Reason codes that have a timepoint: the short form stored by M0100 and the two-character form
  // of M0100_ASSMT_REASON. Lookup is exact: " 1", "001" or "10" have no timepoint.
  var TIMEPOINT_BY_DIGIT = { '1': 'SOC', '3': 'ROC', '4': 'FU', '5': 'FU', '6': 'TRN', '7': 'TRN', '8': 'DAH', '9': 'DC' };

  // Without a reason only these three questions are asked, so a new draft starts with them.
  var ALWAYS_ASKED = { M0080: true, M0090: true, M0100: true };

  var PHQ_EXTENDED_ROW = /^D0150[C-I].$/;

  function own(map, key) {
    return map != null && Object.prototype.hasOwnProperty.call(map, key);
  }

  function answerOf(values, code) {
    return own(values, code) ? values[code] : undefined;
  }

  // White space, the same set the server trims: Unicode White_Space (which includes U+0085 next
  // line) plus U+FEFF, the invisible byte-order mark a paste can carry. String.prototype.trim
  // differs from it in both characters, so it is not used here.
  var SPACE = '\t\n\u000B\f\r \u0085\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF';
  var EDGE_SPACE = new RegExp('^[' + SPACE + ']+|[' + SPACE + ']+$', 'g');

  function trimSpace(text) {
    return String(text).replace(EDGE_SPACE, '');
  }

  function answered(value) {
    if (value === null || value === undefined) return false;
    if (Array.isArray(value)) return value.length > 0;
    return trimSpace(value) !== '';
  }

  // The assessment's reason text: M0100 when it holds anything non-empty (read through its text
  // form), else M0100_ASSMT_REASON when that is text, else "". Nothing is trimmed here.
  function reason(values) {
    var local = answerOf(values, 'M0100');
    if (local !== null && local !== undefined) {
      var text = String(local);
      if (text !== '') return text;
    }
    var official = answerOf(values, 'M0100_ASSMT_REASON');
    return typeof official === 'string' ? official : '';
  }

  function timepoint(reasonValue) {
    if (reasonValue === null || reasonValue === undefined) return null;
    var text = String(reasonValue);
    if (text.length === 2 && text.charAt(0) === '0') text = text.charAt(1);
    if (text.length !== 1) return null;
    return own(TIMEPOINT_BY_DIGIT, text) ? TIMEPOINT_BY_DIGIT[text] : null;
  }

  function timepointOf(values) {
    return timepoint(reason(values));
  }

  function nonEmptyList(list) {
    return Array.isArray(list) && list.length > 0 ? list : null;
  }

  function skipModule() {
    var skip = root.OASIS_CMS_SKIP;
    return skip && typeof skip.hiddenReason === 'function' ? skip : null;
  }

  function phqModule() {
    var validation = root.OASIS_VALIDATION;
    return validation && typeof validation.phqExtended === 'function' ? validation : null;
  }

  // The CMS skip engine's reason for hiding an item ("" when it has none or is not loaded).
  function skipReason(itemOrCode, values) {
    var skip = skipModule();
    if (!skip) return '';
    var code = itemOrCode && typeof itemOrCode === 'object' ? itemOrCode.code : itemOrCode;
    if (typeof code !== 'string' || code === '') return '';
    var why = skip.hiddenReason(code, values || {});
    return typeof why === 'string' ? why : (why ? String(why) : '');
  }

  function showIfHolds(condition, values) {
    var controlling = answerOf(values, condition.field);
    if (condition.empty === true && answered(controlling)) return false;
    if (condition.notEmpty === true && !answered(controlling)) return false;
    var allowed = nonEmptyList(condition.values);
    if (allowed) {
      var compared = Array.isArray(controlling) ? controlling.join(',') : controlling;
      if (typeof compared !== 'string' || allowed.indexOf(compared) < 0) return false;
    }
    var refused = nonEmptyList(condition.notValues);
    if (refused) {
      if (Array.isArray(controlling)) {
        for (var i = 0; i < controlling.length; i++) {
          if (typeof controlling[i] === 'string' && refused.indexOf(controlling[i]) >= 0) return false;
        }
      } else {
        var text = controlling === null || controlling === undefined ? '' : String(controlling);
        if (refused.indexOf(text) >= 0) return false;
      }
    }
    return true;
  }

  function applicable(item, values) {
    if (!item || typeof item !== 'object') return false;
    var answers = values || {};
    if (item.legacy === true) return false;

    var reasonText = reason(answers);
    var point = timepoint(reasonText);
    if (point === null) return own(ALWAYS_ASKED, item.code);

    var reasons = nonEmptyList(item.cmsRFAs) || nonEmptyList(item.cmsReferenceRFA);
    if (reasons) {
      var padded = reasonText.length === 1 ? '0' + reasonText : reasonText;
      if (reasons.indexOf(padded) < 0) return false;
    } else {
      // No reason flags and no timepoints: nothing to match, so the row stays out of the draft.
      var points = nonEmptyList(item.timepoints);
      if (!points || points.indexOf(point) < 0) return false;
    }

    if (typeof item.code === 'string' && PHQ_EXTENDED_ROW.test(item.code)) {
      var phq = phqModule();
      if (phq && !phq.phqExtended(answers)) return false;
    }

    if (skipReason(item.code, answers) !== '') return false;

    if (item.showIf && typeof item.showIf === 'object') return showIfHolds(item.showIf, answers);
    return true;
  }

  function visible(items, values) {
    var answers = values || {};
    var list = Array.isArray(items) ? items : [];
    var out = [];
    for (var i = 0; i < list.length; i++) {
      if (applicable(list[i], answers)) out.push(list[i]);
    }
    return out;
  }

  function count(items, values) {
    var answers = values || {};
    var shown = visible(items, answers);
    var done = 0;
    for (var i = 0; i < shown.length; i++) {
      if (answered(answerOf(answers, shown[i].code))) done++;
    }
    return { total: shown.length, answered: done };
  }

  // Whole percent, a half rounding up; integer arithmetic keeps 1 of 8 at 13 on every engine.
  function percentage(done, total) {
    if (!total) return 0;
    return Math.floor((200 * done + total) / (2 * total));
  }

  function progress(items, values) {
    var counted = count(items, values);
    return { total: counted.total, answered: counted.answered, percentage: percentage(counted.answered, counted.total) };
  }

  return Object.freeze({
    answered: answered,
    trimSpace: trimSpace,
    reason: reason,
    timepoint: timepoint,
    timepointOf: timepointOf,
    applicable: applicable,
    visible: visible,
    count: count,
    progress: progress,
    percentage: percentage,
    skipReason: skipReason
  });
});
