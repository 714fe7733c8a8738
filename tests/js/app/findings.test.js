'use strict';
// How the shell combines the check modules' findings: editor order and sections, the unified skip
// check without the 28 verified edit types, review de-duplication and the print request's findings.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SOURCE = fs.readFileSync(path.join(__dirname, '..', '..', '..', 'web', 'app.js'), 'utf8');

function load(modules) {
  const ctx = vm.createContext(Object.assign({ console, setTimeout, clearTimeout, setInterval, clearInterval }, modules));
  vm.runInContext(SOURCE, ctx, { filename: 'app.js' });
  vm.runInContext("state.catalog = [{ code: 'M1330', section: 'Skin / Wounds' }, { code: 'C0500', section: 'Cognition / Mood' }]; " +
    "state.data = normalizeData({ patients: [{ id: 'p1', first: 'A', last: 'B' }], assessments: [] })", ctx);
  return ctx;
}

// Values made in the other context have that context's prototypes; compare them as plain data.
const run = (code, ctx) => JSON.parse(JSON.stringify(vm.runInContext(code, ctx)));

const f = (code, message, extra) => Object.assign({ code, message, severity: 'error' }, extra);

test('editor findings come in module order with their display sections', () => {
  const seen = [];
  const mk = (name, list) => ({ check: (...args) => { seen.push([name, args.length]); return { issues: list }; } });
  const ctx = load({
    OASIS_PASS6: mk('p6', [f('C0500', 'p6')]),
    OASIS_PASS5: mk('p5', [f('XX_UNKNOWN', 'p5')]),
    OASIS_PASS4: mk('p4', [f('M1330', 'p4')]),
    OASIS_VALIDATION: { check: () => [f('PATIENT', 'v', { section: 'Patient' })] },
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

test('a missing or failing module leaves the other findings in place', () => {
  const ctx = load({
    OASIS_PASS6: { check: () => { throw new Error('broken'); } },
    OASIS_VALIDATION: { check: () => [f('C0500', 'kept')] },
    console: { warn() {}, error() {}, log() {} }
  });
  const list = run("detailedIssues({ id: 'a', patientId: 'p1', values: {} })", ctx);
  assert.deepEqual(list.map(x => x.message), ['kept']);
});

test('review checks and print findings list a repeated finding once', () => {
  const shared = f('M1330', 'Same message', { editId: '4221' });
  const ctx = load({
    OASIS_VALIDATION: { check: () => [shared, f('C0500', 'Warn', { severity: 'warning' })] },
    OASIS_CMS_COMPLETION: {
      analyze: () => ({ counts: { active: 3 }, issues: [Object.assign({}, shared, { source: 'completion' }), f('M1330', 'Completion only', { severity: 'warning' }), { code: 'C0500', message: 'No severity' }] })
    }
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
