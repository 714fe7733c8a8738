#!/usr/bin/env node
/*
 * The page's share of one autosave: after every save the page reloads the whole state and parses
 * the answer on its main thread (`res.json()`), then normalises it (the loop of normalizeData in
 * web/app.js) and deep-copies the open draft. This times those steps on a saved get_state answer
 * with the same JavaScript engine family the page runs on (V8), and prints "p50/p95 ms".
 *
 *   node bench/store/page_parse.js get_state.json [--iterations N]
 */
'use strict';

const fs = require('fs');

const file = process.argv[2];
if (!file) {
  console.error('usage: page_parse.js get_state.json [--iterations N]');
  process.exit(2);
}
const at = process.argv.indexOf('--iterations');
const iterations = at > 0 ? Math.max(3, Number(process.argv[at + 1]) || 0) : 15;
const text = fs.readFileSync(file, 'utf8');

function normalize(d) {
  const out = Object.assign({ patients: [], assessments: [], settings: { agency: '', ccn: '' }, audit: [] }, d);
  if (!Array.isArray(out.patients)) out.patients = [];
  if (!Array.isArray(out.assessments)) out.assessments = [];
  if (!out.settings || typeof out.settings !== 'object') out.settings = { agency: '', ccn: '' };
  if (!out.mappingReviews || typeof out.mappingReviews !== 'object') out.mappingReviews = {};
  out.assessments.forEach(a => { if (!a.values || typeof a.values !== 'object') a.values = {}; });
  return out;
}

const times = [];
for (let i = 0; i < iterations + 2; i++) {
  const start = process.hrtime.bigint();
  const r = JSON.parse(text);
  const data = normalize(r.data);
  const draft = data.assessments.length ? JSON.parse(JSON.stringify(data.assessments[0])) : null;
  const took = Number(process.hrtime.bigint() - start) / 1e6;
  if (draft && draft.id === undefined) console.error('assessment without id');
  if (i >= 2) times.push(took);  // the first two runs warm the engine up
}
times.sort((a, b) => a - b);
const pick = (q) => times[Math.min(times.length - 1, Math.round(q * (times.length - 1)))];
console.log(`${pick(0.5).toFixed(1)}/${pick(0.95).toFixed(1)}`);
