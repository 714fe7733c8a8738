'use strict';
// Every edit the modules implement exists in the public CMS source with the severity the modules
// report and reads exactly the items CMS links to it.
const assert = require('node:assert/strict');
const path = require('path');
const { execFileSync } = require('child_process');

const REPO = path.resolve(__dirname, '..', '..', '..', '..');
const location = require(path.join(REPO, 'tools', 'shared', 'cms-source.js'));
const { testWithInput } = require('../../support/inputs.js');
const SOURCE = location.sourceFile('registry.json');

testWithInput('implemented edits agree with the CMS source', SOURCE ? null : location.notFound(['registry.json']), () => {
  const script = path.join(REPO, 'tools', 'edit-texts', 'engine_edits_texts.js');
  let output;
  try {
    output = execFileSync(process.execPath, [script, '--check', SOURCE], { encoding: 'utf8' });
  } catch (err) {
    assert.fail(String(err.stdout || err.message).split('\n\n').pop());
  }
  assert.match(output, /every id is in the source with its CMS severity and its CMS items/);
});
