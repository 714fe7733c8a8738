/* Halvane web client shell: state, local API bridge, rendering and every page of the workspace.
 * Plain script, no build step. Pages are pure functions of the state below that return HTML text;
 * every stored or typed value that enters HTML goes through esc(). Under Node the pure helpers are
 * exported through module.exports so they can be unit-tested without a browser. */
'use strict';

const APP_GLOBAL = typeof window !== 'undefined' ? window : globalThis;
const APP_HAS_DOM = typeof document !== 'undefined';

/* The engine modules register themselves on the global object before this script loads. They are
 * compiled into the same program as this page, so a missing one is a build fault: it is reported,
 * never papered over with a local copy that could show a different page. */
const ENGINE_MODULES = [
  'OASIS_CMS_V302', 'OASIS_CMS_ORDER_V302', 'OASIS_CMS_REFERENCE_CHECKS', 'OASIS_CMS_EDITS', 'OASIS_CMS_FORMAT',
  'OASIS_CMS_CONDITIONAL', 'OASIS_CMS_VERIFIED_V23', 'OASIS_CMS_SKIP_UNIFIED', 'OASIS_CMS_DIAGNOSIS_V302',
  'OASIS_CMS_COMPLETION', 'OASIS_CMS_XML_STRUCTURE', 'OASIS_CMS_EDITS_V19', 'OASIS_CATALOG', 'OASIS_CMS_SKIP',
  'OASIS_RULES', 'OASIS_VALIDATION', 'OASIS_WORKFLOW', 'OASIS_PASS4', 'OASIS_PASS5', 'OASIS_PASS6'
];
function engine(name) {
  const m = APP_GLOBAL[name];
  if (!m || typeof m !== 'object') throw new Error('The page module ' + name + ' is missing from this build.');
  return m;
}
function missingEngines() {
  return ENGINE_MODULES.filter(name => { const m = APP_GLOBAL[name]; return !m || typeof m !== 'object'; });
}

const IS_DESKTOP = APP_HAS_DOM && typeof location !== 'undefined' && new URLSearchParams(location.search).has('desktop');
const IS_NATIVE = APP_GLOBAL.OASIS_NATIVE === true;

/* The session token arrives once, in the address fragment the window is opened with, and the host's
 * start script takes it out of the address. It is kept for this tab only (sessionStorage: gone with
 * the window, never in a cookie, localStorage or the address), so a reload or Back then Forward in
 * the same window still reaches the program. A token in the address always wins. */
const SESSION_STORAGE_KEY = 'halvane.session';
function keepSessionToken() {
  let store = null;
  try { store = APP_GLOBAL.sessionStorage || null; } catch (_) { store = null; }
  if (!store) return;
  const given = typeof APP_GLOBAL.OASIS_SESSION === 'string' ? APP_GLOBAL.OASIS_SESSION : '';
  try {
    if (given) store.setItem(SESSION_STORAGE_KEY, given);
    else APP_GLOBAL.OASIS_SESSION = store.getItem(SESSION_STORAGE_KEY) || '';
  } catch (_) { /* storage switched off: the token of this load is all there is */ }
}
if (APP_HAS_DOM) keepSessionToken();

const APP_VERSION = '3.4.2';
/* The same page runs in the Windows program and in the Linux one; the texts that name the
   operating system's facilities follow the one the page is really running on. */
const ON_WINDOWS = typeof navigator !== 'undefined' && /Windows/.test(String(navigator.userAgent || ''));
const PLATFORM_TEXT = ON_WINDOWS ? {
  storage: 'Windows DPAPI current-user encryption',
  version: APP_VERSION + ' · Windows 10/11 (64-bit)',
  profile: 'the Windows user profile',
  desktopApp: 'the Windows application'
} : {
  storage: 'AES-256-GCM encryption with the current user\'s own key',
  version: APP_VERSION + ' · Linux (64-bit)',
  profile: 'your user profile',
  desktopApp: 'the desktop application'
};
const SAVE_DELAY_MS = 1000;
const TOAST_MS = 4700;
const HEARTBEAT_MS = 30000;
const SERVER_DOWNLOAD_REVOKE_MS = 10000;
const CLIENT_DOWNLOAD_REVOKE_MS = 5000;
const XML_PREVIEW_LIMIT = 22000;
const HERO_LABEL = 'Illustration of a home health nurse showing a tablet to an older woman on a sofa';

const REASON_LABELS = {
  '1': 'Start of care', '3': 'Resumption of care', '4': 'Recertification', '5': 'Other follow-up',
  '6': 'Transfer—continuing', '7': 'Transfer—discharged', '8': 'Death at home', '9': 'Discharge'
};
const NEW_ASSESSMENT_REASONS = [
  ['1', 'Start of care'], ['3', 'Resumption of care'], ['4', 'Recertification'], ['5', 'Other follow-up'],
  ['6', 'Transfer (continuing)'], ['7', 'Transfer (discharged)'], ['8', 'Death at home'], ['9', 'Discharge from agency']
];

/* Local short codes and their official CMS twins; the editor keeps each pair in step. */
const ALIAS_PAIRS = [
  ['M0010', 'M0010_CCN'], ['M0014', 'M0014_BRANCH_STATE'], ['M0016', 'M0016_BRANCH_ID'],
  ['M0018', 'M0018_PHYSICIAN_ID'], ['M0020', 'M0020_PAT_ID'], ['M0030', 'M0030_START_CARE_DT'],
  ['M0032', 'M0032_ROC_DT'], ['M0040_FIRST', 'M0040_PAT_FNAME'], ['M0040_LAST', 'M0040_PAT_LNAME'],
  ['M0040_MI', 'M0040_PAT_MI'], ['M0040_SUFFIX', 'M0040_PAT_SUFFIX'], ['M0050', 'M0050_PAT_ST'],
  ['M0060', 'M0060_PAT_ZIP'], ['M1800', 'M1800_CRNT_GROOMING'], ['M0063', 'M0063_MEDICARE_NUM'],
  ['M0064', 'M0064_SSN'], ['M0065', 'M0065_MEDICAID_NUM'], ['M0066', 'M0066_PAT_BIRTH_DT'],
  ['M0080', 'M0080_ASSESSOR_DISCIPLINE'], ['M0090', 'M0090_INFO_COMPLETED_DT'], ['M0100', 'M0100_ASSMT_REASON'],
  ['M0102', 'M0102_PHYSN_ORDRD_SOCROC_DT'], ['M0104', 'M0104_PHYSN_RFRL_DT'], ['M0906', 'M0906_DC_TRAN_DTH_DT'],
  ['M1005', 'M1005_INP_DISCHARGE_DT'], ['M1600', 'M1600_UTI'], ['M1620', 'M1620_BWL_INCONT'],
  ['M2410', 'M2410_INPAT_FACILITY']
];
const LOCAL_TO_OFFICIAL = Object.fromEntries(ALIAS_PAIRS);
const OFFICIAL_TO_LOCAL = Object.fromEntries(ALIAS_PAIRS.map(([l, o]) => [o, l]));
/* Official tags that are always written with two digits. Besides them, a one-digit local answer
   is padded whenever the official field publishes only the two-digit code ("1" is "01" for
   grooming M1800 and inpatient facility M2410): copied unchanged it would be an invalid response. */
const PADDED_TAGS = new Set(['M0100_ASSMT_REASON', 'M0080_ASSESSOR_DISCIPLINE']);
function publishesCode(tag, code) {
  const entry = referenceEntry(tag);
  return !!(entry && Array.isArray(entry.choices) && entry.choices.some(c => choiceValue(c) === code));
}
function padsToTwoDigits(tag, v) {
  if (PADDED_TAGS.has(tag)) return v !== '';
  return /^[0-9]$/.test(v) && !publishesCode(tag, v) && publishesCode(tag, '0' + v);
}
function localOffersCode(code, v) {
  const item = itemByCode(code) || SCRIPT_ITEM_INDEX.get(code);
  return !!(item && Array.isArray(item.options) && item.options.some(o => o[0] === v));
}

/* Codes whose change can open or close questions that are not driven by showIf or the skip engine
 * (reason for assessment, the PHQ screening pair that opens the extended interview). */
const REDRAW_CODES = new Set(['D0150A1', 'D0150A2', 'D0150B1', 'D0150B2', 'M0100', 'M0100_ASSMT_REASON']);

/* The 28 skip-pattern edit types of the verified module already report their findings, so the unified
 * 48-type check is filtered by the verified module's own rule ids. */

const PDF_NAMES = {
  full: 'OASIS-E2-Full-Assessment.pdf', summary: 'OASIS-E2-Assessment-Summary.pdf',
  missing: 'OASIS-E2-Unanswered-Items.pdf', blank: 'OASIS-E2-Blank-Assessment.pdf',
  validation: 'OASIS-E2-Validation-Report.pdf'
};
const CMS_LINKS = [
  ['Official OASIS-E2 instrument', 'https://www.cms.gov/medicare/quality/home-health/oasis-data-sets'],
  ['Submission specifications', 'https://www.cms.gov/medicare/quality/home-health/oasis-data-submission-specifications'],
  ['OASIS guidance manual', 'https://www.cms.gov/medicare/quality/home-health/home-health-quality-reporting-requirements']
];

/* ---------------------------------------------------------------- client state */

/* Only the start-up catalog may be absent while this script loads (the unit tests load the shell on
 * its own); start-up refuses to go on without every engine module. */
const SCRIPT_CATALOG = APP_GLOBAL.OASIS_CATALOG || {};

/* Everything the page remembers between redraws lives in this one object: the pages read it, and
 * only the actions below write it. Nothing else in this file changes after load. */
const state = {
  // Mirror of the stored data as the last get_state returned it, and the catalog it came with.
  data: emptyData(),
  catalog: Array.isArray(SCRIPT_CATALOG.items) ? SCRIPT_CATALOG.items : [],
  sections: Array.isArray(SCRIPT_CATALOG.sections) ? SCRIPT_CATALOG.sections : [],
  // What is shown: the page, the selected assessment and, in the editor, its open draft.
  page: 'dashboard',
  currentId: null,
  draft: null,
  currentSection: Array.isArray(SCRIPT_CATALOG.sections) && SCRIPT_CATALOG.sections.length ? SCRIPT_CATALOG.sections[0] : '',
  showTechnicalSections: false,
  sectionMenuOpen: false,
  showChecks: false,
  officialFieldFilter: '',
  patientFilter: '',
  reviewXmlSession: null,
  reviewXmlExpanded: false,
  // Dialog flow: which patient the patient dialog edits, and whether it continues into a new assessment.
  editingPatientId: null,
  guidedPatientCreation: false,
  // Autosave: two revision counters, the pending timer and the save in flight.
  saveTimer: null,
  draftRevision: 0,
  lastSavedRevision: 0,
  // A save that keeps failing: its reason, and when a save of the open draft last succeeded.
  saveProblem: null,
  lastSaveAt: null,
  savingPromise: null,
  // Requests that must not run twice when a button is pressed again before the first answer.
  actionBusy: false,
  creatingAssessment: false,
  savingPatient: false,
  savingSettings: false,
  loadingDemo: false,
  printing: false,
  // Per-render and per-catalog caches.
  renderIssuesCache: null,
  // The HTML of each editor row in the redraw being built and in the one shown (code -> text),
  // so a redraw need not parse again the rows that did not change (see patchHTML).
  rowsDrawn: null,
  rowsShown: null,
  figuresKey: null,
  showIfParentCatalog: null,
  showIfParentCache: null,
  toastTimer: null,
  initialized: false
};

/* The served catalog drops members that only the script copy carries (officialCMS, cmsKind, ...);
 * this index keeps them reachable after the first reload. */
const SCRIPT_ITEM_INDEX = new Map((Array.isArray(SCRIPT_CATALOG.items) ? SCRIPT_CATALOG.items : []).map(i => [i.code, i]));

function emptyData() {
  return { patients: [], assessments: [], settings: { agency: '', ccn: '' }, specPackage: null, mappingReviews: {} };
}

function normalizeData(d) {
  const out = Object.assign(emptyData(), d && typeof d === 'object' ? d : {});
  if (!Array.isArray(out.patients)) out.patients = [];
  if (!Array.isArray(out.assessments)) out.assessments = [];
  if (!out.settings || typeof out.settings !== 'object') out.settings = { agency: '', ccn: '' };
  if (!out.mappingReviews || typeof out.mappingReviews !== 'object') out.mappingReviews = {};
  out.assessments.forEach(a => { if (!a.values || typeof a.values !== 'object') a.values = {}; });
  return out;
}

/* ---------------------------------------------------------------- small pure helpers */

function esc(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

/* A literal argument for an inline handler: JSON keeps the JavaScript string intact and esc keeps the
 * attribute intact (the HTML parser undoes esc before the script sees it). */
function jsArg(value) {
  return esc(JSON.stringify(value === null || value === undefined ? '' : String(value)));
}

function dateShort(value) {
  if (value === null || value === undefined || value === '') return '—';
  return String(value).slice(0, 10);
}

function deepCopy(v) {
  return v === undefined ? undefined : JSON.parse(JSON.stringify(v));
}

function pad2(n) { return String(n).padStart(2, '0'); }

function todayLocal(now) {
  const d = now || new Date();
  return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate());
}

function hasAnswer(v) { return engine('OASIS_RULES').answered(v); }

function plural(n, one, many) { return n + ' ' + (n === 1 ? one : many); }

function reasonLabel(reason) {
  const key = reason === null || reason === undefined ? '' : String(reason);
  return Object.prototype.hasOwnProperty.call(REASON_LABELS, key) ? REASON_LABELS[key] : 'Type not selected';
}

/* Reason of an assessment as the rules read it, in the local short form the labels use ("09" -> "9"). */
function reasonOf(values) {
  const r = engine('OASIS_RULES').reason(values || {});
  return /^0[1-9]$/.test(r) ? r.slice(1) : r;
}

function timepointOf(values) { return engine('OASIS_RULES').timepointOf(values || {}); }

function isTechnicalSection(name) { return engine('OASIS_WORKFLOW').isTechnical(name); }

/* The value the official twin receives when a local code changes, and the reverse. */
function aliasToOfficial(tag, value) {
  let v = value === null || value === undefined ? '' : String(value);
  if (padsToTwoDigits(tag, v)) v = v.padStart(2, '0');
  else if (/_DT$/.test(tag) && /^\d{4}-\d{2}-\d{2}$/.test(v)) v = v.replace(/-/g, '');
  return v;
}
function aliasToLocal(tag, value) {
  let v = value === null || value === undefined ? '' : String(value);
  const local = OFFICIAL_TO_LOCAL[tag];
  if (PADDED_TAGS.has(tag)) { if (/^0?[1-9]$/.test(v)) v = v.slice(-1); }
  else if (/^0[0-9]$/.test(v) && local && !localOffersCode(local, v) && localOffersCode(local, v.slice(-1))) v = v.slice(-1);
  else if (/_DT$/.test(tag) && /^\d{8}$/.test(v)) v = v.slice(0, 4) + '-' + v.slice(4, 6) + '-' + v.slice(6, 8);
  return v;
}

/* Applies one answer to a values map together with everything that follows from it (alias twin, PHQ
 * frequency). Returns a new map; the given one is left as it was. */
function applyAnswer(values, code, value) {
  const out = Object.assign({}, values || {});
  out[code] = value;
  if (Object.prototype.hasOwnProperty.call(LOCAL_TO_OFFICIAL, code)) {
    const tag = LOCAL_TO_OFFICIAL[code];
    out[tag] = aliasToOfficial(tag, value);
  } else if (Object.prototype.hasOwnProperty.call(OFFICIAL_TO_LOCAL, code)) {
    out[OFFICIAL_TO_LOCAL[code]] = aliasToLocal(code, value);
  }
  const phq = /^D0150([A-I])1$/.exec(code);
  if (phq) {
    if (value === '0') out['D0150' + phq[1] + '2'] = '0';
    else if (value === '9') out['D0150' + phq[1] + '2'] = '';
  }
  return out;
}

function applyMulti(values, code, option, checked) {
  const out = Object.assign({}, values || {});
  const list = Array.isArray(out[code]) ? out[code].slice() : [];
  const at = list.indexOf(option);
  if (checked && at < 0) list.push(option);
  if (!checked) { for (let i = list.length - 1; i >= 0; i--) if (list[i] === option) list.splice(i, 1); }
  out[code] = list;
  return out;
}

function csvCell(value) {
  let s = value === null || value === undefined ? '' : String(value);
  s = s.replace(/[\r\n]/g, ' ');
  if (/^[=+@-]/.test(s)) s = "'" + s;
  return '"' + s.replace(/"/g, '""') + '"';
}
function csvText(rows) {
  return '\uFEFF' + rows.map(r => r.map(csvCell).join(',') + '\r\n').join('');
}

function issuesOf(result) {
  if (Array.isArray(result)) return result;
  if (result && Array.isArray(result.issues)) return result.issues;
  return [];
}

function pdfFileName(mode) {
  return Object.prototype.hasOwnProperty.call(PDF_NAMES, mode) ? PDF_NAMES[mode] : PDF_NAMES.full;
}

/* ---------------------------------------------------------------- catalog and rule lookups */

function itemByCode(code) {
  for (const i of state.catalog) if (i.code === code) return i;
  return null;
}
function isOfficialItem(item) {
  if (!item) return false;
  if (item.officialCMS) return true;
  const s = SCRIPT_ITEM_INDEX.get(item.code);
  if (s && s.officialCMS) return true;
  return isTechnicalSection(item.section);
}

function referenceEntry(code) { return engine('OASIS_CMS_REFERENCE_CHECKS').official(code); }
function choiceValue(c) { return Array.isArray(c) ? c[0] : (c && (c.value !== undefined ? c.value : c.code)); }

/* A finding's code as a catalog item: the code itself, else the local twin of an official tag. */
function itemForFinding(code) {
  const local = engine('OASIS_CMS_COMPLETION').aliasOf(code);
  return itemByCode(code) || (local ? itemByCode(local) : null);
}

function skipReason(code, values) { return engine('OASIS_CMS_SKIP').hiddenReason(code, values || {}) || ''; }

/* Answers whose change can open or close other questions: the showIf parents of the catalog and the
 * skip engine's parents. Worked out once per catalog. */
function isConditionalParent(code) {
  if (state.showIfParentCatalog !== state.catalog) {
    const parents = new Set(engine('OASIS_CMS_SKIP').conditionalParents());
    for (const i of state.catalog) if (i.showIf && i.showIf.field) parents.add(i.showIf.field);
    state.showIfParentCatalog = state.catalog;
    state.showIfParentCache = parents;
  }
  return state.showIfParentCache.has(code);
}

function visibleItems(values) { return engine('OASIS_RULES').visible(state.catalog, values || {}); }

function progressOf(values) { return engine('OASIS_RULES').progress(state.catalog, values || {}); }

function phqExtended(values) { return engine('OASIS_VALIDATION').phqExtended(values || {}); }

function patientById(id) { return state.data.patients.find(p => p.id === id) || null; }
function assessmentById(id) { return state.data.assessments.find(a => a.id === id) || null; }

function nameOf(patientId) {
  const p = patientById(patientId);
  if (!p) return 'Unknown patient';
  return [p.first, p.last].filter(x => x !== undefined && x !== null).join(' ');
}

function mostRecent(list) {
  let best = null;
  for (const a of list || []) if (!best || String(a.updated || '') > String(best.updated || '')) best = a;
  return best;
}
function newestFirst(list) {
  return (list || []).slice().sort((a, b) => String(b.updated || '').localeCompare(String(a.updated || '')));
}

/* ---------------------------------------------------------------- findings */

function sectionOfCode(code) {
  const i = itemByCode(code);
  return i ? i.section : '';
}

function detailedIssues(assessment) {
  if (!assessment) return [{ code: 'PATIENT', section: 'Patient', message: 'No assessment selected.', severity: 'error' }];
  const values = assessment.values || {};
  const patient = patientById(assessment.patientId) || {};
  const out = [];
  const add = (list, sectionFor) => {
    for (const f of list) {
      if (!f || typeof f !== 'object') continue;
      out.push(Object.assign({}, f, { section: sectionFor(f) }));
    }
  };
  const catalogOr = fallback => f => sectionOfCode(f.code) || fallback;
  const fixed = name => () => name;
  const call = (modName, fn, args) => issuesOf(engine(modName)[fn](...args));
  add(call('OASIS_PASS6', 'check', [values]), catalogOr('CMS Pass 6'));
  add(call('OASIS_PASS5', 'check', [values]), catalogOr('CMS Pass 5'));
  add(call('OASIS_PASS4', 'check', [values]), catalogOr('CMS Pass 4'));
  add(call('OASIS_VALIDATION', 'check', [state.catalog, values, patient]), f => f.section || sectionOfCode(f.code) || 'Patient');
  add(call('OASIS_CMS_EDITS', 'check', [state.catalog, assessment]), catalogOr('CMS edit'));
  add(call('OASIS_CMS_FORMAT', 'check', [values]), fixed('CMS format'));
  add(call('OASIS_CMS_CONDITIONAL', 'check', [values]), fixed('CMS conditional'));
  add(call('OASIS_CMS_EDITS_V19', 'check', [assessment]), fixed('CMS v1.9'));
  add(call('OASIS_CMS_VERIFIED_V23', 'check', [values]), fixed('CMS v3.02 selected source-linked edits'));
  const ids28 = new Set(engine('OASIS_CMS_VERIFIED_V23').rules.map(r => String(r.id)));
  add(call('OASIS_CMS_SKIP_UNIFIED', 'check', [values]).filter(f => !(f && f.editId !== undefined && ids28.has(String(f.editId)))),
    fixed('CMS v3.02 additional source-linked skip edits'));
  return out;
}

/* The findings the editor lists: several checks can report the same problem, and the editor names
 * each one once, under the same key the review page uses (code, edit id, message, severity). */
function editorFindings(assessment) {
  return engine('OASIS_VALIDATION').dedupeFindings(detailedIssues(assessment));
}

/* Findings of the open draft, computed at most once per redraw. */
function renderIssues() {
  if (!state.renderIssuesCache) {
    const list = editorFindings(state.draft);
    const byCode = new Map();
    for (const f of list) {
      const k = String(f.code);
      if (!byCode.has(k)) byCode.set(k, []);
      byCode.get(k).push(f);
    }
    state.renderIssuesCache = { list, byCode };
  }
  return state.renderIssuesCache;
}

function completionOf(assessment) {
  if (!assessment) return { counts: {}, issues: [], rows: [] };
  const r = engine('OASIS_CMS_COMPLETION').analyze(assessment, patientById(assessment.patientId) || {});
  return Object.assign({ counts: {}, issues: [] }, r);
}
function countOf(report, key) {
  const n = report && report.counts && report.counts[key];
  return typeof n === 'number' && isFinite(n) ? n : 0;
}

/* ---------------------------------------------------------------- local API bridge */

function downloadBlob(blob, fileName, revokeMs) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), revokeMs);
}

function exportTextFile(fileName, content, mediaType) {
  downloadBlob(new Blob([content], { type: mediaType }), fileName, CLIENT_DOWNLOAD_REVOKE_MS);
}

// Calls whose second arrival changes nothing: reads, and saves of a record that already has its
// id (the same values written again). Creating a record, deleting, restoring or a lab step is
// never repeated behind the user's back.
const RESENDABLE_ACTIONS = new Set(['ping', 'get_state', 'validate_assessment', 'export_dev_xml', 'lifecycle_download', 'save_settings']);
function resendable(action, body) {
  if (RESENDABLE_ACTIONS.has(action)) return true;
  if (action === 'save_assessment' || action === 'save_patient') return !!(body && typeof body.id === 'string' && body.id);
  return false;
}

async function nativeCall(action, payload) {
  const body = payload === undefined ? {} : payload;
  const send = () => fetch('/api/' + action, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-OASIS-Session': String(APP_GLOBAL.OASIS_SESSION || '') },
    body: JSON.stringify(body),
    cache: 'no-store'
  });
  let res;
  try {
    res = await send();
  } catch (e) {
    // The connection failed before any answer (a busy server closed an idle kept-alive
    // connection as the call went out). The page cannot tell "never seen" from "done, answer
    // lost", so only a call that gives the same result when it arrives twice is sent once more.
    if (!resendable(action, body)) throw e;
    res = await send();
  }
  if (!res.ok) throw new Error('Local program request failed (' + res.status + ')');
  if (action === 'export_pdf' && String(res.headers.get('content-type') || '').includes('application/pdf')) {
    const blob = await res.blob();
    downloadBlob(blob, pdfFileName(body && body.mode), SERVER_DOWNLOAD_REVOKE_MS);
    return { ok: true, warning: 'Unencrypted review PDF downloaded. Use synthetic data only.' };
  }
  return res.json();
}

function api() {
  return {
    get_state: () => nativeCall('get_state'),
    save_patient: p => nativeCall('save_patient', p),
    save_settings: s => nativeCall('save_settings', s),
    delete_patient: id => nativeCall('delete_patient', id),
    save_assessment: a => nativeCall('save_assessment', a),
    export_pdf: req => nativeCall('export_pdf', req)
  };
}

function failure(result, fallback) {
  return new Error((result && result.error) || fallback);
}

async function reload() {
  const r = await api().get_state();
  if (!r || !r.ok) throw failure(r, 'Load failed');
  state.data = normalizeData(r.data);
  if (Array.isArray(r.catalog)) state.catalog = r.catalog;
  if (Array.isArray(r.sections)) state.sections = r.sections;
}

/* ---------------------------------------------------------------- toast, errors, dialogs */

function toast(message, isError) {
  if (!APP_HAS_DOM) return;
  document.querySelectorAll('.toast').forEach(t => t.remove());
  const el = document.createElement('div');
  el.className = 'toast' + (isError ? ' toast-error' : '');
  el.setAttribute('role', isError ? 'alert' : 'status');
  el.textContent = (isError ? '⚠ ' : '✓ ') + message;
  document.body.appendChild(el);
  clearTimeout(state.toastTimer);
  state.toastTimer = setTimeout(() => el.remove(), TOAST_MS);
}

function error(e) {
  let msg;
  if (e && typeof e === 'object' && 'message' in e) msg = e.message;
  else msg = e;
  toast(msg === undefined || msg === null || msg === '' ? 'An error occurred' : String(msg), true);
}

function modalHolder() { return APP_HAS_DOM ? document.getElementById('modal') : null; }

function showModal(html) {
  const holder = modalHolder();
  if (!holder) return;
  holder.innerHTML = html;
  holder.hidden = false;
}

function closeModal() {
  const holder = modalHolder();
  if (!holder) return;
  holder.hidden = true;
  holder.innerHTML = '';
}

/* The dialog focus handling for the whole page (focus in, Tab kept inside, Escape, focus back) is
 * installed by security_pass5.js; the helpers below let it find the opener again after a redraw. */

/* The dialog on show, if any. */
function dialogElement() {
  const holder = modalHolder();
  return holder && !holder.hidden ? holder.querySelector('.dialog') : null;
}

/* After a redraw the control that opened the dialog is a new element; find its successor by id, or by
 * the same handler and caption. */
function controlKey(el) {
  if (!el || !el.getAttribute) return null;
  const handler = el.getAttribute('onclick');
  const key = { id: el.id || '', tag: el.tagName, handler, text: el.textContent, index: 0 };
  if (handler) key.index = matchingControls(key).indexOf(el);
  return key;
}
function matchingControls(key) {
  return Array.from(document.querySelectorAll(key.tag)).filter(c => c.getAttribute('onclick') === key.handler && c.textContent === key.text);
}
function sameControlAs(elOrKey) {
  const key = elOrKey && elOrKey.tag ? elOrKey : controlKey(elOrKey);
  if (!key) return null;
  if (key.id) { const byId = document.getElementById(key.id); if (byId) return byId; }
  if (!key.handler) return null;
  const list = matchingControls(key);
  return list[Math.max(0, key.index)] || list[0] || null;
}

/* ---------------------------------------------------------------- shell and rendering */

const NAV_MAIN = [
  ['dashboard', 'Overview', '◫'], ['patients', 'Patients', '♧'], ['assessments', 'Assessments', '▤'],
  ['review', 'Validate & export', '✓'], ['lifecycle', 'Synthetic lifecycle', '↻']
];
const NAV_APP = [['settings', 'Settings & CMS', '⚙'], ['about', 'About', 'ⓘ']];

function navButton(entry) {
  const [key, label, glyph] = entry;
  const shown = pageKey();
  const active = shown === key;
  return '<button type="button" class="nav-btn' + (active ? ' active' : '') + '" data-nav="' + esc(key) + '"' +
    (active ? ' aria-current="page"' : '') + ' onclick="nav(' + jsArg(key) + ')" title="' + esc(label) + '">' +
    '<span class="nav-glyph" aria-hidden="true">' + esc(glyph) + '</span><span class="nav-label">' + esc(label) + '</span></button>';
}

/* The key of the page actually shown: anything unknown is the settings page. */
function pageKey() {
  return ['dashboard', 'patients', 'assessments', 'review', 'lifecycle', 'about'].includes(state.page) ? state.page : 'settings';
}

function sidebar() {
  return '<aside class="sidebar"><div class="brand"><img src="oasis_icon.png" width="42" height="42" alt="">' +
    '<div class="brand-text"><div class="brand-name">KAVEL</div><div class="brand-sub">MEDICAL SOFTWARE</div></div></div>' +
    '<nav class="nav" aria-label="Workspace"><div class="nav-label-group">WORKSPACE</div>' + NAV_MAIN.map(navButton).join('') +
    '<div class="nav-divider" role="separator"></div><div class="nav-label-group">APPLICATION</div>' + NAV_APP.map(navButton).join('') +
    '</nav><div class="sidebar-foot"><div>OASIS-E2 • v' + APP_VERSION + '</div><div>Fictional assessments only</div></div></aside>';
}

function topbar() {
  return '<header class="topbar"><div class="crumb">Nimbrel / <b>Halvane</b></div><div class="topbar-right">' +
    '<span class="chip"><span class="status-dot" aria-hidden="true"></span>Local workspace</span>' +
    '<button type="button" class="btn ghost small" onclick="showHelp()">? How it works</button>' +
    '<span class="chip">v' + APP_VERSION + '</span></div></header>';
}

function head(eyebrow, title, subtitle, actions) {
  return '<div class="page-head"><div class="page-head-text"><div class="eyebrow">' + esc(eyebrow) + '</div><h1>' + esc(title) +
    '</h1>' + (subtitle ? '<p class="subtitle">' + esc(subtitle) + '</p>' : '') + '</div>' +
    (actions ? '<div class="page-actions">' + actions + '</div>' : '') + '</div>';
}

/* The fictional-data warning shown at the top of workspace pages. */
function globalWarning() {
  return '<div class="notice warning-banner" role="note">Use fictional patient information only. No production submissions.</div>';
}

function pageContent() {
  switch (pageKey()) {
    case 'dashboard': return dashboard();
    case 'patients': return patients();
    case 'assessments': return assessments();
    case 'review': return review();
    case 'lifecycle':
      if (typeof APP_GLOBAL.lifecycleLabPage === 'function') return APP_GLOBAL.lifecycleLabPage();
      return head('DEVELOPER TESTING', 'Synthetic assessment lifecycle', 'Practice corrections, inactivations and replacements using fixed fictional assessments.') +
        globalWarning() + '<section class="panel"><p>The synthetic lifecycle laboratory is not available in this build.</p></section>';
    case 'about': return about();
    default: return settings();
  }
}

function shellHTML() {
  let content;
  try { content = pageContent(); } catch (e) {
    /* A failing engine must not leave a page that looks complete but is not: the whole content area
     * becomes the error, and the cause goes to the console for the developer. */
    if (typeof console !== 'undefined') console.error(e);
    content = '<section class="panel page-fault" role="alert"><h2>⚠ This page could not be drawn</h2><p>' + esc(e && e.message ? e.message : e) +
      '</p><p class="muted">Part of the program failed while preparing this page, so nothing is shown that could be wrong. Saved data is not affected.</p></section>';
  }
  return '<a class="skip-link" href="#main-content" onclick="return skipToMain(event)">Skip to main content</a>' +
    '<div class="shell">' + sidebar() + '<main id="main-content" class="main" tabindex="-1">' + topbar() +
    '<div class="content">' + content + '</div></main></div>';
}

function skipToMain(e) {
  if (e) e.preventDefault();
  const m = document.getElementById('main-content');
  if (m) m.focus();
  return false;
}

function render() {
  state.renderIssuesCache = null;
  state.figuresKey = null;
  if (!state.draft && state.saveProblem) clearSaveProblem();
  const app = APP_HAS_DOM ? document.getElementById('app') : null;
  if (!app) return;
  const before = document.activeElement;
  const hadFocus = before && before !== document.body && app.contains(before);
  const beforeKey = hadFocus ? controlKey(before) : null;
  app.className = '';
  const drawn = new Map();
  state.rowsDrawn = drawn;
  let html;
  try { html = shellHTML(); } finally { state.rowsDrawn = null; }
  patchHTML(app, html, drawn, state.rowsShown);
  state.rowsShown = drawn;
  if (state.officialFieldFilter && document.getElementById('official-field-filter')) applyFieldFilter();
  /* When the redraw replaced the focused control, keyboard users continue from its successor (the
   * same navigation button, for example) or from the top of the main region, never from the
   * document start. */
  if (hadFocus && !dialogElement()) {
    const again = sameControlAs(beforeKey);
    const target = again || document.getElementById('main-content');
    if (target) target.focus({ preventScroll: true });
  }
}

/* The page stays a function of the state: every redraw builds the whole page as HTML text. It is
 * applied by changing only the nodes that differ from what is shown, so an answer that opens two
 * questions costs the browser those two rows, not the style and layout of the whole page again.
 * Rows and controls are matched by their id or data-item key, so rows that appear or leave in the
 * middle do not shift every later row onto its neighbour. */
function patchHTML(target, html, rows, shownRows) {
  if (!target.firstChild) { target.innerHTML = html; return; }
  const next = document.createElement('template');
  next.innerHTML = rows && shownRows ? withoutUnchangedRows(target, html, rows, shownRows) : html;
  try {
    patchChildren(target, next.content);
  } catch (e) {
    /* A kept row found no place (the page's shape changed around it): draw the page whole. */
    target.innerHTML = html;
  }
}

/* The rows are most of an editor page. A row whose HTML is what the shown row was drawn from is
 * replaced in the text by a small placeholder naming it, and the shown row stays as it is; the
 * rows come in page order, so one pass over the text finds them all. */
function withoutUnchangedRows(target, html, rows, shownRows) {
  const live = new Map();
  for (const row of target.querySelectorAll('.items > [data-item]')) live.set(row.getAttribute('data-item'), row);
  if (!live.size) return html;
  let out = '';
  let at = 0;
  for (const [code, text] of rows) {
    if (shownRows.get(code) !== text || !live.has(code)) continue;
    const found = html.indexOf(text, at);
    if (found < 0) continue;
    out += html.slice(at, found) + '<div data-kept-row="' + esc(code) + '"></div>';
    at = found + text.length;
  }
  return at ? out + html.slice(at) : html;
}

function patchKey(node) {
  if (node.nodeType !== 1) return null;
  if (node.id) return '#' + node.id;
  if (node.hasAttribute('data-item')) return '@' + node.getAttribute('data-item');
  return node.hasAttribute('data-kept-row') ? '@' + node.getAttribute('data-kept-row') : null;
}

function patchChildren(target, source) {
  const keyed = new Map();
  for (let n = target.firstChild; n; n = n.nextSibling) {
    const k = patchKey(n);
    if (k !== null && !keyed.has(k)) keyed.set(k, n);
  }
  const wanted = new Set();
  for (let n = source.firstChild; n; n = n.nextSibling) {
    const k = patchKey(n);
    if (k !== null) wanted.add(k);
  }
  /* A keyed node the new page no longer has goes at once, so the rows after it stay in place
   * instead of each being moved in front of it. */
  const dropGone = (node) => {
    while (node) {
      const k = patchKey(node);
      if (k === null || wanted.has(k)) return node;
      const after = node.nextSibling;
      keyed.delete(k);
      target.removeChild(node);
      node = after;
    }
    return node;
  };
  let cursor = dropGone(target.firstChild);
  for (let want = source.firstChild; want;) {
    const following = want.nextSibling;
    const k = patchKey(want);
    let match = null;
    if (k !== null) {
      match = keyed.get(k) || null;
      if (match && match.nodeName !== want.nodeName) match = null;
      if (match) keyed.delete(k);
    } else if (cursor && patchKey(cursor) === null && cursor.nodeType === want.nodeType && cursor.nodeName === want.nodeName) {
      match = cursor;
    }
    if (match) {
      if (match !== cursor) target.insertBefore(match, cursor);
      else cursor = dropGone(cursor.nextSibling);
      if (!want.hasAttribute || !want.hasAttribute('data-kept-row')) patchNode(match, want);
    } else if (want.nodeType === 1 && want.hasAttribute('data-kept-row')) {
      throw new Error('kept row ' + want.getAttribute('data-kept-row') + ' is not on the page');
    } else {
      target.insertBefore(want, cursor);
    }
    want = following;
  }
  while (cursor) {
    const after = cursor.nextSibling;
    target.removeChild(cursor);
    cursor = after;
  }
}

function patchNode(node, want) {
  if (node.nodeType !== 1) {
    if (node.nodeValue !== want.nodeValue) node.nodeValue = want.nodeValue;
    return;
  }
  /* Most of a redraw is unchanged; the browser compares a whole subtree far faster than a walk
   * here. Controls need no extra care: each one writes its value into the state as it changes,
   * so an unchanged subtree already shows what the state says. */
  if (node.isEqualNode(want)) return;
  const have = node.attributes;
  for (let i = have.length - 1; i >= 0; i--) {
    const name = have[i].name;
    if (!want.hasAttribute(name)) node.removeAttribute(name);
  }
  for (const a of want.attributes) {
    if (node.getAttribute(a.name) !== a.value) node.setAttribute(a.name, a.value);
  }
  const tag = node.nodeName;
  if (tag === 'TEXTAREA') {
    if (node.value !== want.value) node.value = want.value;
    return;
  }
  patchChildren(node, want);
  /* What a control shows is its live state, which the attributes only set at creation. */
  if (tag === 'INPUT') {
    const type = node.type;
    if (type === 'checkbox' || type === 'radio') {
      if (node.checked !== want.hasAttribute('checked')) node.checked = want.hasAttribute('checked');
    } else if (type !== 'file') {
      const value = want.getAttribute('value') || '';
      if (node.value !== value) node.value = value;
    }
  } else if (tag === 'OPTION') {
    if (node.selected !== want.hasAttribute('selected')) node.selected = want.hasAttribute('selected');
  } else if (tag === 'SELECT') {
    if (node.value !== want.value) node.value = want.value;
  }
}

/* Redraw while keeping the user where they were: the focused control (with its caret), and the
 * scroll position. Used when an answer opens or closes other questions. */
function renderKeepFocus() {
  const active = APP_HAS_DOM ? document.activeElement : null;
  const row = active && active.closest ? active.closest('[data-item]') : null;
  const code = row ? row.getAttribute('data-item') : null;
  const activeId = active && active.id ? active.id : null;
  let sel = null;
  try { if (active && typeof active.selectionStart === 'number') sel = [active.selectionStart, active.selectionEnd]; } catch (_) { sel = null; }
  const x = APP_HAS_DOM ? window.scrollX : 0;
  const y = APP_HAS_DOM ? window.scrollY : 0;
  render();
  if (!APP_HAS_DOM) return;
  window.scrollTo(x, y);
  let target = activeId ? document.getElementById(activeId) : null;
  if (!target && code) {
    const r = document.querySelector('[data-item="' + cssEscape(code) + '"]');
    target = r ? r.querySelector('input, select, textarea') : null;
  }
  if (target) {
    target.focus({ preventScroll: true });
    if (sel) { try { target.setSelectionRange(sel[0], sel[1]); } catch (_) { /* not a text control */ } }
  }
}

function cssEscape(s) {
  if (typeof CSS !== 'undefined' && CSS.escape) return CSS.escape(s);
  return String(s).replace(/["\\]/g, '\\$&');
}

/* One movement or save at a time: a second press while the first is still on its way (the second
 * click of a double-click, an impatient Enter) does nothing, so "Save & next section" can never skip
 * a section. Handlers call the guarded names; code that already runs inside an action calls the
 * inner ones. */
async function exclusive(fn) {
  if (state.actionBusy) return null;
  state.actionBusy = true;
  try { return await fn(); } finally { state.actionBusy = false; }
}

/* The second click of a double-click lands on whatever button the first click's redraw put under
 * the pointer; it is part of the same user action, not a new one. */
function ignoreRepeatClicks(e) {
  if (!(e.detail > 1) || !e.target || !e.target.closest) return;
  if (!e.target.closest('button, [role="button"]')) return;
  e.preventDefault();
  e.stopImmediatePropagation();
}

function nav(id) { return exclusive(() => navNow(id)); }

async function navNow(id) {
  if (state.draft) {
    const saved = await saveUntilClean();
    if (saved === null) return;
  }
  state.page = id;
  state.currentId = null;
  state.draft = null;
  render();
  if (APP_HAS_DOM) window.scrollTo(0, 0);
  if (id === 'lifecycle' && typeof APP_GLOBAL.labAction === 'function') {
    try { APP_GLOBAL.labAction('list'); } catch (e) { error(e); }
  }
}

/* ---------------------------------------------------------------- autosave */

function setSaveStatus(text) {
  const el = APP_HAS_DOM ? document.getElementById('saveStatus') : null;
  if (el) el.textContent = text;
}

function scheduleSave() {
  clearTimeout(state.saveTimer);
  state.saveTimer = setTimeout(() => {
    state.saveTimer = null;
    refreshEditorFigures();
    saveDraft(true).then(refreshEditorFigures);
  }, SAVE_DELAY_MS);
}

async function saveDraft(quiet) {
  if (!state.draft) return null;
  if (state.saveTimer) { clearTimeout(state.saveTimer); state.saveTimer = null; }
  while (state.savingPromise) {
    const result = await state.savingPromise;
    if (result === null) return null;
    if (!state.draft) return null;
    if (!state.savingPromise && state.draftRevision === state.lastSavedRevision) return state.currentId;
  }
  /* The save we waited for may have scheduled a retry of its own; this request covers it. */
  if (state.saveTimer) { clearTimeout(state.saveTimer); state.saveTimer = null; }
  const noteId = state.draft.id;
  const noteRev = state.draftRevision;
  const copy = deepCopy(state.draft);
  const run = (async () => {
    try {
      const res = await api().save_assessment(copy);
      if (!res || !res.ok) throw failure(res, 'Save failed');
      const id = res.id || noteId;
      await reload();
      const same = state.draft && (state.draft.id === noteId || state.draft.id === undefined);
      if (same) {
        state.lastSavedRevision = noteRev;
        if (state.draftRevision === noteRev) {
          const stored = assessmentById(id);
          if (stored) state.draft = deepCopy(stored);
        } else if (id && state.draft.id !== id) {
          /* Newer typing stays, but it belongs to the record the server just stored. */
          state.draft.id = id;
        }
        state.currentId = id;
      }
      state.lastSaveAt = new Date();
      clearSaveProblem();
      setSaveStatus(state.draftRevision === state.lastSavedRevision ? 'Saved locally' : 'Unsaved changes…');
      if (!quiet) { render(); toast('Draft saved locally.'); }
      return id;
    } catch (e) {
      /* The retries run every second; one lasting notice says what is wrong instead of a toast each
         time. A press of "Save now" still gets its own answer. */
      noteSaveProblem(e);
      if (!quiet) error(e);
      setSaveStatus('Unsaved changes…');
      return null;
    } finally {
      state.savingPromise = null;
      if (state.draft && state.draftRevision !== state.lastSavedRevision && !state.saveTimer) scheduleSave();
    }
  })();
  state.savingPromise = run;
  return run;
}

/* Before the editor lets go of a draft: save until nothing typed is left unsaved. Keys typed
   while one save is on its way get a save of their own; a failure stops (null). */
async function saveUntilClean() {
  /* Nothing typed since the last good save: there is nothing to store, so a store that cannot be
     written at the moment does not keep the user in the draft. */
  if (state.draft && !state.savingPromise && state.draftRevision === state.lastSavedRevision) return state.currentId;
  let id = state.currentId;
  for (let round = 0; state.draft && (round === 0 || state.draftRevision !== state.lastSavedRevision); round++) {
    if (round >= 5) return null;
    id = await saveDraft(true);
    if (id === null) return null;
  }
  return id;
}

/* ---------------------------------------------------------------- a save that keeps failing */

/* The server's and the browser's wording of a failed save, said in plain words for the notice; the
 * original text stays below it for whoever has to fix the cause. */
const SAVE_FAILURE_REASONS = [
  [/no space left|disk full|ENOSPC|quota/i, 'The disk that holds your records is full.'],
  [/permission denied|read-only file system|EACCES|EROFS|EPERM/i, 'The program is not allowed to write to its data folder.'],
  [/input\/output error|EIO\b/i, 'The disk reported an error while writing.'],
  [/protect|encrypt/i, 'The records could not be encrypted for storage.'],
  [/request failed \(403\)/i, 'The program no longer accepts this window\'s session. Restart the program.'],
  [/request failed \(\d+\)/i, 'The program turned the save away.'],
  [/failed to fetch|networkerror|load failed|network connection/i, 'The program is not answering. It may have been closed.']
];
function plainSaveReason(message) {
  const text = String(message || '');
  for (const [pattern, plain] of SAVE_FAILURE_REASONS) if (pattern.test(text)) return plain;
  return 'The program could not store the draft.';
}

/* "14:02:11" today, else "2026-12-20 09:14"; local time, as the user's clock shows it. */
function savedAtText(when, now) {
  const d = when instanceof Date ? when : new Date(when);
  if (isNaN(d.getTime())) return '';
  const n = now || new Date();
  const time = pad2(d.getHours()) + ':' + pad2(d.getMinutes());
  return todayLocal(d) === todayLocal(n) ? time + ':' + pad2(d.getSeconds()) : todayLocal(d) + ' ' + time;
}

function lastSaveText() {
  const when = state.lastSaveAt || (state.draft && state.draft.updated) || null;
  const text = when ? savedAtText(when) : '';
  return text ? 'Last successful save: ' + text + '.' : 'This draft has not been saved yet.';
}

function noteSaveProblem(e) {
  const detail = e && typeof e === 'object' && 'message' in e ? String(e.message) : String(e || '');
  state.saveProblem = { reason: plainSaveReason(detail), detail };
  showSaveNotice();
}

function clearSaveProblem() {
  state.saveProblem = null;
  const el = APP_HAS_DOM ? document.getElementById('save-notice') : null;
  if (el) el.remove();
}

/* One notice that stays while the saves fail, outside the redrawn page so it survives redraws; it
 * changes only when its text does, so a screen reader hears it once per new reason. */
function showSaveNotice() {
  if (!APP_HAS_DOM || !state.saveProblem) return;
  const html = '<b>Changes are not saved yet — retrying</b><span>' + esc(state.saveProblem.reason) + ' ' + esc(lastSaveText()) + '</span>' +
    (state.saveProblem.detail ? '<span class="save-notice-detail">' + esc(state.saveProblem.detail) + '</span>' : '');
  let el = document.getElementById('save-notice');
  if (!el) {
    el = document.createElement('div');
    el.id = 'save-notice';
    el.className = 'save-notice';
    el.setAttribute('role', 'alert');
    document.body.appendChild(el);
  }
  if (el.innerHTML !== html) el.innerHTML = html;
}

/* The "Save now" buttons. */
function saveNow() { return exclusive(() => saveDraft(false)); }

function markDirty(code) {
  state.draftRevision++;
  setSaveStatus('Unsaved changes…');
  scheduleSave();
  const twin = LOCAL_TO_OFFICIAL[code] || OFFICIAL_TO_LOCAL[code];
  if (isConditionalParent(code) || (twin && isConditionalParent(twin))) {
    renderKeepFocus();
    return true;
  }
  return false;
}

/* ---------------------------------------------------------------- assessment editor */

function validSectionsFor(vis) {
  const have = new Set(vis.map(i => i.section));
  return state.sections.filter(s => have.has(s));
}

function shownSection(valid) {
  if (valid.includes(state.currentSection)) return state.currentSection;
  return valid[0] || state.sections[0] || '';
}

/* Value shown in an official field: its own, else its local twin converted to CMS form. Display only;
 * nothing is written to the draft until the user edits the field. */
function displayValue(item, values) {
  const own = values[item.code];
  if (hasAnswer(own) || !isOfficialItem(item)) return own;
  const local = OFFICIAL_TO_LOCAL[item.code];
  if (!local || !hasAnswer(values[local])) return own;
  let v = String(values[local]);
  const kind = item.cmsKind || (SCRIPT_ITEM_INDEX.get(item.code) || {}).cmsKind || (referenceEntry(item.code) || {}).kind;
  if (kind === 'Date' && /^\d{4}-\d{2}-\d{2}$/.test(v)) v = v.replace(/-/g, '');
  if (padsToTwoDigits(item.code, v)) v = v.padStart(2, '0');
  return v;
}

function cmsReferenceLine(code) {
  const e = referenceEntry(code);
  if (!e) return '';
  const rfas = Array.isArray(e.rfas) && e.rfas.length ? e.rfas.join(', ') : 'none';
  let text = '<b>CMS v3.02 field:</b> ' + esc(e.kind) + ' · ' + esc(e.section) + ' · RFA ' + esc(rfas);
  if ((e.kind === 'Code' || e.kind === 'Checklist') && Array.isArray(e.choices) && e.choices.length) {
    const codes = e.choices.map(choiceValue).filter(v => v !== '^' && v !== undefined && v !== null);
    if (codes.length) text += ' · Published codes: ' + esc(codes.join(', '));
  }
  return '<div class="cms-ref">' + text + '. <i>Reference only; local question may still be incomplete.</i></div>';
}

function findingLine(f) {
  const sev = f.severity === 'error' ? 'error' : 'warning';
  return '<div class="item-finding ' + sev + '">' + (sev === 'error' ? 'ERROR' : 'WARNING') + ' · ' + esc(f.message) +
    (f.editId ? ' <span class="muted">(' + esc(f.editId) + ')</span>' : '') + '</div>';
}

function itemControl(item, value, hasError) {
  const code = item.code;
  const id = 'f-' + code;
  const invalid = hasError ? ' aria-invalid="true"' : '';
  const cls = hasError ? ' class="invalid"' : '';
  const options = Array.isArray(item.options) ? item.options : [];
  if (item.type === 'select') {
    const cur = value === undefined || value === null ? '' : String(value);
    let known = cur === '';
    const opts = options.map(o => {
      const sel = String(o[0]) === cur;
      if (sel) known = true;
      return '<option value="' + esc(o[0]) + '"' + (sel ? ' selected' : '') + '>' + esc(o[0]) + ' — ' + esc(o[1]) + '</option>';
    }).join('');
    /* A stored code that is not an option stays visible (and flagged by the checks) instead of the
     * dropdown silently showing an empty choice. */
    const extra = known ? '' : '<option value="' + esc(cur) + '" selected>' + esc(cur) + ' — (not a listed response)</option>';
    return '<select id="' + esc(id) + '"' + cls + invalid + ' onchange="setField(' + jsArg(code) + ', this.value)">' +
      '<option value="">Select an answer…</option>' + opts + extra + '</select>';
  }
  if (item.type === 'multiselect') {
    const list = Array.isArray(value) ? value.map(String) : (hasAnswer(value) ? [String(value)] : []);
    return '<div class="checks" id="' + esc(id) + '"' + invalid + '>' + options.map((o, n) => {
      const cid = id + '-' + n;
      return '<label class="check" for="' + esc(cid) + '"><input type="checkbox" id="' + esc(cid) + '" value="' + esc(o[0]) + '"' +
        (list.includes(String(o[0])) ? ' checked' : '') + ' onchange="setMulti(' + jsArg(code) + ', ' + jsArg(o[0]) + ', this.checked)"> ' +
        esc(o[0]) + ' ' + esc(o[1]) + '</label>';
    }).join('') + '</div>';
  }
  const type = item.type === 'date' ? 'date' : 'text';
  const v = Array.isArray(value) ? value.join(', ') : (value === undefined || value === null ? '' : String(value));
  return '<input type="' + type + '" id="' + esc(id) + '"' + cls + invalid + ' maxlength="250" value="' + esc(v) +
    '" oninput="setField(' + jsArg(code) + ', this.value)" autocomplete="off">';
}

/* itemRow, noted for the redraw in progress (only render() collects them). */
function drawnRow(item, values, byCode) {
  const html = itemRow(item, values, byCode);
  if (state.rowsDrawn) state.rowsDrawn.set(item.code, html);
  return html;
}

function itemRow(item, values, byCode) {
  const own = byCode.get(String(item.code)) || [];
  const hasError = own.some(f => f.severity === 'error');
  const value = displayValue(item, values);
  const label = esc(item.label) + (item.validationRequired ? ' <span class="req" aria-hidden="true">*</span><span class="sr-only"> (required)</span>' : '');
  const labelHTML = item.type === 'multiselect'
    ? '<div class="item-label" id="' + esc('l-' + item.code) + '">' + label + '</div>'
    : '<label class="item-label" for="' + esc('f-' + item.code) + '">' + label + '</label>';
  return '<div class="item-row' + (hasError ? ' has-error' : '') + '" data-item="' + esc(item.code) + '"' +
    (item.type === 'multiselect' ? ' role="group" aria-labelledby="' + esc('l-' + item.code) + '"' : '') + '>' +
    '<div class="item-code">' + esc(item.code) + '</div><div class="item-body">' + labelHTML +
    itemControl(item, value, hasError) +
    (item.note ? '<div class="item-note">' + esc(item.note) + '</div>' : '') +
    cmsReferenceLine(item.code) +
    (state.showChecks ? own.map(findingLine).join('') : '') + '</div></div>';
}

function sectionButton(name, vis, values, current) {
  const its = vis.filter(i => i.section === name);
  const done = its.filter(i => hasAnswer(values[i.code])).length;
  const active = name === current;
  return '<button type="button" class="section-btn' + (active ? ' active' : '') + '" data-section="' + esc(name) + '"' +
    (active ? ' aria-current="true"' : '') + ' onclick="switchSection(' + jsArg(name) + ')"><span>' + esc(name) +
    '</span><span class="counter">' + done + '/' + its.length + '</span></button>';
}

function sectionMenu(valid, vis, values, current) {
  const clinical = valid.filter(s => !isTechnicalSection(s));
  const technical = valid.filter(isTechnicalSection);
  const expanded = state.showTechnicalSections || isTechnicalSection(current);
  const its = vis.filter(i => i.section === current);
  const done = its.filter(i => hasAnswer(values[i.code])).length;
  const open = state.sectionMenuOpen;
  /* In a narrow window the menu folds into one compact chooser above the questions: the current
     section and its counter, opening the full list on demand. */
  return '<div class="section-nav' + (open ? ' open' : '') + '"><button type="button" class="section-chooser" aria-controls="section-menu" aria-expanded="' +
    (open ? 'true' : 'false') + '" onclick="toggleSectionMenu()"><span class="chooser-label">Section</span><span class="chooser-current">' + esc(current) +
    '</span><span class="counter">' + done + '/' + its.length + '</span><span class="chooser-mark" aria-hidden="true">' + (open ? '▴' : '▾') + '</span></button>' +
    '<nav class="section-menu" id="section-menu" aria-label="Assessment sections"><div class="menu-label">ASSESSMENT QUESTIONS</div>' +
    clinical.map(s => sectionButton(s, vis, values, current)).join('') + '<div class="menu-divider"></div>' +
    '<button type="button" class="section-toggle" aria-expanded="' + (expanded ? 'true' : 'false') + '" onclick="toggleTechnicalSections()">' +
    (expanded ? '▾' : '▸') + ' CMS technical reference fields <span class="counter">' + technical.length + ' sections</span></button>' +
    (expanded ? '<div class="tech-list">' + technical.map(s => sectionButton(s, vis, values, current)).join('') + '</div>' : '') +
    '</nav></div>';
}

function toggleSectionMenu() {
  state.sectionMenuOpen = !state.sectionMenuOpen;
  const wrap = document.querySelector('.section-nav');
  if (!wrap) return;
  wrap.classList.toggle('open', state.sectionMenuOpen);
  const btn = wrap.querySelector('.section-chooser');
  btn.setAttribute('aria-expanded', state.sectionMenuOpen ? 'true' : 'false');
  btn.querySelector('.chooser-mark').textContent = state.sectionMenuOpen ? '▴' : '▾';
}

function technicalGuidance(rows, values) {
  return '<div class="tech-guidance"><h3>CMS v3.02 reference fields</h3><p>Field identifiers and response choices are drawn from the CMS data dictionary. Responses are saved locally as draft data.</p>' +
    '<label class="field-filter" for="official-field-filter">Find a field</label>' +
    '<input type="search" id="official-field-filter" placeholder="Search CMS item ID or description" value="' + esc(state.officialFieldFilter) +
    '" oninput="filterOfficialFields(this.value)" autocomplete="off">' +
    answeredCountLine(rows, values) + '</div>';
}

function answeredCountLine(rows, values) {
  const done = rows.filter(i => hasAnswer(values[i.code])).length;
  return '<p class="muted answered-count">' + done + ' of ' + rows.length + ' fields answered in this section. Only fields marked active for the selected RFA are displayed.</p>';
}

/* Several checks word the same CMS edit on the same item differently. The panel shows such a group
 * as one entry under one heading (severity, code, edit id) with each wording once; findings without
 * an edit id stay entries of their own. Order: where each group first appears. */
function findingEntries(list) {
  const groups = [];
  const byKey = new Map();
  for (const f of list) {
    const key = f.editId ? [f.severity === 'error' ? 'error' : 'warning', f.code, f.editId].join('\u0001') : null;
    if (key && byKey.has(key)) { byKey.get(key).push(f); continue; }
    const g = [f];
    if (key) byKey.set(key, g);
    groups.push(g);
  }
  return groups;
}

function validationBox(assessment) {
  const list = assessment && assessment === state.draft ? renderIssues().list : editorFindings(assessment);
  const errors = list.filter(f => f.severity === 'error').length;
  const warnings = list.filter(f => f.severity === 'warning').length;
  let body = '';
  if (state.showChecks) {
    body = list.length
      ? '<div class="finding-list">' + findingEntries(list).map(group => {
        const f = group[0];
        const sev = f.severity === 'error' ? 'error' : 'warning';
        return '<button type="button" class="finding ' + sev + '" onclick="jumpToIssue(' + jsArg(f.code) + ')"><span class="finding-head">' +
          (sev === 'error' ? 'ERROR' : 'WARNING') + ' · ' + esc(f.code) + (f.editId ? ' · ' + esc(f.editId) : '') + '</span>' +
          group.map(g => '<span class="finding-msg">' + esc(g.message) + '</span>').join('') +
          '<span class="finding-meta">' + esc(f.section) + ' · Select to inspect</span></button>';
      }).join('') + '</div>'
      : '<p class="muted">No findings in the current local checks.</p>';
  }
  return '<section class="panel findings-panel" aria-label="Draft quality checks"><div class="panel-head"><h2>Draft quality checks</h2>' +
    '<button type="button" class="btn secondary small" aria-expanded="' + (state.showChecks ? 'true' : 'false') + '" onclick="toggleChecks()">' +
    (state.showChecks ? 'Hide checks' : 'Show checks') + '</button></div><p class="findings-count">' + errors + ' errors · ' + warnings +
    ' warnings · local checks only</p>' + body + '</section>';
}

function retainedSkipCodes(values) {
  return state.catalog.filter(i => hasAnswer(values[i.code]) && skipReason(i.code, values)).map(i => i.code);
}

function progressPanel(values, vis, tp) {
  const prog = progressOf(values);
  const visCodes = new Set(vis.map(i => i.code));
  const hiddenSaved = state.catalog.filter(i => !visCodes.has(i.code) && hasAnswer(values[i.code])).length;
  const retained = retainedSkipCodes(values).length;
  const pct = Math.max(0, Math.min(100, Number(prog.percentage) || 0));
  return '<section class="panel progress-panel" aria-label="Progress"><div class="progress-line"><span>' + esc(prog.answered) + ' of ' + esc(prog.total) +
    ' applicable local/CMS catalog fields entered for ' + esc(tp || 'NOT SET') + '</span><b>' + pct + '%</b></div>' +
    '<div class="bar" role="progressbar" aria-valuemin="0" aria-valuemax="100" aria-valuenow="' + pct + '" aria-label="Draft progress"><span style="width:' + pct + '%"></span></div>' +
    '<p class="muted">Progress reflects entered responses, not an iQIES acceptance result.' +
    (hiddenSaved > 0 ? ' ' + hiddenSaved + ' hidden or inapplicable saved responses remain available in the draft.' : '') + '</p>' +
    (retained > 0 ? '<button type="button" class="btn secondary small" onclick="showRetainedSkipAnswers()">Review ' + retained + ' retained skip-path answer(s)</button>' : '') +
    '</section>';
}

/* After a save, and whenever typing pauses, the section counters, the progress, the findings and the
 * error marks follow the draft in place. A full redraw would take the caret out of the field being
 * typed in; here the field stays, and the page is scrolled by whatever the panels above it grew or
 * shrank, so it stays where the user sees it. When the questions of the section themselves changed
 * (a saved record that differs from the draft), the redraw that keeps focus does it instead. */
function refreshEditorFigures() {
  if (!APP_HAS_DOM || !state.draft || pageKey() !== 'assessments' || dialogElement()) return;
  const editor = document.querySelector('.editor');
  if (!editor) return;
  const values = state.draft.values || {};
  const key = JSON.stringify(values) + '|' + state.showChecks;
  if (key === state.figuresKey) return;
  const vis = visibleItems(values);
  const valid = validSectionsFor(vis);
  const sec = shownSection(valid);
  const rows = vis.filter(i => i.section === sec).map(i => String(i.code));
  const shown = Array.from(editor.querySelectorAll('.items [data-item]')).map(r => r.getAttribute('data-item'));
  if (rows.join('\n') !== shown.join('\n')) { renderKeepFocus(); return; }
  state.renderIssuesCache = null;
  const active = document.activeElement;
  const focusKey = active && active !== document.body && editor.contains(active) && !active.closest('[data-item]') ? controlKey(active) : null;
  const anchor = active && active !== document.body && editor.contains(active) ? active
    : Array.from(editor.querySelectorAll('.items [data-item]')).find(r => r.getBoundingClientRect().top >= 0) || null;
  const anchorTop = anchor ? anchor.getBoundingClientRect().top : 0;
  const swap = (selector, html) => { const el = editor.querySelector(selector); if (el) el.outerHTML = html; };
  swap('.progress-panel', progressPanel(values, vis, timepointOf(values)));
  swap('.findings-panel', validationBox(state.draft));
  swap('.section-nav', sectionMenu(valid, vis, values, sec));
  const guidance = editor.querySelector('.tech-guidance .answered-count');
  if (guidance) guidance.outerHTML = answeredCountLine(vis.filter(i => i.section === sec), values);
  const byCode = renderIssues().byCode;
  editor.querySelectorAll('.items [data-item]').forEach(row => {
    const code = row.getAttribute('data-item');
    const own = byCode.get(code) || [];
    const hasError = own.some(f => f.severity === 'error');
    row.classList.toggle('has-error', hasError);
    const control = document.getElementById('f-' + code);
    if (control) {
      if (control.tagName !== 'DIV') control.classList.toggle('invalid', hasError);
      if (hasError) control.setAttribute('aria-invalid', 'true'); else control.removeAttribute('aria-invalid');
    }
    row.querySelectorAll('.item-finding').forEach(el => el.remove());
    const body = row.querySelector('.item-body');
    if (body && state.showChecks && own.length) body.insertAdjacentHTML('beforeend', own.map(findingLine).join(''));
  });
  state.figuresKey = key;
  if (focusKey && !editor.contains(document.activeElement)) {
    const again = sameControlAs(focusKey);
    if (again) again.focus({ preventScroll: true });
  }
  if (anchor && document.contains(anchor)) {
    const moved = anchor.getBoundingClientRect().top - anchorTop;
    if (moved) window.scrollBy(0, moved);
  }
}

function editorPage() {
  if (!state.draft) return '';
  const values = state.draft.values || {};
  const vis = visibleItems(values);
  const valid = validSectionsFor(vis);
  const sec = shownSection(valid);
  const tp = timepointOf(values);
  const byCode = renderIssues().byCode;
  const rows = vis.filter(i => i.section === sec);
  const tech = isTechnicalSection(sec);

  const hint = '<p class="hint">Answers save automatically. Use <b>Next section</b> to continue, or <b>Save &amp; review</b> when ready.</p>';
  const context = '<div class="context-bar"><button type="button" class="btn ghost small" onclick="closeAssessment()">← All assessments</button>' +
    '<div class="context-main"><div class="eyebrow">ASSESSMENT · ' + esc(tp || 'NOT SET') + '</div><h1>' + esc(nameOf(state.draft.patientId)) + '</h1>' +
    '<p class="subtitle">' + esc(reasonLabel(reasonOf(values))) + ' · ' + esc(hasAnswer(values.M0090) ? values.M0090 : 'Date not entered') +
    ' <span class="pill">Draft</span></p></div><div class="context-actions"><span id="saveStatus" class="save-status" role="status" aria-live="polite">Draft saved locally on edits</span>' +
    '<button type="button" class="btn secondary" onclick="saveNow()">Save now</button>' +
    '<button type="button" class="btn" onclick="saveAndReview()">Save &amp; review →</button></div></div>';
  const progress = progressPanel(values, vis, tp);
  const calc = sec === 'Cognition / Mood'
    ? '<div class="calc-bar"><button type="button" class="btn secondary small" onclick="calculateBIMS()">Calculate BIMS</button>' +
      '<button type="button" class="btn secondary small" onclick="calculatePHQ()">Calculate PHQ</button><span class="muted">Scores are draft calculations</span></div>'
    : '';
  const body = '<div class="section-body"><div class="section-title"><h2 id="section-heading" tabindex="-1">' + esc(sec) + '</h2><span class="muted">' + rows.length + ' source-flagged fields</span></div>' +
    (tech ? technicalGuidance(rows, values) : '') + calc +
    (rows.length ? '<div class="items">' + rows.map(i => drawnRow(i, values, byCode)).join('') + '</div>' : '<p class="empty-note">No items currently applicable</p>') +
    '<div class="section-foot"><span class="muted">Automatic local save after changes · draft only</span><div class="foot-actions">' +
    '<button type="button" class="btn secondary" onclick="saveNow()">Save now</button>' +
    '<button type="button" class="btn" onclick="nextSection()">Save &amp; next section →</button>' +
    '<button type="button" class="btn ghost" onclick="saveAndReview()">Review draft →</button></div></div></div>';
  return '<div class="editor">' + hint + context + progress + validationBox(state.draft) +
    '<div class="editor-grid">' + sectionMenu(valid, vis, values, sec) + body + '</div></div>';
}

/* ---------------------------------------------------------------- editor actions */

function setField(code, value) {
  if (!state.draft) return;
  const before = state.draft.values || {};
  state.draft.values = applyAnswer(before, code, value);
  const redrawn = markDirty(code);
  if (!redrawn && REDRAW_CODES.has(code)) renderKeepFocus();
}

function setMulti(code, option, checked) {
  if (!state.draft) return;
  state.draft.values = applyMulti(state.draft.values, code, option, checked);
  markDirty(code);
}

function toggleChecks() {
  state.showChecks = !state.showChecks;
  renderKeepFocusOn('[onclick="toggleChecks()"]');
}

function toggleTechnicalSections() {
  state.showTechnicalSections = !state.showTechnicalSections;
  renderKeepFocusOn('.section-toggle');
}

/* Redraw and put focus back on the (redrawn) control the user just used. */
function renderKeepFocusOn(selector) {
  const y = APP_HAS_DOM ? window.scrollY : 0;
  render();
  if (!APP_HAS_DOM) return;
  window.scrollTo(window.scrollX, y);
  const el = document.querySelector(selector);
  if (el) el.focus({ preventScroll: true });
}

function applyFieldFilter() {
  const box = document.getElementById('official-field-filter');
  if (box && box.value.trim().toLowerCase() !== state.officialFieldFilter) box.value = state.officialFieldFilter;
  document.querySelectorAll('.items [data-item]').forEach(row => {
    const match = !state.officialFieldFilter || row.textContent.toLowerCase().includes(state.officialFieldFilter);
    row.hidden = !match;
  });
}

function filterOfficialFields(text) {
  state.officialFieldFilter = String(text || '').trim().toLowerCase();
  document.querySelectorAll('.items [data-item]').forEach(row => {
    row.hidden = !!state.officialFieldFilter && !row.textContent.toLowerCase().includes(state.officialFieldFilter);
  });
}

/* After a section switch the user continues at the new section's heading: it is brought to the top
 * when it is out of sight or far down (the footer button that moved on sits at the bottom), and it
 * takes focus, so the next Tab reaches the section's first question. */
function focusSectionHeading(scroll) {
  const h = document.getElementById('section-heading');
  if (!h) return;
  const top = h.getBoundingClientRect().top;
  if (scroll && (top < 0 || top > window.innerHeight / 2)) h.scrollIntoView({ block: 'start' });
  h.focus({ preventScroll: true });
}

function switchSection(section) { return exclusive(() => switchSectionNow(section)); }

async function switchSectionNow(section) {
  if (!state.draft) return;
  await saveUntilClean();
  if (!state.draft) return;
  state.currentSection = section;
  state.officialFieldFilter = '';
  state.sectionMenuOpen = false;
  render();
  focusSectionHeading(true);
}

function nextSection() { return exclusive(nextSectionNow); }

async function nextSectionNow() {
  if (!state.draft) return;
  const saved = await saveUntilClean();
  if (saved === null || !state.draft) return;
  const valid = validSectionsFor(visibleItems(state.draft.values || {}));
  /* A section that no longer applies is drawn as the first valid one, so "next" starts from the
     section on screen; otherwise the first press would only redraw what is already shown. */
  const idx = valid.indexOf(shownSection(valid));
  if (idx >= 0 && idx === valid.length - 1) {
    clearTimeout(state.saveTimer); state.saveTimer = null;
    state.page = 'review';
    state.currentId = saved;
    state.draft = null;
    render();
    window.scrollTo(0, 0);
    return;
  }
  const next = idx < 0 ? (valid[0] || state.sections[0] || '') : valid[idx + 1];
  if (isTechnicalSection(next)) state.showTechnicalSections = true;
  state.currentSection = next;
  state.officialFieldFilter = '';
  state.sectionMenuOpen = false;
  render();
  focusSectionHeading(true);
}

function saveAndReview() { return exclusive(saveAndReviewNow); }

async function saveAndReviewNow() {
  if (!state.draft) return;
  const saved = await saveUntilClean();
  if (saved === null) return;
  state.page = 'review';
  state.currentId = saved;
  render();
  window.scrollTo(0, 0);
}

function closeAssessment() { return exclusive(closeAssessmentNow); }

async function closeAssessmentNow() {
  if (!state.draft) return;
  const saved = await saveUntilClean();
  if (saved === null && state.draft && state.draftRevision !== state.lastSavedRevision) {
    /* Closing would throw away changes the program could not store; let the user decide. */
    if (!confirm('The latest changes could not be saved. Close the assessment and discard them?')) return;
  }
  clearTimeout(state.saveTimer); state.saveTimer = null;
  state.draft = null;
  state.currentId = null;
  state.page = 'assessments';
  render();
  window.scrollTo(0, 0);
}

function openAssessment(id) { return exclusive(() => openAssessmentNow(id)); }

async function openAssessmentNow(id) {
  if (!assessmentById(id)) { toast('Assessment not found', true); return false; }
  if (state.draft) {
    /* Another draft (or this one, kept in memory by the review page) may hold unsaved typing. */
    const saved = await saveUntilClean();
    if (saved === null) return false;
  }
  const stored = assessmentById(id);
  if (!stored) { toast('Assessment not found', true); return false; }
  clearTimeout(state.saveTimer); state.saveTimer = null;
  state.draft = deepCopy(stored);
  if (!state.draft.values || typeof state.draft.values !== 'object') state.draft.values = {};
  state.currentId = id;
  state.draftRevision = 0;
  state.lastSavedRevision = 0;
  state.currentSection = state.sections[0] || '';
  state.showTechnicalSections = false;
  state.officialFieldFilter = '';
  state.sectionMenuOpen = false;
  state.page = 'assessments';
  render();
  if (APP_HAS_DOM) { window.scrollTo(0, 0); focusSectionHeading(false); }
  return true;
}

function highlightRow(code, hiddenMessage, smooth) {
  const row = document.querySelector('.items [data-item="' + cssEscape(code) + '"]');
  if (!row) { toast(hiddenMessage, true); return false; }
  row.hidden = false;
  document.querySelectorAll('.highlighted-issue').forEach(el => el.classList.remove('highlighted-issue'));
  row.scrollIntoView({ behavior: smooth ? 'smooth' : 'auto', block: 'center' });
  row.classList.add('highlighted-issue');
  const input = row.querySelector('input, select, textarea');
  if (input) input.focus({ preventScroll: true });
  return true;
}

const HIDDEN_ITEM_MESSAGE = 'Item is hidden by the current time point or skip path; inspect retained answers and parent responses.';

function jumpToIssue(code) {
  const item = itemForFinding(code);
  if (!item) { toast('This is an XML/control field; inspect the technical validation workbench.', true); return; }
  state.officialFieldFilter = '';
  if (String(item.section).startsWith('CMS v3.02')) state.showTechnicalSections = true;
  state.currentSection = item.section;
  if (state.draft) state.page = 'assessments';
  render();
  highlightRow(item.code, HIDDEN_ITEM_MESSAGE, true);
}

function calculateBIMS() {
  if (!state.draft) return;
  const r = engine('OASIS_VALIDATION').bimsScore(state.draft.values);
  if (r.error) { toast(r.error, true); return; }
  state.draft.values = applyAnswer(state.draft.values, 'C0500', r.score);
  if (!markDirty('C0500')) renderKeepFocus();
  toast('BIMS preview score calculated.');
}

function calculatePHQ() {
  if (!state.draft) return;
  const r = engine('OASIS_VALIDATION').phqScore(state.draft.values, phqExtended(state.draft.values));
  if (r.error) { toast(r.error, true); return; }
  state.draft.values = applyAnswer(state.draft.values, 'D0160', r.score);
  if (!markDirty('D0160')) renderKeepFocus();
  toast('PHQ draft score calculated; clinician review still required.');
}

function retainedDialogHTML() {
  const values = (state.draft && state.draft.values) || {};
  const rows = state.catalog.filter(i => hasAnswer(values[i.code])).map(i => [i, skipReason(i.code, values)]).filter(x => x[1]);
  const table = rows.length
    ? '<div class="table-wrap"><table class="table"><thead><tr><th scope="col">CMS item</th><th scope="col">Saved value</th><th scope="col">Reason hidden</th><th scope="col"><span class="sr-only">Action</span></th></tr></thead><tbody>' +
      rows.map(([i, why]) => {
        const v = values[i.code];
        return '<tr><td><code>' + esc(i.code) + '</code></td><td>' + esc(Array.isArray(v) ? v.join(', ') : v) + '</td><td>' + esc(why) +
          '</td><td><button type="button" class="btn danger small" onclick="clearRetainedSkipAnswer(' + jsArg(i.code) + ')">Clear answer</button></td></tr>';
      }).join('') + '</tbody></table></div>'
    : '<p class="muted">No retained skip-path answers are currently present.</p>';
  return '<div class="dialog dialog-wide"><h2>Retained answers in conditional skip paths</h2><p>Changing a parent answer hides a dependent question, but does not silently erase its previous response. These saved answers may conflict with CMS edit rules. Review before clearing; this is not the complete CMS skip engine.</p>' +
    table + '<div class="dialog-actions"><button type="button" class="btn secondary" onclick="closeModal()">Close</button></div></div>';
}

function showRetainedSkipAnswers() {
  if (!state.draft) return;
  showModal(retainedDialogHTML());
}

function clearRetainedSkipAnswer(code) {
  if (!state.draft) return;
  const values = state.draft.values || {};
  if (!skipReason(code, values)) return;
  if (!confirm('Clear the saved answer for ' + code + '? The previous value will no longer be in the draft.')) return;
  const out = Object.assign({}, values);
  delete out[code];
  /* The twin would otherwise bring the value straight back through the alias display and checks. */
  const twin = LOCAL_TO_OFFICIAL[code] || OFFICIAL_TO_LOCAL[code];
  if (twin) delete out[twin];
  state.draft.values = out;
  if (!markDirty(code)) render();
  showModal(retainedDialogHTML());
  toast('Skipped-path answer cleared from draft.');
}

/* ---------------------------------------------------------------- new-assessment dialog */

function openNewAssessment() {
  if (!state.data.patients.length) {
    /* As the guided start: the patient saved here goes straight on into the new assessment. */
    openPatient(null, true);
    toast('Add a synthetic patient before starting an assessment.');
    return;
  }
  openAssessmentDialog(null);
}

function createAssessmentFor(patientId) { openAssessmentDialog(patientId); }

function openAssessmentDialog(patientId) {
  const pats = state.data.patients;
  const pre = patientId && patientById(patientId) ? patientId : '';
  const html = '<div class="dialog"><h2>Step 2 of 3 — Start an assessment</h2>' +
    '<p>Select a patient and an assessment reason. Editor shows preview questions relevant to the chosen time point and selected skip paths. These rules are incomplete and not CMS validation.</p>' +
    '<form onsubmit="submitNewAssessment(event)" novalidate>' +
    '<label for="na-patient">Patient</label><select id="na-patient" required' + (pre ? '' : ' autofocus') + '><option value="">Select a patient…</option>' +
    pats.map(p => '<option value="' + esc(p.id) + '"' + (p.id === pre ? ' selected' : '') + '>' + esc([p.first, p.last].join(' ')) + '</option>').join('') + '</select>' +
    '<label for="na-reason">Reason for assessment</label><select id="na-reason" required' + (pre ? ' autofocus' : '') + '>' +
    NEW_ASSESSMENT_REASONS.map(([c, l]) => '<option value="' + esc(c) + '">' + esc(l) + '</option>').join('') + '</select>' +
    '<label for="na-date">Date assessment completed</label><input type="date" id="na-date" required value="' + esc(todayLocal()) + '">' +
    '<div class="dialog-actions"><button type="button" class="btn secondary" onclick="closeModal()">Cancel</button>' +
    '<button type="submit" class="btn">Create draft &amp; answer questions →</button></div></form></div>';
  showModal(html);
}

function newAssessmentValues(patient, reason, date, ccn) {
  const values = {
    M0100: reason, M0090: date, M0010: ccn || '', M0020: patient.patient_id || '',
    M0040_FIRST: patient.first || '', M0040_LAST: patient.last || '', M0066: patient.dob || ''
  };
  if (reason === '1') values.M0030 = date;
  if (reason === '3') values.M0032 = date;
  if (['6', '7', '8', '9'].includes(reason)) values.M0906 = date;
  return values;
}

async function submitNewAssessment(e) {
  if (e) e.preventDefault();
  if (state.creatingAssessment) return;
  const pid = document.getElementById('na-patient').value;
  const reason = document.getElementById('na-reason').value;
  const date = document.getElementById('na-date').value;
  const patient = patientById(pid);
  if (!patient) { toast('Select a patient', true); return; }
  const dateInput = document.getElementById('na-date');
  if (!dateInput.checkValidity()) { dateInput.reportValidity(); return; }
  state.creatingAssessment = true;
  try {
    const res = await api().save_assessment({ patientId: patient.id, values: newAssessmentValues(patient, reason, date, state.data.settings && state.data.settings.ccn) });
    if (!res || !res.ok) throw failure(res, 'Save failed');
    await reload();
    closeModal();
    if (await openAssessmentNow(res.id)) toast('Draft created. Enter agency and assessment details.');
  } catch (err) {
    error(err);
  } finally {
    state.creatingAssessment = false;
  }
}

/* ---------------------------------------------------------------- overview, patients, assessments */

function progressPercent(a) {
  const p = progressOf((a && a.values) || {});
  return Number(p.percentage) || 0;
}

function assessmentTable(list, title) {
  const headHTML = '<div class="panel-head"><h2>' + esc(title) + '</h2><button type="button" class="link-btn" onclick="nav(' + jsArg('assessments') + ')">View all →</button></div>';
  if (!list.length) {
    return '<section class="panel">' + headHTML + '<div class="empty"><div class="empty-glyph" aria-hidden="true">▤</div><h3>No assessments yet</h3>' +
      '<p>Create a patient and start a new assessment.</p><button type="button" class="btn" onclick="openNewAssessment()">+ Start assessment</button></div></section>';
  }
  const rows = list.map(a => '<tr><td>' + esc(nameOf(a.patientId)) + '</td><td>' + esc(reasonLabel(reasonOf(a.values))) + '</td><td>' +
    esc(dateShort(a.updated)) + '</td><td>' + progressPercent(a) + '%</td><td><span class="pill">Draft</span></td><td class="actions">' +
    '<button type="button" class="btn small secondary" onclick="openAssessment(' + jsArg(a.id) + ')" aria-label="' +
    esc('Open assessment of ' + nameOf(a.patientId)) + '">Open →</button></td></tr>').join('');
  return '<section class="panel">' + headHTML + '<div class="table-wrap"><table class="table"><thead><tr><th scope="col">Patient</th><th scope="col">Assessment type</th>' +
    '<th scope="col">Updated</th><th scope="col">Progress</th><th scope="col">Status</th><th scope="col"><span class="sr-only">Action</span></th></tr></thead><tbody>' +
    rows + '</tbody></table></div></section>';
}

function nextActionOf() {
  return engine('OASIS_WORKFLOW').nextAction({ patients: state.data.patients, assessments: state.data.assessments });
}

function heroAction() {
  if (nextActionOf().action === 'resume') openRecent();
  else startGuided();
}

function dashboard() {
  const next = nextActionOf();
  const np = state.data.patients.length;
  const na = state.data.assessments.length;
  const recent = mostRecent(state.data.assessments);
  let html = head('START HERE', 'Your assessment workspace', 'Prepare, review and organize sample assessments in one place.');
  html += '<section class="hero"><div class="hero-text"><div class="eyebrow">OASIS-E2 WORKSPACE</div><h2>' + esc(next.heading) + '</h2><p>' + esc(next.description) +
    '</p><div class="hero-actions"><button type="button" class="btn bright" onclick="heroAction()">' + esc(next.label) + ' →</button>' +
    '<button type="button" class="btn outlined" onclick="loadDemo()">Try a fictional example</button></div></div>' +
    '<div class="hero-photo" role="img" aria-label="' + esc(HERO_LABEL) + '"></div></section>';
  html += '<div class="workflow">' +
    '<button type="button" class="workflow-card" onclick="openPatient(null, false)"><span class="step">1</span><span class="wc-title">Create or select a patient</span>' +
    '<span class="wc-text">Add a sample patient or select an existing record.</span><span class="wc-foot">' + np + ' saved ' + (np === 1 ? 'patient' : 'patients') + '</span></button>' +
    '<button type="button" class="workflow-card" onclick="startGuided()"><span class="step">2</span><span class="wc-title">Start an assessment</span>' +
    '<span class="wc-text">Select a patient and reason for assessment, then answer questions by section.</span><span class="wc-foot">' + na + ' saved ' + (na === 1 ? 'draft' : 'drafts') + '</span></button>' +
    '<button type="button" class="workflow-card" onclick="nav(' + jsArg('review') + ')"><span class="step">3</span><span class="wc-title">Validate and export</span>' +
    '<span class="wc-text">Check recorded answers and print the assessment report.</span><span class="wc-foot">Assessment review &amp; reports</span></button></div>';
  if (recent) {
    html += '<section class="panel resume"><div><div class="eyebrow">PICK UP WHERE YOU LEFT OFF</div><h2>' + esc(nameOf(recent.patientId)) + ' · ' +
      esc(reasonLabel(reasonOf(recent.values))) + '</h2><p>Last saved ' + esc(dateShort(recent.updated)) + '. Draft completed ' + progressPercent(recent) +
      '% (local progress only).</p></div><button type="button" class="btn" onclick="openAssessment(' + jsArg(recent.id) + ')">Continue this assessment →</button></section>';
  }
  html += '<div class="notice" role="note">Use fictional patient information only. No production submissions.</div>';
  html += assessmentTable(newestFirst(state.data.assessments).slice(0, 5), 'Recent draft assessments');
  html += '<div class="metrics">' + metric('Patients', String(np), 'Fictional records only') + metric('Draft assessments', String(na), 'Saved locally · never submitted') +
    metric('Initial iQIES test', 'Accepted', 'One SOC test · Nov 13, 2026 · 0 messages') + '</div>';
  return html;
}

function metric(label, value, note, highlight) {
  return '<div class="metric' + (highlight ? ' highlight' : '') + '">' + (label ? '<div class="metric-label">' + esc(label) + '</div>' : '') + '<div class="metric-value">' + esc(value) +
    '</div><div class="metric-note">' + esc(note) + '</div></div>';
}

function startGuided() {
  if (state.data.patients.length) openAssessmentDialog(null);
  else openPatient(null, true);
}

function openRecent() {
  const recent = mostRecent(state.data.assessments);
  if (recent) openAssessment(recent.id);
  else startGuided();
}

function filteredPatients() {
  const f = state.patientFilter.toLowerCase();
  return state.data.patients.filter(p => [p.first || '', p.last || '', p.patient_id || ''].join(' ').toLowerCase().includes(f));
}

function patientResults() {
  const list = filteredPatients();
  if (!list.length) {
    return '<div class="empty"><div class="empty-glyph" aria-hidden="true">♧</div><h3>No matching patients</h3><p>Choose Add patient or load an example.</p>' +
      '<button type="button" class="btn secondary" onclick="loadDemo()">Load fictional sample</button></div>';
  }
  const counts = {};
  for (const a of state.data.assessments) counts[a.patientId] = (counts[a.patientId] || 0) + 1;
  return '<div class="table-wrap"><table class="table"><thead><tr><th scope="col">Patient</th><th scope="col">Patient ID</th><th scope="col">Date of birth</th>' +
    '<th scope="col">Assessments</th><th scope="col">Actions</th></tr></thead><tbody>' + list.map(p => {
      const name = [p.first, p.last].join(' ');
      return '<tr><td>' + esc(name) + '</td><td>' + esc(p.patient_id || '—') + '</td><td>' + esc(p.dob || '—') + '</td><td>' + (counts[p.id] || 0) +
        '</td><td class="actions"><button type="button" class="btn small secondary" onclick="openPatient(' + jsArg(p.id) + ', false)" aria-label="' + esc('Edit ' + name) + '">Edit</button>' +
        '<button type="button" class="btn small" onclick="createAssessmentFor(' + jsArg(p.id) + ')" aria-label="' + esc('New assessment for ' + name) + '">New assessment</button>' +
        '<button type="button" class="btn small danger" onclick="deletePatient(' + jsArg(p.id) + ')" aria-label="' + esc('Delete ' + name) + '">Delete</button></td></tr>';
    }).join('') + '</tbody></table></div>';
}

function patients() {
  return head('Patient directory', 'Patients', 'Store patient details and reuse information between draft assessments.',
    '<button type="button" class="btn" onclick="openPatient(null, false)">+ Add patient</button>') +
    '<div class="search-row"><input type="search" id="patient-search" placeholder="Search name or patient ID" aria-label="Search name or patient ID" value="' +
    esc(state.patientFilter) + '" oninput="setPatientFilter(this.value)" autocomplete="off"></div>' +
    '<section class="panel"><div class="panel-head"><h2>Patient records</h2><span class="muted">' + state.data.patients.length + ' records</span></div>' +
    '<div id="patient-results">' + patientResults() + '</div></section>';
}

function setPatientFilter(text) {
  state.patientFilter = String(text === undefined || text === null ? '' : text);
  const region = document.getElementById('patient-results');
  if (region) region.innerHTML = patientResults();
  else render();
}

function assessments() {
  if (state.currentId && state.draft) return editorPage();
  return head('Assessment directory', 'Assessments', 'Choose a patient, select an assessment type, enter questions, save and review your draft.',
    '<button type="button" class="btn" onclick="openNewAssessment()">+ New assessment</button>') +
    assessmentTable(newestFirst(state.data.assessments), 'All draft assessments');
}

function openPatient(patientId, guided) {
  const p = patientId ? patientById(patientId) : null;
  state.editingPatientId = p ? p.id : null;
  state.guidedPatientCreation = !!guided;
  const intro = (guided ? 'Step 1 of 3. After saving, you will select an assessment type. ' : '') +
    'Development environment: use synthetic people only. Details are stored in ' + PLATFORM_TEXT.profile + ' when using the desktop build.';
  showModal('<div class="dialog"><h2>' + (p ? 'Edit' : 'New') + ' patient</h2><p>' + esc(intro) + '</p>' +
    '<form onsubmit="submitPatient(event)">' +
    '<label for="p-first">First name *</label><input id="p-first" required maxlength="60" autocomplete="off" autofocus value="' + esc(p ? p.first : '') + '">' +
    '<label for="p-last">Last name *</label><input id="p-last" required maxlength="60" autocomplete="off" value="' + esc(p ? p.last : '') + '">' +
    '<label for="p-pid">Patient ID</label><input id="p-pid" maxlength="40" placeholder="Example SYN-0002" autocomplete="off" value="' + esc(p ? p.patient_id : '') + '">' +
    '<label for="p-dob">Date of birth</label><input id="p-dob" type="date" value="' + esc(p ? p.dob : '') + '">' +
    '<div class="dialog-actions"><button type="button" class="btn secondary" onclick="closeModal()">Cancel</button><button type="submit" class="btn">Save patient</button></div>' +
    '</form></div>');
}

async function submitPatient(e) {
  if (e) e.preventDefault();
  if (state.savingPatient) return;
  const body = {
    first: document.getElementById('p-first').value,
    last: document.getElementById('p-last').value,
    patient_id: document.getElementById('p-pid').value,
    dob: document.getElementById('p-dob').value
  };
  if (state.editingPatientId) body.id = state.editingPatientId;
  const order = state.editingPatientId ? { id: body.id, first: body.first, last: body.last, patient_id: body.patient_id, dob: body.dob } : body;
  state.savingPatient = true;
  try {
    const res = await api().save_patient(order);
    if (!res || !res.ok) throw failure(res, 'Save failed');
    await reload();
    const guided = state.guidedPatientCreation;
    state.guidedPatientCreation = false;
    state.editingPatientId = null;
    closeModal();
    state.page = 'patients';
    if (!state.draft) state.currentId = null;
    render();
    if (guided) {
      openAssessmentDialog(res.id);
      toast('Patient saved. Next: choose an assessment type.');
    } else toast('Patient saved.');
  } catch (err) {
    error(err);
  } finally {
    state.savingPatient = false;
  }
}

async function deletePatient(id) {
  if (!confirm('Delete this fictional patient? Linked assessment drafts must be removed first.')) return;
  try {
    const res = await api().delete_patient(id);
    if (!res || !res.ok) throw failure(res, 'Delete failed');
    await reload();
    render();
    const box = document.getElementById('patient-search');
    if (box) box.focus({ preventScroll: true });
    toast('Patient deleted.');
  } catch (err) {
    error(err);
  }
}

async function loadDemo() {
  if (state.loadingDemo) return;
  state.loadingDemo = true;
  try {
    const existing = state.data.patients.find(p => p.patient_id === 'SYN-E2-0001');
    if (existing) {
      const a = state.data.assessments.find(x => x.patientId === existing.id);
      if (a) {
        closeModal();
        if (await openAssessmentNow(a.id)) toast('Opened existing fictional sample.');
      } else openAssessmentDialog(existing.id);
      return;
    }
    const pr = await api().save_patient({ first: 'Avery', last: 'Example', patient_id: 'SYN-E2-0001', dob: '1948-04-18' });
    if (!pr || !pr.ok) throw failure(pr, 'Save failed');
    const today = todayLocal();
    const ar = await api().save_assessment({
      patientId: pr.id,
      values: { M0010: '123456', M0020: 'SYN-E2-0001', M0080: '1', M0090: today, M0030: today, M0100: '1', M0066: '1948-04-18', B0200: '0', J1800: '0', M1800: '1' }
    });
    if (!ar || !ar.ok) {
      /* The patient is stored already; show it even though its assessment was refused. */
      try { await reload(); render(); } catch (_) { /* the refusal below is the message that matters */ }
      throw failure(ar, 'Save failed');
    }
    await reload();
    closeModal();
    if (await openAssessmentNow(ar.id)) toast('Fictional sample loaded — try entering and saving more answers.');
  } catch (err) {
    error(err);
  } finally {
    state.loadingDemo = false;
  }
}

function showHelp() {
  showModal('<div class="dialog"><h2>How to use this application</h2><p><b>This version is for testing with fictional patients.</b> The normal user workflow has only three steps:</p>' +
    '<ol class="steps"><li><b>Patient:</b> From Overview click <em>Start guided assessment</em>, then add or select a fictional patient.</li>' +
    '<li><b>Assessment:</b> Select the assessment reason. Enter answers section by section; edits save automatically. Click <em>Save &amp; next section</em> or <em>Save &amp; review</em>.</li>' +
    '<li><b>Review:</b> Examine saved answers and validation findings, edit answers if necessary, and download a draft review report.</li></ol>' +
    '<p class="muted">Use fictional records during evaluation. Test XML and reports are for review, not production filing.</p>' +
    '<div class="dialog-actions"><button type="button" class="btn secondary" onclick="closeModal()">Close</button>' +
    '<button type="button" class="btn" onclick="closeModal(); loadDemo()">Try fictional sample →</button></div></div>');
}

/* ---------------------------------------------------------------- review page */

function reviewTarget() {
  return assessmentById(state.currentId) || state.data.assessments[0] || null;
}
/* The review reads the open draft when it is the same assessment: it may hold typing newer than the
 * stored copy. */
function reviewRecord(a) {
  return a && state.draft && state.draft.id === a.id ? state.draft : a;
}

function reviewChecks(record, completion) {
  const client = detailedIssues(record);
  const compErrors = ((completion && completion.issues) || []).filter(f => f && f.severity === 'error');
  return engine('OASIS_VALIDATION').dedupeFindings(client.concat(compErrors));
}

function unresolvedCount(completion) {
  return ['missingResponse', 'skipUndecided', 'skipPending', 'conflict', 'invalid', 'pendingDash', 'unresolvedRequiredness']
    .reduce((n, k) => n + countOf(completion, k), 0);
}

function firedSkipEdits(completion) {
  if (completion && Array.isArray(completion.firedSourceEditIds)) return completion.firedSourceEditIds.length;
  const c = completion && completion.skipEditCoverage;
  return c && typeof c.applicableTriggered === 'number' ? c.applicableTriggered : 0;
}

function reviewFindingButton(aid, openCode, boldText, message, severity) {
  return '<button type="button" class="finding ' + (severity === 'error' ? 'error' : 'warning') + '" onclick="reviewOpenField(' + jsArg(aid) + ', ' + jsArg(openCode) +
    ')"><span class="finding-head">' + esc(boldText) + '</span><span class="finding-msg">' + esc(message) + '</span></button>';
}

function xmlUnresolvedCount(outline) {
  const u = outline && outline.unresolved;
  if (Array.isArray(u)) return u.length;
  return typeof u === 'number' ? u : 0;
}

function reviewXmlCard(a) {
  const session = state.reviewXmlSession && state.reviewXmlSession.assessmentId === a.id ? state.reviewXmlSession : null;
  let html = '<section class="panel card"><div class="card-head"><span class="step">2</span><div><h2>Generate XML → validate</h2><p>Construct an ordered <code>&lt;ASSESSMENT&gt;</code> test document from the official item list, then inspect tags, codes, dates, and unresolved values.</p></div></div>' +
    '<button type="button" class="btn" onclick="runReviewXML(' + jsArg(a.id) + ')">Generate &amp; validate test XML</button>';
  if (!session) {
    html += '<p class="muted">No test XML has been generated yet. Generate it to see specific structural and response problems.</p>';
  } else {
    const report = session.report || {};
    const structure = Array.isArray(report.findings) ? report.findings : [];
    const consistency = (report.consistency && Array.isArray(report.consistency.issues)) ? report.consistency.issues : [];
    const outline = session.outline || {};
    const xml = String(outline.xml || '');
    html += '<p class="count-line">' + structure.length + ' structural/source issues · ' + consistency.length + ' consistency findings</p>' +
      '<p class="count-line' + (session.blocked ? ' alert' : '') + '">' + esc(outline.confirmedCarets || 0) + ' source-confirmed skips · ' + xmlUnresolvedCount(outline) +
      ' unresolved placeholders · ' + esc(session.completionIssues) + ' assessment findings</p>' +
      '<p><b>Result:</b> ' + (session.blocked ? 'Review the listed findings and correct the assessment.' : 'Local checks passed for this test XML. External acceptance is a separate step.') + '</p>' +
      '<div class="button-row"><button type="button" class="btn secondary" onclick="downloadTestXML()">Download test-only XML</button>' +
      '<button type="button" class="btn secondary" onclick="downloadXMLFindings()">Download XML findings</button>' +
      '<button type="button" class="btn ghost" id="xml-toggle" aria-expanded="' + (state.reviewXmlExpanded ? 'true' : 'false') + '" onclick="toggleXmlSource()">' +
      (state.reviewXmlExpanded ? 'Hide' : 'View') + ' XML source</button></div>';
    if (state.reviewXmlExpanded) {
      html += '<pre class="xml-view" tabindex="0" aria-label="Test XML source">' + esc(xml.slice(0, XML_PREVIEW_LIMIT)) +
        (xml.length > XML_PREVIEW_LIMIT ? '<br>… preview truncated; download the test XML to inspect all fields.' : '') + '</pre>';
    }
    const listed = structure.map(f => ({ open: f.tag || f.code, bold: f.tag || f.code, message: f.message, severity: 'error' }))
      .concat(consistency.map(f => ({ open: f.code, bold: f.code || f.editId, message: f.message, severity: f.severity })))
      .slice(0, 9);
    if (listed.length) html += '<div class="finding-list">' + listed.map(f => reviewFindingButton(a.id, f.open, f.bold, f.message, f.severity)).join('') + '</div>';
  }
  html += '<p class="muted small">XML generated here is for local testing only. For CMS test results and evaluation details, see About.</p></section>';
  return html;
}

/* Where the PDF printing panel lives on the review page. */
function reviewPrintPanel(a) {
  return '<section class="panel card print-panel"><div class="card-head"><span class="step">3</span><div><h2>Print the clinical assessment</h2>' +
    '<p><b>Full assessment:</b> compact item-aligned worksheet with saved responses. Summary lists recorded answers; Blank provides an unfilled worksheet. Validation lists local findings and response gaps. Reports are evaluation worksheets, not official CMS instruments.</p></div></div>' +
    '<div class="button-row"><button type="button" class="btn" onclick="printReview(' + jsArg(a.id) + ', ' + jsArg('full') + ')">Print Full Assessment (PDF)</button>' +
    '<button type="button" class="btn secondary" onclick="printReview(' + jsArg(a.id) + ', ' + jsArg('summary') + ')">Print Assessment Summary</button>' +
    '<button type="button" class="btn secondary" onclick="printReview(' + jsArg(a.id) + ', ' + jsArg('blank') + ')">Print Blank Assessment</button>' +
    '<button type="button" class="btn secondary" onclick="printReview(' + jsArg(a.id) + ', ' + jsArg('validation') + ')">Print Validation Report</button></div></section>';
}

function review() {
  const target = reviewTarget();
  if (!target) {
    return head('Final step', 'Review, validate & export', 'Choose an assessment to review its CMS data-readiness.') +
      '<section class="panel"><div class="empty"><h3>No assessment selected</h3><p>Start a fictional assessment to test XML generation and validation.</p>' +
      '<button type="button" class="btn" onclick="openNewAssessment()">Start a test assessment</button></div></section>';
  }
  const record = reviewRecord(target);
  const values = record.values || {};
  const completion = completionOf(record);
  const checks = reviewChecks(record, completion);
  const errors = checks.filter(f => f.severity === 'error');
  const others = checks.filter(f => f.severity !== 'error');
  const filled = visibleItems(values).filter(i => hasAnswer(values[i.code])).length;
  const unresolved = unresolvedCount(completion);
  const patient = patientById(target.patientId);
  const who = patient ? [patient.first, patient.last].join(' ') : 'Unknown';
  const m0090 = hasAnswer(values.M0090) ? String(values.M0090).slice(0, 10) : '—';

  let html = head('Assessment review', 'Validate & export', 'Review problems, generate test XML, validate its structure, and print a complete clinical draft report.');
  html += '<section class="panel"><div class="panel-head"><h2>Selected assessment</h2></div><p>' + esc(who) + ' · ' + esc(reasonLabel(reasonOf(values))) + ' · ' + esc(m0090) + '</p>' +
    '<select id="review-choose" aria-label="Choose assessment" onchange="reviewSelect(this.value)">' + state.data.assessments.map(a =>
      '<option value="' + esc(a.id) + '"' + (a.id === target.id ? ' selected' : '') + '>' + esc(nameOf(a.patientId) + ' · ' + reasonLabel(reasonOf(a.values))) + '</option>').join('') +
    '</select><div class="metrics four">' + metric('', String(filled), 'Saved local answers') +
    metric('', String(countOf(completion, 'active')), 'CMS items active for this RFA') +
    metric('', String(unresolved), 'Unresolved / pending decisions', unresolved > 0) +
    metric('', String(errors.length), 'Source-linked draft problems', errors.length > 0) + '</div></section>';

  const listed = errors.concat(others).slice(0, 10);
  html += '<div class="review-cards"><section class="panel card"><div class="card-head"><span class="step">1</span><div><h2>Validate the assessment</h2><p>Review response codes, required items, consistency and skip patterns.</p></div></div>' +
    '<p class="count-line">' + errors.length + ' edit errors · ' + others.length + ' other findings</p>' +
    '<p class="count-line muted">' + countOf(completion, 'knownRequiredUnanswered') + ' missing confirmed required responses · ' + countOf(completion, 'unresolvedRequiredness') +
    ' fields requiring further review · ' + firedSkipEdits(completion) + ' skip-pattern checks triggered</p>' +
    (listed.length ? '<div class="finding-list">' + listed.map(f => reviewFindingButton(target.id, f.code, f.code, f.message, f.severity)).join('') + '</div>'
      : '<p class="muted">No findings in the current local checks.</p>') +
    '<p class="muted small">Review outstanding decisions and select a finding to inspect the associated item.</p>' +
    '<button type="button" class="btn secondary" onclick="reviewEdit(' + jsArg(target.id) + ')">Correct answers</button></section>' +
    reviewXmlCard(target) + '</div>';
  html += reviewPrintPanel(target);
  html += '<div class="button-row footer-actions"><button type="button" class="btn secondary" onclick="reviewEdit(' + jsArg(target.id) + ')">← Return to assessment</button>' +
    '<button type="button" class="btn ghost" onclick="nav(' + jsArg('dashboard') + ')">Overview</button></div>';
  return html;
}

function reviewSelect(id) { return exclusive(() => reviewSelectNow(id)); }

async function reviewSelectNow(id) {
  if (state.draft && state.draft.id !== id) {
    const saved = await saveUntilClean();
    if (saved === null) { render(); return; }
    clearTimeout(state.saveTimer); state.saveTimer = null;
    state.draft = null;
  }
  state.currentId = id;
  state.reviewXmlSession = null;
  state.reviewXmlExpanded = false;
  render();
  const sel = document.getElementById('review-choose');
  if (sel) sel.focus({ preventScroll: true });
}

/* Back into the editor: keep an open draft of the same assessment (and its section) as it is. */
async function openEditorFor(id) {
  if (state.draft && state.draft.id === id) {
    state.page = 'assessments';
    state.currentId = id;
    render();
    window.scrollTo(0, 0);
    return true;
  }
  return openAssessmentNow(id);
}

function reviewEdit(id) { return exclusive(() => openEditorFor(id)); }

function reviewOpenField(assessmentId, code) { return exclusive(() => reviewOpenFieldNow(assessmentId, code)); }

async function reviewOpenFieldNow(assessmentId, code) {
  if (!(await openEditorFor(assessmentId))) return;
  const item = itemForFinding(code);
  if (!item) { toast('This issue relates to an XML control or an unimplemented field. See the CMS technical sections.', true); return; }
  state.officialFieldFilter = '';
  if (isTechnicalSection(item.section)) state.showTechnicalSections = true;
  state.currentSection = item.section;
  render();
  highlightRow(item.code, HIDDEN_ITEM_MESSAGE, true);
}

function runReviewXML(id) {
  const stored = assessmentById(id);
  const patient = stored ? patientById(stored.patientId) : null;
  if (!stored || !patient) { toast('Select a patient assessment.', true); return; }
  const record = reviewRecord(stored);
  let outline;
  let report;
  try {
    const X = engine('OASIS_CMS_XML_STRUCTURE');
    outline = X.outline(record, patient);
    report = X.check(outline.xml, record, patient);
  } catch (e) {
    /* No half-made result stays on screen: the card goes back to "not generated" and says why. */
    if (typeof console !== 'undefined') console.error(e);
    state.reviewXmlSession = null;
    state.reviewXmlExpanded = false;
    render();
    error(e);
    return;
  }
  const completion = completionOf(record);
  const completionIssues = Array.isArray(completion.issues) ? completion.issues.length : 0;
  const editErrors = detailedIssues(record).filter(f => f.severity === 'error').length;
  const structure = (report && Array.isArray(report.findings)) ? report.findings : [];
  const consistency = (report && report.consistency && Array.isArray(report.consistency.issues)) ? report.consistency.issues : [];
  const blocked = structure.length > 0 || consistency.some(f => f && f.severity === 'error') || completionIssues > 0 || editErrors > 0;
  state.reviewXmlSession = { assessmentId: id, outline, report, completionIssues, editErrors, blocked };
  state.reviewXmlExpanded = false;
  render();
  toast('XML generated. Review the local validation results.');
}

function toggleXmlSource() {
  state.reviewXmlExpanded = !state.reviewXmlExpanded;
  renderKeepFocusOn('#xml-toggle');
}

function downloadTestXML() {
  if (!state.reviewXmlSession || !state.reviewXmlSession.outline) { toast('Generate and validate the test XML first.', true); return; }
  if (!confirm('This XML is a NON-SUBMITTABLE test file. It contains provisional missing-value markers and must never be uploaded to iQIES. Download?')) return;
  exportTextFile('OASIS_E2_NOT_FOR_IQIES_TEST.xml', engine('OASIS_CMS_XML_STRUCTURE').withDownloadComment(state.reviewXmlSession.outline.xml), 'application/xml; charset=utf-8');
}

function downloadXMLFindings() {
  if (!state.reviewXmlSession) { toast('Generate and validate the test XML first.', true); return; }
  exportTextFile('OASIS_E2_XML_TEST_FINDINGS.csv', csvText(engine('OASIS_CMS_XML_STRUCTURE').findingsRows(state.reviewXmlSession.report)), 'text/csv; charset=utf-8');
}

function printFindings(record) {
  const completion = completionOf(record);
  return engine('OASIS_VALIDATION').dedupeFindings(detailedIssues(record).concat((completion.issues || []).filter(f => f && typeof f === 'object')))
    .map(f => ({ code: String(f.code || ''), editId: String(f.editId || ''), severity: String(f.severity || 'review'), message: String(f.message || '') }));
}

async function printReview(id, mode) {
  if (!IS_DESKTOP) { toast('Assessment PDF printing is available in ' + PLATFORM_TEXT.desktopApp + '.', true); return; }
  const m = ['full', 'summary', 'missing', 'blank', 'validation'].includes(mode) ? mode : 'full';
  if (!confirm('The downloaded clinical assessment PDF is NOT encrypted. Continue with your fictional test assessment?')) return;
  if (state.printing) return;
  state.printing = true;
  try {
    /* The server prints the stored record, so typing still held in the open draft is stored first. */
    if (state.draft && state.draft.id === id) {
      const saved = await saveDraft(true);
      if (saved === null) return;
    }
    const a = assessmentById(id);
    if (!a) { toast('Assessment not found', true); return; }
    const req = { id, mode: m };
    if (m === 'validation') req.findings = printFindings(a);
    const res = await api().export_pdf(req);
    if (!res || !res.ok) throw failure(res, 'Export failed');
    toast('Clinical assessment PDF saved. Keep it protected.');
  } catch (e) {
    error(e);
  } finally {
    state.printing = false;
  }
}

/* ---------------------------------------------------------------- settings and about */

function settings() {
  const s = state.data.settings || {};
  const security = typeof APP_GLOBAL.securityPanel === 'function' ? APP_GLOBAL.securityPanel() : '';
  return head('Application configuration', 'Agency settings & CMS', 'Manage agency details, data protection and CMS references.') + security +
    '<div class="two-col"><section class="panel"><h2>Agency setup</h2><p class="muted">Enter fictional agency details for evaluation.</p>' +
    '<form onsubmit="saveSettings(event)"><label for="set-agency">Agency name</label><input id="set-agency" maxlength="100" placeholder="Example: KAVEL Test Home Health" autocomplete="off" value="' +
    esc(s.agency) + '"><label for="set-ccn">CMS Certification Number (CCN)</label><input id="set-ccn" maxlength="20" placeholder="Example: 123456" autocomplete="off" value="' + esc(s.ccn) +
    '"><div class="button-row"><button type="submit" class="btn">Save agency settings</button></div></form></section>' +
    '<section class="panel"><h2>Release details</h2><dl class="details">' +
    '<dt>Release:</dt><dd>' + APP_VERSION + '</dd><dt>Reference instrument:</dt><dd>OASIS-E2, April 2026</dd><dt>CMS submission specs:</dt><dd>v3.02.0</dd>' +
    '<dt>Catalog:</dt><dd>' + state.catalog.length + ' catalog entries, including local notes and helper fields</dd><dt>Local storage:</dt><dd>' + esc(PLATFORM_TEXT.storage) + '</dd>' +
    '<dt>Submission preparation:</dt><dd>Assessment review, local XML checks, synthetic lifecycle and reference tools.</dd>' +
    '<dt>Electronic submission:</dt><dd>Local testing only; no production transmission or upload ZIP export.</dd><dt>Browser test:</dt><dd>Sample data is memory-only</dd></dl>' +
    '<button type="button" class="btn secondary" onclick="showHelp()">Open walkthrough</button></section></div>' +
    '<section class="panel"><h2>CMS references</h2><ul class="links">' + CMS_LINKS.map(([label, url]) =>
      '<li><a href="' + esc(url) + '" target="_blank" rel="noopener noreferrer">' + esc(label) + '</a></li>').join('') +
    '</ul><p class="muted">Opening reference links requires internet; the application does not file or transmit assessment data.</p></section>';
}

/* The window reports a reference link it could not hand to the desktop browser: none could be
 * started ('no-browser'), or the address is not one of the program's own reference pages
 * ('refused'). The user gets the address to copy instead of a click that seems to do nothing. */
function linkNotOpened(address, kind, detail) {
  const url = String(address || '');
  const refused = kind === 'refused';
  const text = refused
    ? 'The program opens only its own CMS reference pages in your web browser, and this address is not one of them. Copy it if you want to open it yourself.'
    : 'No web browser could be started from the program, so the page was not opened. Copy the address and open it in a web browser.';
  showModal('<div class="dialog link-dialog"><h2>' + (refused ? 'This address was not opened' : 'Open this page in your browser') + '</h2><p>' + esc(text) + '</p>' +
    '<label for="link-address">Address</label><textarea id="link-address" class="link-address" readonly rows="3" spellcheck="false" onfocus="this.select()">' + esc(url) + '</textarea>' +
    (detail ? '<p class="muted small">Reason given by the system: ' + esc(detail) + '</p>' : '') +
    '<div class="dialog-actions"><button type="button" class="btn secondary" onclick="closeModal()">Close</button>' +
    '<button type="button" class="btn" autofocus onclick="copyLinkAddress()">Copy address</button></div></div>');
}

async function copyLinkAddress() {
  const box = document.getElementById('link-address');
  if (!box) return;
  box.focus();
  box.select();
  let copied = false;
  try {
    if (navigator.clipboard && navigator.clipboard.writeText) { await navigator.clipboard.writeText(box.value); copied = true; }
  } catch (_) { copied = false; }
  if (!copied) { try { copied = document.execCommand('copy'); } catch (_) { copied = false; } }
  if (copied) toast('Address copied.');
  else toast('The address is selected: copy it with Ctrl+C.', true);
}

async function saveSettings(e) {
  if (e) e.preventDefault();
  if (state.savingSettings) return;
  state.savingSettings = true;
  try {
    const res = await api().save_settings({ agency: document.getElementById('set-agency').value, ccn: document.getElementById('set-ccn').value });
    if (!res || !res.ok) throw failure(res, 'Save failed');
    await reload();
    render();
    toast('Agency settings saved locally.');
  } catch (err) {
    error(err);
  } finally {
    state.savingSettings = false;
  }
}

function about() {
  return head('APPLICATION', 'About Halvane', 'KAVEL Corporation · Medical software') +
    '<section class="panel about"><img src="oasis_icon.png" width="96" height="96" alt="Halvane app icon"><div><h2>Halvane</h2><dl class="details">' +
    '<dt>Version:</dt><dd>' + esc(PLATFORM_TEXT.version) + '</dd><dt>Publisher:</dt><dd>KAVEL Corporation</dd>' +
    '<dt>CMS reference:</dt><dd>OASIS-E2, submission specifications v3.02.0</dd>' +
    '<dt>Initial iQIES test:</dt><dd>November 13, 2026 · Start of Care (SOC) · 1 accepted, 0 rejected, 0 validation messages (reported test result).</dd></dl>' +
    '<p class="muted">This result applies to that test file; it is not CMS certification or acceptance of other assessments.</p></div></section>';
}

/* ---------------------------------------------------------------- start-up */

function ping() {
  nativeCall('ping').catch(() => { /* the heartbeat never reports anything */ });
}

async function initialize() {
  if (state.initialized) return;
  state.initialized = true;
  if (APP_HAS_DOM) document.addEventListener('click', ignoreRepeatClicks, true);
  try {
    const missing = missingEngines();
    if (missing.length) throw new Error('this build lacks the page modules ' + missing.join(', ') + '.');
    await reload();
    render();
  } catch (e) {
    const app = document.getElementById('app');
    if (app) {
      app.className = '';
      app.textContent = 'Unable to load desktop data: ' + (e && e.message ? e.message : String(e));
    }
  }
}

/* Closing the window inside the one-second autosave delay would drop the last keystrokes: send the
 * pending draft one last time. keepalive lets the request outlive the page. */
function flushOnExit() {
  if (!state.draft || state.draftRevision === state.lastSavedRevision) return;
  try {
    fetch('/api/save_assessment', {
      method: 'POST', keepalive: true, cache: 'no-store', body: JSON.stringify(state.draft),
      headers: { 'Content-Type': 'application/json', 'X-OASIS-Session': String(APP_GLOBAL.OASIS_SESSION || '') }
    }).catch(() => { /* the page is going away; nothing left to report to */ });
  } catch (_) { /* a draft over the keepalive size limit cannot be flushed this way */ }
}

if (APP_HAS_DOM && typeof module === 'undefined') {
  /* An engine failing inside a handler shows up as an error message, not only in the console. */
  window.addEventListener('error', e => error(e.error || e.message));
  window.addEventListener('unhandledrejection', e => error(e.reason));
  window.addEventListener('pagehide', flushOnExit);
  setInterval(ping, HEARTBEAT_MS);
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', initialize);
  else initialize();
}

if (typeof module !== 'undefined' && module.exports) {
  module.exports = {
    esc, jsArg, dateShort, reasonLabel, reasonOf, aliasToOfficial, aliasToLocal, applyAnswer, applyMulti,
    csvCell, csvText, pdfFileName, todayLocal, ALIAS_PAIRS
  };
}
