#!/usr/bin/env node
'use strict';
// Runs the --check of every data tool, from wherever this copy of the repository is: the committed
// files each one makes or reads must still agree with the CMS source. Reports every check and
// exits 1 when any failed. The test command runs this.
const path = require('path');
const { spawnSync } = require('child_process');

const REPO = path.resolve(__dirname, '..');

// [what is checked, the tool]
const CHECKS = [
  ['embedded CMS data files', 'tools/cms-data/generate.js'],
  ['skip-pattern edit texts', 'tools/edit-texts/skip_edit_texts.js'],
  ['edit ids, severities and items of the check modules', 'tools/edit-texts/engine_edits_texts.js'],
];

function main() {
  let failed = 0;
  for (const [what, tool] of CHECKS) {
    process.stdout.write(`-- ${what} (${tool} --check)\n`);
    const run = spawnSync(process.execPath, [path.join(REPO, tool), '--check'], { stdio: 'inherit' });
    if (run.status !== 0) failed++;
  }
  if (failed) process.stderr.write(`${failed} of ${CHECKS.length} data checks failed\n`);
  return failed ? 1 : 0;
}

if (require.main === module) process.exitCode = main();

module.exports = { CHECKS };
