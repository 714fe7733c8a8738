#!/usr/bin/env node
/*
 * Copies the CMS wording of the 48 skip-pattern edits into the rule tables of
 * web/cms_verified_edits_v23.js and web/cms_skip_unified_v302.js, together with the SHA-256 of
 * each text, so that the texts are derived from the CMS source rather than typed.
 *
 *   node tools/edit-texts/skip_edit_texts.js [--check] [registry.json]
 *
 * The source is the public registry derivative of the CMS v3.02.0 package (edits["-<id>"].text);
 * by default registry.json in the CMS source folder (found as tools/shared/cms-source.js
 * describes). --check rewrites nothing
 * and exits non-zero when a table's text or hash differs from the source.
 *
 * A rule in those tables is an object literal that starts with `id: '<4 digits>'` and carries, in
 * this order, `sha256: '<hex>'` and `text: "<json string>"` lines; only those two members change.
 */
'use strict';

const fs = require('fs');
const path = require('path');
const crypto = require('crypto');

const location = require('../shared/cms-source');

const REPO = location.REPO_ROOT;
const FILES = ['web/cms_verified_edits_v23.js', 'web/cms_skip_unified_v302.js'];

function main(argv) {
  const check = argv.includes('--check');
  const registryPath = location.sourceFile('registry.json', argv.find((a) => !a.startsWith('--')));
  if (!registryPath) {
    console.error(location.notFound(['registry.json']));
    return 1;
  }
  const registry = JSON.parse(fs.readFileSync(registryPath, 'utf8'));
  const edits = registry.edits || {};
  let stale = 0;
  let total = 0;

  for (const rel of FILES) {
    const file = path.join(REPO, rel);
    const before = fs.readFileSync(file, 'utf8');
    const rule = /(\{\s*id: '(\d{4})',[\s\S]*?sha256: )'[0-9a-f]*'(,\s*text: )"(?:[^"\\]|\\.)*"/g;
    const after = before.replace(rule, (whole, head, id, mid) => {
      total++;
      const entry = edits['-' + id];
      if (!entry || typeof entry.text !== 'string') throw new Error(rel + ': edit ' + id + ' has no text in the source');
      const hash = crypto.createHash('sha256').update(entry.text, 'utf8').digest('hex');
      return head + "'" + hash + "'" + mid + JSON.stringify(entry.text);
    });
    if (after !== before) {
      stale++;
      if (check) console.error(rel + ': edit texts differ from the source');
      else fs.writeFileSync(file, after);
    }
  }
  if (total !== 48) {
    console.error('expected 48 rules in the tables, found ' + total);
    return 1;
  }
  if (check && stale) return 1;
  console.log((check ? 'checked ' : 'wrote ') + total + ' edit texts');
  return 0;
}

process.exitCode = location.runTool('skip_edit_texts', main);
