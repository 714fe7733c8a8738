'use strict';
// Hostile local clients against the real program: a header sent a byte at a time is cut at the
// header-read limit; a header one byte past 16 KiB is refused while one of exactly 16 KiB is
// served; a body one byte past its route's limit is refused as it is read, on every route that
// reads one; and 500 connections held open by another process do not stop the page's calls.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const S = require('./support.js');

const HEADER_LIMIT = 16384;
// The routes that read a body, with their limits (the server's route table).
const LIMITS = [
  ['save_patient', 1048576], ['delete_patient', 1048576], ['save_assessment', 1048576], ['delete_assessment', 1048576],
  ['validate_assessment', 1048576], ['save_settings', 1048576], ['export_pdf', 1048576], ['export_dev_xml', 1048576],
  ['save_mapping_review', 1048576], ['lifecycle_lab', 1048576], ['lifecycle_download', 1048576],
  ['import_specs', 26214401, 'application/zip'], ['inspect_synthetic_zip', 5242881, 'application/zip'], ['backup_restore', 35651584]
];

let dirs, app;
test.before(async () => { dirs = S.makeProfile(); app = await S.start(dirs); });
test.after(async () => { if (app) await app.stop(); fs.rmSync(dirs.root, { recursive: true, force: true }); });

/** Opens a raw connection; resolves to { socket, received(), closed (a promise of the time it closed) }. */
function connect() {
  return new Promise((resolve, reject) => {
    const socket = net.connect(app.port, '127.0.0.1');
    let data = '';
    socket.on('data', (d) => { data += d.toString('latin1'); });
    const closed = new Promise((r) => socket.on('close', () => r(Date.now())));
    socket.on('error', () => {});
    socket.once('connect', () => resolve({ socket, received: () => data, closed }));
    socket.once('error', reject);
  });
}

test('a header trickled one byte a second is cut at the 10-second header limit', { timeout: 30000 }, async () => {
  const c = await connect();
  const began = Date.now();
  const text = `GET / HTTP/1.1\r\nHost: 127.0.0.1:${app.port}\r\nX-Slow: ${'a'.repeat(100)}`;
  let i = 0;
  const timer = setInterval(() => { if (i < text.length && !c.socket.destroyed) c.socket.write(text[i++]); }, 1000);
  const at = await c.closed;
  clearInterval(timer);
  const took = (at - began) / 1000;
  assert.ok(took >= 9 && took < 15, `cut after ${took.toFixed(1)} s`);
  // Meanwhile the page was served as usual.
  assert.equal((await S.call(app, 'ping')).json.ok, true);
});

test('a header of exactly 16 KiB is served and one byte more is refused', async () => {
  const request = (total) => {
    const head = `GET /app.js HTTP/1.1\r\nHost: 127.0.0.1:${app.port}\r\nX-Pad: `;
    const pad = 'p'.repeat(total - head.length - 4);
    return head + pad + '\r\n\r\n';
  };
  for (const [total, expected] of [[HEADER_LIMIT, 200], [HEADER_LIMIT + 1, 400]]) {
    const c = await connect();
    c.socket.write(request(total));
    await Promise.race([c.closed, new Promise((r) => setTimeout(r, 3000))]);
    const status = Number((/^HTTP\/1\.1 (\d+)/.exec(c.received()) || [])[1]);
    assert.equal(status, expected, `a ${total}-byte header`);
    c.socket.destroy();
  }
});

test('a body one byte past its route limit is refused while it is read, on every route that reads one', { timeout: 120000 }, async () => {
  for (const [action, limit, type = 'application/json'] of LIMITS) {
    const r = await S.call(app, action, Buffer.alloc(limit + 1, 0x20), { type });
    assert.ok(!r.error, `${action}: ${r.error && r.error.message}`);
    if (r.json && r.json.error === 'Unsupported operation') continue;  // a feature this build does not have
    assert.equal(r.status, 200, action);
    assert.equal(r.json && r.json.ok, false, `${action}: ${r.body.toString().slice(0, 100)}`);
    assert.match(r.json.error, /too large|exceeds|must be between|size limit|Invalid/i, `${action}: ${r.json.error}`);
    assert.equal(r.headers.connection, 'close', `${action}: the connection is closed after a refused body`);
  }
  // A declared length far past the limit is answered from what was read, without the rest.
  const c = await connect();
  c.socket.write(`POST /api/save_patient HTTP/1.1\r\nHost: 127.0.0.1:${app.port}\r\nOrigin: ${app.origin}\r\nX-OASIS-Session: ${app.token}\r\n` +
    `Content-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n` + ' '.repeat(1048577));
  await Promise.race([c.closed, new Promise((r) => setTimeout(r, 5000))]);
  assert.match(c.received(), /request body too large/);
  c.socket.destroy();
});

test('500 connections held open by another process do not stop the page\'s calls', { timeout: 120000 }, () => {
  const script = path.join(S.REPO, 'bench/http/hostile_connections.js');
  const r = spawnSync(process.execPath, [script, '--hostile', '500', '--seconds', '8', '--program', S.PROGRAM], { encoding: 'utf8', timeout: 100000 });
  assert.equal(r.status, 0, r.stdout + r.stderr);
});
