'use strict';
// The synthetic lifecycle page: its first history, a fictional original and the page's
// accessibility once it has rows.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const S = require('./support/index.js');

const present = fs.existsSync(path.join(S.REPO, 'web', 'lifecycle_lab.js'));
const opts = { skip: !present && 'the lifecycle page script is not in web/ yet' };
const env = present ? S.useWorkstation() : null;

test('create a fictional original and simulate its acceptance', opts, async () => {
  const { page } = env;
  await S.nav(page, 'lifecycle');
  await page.locator('h1', { hasText: 'Synthetic assessment lifecycle' }).waitFor();
  await page.getByRole('button', { name: 'Create fictional original' }).waitFor({ timeout: 10000 });
  await page.getByText('Create a fictional original to begin.').waitFor();
  await page.getByRole('button', { name: 'Create fictional original' }).click();
  await page.getByText('Synthetic history updated — no CMS submission.').waitFor();
  await page.getByRole('button', { name: 'Simulate accept' }).first().click();
  await page.getByRole('button', { name: 'Modify discipline' }).first().waitFor();
  await S.assertAccessible(page, 'lifecycle with history');
  await S.screenshots(page, 'lifecycle-history');
  assert.deepEqual(env.session.pageErrors, []);
});
