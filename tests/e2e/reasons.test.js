'use strict';
// Every reason for assessment opens in the editor with the questions the rules give for it, with
// the real CMS engines loaded in the page.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const S = require('./support/index.js');

const env = S.useWorkstation();
const WEB = path.join(S.REPO, 'web');

const REASONS = { 1: 'SOC', 3: 'ROC', 4: 'FU', 5: 'FU', 6: 'TRN', 7: 'TRN', 8: 'DAH', 9: 'DC' };

test('each reason shows its timepoint and the applicable count the rules compute', async () => {
  const { page } = env;
  // The same modules the page loads, run here on the served catalog.
  require(path.join(WEB, 'cms_skip_v302.js'));
  const RULES = require(path.join(WEB, 'rules.js'));
  require(path.join(WEB, 'validation.js'));
  const state = await env.api('get_state');
  const served = state.catalog;

  const patient = await env.api('save_patient', { first: 'Morgan', last: 'Reasons', patient_id: 'SYN-0100', dob: '1944-02-02' });
  assert.equal(patient.ok, true);
  const ids = {};
  for (const r of Object.keys(REASONS)) {
    const values = { M0100: r, M0080: '1', M0090: '2026-03-02' };
    const saved = await env.api('save_assessment', { patientId: patient.id, values });
    assert.equal(saved.ok, true, saved.error);
    ids[r] = { id: saved.id, expected: RULES.visible(served, values).length };
  }
  await env.reload();
  for (const [r, tp] of Object.entries(REASONS)) {
    await page.evaluate((id) => openAssessment(id), ids[r].id);
    await page.locator('.eyebrow', { hasText: 'ASSESSMENT · ' + tp }).waitFor();
    const line = await page.locator('.progress-panel').textContent();
    const m = /(\d+) of (\d+) applicable local\/CMS catalog fields entered for ([A-Z]+)/.exec(line);
    assert.ok(m, line);
    assert.equal(Number(m[2]), ids[r].expected, `reason ${r}: ${line}`);
    assert.equal(m[3], tp);
  }
  await S.assertAccessible(page, 'editor, discharge');
  assert.deepEqual(env.session.pageErrors, []);
});
