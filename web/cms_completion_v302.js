/*
 * OASIS_CMS_COMPLETION: for one assessment, the state of every CMS field that is active for its
 * reason for assessment: entered, derived, a known skip, a known missing answer, undecided,
 * invalid, and so on.
 *
 * The draft is read through a translation of the local short codes and local checklists into the
 * official CMS tags (resolveValues). That translation works on a copy: the stored answers are never
 * changed, and nothing missing is ever filled in except the few control values that are fixed for
 * every record (and those only where the draft holds nothing).
 *
 * The analysis keeps no state between calls; the review page recomputes it on every redraw.
 */
(function (root, factory) {
  var api = root.OASIS_CMS_COMPLETION = factory(root, function need(name, file) { return root[name] || require(file); });
  if (typeof module === 'object' && module && module.exports) module.exports = api;
})(typeof window !== 'undefined' ? window : globalThis, function (root, need) {
  'use strict';

  var REF = need('OASIS_CMS_V302', './cms_v302_reference.js') || { fields: {}, rfaCodes: {} };
  var FIELDS = REF.fields || {};
  var RFA_CODES = REF.rfaCodes || {};
  var UNIFIED = null;
  function unified() {
    if (!UNIFIED) UNIFIED = need('OASIS_CMS_SKIP_UNIFIED', './cms_skip_unified_v302.js');
    return UNIFIED;
  }

  var ITEM_SET = 'E2-042026';
  var SPEC_VERSION = '3.02';
  var MASTER_SOURCE = 'itm_mstr.csv / itm_val.csv';

  function own(map, key) {
    return map != null && Object.prototype.hasOwnProperty.call(map, key);
  }

  function deepFreeze(value) {
    if (value && typeof value === 'object' && !Object.isFrozen(value)) {
      Object.freeze(value);
      Object.keys(value).forEach(function (k) { deepFreeze(value[k]); });
    }
    return value;
  }

  // Answers are read exactly as the verified skip edits read them.
  var READ = need('OASIS_CMS_VERIFIED_V23', './cms_verified_edits_v23.js').internals;
  var textOf = READ.textOf;
  var padReason = READ.padReason;

  // Official tag -> local short code, in translation order.
  var ALIASES = deepFreeze([
    ['M0010_CCN', 'M0010'], ['M0020_PAT_ID', 'M0020'], ['M0030_START_CARE_DT', 'M0030'],
    ['M0040_PAT_FNAME', 'M0040_FIRST'], ['M0040_PAT_LNAME', 'M0040_LAST'], ['M0066_PAT_BIRTH_DT', 'M0066'],
    ['M0080_ASSESSOR_DISCIPLINE', 'M0080'], ['M0090_INFO_COMPLETED_DT', 'M0090'], ['M0100_ASSMT_REASON', 'M0100'],
    ['M1800_CRNT_GROOMING', 'M1800'], ['M0032_ROC_DT', 'M0032'], ['M0060_PAT_ZIP', 'M0060'], ['M0064_SSN', 'M0064'],
    ['M0906_DC_TRAN_DTH_DT', 'M0906'], ['M0014_BRANCH_STATE', 'M0014'], ['M0016_BRANCH_ID', 'M0016'],
    ['M0018_PHYSICIAN_ID', 'M0018'], ['M0040_PAT_MI', 'M0040_MI'], ['M0040_PAT_SUFFIX', 'M0040_SUFFIX'],
    ['M0050_PAT_ST', 'M0050'], ['M0063_MEDICARE_NUM', 'M0063'], ['M0065_MEDICAID_NUM', 'M0065'],
    ['M0102_PHYSN_ORDRD_SOCROC_DT', 'M0102'], ['M0104_PHYSN_RFRL_DT', 'M0104'], ['M1005_INP_DISCHARGE_DT', 'M1005']
  ]);
  var LOCAL_OF = Object.create(null);
  var OFFICIAL_OF = Object.create(null);
  ALIASES.forEach(function (p) { LOCAL_OF[p[0]] = p[1]; OFFICIAL_OF[p[1]] = p[0]; });

  // Local multi-select items whose options each map to one 0/1 CMS item.
  var COMPOSITE = deepFreeze({
    M0150: {
      options: [['0', 'M0150_CPAY_NONE'], ['1', 'M0150_CPAY_MCARE_FFS'], ['2', 'M0150_CPAY_MCARE_HMO'],
        ['3', 'M0150_CPAY_MCAID_FFS'], ['4', 'M0150_CPAY_MCAID_HMO'], ['5', 'M0150_CPAY_WRKCOMP'],
        ['6', 'M0150_CPAY_TITLEPGMS'], ['7', 'M0150_CPAY_OTH_GOVT'], ['8', 'M0150_CPAY_PRIV_INS'],
        ['9', 'M0150_CPAY_PRIV_HMO'], ['10', 'M0150_CPAY_SELFPAY'], ['11', 'M0150_CPAY_OTHER'], ['UK', 'M0150_CPAY_UK']],
      exclusive: ['0', 'UK']
    },
    M1000: {
      options: [['1', 'M1000_DC_LTC_14_DA'], ['2', 'M1000_DC_SNF_14_DA'], ['3', 'M1000_DC_IPPS_14_DA'],
        ['4', 'M1000_DC_LTCH_14_DA'], ['5', 'M1000_DC_IRF_14_DA'], ['6', 'M1000_DC_PSYCH_14_DA'],
        ['7', 'M1000_DC_OTH_14_DA'], ['NA', 'M1000_DC_NONE_14_DA']],
      exclusive: ['NA']
    }
  });

  function field(tag) {
    return own(FIELDS, tag) ? FIELDS[tag] : null;
  }

  function choiceValue(c) {
    return Array.isArray(c) ? String(c[0]) : c && c.value !== undefined ? String(c.value) : '';
  }

  function choiceLabel(c) {
    return Array.isArray(c) ? String(c[1] == null ? '' : c[1]) : c && c.label !== undefined ? String(c.label) : '';
  }

  function choicesOf(entry) {
    return entry && Array.isArray(entry.choices) ? entry.choices : [];
  }

  function permits(entry, v) {
    return choicesOf(entry).some(function (c) { return choiceValue(c) === v; });
  }

  function activeFor(entry, reason) {
    return !!(entry && Array.isArray(entry.rfas) && entry.rfas.indexOf(reason) !== -1);
  }

  function codePoints(s) {
    return Array.from(s).length;
  }

  function normalizedAlias(tag, value) {
    var v = textOf(value).trim();
    if ((tag === 'M0100_ASSMT_REASON' || tag === 'M0080_ASSESSOR_DISCIPLINE') && /^[0-9]$/.test(v)) v = '0' + v;
    var f = field(tag);
    if (f && f.kind === 'Date' && /^[0-9]{4}-[0-9]{2}-[0-9]{2}$/.test(v)) v = v.replace(/-/g, '');
    return v;
  }

  // Some local questions write a one-digit answer where the official field publishes only the
  // two-digit code (grooming M1800 "1" is M1800_CRNT_GROOMING "01"): carried over
  // unchanged it would be an invalid official response.
  function localAnswerAsOfficial(tag, value) {
    var v = textOf(value).trim();
    var f = field(tag);
    if (/^[0-9]$/.test(v) && f && !permits(f, v) && permits(f, '0' + v)) return '0' + v;
    return value;
  }

  /*
   * Translated copy of the answers plus the disagreements found on the way. A put never
   * overwrites: a tag that already holds a different answer keeps it and the conflict is noted,
   * so the user sees both representations disagree instead of one silently winning.
   */
  function resolveValues(values) {
    var given = values && typeof values === 'object' ? values : {};
    var out = Object.assign({}, given);
    var conflicts = [];
    function put(tag, value, origin) {
      if (textOf(value).trim() === '') return;
      var x = normalizedAlias(tag, value);
      var current = own(out, tag) ? textOf(out[tag]).trim() : '';
      if (current === '') out[tag] = x;
      else if (normalizedAlias(tag, out[tag]) !== x) conflicts.push({ tag: tag, from: origin });
    }
    ALIASES.forEach(function (pair) {
      if (own(given, pair[1])) put(pair[0], localAnswerAsOfficial(pair[0], given[pair[1]]), pair[1]);
    });
    Object.keys(COMPOSITE).forEach(function (group) {
      var selected = own(given, group) ? given[group] : null;
      if (!Array.isArray(selected) || selected.length === 0) return;
      var table = COMPOSITE[group];
      var codes = selected.map(function (s) { return s == null ? '' : String(s).trim(); });
      var known = table.options.map(function (o) { return o[0]; });
      var distinct = codes.filter(function (c, i) { return codes.indexOf(c) === i; });
      var unknown = distinct.some(function (c) { return known.indexOf(c) === -1; });
      var exclusiveClash = distinct.length > 1 && distinct.some(function (c) { return table.exclusive.indexOf(c) !== -1; });
      if (unknown || exclusiveClash) {
        conflicts.push({ tag: group, from: 'invalid or exclusive checklist selection' });
        return;
      }
      table.options.forEach(function (o) { put(o[1], codes.indexOf(o[0]) !== -1 ? '1' : '0', group); });
    });
    return { values: out, conflicts: conflicts };
  }

  function realDate(y, m, d) {
    if (y < 1 || m < 1 || m > 12 || d < 1) return false;
    var days = [31, (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0 ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
    return d <= days[m - 1];
  }

  function digitsOf(text) {
    var t = String(text == null ? '' : text).trim();
    return /^[0-9]{4}-[0-9]{2}-[0-9]{2}$/.test(t) ? t.replace(/-/g, '') : t;
  }

  function validDate(text) {
    var t = digitsOf(text);
    if (!/^[0-9]{8}$/.test(t)) return false;
    return realDate(Number(t.slice(0, 4)), Number(t.slice(4, 6)), Number(t.slice(6, 8)));
  }

  // A birth date may be known only to the year or to the month.
  function validBirth(text) {
    var t = digitsOf(text);
    if (/^[0-9]{4}$/.test(t)) return Number(t) > 0;
    if (/^[0-9]{6}$/.test(t)) {
      var month = Number(t.slice(4, 6));
      return Number(t.slice(0, 4)) > 0 && month >= 1 && month <= 12;
    }
    return validDate(t);
  }

  function bounds(entry) {
    var min = null;
    var max = null;
    choicesOf(entry).forEach(function (c) {
      var label = choiceLabel(c).toLowerCase();
      if (min === null && label.indexOf('minimum value') !== -1) min = c;
      else if (max === null && label.indexOf('maximum value') !== -1) max = c;
    });
    return min && max ? { min: min, max: max } : null;
  }

  function valueError(entry, raw) {
    var v = textOf(raw).trim();
    if (v === '') return 'Active XML item must contain a response or a permitted marker.';
    if (v === '^') return permits(entry, '^') ? '' : 'Caret is not a published response.';
    if (!entry) return '';
    var b = entry.kind === 'Number' ? bounds(entry) : null;
    if (b) {
      var special = choicesOf(entry).some(function (c) { return c !== b.min && c !== b.max && choiceValue(c) === v; });
      if (special) return '';
      var ok = /^[0-9]+$/.test(v) && !(entry.length && v.length > entry.length) &&
        Number(v) >= Number(choiceValue(b.min)) && Number(v) <= Number(choiceValue(b.max));
      return ok ? '' : 'CMS edits 3090/3100: invalid integer, width or numeric range.';
    }
    if (entry.kind === 'Date') {
      var good = entry.tag === 'M0066_PAT_BIRTH_DT' ? validBirth(v) : validDate(v);
      return good ? '' : 'CMS edits 3070/3080: invalid calendar date or partial birth date.';
    }
    if ((entry.kind === 'Code' || entry.kind === 'Checklist') && choicesOf(entry).length > 0) {
      return permits(entry, v) ? '' : 'CMS edit 3060: response absent from published value codes.';
    }
    // Dates never get here (they are judged above), so a YYYY-MM-DD date is never "too wide".
    if (entry.length && codePoints(v) > entry.length) return 'Value exceeds CMS item width.';
    return '';
  }

  function reasonOf(values) {
    var v = values || {};
    var r = own(v, 'M0100_ASSMT_REASON') ? textOf(v.M0100_ASSMT_REASON).trim() : '';
    if (r === '' && own(v, 'M0100')) r = textOf(v.M0100).trim();
    return padReason(r);
  }

  function derived(values, tag) {
    switch (tag) {
      case 'ASMT_SYS_CD': return 'OASIS';
      case 'ITM_SET_VRSN_CD': return ITEM_SET;
      case 'SPEC_VRSN_CD': return SPEC_VERSION;
      case 'ITM_SBST_CD':
      case 'M0100_ASSMT_REASON': return reasonOf(values);
      default: return '';
    }
  }

  function knownOrdinaryReason(reason) {
    return reason !== '' && reason !== 'XX' && own(RFA_CODES, reason);
  }

  function emptyCounts() {
    return {
      active: 0, entered: 0, derived: 0, missingResponse: 0, skipUndecided: 0, skipPending: 0, conflict: 0,
      invalid: 0, enteredInactive: 0, unresolvedRequiredness: 0, knownRequiredUnanswered: 0, pendingDash: 0
    };
  }

  var NOTE = {
    undecided: 'Blank: the source field permits caret, but the full clinical skip decision has not been established',
    unresolved: 'Active for this assessment type, but requiredness has not yet been established from all CMS edits',
    derived: 'Control value derived for inspection only',
    entered: 'Entered value; other CMS edits may still apply'
  };

  // Status of one field from its skip decision (if any) and its value; `byEdit` marks the lines
  // where the decision, not the value check, settled the status.
  function statusOf(entry, decision, value, isDerived) {
    var edit = decision ? decision.editId : '';
    var d = decision ? decision.expect : '';
    if (d === 'caret') {
      if (value === '^') return { status: 'explicit-skip', severity: 'info', note: 'Confirmed caret: CMS edit ' + edit, byEdit: true };
      if (value !== '') return { status: 'conflict', severity: 'error', note: 'CMS edit ' + edit + ': this field must be skipped (^)', byEdit: true };
      return { status: 'skip-pending', severity: 'warning', byEdit: true,
        note: 'CMS edit ' + edit + ': ^ required in serialization; not silently added to the saved draft' };
    }
    if (d === 'noncaret' && (value === '' || value === '^')) {
      return { status: 'missing-response', severity: value === '' ? 'warning' : 'error', byEdit: true,
        note: 'CMS edit ' + edit + ': a non-caret answer is required' };
    }
    if (d === 'dash' && value !== '-') {
      var note = 'CMS edit ' + edit + ': dash (-) required in this field';
      if (value !== '') return { status: 'conflict', severity: 'error', note: note, byEdit: true };
      return { status: 'pending-dash', severity: 'warning', note: note, byEdit: true };
    }
    if (value === '') {
      return permits(entry, '^')
        ? { status: 'skip-undecided', severity: 'warning', note: NOTE.undecided }
        : { status: 'unresolved-requiredness', severity: 'warning', note: NOTE.unresolved };
    }
    var error = valueError(entry, value);
    if (error) return { status: 'invalid', severity: 'error', note: error };
    if (isDerived) return { status: 'derived', severity: 'info', note: NOTE.derived };
    return { status: 'entered', severity: 'info', note: NOTE.entered };
  }

  var COUNTER = {
    'missing-response': ['missingResponse', 'knownRequiredUnanswered'],
    'pending-dash': ['pendingDash'],
    'unresolved-requiredness': ['unresolvedRequiredness'],
    'skip-undecided': ['skipUndecided'],
    'skip-pending': ['skipPending'],
    conflict: ['conflict'],
    invalid: ['invalid']
  };

  function analyze(assessment) {
    var given = (assessment && assessment.values) || {};
    var resolved = resolveValues(given);
    var values = resolved.values;
    var reason = reasonOf(values);
    var report = {
      rfa: reason,
      sourceSHA256: REF.archiveSHA256 || '',
      sourceVersion: SPEC_VERSION,
      itemSet: ITEM_SET,
      rows: [],
      counts: emptyCounts(),
      issues: [],
      ruleCount: 48,
      sourceVerifiedNewEditTypes: 20,
      submissionAllowed: false
    };
    if (!knownOrdinaryReason(reason)) {
      report.issues.push({ code: 'M0100_ASSMT_REASON', kind: 'RFA', severity: 'error', source: MASTER_SOURCE,
        message: 'Choose a supported assessment type (01/03/04/05/06/07/08/09).' });
      return report;
    }

    resolved.conflicts.forEach(function (c) {
      report.issues.push({ code: c.tag, kind: 'alias-conflict', severity: 'error', source: 'Local alias translation',
        message: 'Conflicting legacy and CMS values: ' + c.from });
    });

    var skip = unified();
    var plan = skip ? skip.evaluate(values, reason) : { decisions: {}, overlaps: [], fired: [] };
    plan.overlaps.forEach(function (o) {
      report.issues.push({ code: o.tag, kind: 'review-conflict', severity: 'error', source: o.first.source + ' / ' + o.second.source,
        message: 'Two published conditional edits conflict on this field; review the source and patient answers.' });
    });
    report.firedSourceEditIds = plan.fired.slice().sort();
    report.skipEditCoverage = {
      sourceEditTypes: 48,
      applicableTriggered: plan.fired.length,
      scope: 'Conditional skip-pattern edits only; other CMS edits and clinical requirements are not fully implemented'
    };

    var counts = report.counts;
    Object.keys(FIELDS).forEach(function (tag) {
      var entry = FIELDS[tag];
      if (entry.section === 'Calc' || !activeFor(entry, reason)) return;
      var value = own(values, tag) ? normalizedAlias(tag, values[tag]) : '';
      var isEntered = value !== '';
      var control = isEntered ? '' : derived(values, tag);
      if (!isEntered && control !== '') value = control;
      var decision = own(plan.decisions, tag) ? plan.decisions[tag] : null;
      var s = statusOf(entry, decision, value, !isEntered && control !== '');
      var row = {
        tag: tag,
        label: entry.label,
        section: entry.section,
        kind: entry.kind,
        status: s.status,
        severity: s.severity,
        note: s.note,
        entered: isEntered,
        derived: !isEntered && control !== '',
        value: value,
        caretAllowed: permits(entry, '^'),
        sourceEdit: decision ? decision.editId : '',
        requiredDecision: ['entered', 'derived', 'explicit-skip'].indexOf(s.status) === -1
      };
      report.rows.push(row);
      counts.active++;
      if (row.entered) counts.entered++;
      if (row.derived) counts.derived++;
      (COUNTER[row.status] || []).forEach(function (name) { counts[name]++; });
      if (row.severity !== 'info') {
        var issue = { code: tag, kind: row.status, message: row.note, severity: row.severity,
          source: s.byEdit ? 'oe_' + decision.editId + '.html' : MASTER_SOURCE };
        if (s.byEdit) issue.editId = decision.editId;
        report.issues.push(issue);
      }
    });

    Object.keys(values).forEach(function (tag) {
      var entry = field(tag);
      if (entry && !activeFor(entry, reason) && textOf(values[tag]).trim() !== '') counts.enteredInactive++;
    });
    return report;
  }

  return {
    analyze: analyze,
    resolveValues: resolveValues,
    normalizedAlias: normalizedAlias,
    valueError: valueError,
    validDate: validDate,
    validBirth: validBirth,
    derived: derived,
    reasonOf: reasonOf,
    aliases: ALIASES,
    aliasOf: function (official) { return LOCAL_OF[official] || ''; },
    officialOf: function (local) { return OFFICIAL_OF[local] || ''; },
    composite: COMPOSITE
  };
});
