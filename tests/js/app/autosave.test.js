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

test('a refused save leaves one lasting notice, is retried every second, and keeps the editor on navigation', async t => {
  const h = harness(t);
  await h.run("openAssessment('a1')");
  h.server.refuse = true;
  h.run("setField('M0063', 'X1')");
  t.mock.timers.tick(1000);
  await settle();
  for (let i = 0; i < 3; i++) { t.mock.timers.tick(1000); await settle(); }
  assert.equal(h.saves().length, 4);
  assert.deepEqual(h.toasts, [], 'the retries do not toast');
  assert.deepEqual(JSON.parse(JSON.stringify(h.run('state.saveProblem'))),
    { reason: 'The program could not store the draft.', detail: 'Cannot write store file' });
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
  assert.equal(h.run('state.saveProblem'), null, 'the notice goes with the first good save');
  await h.run("nav('dashboard')");
  assert.equal(h.run('state.page'), 'dashboard');
  assert.equal(h.run('state.draft'), null);
});

test('while saves fail, a draft with nothing unsaved can be left and "Save now" answers once', async t => {
  const h = harness(t);
  await h.run("openAssessment('a1')");
  h.server.refuse = true;
  await h.run('saveNow()');
  assert.deepEqual(h.toasts, ['⚠ Cannot write store file'], 'the pressed button gets its answer');
  assert.equal(h.saves().length, 1);
  // Nothing was typed since the draft was opened: leaving needs no write and is not refused.
  await h.run("nav('dashboard')");
  assert.equal(h.run('state.page'), 'dashboard');
  assert.equal(h.run('state.draft'), null);
  assert.equal(h.saves().length, 1);
  assert.equal(h.run('state.saveProblem'), null);
});

test('a failed save is explained in plain words with the time of the last good save', () => {
  const ctx = pageContext();
  const run = code => vm.runInContext(code, ctx);
  const cases = [
    ['save assessment: write /d/.oasis-1.tmp: No space left on device (injected fault)', 'The disk that holds your records is full.'],
    ['rename a b: Permission denied', 'The program is not allowed to write to its data folder.'],
    ['flush /d/x: Input/output error', 'The disk reported an error while writing.'],
    ['Local program request failed (403)', "The program no longer accepts this window's session. Restart the program."],
    ['Local program request failed (500)', 'The program turned the save away.'],
    ['Failed to fetch', 'The program is not answering. It may have been closed.'],
    ['something new', 'The program could not store the draft.']
  ];
  for (const [message, plain] of cases) assert.equal(run('plainSaveReason(' + JSON.stringify(message) + ')'), plain, message);
  const now = 'new Date(2026, 11, 21, 15, 0, 0)';
  assert.equal(run('savedAtText(new Date(2026, 11, 21, 9, 5, 7), ' + now + ')'), '09:05:07');
  assert.equal(run('savedAtText(new Date(2026, 11, 20, 23, 59, 0), ' + now + ')'), '2026-12-20 23:59');
  assert.equal(run("savedAtText('not a time')"), '');
});

test('a caller arriving during a failing save fails with it, without a toast or a second request', async t => {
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
  assert.equal(h.toasts.length, 0, 'the lasting notice speaks for both');
  assert.ok(h.run('state.saveProblem'));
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
