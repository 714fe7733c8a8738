'use strict';
// The synthetic lifecycle page: a fictional original through acceptance, modification,
// inactivation and replacement, then one revision as test XML and three as a ZIP.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const S = require('./support/index.js');

const present = fs.existsSync(path.join(S.REPO, 'web', 'lifecycle_lab.js'));
const opts = { skip: !present && 'the lifecycle page script is not in web/ yet' };
const env = present ? S.useWorkstation() : null;

// Clicks and waits for the file; an error toast instead of a download fails at once with its text.
async function download(page, click) {
  // A toast left from an earlier step is not this click's answer.
  await page.locator('.toast').evaluateAll((ts) => ts.forEach((t) => t.remove()));
  const alert = page.locator('.toast[role="alert"]');
  const refused = alert.waitFor({ timeout: 15000 }).then(async () => { throw new Error('no download: ' + (await alert.textContent())); });
  const got = page.waitForEvent('download', { timeout: 15000 });
  refused.catch(() => {});
  got.catch(() => {});
  await click();
  const dl = await Promise.race([got, refused]);
  return { name: dl.suggestedFilename(), file: await dl.path() };
}

const row = (page, id) => page.locator('tr', { has: page.getByLabel('Select revision #' + id, { exact: true }) });
async function act(page, id, label) {
  await row(page, id).getByRole('button', { name: label }).click();
  await S.expectToast(page, 'Synthetic history updated — no CMS submission.');
  await page.locator('.toast').evaluateAll((ts) => ts.forEach((t) => t.remove()));
}

test('create an original, accept, modify, inactivate, accept and replace it', opts, async () => {
  const { page } = env;
  await S.nav(page, 'lifecycle');
  await page.locator('h1', { hasText: 'Synthetic assessment lifecycle' }).waitFor();
  await page.getByRole('button', { name: 'Create fictional original' }).waitFor({ timeout: 10000 });
  await page.getByText('Create a fictional original to begin.').waitFor();
  await page.getByRole('button', { name: 'Create fictional original' }).click();
  await S.expectToast(page, 'Synthetic history updated — no CMS submission.');
  await act(page, 1, 'Simulate accept');
  await act(page, 1, 'Modify discipline');
  await row(page, 1).getByText('Historical snapshot').waitFor();
  await act(page, 2, 'Simulate accept');
  await act(page, 2, 'Inactivate');
  await act(page, 3, 'Simulate accept');
  await act(page, 3, 'Create replacement');

  await row(page, 4).getByText('#4 ← #3').waitFor();
  assert.match(await row(page, 4).textContent(), /replacement \/ 1\s*Subset 01/);
  assert.match(await row(page, 3).textContent(), /inactivation \/ 3\s*Subset XX/);
  // The snapshot opens to the stored fields.
  await row(page, 4).getByText('Snapshot').click();
  assert.match(await row(page, 4).locator('pre').textContent(), /"M0040_PAT_LNAME": "EXAMPLEFIX"/);
  // The history lists the newest event first.
  const firstEvent = page.locator('section[aria-label="Lifecycle event history"] tbody tr').first();
  assert.match(await firstEvent.textContent(), /#4created replacement/);
  assert.equal(await page.locator('section[aria-label="Lifecycle event history"] tbody tr').count(), 7);

  // A refusal is reported and changes nothing.
  await page.getByRole('combobox', { name: 'Reason for assessment' }).selectOption('01');
  await page.getByRole('button', { name: 'Create fictional original' }).click();
  await S.expectToast(page, 'duplicate original fixture');
  assert.equal((await env.state()).syntheticLifecycleLab.revisions.length, 4);

  await S.assertAccessible(page, 'lifecycle with history');
  await S.screenshots(page, 'lifecycle-history');
  assert.deepEqual(env.session.pageErrors, []);
});

test('download one revision as XML and three as a ZIP', opts, async () => {
  const { page } = env;
  const xml = await download(page, () => row(page, 2).getByRole('button', { name: 'Test XML' }).click());
  assert.equal(xml.name, 'SYN-P3-002-RFA01-modification-01-VUT-TEST-ONLY.xml');
  const text = fs.readFileSync(xml.file, 'latin1');
  assert.match(text, /^<\?xml version="1.0" encoding="US-ASCII" standalone="yes"\?>\n<ASSESSMENT>\n/);
  assert.match(text, /\n {2}<M0080_ASSESSOR_DISCIPLINE>02<\/M0080_ASSESSOR_DISCIPLINE>\n/);
  await S.expectToast(page, 'Synthetic VUT test file downloaded. Never upload to production.');

  const zipButton = page.getByRole('button', { name: /Export selected test ZIP/ });
  assert.equal(await zipButton.isDisabled(), true);
  for (const id of [1, 2, 3]) await page.getByLabel('Select revision #' + id, { exact: true }).check();
  await page.getByRole('button', { name: 'Export selected test ZIP (3)' }).waitFor();
  const zip = await download(page, () => page.getByRole('button', { name: 'Export selected test ZIP (3)' }).click());
  assert.equal(zip.name, 'SYN-P3-LIFECYCLE-VUT-TEST-ONLY.zip');
  execFileSync('unzip', ['-tqq', zip.file]);
  const names = execFileSync('unzip', ['-Z1', zip.file], { encoding: 'utf8' }).trim().split('\n');
  assert.deepEqual(names, ['SYN-P3-001-RFA01-original-00-VUT-TEST-ONLY.xml',
    'SYN-P3-002-RFA01-modification-01-VUT-TEST-ONLY.xml', 'SYN-P3-003-RFA01-inactivation-02-VUT-TEST-ONLY.xml']);
  await S.screenshots(page, 'lifecycle-selected');
  assert.deepEqual(env.session.pageErrors, []);
});
