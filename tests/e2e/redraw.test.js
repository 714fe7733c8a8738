'use strict';
// The editor redraws by changing only what differs. After every change the page must be exactly
// the one a whole redraw would draw, the rows that did not change must be the same elements (not
// redrawn), and the control the user used keeps the focus.
const test = require('node:test');
const assert = require('node:assert/strict');
const S = require('./support/index.js');

const env = S.useWorkstation();

test('a conditional answer redraws only what changed, and the page is the one a whole redraw draws', async () => {
  const { page } = env;
  const p = await env.api('save_patient', { first: 'Redraw', last: 'Check', patient_id: 'SYN-RD-1', dob: '1950-01-01' });
  const a = await env.api('save_assessment', { patientId: p.id, values: { M0100: '1', M1000_DC_NONE_14_DA: '1' } });
  await page.evaluate(async (id) => { await reload(); await openAssessment(id); await switchSection('CMS v3.02 · A'); }, a.id);
  for (const value of ['0', '1', '0']) {
    const result = await page.evaluate((v) => {
      const app = document.getElementById('app');
      const before = new Map([...app.querySelectorAll('.items > [data-item]')].map((r) => [r.getAttribute('data-item'), r]));
      const control = document.getElementById('f-M1000_DC_NONE_14_DA');
      control.focus();
      control.value = v;
      control.dispatchEvent(new Event('change', { bubbles: true }));
      const rows = [...app.querySelectorAll('.items > [data-item]')];
      const whole = document.createElement('template');
      whole.innerHTML = shellHTML();
      const drawn = [...whole.content.childNodes];
      // Node equality ignores the order of attributes, which a patched element may differ in.
      const same = app.childNodes.length === drawn.length && drawn.every((n, i) => n.isEqualNode(app.childNodes[i]));
      return {
        same,
        rows: rows.length,
        kept: rows.filter((r) => before.get(r.getAttribute('data-item')) === r).length,
        focused: document.activeElement && document.activeElement.id,
        shown: document.getElementById('f-M1000_DC_NONE_14_DA').value
      };
    }, value);
    assert.equal(result.same, true, `the patched page equals a whole redraw after ${value}`);
    assert.ok(result.kept >= result.rows - 3, `rows kept as they were: ${result.kept} of ${result.rows}`);
    assert.equal(result.focused, 'f-M1000_DC_NONE_14_DA');
    assert.equal(result.shown, value);
  }
  assert.deepEqual(env.session.pageErrors, []);
});
