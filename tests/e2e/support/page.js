'use strict';
// Page-level helpers shared by the browser tests: finding toasts, dialogs and editor rows by the
// hooks the shell publishes, and waiting for the autosave to settle.

/** Waits for a toast containing `text` and returns { text, role }. */
async function expectToast(page, text, timeout = 8000) {
  const toast = page.locator('.toast', { hasText: text }).last();
  await toast.waitFor({ state: 'visible', timeout });
  return { text: (await toast.textContent()).trim(), role: await toast.getAttribute('role') };
}

async function nav(page, key) {
  await page.locator(`button.nav-btn[data-nav="${key}"]`).click();
}

function dialog(page) {
  return page.locator('#modal .dialog');
}

async function waitDialog(page, titleText) {
  const d = dialog(page);
  await d.waitFor({ state: 'visible' });
  if (titleText) await d.locator('h2', { hasText: titleText }).waitFor();
  return d;
}

function itemRow(page, code) {
  return page.locator(`[data-item="${code}"]`);
}

function control(page, code) {
  return page.locator(`#f-${cssEscape(code)}`);
}

function cssEscape(s) {
  return String(s).replace(/[^a-zA-Z0-9_-]/g, (c) => '\\' + c);
}

async function saveStatus(page) {
  return (await page.locator('#saveStatus').textContent()).trim();
}

async function waitSaveStatus(page, text, timeout = 8000) {
  await page.waitForFunction((t) => {
    const el = document.getElementById('saveStatus');
    return el && el.textContent.trim() === t;
  }, text, { timeout });
}

/**
 * Records every POST /api/<action> the page sends (time, action, parsed body) until stopped.
 */
function recordApi(page, actions) {
  const calls = [];
  const onRequest = (req) => {
    const m = /\/api\/([a-z_]+)/.exec(req.url());
    if (!m || req.method() !== 'POST') return;
    if (actions && !actions.includes(m[1])) return;
    let body = null;
    try { body = JSON.parse(req.postData() || 'null'); } catch (_) { body = req.postData(); }
    calls.push({ at: Date.now(), action: m[1], body });
  };
  page.on('request', onRequest);
  return { calls, stop: () => page.off('request', onRequest) };
}

module.exports = { expectToast, nav, dialog, waitDialog, itemRow, control, saveStatus, waitSaveStatus, recordApi, cssEscape };
