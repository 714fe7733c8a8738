/*
 * OASIS_CMS_XML_STRUCTURE: a CMS-shaped test document for one assessment (`outline`) and a
 * structure check of such a document (`check`).
 *
 * The document has the shape of an OASIS submission record (one ASSESSMENT root, the items active
 * for the reason as child elements in item-master sequence, US-ASCII text) but is never
 * submittable: every value the draft does not hold is a placeholder ("^", or "-" where a skip edit
 * asks for the dash), written so that the open decision is visible, not to make it legal.
 *
 * `check` never throws: every problem with the text, the document or the draft is a finding. The
 * XML parser is the page's DOMParser unless options.parser supplies another object with
 * parseFromString(text, type) that returns a DOM document.
 */
(function (root, factory) {
  var api = root.OASIS_CMS_XML_STRUCTURE = factory(root, function need(name, file) { return root[name] || require(file); });
  if (typeof module === 'object' && module && module.exports) module.exports = api;
})(typeof window !== 'undefined' ? window : globalThis, function (root, need) {
  'use strict';

  var REF = need('OASIS_CMS_V302', './cms_v302_reference.js') || { fields: {}, rfaCodes: {} };
  var ORDER = need('OASIS_CMS_ORDER_V302', './cms_order_v302.js') || { tags: [] };
  var ICD = need('OASIS_CMS_DIAGNOSIS_V302', './cms_diagnosis_v302.js');
  var COMPLETION = need('OASIS_CMS_COMPLETION', './cms_completion_v302.js');
  var UNIFIED = need('OASIS_CMS_SKIP_UNIFIED', './cms_skip_unified_v302.js');
  if (!ICD || !COMPLETION || !UNIFIED) {
    throw new Error('OASIS_CMS_XML_STRUCTURE needs the diagnosis, completion and unified skip modules loaded first');
  }
  var FIELDS = REF.fields || {};
  var RFA_CODES = REF.rfaCodes || {};
  var SEQUENCE = ORDER.tags || [];

  var ITEM_SET = 'E2-042026';
  var SPEC_VERSION = '3.02';
  var MAX_TEXT = 2000000;
  var FILENAME = 'NOT_FOR_UPLOAD_CMS_STRUCTURE_STUDY.txt';
  var NOTE = 'CMS-shaped local structure test ONLY. It does not validate all OASIS edits, skip rules, security or iQIES acceptance.';
  var DECLARATION = '<?xml version="1.0" encoding="US-ASCII" standalone="yes"?>';
  var UNKNOWN_REQUIREDNESS = 'Unknown requiredness: official edits incomplete';

  // Local short codes the outline still accepts when the CMS tag itself is empty.
  var OUTLINE_ALIASES = [
    ['M0010_CCN', 'M0010'], ['M0020_PAT_ID', 'M0020'], ['M0030_START_CARE_DT', 'M0030'],
    ['M0040_PAT_FNAME', 'M0040_FIRST'], ['M0040_PAT_LNAME', 'M0040_LAST'], ['M0066_PAT_BIRTH_DT', 'M0066'],
    ['M0080_ASSESSOR_DISCIPLINE', 'M0080'], ['M0090_INFO_COMPLETED_DT', 'M0090'], ['M0100_ASSMT_REASON', 'M0100'],
    ['M1800_CRNT_GROOMING', 'M1800'], ['M0032_ROC_DT', 'M0032'], ['M0060_PAT_ZIP', 'M0060'], ['M0064_SSN', 'M0064'],
    ['M0906_DC_TRAN_DTH_DT', 'M0906']
  ];
  var LOCAL_OF = Object.create(null);
  OUTLINE_ALIASES.forEach(function (p) { LOCAL_OF[p[0]] = p[1]; });

  var UNRESOLVED_STATUSES = ['missing-response', 'skip-undecided', 'unresolved-requiredness', 'pending-dash', 'conflict', 'invalid'];

  var MSG = {
    patientOutline: 'This XML research tool requires a matching SYN- fictional patient.',
    reasonOutline: 'Choose a valid ordinary assessment type before generating a research template.',
    PATIENT: 'Only a matching SYN- fictional patient can be inspected.',
    SIZE: 'XML exceeds the 2 MB local test limit.',
    ENTITY: 'DTD/ENTITY declarations are forbidden.',
    CONTROL: 'Invalid XML control character.',
    ENCODING: 'CMS overview requires ASCII-encoded XML; use ASCII character/entity references in this harness.',
    PARSER: 'No XML DOMParser available.',
    ROOT: 'XML must have exactly one uppercase ASSESSMENT root and be well formed.',
    ATTR: 'Unapproved ASSESSMENT attributes present.',
    RFA: 'Unrecognized assessment type.',
    TAG: 'Invalid/overlength item identifier (CMS maximum 30 characters).',
    ELEMENT: 'Unexpected nested element or attribute.',
    DUPLICATE: 'Repeated item tag.',
    UNKNOWN: 'Unknown/calculated item included.',
    INACTIVE: 'Item not active for this assessment type.',
    ORDER: 'Item tag differs from the sequence in the CMS item master.',
    VALUE_LEN: 'A CMS item value exceeds 100 characters.',
    SKIP_NOT_ALLOWED: 'Caret placeholder is not a published allowed value for this item.',
    INVALID_CODE: 'Value is not in the published CMS item-value choices.',
    DATE_FORMAT: 'Date must be valid YYYYMMDD (except documented partial birth dates).',
    NORMALIZED: 'XML encoding does not match normalized CMS field value.',
    EDIT_CARET: 'Source-linked skip edit requires caret (^).',
    EDIT_NONCARET: 'Source-linked skip edit requires an actual response rather than caret (^).',
    EDIT_DASH: 'Source-linked skip edit requires the dash (-) response.',
    EDIT_CONFLICT: 'Overlapping edit conditions require review of the source response.',
    RFA_CONFLICT: 'Legacy and official assessment reasons disagree.',
    DRAFT_MISMATCH: 'XML value differs from entered draft.',
    MISSING: 'Active item tag is absent.'
  };

  // Control items whose value is fixed by the draft's reason or by this item set.
  var CONTROL_CHECKS = [
    { tag: 'ITM_SBST_CD', expected: function (rfa) { return rfa; }, message: 'Item subset code differs from assessment reason.' },
    { tag: 'ASMT_SYS_CD', expected: function () { return 'OASIS'; }, message: 'ASMT_SYS_CD should be OASIS.' },
    { tag: 'ITM_SET_VRSN_CD', expected: function () { return ITEM_SET; }, message: 'Wrong E2 item-set code.' },
    { tag: 'SPEC_VRSN_CD', expected: function () { return SPEC_VERSION; }, message: 'Wrong specification version.' },
    { tag: 'M0100_ASSMT_REASON', expected: function (rfa) { return rfa; }, message: 'RFA in XML differs from draft.' }
  ];

  function own(map, key) {
    return map != null && Object.prototype.hasOwnProperty.call(map, key);
  }

  // Answers are read exactly as the verified skip edits read them.
  var READ = need('OASIS_CMS_VERIFIED_V23', './cms_verified_edits_v23.js').internals;
  var textOf = READ.textOf;

  function filled(value) {
    return Array.isArray(value) ? value.length > 0 : textOf(value).trim() !== '';
  }

  function pad(text) {
    var t = textOf(text).trim();
    return t.length === 1 ? '0' + t : t;
  }

  function codePoints(s) {
    return Array.from(s).length;
  }

  function permits(entry, v) {
    return !!(entry && Array.isArray(entry.choices) && entry.choices.some(function (c) {
      return String(Array.isArray(c) ? c[0] : c && c.value) === v;
    }));
  }

  function choiceCount(entry) {
    return entry && Array.isArray(entry.choices) ? entry.choices.length : 0;
  }

  function activeFor(entry, reason) {
    return !!(entry && Array.isArray(entry.rfas) && entry.rfas.indexOf(reason) !== -1);
  }

  function matchingPatient(assessment, patient) {
    if (!assessment || !patient || typeof patient !== 'object') return false;
    if (patient.id === undefined || patient.id === null || assessment.patientId !== patient.id) return false;
    return /^syn-/i.test(textOf(patient.patient_id).trim());
  }

  function draftReason(assessment) {
    var values = (assessment && assessment.values) || {};
    var r = own(values, 'M0100_ASSMT_REASON') ? pad(values.M0100_ASSMT_REASON) : '';
    if (r === '' && own(values, 'M0100')) r = pad(values.M0100);
    return r;
  }

  function ordinaryReason(reason) {
    return reason !== '' && reason !== 'XX' && own(RFA_CODES, reason);
  }

  // Active, non-calculated fields of a reason in item-master sequence.
  function expectedFields(reason) {
    return SEQUENCE.filter(function (tag) {
      var entry = own(FIELDS, tag) ? FIELDS[tag] : null;
      return entry && entry.section !== 'Calc' && activeFor(entry, reason);
    });
  }

  function normalize(value, kind) {
    var t = textOf(value).trim();
    if (kind === 'Date') return /^[0-9]{4}-[0-9]{2}-[0-9]{2}$/.test(t) ? t.replace(/-/g, '') : t;
    if (kind === 'ICD') {
      var r = ICD.format(t, true);
      return r.ok ? r.value : t;
    }
    return t;
  }

  // Pure ASCII out: the five markup characters as entities, everything above 127 as a reference.
  // A lone surrogate (broken UTF-16 in a stored text) has no XML form at all; it is written as the
  // replacement character so that the document stays well formed and the check reports the
  // difference from the draft instead of failing on the whole document.
  function escapeXml(text) {
    var out = '';
    for (var ch of String(text)) {
      var cp = ch.codePointAt(0);
      if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
      if (ch === '&') out += '&amp;';
      else if (ch === '<') out += '&lt;';
      else if (ch === '>') out += '&gt;';
      else if (ch === '"') out += '&quot;';
      else if (ch === "'") out += '&apos;';
      else if (cp > 127) out += '&#x' + cp.toString(16).toUpperCase() + ';';
      else out += ch;
    }
    return out;
  }

  function controlValue(tag, reason) {
    switch (tag) {
      case 'M0100_ASSMT_REASON':
      case 'ITM_SBST_CD': return reason;
      case 'ASMT_SYS_CD': return 'OASIS';
      case 'ITM_SET_VRSN_CD': return ITEM_SET;
      case 'SPEC_VRSN_CD': return SPEC_VERSION;
      default: return '';
    }
  }

  // The control items that name the record format itself: whatever a draft holds for them, the
  // document is written for this item set and specification (and the draft's reason), so the
  // outline and the check can never disagree about them.
  var FIXED_CONTROLS = ['ITM_SBST_CD', 'ASMT_SYS_CD', 'ITM_SET_VRSN_CD', 'SPEC_VRSN_CD'];

  // Characters no XML 1.0 document can carry, not even as a character reference.
  var NOT_XML = /[\x00-\x08\x0B\x0C\x0E-\x1F\uFFFE\uFFFF]/;

  function notXmlMessage(tag, value) {
    var ch = NOT_XML.exec(value)[0];
    var code = 'U+' + ('000' + ch.charCodeAt(0).toString(16).toUpperCase()).slice(-4);
    var entry = own(FIELDS, tag) ? FIELDS[tag] : null;
    var name = entry && entry.label ? entry.label + ' (' + tag + ')' : tag;
    return 'The answer to ' + name + ' contains a control character (' + code +
      ') that an XML document cannot carry. Correct that answer and generate the test XML again.';
  }

  // The value the outline writes for a draft value of a field: {ok, value} or {ok: false, error}.
  function encodeValue(tag, entry, raw, reason) {
    var encoded;
    if (FIXED_CONTROLS.indexOf(tag) !== -1) encoded = { ok: true, value: controlValue(tag, reason) };
    else if (Array.isArray(raw)) encoded = { ok: true, value: textOf(raw) };
    else if (ICD.isIcdTag(tag)) encoded = ICD.normalizeTag(tag, textOf(raw));
    else encoded = { ok: true, value: normalize(COMPLETION.normalizedAlias(tag, raw), entry ? entry.kind : '') };
    if (encoded.ok && NOT_XML.test(encoded.value)) return { ok: false, error: notXmlMessage(tag, encoded.value), tag: tag };
    return encoded;
  }

  function rawValue(values, tag, reason) {
    if (own(values, tag) && filled(values[tag])) return tag === 'M0100_ASSMT_REASON' ? pad(values[tag]) : values[tag];
    if (tag in LOCAL_OF && own(values, LOCAL_OF[tag]) && filled(values[LOCAL_OF[tag]])) return values[LOCAL_OF[tag]];
    var control = controlValue(tag, reason);
    return control === '' ? null : control;
  }

  function outline(assessment, patient) {
    if (!matchingPatient(assessment, patient)) throw new Error(MSG.patientOutline);
    var reason = draftReason(assessment);
    if (!ordinaryReason(reason)) throw new Error(MSG.reasonOutline);

    var report = COMPLETION.analyze(assessment, patient);
    var translated = COMPLETION.resolveValues(assessment.values || {}).values;
    var rows = Object.create(null);
    report.rows.forEach(function (row) { rows[row.tag] = row; });

    var lines = [DECLARATION, '<ASSESSMENT>'];
    var result = {
      xml: '', rfa: reason, activeFields: 0, enteredFields: 0, unfilledFields: 0, confirmedCarets: 0,
      unresolved: [], missing: [], filename: FILENAME, submittable: false, sourceSkipEdits: report.skipEditCoverage
    };
    expectedFields(reason).forEach(function (tag) {
      var entry = FIELDS[tag];
      var row = rows[tag] || null;
      var raw = rawValue(translated, tag, reason);
      var written;
      if (raw === null) {
        var status = row ? row.status : '';
        written = status === 'pending-dash' ? '-' : '^';
        result.unfilledFields++;
        result.missing.push(tag);
        if (status === 'skip-pending') result.confirmedCarets++;
        else if (status !== 'pending-dash') {
          result.unresolved.push({ tag: tag, reason: (row && row.note) || UNKNOWN_REQUIREDNESS });
        }
      } else {
        var encoded = encodeValue(tag, entry, raw, reason);
        if (!encoded.ok) {
          var refusal = new Error(encoded.error);
          refusal.tag = tag;
          throw refusal;
        }
        written = encoded.value;
        result.enteredFields++;
      }
      result.activeFields++;
      lines.push('  <' + tag + '>' + escapeXml(written) + '</' + tag + '>');
    });
    lines.push('</ASSESSMENT>');
    result.xml = lines.join('\n');
    return result;
  }

  // ---- reading a document -------------------------------------------------------------------

  var XHTML_NS = 'http://www.w3.org/1999/xhtml';

  function elementChildren(node) {
    var out = [];
    var nodes = node && node.childNodes ? node.childNodes : [];
    for (var i = 0; i < nodes.length; i++) if (nodes[i] && nodes[i].nodeType === 1) out.push(nodes[i]);
    return out;
  }

  // Browsers report ill-formed XML inside the returned document instead of throwing: Gecko as a
  // <parsererror> root, WebKit and Blink as an XHTML <parsererror> element inside it.
  function parseFailed(doc) {
    var rootEl = doc.documentElement;
    var name = rootEl.localName || rootEl.nodeName;
    if (name === 'parsererror') return true;
    if (typeof doc.getElementsByTagNameNS === 'function') {
      var found = doc.getElementsByTagNameNS(XHTML_NS, 'parsererror');
      if (found && found.length > 0) return true;
    }
    return false;
  }

  // {root: {name, attributes, children: [{name, attributes, nested, text}]}} or null when the text
  // is not a well-formed document.
  function readDocument(text, parser) {
    var doc;
    try {
      doc = parser.parseFromString(text, 'application/xml');
    } catch (e) {
      return null;
    }
    if (!doc || !doc.documentElement || parseFailed(doc)) return null;
    var rootEl = doc.documentElement;
    return {
      name: rootEl.nodeName,
      attributes: rootEl.attributes ? rootEl.attributes.length : 0,
      children: elementChildren(rootEl).map(function (el) {
        return {
          name: el.nodeName,
          attributes: el.attributes ? el.attributes.length : 0,
          nested: elementChildren(el).length,
          text: el.textContent == null ? '' : String(el.textContent)
        };
      })
    };
  }

  function defaultParser() {
    if (typeof root.DOMParser === 'function') {
      try { return new root.DOMParser(); } catch (e) { return null; }
    }
    return null;
  }

  function consistencyOf(values) {
    var issues = [];
    var evaluated = [];
    [['OASIS_PASS4', './cms_pass4.js'], ['OASIS_PASS5', './cms_pass5.js'], ['OASIS_PASS6', './cms_pass6.js']].forEach(function (p) {
      var pass = need(p[0], p[1]);
      if (!pass || typeof pass.check !== 'function') return;
      var r;
      try { r = pass.check(values); } catch (e) { return; }
      if (!r) return;
      (Array.isArray(r.issues) ? r.issues : []).forEach(function (i) { issues.push(i); });
      (Array.isArray(r.evaluated) ? r.evaluated : []).forEach(function (id) { if (evaluated.indexOf(id) === -1) evaluated.push(id); });
    });
    return { issues: issues, evaluated: evaluated };
  }

  var TAG_SHAPE = /^[A-Z][A-Z0-9_]{0,29}$/;

  function check(text, assessment, patient, options) {
    var findings = [];
    var stats = { expected: 0, actual: 0, missing: 0, invalid: 0, sourceVersion: SPEC_VERSION, submittable: false,
      officialAcceptanceTested: false };
    function add(code, message, tag) {
      findings.push({ code: code, message: message, tag: tag, severity: 'block' });
      stats.invalid++;
    }
    function stop() {
      return { findings: findings, stats: stats, structurePass: false };
    }
    var source = typeof text === 'string' ? text : '';

    if (!matchingPatient(assessment, patient)) { add('PATIENT', MSG.PATIENT, 'patient_id'); return stop(); }
    // Characters are code points; UTF-16 length is an upper bound, so only long texts are counted.
    if (source.length > MAX_TEXT && codePoints(source) > MAX_TEXT) { add('SIZE', MSG.SIZE, 'ASSESSMENT'); return stop(); }
    if (/<!\s*(DOCTYPE|ENTITY)/i.test(source)) { add('ENTITY', MSG.ENTITY, 'ASSESSMENT'); return stop(); }
    if (/[\x00-\x08\x0B\x0C\x0E-\x1F]/.test(source)) { add('CONTROL', MSG.CONTROL, 'ASSESSMENT'); return stop(); }
    if (/[^\x00-\x7F]/.test(source)) add('ENCODING', MSG.ENCODING, 'ASSESSMENT');
    var parser = options && options.parser ? options.parser : defaultParser();
    if (!parser || typeof parser.parseFromString !== 'function') { add('PARSER', MSG.PARSER, 'ASSESSMENT'); return stop(); }
    var doc = readDocument(source, parser);
    if (!doc || doc.name !== 'ASSESSMENT') { add('ROOT', MSG.ROOT, 'ASSESSMENT'); return stop(); }
    if (doc.attributes > 0) add('ATTR', MSG.ATTR, 'ASSESSMENT');
    stats.actual = doc.children.length;
    var reason = draftReason(assessment);
    if (!ordinaryReason(reason)) { add('RFA', MSG.RFA, 'M0100_ASSMT_REASON'); return stop(); }

    var expected = expectedFields(reason);
    stats.expected = expected.length;
    var docValues = Object.create(null);
    var present = Object.create(null);

    doc.children.forEach(function (el, i) {
      var T = el.name;
      var V = el.text;
      if (!TAG_SHAPE.test(T)) { add('TAG', MSG.TAG, T); return; }
      if (el.nested > 0 || el.attributes > 0) add('ELEMENT', MSG.ELEMENT, T);
      if (present[T]) add('DUPLICATE', MSG.DUPLICATE, T);
      else { present[T] = true; docValues[T] = V; }
      var entry = own(FIELDS, T) && FIELDS[T].section !== 'Calc' ? FIELDS[T] : null;
      if (!entry) add('UNKNOWN', MSG.UNKNOWN, T);
      else if (!activeFor(entry, reason)) add('INACTIVE', MSG.INACTIVE, T);
      if (i < expected.length && expected[i] !== T) add('ORDER', MSG.ORDER, T);
      if (codePoints(V) > 100) add('VALUE_LEN', MSG.VALUE_LEN, T);
      if (entry) {
        var caret = V === '^';
        if (caret && !permits(entry, '^')) add('SKIP_NOT_ALLOWED', MSG.SKIP_NOT_ALLOWED, T);
        if (ICD.isIcdTag(T)) ICD.validateSerialized(T, V).forEach(function (m) { add('ICD_7045', m, T); });
        if (!caret && (entry.kind === 'Code' || entry.kind === 'Checklist') && choiceCount(entry) > 0 && !permits(entry, V)) {
          add('INVALID_CODE', MSG.INVALID_CODE, T);
        }
        if (!caret && entry.length && codePoints(V) > entry.length) add('ITEM_LENGTH', 'Value exceeds CMS item length ' + entry.length + '.', T);
        if (entry.kind === 'Date' && !caret && !COMPLETION.validDate(V) &&
          !(T === 'M0066_PAT_BIRTH_DT' && COMPLETION.validBirth(V))) add('DATE_FORMAT', MSG.DATE_FORMAT, T);
        if (entry.kind !== 'ICD' && !caret && normalize(V, entry.kind) !== V) add('NORMALIZED', MSG.NORMALIZED, T);
        var sourceError = COMPLETION.valueError(entry, V);
        if (sourceError) add('SOURCE_VALUE', sourceError, T);
      }
      CONTROL_CHECKS.forEach(function (c) {
        if (c.tag === T && V !== c.expected(reason)) add('CONTROL', c.message, T);
      });
    });

    // Skip decisions over what the document says, with the draft's reason behind M0100.
    var skipValues = Object.assign({}, docValues, { M0100: reason });
    var plan = UNIFIED.evaluate(skipValues);
    Object.keys(plan.decisions).forEach(function (tag) {
      if (!present[tag]) return;
      var d = plan.decisions[tag];
      var v = textOf(docValues[tag]).trim();
      var code = 'CMS_EDIT_' + d.editId;
      if (d.expect === 'caret' && v !== '^') add(code, MSG.EDIT_CARET, tag);
      else if (d.expect === 'noncaret' && (v === '' || v === '^')) add(code, MSG.EDIT_NONCARET, tag);
      else if (d.expect === 'dash' && v !== '-') add(code, MSG.EDIT_DASH, tag);
    });
    plan.overlaps.forEach(function (o) { add('CMS_EDIT_CONFLICT', MSG.EDIT_CONFLICT, o.tag); });

    // Against the draft.
    var draftValues = (assessment && assessment.values) || {};
    COMPLETION.resolveValues(draftValues).conflicts.forEach(function (c) {
      add('ALIAS_CONFLICT', 'Legacy and CMS representations disagree: ' + c.from, c.tag);
    });
    if (own(draftValues, 'M0100') && own(draftValues, 'M0100_ASSMT_REASON') && filled(draftValues.M0100) &&
      filled(draftValues.M0100_ASSMT_REASON) && pad(draftValues.M0100) !== pad(draftValues.M0100_ASSMT_REASON)) {
      add('RFA_CONFLICT', MSG.RFA_CONFLICT, 'M0100_ASSMT_REASON');
    }
    var report = COMPLETION.analyze(assessment, patient);
    report.rows.forEach(function (row) {
      if (!row.entered || !present[row.tag]) return;
      var encoded = encodeValue(row.tag, FIELDS[row.tag], row.value, reason);
      if (!encoded.ok) add('DRAFT_VALUE', encoded.error, row.tag);
      else if (encoded.value !== docValues[row.tag]) add('DRAFT_MISMATCH', MSG.DRAFT_MISMATCH, row.tag);
    });
    report.rows.forEach(function (row) {
      if (UNRESOLVED_STATUSES.indexOf(row.status) !== -1) {
        add('REQUIREDNESS_UNRESOLVED', 'CMS applicability/requiredness not resolved: ' + row.status + '.', row.tag);
      }
    });
    report.issues.forEach(function (issue) {
      if (issue.kind === 'review-conflict') add('REVIEW_CONFLICT', issue.message, issue.code);
    });
    if (doc.children.length !== expected.length) {
      add('COUNT', 'Expected ' + expected.length + ' active non-calculated items, saw ' + doc.children.length + '.', 'ASSESSMENT');
    }
    expected.forEach(function (tag) {
      if (!present[tag]) { stats.missing++; add('MISSING', MSG.MISSING, tag); }
    });

    return {
      findings: findings,
      stats: stats,
      consistency: consistencyOf(skipValues),
      structurePass: findings.length === 0,
      submittable: false,
      note: NOTE
    };
  }

  // The downloaded test document carries this warning right after its XML declaration.
  var DOWNLOAD_COMMENT = '<!-- KAVEL DEVELOPMENT-ONLY XML TEST; NEVER UPLOAD TO iQIES. UNRESOLVED VALUES, FULL CMS EDITS AND SUBMISSION VALIDATION NOT COMPLETE. -->';

  function withDownloadComment(xml) {
    var text = String(xml || '');
    if (text.indexOf('<?xml') === 0) {
      var nl = text.indexOf('\n');
      if (nl >= 0) return text.slice(0, nl + 1) + DOWNLOAD_COMMENT + '\n' + text.slice(nl + 1);
      var end = text.indexOf('?>');
      if (end >= 0) return text.slice(0, end + 2) + '\n' + DOWNLOAD_COMMENT + '\n' + text.slice(end + 2);
    }
    return DOWNLOAD_COMMENT + '\n' + text;
  }

  // The rows of the findings download of a check report: structure findings, then consistency ones.
  function findingsRows(report) {
    var rows = [['Item', 'Code', 'Finding']];
    ((report && report.findings) || []).forEach(function (f) { rows.push([f.tag || '', f.code || '', f.message || '']); });
    ((report && report.consistency && report.consistency.issues) || []).forEach(function (f) {
      rows.push([f.code || '', f.editId || '', f.message || '']);
    });
    return rows;
  }

  return {
    outline: outline,
    check: check,
    normalize: normalize,
    escapeXml: escapeXml,
    filename: FILENAME,
    downloadComment: DOWNLOAD_COMMENT,
    withDownloadComment: withDownloadComment,
    findingsRows: findingsRows
  };
});
