'use strict';
// The program for the robustness runs: halvane-headless on a profile the caller keeps across
// starts (so a run can kill it and start it again on the same files), and plain API calls that
// report transport failures instead of throwing.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');

const REPO = path.resolve(__dirname, '../..');
const PROGRAM = process.env.HALVANE_HEADLESS ? path.resolve(process.env.HALVANE_HEADLESS) : path.join(REPO, 'build/halvane-headless');

/** A fresh private profile: data, key, web profile and home folders under one temporary root. */
function makeProfile(prefix = 'halvane-robust-') {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const dirs = { root, appdata: path.join(root, 'appdata'), local: path.join(root, 'local'), home: path.join(root, 'home'), config: path.join(root, 'config'), data: path.join(root, 'xdg-data') };
  for (const [k, d] of Object.entries(dirs)) if (k !== 'root') fs.mkdirSync(d, { recursive: true, mode: 0o700 });
  dirs.store = path.join(dirs.appdata, 'KAVEL/Halvane-Preview');
  dirs.key = path.join(dirs.config, 'KAVEL');
  return dirs;
}

/** Starts the program on `dirs`; resolves once it printed its window address. */
function start(dirs) {
  const env = { PATH: process.env.PATH || '/usr/bin:/bin', LANG: 'C.UTF-8', TZ: 'UTC', HOME: dirs.home, APPDATA: dirs.appdata,
    LOCALAPPDATA: dirs.local, XDG_CONFIG_HOME: dirs.config, XDG_DATA_HOME: dirs.data };
  const child = spawn(PROGRAM, [], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return new Promise((resolve, reject) => {
    child.once('error', reject);
    exited.then((r) => reject(new Error(`the program ended before its address (${r.code ?? r.signal}): ${stderr.trim()}`)));
    readline.createInterface({ input: child.stdout }).once('line', (line) => {
      const url = new URL(line.trim());
      const token = new URLSearchParams(url.hash.slice(1)).get('session');
      const agent = new http.Agent({ keepAlive: true, maxSockets: 64 });
      resolve({
        child, origin: url.origin, port: Number(url.port), token, agent, exited, stderr: () => stderr,
        kill() { child.kill('SIGKILL'); return exited; },
        async stop() { child.stdin.end(); const r = await Promise.race([exited, new Promise((ok) => setTimeout(() => ok(null), 8000))]); if (!r) { child.kill('SIGKILL'); return exited; } return r; }
      });
    });
  });
}

/** POST /api/<action>; resolves to { status, json, body } or { error } when the transport failed. */
function call(app, action, payload, options = {}) {
  const body = Buffer.isBuffer(payload) ? payload : Buffer.from(payload === undefined ? '' : JSON.stringify(payload));
  return new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port: app.port, path: '/api/' + action, method: 'POST', agent: options.agent || app.agent,
      headers: { 'Content-Type': options.type || 'application/json', 'X-OASIS-Session': app.token, Origin: app.origin, 'Content-Length': body.length, ...(options.headers || {}) } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const text = Buffer.concat(chunks);
        let json = null;
        try { json = JSON.parse(text.toString('utf8')); } catch (_) { json = null; }
        resolve({ status: res.statusCode, json, body: text, headers: res.headers });
      });
      res.on('error', (error) => resolve({ error }));
    });
    req.on('error', (error) => resolve({ error }));
    if (options.timeoutMs) req.setTimeout(options.timeoutMs, () => req.destroy(new Error('timed out')));
    req.end(body);
  });
}

/** Every regular file under `dir` (recursively), for the scans of what the program left on disk. */
function filesUnder(dir) {
  const out = [];
  if (!fs.existsSync(dir)) return out;
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) out.push(...filesUnder(p)); else if (e.isFile()) out.push(p);
  }
  return out;
}

module.exports = { REPO, PROGRAM, makeProfile, start, call, filesUnder };
