'use strict';
// Every edit the modules implement exists in the public CMS source with the severity the modules
// report and reads exactly the items CMS links to it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const REPO = path.resolve(__dirname, '..', '..', '..');
const SOURCE = [process.env.HALVANE_CMS_SOURCE, path.resolve(REPO, '..', 'shared', 'cms-source'), '/work/shared/cms-source']
  .filter(Boolean).map((dir) => path.join(dir, 'registry.json')).find((file) => fs.existsSync(file));

test('implemented edits agree with the CMS source', { skip: SOURCE ? false : 'CMS source tables (cms-source/registry.json) not available' }, () => {
  const script = path.join(REPO, 'tools', 'edit-texts', 'engine_edits_texts.js');
  let output;
  try {
    output = execFileSync(process.execPath, [script, '--check', SOURCE], { encoding: 'utf8' });
  } catch (err) {
    assert.fail(String(err.stdout || err.message).split('\n\n').pop());
  }
  assert.match(output, /every id is in the source with its CMS severity and its CMS items/);
});
