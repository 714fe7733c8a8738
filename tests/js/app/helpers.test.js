'use strict';
// Pure helpers of the page shell: escaping, alias twins, the findings CSV, labels and file names.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fs = require('node:fs');
const WEB = path.join(__dirname, '..', '..', '..', 'web');
// The page loads the engine modules and the catalog before the shell; so does this test.
for (const file of ['cms_v302_reference.js', 'cms_reference_checks.js', 'rules.js', 'cms_xml_structure_v302.js']) require(path.join(WEB, file));
globalThis.OASIS_CATALOG = JSON.parse(fs.readFileSync(path.join(WEB, 'catalog.json'), 'utf8'));
const app = require(path.join(WEB, 'app.js'));

test('escaping covers every HTML-significant character and survives inline handlers', () => {
  assert.equal(app.esc(`<a href="x" onclick='y'>&</a>`), '&lt;a href=&quot;x&quot; onclick=&#39;y&#39;&gt;&amp;&lt;/a&gt;');
  assert.equal(app.esc(null), '');
  assert.equal(app.esc(undefined), '');
  assert.equal(app.esc(0), '0');
  // jsArg: after the HTML parser undoes the escaping, the handler sees one JavaScript string literal.
  const hostile = `a'); alert("x"); ('</b>`;
  const decoded = app.jsArg(hostile).replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
  assert.equal(JSON.parse(decoded), hostile);
  assert.doesNotMatch(app.jsArg(hostile), /["'<>]/);
});

test('alias twins are converted in both directions', () => {
  const cases = [
    // [code, value, twin, expected twin value]
    ['M0090', '2026-11-12', 'M0090_INFO_COMPLETED_DT', '20261112'],
    ['M0100', '3', 'M0100_ASSMT_REASON', '03'],
    ['M0100_ASSMT_REASON', '03', 'M0100', '3'],
    ['M0100_ASSMT_REASON', '3', 'M0100', '3'],
    ['M0080', '1', 'M0080_ASSESSOR_DISCIPLINE', '01'],
    ['M0080_ASSESSOR_DISCIPLINE', '04', 'M0080', '4'],
    ['M1800', '1', 'M1800_CRNT_GROOMING', '01'],               // local grooming codes are one digit
    ['M1800_CRNT_GROOMING', '00', 'M1800', '0'],
    ['M2410', '2', 'M2410_INPAT_FACILITY', '02'],
    ['M2410', 'NA', 'M2410_INPAT_FACILITY', 'NA'],
    ['M2410_INPAT_FACILITY', '04', 'M2410', '4'],
    ['M0066_PAT_BIRTH_DT', '19480418', 'M0066', '1948-04-18'],
    ['M0066_PAT_BIRTH_DT', '1948', 'M0066', '1948'],           // partial CMS birth date copies as typed
    ['M0030', '2026-1-2', 'M0030_START_CARE_DT', '2026-1-2'],   // not YYYY-MM-DD: copied unchanged
    ['M0100', '', 'M0100_ASSMT_REASON', ''],                    // empty stays empty (no "00")
    ['M0010', '123456', 'M0010_CCN', '123456'],
    ['M1620_BWL_INCONT', '02', 'M1620', '02']
  ];
  for (const [code, value, twin, expected] of cases) {
    const before = { other: 'kept' };
    const out = app.applyAnswer(before, code, value);
    assert.equal(out[code], value, code);
    assert.equal(out[twin], expected, code + ' -> ' + twin);
    assert.equal(out.other, 'kept');
    assert.deepEqual(before, { other: 'kept' }, 'input map is not changed');
  }
});

test('PHQ presence answers drive the frequency item', () => {
  assert.equal(app.applyAnswer({}, 'D0150A1', '0').D0150A2, '0');
  assert.equal(app.applyAnswer({ D0150C2: '3' }, 'D0150C1', '9').D0150C2, '');
  assert.equal(app.applyAnswer({ D0150B2: '2' }, 'D0150B1', '1').D0150B2, '2');
  assert.equal(app.applyAnswer({ D0150A2: '2' }, 'D0150A2', '1').D0150A2, '1');
});

test('multi-select answers add once and remove every copy', () => {
  let v = app.applyMulti({}, 'M1000', '3', true);
  v = app.applyMulti(v, 'M1000', '3', true);
  assert.deepEqual(v.M1000, ['3']);
  v = app.applyMulti({ M1000: ['3', 'NA', '3'] }, 'M1000', '3', false);
  assert.deepEqual(v.M1000, ['NA']);
});

test('the XML findings CSV quotes every cell, guards formulas and flattens line breaks', () => {
  const rows = globalThis.OASIS_CMS_XML_STRUCTURE.findingsRows({
    findings: [{ tag: 'M0100_ASSMT_REASON', code: 'XML-1', message: '=HYPERLINK("x")' }, { code: 'ROOT', message: 'a\r\nb' }],
    consistency: { issues: [{ code: 'C0500', editId: '-5800', message: '+1 @x "q"' }] }
  });
  const csv = app.csvText(rows);
  assert.ok(csv.startsWith('\uFEFF"Item","Code","Finding"\r\n'));
  assert.equal(csv,
    '\uFEFF"Item","Code","Finding"\r\n' +
    '"M0100_ASSMT_REASON","XML-1","\'=HYPERLINK(""x"")"\r\n' +
    '"","ROOT","a  b"\r\n' +
    '"C0500","\'-5800","\'+1 @x ""q"""\r\n');
  assert.equal(app.csvCell('@SUM'), '"\'@SUM"');
  assert.equal(app.csvCell(null), '""');
});

test('labels, dates and file names', () => {
  assert.equal(app.reasonLabel('6'), 'Transfer—continuing');
  assert.equal(app.reasonLabel('01'), 'Type not selected');
  assert.equal(app.reasonOf({ M0100_ASSMT_REASON: '09' }), '9');
  assert.equal(app.reasonOf({ M0100: '4', M0100_ASSMT_REASON: '09' }), '4');
  assert.equal(app.dateShort(''), '—');
  assert.equal(app.dateShort('2026-12-21T02:14:51Z'), '2026-12-21');
  assert.equal(app.pdfFileName('missing'), 'OASIS-E2-Unanswered-Items.pdf');
  assert.equal(app.pdfFileName('preview'), 'OASIS-E2-Full-Assessment.pdf');
  assert.equal(app.pdfFileName(undefined), 'OASIS-E2-Full-Assessment.pdf');
  assert.equal(app.todayLocal(new Date(2026, 0, 5, 23, 59)), '2026-01-05');
  assert.equal(app.ALIAS_PAIRS.length, 28);
});
