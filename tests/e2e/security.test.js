'use strict';
// The settings page's data-protection panel: an encrypted backup round trip through the page and
// the local activity dialog.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const S = require('./support/index.js');

const present = fs.existsSync(path.join(S.REPO, 'web', 'security_pass5.js'));
const opts = { skip: !present && 'the data-protection panel script is not in web/ yet' };
const env = present ? S.useWorkstation() : null;

test('download an encrypted backup, change the records, restore the backup', opts, async () => {
  const { page, session } = env;
  const first = await env.api('save_patient', { first: 'Kept', last: 'Patient', patient_id: 'SYN-0201', dob: '' });
  assert.equal(first.ok, true);
  await env.reload();
  await S.nav(page, 'settings');
  const panel = page.getByRole('region', { name: 'Data protection and recovery' });
  await panel.waitFor();
  assert.match(await panel.textContent(), /Encrypted backups use AES-256-GCM with your user account’s own key/);
  await panel.getByText('Restoration replaces saved records after creating an encrypted rollback copy.').waitFor();
  await S.assertAccessible(page, 'settings with data-protection panel');
  await S.screenshots(page, 'settings-data-protection');

  const [dl] = await Promise.all([page.waitForEvent('download'), panel.getByRole('button', { name: 'Download encrypted backup' }).click()]);
  assert.match(dl.suggestedFilename(), /^OASIS-\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}-\d{3}Z\.oasbackup$/);
  const backupFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-backup-')), dl.suggestedFilename());
  await dl.saveAs(backupFile);
  await panel.getByText('Encrypted backup generated; confirm the file was saved in your chosen folder.').waitFor();
  const bytes = fs.readFileSync(backupFile);
  assert.ok(bytes.length > 16);
  assert.ok(!bytes.includes(Buffer.from('Kept')), 'the backup is not plain text');

  const later = await env.api('save_patient', { first: 'Added', last: 'Later', patient_id: 'SYN-0202', dob: '' });
  assert.equal(later.ok, true);
  await env.reload();
  await S.nav(page, 'settings');

  session.dialogs.length = 0;
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), panel.getByRole('button', { name: 'Restore encrypted backup' }).click()]);
  await chooser.setFiles(backupFile);
  await panel.getByText('Restore completed. Review restored synthetic records and local activity.').waitFor({ timeout: 10000 });
  assert.deepEqual(session.dialogs.map((d) => d.message), ['Restore this encrypted backup? Existing saved records will be replaced. An encrypted rollback copy will be created locally.']);
  const names = (await env.state()).patients.map((p) => p.first);
  assert.deepEqual(names, ['Kept']);
  const rollbacks = fs.readdirSync(path.join(env.app.dirs.appdata, 'KAVEL', 'Halvane-Preview')).filter((f) => /^pre-restore-.*\.oasbackup$/.test(f));
  assert.equal(rollbacks.length, 1, 'an encrypted rollback copy was kept');
  fs.rmSync(path.dirname(backupFile), { recursive: true, force: true });
});

test('the local activity dialog lists the trail and is accessible', opts, async () => {
  const { page } = env;
  await S.nav(page, 'settings');
  await page.getByRole('button', { name: 'View local activity' }).click();
  const dlg = await S.waitDialog(page, 'Local activity history');
  // The browser here is not on Windows: the account column names what the trail really records.
  for (const col of ['UTC timestamp', 'Activity', 'User account ID']) await dlg.getByRole('columnheader', { name: col }).waitFor();
  // Newest first: the restore is the first row.
  const firstRow = dlg.locator('tbody tr').first();
  assert.equal(await firstRow.locator('td').nth(1).textContent(), 'backup_restored');
  assert.match(await firstRow.locator('td').nth(2).textContent(), /^S-1-22-1-\d+$/);
  assert.match(await dlg.textContent(), /Latest 100 of \d+ recorded events\./);
  await S.assertAccessible(page, 'local activity dialog');
  await S.screenshots(page, 'dialog-local-activity');
  await dlg.getByRole('button', { name: 'Close' }).click();
  assert.deepEqual(env.session.pageErrors, []);
});
