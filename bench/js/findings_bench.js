#!/usr/bin/env node
/*
 * Findings benchmark: the editor recomputes every client finding on each redraw, so the whole
 * list has to stay well inside a frame. This builds a fully answered start-of-care draft, then
 * times, over many iterations:
 *   - the editor's full findings list (the ten sources in the editor's order: passes 6, 5, 4,
 *     screening checks, HTML edits, format edits, conditional edits, the eight skip edits, the 28
 *     skip-pattern edits and the unified 48-type skip check, each finding given its section);
 *   - the completion analysis of the same draft.
 * Modules that are not in web/ yet are skipped with a note. Target: full findings list < 5 ms.
 *
 *   node bench/js/findings_bench.js [--iterations N] [--warmup N]
 */
'use strict';

const fs = require('fs');
const path = require('path');

const WEB = path.resolve(__dirname, '..', '..', 'web');
const TARGET_MS = 5;

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  const n = at >= 0 ? Number(process.argv[at + 1]) : NaN;
  return Number.isInteger(n) && n > 0 ? n : fallback;
}

const notes = [];
function load(file, name) {
  const full = path.join(WEB, file);
  if (!fs.existsSync(full)) {
    notes.push('skipped ' + file + ' (not in web/ yet)');
    return null;
  }
  try {
    const loaded = require(full);
    return (loaded && loaded[name]) || globalThis[name] || loaded;
  } catch (err) {
    notes.push('skipped ' + file + ' (' + err.message + ')');
    return null;
  }
}

// ---- modules, in page load order ---------------------------------------------------------------

const reference = load('cms_v302_reference.js', 'OASIS_CMS_V302');
const order = load('cms_order_v302.js', 'OASIS_CMS_ORDER_V302');
if (!reference || !order) {
  console.error('The CMS reference data (web/cms_v302_reference.js, web/cms_order_v302.js) is required.');
  process.exit(1);
}
load('cms_reference_checks.js', 'OASIS_CMS_REFERENCE_CHECKS');
const EDITS = load('cms_edits_v302.js', 'OASIS_CMS_EDITS');
const FORMAT = load('cms_format_v302.js', 'OASIS_CMS_FORMAT');
const CONDITIONAL = load('cms_conditional_v302.js', 'OASIS_CMS_CONDITIONAL');
const VERIFIED = load('cms_verified_edits_v23.js', 'OASIS_CMS_VERIFIED_V23');
const UNIFIED = load('cms_skip_unified_v302.js', 'OASIS_CMS_SKIP_UNIFIED');
load('cms_diagnosis_v302.js', 'OASIS_CMS_DIAGNOSIS_V302');
const COMPLETION = load('cms_completion_v302.js', 'OASIS_CMS_COMPLETION');
const EDITS_V19 = load('cms_edits_v19.js', 'OASIS_CMS_EDITS_V19');
load('cms_skip_v302.js', 'OASIS_CMS_SKIP');
load('rules.js', 'OASIS_RULES');
const VALIDATION = load('validation.js', 'OASIS_VALIDATION');
const PASS4 = load('cms_pass4.js', 'OASIS_PASS4');
const PASS5 = load('cms_pass5.js', 'OASIS_PASS5');
const PASS6 = load('cms_pass6.js', 'OASIS_PASS6');

// The page reads catalog.js; its items are those of the server's catalog.json.
let catalog = [];
const catalogFile = path.join(WEB, 'catalog.json');
if (fs.existsSync(catalogFile)) catalog = JSON.parse(fs.readFileSync(catalogFile, 'utf8')).items || [];
else notes.push('no web/catalog.json: screening checks and sections run without a catalog');

// ---- a fully answered start-of-care draft -----------------------------------------------------

function officialValue(field) {
  const choices = (field.choices || []).map(([code, label]) => [code, String(label || '')]);
  const codes = choices.filter(([code, label]) => !['^', '-'].includes(code) && !/minimum value|maximum value/i.test(label)).map(([c]) => c);
  switch (field.kind) {
    case 'Code':
    case 'Checklist':
      return codes[0] || (choices[0] && choices[0][0]) || '0';
    case 'Number': {
      const min = choices.find(([, label]) => /minimum value/i.test(label));
      return min ? min[0] : '1';
    }
    case 'Date':
      return field.tag === 'M0066_PAT_BIRTH_DT' ? '19480418' : '20260901';
    case 'ICD':
      return 'I10';
    default:
      return 'TEST';
  }
}

function buildDraft() {
  const values = {};
  for (const field of Object.values(reference.fields)) {
    if (field.section !== 'Calc' && (field.rfas || []).includes('01')) values[field.tag] = officialValue(field);
  }
  const fixtureFile = path.join(WEB, 'pass3_fixtures.json');
  if (fs.existsSync(fixtureFile)) Object.assign(values, JSON.parse(fs.readFileSync(fixtureFile, 'utf8'))['01'] || {});
  else notes.push('no web/pass3_fixtures.json: the draft uses generated official answers');
  for (const item of catalog) {
    if (Object.prototype.hasOwnProperty.call(values, item.code)) continue;
    const first = item.options && item.options[0] ? item.options[0][0] : '';
    if (item.type === 'multiselect') values[item.code] = first ? [first] : [];
    else if (item.type === 'select') values[item.code] = first;
    else if (item.type === 'date') values[item.code] = '2026-09-01';
    else values[item.code] = 'TEST';
  }
  Object.assign(values, { M0100: '1', M0100_ASSMT_REASON: '01', M0090: '2026-09-03', M0030: '2026-09-01', M0066: '1948-04-18' });
  return { id: 'bench', patientId: 'bench-patient', status: 'Draft', updated: '2026-11-30T00:00:00Z', values };
}

const draft = buildDraft();
const patient = { id: 'bench-patient', first: 'TEST', last: 'EXAMPLE', patient_id: 'SYN-0001', dob: '1948-04-18' };

// ---- the editor's findings list ----------------------------------------------------------------

const sectionOf = new Map(catalog.map((item) => [item.code, item.section]));
const localOf = new Map();
if (COMPLETION && COMPLETION.aliases) {
  const pairs = Array.isArray(COMPLETION.aliases) ? COMPLETION.aliases : Object.entries(COMPLETION.aliases);
  for (const [official, local] of pairs) localOf.set(official, local);
}
const catalogSection = (code) => sectionOf.get(code) || sectionOf.get(localOf.get(code));
const findingsOf = (result) => (Array.isArray(result) ? result : (result && result.issues) || []);
const verifiedIds = new Set(VERIFIED && Array.isArray(VERIFIED.rules) ? VERIFIED.rules.map((r) => r.id) : []);

function detailedIssues(assessment) {
  const values = assessment.values;
  const out = [];
  const add = (list, section) => {
    for (const finding of list) out.push(Object.assign({}, finding, { section: typeof section === 'function' ? section(finding) : section }));
  };
  const byCatalog = (fallback) => (finding) => catalogSection(finding.code) || fallback;
  if (PASS6) add(findingsOf(PASS6.check(values)), byCatalog('CMS Pass 6'));
  if (PASS5) add(findingsOf(PASS5.check(values)), byCatalog('CMS Pass 5'));
  if (PASS4) add(findingsOf(PASS4.check(values, { asOf: '2026-11-30' })), byCatalog('CMS Pass 4'));
  if (VALIDATION) add(findingsOf(VALIDATION.check(catalog, values, patient)), (finding) => finding.section);
  if (EDITS) add(findingsOf(EDITS.check(catalog, assessment)), byCatalog('CMS edit'));
  if (FORMAT) add(findingsOf(FORMAT.check(values)), 'CMS format');
  if (CONDITIONAL) add(findingsOf(CONDITIONAL.check(values)), 'CMS conditional');
  if (EDITS_V19) add(findingsOf(EDITS_V19.check(assessment)), 'CMS v1.9');
  if (VERIFIED) add(findingsOf(VERIFIED.check(values)), 'CMS v3.02 selected source-linked edits');
  if (UNIFIED) {
    add(findingsOf(UNIFIED.check(values)).filter((finding) => !verifiedIds.has(finding.editId)),
      'CMS v3.02 additional source-linked skip edits');
  }
  return out;
}

// ---- timing ------------------------------------------------------------------------------------

function measure(label, iterations, warmup, fn) {
  for (let i = 0; i < warmup; i++) fn();
  const times = [];
  let last;
  for (let i = 0; i < iterations; i++) {
    const start = process.hrtime.bigint();
    last = fn();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  return { label, median: at(0.5), p95: at(0.95), min: times[0], max: times[times.length - 1], last };
}

const iterations = option('--iterations', 300);
const warmup = option('--warmup', 30);
const filled = Object.values(draft.values).filter((v) => (Array.isArray(v) ? v.length > 0 : String(v).trim() !== '')).length;

const findings = measure('full findings list (detailedIssues)', iterations, warmup, () => detailedIssues(draft));
const completion = COMPLETION
  ? measure('OASIS_CMS_COMPLETION.analyze', iterations, warmup, () => COMPLETION.analyze(draft, patient))
  : null;
if (!COMPLETION) notes.push('skipped completion analysis (module missing)');

// Per-source medians show where the time goes when the total drifts.
const sources = [
  ['pass 6', PASS6 && (() => PASS6.check(draft.values))],
  ['pass 5', PASS5 && (() => PASS5.check(draft.values))],
  ['pass 4', PASS4 && (() => PASS4.check(draft.values, { asOf: '2026-11-30' }))],
  ['screening checks', VALIDATION && (() => VALIDATION.check(catalog, draft.values, patient))],
  ['HTML edits', EDITS && (() => EDITS.check(catalog, draft))],
  ['format edits', FORMAT && (() => FORMAT.check(draft.values))],
  ['conditional edits', CONDITIONAL && (() => CONDITIONAL.check(draft.values))],
  ['eight skip edits', EDITS_V19 && (() => EDITS_V19.check(draft))],
  ['28 skip edits', VERIFIED && (() => VERIFIED.check(draft.values))],
  ['unified skip check', UNIFIED && (() => UNIFIED.check(draft.values))],
].filter(([, fn]) => fn).map(([label, fn]) => measure(label, Math.max(50, Math.floor(iterations / 3)), 10, fn));

const fmt = (ms) => ms.toFixed(3) + ' ms';
console.log('Findings benchmark: start-of-care draft with ' + filled + ' answered keys, ' + iterations + ' iterations (' + warmup + ' warm-up), Node ' + process.version);
for (const note of notes) console.log('note: ' + note);
console.log('');
for (const r of [findings, completion].filter(Boolean)) {
  console.log(r.label.padEnd(40) + ' median ' + fmt(r.median) + '   p95 ' + fmt(r.p95) + '   min ' + fmt(r.min) + '   max ' + fmt(r.max));
}
console.log('  findings: ' + findings.last.length + ' (' + findings.last.filter((f) => f.severity === 'error').length + ' errors)');
if (completion) console.log('  completion: ' + completion.last.rows.length + ' active rows, ' + completion.last.issues.length + ' issues');
console.log('');
console.log('per source (median):');
for (const r of sources) console.log('  ' + r.label.padEnd(22) + fmt(r.median));
console.log('');
console.log('target: full findings list < ' + TARGET_MS + ' ms: ' + (findings.median < TARGET_MS ? 'met' : 'NOT met') + ' (median ' + fmt(findings.median) + ')');
