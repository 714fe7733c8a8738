/*
 * OASIS_CMS_EDITS_V19: eight of the CMS skip edits (influenza vaccination and the six medication
 * classes) in a simple check form: when a parent holds its trigger, the dependent must hold "^" or
 * must hold a real answer.
 *
 * The parent is compared as stored (no local short codes are read), and a row only applies when
 * both items are active for the assessment's reason. Values are never changed.
 */
(function (root, factory) {
  var api = root.OASIS_CMS_EDITS_V19 = factory(root, function need(name, file) { return root[name] || require(file); });
  if (typeof module === 'object' && module && module.exports) module.exports = api;
})(typeof window !== 'undefined' ? window : globalThis, function (root, need) {
  'use strict';

  var REF = need('OASIS_CMS_V302', './cms_v302_reference.js') || { fields: {} };
  var FIELDS = REF.fields || {};

  function own(map, key) {
    return map != null && Object.prototype.hasOwnProperty.call(map, key);
  }

  // Answers are read exactly as the verified skip edits read them.
  var READ = need('OASIS_CMS_VERIFIED_V23', './cms_verified_edits_v23.js').internals;
  function text(values, code) {
    return own(values, code) ? READ.textOf(values[code]).trim() : '';
  }

  function activeFor(tag, reason) {
    return own(FIELDS, tag) && Array.isArray(FIELDS[tag].rfas) && FIELDS[tag].rfas.indexOf(reason) !== -1;
  }

  // Rows: edit, parent, trigger, dependent, expected ("^", or "value" for any real answer).
  var CLASSES = [['A', '5960'], ['E', '5970'], ['F', '5980'], ['H', '5990'], ['I', '6000'], ['J', '6010']];
  var ROWS = [
    { edit: '5070', parent: 'M1041_IN_INFLNZ_SEASON', trigger: '1', dependent: 'M1046_INFLNZ_RECD_CRNT_SEASON', expected: 'value' },
    { edit: '5080', parent: 'M1041_IN_INFLNZ_SEASON', trigger: '0', dependent: 'M1046_INFLNZ_RECD_CRNT_SEASON', expected: '^' }
  ];
  CLASSES.forEach(function (c) {
    ROWS.push({ edit: c[1], parent: 'N0415' + c[0] + '1', trigger: '0', dependent: 'N0415' + c[0] + '2', expected: '^' });
    ROWS.push({ edit: c[1], parent: 'N0415' + c[0] + '1', trigger: '1', dependent: 'N0415' + c[0] + '2', expected: 'value' });
  });
  ROWS.forEach(Object.freeze);
  Object.freeze(ROWS);

  var IMPLEMENTED = ROWS.reduce(function (ids, row) {
    if (ids.indexOf(row.edit) === -1) ids.push(row.edit);
    return ids;
  }, []);

  function finding(row, severity, kind, message) {
    return { code: row.dependent, editId: row.edit, source: 'oe_' + row.edit + '.html', severity: severity, kind: kind, message: message };
  }

  function check(assessment) {
    var values = (assessment && assessment.values) || {};
    var reason = text(values, 'M0100_ASSMT_REASON') || text(values, 'M0100');
    if (reason.length === 1) reason = '0' + reason;
    var issues = [];
    var checked = [];
    ROWS.forEach(function (row) {
      if (!activeFor(row.parent, reason) || !activeFor(row.dependent, reason)) return;
      if (text(values, row.parent) !== row.trigger) return;
      if (checked.indexOf(row.edit) === -1) checked.push(row.edit);
      var dependent = text(values, row.dependent);
      if (row.expected === '^') {
        if (dependent === '') {
          issues.push(finding(row, 'warning', 'pending-skip',
            'CMS edit ' + row.edit + ' requires ^ for the skipped item; the draft does not store a caret yet.'));
        } else if (dependent !== '^') {
          issues.push(finding(row, 'error', 'wrong-skip',
            'CMS edit ' + row.edit + ': stored response conflicts with required skip marker (^).'));
        }
      } else if (dependent === '' || dependent === '^') {
        issues.push(finding(row, 'error', 'required-response',
          'CMS edit ' + row.edit + ': an entered, non-caret response is required.'));
      }
    });
    return {
      source: 'CMS OASIS-E2 v3.02.0 official edit HTML',
      implementedEditTypes: IMPLEMENTED.length,
      checkedTypes: checked,
      issues: issues,
      officialReady: false
    };
  }

  return { rows: ROWS, implementedEditIds: Object.freeze(IMPLEMENTED), check: check };
});
