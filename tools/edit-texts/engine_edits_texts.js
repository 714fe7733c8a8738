#!/usr/bin/env node
/*
 * Sets the CMS wording of every edit that the field, format, conditional and consistency modules
 * implement beside what each module does with it, so a reviewer can compare the two line by line.
 *
 *   node tools/edit-texts/engine_edits_texts.js [--check] [--json FILE] [registry.json]
 *
 * The source is the public registry derivative of the CMS v3.02.0 package (edits["-<id>"]); by
 * default registry.json in the CMS source folder (found as tools/shared/cms-source.js describes).
 * The report goes to standard output. --json also writes {id: {type, severity, text, sourceFile, usedBy}} for the implemented
 * ids. --check exits non-zero when an implemented id is missing from the source, when a module
 * reports it with a severity other than the CMS severity (Fatal -> error, Warning -> warning), or
 * when the items a module's rules read differ from the items that CMS links to the edit (the
 * reason item aside, which the modules read for every reason-dependent rule).
 * POLICY24 is the program's own safeguard and has no CMS text.
 */
'use strict';

const fs = require('fs');
const path = require('path');

const location = require('../shared/cms-source');

const REPO = location.REPO_ROOT;
const web = (file) => require(path.join(REPO, 'web', file));

// [module label, id, severity the module reports]
function implemented() {
  const out = [];
  const edits = web('cms_edits_v302.js');
  for (const id of edits.known) out.push(['cms_edits_v302', id, edits.warnings.includes(id) ? 'warning' : 'error']);
  for (const e of web('cms_format_v302.js').edits) {
    if (e.items.length > 0) out.push(['cms_format_v302', e.id, e.cmsSeverity === 'warning' ? 'warning' : 'error']);
  }
  for (const id of web('cms_conditional_v302.js').edits) out.push(['cms_conditional_v302', id, 'error']);
  const pass4 = web('cms_pass4.js');
  for (const id of new Set([...pass4.rules.map((r) => r.id), ...pass4.sequenceChecks])) {
    out.push(['cms_pass4', id, pass4.warnings.includes(id) ? 'warning' : 'error']);
  }
  const pass5 = new Map();
  for (const r of web('cms_pass5.js').rules) pass5.set(r.id, r.severity);
  for (const [id, severity] of pass5) out.push(['cms_pass5', id, severity]);
  for (const id of new Set(web('cms_pass6.js').rules.map((r) => r.id))) out.push(['cms_pass6', id, 'error']);
  return out;
}

// id -> tags the module's rules read, where the module publishes them.
function itemsRead() {
  const out = new Map();
  const add = (id, tags) => {
    if (!out.has(id)) out.set(id, new Set());
    for (const tag of tags) out.get(id).add(tag);
  };
  for (const e of web('cms_format_v302.js').edits) if (e.items.length > 0) add(e.id, e.items);
  for (const r of web('cms_pass4.js').rules) add(r.id, r.fields);
  for (const r of web('cms_pass5.js').rules) add(r.id, r.fields);
  for (const r of web('cms_pass6.js').rules) add(r.id, [r.parent, ...r.children]);
  return out;
}

function cmsLinks(registry) {
  const out = new Map();
  for (const item of registry.items || []) {
    if (!item.source || item.source.itm_grp_cd === 'Filler') continue;
    for (const edit of item.editIds || []) {
      const id = String(edit).replace(/^-/, '');
      if (!out.has(id)) out.set(id, new Set());
      out.get(id).add(item.source.itm_id);
    }
  }
  return out;
}

function main(argv) {
  const check = argv.includes('--check');
  const jsonAt = argv.indexOf('--json');
  const jsonFile = jsonAt >= 0 ? argv[jsonAt + 1] : null;
  const positional = argv.filter((a, i) => !a.startsWith('--') && (jsonAt < 0 || i !== jsonAt + 1));
  const registryPath = location.sourceFile('registry.json', positional[0]);
  if (!registryPath) {
    process.stderr.write(location.notFound(['registry.json']) + '\n');
    return 1;
  }
  const registry = JSON.parse(fs.readFileSync(registryPath, 'utf8'));
  const edits = registry.edits || {};

  const byId = new Map();
  for (const [label, id, severity] of implemented()) {
    if (!byId.has(id)) byId.set(id, []);
    byId.get(id).push([label, severity]);
  }
  const problems = [];
  const links = cmsLinks(registry);
  for (const [id, tags] of itemsRead()) {
    const linked = links.get(id) || new Set();
    const extra = [...tags].filter((t) => !linked.has(t) && t !== 'M0100_ASSMT_REASON');
    const absent = [...linked].filter((t) => !tags.has(t));
    if (extra.length) problems.push(id + ': reads items CMS does not link to it: ' + extra.join(', '));
    if (absent.length) problems.push(id + ': CMS links items the module does not read: ' + absent.join(', '));
  }
  const json = {};
  const lines = [];
  for (const id of [...byId.keys()].sort()) {
    const uses = byId.get(id);
    const usedBy = uses.map(([label, severity]) => label + ':' + severity).join(', ');
    if (id === 'POLICY24') {
      lines.push(id + '  [' + usedBy + ']  local policy safeguard, no CMS edit');
      continue;
    }
    const source = edits['-' + id];
    if (!source) {
      problems.push(id + ': not in the CMS source');
      lines.push(id + '  [' + usedBy + ']  NOT IN SOURCE');
      continue;
    }
    const expected = source.severity === 'Warning' ? 'warning' : 'error';
    for (const [label, severity] of uses) {
      if (severity !== expected) problems.push(id + ': ' + label + ' reports ' + severity + ', CMS severity is ' + source.severity);
    }
    json[id] = { type: source.type, severity: source.severity, text: source.text, sourceFile: source.sourceFile, usedBy: uses.map(([l]) => l) };
    lines.push(id + '  [' + usedBy + ']  ' + source.type + ' / ' + source.severity + '\n    ' + source.text);
  }
  // The listing is the report; a check only needs the verdict.
  process.stdout.write((check ? '' : lines.join('\n') + '\n\n') + byId.size + ' edit ids implemented; '
    + (problems.length ? problems.length + ' problem(s):\n  ' + problems.join('\n  ') : 'every id is in the source with its CMS severity and its CMS items') + '\n');
  if (jsonFile) fs.writeFileSync(jsonFile, JSON.stringify(json, null, 2) + '\n');
  return check && problems.length ? 1 : 0;
}

process.exitCode = location.runTool('engine_edits_texts', main);
