'use strict';
// In the page the modules are plain scripts: no module loader, no require, and each finds the
// others on the window object in load order.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const WEB = path.join(__dirname, '../../../web');

function pageContext() {
  const ctx = vm.createContext({ Date, Math, JSON, Object, Array, String, Number, RegExp, Error });
  ctx.window = ctx;
  return ctx;
}
function load(ctx, file) {
  vm.runInContext(fs.readFileSync(path.join(WEB, file), 'utf8'), ctx, { filename: file });
}

test('rules, validation and workflow register on window and work without a module loader', () => {
  const ctx = pageContext();
  load(ctx, 'rules.js');
  load(ctx, 'validation.js');
  load(ctx, 'workflow_v20.js');
  assert.equal(typeof ctx.OASIS_RULES.visible, 'function');
  assert.equal(typeof ctx.OASIS_VALIDATION.check, 'function');
  assert.equal(typeof ctx.OASIS_WORKFLOW.nextAction, 'function');
  assert.equal(ctx.module, undefined);

  const items = [
    { code: 'M0100', type: 'select', section: 'Assessment', options: [['1', 'Start of care']], timepoints: ['SOC'] },
    { code: 'D0150C1', type: 'select', section: 'Cognition / Mood', options: [['0', 'No'], ['1', 'Yes']], cmsReferenceRFA: ['01'] }
  ];
  // The PHQ extension test is found through window.OASIS_VALIDATION.
  assert.equal(ctx.OASIS_RULES.applicable(items[1], { M0100: '1' }), false);
  assert.equal(ctx.OASIS_RULES.applicable(items[1], { M0100: '1', D0150A1: '1', D0150A2: '3', D0150B1: '0', D0150B2: '0' }), true);
  const findings = ctx.OASIS_VALIDATION.check(items, { M0100: '1' }, { first: 'A', last: 'B' });
  assert.ok(findings.some((f) => f.code === 'M0080'));
  assert.equal(ctx.OASIS_WORKFLOW.nextAction({ patients: [1], assessments: [] }).step, 2);
});

test('the skip engine is consulted when it loads before the rules, as in the page', () => {
  const ctx = pageContext();
  ctx.OASIS_CMS_SKIP = { hiddenReason: (tag) => (tag === 'X1' ? 'CMS edit 1: skipped' : '') };
  load(ctx, 'rules.js');
  const item = (code) => ({ code, type: 'text', timepoints: ['SOC'] });
  assert.equal(ctx.OASIS_RULES.applicable(item('X1'), { M0100: '1' }), false);
  assert.equal(ctx.OASIS_RULES.applicable(item('X2'), { M0100: '1' }), true);
});
