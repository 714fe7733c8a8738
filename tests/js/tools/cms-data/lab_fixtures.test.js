'use strict';
// The lifecycle lab's fictional records: built from the field index and the hand-chosen answers.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const TOOLS = path.join(__dirname, '..', '..', '..', '..', 'tools', 'cms-data');
const WEB = path.join(__dirname, '..', '..', '..', '..', 'web');
const lab = require(path.join(TOOLS, 'lab-fixtures.js'));
const answers = require(path.join(TOOLS, 'lab-answers.js'));
const fieldMeta = JSON.parse(fs.readFileSync(path.join(WEB, 'cms_fieldmeta_v302.json'), 'utf8'));

test('the committed records are exactly what the committed field index and answers give', () => {
  const committed = fs.readFileSync(path.join(WEB, 'pass3_fixtures.json'), 'utf8');
  assert.equal(committed, lab.fixturesText(lab.buildFixtures(fieldMeta)));
  const fixtures = JSON.parse(committed);
  assert.deepEqual(Object.keys(fixtures), lab.REASONS);
  const byTag = new Map(fieldMeta.map((m) => [m.tag, m]));
  for (const [rfa, record] of Object.entries(fixtures)) {
    const active = fieldMeta.filter((m) => m.rfas.includes(rfa)).sort((a, b) => a.order - b.order).map((m) => m.tag);
    assert.deepEqual(Object.keys(record), active, rfa);
    for (const [tag, value] of Object.entries(record)) assert.equal(lab.fieldProblem(byTag.get(tag), value), null, `${rfa} ${tag}`);
    assert.equal(record.M0100_ASSMT_REASON, rfa);
    assert.equal(record.ITM_SBST_CD, rfa);
    assert.match(record.M0040_PAT_FNAME, /^TEST/);
    assert.match(record.M0040_PAT_LNAME, /^EXAMPLE/);
  }
  assert.equal(fixtures['01'].SFW_PROD_VRSN_CD, '2.9.0');
  assert.equal(fixtures['03'].M0032_ROC_DT, '20261012');
  assert.equal(fixtures['09'].M0906_DC_TRAN_DTH_DT, '20261016');
  assert.equal('M0906_DC_TRAN_DTH_DT' in fixtures['05'], false);
});

test('the builder refuses a field without an answer, an unused answer and a value outside its codes', () => {
  const withAnswers = (change) => {
    const table = { identity: { ...answers.identity }, byReason: structuredClone(answers.byReason), answers: answers.answers.slice() };
    change(table);
    return () => lab.buildFixtures(fieldMeta, table);
  };
  const cases = [
    [(t) => { delete t.identity.SFW_ID; }, /01 SFW_ID: no answer chosen/],
    [(t) => { t.identity.M0064_SSNX = '^'; }, /identity\.M0064_SSNX: never used/],
    [(t) => { t.byReason['04'].M0032_ROC_DT_NAX = '1'; }, /byReason\.04\.M0032_ROC_DT_NAX: not an active field/],
    [(t) => { t.answers.push(['NO_SUCH_TAG', '0']); }, /NO_SUCH_TAG: never used/],
    [(t) => { t.identity.M0018_PHYSICIAN_UK = '2'; }, /M0018_PHYSICIAN_UK "2": not among 0, 1/],
    [(t) => { t.identity.M0010_CCN = '5270011'; }, /M0010_CCN "5270011": longer than 6/],
    [(t) => { t.identity.SFW_NAME = 'KAVEL\tLAB'; }, /SFW_NAME "KAVEL\tLAB": non-ASCII/],
    [(t) => { t.byReason['08'].M0020_PAT_ID = ''; }, /08 M0020_PAT_ID "": no value/],
  ];
  for (const [change, message] of cases) assert.throws(withAnswers(change), message);
});
