#!/usr/bin/env node
'use strict';
/*
 * Crash safety: N times, start the program on one profile, let clients save continuously (one
 * writer on odd runs, eight on even ones, each on its own assessment), and kill the program with
 * SIGKILL at a random moment. The next start must find a store that decrypts and parses, holding
 * for every writer a value one of its saves produced, no older than its last acknowledged save,
 * and no temporary file left beside it.
 *
 *   node tests/robustness/crash_safety.js [--runs 500] [--fresh-every 50] [--seed 1]
 * Prints the counts; exits 1 when any is not zero. The profile starts afresh every
 * --fresh-every runs so the growing activity trail does not slow the later runs down.
 */
const fs = require('node:fs');
const path = require('node:path');
const S = require('./support.js');

function option(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  return i !== -1 && i + 1 < process.argv.length ? Number(process.argv[i + 1]) : fallback;
}
const RUNS = option('runs', 500);
const FRESH_EVERY = option('fresh-every', 50);
let seed = option('seed', 1);
const random = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
const FIELD = 'M0018';  // a free-text answer that no rule fills or changes
const WRITERS = 8;

// Saves are numbered "<run>-<n>": later runs and later saves of a run compare greater.
const order = (value) => { if (value === 'start') return -1; const [run, n] = String(value).split('-').map(Number); return run * 1e6 + n; };
const temporaries = (dirs) => (fs.existsSync(dirs.store) ? fs.readdirSync(dirs.store).filter((n) => n.endsWith('.tmp')) : []);

async function arrange(app) {
  const records = [];
  for (let w = 0; w < WRITERS; w++) {
    const p = await S.call(app, 'save_patient', { first: 'Crash', last: 'Writer' + w, patient_id: 'SYN-CR-' + w });
    const a = await S.call(app, 'save_assessment', { patientId: p.json.id, values: { M0100: '1', [FIELD]: 'start' } });
    if (!a.json || !a.json.ok) throw new Error('arranging failed: ' + (a.body || a.error));
    records.push({ id: a.json.id, patientId: p.json.id, acked: 'start', ackedSeq: -1, sent: new Set(['start']) });
  }
  return records;
}

async function main() {
  const counts = { runs: 0, badStores: 0, lostAcknowledged: 0, unknownValues: 0, leftoverTemporaries: 0, acknowledgedSaves: 0, startFailures: 0 };
  let dirs = null, records = null, app = null;
  const began = Date.now();
  for (let run = 0; run < RUNS; run++) {
    if (run % FRESH_EVERY === 0) {
      if (app) await app.stop();
      if (dirs) fs.rmSync(dirs.root, { recursive: true, force: true });
      dirs = S.makeProfile('halvane-crash-');
      app = await S.start(dirs);
      records = await arrange(app);
    } else {
      try { app = await S.start(dirs); } catch (e) { counts.startFailures++; console.log(`run ${run}: start failed: ${e.message}`); continue; }
      // What the killed run left: checked by this start, before anything is written.
      const left = temporaries(dirs);
      counts.leftoverTemporaries += left.length;
      const state = await S.call(app, 'get_state');
      if (!state.json || !state.json.ok) {
        counts.badStores++;
        console.log(`run ${run}: bad store: ${state.body ? state.body.toString().slice(0, 160) : state.error}`);
        await app.kill();
        fs.rmSync(dirs.root, { recursive: true, force: true });
        dirs = S.makeProfile('halvane-crash-'); app = await S.start(dirs); records = await arrange(app);
      } else {
        for (const r of records) {
          const stored = state.json.data.assessments.find((a) => a.id === r.id);
          const value = stored && stored.values ? stored.values[FIELD] : undefined;
          if (!r.sent.has(value)) { counts.unknownValues++; console.log(`run ${run}: ${r.id} holds ${JSON.stringify(value)}, which no save sent`); }
          const seq = order(value);
          if (seq < r.ackedSeq) { counts.lostAcknowledged++; console.log(`run ${run}: ${r.id} holds ${value}, older than acknowledged ${r.acked}`); }
          // What the store holds is the base of the next run's checks.
          r.acked = value; r.ackedSeq = seq; r.sent = new Set([value]);
        }
      }
    }
    counts.runs++;
    const writers = run % 2 === 0 ? records.slice(0, 1) : records;
    let stop = false, seq = 0;
    const loop = async (r) => {
      while (!stop) {
        const value = `${run}-${seq++}`;
        r.sent.add(value);
        const answer = await S.call(app, 'save_assessment', { id: r.id, patientId: r.patientId, values: { M0100: '1', [FIELD]: value } });
        if (answer.json && answer.json.ok) { r.acked = value; r.ackedSeq = order(value); counts.acknowledgedSaves++; }
      }
    };
    const running = writers.map(loop);
    await new Promise((r) => setTimeout(r, 20 + random() * 300));
    await app.kill();
    stop = true;
    await Promise.all(running);
    app = null;
    if ((run + 1) % 50 === 0) console.log(`${run + 1} runs, ${((Date.now() - began) / 1000).toFixed(0)} s: ${JSON.stringify(counts)}`);
  }
  // The last kill is checked by one more start.
  if (dirs) {
    app = await S.start(dirs);
    counts.leftoverTemporaries += temporaries(dirs).length;
    const state = await S.call(app, 'get_state');
    if (!state.json || !state.json.ok) counts.badStores++;
    await app.stop();
    fs.rmSync(dirs.root, { recursive: true, force: true });
  }
  console.log(`crash safety: ${counts.runs} kills (one and eight writers alternating), ${counts.acknowledgedSaves} acknowledged saves, ` +
    `${counts.badStores} bad stores, ${counts.lostAcknowledged} lost acknowledged saves, ${counts.unknownValues} values no save sent, ` +
    `${counts.leftoverTemporaries} temporary files left after the next start, ${counts.startFailures} failed starts (${((Date.now() - began) / 1000).toFixed(0)} s)`);
  process.exit(counts.badStores || counts.lostAcknowledged || counts.unknownValues || counts.leftoverTemporaries || counts.startFailures ? 1 : 0);
}

main().catch((e) => { console.error(e); process.exit(2); });
