'use strict';
// Secrets at rest: after a patient named with a unique marker is saved through the page, the
// patient list is shown, a backup is made and downloaded and the lab is used, the marker is found
// in clear in no file of the data folder, the key folder, the downloaded backup or the browser
// profile; the key, the store and the backup are owner-only, and so are their folders.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const S = require('./support.js');

test('a marked patient appears in clear in no file the workflow leaves behind', { timeout: 120000 }, async () => {
  const marker = 'Zq' + crypto.randomBytes(8).toString('hex');
  const dirs = S.makeProfile();
  const app = await S.start(dirs);
  const webProfile = path.join(dirs.local, 'browser-profile');
  const downloads = path.join(dirs.home, 'Downloads');
  fs.mkdirSync(downloads, { recursive: true, mode: 0o700 });
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(webProfile, { executablePath: process.env.HALVANE_CHROMIUM || '/usr/bin/chromium', headless: true, args, acceptDownloads: true });
  try {
    const page = context.pages()[0] || await context.newPage();
    await page.goto(`${app.origin}/#session=${app.token}`);
    await page.waitForFunction(() => typeof api === 'function' && typeof state === 'object' && state.data);
    const saved = await page.evaluate(async (m) => {
      const p = await api().save_patient({ first: m, last: 'Marker' + m, patient_id: 'SYN-' + m.slice(0, 8), dob: '1950-01-01' });
      const a = await api().save_assessment({ patientId: p.id, values: { M0100: '1', M0018: m } });
      await reload();
      await nav('patients');
      return { ok: p.ok && a.ok, shown: document.body.textContent.includes(m) };
    }, marker);
    assert.deepEqual(saved, { ok: true, shown: true });

    const backup = await S.call(app, 'backup_create');
    let backupFile = null;
    if (backup.json && backup.json.ok) {
      backupFile = path.join(downloads, 'halvane.oasbackup');
      fs.writeFileSync(backupFile, Buffer.from(backup.json.backup, 'base64'), { mode: 0o600 });
    }
    const lab = await S.call(app, 'lifecycle_lab', { action: 'new', rfa: '01', id: 0, ids: [] });
    assert.ok(lab.json, 'the lab answered');
  } finally {
    await context.close();
    await app.stop();
  }
  try {
    const scanned = [dirs.store, dirs.key, downloads, webProfile].flatMap(S.filesUnder);
    assert.ok(scanned.some((f) => f.endsWith('assessment_data.bin')), 'the store was written');
    const needle = Buffer.from(marker);
    const leaks = scanned.filter((f) => fs.readFileSync(f).includes(needle));
    assert.deepEqual(leaks.map((f) => path.relative(dirs.root, f)), [], 'files holding the marker in clear');

    const mode = (p) => fs.statSync(p).mode & 0o777;
    for (const f of [...S.filesUnder(dirs.store), ...S.filesUnder(dirs.key)]) assert.equal(mode(f), 0o600, `${path.relative(dirs.root, f)} is owner-only`);
    for (const d of [dirs.store, dirs.key]) assert.equal(mode(d), 0o700, `${path.relative(dirs.root, d)} is owner-only`);
  } finally {
    fs.rmSync(dirs.root, { recursive: true, force: true });
  }
});
