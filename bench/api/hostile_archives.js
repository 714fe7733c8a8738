#!/usr/bin/env node
'use strict';
/*
 * Hostile archives and files, each sent to the action that reads it on halvane-headless: the
 * time to its answer and the program's peak RSS while it was handled (the kernel's high-water
 * mark, reset before each case). Targets: answered within 2 s and 256 MB.
 *
 *   node bench/api/hostile_archives.js
 * The corpus is made here, never stored: a 1 KiB entry inflating to 1 GiB, 65,535 entries, "../"
 * and absolute names, a NUL in a name, a symlink entry, declared sizes that lie, a truncated
 * central directory, an unsupported method, a ZIP nested in an embedded ZIP, XML with entity
 * declarations and with 10,000 nested elements, and a backup nested 200,000 deep.
 */
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const F = require('../lib/figures.js');
const { buildZip, deflatedZeros } = require('../lib/zip.js');

function corpus() {
  const xml = '<?xml version="1.0" encoding="US-ASCII"?>\n<ASSESSMENT><M0100_ASSMT_REASON>01</M0100_ASSMT_REASON></ASSESSMENT>\n';
  // 1 GiB of zeros deflates to about 1 MiB; the 1 KiB case lies about it in the headers.
  const bomb = deflatedZeros(1024);
  const many = [];
  for (let i = 0; i < 65535; i++) many.push({ name: `SYN-${i}.xml`, data: '' });
  const nested = '<a>'.repeat(10000) + '</a>'.repeat(10000);
  const entities = '<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE ASSESSMENT [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]><ASSESSMENT>&c;&c;&c;</ASSESSMENT>';
  const deepBackup = Buffer.from('{"format":"KAVEL-OASIS-DPAPI-BACKUP-1","created":"2026-01-01T00:00:00Z","data":' + '['.repeat(200000) + ']'.repeat(200000) + '}');
  const z = (entries, options) => buildZip(entries, options);
  const cases = [
    ['1 KiB entry declared to inflate to 1 GiB', z([{ name: 'SYN-bomb.xml', method: 8, rawData: bomb.data.subarray(0, 1024), declaredSize: 0x40000000 - 1, crc: bomb.crc }])],
    ['entry inflating to 1 GiB, declared small', z([{ name: 'SYN-bomb.xml', method: 8, rawData: bomb.data, declaredSize: 1024, crc: bomb.crc }])],
    ['65,535 entries', z(many)],
    ['"../" name', z([{ name: '../SYN-1.xml', data: xml }])],
    ['absolute name', z([{ name: '/etc/SYN-1.xml', data: xml }])],
    ['NUL in a name', z([{ name: Buffer.from('SYN-1\0.xml', 'latin1'), data: xml }])],
    ['symlink entry', z([{ name: 'SYN-1.xml', data: '/etc/passwd', unixMode: 0o120777 }])],
    ['declared size larger than the data', z([{ name: 'SYN-1.xml', data: xml, deflate: true, declaredSize: xml.length + 1000 }])],
    ['declared size smaller than the data', z([{ name: 'SYN-1.xml', data: xml, deflate: true, declaredSize: 10 }])],
    ['truncated central directory', z([{ name: 'SYN-1.xml', data: xml }, { name: 'SYN-2.xml', data: xml }], { cutCentralDirectory: 20 })],
    ['unsupported method', z([{ name: 'SYN-1.xml', data: xml, method: 14 }])],
    ['ZIP in an embedded ZIP', z([{ name: 'SYN-outer.zip', data: z([{ name: 'inner.zip', data: z([{ name: 'SYN-1.xml', data: xml }]) }]) }])],
    ['XML with entity declarations', z([{ name: 'SYN-1.xml', data: entities }])],
    ['XML with 10,000 nested elements', z([{ name: 'SYN-1.xml', data: nested }])]
  ];
  return { cases, deepBackup };
}

// Protects bytes as the program protects its store and backups (AES-256-GCM under the profile's
// key, the blob's frame authenticated), so the hostile backup reaches the decoder behind it.
function protect(app, plain) {
  const raw = fs.readFileSync(path.join(app.dirs.configHome, 'KAVEL/user-protection.key'));
  const key = raw.length === 32 ? raw : Buffer.from(raw.toString('utf8').trim(), 'hex');
  const description = Buffer.from('KAVEL OASIS Preview Data');
  const frame = Buffer.concat([Buffer.from('KVDP'), Buffer.from([1, description.length >> 8, description.length & 255]), description]);
  const nonce = crypto.randomBytes(12);
  const c = crypto.createCipheriv('aes-256-gcm', key, nonce);
  c.setAAD(frame);
  const body = Buffer.concat([c.update(plain), c.final()]);
  return Buffer.concat([frame, nonce, body, c.getAuthTag()]);
}

async function main() {
  const { cases, deepBackup } = corpus();
  const app = await F.startHalvane();
  const rows = [];
  const measure = async (what, action, body, options) => {
    const reset = F.resetPeakRss(app.process.pid);
    const r = await F.call(app, action, body, options);
    const peak = reset ? F.peakRss(app.process.pid) : NaN;
    const answer = r.json ? (r.json.ok === false ? r.json.error : r.json.result ? `${r.json.result.status}: ${r.json.result.issues.slice(0, 2).map((i) => i.code).join(', ')}` : 'ok') : `HTTP ${r.status}`;
    rows.push({ what: `${action} · ${what}`, ms: r.ms, peak, answer, good: r.status < 500 && r.ms <= 2000 && (!(peak > 256 * 1048576)) });
  };
  try {
    for (const [what, zip] of cases) {
      await measure(what, 'inspect_synthetic_zip', zip, { type: 'application/zip', headers: { 'X-Test-Zip-Name': 'SYN-hostile.zip' } });
      await measure(what, 'import_specs', zip, { type: 'application/zip', headers: { 'X-OASIS-Filename': 'hostile.zip' } });
    }
    // The backup travels protected and as Base64 in the restore request, as the page sends it.
    await F.call(app, 'save_settings', { agency: 'Key maker', ccn: '' });  // the first write makes the key
    await measure('backup nested 200,000 deep', 'backup_restore', { backup: protect(app, deepBackup).toString('base64'), confirm: 'RESTORE' });
    const ping = await F.call(app, 'ping');
    for (const r of rows) console.log(`  ${r.good ? 'ok  ' : 'MISS'} ${r.what}: ${F.ms(r.ms)}, peak ${Number.isFinite(r.peak) ? F.mb(r.peak) : 'n/a'} — ${String(r.answer).slice(0, 90)}`);
    const worstMs = Math.max(...rows.map((r) => r.ms));
    const worstPeak = Math.max(...rows.map((r) => r.peak).filter(Number.isFinite));
    const bad = rows.filter((r) => !r.good).length;
    F.report(`hostile archives and files (${rows.length} cases): slowest answer, highest peak RSS`, `${F.ms(worstMs)}, ${F.mb(worstPeak)}; ${bad} over target; server ${ping.json && ping.json.ok ? 'alive' : 'DOWN'} after`,
      '≤ 2 s and ≤ 256 MB each', bad === 0 && ping.json && ping.json.ok === true);
  } finally { await app.stop(); }
}

main().catch((e) => { console.error(e); process.exit(2); });
