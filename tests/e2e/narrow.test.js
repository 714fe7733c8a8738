'use strict';
// A 760-pixel window: keyboard only from an empty workspace to the first question, then a walk over
// every page (nothing scrolls sideways, every row action and dialog button stays in view, the
// section menu folds into a chooser and a section switch lands on the section heading).
const test = require('node:test');
const assert = require('node:assert/strict');
const S = require('./support/index.js');

const env = S.useWorkstation({ viewport: S.NARROW });

const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return { id: el.id, text: (el.textContent || '').trim(), item: !!(el.closest && el.closest('.items [data-item]')), tag: el.tagName };
});

async function tabUntil(page, test, limit) {
  for (let n = 1; n <= limit; n++) {
    await page.keyboard.press('Tab');
    if (test(await focused(page))) return n;
  }
  throw new Error('not reached in ' + limit + ' Tab presses; focus on ' + JSON.stringify(await focused(page)));
}

test('keyboard only: "+ New assessment" without patients goes through both dialogs to the first question', async () => {
  const { page } = env;
  await tabUntil(page, (f) => f.text === '▤Assessments', 20);
  await page.keyboard.press('Enter');
  await page.locator('h1', { hasText: 'Assessments' }).waitFor();
  await tabUntil(page, (f) => f.text === '+ New assessment', 20);
  await page.keyboard.press('Enter');

  const patient = await S.waitDialog(page, 'New patient');
  assert.match(await patient.textContent(), /Step 1 of 3\./, 'the patient dialog is the first step of the guided start');
  assert.equal((await focused(page)).id, 'p-first');
  await page.keyboard.type('Kim');
  await page.keyboard.press('Tab');
  await page.keyboard.type('Keyboard');
  await page.keyboard.press('Tab');
  await page.keyboard.type('SYN-0031');
  await page.keyboard.press('Enter');

  await S.waitDialog(page, 'Step 2 of 3 — Start an assessment');
  const pid = (await env.state()).patients[0].id;
  assert.equal(await page.inputValue('#na-patient'), pid, 'the new patient is selected');
  assert.equal((await focused(page)).id, 'na-reason');
  await tabUntil(page, (f) => f.text === 'Create draft & answer questions →', 6);
  await page.keyboard.press('Enter');
  await S.expectToast(page, 'Draft created. Enter agency and assessment details.');

  const presses = await tabUntil(page, (f) => f.item, 5);
  assert.ok(presses <= 2, `first question after ${presses} Tab presses`);
  assert.deepEqual(env.session.pageErrors, []);
});

test('760 px walk: no sideways scrolling, row actions in view, a compact section chooser', async () => {
  const { page, session } = env;
  const long = 'Maximiliana-Evangelina Wolfeschlegelsteinhausenberger';
  const p = await env.api('save_patient', { first: long, last: 'Oppenheimer-Vanderbilt', patient_id: 'SYN-LONG-0000000000000000001', dob: '1950-01-01' });
  await env.api('save_assessment', {
    patientId: p.id,
    values: { M0100: '1', M0090: '2026-12-01', M0030: '2026-12-01', M1330_STAS_ULCR_PRSNT: '00', M1332_NBR_STAS_ULCR: '01' }
  });
  await env.reload();
  const noSideways = async (label) => {
    const [wide, view] = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
    assert.ok(wide <= view, `${label}: page is ${wide} px wide in a ${view} px window`);
  };
  const inView = async (locator, label) => {
    const box = await locator.boundingBox();
    assert.ok(box && box.x >= 0 && box.x + box.width <= 760, `${label} is in view: ${JSON.stringify(box)}`);
  };
  for (const key of ['dashboard', 'assessments', 'review', 'lifecycle', 'settings', 'about']) {
    await S.nav(page, key);
    await page.locator('#main-content h1').first().waitFor();
    await noSideways(key);
  }
  await S.nav(page, 'patients');
  await noSideways('patients');
  const row = page.locator('#patient-results tr', { hasText: 'Wolfeschlegelsteinhausenberger' });
  for (const name of ['Edit', 'New assessment', 'Delete']) await inView(row.getByRole('button', { name: new RegExp('^' + name) }), name);
  await S.screenshots(page, 'narrow-patients');

  await S.nav(page, 'assessments');
  await page.getByRole('button', { name: /^Open assessment of Maximiliana/ }).click();
  await page.locator('#section-heading').waitFor();
  await noSideways('editor');
  const chooser = page.locator('.section-chooser');
  assert.ok(await chooser.isVisible(), 'the compact chooser is shown');
  assert.equal(await page.locator('.section-menu').isVisible(), false, 'the full menu is folded away');
  await S.assertAccessible(page, 'editor at 760 px');
  await S.screenshots(page, 'narrow-editor');

  // The chooser opens the list; picking a section lands on its heading with the list folded again.
  await chooser.click();
  await page.locator('.section-menu .section-btn', { hasText: 'Assessment' }).first().click();
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'section-heading');
  assert.equal((await page.locator('#section-heading').textContent()).trim(), 'Assessment');
  assert.equal(await page.locator('.section-menu').isVisible(), false);
  assert.match(await chooser.textContent(), /Assessment/);

  // "Save & next section" from the foot of a section: the next section's questions start near the top.
  await page.getByRole('button', { name: 'Save & next section →' }).click();
  await page.waitForFunction(() => document.getElementById('section-heading').textContent !== 'Assessment');
  const firstTop = await page.locator('.items [data-item]').first().evaluate((el) => el.getBoundingClientRect().top);
  assert.ok(firstTop >= 0 && firstTop < 300, `first question at y = ${firstTop}`);
  assert.equal((await focused(page)).id, 'section-heading');

  await page.getByRole('button', { name: 'Review 1 retained skip-path answer(s)' }).click();
  const dlg = await S.waitDialog(page, 'Retained answers in conditional skip paths');
  await inView(dlg.getByRole('button', { name: 'Clear answer' }), 'Clear answer');
  await noSideways('retained answers dialog');
  await S.screenshots(page, 'narrow-retained-answers');
  await page.keyboard.press('Escape');
  assert.deepEqual(session.pageErrors, []);
});
