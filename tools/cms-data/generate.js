#!/usr/bin/env node
'use strict';
// Generates every embedded CMS data file of web/ from the public CMS OASIS-E2 v3.02.0 tables:
//
//   web/cms_v302_reference.js        OASIS_CMS_V302, the page's table of the 441 non-filler items
//   web/cms_order_v302.js            OASIS_CMS_ORDER_V302, the item sequence
//   web/cms_fieldmeta_v302.json      the server's field index (control and assessment fields)
//   web/cms_print_reference_v302.json  the print reference (assessment fields)
//   web/catalog.json, web/catalog.js the item catalog, for the server and for the page
//   web/pass3_fixtures.json          the lifecycle lab's eight fictional records (lab-answers.js)
//
// Usage: node tools/cms-data/generate.js            write the files
//        node tools/cms-data/generate.js --check    regenerate in memory; fail on a stale file or
//                                                   on any count the data must meet
//
// The tables are found through HALVANE_CMS_SOURCE (the only place looked at when it is set), else
// ../shared/cms-source beside the working tree, else /work/shared/cms-source. archiveSHA256 is the CMS package digest quoted in that
// folder's README (the ZIP itself is not kept); csvMasterSHA256 and csvValuesSHA256 are the
// SHA-256 of the itm_mstr.csv and itm_val.csv files found there: they identify the tables these
// files were built from. Without the tables, --check still verifies every count on the committed
// files and says that the byte-for-byte comparison was skipped.

const fs = require('fs');
const path = require('path');
const { TABLES, locateSource, loadSource } = require('./cms-source');
const location = require('../shared/cms-source');
const ref = require('./reference-files');
const cat = require('./catalog-file');
const { parseOutputs, checkAll } = require('./checks');
const lab = require('./lab-fixtures');

const REPO_ROOT = path.resolve(__dirname, '..', '..');
const WEB = path.join(REPO_ROOT, 'web');

const OUTPUT_FILES = [
  'cms_v302_reference.js',
  'cms_order_v302.js',
  'cms_fieldmeta_v302.json',
  'cms_print_reference_v302.json',
  'catalog.json',
  'catalog.js',
  'pass3_fixtures.json',
];

function render(source) {
  const catalog = cat.buildCatalog(source);
  return {
    'cms_v302_reference.js': ref.referenceScript(ref.buildReferenceData(source)),
    'cms_order_v302.js': ref.orderScript(ref.buildOrderData(source)),
    'cms_fieldmeta_v302.json': ref.fieldMetaText(ref.buildFieldMeta(source)),
    'cms_print_reference_v302.json': ref.printReferenceText(ref.buildPrintReference(source)),
    'catalog.json': cat.catalogJSONText(catalog),
    'catalog.js': cat.catalogScriptText(catalog),
    'pass3_fixtures.json': lab.fixturesText(lab.buildFixtures(ref.buildFieldMeta(source))),
  };
}

function firstDifference(expected, actual) {
  const a = expected.split('\n');
  const b = actual.split('\n');
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    if (a[i] !== b[i]) {
      const clip = (s) => (s === undefined ? '(end of file)' : s.length > 160 ? s.slice(0, 160) + '…' : s);
      return `line ${i + 1}: expected ${clip(a[i])}\n    found    ${clip(b[i])}`;
    }
  }
  return 'line endings or encoding differ';
}

// Options (for tests): webDir, the folder of the committed files; sourceDir, the CMS tables
// folder, or null for "not found" (otherwise it is located as described above).
function main(argv, options = {}) {
  const out = options.stdout || process.stdout;
  const err = options.stderr || process.stderr;
  const webDir = options.webDir || WEB;
  const check = argv.includes('--check');
  const unknown = argv.filter((a) => a !== '--check');
  if (unknown.length) {
    err.write('usage: node tools/cms-data/generate.js [--check]\n');
    return 2;
  }
  const env = options.env || process.env;
  const dir = options.sourceDir !== undefined ? options.sourceDir : locateSource(REPO_ROOT, env);

  let outputs = null;
  if (dir) {
    try {
      outputs = render(loadSource(dir));
    } catch (e) {
      err.write(`cannot build from ${dir}: ${e.message}\n`);
      return 1;
    }
  }

  if (!check) {
    if (!outputs) {
      err.write(`${location.notFound(TABLES, env, REPO_ROOT)}\n`);
      return 1;
    }
    const failures = checkAll(parseOutputs(outputs));
    if (failures.length) {
      err.write(`nothing written: a count does not hold\n  ${failures.join('\n  ')}\n`);
      return 1;
    }
    fs.mkdirSync(webDir, { recursive: true });
    for (const name of OUTPUT_FILES) fs.writeFileSync(path.join(webDir, name), outputs[name]);
    out.write(`wrote ${OUTPUT_FILES.length} files to ${path.relative(process.cwd(), webDir) || '.'} from ${dir}\n`);
    return 0;
  }

  const committed = {};
  for (const name of OUTPUT_FILES) {
    const file = path.join(webDir, name);
    if (!fs.existsSync(file)) {
      err.write(`FAIL web/${name} is missing\n`);
      return 1;
    }
    committed[name] = fs.readFileSync(file);
  }
  if (outputs) {
    for (const name of OUTPUT_FILES) {
      const expected = Buffer.from(outputs[name], 'utf8');
      if (!expected.equals(committed[name])) {
        err.write(`FAIL web/${name} is stale (run node tools/cms-data/generate.js)\n  ${firstDifference(outputs[name], committed[name].toString('utf8'))}\n`);
        return 1;
      }
    }
    out.write(`ok: ${OUTPUT_FILES.length} files regenerate byte for byte from ${dir}\n`);
  } else {
    // The counts of the committed files are still worth reporting, but a check that could not
    // regenerate the files has not passed.
    err.write(`FAIL ${location.notFound(TABLES, env, REPO_ROOT)}; only the counts of the committed files were checked\n`);
  }
  let failures;
  try {
    const texts = {};
    for (const name of OUTPUT_FILES) texts[name] = committed[name].toString('utf8');
    failures = checkAll(parseOutputs(texts));
  } catch (e) {
    failures = [e.message];
  }
  if (failures.length) {
    err.write(`FAIL ${failures[0]}\n`);
    if (failures.length > 1) err.write(`  (${failures.length - 1} further failures)\n  ${failures.slice(1).join('\n  ')}\n`);
    return 1;
  }
  out.write('ok: every stated count holds\n');
  return outputs ? 0 : 1;
}

if (require.main === module) {
  process.exitCode = main(process.argv.slice(2));
}

module.exports = { render, OUTPUT_FILES, main, REPO_ROOT };
