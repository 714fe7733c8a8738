'use strict';
// Many clients at once on one store: 32 clients × 50 saves, half on each client's own assessment
// and half on one shared assessment, mixed with state reloads and backups. Every call is answered
// without a server error or a stall, the activity trail holds exactly one entry per acknowledged
// change, and no client's last save on its own record is lost.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const S = require('./support.js');

const CLIENTS = 32, SAVES = 50, FIELD = 'M0018';

test('32 clients × 50 saves with reloads and backups keep every acknowledged change exactly once', { timeout: 240000 }, async () => {
  const dirs = S.makeProfile();
  const app = await S.start(dirs);
  try {
    const own = [];
    for (let c = 0; c < CLIENTS; c++) {
      const p = await S.call(app, 'save_patient', { first: 'Client', last: 'Number' + c, patient_id: 'SYN-CC-' + c });
      const a = await S.call(app, 'save_assessment', { patientId: p.json.id, values: { M0100: '1' } });
      own.push({ id: a.json.id, patientId: p.json.id });
    }
    const shared = own[0];
    const before = (await S.call(app, 'get_state')).json.data.audit.length;

    const failures = [];
    const acked = { assessment_saved: 0, backup_created: 0 };
    const lastOwn = new Array(CLIENTS).fill(null);
    const sharedSent = new Set();
    const check = (what, r) => {
      if (r.error) failures.push(`${what}: ${r.error.message}`);
      else if (r.status >= 500) failures.push(`${what}: status ${r.status}`);
      else if (!r.json || r.json.ok !== true) failures.push(`${what}: ${r.body.toString().slice(0, 120)}`);
      else return true;
      return false;
    };
    const client = async (c) => {
      for (let k = 0; k < SAVES; k++) {
        const target = k % 2 === 0 ? own[c] : shared;
        const value = `c${c}-${k}`;
        if (target === shared) sharedSent.add(value);
        const r = await S.call(app, 'save_assessment', { id: target.id, patientId: target.patientId, values: { M0100: '1', [FIELD]: value } }, { timeoutMs: 60000 });
        if (check(`client ${c} save ${k}`, r)) {
          acked.assessment_saved++;
          if (target !== shared) lastOwn[c] = value;
        }
        if (k % 10 === 5 && check(`client ${c} get_state`, await S.call(app, 'get_state', undefined, { timeoutMs: 60000 }))) { /* read only */ }
        if (c < 2 && k % 10 === 9) {
          const b = await S.call(app, 'backup_create', undefined, { timeoutMs: 60000 });
          if (b.json && b.json.ok === false && b.json.error === 'Unsupported operation') continue;
          if (check(`client ${c} backup`, b)) acked.backup_created++;
        }
      }
    };
    await Promise.all(Array.from({ length: CLIENTS }, (_, c) => client(c)));
    assert.deepEqual(failures, []);

    const data = (await S.call(app, 'get_state')).json.data;
    const added = data.audit.slice(before);
    const byAction = {};
    for (const e of added) byAction[e.action] = (byAction[e.action] || 0) + 1;
    assert.equal(byAction.assessment_saved, acked.assessment_saved, 'one trail entry per acknowledged save');
    assert.equal(byAction.backup_created || 0, acked.backup_created, 'one trail entry per backup');
    assert.equal(acked.assessment_saved, CLIENTS * SAVES);
    for (let c = 1; c < CLIENTS; c++) {
      assert.equal(data.assessments.find((a) => a.id === own[c].id).values[FIELD], lastOwn[c], `client ${c}'s last save on its own record`);
    }
    assert.ok(sharedSent.has(data.assessments.find((a) => a.id === shared.id).values[FIELD]), 'the shared record holds a value one save sent');
  } finally {
    const stopped = await app.stop();
    fs.rmSync(dirs.root, { recursive: true, force: true });
    assert.equal(stopped.code, 0, 'a clean stop after the load');
  }
});
