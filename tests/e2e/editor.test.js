'use strict';
// Editor behaviours that hide and keep answers: a skip decision hides its dependants at once and
// their saved answers stay retrievable in the retained-answers dialog.
const test = require('node:test');
const assert = require('node:assert/strict');
const S = require('./support/index.js');

const env = S.useWorkstation();

test('a skip decision hides the dependants, keeps their answers and offers them for review', async () => {
  const { page, session } = env;
  await page.getByRole('button', { name: 'Try a fictional example' }).click();
  await S.expectToast(page, 'Fictional sample loaded');
  await page.getByRole('button', { name: /CMS technical reference fields/ }).click();
  await page.locator('.section-menu button', { hasText: 'CMS v3.02 · M' }).click();
  await S.itemRow(page, 'M1330_STAS_ULCR_PRSNT').waitFor();
  await S.assertAccessible(page, 'editor, technical section');
  await S.screenshots(page, 'editor-technical');

  await S.control(page, 'M1330_STAS_ULCR_PRSNT').selectOption('01');
  await S.itemRow(page, 'M1332_NBR_STAS_ULCR').waitFor();
  await S.control(page, 'M1332_NBR_STAS_ULCR').selectOption('01');
  // A user picks from the dropdown with the dropdown focused.
  await S.control(page, 'M1330_STAS_ULCR_PRSNT').focus();
  await S.control(page, 'M1330_STAS_ULCR_PRSNT').selectOption('00');
  // The parent's change redraws at once: both dependants leave the page.
  await S.itemRow(page, 'M1332_NBR_STAS_ULCR').waitFor({ state: 'detached', timeout: 3000 });
  assert.equal(await S.itemRow(page, 'M1334_STUS_PRBLM_STAS_ULCR').count(), 0);
  assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), 'f-M1330_STAS_ULCR_PRSNT', 'focus stays on the parent');
  await S.waitSaveStatus(page, 'Saved locally');
  assert.equal((await env.state()).assessments[0].values.M1332_NBR_STAS_ULCR, '01', 'the hidden answer is kept');

  await page.getByRole('button', { name: 'Review 1 retained skip-path answer(s)' }).click();
  const dlg = await S.waitDialog(page, 'Retained answers in conditional skip paths');
  assert.match(await dlg.textContent(), /M1332_NBR_STAS_ULCR/);
  await S.assertAccessible(page, 'retained answers dialog');
  await S.screenshots(page, 'dialog-retained-answers');

  session.dialogs.length = 0;
  await dlg.getByRole('button', { name: 'Clear answer' }).click();
  await S.expectToast(page, 'Skipped-path answer cleared from draft.');
  assert.deepEqual(session.dialogs.map((d) => d.message), ['Clear the saved answer for M1332_NBR_STAS_ULCR? The previous value will no longer be in the draft.']);
  await dlg.getByText('No retained skip-path answers are currently present.').waitFor();
  await dlg.getByRole('button', { name: 'Close' }).click();
  await S.waitSaveStatus(page, 'Saved locally');
  assert.equal((await env.state()).assessments[0].values.M1332_NBR_STAS_ULCR, undefined);
  assert.deepEqual(session.pageErrors, []);
});

test('official twins, PHQ presence and the score calculators write the draft as a clinician expects', async () => {
  const { page } = env;
  await page.locator('.section-menu button', { hasText: 'Assessment' }).first().click();
  await S.itemRow(page, 'M0090').waitFor();
  await S.control(page, 'M0090').fill('2026-11-12');

  await page.locator('.section-menu button', { hasText: 'Cognition / Mood' }).click();
  await S.itemRow(page, 'C0100').waitFor();
  await S.control(page, 'C0100').focus();
  await S.control(page, 'C0100').selectOption('1');
  await S.itemRow(page, 'C0200').waitFor();
  for (const [code, v] of [['C0200', '3'], ['C0300A', '3'], ['C0300B', '2'], ['C0300C', '1'], ['C0400A', '2'], ['C0400B', '2'], ['C0400C', '2']]) {
    await S.control(page, code).selectOption(v);
  }
  await page.getByRole('button', { name: 'Calculate BIMS' }).click();
  await S.expectToast(page, 'BIMS preview score calculated.');
  assert.equal(await S.control(page, 'C0500').inputValue(), '15');

  await S.control(page, 'D0150A1').focus();
  await S.control(page, 'D0150A1').selectOption('1');
  await S.itemRow(page, 'D0150A2').waitFor();
  await S.control(page, 'D0150A2').selectOption('1');
  await S.control(page, 'D0150B1').focus();
  await S.control(page, 'D0150B1').selectOption('0');
  await page.waitForFunction(() => { const el = document.getElementById('f-D0150B2'); return el && el.value === '0'; });
  await page.getByRole('button', { name: 'Calculate PHQ' }).click();
  await S.expectToast(page, 'PHQ draft score calculated; clinician review still required.');
  assert.equal(await S.control(page, 'D0160').inputValue(), '01');

  await S.waitSaveStatus(page, 'Saved locally');
  const v = (await env.state()).assessments[0].values;
  assert.equal(v.M0090, '2026-11-12');
  assert.equal(v.M0090_INFO_COMPLETED_DT, '20261112');
  assert.equal(v.C0500, '15');
  assert.equal(v.D0150B2, '0', 'presence "No" sets its frequency to 0');
  assert.equal(v.D0160, '01');
});

test('"Save & next section" from the last section opens the review of the same assessment', async () => {
  const { page } = env;
  // Expand the technical list so the last valid section is reachable from the menu.
  const toggle = page.getByRole('button', { name: /CMS technical reference fields/ });
  if ((await toggle.textContent()).includes('▸')) await toggle.click();
  const sections = await page.locator('.section-menu button').allTextContents();
  const last = sections.filter((t) => /CMS v3\.02 ·/.test(t)).pop();
  assert.ok(last, 'technical sections are listed');
  await page.locator('.section-menu button', { hasText: last.replace(/\d+\/\d+\s*$/, '').trim() }).click();
  await page.getByRole('button', { name: 'Save & next section →' }).click();
  await page.locator('h1', { hasText: 'Validate & export' }).waitFor();
  assert.match(await page.locator('.panel p').first().textContent(), /Avery Example · Start of care/);
  assert.deepEqual(env.session.pageErrors, []);
});

test('dialogs keep keyboard focus inside and give it back when closed', async () => {
  const { page } = env;
  const opener = page.getByRole('button', { name: '? How it works' });
  await opener.focus();
  await opener.press('Enter');
  const dlg = await S.waitDialog(page, 'How to use this application');
  assert.equal(await dlg.getAttribute('aria-modal'), 'true');
  for (let i = 0; i < 6; i++) {
    await page.keyboard.press(i % 2 ? 'Shift+Tab' : 'Tab');
    assert.ok(await page.evaluate(() => !!document.activeElement.closest('#modal .dialog')), 'focus stays in the dialog');
  }
  await page.keyboard.press('Escape');
  await dlg.waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.textContent.trim()), '? How it works');
});
