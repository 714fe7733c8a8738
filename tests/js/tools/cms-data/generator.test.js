'use strict';
// The generator itself: its CSV reading and the --check mode that guards the committed files.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const TOOLS = path.join(__dirname, '..', '..', '..', '..', 'tools', 'cms-data');
const { parseCSV, decodeWindows1252, locateSource } = require(path.join(TOOLS, 'cms-source.js'));
const generate = require(path.join(TOOLS, 'generate.js'));
const SOURCE = locateSource(generate.REPO_ROOT);
const { testWithInput } = require('../../support/inputs.js');
const NO_SOURCE = SOURCE ? null : 'CMS source tables not found on this machine';
const WEB = path.join(generate.REPO_ROOT, 'web');

function sink() {
  const chunks = [];
  return { write: (s) => { chunks.push(String(s)); }, text: () => chunks.join('') };
}

function copyOfWeb() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-cms-data-'));
  for (const name of generate.OUTPUT_FILES) fs.copyFileSync(path.join(WEB, name), path.join(dir, name));
  return dir;
}

function runCheck(webDir, sourceDir) {
  const stdout = sink();
  const stderr = sink();
  const code = generate.main(['--check'], { webDir, sourceDir, stdout, stderr });
  return { code, out: stdout.text(), err: stderr.text() };
}

test('CSV reader: quoting, line ends and malformed input', () => {
  assert.deepEqual(parseCSV('a,b\r\n"x, y","say ""hi"""\r\n', 't'), [['a', 'b'], ['x, y', 'say "hi"']]);
  assert.deepEqual(parseCSV('a,b\n1,\n', 't'), [['a', 'b'], ['1', '']]);
  assert.deepEqual(parseCSV('a\r\n"two\r\nlines"', 't'), [['a'], ['two\r\nlines']]);
  assert.deepEqual(parseCSV('a,b\r\n,\r\n', 't'), [['a', 'b'], ['', '']]);
  assert.throws(() => parseCSV('a\r\n"open', 't'), /unterminated/);
  assert.throws(() => parseCSV('a\r\n"x"y\r\n', 't'), /after closing quote/);
  assert.throws(() => parseCSV('a\r\nx"y\r\n', 't'), /quote inside/);
});

test('Windows-1252 decoding of the high range', () => {
  assert.equal(decodeWindows1252(Buffer.from([0x93, 0x61, 0x94, 0x20, 0x96, 0x20, 0xe9, 0x80])), '“a” – é€');
});

testWithInput('--check passes on the committed files and regenerates byte for byte', NO_SOURCE, () => {
  const r = runCheck(WEB, SOURCE);
  assert.equal(r.code, 0, r.err);
  assert.match(r.out, /regenerate byte for byte/);
  assert.match(r.out, /every stated count holds/);
});

testWithInput('--check names a stale file', NO_SOURCE, () => {
  const dir = copyOfWeb();
  try {
    const file = path.join(dir, 'cms_fieldmeta_v302.json');
    fs.writeFileSync(file, fs.readFileSync(file, 'utf8').replace('"CORRECTION_NUM"', '"CORRECTION_NO"'));
    const r = runCheck(dir, SOURCE);
    assert.equal(r.code, 1);
    assert.match(r.err, /web\/cms_fieldmeta_v302\.json is stale/);
    assert.match(r.err, /CORRECTION_NUM/);
    // A CRLF copy holds the same values but is not the committed byte layout.
    fs.copyFileSync(path.join(WEB, 'cms_fieldmeta_v302.json'), file);
    fs.writeFileSync(path.join(dir, 'catalog.json'), fs.readFileSync(path.join(WEB, 'catalog.json'), 'utf8').replace(/\n/g, '\r\n'));
    assert.match(runCheck(dir, SOURCE).err, /web\/catalog\.json is stale/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('without the tables --check fails in one line, and still checks every count of the committed files', () => {
  const dir = copyOfWeb();
  try {
    const ok = runCheck(dir, null);
    assert.equal(ok.code, 1);
    assert.match(ok.err, /^FAIL CMS source not found: no itm_mstr\.csv and itm_val\.csv in .*; only the counts of the committed files were checked\n$/);
    assert.match(ok.out, /every stated count holds/);

    // One CMS field flagged for one more reason breaks the per-reason count.
    const ref = path.join(dir, 'cms_v302_reference.js');
    const original = fs.readFileSync(ref, 'utf8');
    fs.writeFileSync(ref, original.replace('"rfas":["01","03"],"choices":[["0","Adequate', '"rfas":["01","03","04"],"choices":[["0","Adequate'));
    const bad = runCheck(dir, null);
    assert.equal(bad.code, 1);
    assert.match(bad.err, /FAIL reference fields active for reason 04: 88, expected 87/);
    fs.writeFileSync(ref, original);

    // The page copy of the catalog drifting from the server copy.
    const script = path.join(dir, 'catalog.js');
    fs.writeFileSync(script, fs.readFileSync(script, 'utf8').replace('"label":"CMS Certification Number"', '"label":"CCN"'));
    assert.match(runCheck(dir, null).err, /catalog\.js and catalog\.json decode to different values/);

    fs.rmSync(script);
    assert.match(runCheck(dir, null).err, /web\/catalog\.js is missing/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
