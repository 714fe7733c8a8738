'use strict';
// Answers for the benchmarks' drafts, built from the catalog and the CMS fixtures the page ships.
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '../..');
const catalog = JSON.parse(fs.readFileSync(path.join(ROOT, 'web/catalog.json'), 'utf8'));
const fixtures = JSON.parse(fs.readFileSync(path.join(ROOT, 'web/pass3_fixtures.json'), 'utf8'));

/** Every SOC item of the catalog answered (first option, a text, a date), with the CMS fixture of RFA 01. */
function fullSocValues() {
  const values = {};
  for (const item of catalog.items) {
    if (item.timepoints && !item.timepoints.includes('SOC')) continue;
    const options = (item.options || []).map((o) => (Array.isArray(o) ? o[0] : o && typeof o === 'object' ? o.value : o));
    if (item.type === 'multi') values[item.code] = options.length ? [String(options[0])] : [];
    else if (item.type === 'date') values[item.code] = '2026-03-02';
    else if (options.length) values[item.code] = String(options[0]);
    else values[item.code] = 'Synthetic answer';
  }
  Object.assign(values, fixtures['01']);
  values.M0100 = '1';
  values.M0100_ASSMT_REASON = '01';
  return values;
}

module.exports = { fullSocValues };
