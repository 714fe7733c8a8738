'use strict';
// The CMS-shaped test document built from a draft.
const test = require('node:test');
const assert = require('node:assert/strict');
const { XML, ORDER, REF, frozen } = require('./fixtures/skip_engine.js');
const { parser } = require('./fixtures/skip_xml_dom.js');

const PATIENT = { id: 'p1', patient_id: 'SYN-0001', first: 'Test', last: 'Patient' };
const draft = (values) => frozen({ id: 'a1', patientId: 'p1', values });
const POSITION = new Map(ORDER.tags.map((t, i) => [t, i]));
const elementLines = (xml) => xml.split('\n').slice(2, -1);
const tagOf = (line) => /^ {2}<([A-Z0-9_]+)>/.exec(line)[1];
const valueIn = (xml, tag) => {
  const m = new RegExp('<' + tag + '>([^<]*)</' + tag + '>').exec(xml);
  return m ? m[1] : null;
};

test('one element line per active field, in item sequence, for every reason', () => {
  const counts = { '01': 292, '03': 268, '04': 87, '05': 87, '06': 78, '07': 78, '08': 59, '09': 251 };
  for (const [code, count] of Object.entries(counts)) {
    for (const values of [{ M0100: code.slice(1) }, { M0100_ASSMT_REASON: code }]) {
      const out = XML.outline(draft(values), PATIENT);
      const lines = out.xml.split('\n');
      assert.equal(lines[0], '<?xml version="1.0" encoding="US-ASCII" standalone="yes"?>');
      assert.equal(lines[1], '<ASSESSMENT>');
      assert.equal(lines[lines.length - 1], '</ASSESSMENT>', 'no final line feed');
      const elements = elementLines(out.xml);
      assert.equal(elements.length, count, code);
      elements.forEach((line) => assert.match(line, /^ {2}<([A-Z0-9_]+)>[^<]*<\/\1>$/));
      const positions = elements.map((l) => POSITION.get(tagOf(l)));
      positions.forEach((p, i) => assert.ok(i === 0 || p > positions[i - 1], 'strictly increasing sequence position'));
      assert.equal(valueIn(out.xml, 'ITM_SBST_CD'), code);
      assert.equal(valueIn(out.xml, 'M0100_ASSMT_REASON'), code);
      assert.equal(valueIn(out.xml, 'ITM_SET_VRSN_CD'), 'E2-042026');
      assert.equal(valueIn(out.xml, 'ASMT_SYS_CD'), 'OASIS');
      assert.equal(valueIn(out.xml, 'SPEC_VRSN_CD'), '3.02');
      assert.deepEqual([out.rfa, out.activeFields, out.submittable, out.filename], [code, count, false, 'NOT_FOR_UPLOAD_CMS_STRUCTURE_STUDY.txt']);
      assert.equal(out.enteredFields + out.unfilledFields, count);
      assert.equal(out.missing.length, out.unfilledFields);
    }
  }
});

test('draft values are translated, normalised and escaped to pure ASCII', () => {
  const out = XML.outline(draft({
    M0100: '1', M0030: '2026-04-01', M0040_FIRST: "O'Neil & <Example>", M0040_LAST: 'Jos\u00e9', M0080: '1',
    M1021_PRIMARY_DIAG_ICD: 'I10', M1023_OTH_DIAG1_ICD: 'e11.9', M1023_OTH_DIAG2_ICD: '^', M0020_PAT_ID: 'a"b',
    M0016_BRANCH_ID: 'Rock \u{1F600}',
  }), PATIENT);
  assert.match(out.xml, /<M0030_START_CARE_DT>20260401<\/M0030_START_CARE_DT>/);
  assert.match(out.xml, /<M0040_PAT_FNAME>O&apos;Neil &amp; &lt;Example&gt;<\/M0040_PAT_FNAME>/);
  assert.match(out.xml, /<M0040_PAT_LNAME>Jos&#xE9;<\/M0040_PAT_LNAME>/);
  assert.match(out.xml, /<M0020_PAT_ID>a&quot;b<\/M0020_PAT_ID>/);
  assert.match(out.xml, /<M0016_BRANCH_ID>Rock &#x1F600;<\/M0016_BRANCH_ID>/, 'one reference per code point');
  assert.match(out.xml, /<M0080_ASSESSOR_DISCIPLINE>01<\/M0080_ASSESSOR_DISCIPLINE>/);
  assert.match(out.xml, /<M1021_PRIMARY_DIAG_ICD>I10\.\^\^\^\^<\/M1021_PRIMARY_DIAG_ICD>/);
  assert.match(out.xml, /<M1023_OTH_DIAG1_ICD>E11\.9\^\^\^<\/M1023_OTH_DIAG1_ICD>/);
  assert.match(out.xml, /<M1023_OTH_DIAG2_ICD>\^<\/M1023_OTH_DIAG2_ICD>/);
  assert.ok(/^[\x00-\x7F]*$/.test(out.xml), 'nothing above 0x7F');
  assert.equal(XML.escapeXml('\u00e9<'), '&#xE9;&lt;');
  assert.equal(XML.escapeXml('a\uD800b'), 'a&#xFFFD;b', 'a lone surrogate has no XML reference of its own');
});

test('placeholders: confirmed carets, pending dashes and unresolved decisions', () => {
  const out = XML.outline(draft({ M0100: '3', M2001_DRUG_RGMN_RVW: '9' }), PATIENT);
  assert.ok(out.confirmedCarets >= 4);
  assert.ok(out.unresolved.length > 100);
  assert.equal(valueIn(out.xml, 'M2003_MDCTN_FLWP'), '^');
  assert.ok(!out.unresolved.some((u) => u.tag === 'M2003_MDCTN_FLWP'), 'a confirmed caret is not unresolved');
  assert.equal(out.unfilledFields, out.confirmedCarets + out.unresolved.length);
  const a0810 = out.unresolved.find((u) => u.tag === 'A0810');
  assert.equal(a0810.reason, 'Active for this assessment type, but requiredness has not yet been established from all CMS edits');
  assert.equal(valueIn(out.xml, 'A0810'), '^', 'a caret marks the open decision even where CMS does not publish one');
  assert.deepEqual(out.sourceSkipEdits, { sourceEditTypes: 48, applicableTriggered: 1,
    scope: 'Conditional skip-pattern edits only; other CMS edits and clinical requirements are not fully implemented' });

  const dash = XML.outline(draft({ M0100: '1', GG0170I1: '-' }), PATIENT);
  assert.equal(valueIn(dash.xml, 'GG0170J1'), '-');
  assert.ok(dash.missing.includes('GG0170J1'));
  assert.ok(!dash.unresolved.some((u) => u.tag === 'GG0170J1'));

  const list = XML.outline(draft({ M0100: '1', A0810: ['1', '2'] }), PATIENT);
  assert.equal(valueIn(list.xml, 'A0810'), '1,2');
});

test('refused inputs', () => {
  const refusals = [
    [draft({ M0100: '1' }), { id: 'p1', patient_id: 'PT-1' }, 'This XML research tool requires a matching SYN- fictional patient.'],
    [draft({ M0100: '1' }), { id: 'p2', patient_id: 'SYN-2' }, 'This XML research tool requires a matching SYN- fictional patient.'],
    [draft({ M0100: '1' }), null, 'This XML research tool requires a matching SYN- fictional patient.'],
    [draft({ M0100: '1' }), { id: 'p1' }, 'This XML research tool requires a matching SYN- fictional patient.'],
    [draft({ M0100_ASSMT_REASON: 'XX' }), PATIENT, 'Choose a valid ordinary assessment type before generating a research template.'],
    [draft({ M0100: '2' }), PATIENT, 'Choose a valid ordinary assessment type before generating a research template.'],
    [draft({}), PATIENT, 'Choose a valid ordinary assessment type before generating a research template.'],
    [draft({ M0100: '1', M1021_PRIMARY_DIAG_ICD: 'E1.19' }), PATIENT,
      'ICD-10-CM code must have 3\u20137 alphanumeric characters; dot only after the third position.'],
  ];
  for (const [assessment, patient, message] of refusals) {
    assert.throws(() => XML.outline(assessment, patient), { message }, message);
  }
  assert.doesNotThrow(() => XML.outline(draft({ M0100: '1' }), { id: 'p1', patient_id: 'syn-lower' }));
});

test('an answer with a character XML cannot carry is refused, naming the field', () => {
  const cases = [
    ['M0016_BRANCH_ID', { M0016_BRANCH_ID: 'A\u0001B' }, 'U+0001'],
    ['M0040_PAT_FNAME', { M0040_FIRST: 'Ann\u001Fe' }, 'U+001F'], // read through its local alias
    ['A0810', { A0810: ['1', '2\u000B3'] }, 'U+000B'],
    ['M0020_PAT_ID', { M0020_PAT_ID: 'x\uFFFEy' }, 'U+FFFE'], // not even a character reference exists
  ];
  for (const [tag, values, code] of cases) {
    assert.throws(() => XML.outline(draft({ M0100: '1', ...values }), PATIENT), (err) => {
      assert.equal(err.tag, tag);
      assert.ok(err.message.includes('(' + tag + ')'), err.message);
      assert.ok(err.message.includes(code), err.message);
      return true;
    }, tag);
  }
  assert.throws(() => XML.outline(draft({ M0100: '1', M0016_BRANCH_ID: 'A\u0001B' }), PATIENT), { message:
    'The answer to ' + REF.fields.M0016_BRANCH_ID.label + ' (M0016_BRANCH_ID) contains a control character (U+0001) that an XML ' +
    'document cannot carry. Correct that answer and generate the test XML again.' });
  // Tab and line feed are XML characters: written as they are, the document stays well formed.
  const out = XML.outline(draft({ M0100: '1', M0016_BRANCH_ID: 'A\tB\nC' }), PATIENT);
  assert.ok(parser.parseFromString(out.xml, 'application/xml').documentElement.nodeName === 'ASSESSMENT');
});

test('the downloaded XML gets its warning comment right after the declaration', () => {
  const xml = '<?xml version="1.0" encoding="US-ASCII"?>\n<ASSESSMENT>\n</ASSESSMENT>\n';
  assert.equal(XML.withDownloadComment(xml), '<?xml version="1.0" encoding="US-ASCII"?>\n' + XML.downloadComment + '\n<ASSESSMENT>\n</ASSESSMENT>\n');
  assert.equal(XML.withDownloadComment('<?xml version="1.0"?><A/>'), '<?xml version="1.0"?>\n' + XML.downloadComment + '\n<A/>');
  assert.equal(XML.withDownloadComment('<A/>'), XML.downloadComment + '\n<A/>');
});
