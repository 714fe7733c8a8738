'use strict';
// How the shell combines the check modules' findings (editor order and sections, the unified skip
// check without the 28 verified edit types, review de-duplication, the print request's findings), and
// that an engine which throws is reported on the page instead of being worked around.
const test = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const { pageContext, withFunctions, plain } = require('../support/page.js');

const CHECKS = ['OASIS_PASS6', 'OASIS_PASS5', 'OASIS_PASS4', 'OASIS_VALIDATION', 'OASIS_CMS_EDITS', 'OASIS_CMS_FORMAT',
  'OASIS_CMS_CONDITIONAL', 'OASIS_CMS_EDITS_V19', 'OASIS_CMS_VERIFIED_V23', 'OASIS_CMS_SKIP_UNIFIED'];

// Every check module gives no findings unless the test says otherwise.
function load(modules) {
  const quiet = Object.fromEntries(CHECKS.map((name) => [name, { check: () => ({ issues: [] }) }]));
  quiet.OASIS_CMS_VERIFIED_V23.rules = [];
  const ctx = pageContext({}, Object.assign(quiet, modules));
  vm.runInContext("state.catalog = [{ code: 'M1330', section: 'Skin / Wounds' }, { code: 'C0500', section: 'Cognition / Mood' }]; " +
    "state.data = normalizeData({ patients: [{ id: 'p1', first: 'A', last: 'B' }], assessments: [] })", ctx);
  return ctx;
}
const run = (code, ctx) => plain(vm.runInContext(code, ctx));

const f = (code, message, extra) => Object.assign({ code, message, severity: 'error' }, extra);

test('editor findings come in module order with their display sections', () => {
  const seen = [];
  const mk = (name, list) => ({ check: (...args) => { seen.push([name, args.length]); return { issues: list }; } });
  const ctx = load({
    OASIS_PASS6: mk('p6', [f('C0500', 'p6')]),
    OASIS_PASS5: mk('p5', [f('XX_UNKNOWN', 'p5')]),
    OASIS_PASS4: mk('p4', [f('M1330', 'p4')]),
    OASIS_VALIDATION: withFunctions(pageContext(), 'OASIS_VALIDATION', { check: () => [f('PATIENT', 'v', { section: 'Patient' })] }),
    OASIS_CMS_EDITS: mk('edits', [f('ZZ', 'e')]),
    OASIS_CMS_FORMAT: mk('format', [f('M1330', 'fmt')]),
    OASIS_CMS_CONDITIONAL: mk('cond', [f('M1330', 'cond')]),
    OASIS_CMS_EDITS_V19: mk('v19', [f('M1330', 'v19')]),
    OASIS_CMS_VERIFIED_V23: { rules: [{ id: '4221' }], check: () => ({ issues: [f('M1332', 'v23', { editId: '4221' })] }) },
    OASIS_CMS_SKIP_UNIFIED: { check: () => ({ issues: [f('M1332', 'dup', { editId: '4221' }), f('M1342', 'new', { editId: '4241' }), f('M1342', 'no id')] }) }
  });
  const list = run("detailedIssues({ id: 'a', patientId: 'p1', values: {} })", ctx);
  assert.deepEqual(list.map(x => x.message), ['p6', 'p5', 'p4', 'v', 'e', 'fmt', 'cond', 'v19', 'v23', 'new', 'no id']);
  assert.deepEqual(list.map(x => x.section), ['Cognition / Mood', 'CMS Pass 5', 'Skin / Wounds', 'Patient', 'CMS edit', 'CMS format',
    'CMS conditional', 'CMS v1.9', 'CMS v3.02 selected source-linked edits', 'CMS v3.02 additional source-linked skip edits',
    'CMS v3.02 additional source-linked skip edits']);
  assert.deepEqual(seen.find(s => s[0] === 'edits'), ['edits', 2], 'HTML edits get the catalog and the assessment');
  assert.deepEqual(run('detailedIssues(null)', ctx), [{ code: 'PATIENT', section: 'Patient', message: 'No assessment selected.', severity: 'error' }]);
});

test('review checks and print findings list a repeated finding once', () => {
  const shared = f('M1330', 'Same message', { editId: '4221' });
  const real = pageContext();
  const ctx = load({
    OASIS_VALIDATION: withFunctions(real, 'OASIS_VALIDATION', { check: () => [shared, f('C0500', 'Warn', { severity: 'warning' })] }),
    OASIS_CMS_COMPLETION: withFunctions(real, 'OASIS_CMS_COMPLETION', {
      analyze: () => ({ counts: { active: 3 }, issues: [Object.assign({}, shared, { source: 'completion' }), f('M1330', 'Completion only', { severity: 'warning' }), { code: 'C0500', message: 'No severity' }] })
    })
  });
  vm.runInContext("state.data.assessments.push({ id: 'a', patientId: 'p1', values: {} })", ctx);
  const checks = run("reviewChecks(state.data.assessments[0], completionOf(state.data.assessments[0]))", ctx);
  // Only the completion errors join the review checks, and the repeated one appears once.
  assert.deepEqual(checks.map(x => x.message), ['Same message', 'Warn']);
  const printed = run("printFindings(state.data.assessments[0])", ctx);
  assert.deepEqual(printed, [
    { code: 'M1330', editId: '4221', severity: 'error', message: 'Same message' },
    { code: 'C0500', editId: '', severity: 'warning', message: 'Warn' },
    { code: 'M1330', editId: '', severity: 'warning', message: 'Completion only' },
    { code: 'C0500', editId: '', severity: 'review', message: 'No severity' }
  ]);
});

test('the editor panel names each finding once: repeats dropped by the review key, one entry per edit of an item', () => {
  const real = pageContext();
  const stated = f('M1332', 'Requires a caret.', { editId: '4221' });
  const ctx = load({
    OASIS_CMS_EDITS: { check: () => ({ issues: [stated, f('M1330', 'No edit id'), f('M1330', 'No edit id')] }) },
    OASIS_CMS_VERIFIED_V23: { rules: [], check: () => ({ issues: [Object.assign({}, stated), f('M1332', 'Worded otherwise.', { editId: '4221' })] }) },
    OASIS_CMS_SKIP_UNIFIED: { check: () => ({ issues: [Object.assign({}, stated, { source: 'unified' }), f('M1332', 'Requires a caret.', { editId: '4221', severity: 'warning' })] }) },
    OASIS_VALIDATION: withFunctions(real, 'OASIS_VALIDATION', { check: () => [] })
  });
  vm.runInContext("state.data.assessments.push({ id: 'a', patientId: 'p1', values: {} }); state.draft = JSON.parse(JSON.stringify(state.data.assessments[0])); state.showChecks = true", ctx);
  const html = run('validationBox(state.draft)', ctx);
  const heads = [...html.matchAll(/<span class="finding-head">([^<]*)<\/span>/g)].map((m) => m[1]);
  assert.deepEqual(heads, ['ERROR · M1332 · 4221', 'ERROR · M1330', 'WARNING · M1332 · 4221']);
  const messages = [...html.matchAll(/<span class="finding-msg">([^<]*)<\/span>/g)].map((m) => m[1]);
  assert.deepEqual(messages, ['Requires a caret.', 'Worded otherwise.', 'No edit id', 'Requires a caret.']);
  // The count line counts what the review page counts.
  assert.match(html, />3 errors · 1 warnings · local checks only</);
  assert.equal(run('renderIssues().byCode.get("M1332").length', ctx), 3, 'each row lists its findings once too');
});

// A page whose engine throws, with the real modules everywhere else.
function broken(name, fnName) {
  const logged = [];
  const toasts = [];
  const real = pageContext();
  const ctx = pageContext({ console: { error: (e) => logged.push(e), warn() {}, log() {} } },
    { [name]: withFunctions(real, name, { [fnName]: () => { throw new Error('engine fault in ' + fnName); } }) });
  ctx.toast = (msg, isError) => toasts.push((isError ? '⚠ ' : '✓ ') + msg);
  vm.runInContext("state.data = normalizeData({ patients: [{ id: 'p1', first: 'Avery', last: 'Example', patient_id: 'SYN-E2-0001' }], " +
    "assessments: [{ id: 'a1', patientId: 'p1', values: { M0100: '1' }, status: 'Draft', updated: '2026-12-21T00:00:00Z' }] })", ctx);
  return { ctx, logged, toasts, run: (code) => vm.runInContext(code, ctx) };
}

test('a throwing engine turns the page into the error, logged, instead of a page drawn without it', () => {
  const editor = "state.page = 'assessments'; state.currentId = 'a1'; state.draft = JSON.parse(JSON.stringify(state.data.assessments[0]));";
  const cases = [
    // [module, function, how the page is reached, a text the healthy page shows]
    ['OASIS_WORKFLOW', 'nextAction', "state.page = 'dashboard';", 'Your assessment workspace'],
    ['OASIS_RULES', 'visible', editor, 'Draft quality checks'],
    ['OASIS_RULES', 'progress', "state.page = 'assessments';", 'All draft assessments'],
    ['OASIS_PASS6', 'check', editor, 'Draft quality checks'],
    ['OASIS_CMS_SKIP', 'hiddenReason', editor, 'Draft quality checks'],
    ['OASIS_CMS_COMPLETION', 'analyze', "state.page = 'review'; state.currentId = 'a1';", 'Generate XML'],
    ['OASIS_CMS_REFERENCE_CHECKS', 'official', editor, 'Draft quality checks']
  ];
  for (const [name, fnName, reach, healthy] of cases) {
    const page = broken(name, fnName);
    page.run(reach);
    const html = page.run('shellHTML()');
    const label = name + '.' + fnName;
    assert.match(html, /role="alert"><h2>⚠ This page could not be drawn<\/h2><p>engine fault in /, label);
    assert.ok(!html.includes(healthy), label + ': nothing of the page itself is drawn');
    assert.equal(page.logged.length, 1, label + ' is logged');
    assert.equal(page.logged[0].message, 'engine fault in ' + fnName);
    // The same page without the fault draws normally.
    const healthyPage = pageContext();
    vm.runInContext("state.data = normalizeData(" + JSON.stringify(plain(page.run('state.data'))) + ");" + reach, healthyPage);
    assert.ok(vm.runInContext('shellHTML()', healthyPage).includes(healthy), label + ': healthy page text');
  }
});

test('a throwing engine in an action shows an error toast and keeps no half-made result', () => {
  const page = broken('OASIS_CMS_XML_STRUCTURE', 'check');
  page.run("state.page = 'review'; state.currentId = 'a1'; runReviewXML('a1')");
  assert.deepEqual(page.toasts, ['⚠ engine fault in check']);
  assert.equal(page.run('state.reviewXmlSession'), null);
  assert.equal(page.logged.length, 1);
});

test('start-up refuses to run with an engine module missing from the build', async () => {
  const ctx = pageContext({}, { OASIS_PASS5: undefined });
  const app = { className: 'loading', textContent: 'Loading Halvane…' };
  ctx.document = { getElementById: (id) => (id === 'app' ? app : null) };
  let fetched = false;
  ctx.fetch = async () => { fetched = true; throw new Error('not reached'); };
  await vm.runInContext('initialize()', ctx);
  assert.equal(app.textContent, 'Unable to load desktop data: this build lacks the page modules OASIS_PASS5.');
  assert.equal(fetched, false);
});
