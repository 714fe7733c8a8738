'use strict';
// Every dialog of the page used with the keyboard alone: opened from a focused control with Enter,
// focus moves in, the dialog is labelled by its heading, Tab and Shift+Tab wrap inside it, Escape
// closes it and focus returns to the control that opened it.
const test = require('node:test');
const assert = require('node:assert/strict');
const S = require('./support/index.js');

const env = S.useWorkstation();

const DIALOGS = [
  // page, opener, heading, the element that takes focus first
  ['dashboard', '? How it works', 'How to use this application', 'button'],
  ['patients', '+ Add patient', 'New patient', '#p-first'],
  ['assessments', '+ New assessment', 'Step 2 of 3 — Start an assessment', '#na-patient'],
  ['settings', 'View local activity', 'Local activity history', 'button'],
  // In the editor of an assessment whose skip path hides a saved answer.
  ['editor', 'Review 1 retained skip-path answer(s)', 'Retained answers in conditional skip paths', 'button'],
];

function activeInfo(page) {
  return page.evaluate(() => {
    const a = document.activeElement;
    const dlg = document.querySelector('#modal .dialog');
    const tabbable = dlg ? Array.from(dlg.querySelectorAll('button, input, select, textarea, a[href]')).filter((e) => !e.disabled && e.offsetParent !== null) : [];
    return {
      inside: !!(dlg && dlg.contains(a)),
      index: tabbable.indexOf(a),
      count: tabbable.length,
      text: a ? a.textContent.trim() : '',
      label: dlg && dlg.getAttribute('aria-labelledby') ? document.getElementById(dlg.getAttribute('aria-labelledby')).textContent : null
    };
  });
}

test('every dialog is usable with the keyboard alone', async () => {
  const { page } = env;
  const p = await env.api('save_patient', { first: 'Keyboard', last: 'User', patient_id: 'SYN-0301', dob: '' });
  assert.equal(p.ok, true, p.error);
  const a = await env.api('save_assessment', { patientId: p.id, values: { M0100: '1', M1330_STAS_ULCR_PRSNT: '00', M1332_NBR_STAS_ULCR: '01' } });
  assert.equal(a.ok, true, a.error);
  await env.reload();
  for (const [key, openerName, heading, first] of DIALOGS) {
    if (key === 'editor') await page.evaluate((id) => openAssessment(id), a.id);
    else await S.nav(page, key);
    const opener = page.getByRole('button', { name: openerName, exact: true });
    await opener.focus();
    await page.keyboard.press('Enter');
    const dlg = await S.waitDialog(page, heading);
    assert.equal(await dlg.getAttribute('role'), 'dialog', heading);
    assert.equal(await dlg.getAttribute('aria-modal'), 'true', heading);
    const info = await activeInfo(page);
    assert.equal(info.label, heading, 'labelled by its heading');
    assert.ok(info.inside, heading + ': focus moved into the dialog');
    assert.ok(await page.evaluate((sel) => document.activeElement === document.querySelector('#modal .dialog').querySelector(sel), first),
      heading + ': the first suitable element has focus');

    // Tab from the last element wraps to the first, Shift+Tab from the first to the last.
    for (let i = 0; i < info.count + 1; i++) {
      await page.keyboard.press('Tab');
      const now = await activeInfo(page);
      assert.ok(now.inside, heading + ': Tab keeps focus inside');
    }
    await page.evaluate(() => {
      const dlg = document.querySelector('#modal .dialog');
      Array.from(dlg.querySelectorAll('button, input, select, textarea, a[href]')).filter((e) => !e.disabled && e.offsetParent !== null)[0].focus();
    });
    await page.keyboard.press('Shift+Tab');
    const wrapped = await activeInfo(page);
    assert.equal(wrapped.index, wrapped.count - 1, heading + ': Shift+Tab wraps to the last element');
    await page.keyboard.press('Tab');
    assert.equal((await activeInfo(page)).index, 0, heading + ': Tab wraps to the first element');

    await page.keyboard.press('Escape');
    await dlg.waitFor({ state: 'detached' });
    assert.equal((await activeInfo(page)).text, openerName, heading + ': focus returns to the opener');
  }
  assert.deepEqual(env.session.pageErrors, []);
});
