'use strict';
// Review page (test XML, downloads, printing), settings, about, lifecycle and an unknown page;
// every page and dialog is checked for accessibility and photographed at both window sizes.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const S = require('./support/index.js');

const env = S.useWorkstation();

// Clicks and waits for the file; an error toast instead of a download fails at once with its text.
async function download(page, click) {
  const alert = page.locator('.toast[role="alert"]');
  const refused = alert.waitFor({ timeout: 15000 }).then(async () => { throw new Error('no download: ' + (await alert.textContent())); });
  const got = page.waitForEvent('download', { timeout: 15000 });
  refused.catch(() => {});
  got.catch(() => {});
  await click();
  const dl = await Promise.race([got, refused]);
  const file = await dl.path();
  return { name: dl.suggestedFilename(), body: fs.readFileSync(file) };
}

test('review page without assessments offers to start one', async () => {
  const { page } = env;
  await S.nav(page, 'review');
  await page.locator('h1', { hasText: 'Review, validate & export' }).waitFor();
  await page.getByText('No assessment selected').waitFor();
  await page.getByRole('button', { name: 'Start a test assessment' }).waitFor();
  await S.assertAccessible(page, 'review, empty');
  await S.screenshots(page, 'review-empty');
});

test('generate, check and download the test XML and its findings', async () => {
  const { page, session } = env;
  await S.nav(page, 'dashboard');
  await page.getByRole('button', { name: 'Try a fictional example' }).click();
  await S.expectToast(page, 'Fictional sample loaded');
  await page.getByRole('button', { name: 'Save & review →' }).first().click();
  await page.locator('h1', { hasText: 'Validate & export' }).waitFor();
  await page.getByText('No test XML has been generated yet.').waitFor();

  await page.getByRole('button', { name: 'Generate & validate test XML' }).click();
  await S.expectToast(page, 'XML generated. Review the local validation results.');
  await page.getByText(/structural\/source issues · \d+ consistency findings/).waitFor();
  await page.getByText('Result:').waitFor();

  await page.getByRole('button', { name: 'View XML source' }).click();
  const view = page.locator('pre.xml-view');
  await view.waitFor();
  const shown = await view.textContent();
  assert.match(shown, /<\?xml/);
  await page.getByRole('button', { name: 'Hide XML source' }).waitFor();
  await S.assertAccessible(page, 'review with XML result and source');
  await S.screenshots(page, 'review-xml');

  session.dialogs.length = 0;
  const xml = await download(page, () => page.getByRole('button', { name: 'Download test-only XML' }).click());
  assert.equal(xml.name, 'OASIS_E2_NOT_FOR_IQIES_TEST.xml');
  assert.deepEqual(session.dialogs.map((d) => d.message), ['This XML is a NON-SUBMITTABLE test file. It contains provisional missing-value markers and must never be uploaded to iQIES. Download?']);
  const lines = xml.body.toString('utf8').split('\n');
  assert.match(lines[0], /^<\?xml /);
  assert.equal(lines[1], '<!-- KAVEL DEVELOPMENT-ONLY XML TEST; NEVER UPLOAD TO iQIES. UNRESOLVED VALUES, FULL CMS EDITS AND SUBMISSION VALIDATION NOT COMPLETE. -->');
  assert.match(lines[2], /^<ASSESSMENT>/);
  // The preview is cut at 22000 characters; the file never is.
  const text = xml.body.toString('utf8');
  const withoutComment = [lines[0]].concat(lines.slice(2)).join('\n');
  if (withoutComment.length > 22000) {
    assert.match(shown, /… preview truncated; download the test XML to inspect all fields\./);
  }
  assert.ok(text.length >= Math.min(shown.length, 22000));

  const csv = await download(page, () => page.getByRole('button', { name: 'Download XML findings' }).click());
  assert.equal(csv.name, 'OASIS_E2_XML_TEST_FINDINGS.csv');
  assert.deepEqual([...csv.body.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'byte-order mark');
  const csvText = csv.body.toString('utf8').slice(1);
  assert.ok(csvText.startsWith('"Item","Code","Finding"\r\n'), csvText.slice(0, 60));
  for (const row of csvText.split('\r\n').filter(Boolean)) {
    assert.match(row, /^"(?:[^"]|"")*"(?:,"(?:[^"]|"")*")*$/, 'every cell quoted: ' + row);
    assert.doesNotMatch(row, /(^|,)"[=+@-]/, 'formula-looking cells are neutralised: ' + row);
  }
});

test('the four print buttons ask first and download real PDFs named by their mode', async () => {
  const { page, session } = env;
  const buttons = [
    ['Print Full Assessment (PDF)', 'full', 'OASIS-E2-Full-Assessment.pdf', 'Full Assessment'],
    ['Print Assessment Summary', 'summary', 'OASIS-E2-Assessment-Summary.pdf', 'Assessment Summary'],
    ['Print Blank Assessment', 'blank', 'OASIS-E2-Blank-Assessment.pdf', 'Blank Assessment'],
    ['Print Validation Report', 'validation', 'OASIS-E2-Validation-Report.pdf', 'Validation Report']
  ];
  const exports = async () => (await env.state()).audit.filter((e) => e.action === 'review_pdf_requested').length;
  const before = await exports();
  // The print panel as a user sees it, at both window widths.
  const panel = page.locator('.print-panel');
  for (const size of [S.WIDE, S.NARROW]) {
    await page.setViewportSize(size);
    await panel.screenshot({ path: require('node:path').join(S.artifactsDir(), `review-print-${size.width}x${size.height}.png`), animations: 'disabled' });
  }
  await page.setViewportSize(S.WIDE);
  const rec = S.recordApi(page, ['export_pdf']);
  for (const [label, mode, name, title] of buttons) {
    session.dialogs.length = 0;
    const pdf = await download(page, () => page.getByRole('button', { name: label }).click());
    assert.equal(pdf.name, name);
    const text = pdf.body.toString('latin1');
    assert.ok(text.startsWith('%PDF-1.4\n') && text.endsWith('%%EOF\n'), mode + ': a whole PDF file');
    assert.match(text, /\/Type \/Pages \/Count [1-9]\d* /, mode + ': at least one page');
    assert.ok(text.includes('(' + title + ' | '), mode + ': the report title band');
    assert.deepEqual(session.dialogs.map((d) => d.message), ['The downloaded clinical assessment PDF is NOT encrypted. Continue with your fictional test assessment?']);
    await S.expectToast(page, 'Clinical assessment PDF saved. Keep it protected.');
  }
  rec.stop();
  assert.deepEqual(rec.calls.map((c) => c.body.mode), buttons.map((b) => b[1]));
  for (const call of rec.calls.slice(0, 3)) assert.equal(call.body.findings, undefined, call.body.mode + ' carries no findings');
  const validationCall = rec.calls[3];
  assert.ok(Array.isArray(validationCall.body.findings) && validationCall.body.findings.length > 0);
  for (const f of validationCall.body.findings) {
    assert.deepEqual(Object.keys(f).sort(), ['code', 'editId', 'message', 'severity']);
    for (const v of Object.values(f)) assert.equal(typeof v, 'string');
  }
  const keys = validationCall.body.findings.map((f) => [f.code, f.editId, f.message, f.severity].join('|'));
  assert.equal(new Set(keys).size, keys.length, 'findings are sent once each');
  assert.equal(await exports(), before + 4, 'every export is in the trail');
});

test('a PDF request answered with a JSON error shows the error and saves no file', async () => {
  const { page } = env;
  await page.route('**/api/export_pdf', (route) => route.fulfill({
    status: 200, contentType: 'application/json', body: JSON.stringify({ ok: false, error: 'Report export refused for this test.' })
  }));
  let downloads = 0;
  const count = () => { downloads++; };
  page.on('download', count);
  try {
    await page.getByRole('button', { name: 'Print Full Assessment (PDF)' }).click();
    const t = await S.expectToast(page, 'Report export refused for this test.');
    assert.equal(t.role, 'alert');
    await S.sleep(500);
    assert.equal(downloads, 0);
  } finally {
    page.off('download', count);
    await page.unroute('**/api/export_pdf');
  }
});

test('a patient id without the SYN- prefix: the outline is refused and no result is kept', async () => {
  const { page } = env;
  const p = await env.api('save_patient', { first: 'Casey', last: 'Realish', patient_id: 'PT-7', dob: '1960-01-01' });
  assert.equal(p.ok, true);
  const a = await env.api('save_assessment', { patientId: p.id, values: { M0100: '1', M0080: '1', M0090: '2026-03-02' } });
  assert.equal(a.ok, true);
  await env.reload();
  await S.nav(page, 'review');
  await page.locator('#review-choose').selectOption(a.id);
  await page.locator('.panel p', { hasText: 'Casey Realish · Start of care' }).first().waitFor();
  await page.getByRole('button', { name: 'Generate & validate test XML' }).click();
  const alert = page.locator('.toast[role="alert"]');
  await alert.waitFor();
  await page.getByText('No test XML has been generated yet.').waitFor();
  assert.equal(await page.getByRole('button', { name: 'Download test-only XML' }).count(), 0);
});

test('settings: agency details save; an unknown page shows settings', async () => {
  const { page } = env;
  await S.nav(page, 'settings');
  await page.locator('h1', { hasText: 'Agency settings & CMS' }).waitFor();
  await page.getByLabel('Agency name').fill('KAVEL Test Home Health');
  await page.getByLabel('CMS Certification Number (CCN)').fill('654321');
  await page.getByRole('button', { name: 'Save agency settings' }).click();
  await S.expectToast(page, 'Agency settings saved locally.');
  const settings = (await env.state()).settings;
  assert.equal(settings.agency, 'KAVEL Test Home Health');
  assert.equal(settings.ccn, '654321');
  for (const name of ['Official OASIS-E2 instrument', 'Submission specifications', 'OASIS guidance manual']) {
    const link = page.getByRole('link', { name });
    assert.equal(await link.getAttribute('target'), '_blank', name);
    assert.match(await link.getAttribute('href'), /^https:\/\//);
  }
  await S.assertAccessible(page, 'settings');
  await S.screenshots(page, 'settings');

  await S.nav(page, 'about');
  await page.locator('h1', { hasText: 'About Halvane' }).waitFor();
  await page.evaluate(() => nav('no-such-page'));
  await page.locator('h1', { hasText: 'Agency settings & CMS' }).waitFor();
  assert.equal(await page.getByLabel('CMS Certification Number (CCN)').inputValue(), '654321');

  // The stored CCN is copied into every new assessment.
  await S.nav(page, 'patients');
  await page.getByRole('button', { name: 'New assessment for Casey Realish' }).click();
  const dlg = await S.waitDialog(page, 'Step 2 of 3 — Start an assessment');
  await page.selectOption('#na-reason', '4');
  await dlg.getByRole('button', { name: 'Create draft & answer questions →' }).click();
  await S.expectToast(page, 'Draft created. Enter agency and assessment details.');
  const newest = (await env.state()).assessments.filter((a) => a.values.M0100 === '4');
  assert.equal(newest.length, 1);
  assert.equal(newest[0].values.M0010, '654321');
  assert.equal(newest[0].values.M0020, 'PT-7');
  assert.equal(newest[0].values.M0030, undefined, 'only a start of care copies the date into M0030');
});

test('a reference link the window could not open is shown with its address to copy', async () => {
  const { page, app } = env;
  await env.session.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
  await S.nav(page, 'settings');
  const link = page.getByRole('link', { name: 'Submission specifications' });
  const address = await link.getAttribute('href');
  await link.focus();
  // What the window host calls when no desktop browser can be started.
  await page.evaluate(([a]) => linkNotOpened(a, 'no-browser', 'Operation not supported'), [address]);
  const dlg = await S.waitDialog(page, 'Open this page in your browser');
  assert.match(await dlg.textContent(), /No web browser could be started from the program/);
  assert.match(await dlg.textContent(), /Reason given by the system: Operation not supported/);
  const box = dlg.getByLabel('Address');
  assert.equal(await box.inputValue(), address);
  assert.equal(await box.getAttribute('readonly'), '');
  await S.assertAccessible(page, 'link not opened dialog');
  await dlg.getByRole('button', { name: 'Copy address' }).click();
  await S.expectToast(page, 'Address copied.');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), address);
  await page.keyboard.press('Escape');
  await dlg.waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Submission specifications', 'focus back on the link');

  // An address that is not one of the reference pages: said so, with the address, and no detail line.
  await page.evaluate(() => linkNotOpened('https://example.org/<b>x</b>', 'refused', ''));
  const refused = await S.waitDialog(page, 'This address was not opened');
  assert.equal(await refused.getByLabel('Address').inputValue(), 'https://example.org/<b>x</b>');
  assert.doesNotMatch(await refused.textContent(), /Reason given/);
  await page.keyboard.press('Escape');
});

test('about, lifecycle and list pages, and the walkthrough dialog', async () => {
  const { page } = env;
  await S.nav(page, 'about');
  await page.locator('h1', { hasText: 'About Halvane' }).waitFor();
  const icon = page.locator('img[alt="Halvane app icon"]');
  await icon.waitFor();
  assert.ok(await icon.evaluate((img) => img.complete && img.naturalWidth > 0), 'the icon loads');
  await S.assertAccessible(page, 'about');
  await S.screenshots(page, 'about');

  for (const [key, title, shot] of [['assessments', 'Assessments', 'assessments'], ['lifecycle', null, 'lifecycle'], ['dashboard', 'Your assessment workspace', 'overview']]) {
    await S.nav(page, key);
    if (title) await page.locator('h1', { hasText: title }).waitFor();
    else await page.locator('h1').first().waitFor();
    await S.sleep(300);
    await S.assertAccessible(page, key);
    await S.screenshots(page, shot);
  }
  const brand = page.locator('.sidebar img').first();
  assert.ok(await brand.evaluate((img) => img.complete && img.naturalWidth > 0), 'the brand mark loads');

  await page.getByRole('button', { name: '? How it works' }).click();
  const dlg = await S.waitDialog(page, 'How to use this application');
  assert.equal(await dlg.getAttribute('role'), 'dialog');
  await S.assertAccessible(page, 'walkthrough dialog');
  await S.screenshots(page, 'dialog-walkthrough');
  await page.keyboard.press('Escape');
  await dlg.waitFor({ state: 'detached' });

  await S.nav(page, 'patients');
  await page.getByRole('button', { name: '+ Add patient' }).click();
  await S.waitDialog(page, 'New patient');
  await S.assertAccessible(page, 'patient dialog');
  await page.getByRole('button', { name: 'Cancel' }).click();
  assert.deepEqual(env.session.pageErrors, []);
});
