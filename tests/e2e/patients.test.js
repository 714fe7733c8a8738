'use strict';
// The fictional sample, the patient directory search and the refusal to delete a patient who
// still has an assessment.
const test = require('node:test');
const assert = require('node:assert/strict');
const S = require('./support/index.js');

const env = S.useWorkstation();

test('"Try a fictional example" twice opens the existing sample the second time', async () => {
  const { page } = env;
  await page.getByRole('button', { name: 'Try a fictional example' }).click();
  await S.expectToast(page, 'Fictional sample loaded — try entering and saving more answers.');
  await page.locator('#saveStatus').waitFor();
  let state = await env.state();
  assert.equal(state.patients.length, 1);
  assert.equal(state.assessments.length, 1);
  const p = state.patients[0];
  assert.deepEqual([p.first, p.last, p.patient_id, p.dob], ['Avery', 'Example', 'SYN-E2-0001', '1948-04-18']);
  const v = state.assessments[0].values;
  for (const [code, value] of Object.entries({ M0010: '123456', M0020: 'SYN-E2-0001', M0080: '1', M0100: '1', M0066: '1948-04-18', B0200: '0', J1800: '0', M1800: '1' })) {
    assert.equal(v[code], value, code);
  }
  assert.equal(v.M0090, v.M0030);

  await S.nav(page, 'dashboard');
  await page.locator('.hero h2', { hasText: 'Continue where you left off.' }).waitFor();
  await page.getByRole('button', { name: 'Try a fictional example' }).click();
  await S.expectToast(page, 'Opened existing fictional sample.');
  await page.locator('#saveStatus').waitFor();
  state = await env.state();
  assert.equal(state.patients.length, 1, 'no second sample patient');
  assert.equal(state.assessments.length, 1, 'no second sample assessment');
});

test('patient search finds the sample by its lower-case id and keeps focus while typing', async () => {
  const { page } = env;
  await S.nav(page, 'patients');
  // A second patient, so the filter has something to hide.
  const other = await env.api('save_patient', { first: 'Blake', last: 'Other', patient_id: 'SYN-0009', dob: '' });
  assert.equal(other.ok, true);
  await env.reload();
  await S.nav(page, 'patients');
  await page.locator('#patient-results tbody tr').nth(1).waitFor();

  const box = page.locator('#patient-search');
  await box.click();
  for (const ch of 'syn-e2-0001') {
    await page.keyboard.type(ch);
    assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), 'patient-search', `focus kept after "${ch}"`);
  }
  assert.equal(await box.inputValue(), 'syn-e2-0001', 'no keystroke lost to a redraw');
  const rows = page.locator('#patient-results tbody tr');
  assert.equal(await rows.count(), 1);
  assert.match(await rows.first().textContent(), /Avery Example/);
  assert.match(await rows.first().textContent(), /SYN-E2-0001/);

  await box.fill('no such person');
  await page.locator('#patient-results', { hasText: 'No matching patients' }).waitFor();
  await S.assertAccessible(page, 'patients, no match');
  await box.fill('');
  await page.locator('#patient-results tbody tr').nth(1).waitFor();
  await S.assertAccessible(page, 'patients page');
  await S.screenshots(page, 'patients');
});

test('deleting a patient who has an assessment shows the refusal and keeps the patient', async () => {
  const { page, session } = env;
  session.dialogs.length = 0;
  await page.getByRole('button', { name: 'Delete Avery Example' }).click();
  const toast = await S.expectToast(page, 'Remove associated draft assessments before deleting this patient.');
  assert.equal(toast.role, 'alert');
  assert.ok(toast.text.startsWith('⚠ '), toast.text);
  assert.deepEqual(session.dialogs.map((d) => d.message), ['Delete this fictional patient? Linked assessment drafts must be removed first.']);
  assert.equal((await env.state()).patients.length, 2);
  assert.match(await page.locator('#patient-results').textContent(), /Avery Example/);

  // Declining the confirmation sends nothing.
  session.confirmAnswer = false;
  const rec = S.recordApi(page, ['delete_patient']);
  await page.getByRole('button', { name: 'Delete Blake Other' }).click();
  await S.sleep(300);
  rec.stop();
  session.confirmAnswer = true;
  assert.equal(rec.calls.length, 0);

  // A patient without assessments can be deleted.
  await page.getByRole('button', { name: 'Delete Blake Other' }).click();
  await S.expectToast(page, 'Patient deleted.');
  assert.equal((await env.state()).patients.length, 1);

  // No page offers an action that deletes an assessment.
  for (const key of ['assessments', 'dashboard', 'review']) {
    await S.nav(page, key);
    await page.locator('h1').first().waitFor();
    const labels = await page.locator('button, a').evaluateAll((els) => els.map((e) => (e.textContent + ' ' + (e.getAttribute('aria-label') || '')).trim()));
    assert.ok(!labels.some((l) => /delete|remove/i.test(l) && /assessment|draft/i.test(l)), key + ': ' + labels.filter((l) => /delete|remove/i.test(l)).join(', '));
  }
  assert.deepEqual(session.pageErrors, []);
});

test('typed values that look like markup stay text on every page that shows them', async () => {
  const { page } = env;
  const evil = '"><img src=x onerror="window.__injected=1">';
  const p = await env.api('save_patient', { first: evil, last: "');window.__injected=2;//", patient_id: 'SYN-<b>9</b>', dob: '' });
  assert.equal(p.ok, true, p.error);
  const a = await env.api('save_assessment', { patientId: p.id, values: { M0100: '1', M0080: '1', M0090: '2026-03-02', M0014: '<script>window.__injected=3</script>' } });
  assert.equal(a.ok, true, a.error);
  await env.reload();
  for (const key of ['dashboard', 'patients', 'assessments', 'review']) {
    await S.nav(page, key);
    await page.locator('h1').first().waitFor();
  }
  await page.evaluate((id) => openAssessment(id), a.id);
  await S.itemRow(page, 'M0014').waitFor();
  assert.equal(await S.control(page, 'M0014').inputValue(), '<script>window.__injected=3</script>');
  await S.nav(page, 'patients');
  await page.getByRole('button', { name: 'Edit ' + evil + " ');window.__injected=2;//" }).click();
  await S.waitDialog(page, 'Edit patient');
  assert.equal(await page.inputValue('#p-first'), evil);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => window.__injected), undefined, 'no stored value ran as script');
  assert.equal(await page.locator('img[src="x"]').count(), 0);
  assert.deepEqual(env.session.pageErrors, []);
});
