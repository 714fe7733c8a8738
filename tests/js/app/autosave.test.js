'use strict';
// The autosave ordering of the shell, run without a browser: the page's scripts are evaluated in their own
// context with a scripted local API and mocked timers, and the shell's state is read back from that context.
const test = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const { pageContext } = require('../support/page.js');

function harness(t) {
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval', 'Date'] });
  const calls = [];
  const toasts = [];
  const stored = { id: 'a1', patientId: 'p1', values: { M0100: '1' }, status: 'Draft', updated: '2026-12-21T00:00:00Z' };
  const server = { refuse: false, hold: null, dropNext: 0, status: 200 };
  const reply = body => ({ ok: true, status: 200, headers: { get: () => 'application/json' }, json: async () => body });
  const fetch = async (url, init) => {
    const action = url.replace('/api/', '');
    const body = init && init.body ? JSON.parse(init.body) : undefined;
    calls.push({ action, body, at: Date.now() });
    if (server.dropNext > 0) { server.dropNext--; throw new TypeError('Failed to fetch'); }
    if (server.status !== 200) return { ok: false, status: server.status, headers: { get: () => 'text/plain' } };
    if (action === 'save_assessment') {
      if (server.hold) await server.hold;
      if (server.refuse) return reply({ ok: false, error: 'Cannot write store file' });
      stored.values = JSON.parse(JSON.stringify(body.values));
      return reply({ ok: true, id: stored.id, issues: [] });
    }
    if (action === 'get_state') {
      return reply({ ok: true, data: { patients: [{ id: 'p1', first: 'A', last: 'B' }], assessments: [JSON.parse(JSON.stringify(stored))], settings: {} }, catalog: [], sections: ['Agency'] });
    }
    return reply({ ok: true });
  };
  const ctx = pageContext({ fetch, setTimeout, clearTimeout, setInterval, clearInterval, URL, Blob, confirm: () => false });
  ctx.toast = (msg, isError) => toasts.push((isError ? '⚠ ' : '✓ ') + msg);
  const run = code => vm.runInContext(code, ctx);
  run("state.data = normalizeData({ patients: [{ id: 'p1', first: 'A', last: 'B' }], assessments: [" + JSON.stringify(stored) + "] })");
  return { ctx, run, calls, toasts, server, saves: () => calls.filter(c => c.action === 'save_assessment') };
}

// Lets pending promise callbacks (the mocked API) run between timer steps.
const settle = async () => { for (let i = 0; i < 20; i++) await Promise.resolve(); };

test('two edits 300 ms apart give one save 1000 ms after the second', async t => {
  const h = harness(t);
  await h.run("openAssessment('a1')");
  h.run("setField('M0040_MI', 'Q')");
  t.mock.timers.tick(300);
  h.run("setField('M0050', 'TX')");
  t.mock.timers.tick(999);
  await settle();
  assert.equal(h.saves().length, 0);
  t.mock.timers.tick(1);
  await settle();
  assert.equal(h.saves().length, 1);
  assert.equal(h.saves()[0].at - 0, 1300);
  assert.equal(h.saves()[0].body.values.M0040_MI, 'Q');
  assert.equal(h.saves()[0].body.values.M0050_PAT_ST, 'TX');
  t.mock.timers.tick(5000);
  await settle();
  assert.equal(h.saves().length, 1, 'nothing left to save');
});

test('a key typed while a save is in flight survives and is saved next', async t => {
  const h = harness(t);
  await h.run("openAssessment('a1')");
  let release;
  h.server.hold = new Promise(r => { release = r; });
  h.run("setField('M0060', '1234')");
  t.mock.timers.tick(1000);
  await settle();
  assert.equal(h.saves().length, 1);
  h.run("setField('M0060', '12345')");
  release();
  h.server.hold = null;
  await settle();
  assert.equal(h.run('state.draft.values.M0060'), '12345', 'the reloaded record did not replace newer typing');
  t.mock.timers.tick(1000);
  await settle();
  assert.equal(h.saves().length, 2);
  assert.equal(h.saves()[1].body.values.M0060, '12345');
  assert.equal(h.run('state.draftRevision === state.lastSavedRevision'), true);
});

test('a refused save shows an error, is retried every second, and keeps the editor on navigation', async t => {
  const h = harness(t);
  await h.run("openAssessment('a1')");
  h.server.refuse = true;
  h.run("setField('M0063', 'X1')");
  t.mock.timers.tick(1000);
  await settle();
  assert.deepEqual(h.toasts, ['⚠ Cannot write store file']);
  for (let i = 0; i < 3; i++) { t.mock.timers.tick(1000); await settle(); }
  assert.equal(h.saves().length, 4);
  await h.run("nav('dashboard')");
  await settle();
  assert.equal(h.run('state.page'), 'assessments');
  assert.ok(h.run('state.draft'), 'editor stays open');
  h.server.refuse = false;
  t.mock.timers.tick(1000);
  await settle();
  assert.equal(h.run('state.draftRevision === state.lastSavedRevision'), true);
  const before = h.saves().length;
  t.mock.timers.tick(3000);
  await settle();
  assert.equal(h.saves().length, before, 'retries stop once saved');
  await h.run("nav('dashboard')");
  assert.equal(h.run('state.page'), 'dashboard');
  assert.equal(h.run('state.draft'), null);
});

test('a caller arriving during a failing save fails with it, without a second toast or request', async t => {
  const h = harness(t);
  await h.run("openAssessment('a1')");
  h.server.refuse = true;
  let release;
  h.server.hold = new Promise(r => { release = r; });
  h.run("setField('M0063', 'X1')");
  t.mock.timers.tick(1000);
  await settle();
  const waiting = h.run('saveDraft(true)');
  release();
  assert.equal(await waiting, null);
  assert.equal(h.saves().length, 1);
  assert.equal(h.toasts.length, 1);
});

test('a call whose connection fails before any answer is sent once more, and only once', async t => {
  const h = harness(t);
  const pings = () => h.calls.filter(c => c.action === 'ping').length;
  h.server.dropNext = 1;
  assert.deepEqual(await h.run("nativeCall('ping')"), { ok: true });
  assert.equal(pings(), 2);
  h.server.dropNext = 2;
  await assert.rejects(h.run("nativeCall('ping')"), /Failed to fetch/);
  assert.equal(pings(), 4, 'no third attempt');
  h.server.status = 403;  // an answer, even a refusal, is never repeated
  await assert.rejects(h.run("nativeCall('ping')"), /Local program request failed \(403\)/);
  assert.equal(pings(), 5);
});


test('after a lost connection only calls that may arrive twice are sent again', async t => {
  const cases = [
    { call: "nativeCall('get_state')", action: 'get_state', sends: 2 },
    { call: "nativeCall('save_assessment', { id: 'a1', patientId: 'p1', values: {} })", action: 'save_assessment', sends: 2 },
    { call: "nativeCall('save_assessment', { id: '', patientId: 'p1', values: {} })", action: 'save_assessment', sends: 1 },
    { call: "nativeCall('save_patient', { first: 'A', last: 'B' })", action: 'save_patient', sends: 1 },
    { call: "nativeCall('delete_patient', 'p1')", action: 'delete_patient', sends: 1 },
    { call: "nativeCall('backup_restore', { backup: 'x', confirm: 'RESTORE' })", action: 'backup_restore', sends: 1 },
    { call: "nativeCall('lifecycle_lab', { op: 'create', rfa: '01' })", action: 'lifecycle_lab', sends: 1 },
  ];
  const h = harness(t);
  for (const c of cases) {
    const before = h.calls.filter(x => x.action === c.action).length;
    h.server.dropNext = 1;
    try { await h.run(c.call); } catch (_) { /* a call that is not resent fails with the lost connection */ }
    h.server.dropNext = 0;
    assert.equal(h.calls.filter(x => x.action === c.action).length - before, c.sends, c.call);
  }
});
