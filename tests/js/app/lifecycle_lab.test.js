'use strict';
// The synthetic lifecycle page: its calls to the local program, its busy state and what it draws.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SOURCE = fs.readFileSync(path.join(__dirname, '../../../web/lifecycle_lab.js'), 'utf8');
const { esc } = require('../../../web/app.js');

// A page context with the shell's helpers replaced by recorders.
function page({ native = true } = {}) {
  const log = { calls: [], toasts: [], errors: [], renders: 0, saved: [], fetches: [] };
  const ctx = vm.createContext({ JSON, Object, Array, String, Number, RegExp, Error, Set, Promise, console });
  ctx.window = ctx;
  ctx.OASIS_NATIVE = native;
  ctx.OASIS_SESSION = 'tok';
  ctx.esc = esc;
  ctx.head = (eyebrow, title, subtitle) => `<h1 data-eyebrow="${eyebrow}">${title}</h1><p>${subtitle}</p>`;
  ctx.globalWarning = () => '<div class="warning"></div>';
  ctx.render = () => { log.renders++; };
  ctx.toast = (m) => log.toasts.push(m);
  ctx.error = (e) => log.errors.push(e && e.message ? e.message : String(e));
  ctx.downloadBlob = (blob, name) => log.saved.push([blob, name]);
  ctx.nativeCall = async (action, payload) => { log.calls.push([action, payload]); return ctx.reply(payload); };
  ctx.reply = () => ({ ok: true, lab: { revisions: null, events: null } });
  vm.runInContext(SOURCE, ctx, { filename: 'lifecycle_lab.js' });
  return { ctx, log, lab: ctx.OASIS_LIFECYCLE_LAB };
}

const rev = (id, kind, status, extra = {}) => Object.assign({
  id, rfa: '01', kind, status, created: '2026-11-30T12:00:00Z',
  values: { TRANS_TYPE_CD: kind === 'inactivation' ? '3' : kind === 'modification' ? '2' : '1', ITM_SBST_CD: kind === 'inactivation' ? 'XX' : '01', CORRECTION_NUM: '0' + (id - 1) }
}, extra);

const HISTORY = {
  revisions: [
    rev(1, 'original', 'simulated accepted'),
    rev(2, 'modification', 'simulated accepted', { parent: 1 }),
    rev(3, 'inactivation', 'simulated accepted', { parent: 2 }),
    rev(4, 'original', 'pending', { rfa: '09' }),
    rev(5, 'original', 'simulated rejected', { rfa: '03', values: { TRANS_TYPE_CD: '1', ITM_SBST_CD: '03', CORRECTION_NUM: '00', M0040_PAT_FNAME: '<b>TEST</b>' } }),
    rev(6, 'original', 'simulated accepted', { rfa: '04' }),
  ],
  events: [{ id: 1, action: 'created original', when: '2026-11-30T12:00:00Z' }, { id: 1, action: 'simulated accepted', when: '2026-11-30T12:00:01.5Z' }],
};

// The text of a row's actions cell, for the revision with this id.
function actionsOf(html, id) {
  const row = html.split('<tr>').find((r) => r.includes('aria-label="Select revision #' + id + '"'));
  return row.slice(row.lastIndexOf('<td><div class="button-row">')).replace(/<details[\s\S]*$/, '');
}

test('before the first answer only the load button shows; outside the program nothing is called', async () => {
  const { lab, log } = page({ native: false });
  const html = lab.lifecycleLabPage();
  assert.match(html, /DEVELOPER TESTING/);
  assert.match(html, /Synthetic assessment lifecycle/);
  assert.match(html, /Isolated lifecycle laboratory/);
  assert.match(html, /VUT TEST ONLY/);
  assert.match(html, />Load synthetic history</);
  assert.doesNotMatch(html, /Create fictional original/);
  await lab.labAction('list');
  await lab.labDownload('xml', 1);
  assert.deepEqual(log.calls, []);
  assert.equal(lab.state.labState, null);
});

test('actions send the chosen reason, ignore clicks while busy and report the outcome', async () => {
  const { ctx, lab, log } = page();
  let release;
  ctx.nativeCall = (action, payload) => {
    log.calls.push([action, JSON.parse(JSON.stringify(payload))]);
    return new Promise((resolve) => { release = () => resolve({ ok: true, id: 1, lab: HISTORY }); });
  };
  lab.labSetRfa('09');
  lab.labSetRfa('02');  // not a lab reason: ignored
  const pending = lab.labAction('new');
  assert.equal(lab.state.labBusy, true);
  await lab.labAction('accept', 1);  // ignored while the first call runs
  assert.equal(log.calls.length, 1);
  assert.deepEqual(log.calls[0], ['lifecycle_lab', { action: 'new', id: 0, rfa: '09' }]);
  release();
  await pending;
  assert.equal(lab.state.labBusy, false);
  assert.deepEqual(log.toasts, ['Synthetic history updated — no CMS submission.']);
  assert.ok(log.renders >= 2);

  ctx.nativeCall = async () => ({ ok: false, error: 'duplicate original fixture' });
  await lab.labAction('new');
  assert.deepEqual(log.errors, ['duplicate original fixture']);
  assert.equal(lab.state.labState, HISTORY);  // a failure keeps the last lab
  ctx.nativeCall = async () => ({ ok: true, lab: HISTORY });
  await lab.labAction('list');
  assert.equal(log.toasts.length, 1);  // list is quiet
});

test('rows offer the actions their status allows, escape every value and list events newest first', () => {
  const { lab } = page();
  lab.state.labState = HISTORY;
  const html = lab.lifecycleLabPage();
  assert.match(actionsOf(html, 1), /Historical snapshot/);
  assert.match(actionsOf(html, 2), /Historical snapshot/);
  assert.match(actionsOf(html, 3), />Create replacement</);
  assert.match(actionsOf(html, 4), />Simulate accept<.*>Simulate reject</);
  assert.match(actionsOf(html, 5), />Retry unchanged</);
  assert.match(actionsOf(html, 6), />Modify discipline<.*>Inactivate</);
  for (const id of [1, 2, 3, 4, 5, 6]) assert.match(actionsOf(html, id), />Test XML</);
  assert.match(html, /#2 ← #1/);
  assert.match(html, /inactivation \/ 3<br><span class="muted">Subset XX/);
  assert.match(html, /<option value="01" selected>01 — Start of care<\/option>/);
  assert.match(html, /07 — Transfer — discharged/);
  assert.doesNotMatch(html, /<b>TEST<\/b>/);
  assert.match(html, /&quot;M0040_PAT_FNAME&quot;: &quot;&lt;b&gt;TEST&lt;\/b&gt;&quot;/);  // two-space JSON, escaped
  assert.ok(html.indexOf('simulated accepted</td><td>2026-11-30T12:00:01.5Z') < html.indexOf('created original</td>'));
  assert.match(html, /Export selected test ZIP \(0\)<\/button>/);
  assert.match(html, /<button type="button" class="btn secondary" disabled onclick="labDownload\(&quot;zip&quot;\)">Export selected/);

  lab.state.labState = { revisions: null, events: null };
  const empty = lab.lifecycleLabPage();
  assert.match(empty, /Create a fictional original to begin\./);

  lab.state.labState = HISTORY;
  lab.state.labBusy = true;
  const busy = lab.lifecycleLabPage();
  assert.doesNotMatch(busy, /<button(?![^>]*disabled)[^>]*>/);
  lab.state.labBusy = false;
});

test('downloads send the selection in its order and save under the name the program gives', async () => {
  const { ctx, lab, log } = page();
  lab.state.labState = HISTORY;
  lab.labSelect(3, true);
  lab.labSelect(1, true);
  lab.labSelect(2, true);
  lab.labSelect(1, false);
  lab.labSelect(1, true);
  assert.match(lab.lifecycleLabPage(), /Export selected test ZIP \(3\)/);

  const answer = (status, type, body, disposition) => async (url, init) => {
    log.fetches.push([url, init]);
    const headers = { 'content-type': type, 'content-disposition': disposition };
    return { ok: status === 200, status, headers: { get: (n) => headers[n.toLowerCase()] || null }, json: async () => body, blob: async () => 'BYTES' };
  };
  ctx.fetch = answer(200, 'application/zip', null, 'attachment; filename="SYN-P3-LIFECYCLE-VUT-TEST-ONLY.zip"');
  await lab.labDownload('zip');
  const [url, init] = log.fetches[0];
  assert.equal(url, '/api/lifecycle_download');
  assert.equal(init.headers['X-OASIS-Session'], 'tok');
  assert.equal(init.headers['Content-Type'], 'application/json');
  assert.deepEqual(JSON.parse(init.body), { action: 'zip', id: 0, ids: [3, 2, 1] });
  assert.deepEqual(log.saved, [['BYTES', 'SYN-P3-LIFECYCLE-VUT-TEST-ONLY.zip']]);
  assert.deepEqual(log.toasts, ['Synthetic VUT test file downloaded. Never upload to production.']);

  ctx.fetch = answer(200, 'application/xml', null, null);
  await lab.labDownload('xml', 4);
  assert.equal(log.saved[1][1], 'SYN-P3-VUT-TEST-ONLY');
  assert.equal(JSON.parse(log.fetches[1][1].body).id, 4);

  ctx.fetch = answer(200, 'application/json', { ok: false, error: 'revision not found' });
  await lab.labDownload('xml', 9);
  ctx.fetch = answer(200, 'application/json', { ok: false });
  await lab.labDownload('xml', 9);
  ctx.fetch = answer(403, 'text/plain', null);
  await lab.labDownload('zip');
  ctx.fetch = async () => { throw new Error('network down'); };
  await lab.labDownload('zip');
  assert.deepEqual(log.errors, ['revision not found', 'Export failed', 'Local export failed: 403', 'network down']);
  assert.equal(log.saved.length, 2);
  assert.equal(lab.state.labBusy, false);
});
