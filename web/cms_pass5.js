/* KAVEL | Halvane: consistency rules, pass 5.
 * Identifier widths and character sets, name texts, the transmission-route groups of the
 * medication list items, and the elapsed-time warnings between dates. Values are checked as the
 * user typed them (only the reason is padded), so a stray leading or trailing space is reported
 * rather than silently forgiven. A rule runs only when every field it reads is active for the
 * record and holds a value. */
(function (root, factory) {
  var api = root.OASIS_PASS5 = factory(root, function need(name, file) { return root[name] || require(file); });
  if (typeof module === 'object' && module && module.exports) module.exports = api;
})(typeof window !== 'undefined' ? window : globalThis, function (root, need) {
  'use strict';

  const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
  const SPECIAL = new Set(['^', '-', 'NA', 'UK']);

  function fields() {
    const ref = need('OASIS_CMS_V302', './cms_v302_reference.js');
    return ref && ref.fields ? ref.fields : null;
  }

  function entry(tag) {
    const table = fields();
    return table && own(table, tag) ? table[tag] : null;
  }

  // A published choice of the field that is one of the CMS special markers.
  function special(tag, value) {
    const e = entry(tag);
    return SPECIAL.has(value) && !!e && (e.choices || []).some(([code]) => code === value);
  }

  function realDate(year, month, day) {
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    const d = new Date(Date.UTC(2000, month - 1, day));
    d.setUTCFullYear(year);
    return d.getUTCFullYear() === year && d.getUTCMonth() === month - 1 && d.getUTCDate() === day;
  }

  // Day number of a real date given as YYYYMMDD or YYYY-MM-DD, else null.
  function dayOf(value) {
    const m = /^(\d{4})(\d{2})(\d{2})$/.exec(value) || /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
    if (!m) return null;
    const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
    if (!realDate(y, mo, d)) return null;
    const date = new Date(Date.UTC(2000, mo - 1, d));
    date.setUTCFullYear(y);
    return Math.round(date.getTime() / 86400000);
  }

  const codePoints = (v) => [...v].length;
  const WORDS = /^[A-Za-z0-9@'/+,._-]+( +[A-Za-z0-9@'/+,._-]+)*$/;
  const INITIAL = /^[A-Za-z0-9@'/+,._]+$/;

  const rule = (id, fields, severity, clause, predicate) => Object.freeze({
    id: String(id), fields: Object.freeze(fields), severity, clause, predicate,
  });

  // A check of one field at a time; CMS special values are always acceptable.
  const single = (id, tags, failed, text) => tags.map((tag) => rule(id, [tag], 'error', 'all',
    (v) => (!special(tag, v[tag]) && failed(v[tag], tag) ? [tag, text(tag)] : null)));

  const ROUTE_GROUPS = [
    ['5750', 'A2121', ['A2122A', 'A2122E'], ['0']],
    ['5760', 'A2120', ['A2122A', 'A2122E'], ['0', '2']],
    ['5780', 'A2123', ['A2124A', 'A2124E'], ['0']],
  ];

  const INTERVALS = [
    ['3280', '01', 'M0030_START_CARE_DT', 'M1005_INP_DISCHARGE_DT', 14],
    ['3290', '03', 'M0032_ROC_DT', 'M1005_INP_DISCHARGE_DT', 14],
    ['3300', '01', 'M0090_INFO_COMPLETED_DT', 'M0030_START_CARE_DT', 5],
    ['3310', '03', 'M0090_INFO_COMPLETED_DT', 'M0032_ROC_DT', 2],
    ['3320', '09', 'M0090_INFO_COMPLETED_DT', 'M0906_DC_TRAN_DTH_DT', 2],
  ];

  function range(first, last) {
    const order = need('OASIS_CMS_ORDER_V302', './cms_order_v302.js');
    if (!order || !Array.isArray(order.tags)) return [];
    const a = order.tags.indexOf(first);
    const b = order.tags.indexOf(last);
    return a < 0 || b < a ? [] : order.tags.slice(a, b + 1);
  }

  function buildRules() {
    const rules = [];
    const add = (...list) => { for (const r of list.flat()) rules.push(r); };
    add(single('3010', ['M0018_PHYSICIAN_ID', 'M0064_SSN', 'NATL_PRVDR_ID', 'SFW_ID'],
      (x, tag) => entry(tag) && codePoints(x) !== entry(tag).length,
      (tag) => 'Use exactly ' + entry(tag).length + ' characters, or a published special value.'));
    add(single('3020', ['M0064_SSN'], (x) => x.startsWith('000'), () => 'First three characters may not be 000.'));
    add(single('3030', ['M0064_SSN'], (x) => ['111111111', '333333333', '123456789', '999999999'].includes(x),
      () => 'Value is on the CMS prohibited list.'));
    add(single('3110', ['M0018_PHYSICIAN_ID', 'M0060_PAT_ZIP', 'M0064_SSN', 'NATL_PRVDR_ID', 'SFW_ID'],
      (x) => !/^\d+$/.test(x), () => 'Use numeric characters only.'));
    add(single('3120', ['M0010_CCN', 'M0063_MEDICARE_NUM', 'M0065_MEDICAID_NUM'],
      (x) => !/^[A-Za-z0-9]+$/.test(x), () => 'Use ASCII letters and digits only.'));
    add(single('3130', ['M0040_PAT_FNAME', 'M0040_PAT_LNAME', 'M0040_PAT_SUFFIX', 'SFW_PROD_VRSN_CD'],
      (x) => !WORDS.test(x), () => 'Use published characters; spaces must be embedded.'));
    add(single('3140', ['M0040_PAT_MI'], (x) => !INITIAL.test(x),
      () => 'Use published characters; spaces and dashes are not permitted.'));
    for (const [id, parent, [first, last], no] of ROUTE_GROUPS) {
      const children = range(first, last);
      const f = [parent, ...children];
      add(rule(id, f, 'error', 'a', (v) => {
        const child = no.includes(v[parent]) ? children.find((c) => v[c] !== '^') : undefined;
        return child ? [child, 'No/NA: all active transmission routes must be caret.'] : null;
      }));
      add(rule(id, f, 'error', 'b', (v) => {
        const child = v[parent] === '1' ? children.find((c) => v[c] === '^') : undefined;
        return child ? [child, 'Yes: every active transmission route must contain a non-caret response.'] : null;
      }));
      add(rule(id, f, 'error', 'c', (v) => (v[parent] === '1' && !children.some((c) => v[c] === '1')
        ? [children[0], 'Yes: select at least one transmission route.'] : null)));
    }
    for (const [id, reason, later, earlier, maximum] of INTERVALS) {
      add(rule(id, ['M0100_ASSMT_REASON', later, earlier], 'warning', 'all', (v) => {
        if (v.M0100_ASSMT_REASON !== reason) return null;
        const a = dayOf(v[later]);
        const b = dayOf(v[earlier]);
        if (a === null || b === null) return null;
        return a < b || a - b > maximum ? [later, 'Review dates: elapsed time should be 0–' + maximum + ' days.'] : null;
      }));
    }
    return Object.freeze(rules);
  }

  let rulesCache = null;
  // Built only once the item sequence is there too: the route groups are ranges of it.
  function rules() {
    const order = need('OASIS_CMS_ORDER_V302', './cms_order_v302.js');
    if (!rulesCache && fields() && order && Array.isArray(order.tags)) rulesCache = buildRules();
    return rulesCache || [];
  }

  // Tags active for a subset; the reference never changes at run time, so each set is built once.
  const activeSets = new Map();
  function activeSet(subset) {
    let set = activeSets.get(subset);
    if (!set) {
      const table = fields();
      set = new Set(table ? Object.keys(table).filter((tag) => (table[tag].rfas || []).includes(subset)) : []);
      if (table) activeSets.set(subset, set);
    }
    return set;
  }

  // Rules whose fields are all active for a subset, in rule order; built once per subset.
  const rulesBySubset = new Map();
  function rulesActiveFor(subset, activeTags) {
    let list = rulesBySubset.get(subset);
    if (!list) {
      list = rules().filter((r) => r.fields.every((tag) => activeTags.has(tag)));
      if (rulesCache) rulesBySubset.set(subset, list);
    }
    return list;
  }

  function prepare(values) {
    const completion = need('OASIS_CMS_COMPLETION', './cms_completion_v302.js');
    const given = values && typeof values === 'object' ? values : {};
    // The translation is already a fresh copy owned by this call.
    const out = completion && typeof completion.resolveValues === 'function'
      ? completion.resolveValues(given).values : Object.assign({}, given);
    if (typeof out.M0100_ASSMT_REASON === 'string' && out.M0100_ASSMT_REASON.trim() !== '') {
      out.M0100_ASSMT_REASON = out.M0100_ASSMT_REASON.trim().padStart(2, '0');
    }
    return out;
  }

  function check(values) {
    const v = prepare(values);
    const stored = typeof v.M0100_ASSMT_REASON === 'string' && v.M0100_ASSMT_REASON.trim() !== ''
      ? v.M0100_ASSMT_REASON : (typeof v.M0100 === 'string' ? v.M0100 : '');
    const reason = stored.trim() === '' ? '' : stored.trim().padStart(2, '0');
    const subset = v.TRANS_TYPE_CD === '3' ? 'XX' : reason;
    const activeTags = activeSet(subset);
    const issues = [];
    const evaluated = [];
    const seen = new Set();
    for (const r of rulesActiveFor(subset, activeTags)) {
      if (!r.fields.every((tag) => typeof v[tag] === 'string' && v[tag] !== '')) continue;
      if (!seen.has(r.id)) { seen.add(r.id); evaluated.push(r.id); }
      const pair = r.predicate(v);
      if (!pair) continue;
      issues.push({
        editId: r.id,
        code: pair[0],
        message: 'CMS edit ' + r.id + ': ' + pair[1],
        clause: r.clause,
        severity: r.severity,
        cmsSeverity: r.severity === 'warning' ? 'Warning' : 'Fatal',
        source: 'oe_' + r.id + '.html',
      });
    }
    return { issues, evaluated, officialReady: false };
  }

  const api = { check, get rules() { return rules(); } };
  Object.freeze(api);
  return api;
});
