'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const W = require('../../../web/workflow_v20.js');

test('nextAction follows the stored patients and assessments', () => {
  const cases = [
    [{ patients: [], assessments: [] }, 1, 'start', 'Start guided assessment', 'Start with a fictional patient.'],
    [{}, 1, 'start', 'Start guided assessment', 'Start with a fictional patient.'],
    [{ patients: [{ id: 'p' }], assessments: [] }, 2, 'start', 'Start an assessment', 'Your patient is ready. Start an assessment.'],
    [{ patients: [{ id: 'p' }], assessments: [{ id: 'a' }] }, 2, 'resume', 'Continue latest draft', 'Continue where you left off.']
  ];
  for (const [state, step, action, label, heading] of cases) {
    const next = W.nextAction(state);
    assert.deepEqual([next.step, next.action, next.label, next.heading], [step, action, label, heading]);
    assert.equal(typeof next.description, 'string');
  }
  assert.equal(W.nextAction(null).action, 'start');
  // Callers get their own object.
  W.nextAction({}).label = 'changed';
  assert.equal(W.nextAction({}).label, 'Start guided assessment');
});

test('sectionGroups splits at the CMS technical prefix, keeping order', () => {
  const input = Object.freeze(['Patient', 'CMS v3.02 · A', 'Clinical', 'CMS v3.02 · Calc', 'CMS v3.02 A']);
  assert.deepEqual(W.sectionGroups(input), {
    clinical: ['Patient', 'Clinical', 'CMS v3.02 A'],
    technical: ['CMS v3.02 · A', 'CMS v3.02 · Calc']
  });
  assert.deepEqual(W.sectionGroups(undefined), { clinical: [], technical: [] });
});
