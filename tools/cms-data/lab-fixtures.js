'use strict';
// Builds web/pass3_fixtures.json, the lifecycle lab's eight complete fictional records, from the
// field index records (the content of web/cms_fieldmeta_v302.json) and the hand-chosen answers of
// lab-answers.js. Each record holds exactly the fields active for its reason, in record layout
// order, every value non-empty, within its length and among its codes; the generator refuses to
// produce a record that the server's record checks would refuse.

const ANSWERS = require('./lab-answers');

const REASONS = ['01', '03', '04', '05', '06', '07', '08', '09'];
const FIELDS_PER_REASON = { '01': 292, '03': 268, '04': 87, '05': 87, '06': 78, '07': 78, '08': 59, '09': 251 };

function answerFor(table, rfa, tag, used) {
  const own = table.byReason[rfa] || {};
  if (Object.prototype.hasOwnProperty.call(own, tag)) {
    used.add(`byReason.${rfa}.${tag}`);
    return own[tag];
  }
  if (Object.prototype.hasOwnProperty.call(table.identity, tag)) {
    used.add(`identity.${tag}`);
    return table.identity[tag];
  }
  for (let i = 0; i < table.answers.length; i++) {
    const [pattern, value] = table.answers[i];
    if (pattern instanceof RegExp ? pattern.test(tag) : pattern === tag) {
      used.add(`answers[${i}]`);
      return value;
    }
  }
  return undefined;
}

// The checks the server applies to every field of a record before it writes its XML.
function fieldProblem(meta, value) {
  if (typeof value !== 'string' || value === '') return 'no value';
  if (!/^[\x20-\x7e]+$/.test(value)) return 'non-ASCII or control character';
  if (meta.length > 0 && value.length > meta.length) return `longer than ${meta.length}`;
  if ((meta.kind === 'Code' || meta.kind === 'Checklist') && meta.choices.length && !meta.choices.includes(value)) {
    return `not among ${meta.choices.join(', ')}`;
  }
  return null;
}

// fieldMeta: the list of field index records. Throws with every problem found.
function buildFixtures(fieldMeta, table = ANSWERS) {
  const ordered = fieldMeta.slice().sort((a, b) => a.order - b.order);
  const problems = [];
  const used = new Set();
  const fixtures = {};
  for (const rfa of REASONS) {
    const record = {};
    for (const meta of ordered.filter((m) => m.rfas.includes(rfa))) {
      const value = answerFor(table, rfa, meta.tag, used);
      if (value === undefined) {
        problems.push(`${rfa} ${meta.tag}: no answer chosen`);
        continue;
      }
      const problem = fieldProblem(meta, value);
      if (problem) problems.push(`${rfa} ${meta.tag} "${value}": ${problem}`);
      record[meta.tag] = value;
    }
    const count = Object.keys(record).length;
    if (count !== FIELDS_PER_REASON[rfa]) problems.push(`${rfa}: ${count} active fields, expected ${FIELDS_PER_REASON[rfa]}`);
    fixtures[rfa] = record;
  }
  // An answer no record uses is a stale or misspelt entry.
  for (const [rfa, own] of Object.entries(table.byReason)) {
    for (const tag of Object.keys(own)) if (!used.has(`byReason.${rfa}.${tag}`)) problems.push(`byReason.${rfa}.${tag}: not an active field`);
  }
  for (const tag of Object.keys(table.identity)) if (!used.has(`identity.${tag}`)) problems.push(`identity.${tag}: never used`);
  table.answers.forEach(([pattern], i) => { if (!used.has(`answers[${i}]`)) problems.push(`answers[${i}] ${pattern}: never used`); });
  if (problems.length) throw new Error(`lab fixtures: ${problems.join('; ')}`);
  return fixtures;
}

// Two-space indented JSON, one field per line, reasons in list order and fields in layout order.
function fixturesText(fixtures) {
  return JSON.stringify(fixtures, null, 2) + '\n';
}

module.exports = { buildFixtures, fixturesText, fieldProblem, REASONS, FIELDS_PER_REASON };
