'use strict';
// Every data tool's --check, run from a copy of the repository in a folder of its own (no shared
// CMS folder beside it), the way a fresh clone anywhere runs them: with the CMS source each passes,
// without it each fails with one line on standard error and no stack trace.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const REPO = path.resolve(__dirname, '..', '..', '..');
const { CHECKS } = require(path.join(REPO, 'tools', 'check.js'));
const location = require(path.join(REPO, 'tools', 'shared', 'cms-source.js'));
const { testWithInput } = require('../support/inputs.js');

const SOURCE = location.locate(['itm_mstr.csv', 'itm_val.csv', 'registry.json']);

function copyElsewhere() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-clone-'));
  const clone = path.join(dir, 'repo');
  for (const part of ['tools', 'web', path.join('tests', 'fixtures')]) fs.cpSync(path.join(REPO, part), path.join(clone, part), { recursive: true });
  return { dir, clone };
}

function run(clone, tool, env) {
  const clean = Object.fromEntries(Object.entries(process.env).filter(([k]) => k !== 'HALVANE_CMS_SOURCE'));
  return spawnSync(process.execPath, [path.join(clone, tool), '--check'], { encoding: 'utf8', env: Object.assign(clean, env) });
}

testWithInput('each data check passes from a copy in another folder and fails in one line without the source',
  SOURCE ? null : location.notFound(['itm_mstr.csv', 'itm_val.csv', 'registry.json']), () => {
    const { dir, clone } = copyElsewhere();
    try {
      // The machine's copy is found by the search itself; any other place is named explicitly.
      const found = SOURCE === '/work/shared/cms-source' ? {} : { HALVANE_CMS_SOURCE: SOURCE };
      const missing = { HALVANE_CMS_SOURCE: path.join(dir, 'no-such-folder') };
      for (const [what, tool] of CHECKS) {
        const ok = run(clone, tool, found);
        assert.equal(ok.status, 0, what + ': ' + ok.stderr);
        const bad = run(clone, tool, missing);
        assert.equal(bad.status, 1, what);
        const lines = bad.stderr.trimEnd().split('\n');
        assert.equal(lines.length, 1, what + ': ' + bad.stderr);
        assert.match(lines[0], /CMS source not found: no .* in HALVANE_CMS_SOURCE=/, what);
        assert.doesNotMatch(bad.stderr, /\n\s+at /, what);
      }
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
