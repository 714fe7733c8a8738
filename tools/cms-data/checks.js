'use strict';
// Every count the embedded data must meet, checked on the files as the program reads them (the
// scripts are run the way the page runs them), so the same checks serve the freshly generated
// text and the committed files when the CMS tables are not at hand.

const fs = require('fs');
const path = require('path');
const vm = require('vm');
const { isDeepStrictEqual } = require('util');

const REASONS = ['01', '03', '04', '05', '06', '07', '08', '09', 'XX'];
const PER_REASON = { '01': 292, '03': 268, '04': 87, '05': 87, '06': 78, '07': 78, '08': 59, '09': 251, XX: 27 };
const PER_SECTION = {
  A: 100, GG: 80, O: 64, M: 22, Calc: 21, D: 20, N: 19, J: 18, K: 18, C: 16, Control: 15, I: 15, E: 8, G: 8, F: 5, Q: 5, H: 4, B: 3,
};
const KINDS_ALL = { Code: 247, Checklist: 124, Text: 28, Number: 24, Date: 12, ICD: 6 };
const KINDS_INDEX = { Code: 243, Checklist: 124, Text: 21, Number: 17, Date: 9, ICD: 6 };
const KINDS_OFFICIAL = { Code: 200, Checklist: 112, Text: 27, Number: 22, Date: 12, ICD: 6 };
const SEQUENCE_START = [
  'ASMT_SYS_CD', 'TRANS_TYPE_CD', 'ITM_SBST_CD', 'ITM_SET_VRSN_CD', 'SPEC_VRSN_CD', 'CORRECTION_NUM', 'STATE_CD', 'HHA_AGENCY_ID',
  'NATL_PRVDR_ID', 'SFW_ID', 'SFW_NAME', 'SFW_EMAIL_ADR', 'SFW_PROD_NAME', 'SFW_PROD_VRSN_CD', 'ACY_DOC_CD', 'M0018_PHYSICIAN_ID',
  'M0018_PHYSICIAN_UK', 'M0010_CCN',
];
const SEQUENCE_END = ['DATA_END_INDICATOR', 'CR', 'LF'];
const CATALOG_SECTIONS = [
  ['Agency', 4], ['Patient', 16], ['Assessment', 22], ['Hearing / Vision', 3], ['Cognition / Mood', 42], ['Functional Status', 7],
  ['GG Functional Abilities', 27], ['Bladder / Bowel', 4], ['Diagnoses', 15], ['Clinical', 9], ['Nutrition', 3], ['Skin / Wounds', 10],
  ['Medication', 20], ['Treatments', 3], ['CMS v3.02 · Control', 15], ['CMS v3.02 · A', 93], ['CMS v3.02 · C', 3], ['CMS v3.02 · E', 8],
  ['CMS v3.02 · F', 5], ['CMS v3.02 · G', 8], ['CMS v3.02 · GG', 80], ['CMS v3.02 · H', 4], ['CMS v3.02 · I', 15], ['CMS v3.02 · J', 11],
  ['CMS v3.02 · K', 18], ['CMS v3.02 · M', 22], ['CMS v3.02 · N', 7], ['CMS v3.02 · O', 64], ['CMS v3.02 · Q', 5], ['CMS v3.02 · Calc', 21],
];
const CATALOG_TYPES = { select: 425, multiselect: 6, text: 125, date: 8 };
// Items that apply on the server with only the reason answered, by one-digit reason: the figures
// the server's and the page's rule tests also hold the rules to.
const SERVER_APPLICABLE = Object.fromEntries(
  JSON.parse(fs.readFileSync(path.join(__dirname, '..', '..', 'tests', 'fixtures', 'shared_rules_cases.json'), 'utf8'))
    .applicableWithOnlyTheReason.map((c) => [c.reason, c.server]));
const REQUIRED = ['M0010', 'M0020', 'M0040_FIRST', 'M0040_LAST', 'M0080', 'M0090', 'M0100'];
const VALIDATION_REQUIRED = ['M0010', 'M0020', 'M0030', 'M0032', 'M0080', 'M0090', 'M0100', 'M0906'];

function runScript(text, name, global) {
  const sandbox = { module: { exports: {} } };
  sandbox.window = sandbox;
  sandbox.globalThis = sandbox;
  vm.runInNewContext(text, sandbox, { filename: name, timeout: 5000 });
  if (!(global in sandbox)) throw new Error(`${name} does not define ${global}`);
  return { value: sandbox[global], exported: sandbox.module.exports };
}

function parseJSON(text, name) {
  try {
    return JSON.parse(text);
  } catch (err) {
    throw new Error(`${name}: not valid JSON: ${err.message}`);
  }
}

// Values from another context fail deep equality on their prototypes; a JSON round trip gives
// plain values of this one.
function plain(value) {
  return JSON.parse(JSON.stringify(value));
}

function parseOutputs(texts) {
  const reference = runScript(texts['cms_v302_reference.js'], 'cms_v302_reference.js', 'OASIS_CMS_V302');
  const order = runScript(texts['cms_order_v302.js'], 'cms_order_v302.js', 'OASIS_CMS_ORDER_V302');
  const catalogScript = runScript(texts['catalog.js'], 'catalog.js', 'OASIS_CATALOG');
  return {
    reference: plain(reference.value),
    referenceExported: reference.exported === reference.value,
    order: plain(order.value),
    orderExported: order.exported === order.value,
    fieldMeta: parseJSON(texts['cms_fieldmeta_v302.json'], 'cms_fieldmeta_v302.json'),
    printReference: parseJSON(texts['cms_print_reference_v302.json'], 'cms_print_reference_v302.json'),
    catalog: parseJSON(texts['catalog.json'], 'catalog.json'),
    catalogScript: plain(catalogScript.value),
  };
}

function tally(list, keyOf) {
  const counts = {};
  for (const entry of list) {
    const keys = [].concat(keyOf(entry));
    for (const key of keys) counts[key] = (counts[key] || 0) + 1;
  }
  return counts;
}

// ---- the server's applicability rule with only the reason answered -----------------------------

const TIMEPOINT = { 1: 'SOC', 3: 'ROC', 4: 'FU', 5: 'FU', 6: 'TRN', 7: 'TRN', 8: 'DAH', 9: 'DC' };

function serverApplicable(item, values) {
  if (item.legacy) return false;
  const reason = typeof values.M0100 === 'string' && values.M0100 !== '' ? values.M0100 : '';
  const short = reason.length === 2 && reason[0] === '0' ? reason.slice(1) : reason;
  const tp = short.length === 1 ? TIMEPOINT[short] : undefined;
  if (!tp) return ['M0080', 'M0090', 'M0100'].includes(item.code);
  const list = item.cmsRFAs && item.cmsRFAs.length ? item.cmsRFAs : item.cmsReferenceRFA || [];
  if (list.length) {
    if (!list.includes(reason.length === 1 ? '0' + reason : reason)) return false;
  } else if (item.timepoints && item.timepoints.length && !item.timepoints.includes(tp)) {
    return false;
  }
  // The PHQ items C to I open only with a complete screening, which an empty assessment lacks.
  if (/^D0150[C-I].$/.test(item.code)) return false;
  if (!item.showIf) return true;
  const answer = values[item.showIf.field];
  const answered = (typeof answer === 'string' && answer.trim() !== '') || (Array.isArray(answer) && answer.length > 0);
  const c = item.showIf;
  if (c.empty && answered) return false;
  if (c.notEmpty && !answered) return false;
  if (c.values && c.values.length && !(typeof answer === 'string' && c.values.includes(answer))) return false;
  if (c.notValues && c.notValues.length) {
    if (Array.isArray(answer)) {
      if (answer.some((v) => typeof v === 'string' && c.notValues.includes(v))) return false;
    } else if (c.notValues.includes(typeof answer === 'string' ? answer : '')) {
      return false;
    }
  }
  return true;
}

// ---- the checks ---------------------------------------------------------------------------------

function checkAll(data) {
  const failures = [];
  const expect = (ok, message) => { if (!ok) failures.push(message); };
  const expectCounts = (what, actual, wanted) => {
    for (const key of Object.keys(wanted)) {
      expect((actual[key] || 0) === wanted[key], `${what} ${key}: ${actual[key] || 0}, expected ${wanted[key]}`);
    }
    for (const key of Object.keys(actual)) expect(key in wanted, `${what}: unexpected ${key} (${actual[key]})`);
  };

  // Reference table
  const ref = data.reference;
  const fields = Object.values(ref.fields || {});
  expect(data.referenceExported, 'cms_v302_reference.js: module.exports is not OASIS_CMS_V302');
  expect(ref.rawItemRows === 733, `reference rawItemRows ${ref.rawItemRows}, expected 733`);
  expect(ref.nonFillerItems === 441, `reference nonFillerItems ${ref.nonFillerItems}, expected 441`);
  expect(ref.valueRows === 2121, `reference valueRows ${ref.valueRows}, expected 2121`);
  expect(fields.length === 441, `reference fields: ${fields.length}, expected 441`);
  for (const key of ['archiveSHA256', 'csvMasterSHA256', 'csvValuesSHA256']) {
    expect(/^[0-9a-f]{64}$/.test(ref[key] || ''), `reference ${key} is not 64 lower-case hex digits`);
  }
  expect(isDeepStrictEqual(Object.keys(ref.rfaCodes || {}), REASONS), 'reference rfaCodes keys differ from 01, 03 ... 09, XX');
  for (const [tag, field] of Object.entries(ref.fields || {})) {
    expect(field.tag === tag, `reference field ${tag}: tag member ${field.tag}`);
    expect(field.rfas.every((r, i) => REASONS.includes(r) && (i === 0 || REASONS.indexOf(field.rfas[i - 1]) < REASONS.indexOf(r))),
      `reference field ${tag}: reasons not in code order`);
    expect(field.section !== 'Calc' || field.rfas.length === 0, `reference field ${tag}: a calculated field is flagged for a reason`);
    expect(field.choices.every((c) => Array.isArray(c) && c.length === 2 && c.every((t) => typeof t === 'string')),
      `reference field ${tag}: a choice is not a pair of texts`);
    expect(new Set(field.choices.map((c) => c[0])).size === field.choices.length, `reference field ${tag}: a value appears twice`);
  }
  expectCounts('reference fields active for reason', tally(fields, (f) => f.rfas), PER_REASON);
  expectCounts('reference fields active for reason (non-calculated)', tally(fields.filter((f) => f.section !== 'Calc'), (f) => f.rfas), PER_REASON);
  expectCounts('reference fields in section', tally(fields, (f) => f.section), PER_SECTION);
  expectCounts('reference fields of kind', tally(fields, (f) => f.kind), KINDS_ALL);
  const noChoices = fields.filter((f) => f.choices.length === 0).map((f) => f.tag);
  expect(isDeepStrictEqual(noChoices, ['RESIDENT_AGE']), `reference fields without choices: ${noChoices.join(', ') || 'none'}, expected RESIDENT_AGE`);
  const special = (value) => fields.filter((f) => f.choices.some((c) => c[0] === value)).length;
  expectCounts('reference fields publishing', { '^': special('^'), '-': special('-'), NA: special('NA'), UK: special('UK') },
    { '^': 130, '-': 229, NA: 15, UK: 4 });

  // Item sequence
  const tags = data.order.tags || [];
  expect(data.orderExported, 'cms_order_v302.js: module.exports is not OASIS_CMS_ORDER_V302');
  expect(tags.length === 441, `sequence: ${tags.length} tags, expected 441`);
  expect(new Set(tags).size === tags.length, 'sequence: a tag appears twice');
  expect(isDeepStrictEqual([...tags].sort(), Object.keys(ref.fields || {}).sort()), 'sequence: not the same tags as the reference fields');
  expect(isDeepStrictEqual(tags.slice(0, SEQUENCE_START.length), SEQUENCE_START), `sequence begins ${tags.slice(0, 5).join(', ')} …, expected ${SEQUENCE_START.slice(0, 5).join(', ')} …`);
  expect(isDeepStrictEqual(tags.slice(-SEQUENCE_END.length), SEQUENCE_END), `sequence ends … ${tags.slice(-3).join(', ')}`);

  // Field index
  const meta = Array.isArray(data.fieldMeta) ? data.fieldMeta : [];
  expect(meta.length === 420, `field index: ${meta.length} records, expected 420`);
  expect(new Set(meta.map((m) => m.tag)).size === meta.length, 'field index: a tag appears twice');
  expectCounts('field index group', tally(meta, (m) => m.group), { Control: 15, Asmt: 405 });
  expectCounts('field index fields for reason', tally(meta, (m) => m.rfas), PER_REASON);
  expectCounts('field index fields of kind', tally(meta, (m) => m.kind), KINDS_INDEX);
  for (const m of meta) {
    const field = (ref.fields || {})[m.tag];
    expect(field && field.kind === m.kind && field.length === m.length && isDeepStrictEqual(field.rfas, m.rfas)
      && isDeepStrictEqual(field.choices.map((c) => c[0]), m.choices), `field index ${m.tag}: differs from the reference table`);
  }
  const metaOrders = meta.map((m) => m.order);
  expect(new Set(metaOrders).size === metaOrders.length, 'field index: an order number appears twice');

  // Print reference
  const printItems = Object.entries((data.printReference && data.printReference.items) || {});
  expect(printItems.length === 405, `print reference: ${printItems.length} items, expected 405`);
  const orders = printItems.map(([, item]) => item.order);
  expect(new Set(orders).size === orders.length, 'print reference: an order number appears twice');
  expect(Math.min(...orders) === 1500 && Math.max(...orders) === 34800, `print reference orders ${Math.min(...orders)} to ${Math.max(...orders)}, expected 1500 to 34800`);
  const letters = new Set(['A', 'B', 'C', 'D', 'E', 'F', 'G', 'GG', 'H', 'I', 'J', 'K', 'M', 'N', 'O', 'Q']);
  for (const [tag, item] of printItems) {
    expect(letters.has(item.section), `print reference ${tag}: section ${item.section}`);
    expect(Array.isArray(item.options) && item.options.every((o) => Array.isArray(o) && o.length === 2), `print reference ${tag}: options are not pairs`);
    const field = (ref.fields || {})[tag];
    expect(field && field.section === item.section && isDeepStrictEqual(field.choices, item.options), `print reference ${tag}: differs from the reference table`);
  }

  checkCatalog(data, fields, expect, expectCounts);
  return failures;
}

function checkCatalog(data, fields, expect, expectCounts) {
  const doc = data.catalog;
  expect(isDeepStrictEqual(doc, data.catalogScript), 'catalog.js and catalog.json decode to different values');
  const items = Array.isArray(doc.items) ? doc.items : [];
  expect(items.length === 564, `catalog: ${items.length} items, expected 564`);
  expect(new Set(items.map((i) => i.code)).size === items.length, 'catalog: a code appears twice');
  expect(isDeepStrictEqual(doc.sections, CATALOG_SECTIONS.map(([name]) => name)), 'catalog sections differ from the 30 sections in display order');
  expectCounts('catalog items in section', tally(items, (i) => i.section), Object.fromEntries(CATALOG_SECTIONS));
  expectCounts('catalog items of type', tally(items, (i) => i.type), CATALOG_TYPES);
  expect(doc.version === '2.0.0', `catalog version ${doc.version}`);
  expect(typeof doc.catalogStatus === 'string' && doc.catalogStatus.startsWith('Expanded catalog with all 441 official non-filler item identifiers'),
    'catalog status does not begin with the fixed words');
  expect(isDeepStrictEqual(doc.rfaMap, { 1: 'SOC', 3: 'ROC', 4: 'FU', 5: 'FU', 6: 'TRN', 7: 'TRN', 8: 'DAH', 9: 'DC' }), 'catalog rfaMap differs');

  const official = items.filter((i) => i.officialCMS === true);
  const localRows = items.filter((i) => i.officialCMS !== true);
  expect(official.length === 379, `catalog: ${official.length} official rows, expected 379`);
  expect(localRows.length === 185, `catalog: ${localRows.length} local rows, expected 185`);
  expectCounts('official rows of kind', tally(official, (i) => i.cmsKind), KINDS_OFFICIAL);
  const emptyReasons = official.filter((i) => Array.isArray(i.cmsRFAs) && i.cmsRFAs.length === 0);
  expect(emptyReasons.length === 21 && emptyReasons.every((i) => i.section === 'CMS v3.02 · Calc' && i.timepoints.length === 0),
    `catalog: ${emptyReasons.length} official rows with an empty reason list, expected the 21 Calc rows`);
  expect(official.every((i) => Array.isArray(i.cmsRFAs)), 'catalog: an official row has no cmsRFAs list');
  const referenced = items.filter((i) => i.cmsReferenceRFA !== undefined);
  expect(referenced.length === 62, `catalog: ${referenced.length} rows with cmsReferenceRFA, expected 62`);
  expect(referenced.every((i) => i.cmsReferenceRFA.length > 0 && i.cmsRFAs === undefined), 'catalog: cmsReferenceRFA empty or together with cmsRFAs');
  const covered = [...official.map((i) => i.code), ...referenced.map((i) => i.code)].sort();
  expect(isDeepStrictEqual(covered, fields.map((f) => f.tag).sort()), 'catalog: official and referenced rows do not cover the 441 CMS fields exactly');
  for (const row of official) {
    const field = fields.find((f) => f.tag === row.code);
    if (!field) continue;
    expect(row.label === field.label && row.section === 'CMS v3.02 · ' + field.section && isDeepStrictEqual(row.cmsRFAs, field.rfas)
      && row.cmsLength === field.length && row.cmsKind === field.kind, `catalog official row ${row.code}: differs from the reference table`);
    expect(row.cmsLength >= 1 && row.cmsLength <= 50, `catalog official row ${row.code}: length ${row.cmsLength}`);
  }
  for (const row of referenced) {
    const field = fields.find((f) => f.tag === row.code);
    expect(field && isDeepStrictEqual(row.cmsReferenceRFA, field.rfas), `catalog row ${row.code}: cmsReferenceRFA differs from the CMS field`);
  }

  expect(items.filter((i) => i.legacy !== undefined).length === 13 && items.every((i) => i.legacy === undefined || i.legacy === true), 'catalog: legacy rows are not 13 true flags');
  expect(items.filter((i) => i.showIf).length === 37, `catalog: ${items.filter((i) => i.showIf).length} showIf conditions, expected 37`);
  expect(items.filter((i) => i.subcomponentOf).length === 52, `catalog: ${items.filter((i) => i.subcomponentOf).length} subcomponentOf rows, expected 52`);
  expect(isDeepStrictEqual(items.filter((i) => i.required === true).map((i) => i.code).sort(), [...REQUIRED].sort()), 'catalog: required markers differ');
  expect(items.every((i) => typeof i.required === 'boolean'), 'catalog: an item has no required flag');
  expect(items.filter((i) => i.validationRequired !== undefined).length === 387, `catalog: ${items.filter((i) => i.validationRequired !== undefined).length} validationRequired members, expected 387`);
  expect(isDeepStrictEqual(items.filter((i) => i.validationRequired === true).map((i) => i.code).sort(), [...VALIDATION_REQUIRED].sort()), 'catalog: validation-required markers differ');
  expect(items.every((i) => i.coding === undefined || (i.coding === 'coded-preview' && i.officialCMS !== true && (i.type === 'select' || i.type === 'multiselect'))),
    'catalog: coding on a row that is not a local coded row');
  const names = new Set(doc.sections || []);
  for (const item of items) {
    expect(names.has(item.section), `catalog ${item.code}: unknown section ${item.section}`);
    expect(Array.isArray(item.options) && item.options.length <= 59 && item.options.every((o) => Array.isArray(o) && o.length === 2
      && typeof o[0] === 'string' && typeof o[1] === 'string'), `catalog ${item.code}: options are not at most 59 pairs of texts`);
    expect(!item.options.some((o) => o[0] === '^'), `catalog ${item.code}: offers the blank "^"`);
    expect(new Set(item.options.map((o) => o[0])).size === item.options.length, `catalog ${item.code}: an option code appears twice`);
    expect((item.type === 'select' || item.type === 'multiselect') || item.options.length === 0, `catalog ${item.code}: a ${item.type} item with options`);
    expect(Array.isArray(item.timepoints), `catalog ${item.code}: no timepoints list`);
    if (item.showIf) expect(items.some((other) => other.code === item.showIf.field), `catalog ${item.code}: showIf names unknown ${item.showIf.field}`);
  }

  const applicable = {};
  for (const reason of Object.keys(SERVER_APPLICABLE)) {
    applicable[reason] = items.filter((item) => serverApplicable(item, { M0100: reason })).length;
  }
  expectCounts('server-applicable items with only the reason answered, reason', applicable, SERVER_APPLICABLE);
  // The page's copy applies nothing that has neither a reason list nor a timepoint, so it finds
  // exactly the 21 calculated rows fewer than the server.
  const unrestricted = items.filter((i) => !i.legacy && !(i.cmsRFAs || []).length && !(i.cmsReferenceRFA || []).length && !i.timepoints.length);
  expect(unrestricted.length === 21 && unrestricted.every((i) => i.section === 'CMS v3.02 · Calc'),
    `catalog: ${unrestricted.length} non-legacy rows without reasons or timepoints, expected the 21 Calc rows`);
}

module.exports = { parseOutputs, checkAll, serverApplicable, PER_REASON, SERVER_APPLICABLE };
