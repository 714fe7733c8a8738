'use strict';
// Runs the real program with its headless window host for browser tests: each run gets fresh,
// private data folders so a test never sees another test's records or the developer's own.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const REPO = path.resolve(__dirname, '../../..');
const START_TIMEOUT_MS = 20000;
const COMMAND_TIMEOUT_MS = 10000;

function headlessPath() {
  const fromEnv = process.env.HALVANE_HEADLESS;
  if (fromEnv) return path.resolve(fromEnv);
  const built = path.join(REPO, 'build', 'halvane-headless');
  if (fs.existsSync(built)) return built;
  throw new Error('HALVANE_HEADLESS is not set and build/halvane-headless does not exist; build the headless program first');
}

function makeDirs() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-e2e-'));
  const dirs = {
    root,
    appdata: path.join(root, 'appdata'),
    localappdata: path.join(root, 'localappdata'),
    home: path.join(root, 'home'),
    dataHome: path.join(root, 'xdg-data'),
    configHome: path.join(root, 'xdg-config'),
    cacheHome: path.join(root, 'xdg-cache'),
    runtimeDir: path.join(root, 'xdg-runtime')
  };
  for (const [key, dir] of Object.entries(dirs)) if (key !== 'root') fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  return dirs;
}

// Splits a stream into lines and hands them out in order, one waiter at a time.
class LineQueue {
  constructor(stream) {
    this.lines = [];
    this.waiters = [];
    this.buffer = '';
    this.ended = false;
    stream.setEncoding('utf8');
    stream.on('data', (chunk) => {
      this.buffer += chunk;
      let nl;
      while ((nl = this.buffer.indexOf('\n')) >= 0) {
        this.push(this.buffer.slice(0, nl).replace(/\r$/, ''));
        this.buffer = this.buffer.slice(nl + 1);
      }
    });
    stream.on('end', () => {
      if (this.buffer) this.push(this.buffer);
      this.buffer = '';
      this.ended = true;
      for (const w of this.waiters.splice(0)) w.reject(new Error('program output ended'));
    });
  }
  push(line) {
    const waiter = this.waiters.shift();
    if (waiter) waiter.resolve(line); else this.lines.push(line);
  }
  next(timeoutMs, what) {
    if (this.lines.length) return Promise.resolve(this.lines.shift());
    if (this.ended) return Promise.reject(new Error('program output ended before ' + what));
    return new Promise((resolve, reject) => {
      const waiter = {};
      const timer = setTimeout(() => {
        const i = this.waiters.indexOf(waiter);
        if (i >= 0) this.waiters.splice(i, 1);
        reject(new Error('timed out waiting for ' + what));
      }, timeoutMs);
      waiter.resolve = (v) => { clearTimeout(timer); resolve(v); };
      waiter.reject = (e) => { clearTimeout(timer); reject(e); };
      this.waiters.push(waiter);
    });
  }
}

/**
 * Starts halvane-headless with private APPDATA/HOME/XDG folders.
 * Resolves to { url, origin, token, dirs, stderr(), command(text), failWrites(on), stop() }.
 */
async function startHalvane(options = {}) {
  const bin = options.bin || headlessPath();
  const dirs = makeDirs();
  const env = {
    PATH: process.env.PATH || '/usr/bin:/bin',
    LANG: 'C.UTF-8',
    TZ: process.env.TZ || 'UTC',
    HOME: dirs.home,
    APPDATA: dirs.appdata,
    LOCALAPPDATA: dirs.localappdata,
    XDG_DATA_HOME: dirs.dataHome,
    XDG_CONFIG_HOME: dirs.configHome,
    XDG_CACHE_HOME: dirs.cacheHome,
    XDG_RUNTIME_DIR: dirs.runtimeDir,
    ...(options.env || {})
  };
  const child = spawn(bin, options.args || [], { env, cwd: dirs.root, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderrText = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => { stderrText += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const spawnError = new Promise((_, reject) => child.on('error', reject));
  const stdout = new LineQueue(child.stdout);

  let first;
  try {
    first = await Promise.race([
      stdout.next(START_TIMEOUT_MS, 'the window address'),
      spawnError,
      exited.then((r) => { throw new Error(`halvane-headless exited before printing its address (${r.code ?? r.signal}): ${stderrText.trim()}`); })
    ]);
  } catch (err) {
    child.kill('SIGKILL');
    fs.rmSync(dirs.root, { recursive: true, force: true });
    throw err;
  }
  const url = first.trim();
  const parsed = new URL(url);
  const token = new URLSearchParams(parsed.hash.replace(/^#/, '')).get('session') || '';

  let chain = Promise.resolve();
  let stopped = null;

  const app = {
    url,
    origin: parsed.origin,
    token,
    dirs,
    process: child,
    stderr: () => stderrText,
    /** Sends one line on the program's stdin and resolves to its one-line answer. */
    command(text) {
      const run = async () => {
        if (stopped) throw new Error('program already stopped');
        child.stdin.write(text + '\n');
        return (await stdout.next(COMMAND_TIMEOUT_MS, `the answer to "${text}"`)).trim();
      };
      const result = chain.then(run, run);
      chain = result.catch(() => {});
      return result;
    },
    /** Makes every store write fail (true) or succeed again (false). */
    async failWrites(on) {
      const answer = await app.command(on ? 'fail-writes on' : 'fail-writes off');
      if (answer !== 'ok') throw new Error(`fail-writes ${on ? 'on' : 'off'} answered "${answer}"`);
    },
    /** Closes stdin (the program's normal stop), then SIGTERM, then SIGKILL; removes the folders. */
    stop() {
      if (stopped) return stopped;
      stopped = (async () => {
        const wait = (ms) => Promise.race([exited, new Promise((r) => setTimeout(() => r(null), ms))]);
        let result = null;
        if (child.exitCode === null && child.signalCode === null) {
          child.stdin.end();
          result = await wait(6000);
          if (!result) { child.kill('SIGTERM'); result = await wait(3000); }
          if (!result) { child.kill('SIGKILL'); result = await exited; }
        } else {
          result = { code: child.exitCode, signal: child.signalCode };
        }
        fs.rmSync(dirs.root, { recursive: true, force: true });
        return result;
      })();
      return stopped;
    }
  };
  return app;
}

/** Calls an API action directly, as the page does; for arranging state and checking the store. */
async function apiCall(app, action, payload = {}) {
  const res = await fetch(`${app.origin}/api/${action}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-OASIS-Session': app.token, Origin: app.origin },
    body: JSON.stringify(payload)
  });
  const type = res.headers.get('content-type') || '';
  if (!type.includes('json')) return { status: res.status, type, body: Buffer.from(await res.arrayBuffer()) };
  return res.json();
}

module.exports = { startHalvane, apiCall, headlessPath, REPO };
