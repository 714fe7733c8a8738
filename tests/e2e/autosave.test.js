'use strict';
// Autosave of the open draft: debounce, typing during a save, and a server that refuses writes.
const test = require('node:test');
const assert = require('node:assert/strict');
const S = require('./support/index.js');

const env = S.useWorkstation();

async function storedValue(code) {
  const state = await env.state();
  return state.assessments[0].values[code];
}

test('open the fictional sample in the editor', async () => {
  const { page } = env;
  await page.getByRole('button', { name: 'Try a fictional example' }).click();
  await S.expectToast(page, 'Fictional sample loaded');
  await S.itemRow(page, 'M0014').waitFor();
});

test('two edits 300 ms apart give one save, about 1000 ms after the second', async () => {
  const { page } = env;
  const rec = S.recordApi(page, ['save_assessment']);
  const field = S.control(page, 'M0014');
  await field.fill('O');
  await S.sleep(300);
  await field.fill('OH');
  const secondEdit = Date.now();
  assert.equal(await S.saveStatus(page), 'Unsaved changes…');
  await S.waitSaveStatus(page, 'Saved locally');
  await S.sleep(1500); // nothing else may follow
  rec.stop();
  assert.equal(rec.calls.length, 1, 'exactly one save');
  const delay = rec.calls[0].at - secondEdit;
  assert.ok(delay >= 850 && delay <= 2500, `save sent ${delay} ms after the second edit`);
  assert.equal(rec.calls[0].body.values.M0014, 'OH');
  assert.equal(await storedValue('M0014'), 'OH');
  assert.equal(await storedValue('M0014_BRANCH_STATE'), 'OH', 'official twin saved with it');
});

test('a key typed while a save is in flight survives, and a second save follows', async () => {
  const { page } = env;
  // Hold every save request at the network for a while so there is time to type during it.
  let held = 0;
  await page.route('**/api/save_assessment', async (route) => {
    held++;
    await S.sleep(1200);
    await route.continue();
  });
  const rec = S.recordApi(page, ['save_assessment']);
  const field = S.control(page, 'M0016');
  await field.fill('B1');
  await page.waitForRequest((r) => r.url().endsWith('/api/save_assessment'), { timeout: 5000 });
  await field.press('End');
  await page.keyboard.type('9');
  await page.waitForResponse((r) => r.url().endsWith('/api/save_assessment'), { timeout: 5000 });
  // The first save's reload must not put the older text back into the field.
  await S.sleep(400);
  assert.equal(await field.inputValue(), 'B19');
  await S.waitSaveStatus(page, 'Saved locally', 10000);
  rec.stop();
  await page.unroute('**/api/save_assessment');
  assert.equal(rec.calls.length, 2, 'a second save carries the late keystroke');
  assert.equal(rec.calls[0].body.values.M0016, 'B1');
  assert.equal(rec.calls[1].body.values.M0016, 'B19');
  assert.equal(held, 2);
  assert.equal(await storedValue('M0016'), 'B19');
  assert.equal(await field.inputValue(), 'B19');
});

test('a refused save shows one lasting notice, is retried every second, and keeps the editor open', async () => {
  const { page, app } = env;
  // Nothing unsaved: the draft can be left even though the store cannot be written.
  await app.failWrites(true);
  try {
    await S.nav(page, 'dashboard');
    await page.locator('.hero').waitFor({ timeout: 4000 });
  } finally {
    await app.failWrites(false);
  }
  await page.getByRole('button', { name: 'Continue this assessment →' }).click();
  await S.itemRow(page, 'M0018').waitFor();
  await app.failWrites(true);
  try {
    const rec = S.recordApi(page, ['save_assessment']);
    let toasts = 0;
    await page.exposeFunction('countToast', () => { toasts++; });
    await page.evaluate(() => new MutationObserver((list) => {
      for (const m of list) for (const n of m.addedNodes) if (n.classList && n.classList.contains('toast')) window.countToast();
    }).observe(document.body, { childList: true }));
    await S.control(page, 'M0018').fill('UK');
    const notice = page.locator('#save-notice[role="alert"]');
    await notice.waitFor({ timeout: 4000 });
    const text = (await notice.textContent()).trim();
    assert.match(text, /^Changes are not saved yet — retrying/);
    assert.match(text, /The disk that holds your records is full\./, 'the reason in plain words');
    assert.match(text, /Last successful save: \d{2}:\d{2}:\d{2}\./, 'the time of the last good save');
    await S.sleep(3500);
    assert.equal(await page.locator('.save-notice').count(), 1, 'one notice, however many retries');
    assert.equal(toasts, 0, 'the retries do not toast');
    const attempts = rec.calls.map((c) => c.at);
    assert.ok(attempts.length >= 3, `${attempts.length} attempts`);
    for (let i = 1; i < attempts.length; i++) {
      const gap = attempts[i] - attempts[i - 1];
      assert.ok(gap >= 850 && gap <= 2600, `retry gap ${gap} ms`);
    }
    assert.equal(await S.saveStatus(page), 'Unsaved changes…');

    // Leaving the editor while the save is refused keeps it open with the typed answer.
    await S.nav(page, 'dashboard');
    await S.sleep(700);
    assert.equal(await page.locator('.hero').count(), 0, 'the Overview is not shown');
    assert.equal(await S.control(page, 'M0018').inputValue(), 'UK');
    rec.stop();
    assert.notEqual(await storedValue('M0018'), 'UK', 'nothing was stored while writes fail');
  } finally {
    await app.failWrites(false);
  }
  // Once the server accepts writes again the next retry stores the answer and the notice goes.
  await S.waitSaveStatus(page, 'Saved locally', 5000);
  assert.equal(await page.locator('#save-notice').count(), 0);
  assert.equal(await storedValue('M0018'), 'UK');
  await S.nav(page, 'dashboard');
  await page.locator('.hero').waitFor();
});

test('navigating away after a clean save stops the retries', async () => {
  const { page } = env;
  const rec = S.recordApi(page, ['save_assessment']);
  await S.sleep(2200);
  rec.stop();
  assert.equal(rec.calls.length, 0);
  assert.deepEqual(env.session.pageErrors, []);
});

test('after a save the counters, progress, findings and error marks follow without moving focus, caret or scroll', async () => {
  const { page } = env;
  const p = await env.api('save_patient', { first: 'Counter', last: 'Check', patient_id: 'SYN-0011', dob: '1951-02-03' });
  await env.api('save_assessment', { patientId: p.id, values: { M0100: '1', M0090: '2026-12-01', M0030: '2026-12-01' } });
  await env.reload();
  await S.nav(page, 'assessments');
  await page.getByRole('button', { name: 'Open assessment of Counter Check' }).click();
  await S.itemRow(page, 'M0014').waitFor();
  const figures = () => page.evaluate(() => ({
    agency: document.querySelector('.section-btn[data-section="Agency"] .counter').textContent,
    progress: document.querySelector('.progress-line span').textContent,
    errors: parseInt(document.querySelector('.findings-count').textContent, 10),
    m0010Marked: document.getElementById('f-M0010').getAttribute('aria-invalid') === 'true' &&
      document.querySelector('[data-item="M0010"]').classList.contains('has-error')
  }));
  const before = await figures();
  assert.equal(before.agency, '0/4');
  assert.ok(before.m0010Marked, 'the empty required M0010 starts marked');
  const answered = (text) => parseInt(text, 10);

  // A little down the page, so a jump would show.
  await page.evaluate(() => { window.scrollTo(0, 120); document.querySelector('.context-bar').dataset.kept = 'yes'; });
  await S.control(page, 'M0010').click();
  await page.keyboard.type('123456');
  await S.control(page, 'M0014').click();
  await page.keyboard.type('OH');
  await page.keyboard.press('ArrowLeft');
  const placed = await page.evaluate(() => ({ y: window.scrollY, top: document.getElementById('f-M0014').getBoundingClientRect().top }));
  await S.waitSaveStatus(page, 'Saved locally');
  await page.waitForFunction(() => document.querySelector('.section-btn[data-section="Agency"] .counter').textContent === '2/4', null, { timeout: 3000 });
  const after = await figures();
  assert.ok(answered(after.progress) > answered(before.progress), `${before.progress} -> ${after.progress}`);
  assert.ok(after.errors < before.errors, `errors ${before.errors} -> ${after.errors}`);
  assert.equal(after.m0010Marked, false, 'M0010 is no longer marked');
  const kept = await page.evaluate(() => {
    const el = document.activeElement;
    return { id: el.id, caret: el.selectionStart, y: window.scrollY, top: el.getBoundingClientRect().top, same: document.querySelector('.context-bar').dataset.kept };
  });
  assert.deepEqual({ id: kept.id, caret: kept.caret, y: kept.y, top: Math.round(kept.top) },
    { id: 'f-M0014', caret: 1, y: placed.y, top: Math.round(placed.top) });
  assert.equal(kept.same, 'yes', 'updated in place, not redrawn');
  assert.equal(await S.control(page, 'M0014').inputValue(), 'OH');
  assert.deepEqual(env.session.pageErrors, []);
});
