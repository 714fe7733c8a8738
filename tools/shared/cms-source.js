'use strict';
// Where the public CMS OASIS-E2 v3.02.0 tables are on this machine, for every data tool and the
// tests that run them. Looked at in this order:
//   1. HALVANE_CMS_SOURCE, when set (then the only place: a wrong setting is reported instead of
//      quietly building from another copy);
//   2. ../shared/cms-source beside the repository (a checkout in the team's usual folder);
//   3. /work/shared/cms-source (the machine's copy, which a clone in any other folder still finds).
// A folder counts only when it holds every file the caller needs.
const fs = require('fs');
const path = require('path');

const REPO_ROOT = path.resolve(__dirname, '..', '..');
const MACHINE_COPY = '/work/shared/cms-source';

function candidates(env = process.env, repoRoot = REPO_ROOT) {
  if (env.HALVANE_CMS_SOURCE) return [path.resolve(env.HALVANE_CMS_SOURCE)];
  return [path.resolve(repoRoot, '..', 'shared', 'cms-source'), MACHINE_COPY];
}

// The first candidate folder holding all of `files`, or null.
function locate(files, env = process.env, repoRoot = REPO_ROOT) {
  return candidates(env, repoRoot).find((dir) => files.every((f) => fs.existsSync(path.join(dir, f)))) || null;
}

// One line for the user when nothing was found.
function notFound(files, env = process.env, repoRoot = REPO_ROOT) {
  const where = env.HALVANE_CMS_SOURCE ? `HALVANE_CMS_SOURCE=${env.HALVANE_CMS_SOURCE}` : candidates(env, repoRoot).join(', ');
  return `CMS source not found: no ${files.join(' and ')} in ${where} (set HALVANE_CMS_SOURCE to the folder that holds the CMS tables)`;
}

// The file the user named, else `name` in the located folder; null when there is none.
function sourceFile(name, given, env = process.env, repoRoot = REPO_ROOT) {
  if (given) return path.resolve(given);
  const dir = locate([name], env, repoRoot);
  return dir ? path.join(dir, name) : null;
}

// Runs a tool's main(argv) -> exit code, turning any failure into one line on standard error
// (a missing or unreadable source is the user's to fix, not a stack trace to read).
function runTool(name, main, argv = process.argv.slice(2)) {
  try {
    return main(argv);
  } catch (e) {
    process.stderr.write(`${name}: ${e && e.message ? e.message.split('\n')[0] : String(e)}\n`);
    return 1;
  }
}

module.exports = { REPO_ROOT, candidates, locate, notFound, sourceFile, runTool };
