/*
 * OASIS_VALIDATION: the page's own preview screening of an assessment draft.
 *
 * These findings are shown beside the questions, counted on the review page and sent with the
 * validation report. They are a screening aid with their own wording and scope, separate from the
 * server's checks and from the CMS edit checks, and they never declare a draft ready for
 * submission.
 *
 * Pure functions: the items, answers and patient passed in are only read.
 */
(function (root, factory) {
  var api = root.OASIS_VALIDATION = factory(root, function need(name, file) { return root[name] || require(file); });
  if (typeof module === 'object' && module && module.exports) module.exports = api;
})(typeof window !== 'undefined' ? window : globalThis, function (root, need) {
  'use strict';

  var rulesModule = null;
  function rules() {
    if (root.OASIS_RULES) return root.OASIS_RULES;
    // Outside the page (Node) the rules are loaded through the module loader instead.
    if (!rulesModule && typeof require === 'function') rulesModule = require('./rules.js');
    return rulesModule;
  }

  var PHQ_LETTERS = ['A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'];
  var PHQ_EXTENDED_LETTERS = ['C', 'D', 'E', 'F', 'G', 'H', 'I'];
  var BIMS_COMPONENTS = ['C0200', 'C0300A', 'C0300B', 'C0300C', 'C0400A', 'C0400B', 'C0400C'];
  var HIGH_RISK_CLASSES = ['N0415A1', 'N0415E1', 'N0415F1', 'N0415H1', 'N0415I1', 'N0415J1'];
  var FALL_INJURIES = ['J1900A', 'J1900B', 'J1900C'];

  // Responses that mean "none of these" or "unknown" and so cannot be combined with another choice.
  var EXCLUSIVE_CODES = Object.freeze({
    M1028: Object.freeze(['3']),
    M0150: Object.freeze(['0', 'UK']),
    A1010: Object.freeze(['X', 'Y', 'Z']),
    A1005: Object.freeze(['X', 'Y']),
    GG0110: Object.freeze(['Z'])
  });

  var ICD10_SYNTAX = /^[A-TV-Z][0-9][A-Z0-9](\.?[A-Z0-9]{1,4})?$/;
  var DIAGNOSIS_CODE_KEY = /^M102[13]_[A-F]_CODE$/;
  var WHOLE_NUMBER = /^[+-]?[0-9]+$/;

  var FORMAT_CHECKS = [
    { code: 'M0010', pattern: /^[0-9]{6}$/ },
    { code: 'M0018', pattern: /^(?:[0-9]{10}|UK)$/ },
    { code: 'M0060', pattern: /^[0-9]{5}(?:-?[0-9]{4})?$/ }
  ];

  var MSG = {
    name: 'First and last name are required.',
    required: 'Required for this preview assessment type.',
    format: 'Format does not match the expected preview pattern.',
    date: 'Enter an actual calendar date (YYYY-MM-DD).',
    future: 'Assessment completion date cannot be in the future.',
    birth: 'Birth date cannot follow the assessment completion date.',
    startOfCare: 'Start-of-care date follows the completion date.',
    legacy: 'Saved legacy text is retained for reference but is NOT a coded CMS item.',
    hidden: 'An answer remains for a question hidden by current branching. It is retained, but not counted.',
    duplicate: 'Duplicate values selected.',
    exclusive: 'A mutually exclusive response is selected with another option.',
    phqAbsent: 'Frequency should be 0 when symptom presence is No.',
    phqNoResponse: 'Frequency must be blank when there was no response.',
    phqMissing: 'Enter a frequency when symptom is present.',
    phqExtended: 'Extended PHQ answers are stored but not currently applicable.',
    phqTotal: 'Total score must be 00–27 or 99.',
    icd: 'ICD-10-CM syntax appears invalid. This does not verify code-set membership.',
    primaryDiagnosis: 'Primary diagnosis must not begin with V, W, X, or Y.',
    drugClass: 'None-of-the-above conflicts with a selected medication class.',
    falls: 'Falls = No conflicts with stored fall injury categories.'
  };

  function own(map, key) {
    return map != null && Object.prototype.hasOwnProperty.call(map, key);
  }

  function raw(values, code) {
    return own(values, code) ? values[code] : undefined;
  }

  // Text form of an answer with surrounding white space removed; absent answers read as "".
  function text(value) {
    if (value === null || value === undefined) return '';
    return String(value).trim();
  }

  function pad2(n) {
    return n < 10 ? '0' + n : String(n);
  }

  function isoDay(d) {
    var y = d.getUTCFullYear();
    var ys = y >= 0 && y <= 9999 ? ('000' + y).slice(-4) : String(y);
    return ys + '-' + pad2(d.getUTCMonth() + 1) + '-' + pad2(d.getUTCDate());
  }

  // A calendar date at 12:00 UTC, so that the day never shifts in any time zone; null unless the
  // trimmed text is YYYY-MM-DD naming a real day (2026-02-30 does not).
  function date(value) {
    if (value === null || value === undefined || Array.isArray(value)) return null;
    var t = String(value).trim();
    var m = /^([0-9]{4})-([0-9]{2})-([0-9]{2})$/.exec(t);
    if (!m) return null;
    var d = new Date(Date.UTC(2000, 0, 1, 12, 0, 0));
    d.setUTCFullYear(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
    return isoDay(d) === t ? d : null;
  }

  function localToday(now) {
    var d = now instanceof Date ? now : new Date();
    return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate());
  }

  function phqExtended(values) {
    var answers = values || {};
    var rulesApi = rules();
    var a1 = raw(answers, 'D0150A1');
    var b1 = raw(answers, 'D0150B1');
    var a2 = raw(answers, 'D0150A2');
    var b2 = raw(answers, 'D0150B2');
    var screening = ['0', '1', '9'];
    if (screening.indexOf(text(a1)) < 0 || screening.indexOf(text(b1)) < 0) return false;
    var a1NoResponse = a1 !== undefined && a1 !== null && String(a1) === '9';
    var b1NoResponse = b1 !== undefined && b1 !== null && String(b1) === '9';
    if (a1NoResponse && b1NoResponse) return false;
    if (!a1NoResponse && !rulesApi.answered(a2)) return false;
    if (!b1NoResponse && !rulesApi.answered(b2)) return false;
    var low = ['0', '1'];
    return !(low.indexOf(text(a2)) >= 0 && low.indexOf(text(b2)) >= 0);
  }

  function elementsOf(value) {
    return Array.isArray(value) ? value : [value];
  }

  function check(items, values, patient, options) {
    var catalog = Array.isArray(items) ? items : [];
    var answers = values || {};
    var person = patient || {};
    var opts = options || {};
    var rulesApi = rules();
    var answered = rulesApi.answered;
    var findings = [];
    var seen = {};

    function add(code, message, severity, rule) {
      var key = code + '\u0000' + message;
      if (own(seen, key)) return;
      seen[key] = true;
      findings.push({ code: code, message: message, severity: severity || 'error', rule: rule || 'PREVIEW' });
    }
    function has(code) {
      return answered(raw(answers, code));
    }
    function is(code, expected) {
      return text(raw(answers, code)) === expected;
    }

    // The screening's timepoint follows the local reason question only.
    var point = rulesApi.timepoint(text(raw(answers, 'M0100')));

    // 1. Patient name
    if (text(person.first) === '' || text(person.last) === '') add('PATIENT', MSG.name);

    // 2. Required items for the timepoint
    var required = ['M0080', 'M0090', 'M0100'];
    if (point === 'SOC') required.push('M0010', 'M0020', 'M0030');
    else if (point === 'ROC') required.push('M0032');
    else if (point === 'TRN' || point === 'DC' || point === 'DAH') required.push('M0906');
    required.forEach(function (code) { if (!has(code)) add(code, MSG.required); });

    // 3. Identifier formats, at every timepoint
    FORMAT_CHECKS.forEach(function (f) {
      if (has(f.code) && !f.pattern.test(text(raw(answers, f.code)))) add(f.code, MSG.format);
    });

    // 4. Calendar dates
    catalog.forEach(function (item) {
      if (!item || item.type !== 'date') return;
      if (!has(item.code) || !rulesApi.applicable(item, answers)) return;
      if (!date(raw(answers, item.code))) add(item.code, MSG.date);
    });

    // 5-7. Date order. A completion date is "in the future" only once it is after the user's own
    // calendar day, so a draft dated today is never flagged, whatever the hour or time zone.
    var completed = date(raw(answers, 'M0090'));
    if (completed && text(raw(answers, 'M0090')) > localToday(opts.now)) add('M0090', MSG.future);
    var born = date(raw(answers, 'M0066'));
    if (born && completed && born.getTime() > completed.getTime()) add('M0066', MSG.birth);
    var started = date(raw(answers, 'M0030'));
    if (started && completed && started.getTime() > completed.getTime()) add('M0030', MSG.startOfCare, 'warning');

    // 8. Every stored answer against its item
    catalog.forEach(function (item) {
      if (!item || typeof item.code !== 'string') return;
      var value = raw(answers, item.code);
      if (!answered(value)) return;
      if (item.legacy === true) {
        add(item.code, MSG.legacy, 'warning', 'LEGACY');
        return;
      }
      if (!rulesApi.applicable(item, answers)) {
        if (point && Array.isArray(item.timepoints) && item.timepoints.indexOf(point) >= 0) {
          add(item.code, MSG.hidden, 'warning', 'SKIP');
        }
        return;
      }
      if (item.type !== 'select' && item.type !== 'multiselect') return;
      var allowed = (Array.isArray(item.options) ? item.options : []).map(function (o) {
        return Array.isArray(o) ? String(o[0]) : String(o);
      });
      var picked = elementsOf(value).map(text);
      for (var i = 0; i < picked.length; i++) {
        if (allowed.indexOf(picked[i]) < 0) {
          add(item.code, 'Unrecognized response code: ' + picked[i] + '.', 'error', 'OPTIONS');
          break;
        }
      }
      if (item.type === 'multiselect') {
        var distinct = picked.filter(function (v, idx) { return picked.indexOf(v) === idx; });
        if (distinct.length !== picked.length) add(item.code, MSG.duplicate, 'error', 'OPTIONS');
        var exclusive = own(EXCLUSIVE_CODES, item.code) ? EXCLUSIVE_CODES[item.code] : [];
        if (distinct.length > 1 && distinct.some(function (v) { return exclusive.indexOf(v) >= 0; })) {
          add(item.code, MSG.exclusive, 'error', 'EXCLUSIVE');
        }
      }
    });

    // 9. PHQ presence/frequency pairs
    PHQ_LETTERS.forEach(function (letter) {
      var presence = text(raw(answers, 'D0150' + letter + '1'));
      var freqCode = 'D0150' + letter + '2';
      var freqPresent = has(freqCode);
      if (presence === '0' && freqPresent && !is(freqCode, '0')) add(freqCode, MSG.phqAbsent);
      if (presence === '9' && freqPresent) add(freqCode, MSG.phqNoResponse);
      if (presence === '1' && !freqPresent) add(freqCode, MSG.phqMissing, 'warning');
    });

    // 10. Extended PHQ answers kept while the interview stopped after the screening questions
    if (!phqExtended(answers)) {
      PHQ_EXTENDED_LETTERS.forEach(function (letter) {
        var code = 'D0150' + letter + '1';
        if (has(code)) add(code, MSG.phqExtended, 'warning', 'SKIP');
      });
    }

    // 11. PHQ total
    if (has('D0160')) {
      var total = text(raw(answers, 'D0160'));
      if (!/^[0-9]{1,2}$/.test(total) || (Number(total) > 27 && total !== '99')) add('D0160', MSG.phqTotal);
    }

    // 12. BIMS total against its components; a dash component leaves the total unchecked
    var bimsCodes = BIMS_COMPONENTS.concat(['C0500']);
    if (bimsCodes.every(has)) {
      var parts = BIMS_COMPONENTS.map(function (code) { return text(raw(answers, code)); });
      if (parts.every(function (p) { return WHOLE_NUMBER.test(p); })) {
        var sum = parts.reduce(function (acc, p) { return acc + Number(p); }, 0);
        var bims = text(raw(answers, 'C0500'));
        if (!/^[0-9]{1,2}$/.test(bims) || Number(bims) !== sum) {
          add('C0500', 'BIMS total differs from the entered 7 component scores (expected ' + sum + ').');
        }
      }
    }

    // 13. Diagnosis code syntax (stored codes are checked whether or not their row is shown)
    Object.keys(answers).filter(function (k) { return DIAGNOSIS_CODE_KEY.test(k); }).sort().forEach(function (key) {
      if (!has(key)) return;
      var code = text(raw(answers, key)).toUpperCase();
      if (!ICD10_SYNTAX.test(code)) add(key, MSG.icd);
      if (key === 'M1021_A_CODE' && /^[VWXY]/.test(code)) add(key, MSG.primaryDiagnosis);
    });

    // 14. High-risk drug classes against "none of the above"
    if (is('N0415Z', '1') && HIGH_RISK_CLASSES.some(function (c) { return is(c, '1'); })) add('N0415Z', MSG.drugClass);

    // 15. Falls against fall injuries
    if (is('J1800', '0') && FALL_INJURIES.some(function (c) { return has(c) && !is(c, '0'); })) {
      add('J1800', MSG.falls, 'warning');
    }

    // 16. Section for display
    var sectionOf = {};
    catalog.forEach(function (item) {
      if (item && typeof item.code === 'string' && !own(sectionOf, item.code)) sectionOf[item.code] = item.section;
    });
    findings.forEach(function (f) {
      f.section = own(sectionOf, f.code) && sectionOf[f.code] ? sectionOf[f.code] : 'Patient';
    });
    return findings;
  }

  function trimmedAnswer(values, code) {
    var v = values[code];
    return v === null || v === undefined ? '' : String(v).trim();
  }

  // The editor's BIMS summary: the sum of the seven components, or an error text. A dash makes the
  // sum meaningless, so CMS's own markers stand instead of a guessed score: "-" when no component
  // was assessed, "99" (unable to complete) when only some were.
  function bimsScore(values) {
    var v = values || {};
    var sum = 0;
    var dashes = 0;
    for (var i = 0; i < BIMS_COMPONENTS.length; i++) {
      var x = trimmedAnswer(v, BIMS_COMPONENTS[i]);
      if (x === '-') { dashes++; continue; }
      if (!/^[0-9]+$/.test(x)) return { error: 'Complete all seven BIMS components first.' };
      sum += Number(x);
    }
    if (dashes === BIMS_COMPONENTS.length) return { score: '-' };
    if (dashes > 0) return { score: '99' };
    return { score: pad2(sum) };
  }

  // The editor's PHQ total over the two screening rows, or all nine once the interview is extended.
  function phqScore(values, extended) {
    var v = values || {};
    if (v.D0150A1 === '9' && v.D0150B1 === '9') return { error: 'Unable to calculate: no response to both opening questions.' };
    var letters = extended ? PHQ_LETTERS : ['A', 'B'];
    var sum = 0;
    for (var i = 0; i < letters.length; i++) {
      var x = trimmedAnswer(v, 'D0150' + letters[i] + '2');
      if (!/^[0-9]+$/.test(x)) return { error: 'Complete frequency codes 0–3; draft calculator does not score dash responses.' };
      sum += Number(x);
    }
    return { score: pad2(sum) };
  }

  // Two findings are the same finding when code, edit id, message and severity match; where they
  // came from does not matter. The first of each kept in place.
  function findingKey(f) {
    return [f && f.code, (f && f.editId) || '', f && f.message, f && f.severity]
      .map(function (x) { return String(x === undefined || x === null ? '' : x); }).join('\u0001');
  }
  function dedupeFindings(list) {
    var seen = new Set();
    return (list || []).filter(function (f) {
      var k = findingKey(f);
      if (seen.has(k)) return false;
      seen.add(k);
      return true;
    });
  }

  return Object.freeze({
    check: check,
    phqExtended: phqExtended,
    date: date,
    bimsScore: bimsScore,
    phqScore: phqScore,
    findingKey: findingKey,
    dedupeFindings: dedupeFindings,
    EXCLUSIVE_CODES: EXCLUSIVE_CODES
  });
});
