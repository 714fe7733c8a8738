#!/usr/bin/env node
'use strict';
/*
 * The program's own figures, measured through its local API as the page and the developer tools
 * call it, on halvane-headless in a throw-away profile:
 *   - program start to window address (median of 10 starts);
 *   - autosave: one client, then 8 concurrent clients, on a 100-patient store (each client saves
 *     its own fully answered draft and reloads the state, as the page does);
 *   - inspect_synthetic_zip of a 5 MiB archive of 200 XML files, against `unzip -t`;
 *   - import_specs of a 25 MiB package (time and the program's peak RSS);
 *   - the full PDF of a fully answered start-of-care draft and a 300-row validation report;
 *   - a lab chain of 64 revisions and its ZIP download.
 *
 *   node bench/api/api_bench.js [--quick]
 * Features the build does not have yet ("Unsupported operation") are reported as not available.
 */
const { execFileSync, spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const F = require('../lib/figures.js');
const { fullSocValues } = require('../lib/answers.js');
const { buildZip } = require('../lib/zip.js');

const QUICK = process.argv.includes('--quick');

const unsupported = (r) => r.json && r.json.ok === false && r.json.error === 'Unsupported operation';
const hrms = (fn) => { const t = process.hrtime.bigint(); const v = fn(); return [Number(process.hrtime.bigint() - t) / 1e6, v]; };

async function programStart() {
  console.log('program start');
  const times = [];
  for (let i = 0; i < (QUICK ? 3 : 10); i++) {
    const t = process.hrtime.bigint();
    const app = await F.startHalvane();
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
    await app.stop();
  }
  F.report('program start to window address (median)', F.ms(F.median(times)), '≤ 100 ms', F.median(times) <= 100);
}

async function makeStore(app, patients, values) {
  const ids = [];
  for (let i = 0; i < patients; i++) {
    const p = await F.call(app, 'save_patient', { first: 'Synthetic', last: 'Patient' + i, patient_id: 'SYN-' + String(i).padStart(4, '0'), dob: '1950-01-01' });
    const a = await F.call(app, 'save_assessment', { patientId: p.json.id, values });
    if (!a.json || !a.json.ok) throw new Error('arranging the store failed: ' + a.body);
    ids.push({ patient: p.json.id, id: a.json.id });
  }
  return ids;
}

async function autosave(app, records, values) {
  console.log('autosave on a 100-patient store');
  const state = await F.call(app, 'get_state');
  console.log(`  store: ${records.length} patients and assessments, get_state ${(state.body.length / 1048576).toFixed(1)} MB`);
  const client = async (rec, saves, lat, errors) => {
    for (let i = 0; i < saves; i++) {
      const r = await F.call(app, 'save_assessment', { id: rec.id, patientId: rec.patient, values: { ...values, M0080: String(1 + (i % 4)) } });
      if (r.status !== 200 || !r.json || !r.json.ok) errors.push(r.status + ' ' + r.body.toString().slice(0, 120));
      lat.push(r.ms);
      const s = await F.call(app, 'get_state', undefined, { raw: true });
      if (s.status !== 200) errors.push('get_state ' + s.status);
    }
  };
  const saves = QUICK ? 20 : 100;
  const one = [], oneErrors = [];
  await client(records[0], saves, one, oneErrors);
  const eight = [], eightErrors = [];
  await Promise.all(records.slice(1, 9).map((rec) => client(rec, saves, eight, eightErrors)));
  const p50 = F.median(one), p95 = F.percentile(eight, 95);
  console.log(`  one client: p50 ${F.ms(p50)}, p95 ${F.ms(F.percentile(one, 95))}; eight clients: p50 ${F.ms(F.median(eight))}, p95 ${F.ms(p95)}, errors ${oneErrors.length + eightErrors.length}`);
  F.report('autosave, 8 clients, 100-patient store: p95 / one-client p50', `${F.ms(p95)} / ${F.ms(p50)} = ${(p95 / p50).toFixed(1)}×, ${eightErrors.length} errors`,
    'no error, ≤ 10×', eightErrors.length === 0 && oneErrors.length === 0 && p95 <= 10 * p50);
}

async function inspectZip(app, dir) {
  console.log('inspect_synthetic_zip');
  const fields = F.fieldIndex();
  // 200 stored entries of 26,000 bytes: 5.0 MiB of archive within the 5 MiB declared-total bound.
  const entries = [];
  for (let i = 0; i < 200; i++) entries.push({ name: `SYN-${String(i).padStart(3, '0')}.xml`, data: F.assessmentXml(fields, '01', 26000) });
  const zip = buildZip(entries);
  const file = path.join(dir, 'SYN-bench.zip');
  fs.writeFileSync(file, zip);
  const runs = QUICK ? 3 : 10;
  const unzipTimes = [], toolTimes = [], apiTimes = [];
  let unzipOk = true;
  for (let i = 0; i < runs; i++) {
    const [t, r] = hrms(() => spawnSync('unzip', ['-tqq', file]));
    unzipOk = unzipOk && r.status === 0;
    unzipTimes.push(t);
    const [t2] = hrms(() => spawnSync(process.env.HALVANE_TOOLS || path.join(F.ROOT, 'build/halvane-tools'), ['inspect', file]));
    toolTimes.push(t2);
  }
  let status = '';
  for (let i = 0; i < runs; i++) {
    const r = await F.call(app, 'inspect_synthetic_zip', zip, { type: 'application/zip', headers: { 'X-Test-Zip-Name': 'SYN-bench.zip' } });
    apiTimes.push(r.ms);
    status = r.json && r.json.result ? `${r.json.result.status}, ${r.json.result.files.length} files, ${r.json.result.issues.length} issues` : r.body.toString().slice(0, 100);
  }
  const u = F.median(unzipTimes), t = F.median(toolTimes), a = F.median(apiTimes);
  console.log(`  archive ${(zip.length / 1048576).toFixed(2)} MiB; unzip -t ${F.ms(u)}${unzipOk ? '' : ' (unzip reported errors)'}; halvane-tools inspect ${F.ms(t)}; API ${F.ms(a)} (${status})`);
  F.report('inspect_synthetic_zip 5 MiB/200 XML: speed vs unzip -t (process vs process; API call)', `${(u / t).toFixed(2)}× (${F.ms(t)} vs ${F.ms(u)}; API ${F.ms(a)})`, '≥ 0.5×', u / t >= 0.5);
}

function randomText(bytes, seed) {
  // Printable, poorly compressible text (base64 of random bytes), deterministic per seed.
  const out = [];
  let made = 0, block = crypto.createHash('sha256').update(String(seed)).digest();
  while (made < bytes) {
    block = crypto.createHash('sha256').update(block).digest();
    const s = block.toString('base64');
    out.push(s);
    made += s.length;
  }
  return out.join('').slice(0, bytes);
}

function specPackage(fields) {
  const tags = fields.map((f) => f.tag).filter((t) => /^[A-Z][A-Z0-9_]+$/.test(t));
  const table = (seed) => {
    const rows = ['Item ID,Item Description'];
    for (let i = 0; i < 5990; i++) rows.push(`${tags[i % tags.length]},"${randomText(900, seed * 10000 + i)}"`);
    return rows.join('\r\n') + '\r\n';
  };
  const xsd = (seed) => {
    let s = '<?xml version="1.0" encoding="UTF-8"?>\n<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">\n';
    const n = Math.min(2400, tags.length * 3);
    for (let i = 0; i < n; i++) {
      const tag = tags[i % tags.length];
      s += `  <xs:element name="${tag}"><xs:annotation><xs:documentation>${randomText(600, seed * 7 + i)}</xs:documentation></xs:annotation>` +
        `<xs:simpleType><xs:restriction base="xs:string"><xs:enumeration value="0"/><xs:enumeration value="1"/><xs:maxLength value="2"/></xs:restriction></xs:simpleType></xs:element>\n`;
    }
    return s + '</xs:schema>\n';
  };
  const source = process.env.HALVANE_CMS_SOURCE || ['../shared/cms-source', '../../shared/cms-source', '/work/shared/cms-source'].map((p) => path.resolve(F.ROOT, p)).find((p) => fs.existsSync(path.join(p, 'itm_mstr.csv')));
  const inner = source ? buildZip([
    { name: 'tables/itm_mstr.csv', data: fs.readFileSync(path.join(source, 'itm_mstr.csv')), deflate: true },
    { name: 'tables/itm_val.csv', data: fs.readFileSync(path.join(source, 'itm_val.csv')), deflate: true }
  ]) : null;
  const entries = [
    { name: 'Data_Dictionary_A.csv', data: table(1) },
    { name: 'Data_Dictionary_B.csv', data: table(2) },
    { name: 'Data_Dictionary_C.csv', data: table(3) },
    { name: 'schema/oasis_a.xsd', data: xsd(1) },
    { name: 'schema/oasis_b.xsd', data: xsd(2) }
  ];
  if (inner) entries.push({ name: 'oasis-e2-data-specs-v3.02.0.zip', data: inner });
  const used = buildZip(entries).length;
  entries.push({ name: 'docs/specification.pdf', data: Buffer.from(randomText(26214400 - used - 200, 99)) });
  return { zip: buildZip(entries), withCmsTables: Boolean(inner) };
}

async function importSpecs(app) {
  console.log('import_specs');
  const { zip, withCmsTables } = specPackage(F.fieldIndex());
  const times = [];
  let peak = 0, summary = '';
  for (let i = 0; i < (QUICK ? 2 : 5); i++) {
    const reset = F.resetPeakRss(app.process.pid);
    const r = await F.call(app, 'import_specs', zip, { type: 'application/zip', headers: { 'X-OASIS-Filename': 'oasis-e2-specs-bench.zip' } });
    times.push(r.ms);
    if (reset) peak = Math.max(peak, F.peakRss(app.process.pid));
    if (!r.json || !r.json.ok) summary = 'failed: ' + r.body.toString().slice(0, 160);
    else summary = `${r.json.package.dictionary ? Object.keys(r.json.package.dictionary).length : '?'} dictionary entries`;
  }
  const t = F.median(times);
  console.log(`  package ${(zip.length / 1048576).toFixed(2)} MiB${withCmsTables ? ' with the CMS item tables' : ''}: ${F.ms(t)}, peak RSS ${F.mb(peak)} (${summary})`);
  F.report('import_specs 25 MiB package: time, peak RSS', `${F.ms(t)}, ${peak ? F.mb(peak) : 'RSS n/a'}`, '≤ 2 s, ≤ 256 MB', t <= 2000 && (!peak || peak <= 256 * 1048576) && !summary.startsWith('failed'));
}

// The PDFs on a profile holding just the one draft: every export also records an audit entry,
// which rewrites the whole store, and on the 100-patient store that write (the autosave's cost)
// would be most of the figure. The 100-patient figure is printed beside it.
async function pdfs(app, records) {
  console.log('export_pdf');
  const big = await F.call(app, 'export_pdf', { id: records[0].id, mode: 'full' });
  const bigTimes = [];
  if (!unsupported(big)) for (let i = 0; i < (QUICK ? 3 : 10); i++) bigTimes.push((await F.call(app, 'export_pdf', { id: records[0].id, mode: 'full' })).ms);
  if (bigTimes.length) console.log(`  full PDF on the 100-patient store (with its audited store write): ${F.ms(F.median(bigTimes))}`);
  const own = await F.startHalvane();
  try {
    const [record] = await makeStore(own, 1, fullSocValues());
    await pdfsOn(own, record.id);
  } finally { await own.stop(); }
}

async function pdfsOn(app, id) {
  const findings = [];
  for (let i = 0; i < 300; i++) findings.push({ code: 'F' + i, editId: 'E' + (1000 + i), severity: i % 3 ? 'warning' : 'error', message: `Synthetic finding number ${i} about an answer that needs another look before export` });
  for (const [what, body] of [['full PDF, fully answered SOC', { id, mode: 'full' }], ['validation report, 300 rows', { id, mode: 'validation', findings }]]) {
    const first = await F.call(app, 'export_pdf', body);
    if (unsupported(first)) { F.notAvailable(what, '≤ 20 ms', 'export_pdf not in this build'); continue; }
    const times = [];
    let size = first.body.length, type = first.headers['content-type'];
    for (let i = 0; i < (QUICK ? 5 : 30); i++) { const r = await F.call(app, 'export_pdf', body); times.push(r.ms); size = r.body.length; }
    const t = F.median(times);
    const isPdf = first.body.subarray(0, 5).toString() === '%PDF-';
    console.log(`  ${what}: ${F.ms(t)} (${type}, ${size} bytes)`);
    F.report(what, isPdf ? F.ms(t) : 'no PDF: ' + first.body.toString().slice(0, 80), '≤ 20 ms', isPdf && t <= 20);
  }
}

async function labChain(app) {
  console.log('lifecycle lab');
  const lab = (action, id = 0, ids = []) => F.call(app, 'lifecycle_lab', { action, rfa: '01', id, ids });
  const first = await lab('new');
  if (unsupported(first)) {
    F.notAvailable('lab chain of 64 revisions; its ZIP download', '≤ 200 ms', 'lifecycle lab not in this build');
    return;
  }
  if (!first.json || !first.json.ok) { F.report('lab chain of 64 revisions', 'failed: ' + first.body.toString().slice(0, 120), '≤ 200 ms', false); return; }
  let id = first.json.id;
  const steps = [];
  const began = process.hrtime.bigint();
  for (let n = 1; n < 64; n++) {
    const a = await lab('accept', id); steps.push(a.ms);
    const m = await lab('modify', id); steps.push(m.ms);
    if (!m.json || !m.json.ok) { F.report('lab chain of 64 revisions', `stopped at ${n}: ${m.body.toString().slice(0, 120)}`, '≤ 200 ms', false); return; }
    id = m.json.id;
  }
  const chainMs = Number(process.hrtime.bigint() - began) / 1e6;
  const ids = Array.from({ length: 64 }, (_, i) => i + 1);
  const lists = [], zips = [];
  let zipBytes = 0, zipType = '';
  for (let i = 0; i < (QUICK ? 3 : 15); i++) {
    lists.push((await lab('list')).ms);
    const z = await F.call(app, 'lifecycle_download', { action: 'zip', rfa: '', id: 0, ids });
    zips.push(z.ms); zipBytes = z.body.length; zipType = z.headers['content-type'];
  }
  const last = F.percentile(steps.slice(-10), 50), list = F.median(lists), zip = F.median(zips);
  console.log(`  chain of 64 built in ${F.ms(chainMs)} (${steps.length} calls); one step at 64: ${F.ms(last)}; list ${F.ms(list)}; ZIP of 64 ${F.ms(zip)} (${zipType}, ${zipBytes} bytes)`);
  F.report('lab chain of 64 revisions: step, list; ZIP download of 64', `${F.ms(last)}, ${F.ms(list)}; ${F.ms(zip)}`, '≤ 200 ms', Math.max(last, list, zip) <= 200 && zipType === 'application/zip');
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-bench-'));
  try {
    await programStart();
    const app = await F.startHalvane();
    try {
      const values = fullSocValues();
      const records = await makeStore(app, 100, values);
      await autosave(app, records, values);
      await inspectZip(app, dir);
      await pdfs(app, records);
      await labChain(app);
    } finally { await app.stop(); }
    // A profile of its own, so the import's memory is not mixed with the store's.
    const fresh = await F.startHalvane();
    try { await importSpecs(fresh); } finally { await fresh.stop(); }
  } finally { fs.rmSync(dir, { recursive: true, force: true }); }
}

main().catch((e) => { console.error(e); process.exit(2); });
