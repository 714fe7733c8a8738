#!/usr/bin/env node
'use strict';
/*
 * Load script: are the page's calls served while another local process holds many connections
 * open against the loopback server?
 *
 *   node bench/http/hostile_connections.js [--hostile 500] [--seconds 20] [--program build/halvane-headless]
 *
 * Starts halvane-headless in a throw-away profile, measures the page's call pattern alone (the
 * baseline), then again while `--hostile` connections are held open by two kinds of attacker, each
 * reconnecting at once whenever the server closes it:
 *   - idle: one anonymous GET, then the connection is kept alive and left silent;
 *   - slow header: a request line and then one header byte every two seconds, never finishing.
 * The page is modelled as the browser drives it: a keep-alive pool of six connections, a POST
 * /api/ping or /api/get_state with the session token every 100 ms, and one retry when the
 * connection fails before any answer (as the page's nativeCall does).
 *
 * Prints calls served, failed, the latency percentiles of both phases and their ratio. Exits 1
 * when a call under attack was not served, so the figure can be checked by hand or by a pipeline.
 */
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');

function option(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  return i !== -1 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const ROOT = path.resolve(__dirname, '../..');
const PROGRAM = path.resolve(option('program', process.env.HALVANE_HEADLESS || path.join(ROOT, 'build/halvane-headless')));
const HOSTILE = Number(option('hostile', 500));
const SECONDS = Number(option('seconds', 20));
const BASELINE_SECONDS = Math.min(5, SECONDS);
const CALL_EVERY_MS = 100;

function startProgram() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-load-'));
  const env = {
    ...process.env,
    APPDATA: path.join(dir, 'appdata'), LOCALAPPDATA: path.join(dir, 'local'), HOME: path.join(dir, 'home'),
    XDG_CONFIG_HOME: path.join(dir, 'config'), XDG_DATA_HOME: path.join(dir, 'data'),
  };
  const child = spawn(PROGRAM, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    child.once('error', reject);
    readline.createInterface({ input: child.stdout }).once('line', (line) => {
      const m = /^http:\/\/127\.0\.0\.1:(\d+)\/.*#session=([0-9a-f]{64})$/.exec(line);
      if (!m) return reject(new Error('unexpected first line: ' + line));
      resolve({ child, dir, port: Number(m[1]), token: m[2] });
    });
  });
}

function stopProgram(app) {
  return new Promise((resolve) => {
    app.child.once('exit', () => {
      fs.rmSync(app.dir, { recursive: true, force: true });
      resolve();
    });
    app.child.stdin.end();
  });
}

// ---- the page ---------------------------------------------------------------------------------

function call(app, agent, action) {
  return new Promise((resolve) => {
    const body = '{}';
    const req = http.request({
      host: '127.0.0.1', port: app.port, path: '/api/' + action, method: 'POST', agent,
      headers: { 'Content-Type': 'application/json', 'X-OASIS-Session': app.token, Origin: 'http://127.0.0.1:' + app.port,
        'Content-Length': Buffer.byteLength(body) },
    }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ answered: true, ok: res.statusCode === 200 && text.includes('"ok":true') }));
      res.on('error', () => resolve({ answered: false, ok: false }));
    });
    req.setTimeout(10000, () => req.destroy(new Error('timeout')));
    req.on('error', () => resolve({ answered: false, ok: false }));
    req.end(body);
  });
}

async function pageCalls(app, seconds) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 6 });
  const latencies = [];
  let served = 0, failed = 0, retried = 0;
  const pending = [];
  const until = Date.now() + seconds * 1000;
  let n = 0;
  while (Date.now() < until) {
    const action = n++ % 10 === 0 ? 'get_state' : 'ping';
    pending.push((async () => {
      const began = process.hrtime.bigint();
      let r = await call(app, agent, action);
      if (!r.answered) { retried++; r = await call(app, agent, action); }
      latencies.push(Number(process.hrtime.bigint() - began) / 1e6);
      if (r.ok) served++; else failed++;
    })());
    await new Promise((res) => setTimeout(res, CALL_EVERY_MS));
  }
  await Promise.all(pending);
  agent.destroy();
  latencies.sort((a, b) => a - b);
  const at = (q) => (latencies.length ? latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))] : NaN);
  return { calls: served + failed, served, failed, retried, p50: at(0.5), p95: at(0.95), max: at(1) };
}

// ---- the attacker -----------------------------------------------------------------------------

function holdConnections(app, count) {
  const state = { stopped: false, sockets: new Set(), reconnects: 0 };
  function open(kind) {
    if (state.stopped) return;
    const socket = net.connect(app.port, '127.0.0.1');
    state.sockets.add(socket);
    let timer = null;
    socket.on('connect', () => {
      if (kind === 'idle') {
        socket.write('GET /styles.css HTTP/1.1\r\nHost: 127.0.0.1:' + app.port + '\r\n\r\n');
      } else {
        socket.write('GET / HTTP/1.1\r\nHost: 127.0.0.1:' + app.port + '\r\nX-Slow: ');
        timer = setInterval(() => socket.write('a'), 2000);
      }
    });
    socket.on('data', () => {});
    socket.on('error', () => {});
    socket.on('close', () => {
      if (timer) clearInterval(timer);
      state.sockets.delete(socket);
      if (state.stopped) return;
      state.reconnects++;
      setImmediate(() => open(kind));
    });
  }
  for (let i = 0; i < count; i++) open(i % 2 === 0 ? 'idle' : 'slow');
  state.stop = () => {
    state.stopped = true;
    for (const s of state.sockets) s.destroy();
  };
  return state;
}

function line(label, r) {
  const ms = (x) => x.toFixed(1).padStart(7);
  return label.padEnd(26) + String(r.served).padStart(5) + ' of ' + String(r.calls).padEnd(5) + ' served, ' +
    String(r.retried).padStart(3) + ' retried, p50' + ms(r.p50) + ' ms, p95' + ms(r.p95) + ' ms, max' + ms(r.max) + ' ms';
}

(async () => {
  if (!fs.existsSync(PROGRAM)) {
    console.error('program not built: ' + PROGRAM + ' (cmake --build build --target halvane-headless)');
    process.exit(2);
  }
  const app = await startProgram();
  try {
    const baseline = await pageCalls(app, BASELINE_SECONDS);
    const attack = holdConnections(app, HOSTILE);
    await new Promise((res) => setTimeout(res, 2000));  // let the attacker fill the server
    const held = attack.sockets.size;
    const loaded = await pageCalls(app, SECONDS);
    const reconnects = attack.reconnects;
    attack.stop();
    console.log('hostile connections held open: ' + held + ' (' + reconnects + ' reconnects after being closed)');
    console.log(line('page alone', baseline));
    console.log(line('page under ' + HOSTILE + ' hostile', loaded));
    console.log('served ratio under attack: ' + (100 * loaded.served / Math.max(loaded.calls, 1)).toFixed(1) + ' %, ' +
      'p95 latency ' + (loaded.p95 / baseline.p95).toFixed(2) + ' x the baseline');
    process.exitCode = loaded.failed === 0 && baseline.failed === 0 ? 0 : 1;
  } finally {
    await stopProgram(app);
  }
})().catch((err) => {
  console.error(err.stack || String(err));
  process.exit(2);
});
