'use strict';
// Shared pieces of the benchmark scripts: the program in a throw-away profile, timed API calls,
// percentiles, the process's peak memory, and the rows every benchmark hands to bench/run's
// summary table (one JSON object a line in $HALVANE_BENCH_OUT, when set).
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { startHalvane } = require('../../tests/e2e/support/halvane.js');

const ROOT = path.resolve(__dirname, '../..');
if (!process.env.HALVANE_HEADLESS) process.env.HALVANE_HEADLESS = path.join(ROOT, 'build/halvane-headless');

function percentile(values, p) {
  if (!values.length) return NaN;
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.max(0, Math.ceil((p / 100) * s.length) - 1))];
}
const median = (values) => percentile(values, 50);
const ms = (v) => (Number.isFinite(v) ? (v < 10 ? v.toFixed(2) : v.toFixed(1)) + ' ms' : 'n/a');
const mb = (bytes) => (bytes / 1048576).toFixed(1) + ' MB';

/**
 * One summary row: what was measured, the figure as printed, the target, and whether it was met
 * (true, false, or null for "not available").
 */
function report(what, figure, target, met) {
  const row = { what, figure, target, met };
  const mark = met === null ? 'n/a ' : met ? 'ok  ' : 'MISS';
  console.log(`  [${mark}] ${what}: ${figure}  (target ${target})`);
  if (process.env.HALVANE_BENCH_OUT) fs.appendFileSync(process.env.HALVANE_BENCH_OUT, JSON.stringify(row) + '\n');
}
const notAvailable = (what, target, why) => report(what, 'not available' + (why ? ` (${why})` : ''), target, null);

const agent = new http.Agent({ keepAlive: true, maxSockets: 64 });

/** POST /api/<action> as the page sends it; resolves to { status, ms, headers, body (Buffer), json }. */
function call(app, action, body, options = {}) {
  const data = body === undefined ? Buffer.alloc(0) : Buffer.isBuffer(body) ? body : Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
  const url = new URL(app.origin);
  return new Promise((resolve, reject) => {
    const began = process.hrtime.bigint();
    const req = http.request({
      host: url.hostname, port: url.port, path: '/api/' + action, method: 'POST', agent: options.agent || agent,
      headers: { 'Content-Type': options.type || 'application/json', 'X-OASIS-Session': app.token, Origin: app.origin,
        'Content-Length': data.length, ...(options.headers || {}) }
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const took = Number(process.hrtime.bigint() - began) / 1e6;
        const buf = Buffer.concat(chunks);
        let json = null;
        // options.raw: the body is not parsed, so a large answer costs this client nothing that
        // would delay the timing of the other calls in flight.
        if (!options.raw && (res.headers['content-type'] || '').includes('json')) { try { json = JSON.parse(buf.toString('utf8')); } catch (_) { json = null; } }
        resolve({ status: res.statusCode, ms: took, headers: res.headers, body: buf, json });
      });
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end(data);
  });
}

/** The program's peak resident memory since the last reset (bytes), from /proc. */
function peakRss(pid) {
  const m = /VmHWM:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) * 1024 : NaN;
}
/** Starts a new peak-memory window: the kernel resets the high-water mark to the current size. */
function resetPeakRss(pid) {
  try { fs.writeFileSync(`/proc/${pid}/clear_refs`, '5'); return true; } catch (_) { return false; }
}

/** The CMS tags of one reason's record in the field order, from the program's own field index. */
function fieldIndex() {
  const { execFileSync } = require('node:child_process');
  const tools = process.env.HALVANE_TOOLS || path.join(ROOT, 'build/halvane-tools');
  const csv = execFileSync(tools, ['fields'], { encoding: 'utf8', maxBuffer: 64 << 20 });
  const rows = csv.trim().split('\n').slice(1).map((line) => {
    const [tag, kind, length, order, rfas, choices] = line.split(',');
    return { tag, kind, length: Number(length), order: Number(order), rfas: rfas.split(' '), choices: choices ? choices.split(' ') : [] };
  });
  return rows;
}

/** A synthetic assessment XML that passes the shape checks for `rfa`, padded to about `bytes`. */
function assessmentXml(fields, rfa, bytes = 0) {
  const fixed = { ASMT_SYS_CD: 'OASIS', TRANS_TYPE_CD: '1', ITM_SBST_CD: rfa, ITM_SET_VRSN_CD: 'E2-042026', SPEC_VRSN_CD: '3.02', CORRECTION_NUM: '00', M0100_ASSMT_REASON: rfa };
  let out = '<?xml version="1.0" encoding="US-ASCII"?>\n<ASSESSMENT>\n';
  for (const f of fields.filter((x) => x.rfas.includes(rfa)).sort((a, b) => a.order - b.order)) {
    let value = '^';
    if (fixed[f.tag]) value = fixed[f.tag];
    else if ((f.kind === 'Code' || f.kind === 'Checklist') && f.choices.length) value = f.choices[0];
    out += `  <${f.tag}>${value}</${f.tag}>\n`;
  }
  if (bytes > out.length) out += '<!-- ' + 'synthetic padding '.repeat(Math.ceil((bytes - out.length) / 18)).slice(0, bytes - out.length - 9) + ' -->\n';
  return out + '</ASSESSMENT>\n';
}

module.exports = { ROOT, startHalvane, percentile, median, ms, mb, report, notAvailable, call, peakRss, resetPeakRss, fieldIndex, assessmentXml };
