'use strict';
// The first-use path on an empty workspace: guided patient, new assessment, answers across
// sections, save & review; every page and dialog on the way is checked for accessibility.
const test = require('node:test');
const assert = require('node:assert/strict');
const S = require('./support/index.js');

const env = S.useWorkstation();

test('empty workspace: the Overview offers the guided start', async () => {
  const { page } = env;
  await page.locator('h1', { hasText: 'Your assessment workspace' }).waitFor();
  await page.locator('.hero h2', { hasText: 'Start with a fictional patient.' }).waitFor();
  assert.match(await page.locator('.hero').textContent(), /First save a test patient\. The program will lead you directly to creating an assessment\./);
  const hero = page.locator('.hero [role="img"]');
  assert.equal(await hero.count(), 1, 'the illustration carries an accessible label');
  assert.ok((await hero.getAttribute('aria-label')).length > 10);
  await S.assertAccessible(page, 'overview, empty workspace');
  await S.screenshots(page, 'overview-empty');
});

test('the guided patient leads straight into the new assessment with that patient selected', async () => {
  const { page } = env;
  await page.getByRole('button', { name: 'Start guided assessment →' }).click();
  const dlg = await S.waitDialog(page, 'New patient');
  assert.match(await dlg.textContent(), /Step 1 of 3\. After saving, you will select an assessment type\. Development environment: use synthetic people only\./);
  assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), 'p-first', 'first name has focus');
  await S.assertAccessible(page, 'guided patient dialog');
  await S.screenshots(page, 'dialog-patient-guided');

  await page.fill('#p-first', 'Rowan');
  await page.fill('#p-last', 'Testcase');
  await page.fill('#p-pid', 'SYN-0002');
  await page.fill('#p-dob', '1950-06-01');
  await dlg.getByRole('button', { name: 'Save patient' }).click();

  await S.expectToast(page, 'Patient saved. Next: choose an assessment type.');
  const next = await S.waitDialog(page, 'Step 2 of 3 — Start an assessment');
  const state = await env.state();
  assert.equal(state.patients.length, 1);
  const patient = state.patients[0];
  assert.deepEqual([patient.first, patient.last, patient.patient_id, patient.dob], ['Rowan', 'Testcase', 'SYN-0002', '1950-06-01']);
  assert.equal(await page.inputValue('#na-patient'), patient.id, 'the new patient is preselected');
  assert.match(await page.inputValue('#na-date'), /^\d{4}-\d{2}-\d{2}$/, 'completion date defaults to today');
  await S.assertAccessible(page, 'new assessment dialog');
  await S.screenshots(page, 'dialog-new-assessment');

  await page.selectOption('#na-reason', '1');
  await next.getByRole('button', { name: 'Create draft & answer questions →' }).click();
  await S.expectToast(page, 'Draft created. Enter agency and assessment details.');
  await page.locator('#saveStatus').waitFor();
  const created = (await env.state()).assessments;
  assert.equal(created.length, 1);
  const v = created[0].values;
  assert.equal(v.M0100, '1');
  assert.equal(v.M0020, 'SYN-0002');
  assert.equal(v.M0040_FIRST, 'Rowan');
  assert.equal(v.M0040_LAST, 'Testcase');
  assert.equal(v.M0066, '1950-06-01');
  assert.equal(v.M0030, v.M0090, 'start of care date is the completion date');
});

test('answers across sections are saved and shown on the review page', async () => {
  const { page } = env;
  // Agency section is first; M0010 is a text field with its official twin kept in step.
  await S.itemRow(page, 'M0010').waitFor();
  await S.assertAccessible(page, 'editor, first section');
  await S.screenshots(page, 'editor-agency');
  await S.control(page, 'M0010').fill('123456');
  await page.getByRole('button', { name: 'Save & next section →' }).click();
  await S.itemRow(page, 'M0040_MI').waitFor();
  await S.control(page, 'M0040_MI').fill('Q');

  await page.locator('.section-menu button', { hasText: 'Hearing / Vision' }).click();
  await S.itemRow(page, 'B0200').waitFor();
  await S.control(page, 'B0200').selectOption('0');

  // Findings panel opened, so every finding row is part of the accessibility check too.
  await page.getByRole('button', { name: 'Show checks' }).click();
  await page.getByRole('button', { name: 'Hide checks' }).waitFor();
  await S.assertAccessible(page, 'editor with checks shown');
  await S.screenshots(page, 'editor-checks');

  await page.getByRole('button', { name: 'Save & review →' }).first().click();
  await page.locator('h1', { hasText: 'Validate & export' }).waitFor();
  const values = (await env.state()).assessments[0].values;
  assert.equal(values.M0010, '123456');
  assert.equal(values.M0010_CCN, '123456', 'the official twin follows the local answer');
  assert.equal(values.M0040_MI, 'Q');
  assert.equal(values.B0200, '0');
  const selected = await page.locator('.panel', { hasText: 'Selected assessment' }).first().textContent();
  assert.match(selected, /Rowan Testcase/);
  assert.match(selected, /Start of care/);
  await S.assertAccessible(page, 'review page');
  await S.screenshots(page, 'review');
  assert.deepEqual(env.session.pageErrors, []);
});
