'use strict';
// The structure check of a CMS-shaped test document: gates, per-element findings, skip edits and
// the comparison with the draft, on hand-broken copies of a clean document.
const test = require('node:test');
const assert = require('node:assert/strict');
const { XML, COMPLETION, REF, frozen } = require('./fixtures/skip_engine.js');
const { parser } = require('./fixtures/skip_xml_dom.js');
const { cleanDraft } = require('./fixtures/skip_clean_draft.js');

const PATIENT = { id: 'p1', patient_id: 'SYN-0001' };
const assessmentOf = (values) => frozen({ id: 'a1', patientId: 'p1', values });
const CLEAN_01 = assessmentOf(cleanDraft('01'));
const XML_01 = XML.outline(CLEAN_01, PATIENT).xml;
const CLEAN_09 = assessmentOf(cleanDraft('09'));
const XML_09 = XML.outline(CLEAN_09, PATIENT).xml;

const run = (text, assessment = CLEAN_01, options = { parser }) => XML.check(text, assessment, PATIENT, options);
const codes = (result) => result.findings.map((f) => f.code + ':' + f.tag);
const setValue = (xml, tag, value) => {
  const re = new RegExp('<' + tag + '>[^<]*</' + tag + '>');
  assert.match(xml, re, tag + ' is in the document');
  return xml.replace(re, '<' + tag + '>' + value + '</' + tag + '>');
};
const append = (xml, line) => xml.replace('\n</ASSESSMENT>', '\n  ' + line + '\n</ASSESSMENT>');
const lineOf = (xml, tag) => xml.split('\n').find((l) => l.startsWith('  <' + tag + '>'));

test('the outline of a clean draft passes the check for every reason', () => {
  for (const reason of ['01', '03', '04', '05', '06', '07', '08', '09']) {
    const assessment = assessmentOf(cleanDraft(reason));
    const out = XML.outline(assessment, PATIENT);
    const result = XML.check(out.xml, assessment, PATIENT, { parser });
    assert.deepEqual(result.findings, [], reason);
    assert.equal(result.structurePass, true);
    assert.deepEqual(result.stats, { expected: out.activeFields, actual: out.activeFields, missing: 0, invalid: 0,
      sourceVersion: '3.02', submittable: false, officialAcceptanceTested: false });
    assert.equal(result.submittable, false);
    assert.equal(result.note, 'CMS-shaped local structure test ONLY. It does not validate all OASIS edits, skip rules, security or iQIES acceptance.');
    assert.ok(Array.isArray(result.consistency.issues));
    assert.equal(new Set(result.consistency.evaluated).size, result.consistency.evaluated.length, 'evaluated ids without repeats');
  }
});

test('the outline of a sparse draft only shows the draft\'s own open decisions', () => {
  const assessment = assessmentOf({ M0100: '3', M2001_DRUG_RGMN_RVW: '9', A0810: '1', M0040_FIRST: 'Ann' });
  const out = XML.outline(assessment, PATIENT);
  const result = XML.check(out.xml, assessment, PATIENT, { parser });
  const open = new Set(out.missing);
  const report = COMPLETION.analyze(assessment);
  const unresolved = report.rows.filter((r) => ['missing-response', 'skip-undecided', 'unresolved-requiredness', 'pending-dash',
    'conflict', 'invalid'].includes(r.status));
  for (const f of result.findings) {
    if (f.code === 'REQUIREDNESS_UNRESOLVED') continue;
    assert.ok(['SKIP_NOT_ALLOWED', 'SOURCE_VALUE', 'ICD_7045'].includes(f.code), f.code + ' ' + f.tag);
    assert.ok(open.has(f.tag), f.tag + ' is a placeholder');
  }
  assert.equal(result.findings.filter((f) => f.code === 'REQUIREDNESS_UNRESOLVED').length, unresolved.length);
  assert.equal(result.stats.invalid, result.findings.length);
  assert.ok(!codes(result).some((c) => c.startsWith('CMS_EDIT_')), 'confirmed carets satisfy their edits');
});

test('gates end the check at once', () => {
  const decl = '<?xml version="1.0" encoding="US-ASCII" standalone="yes"?>';
  const throwing = { parseFromString() { throw new Error('boom'); } };
  // A WebKit/Blink-style failure: the document comes back with an XHTML <parsererror> inside it.
  const webkitFailure = { parseFromString: () => ({
    documentElement: { nodeName: 'ASSESSMENT', attributes: [], childNodes: [] },
    getElementsByTagNameNS: (ns, name) => (ns === 'http://www.w3.org/1999/xhtml' && name === 'parsererror' ? [{}] : []),
  }) };
  const cases = [
    ['PATIENT', XML_01, CLEAN_01, { parser }, { id: 'p1', patient_id: 'PT-0001' }],
    ['PATIENT', XML_01, assessmentOf({ M0100: '1' }), { parser }, { id: 'other', patient_id: 'SYN-9' }],
    ['SIZE', 'x'.repeat(2000001), CLEAN_01, { parser }],
    ['ROOT', '\u{1F600}'.repeat(1000001), CLEAN_01, { parser }, PATIENT, 'ENCODING'],
    ['ENTITY', XML_01.replace('\n<ASSESSMENT>', '\n<!DOCTYPE ASSESSMENT>\n<ASSESSMENT>'), CLEAN_01, { parser }],
    ['ENTITY', XML_01.replace('\n<ASSESSMENT>', '\n<!  entity x "y">\n<ASSESSMENT>'), CLEAN_01, { parser }],
    ['CONTROL', setValue(XML_01, 'A0810', '1\u0001'), CLEAN_01, { parser }],
    ['CONTROL', XML_01.replace('<ASSESSMENT>', '<ASSESSMENT>\u000B'), CLEAN_01, { parser }],
    ['PARSER', XML_01, CLEAN_01, {}],
    ['PARSER', XML_01, CLEAN_01, { parser: {} }],
    ['ROOT', XML_01.replace(/ASSESSMENT>/g, 'assessment>'), CLEAN_01, { parser }],
    ['ROOT', decl + '\n<ASSESSMENT><A0810>1</A0810>', CLEAN_01, { parser }],
    ['ROOT', decl + '\n<ASSESSMENT/><ASSESSMENT/>', CLEAN_01, { parser }],
    ['ROOT', '<x:ASSESSMENT xmlns:x="urn:x"/>', CLEAN_01, { parser }],
    ['ROOT', '', CLEAN_01, { parser }],
    ['ROOT', null, CLEAN_01, { parser }],
    ['ROOT', XML_01, CLEAN_01, { parser: throwing }],
    ['ROOT', XML_01, CLEAN_01, { parser: webkitFailure }],
    ['RFA', XML_01, assessmentOf({ ...CLEAN_01.values, M0100_ASSMT_REASON: 'XX' }), { parser }],
  ];
  for (const [code, text, assessment, options, patient = PATIENT, before] of cases) {
    const result = XML.check(text, assessment, patient, options);
    assert.deepEqual(result.findings.map((f) => f.code), before ? [before, code] : [code], code + ' ' + String(text).slice(60, 110));
    assert.deepEqual(Object.keys(result), ['findings', 'stats', 'structurePass']);
    assert.equal(result.structurePass, false);
    assert.equal(result.findings[0].severity, 'block');
    assert.equal(result.stats.invalid, result.findings.length);
  }
  assert.equal(run(null).findings[0].message, 'XML must have exactly one uppercase ASSESSMENT root and be well formed.');
  assert.equal(run(XML_01, CLEAN_01, {}).findings[0].message, 'No XML DOMParser available.');
});

test('findings that do not end the check: encoding, root attributes, line endings', () => {
  const accented = setValue(XML_01, 'M0040_PAT_FNAME', 'Jos\u00e9');
  const encoding = run(accented);
  assert.equal(encoding.findings[0].code, 'ENCODING');
  assert.ok(codes(encoding).includes('DRAFT_MISMATCH:M0040_PAT_FNAME'), 'the check goes on after ENCODING');
  assert.ok('consistency' in encoding);

  const attr = run(XML_01.replace('<ASSESSMENT>', '<ASSESSMENT version="1">'));
  assert.deepEqual(codes(attr), ['ATTR:ASSESSMENT']);
  assert.equal(attr.findings[0].message, 'Unapproved ASSESSMENT attributes present.');

  assert.deepEqual(run(XML_01.replace(/\n/g, '\r\n')).findings, [], 'CR LF is not a control character here');
  assert.deepEqual(run(XML_01.replace('<ASSESSMENT>', '<ASSESSMENT><!-- study -->')).findings, []);
});

test('per-element findings on hand-broken documents', () => {
  const nameLength = REF.fields.M0040_PAT_FNAME.length;
  const [first, second] = XML_01.split('\n').slice(2, 4);
  const cases = [
    ['lower-case tag', append(XML_01, '<bad_tag>1</bad_tag>'), ['TAG:bad_tag', 'COUNT:ASSESSMENT']],
    ['31-character tag', append(XML_01, '<A' + 'B'.repeat(30) + '>1</A' + 'B'.repeat(30) + '>'), ['TAG:A' + 'B'.repeat(30)]],
    ['attribute on an item', XML_01.replace('<A0810>', '<A0810 x="1">'), ['ELEMENT:A0810']],
    ['nested element', setValue(XML_01, 'A0810', '<B>1</B>'), ['ELEMENT:A0810']],
    ['repeated tag', append(XML_01, lineOf(XML_01, 'A0810').trim()), ['DUPLICATE:A0810', 'COUNT:ASSESSMENT']],
    ['calculated item', append(XML_01, '<RESIDENT_AGE>080</RESIDENT_AGE>'), ['UNKNOWN:RESIDENT_AGE']],
    ['unknown item', append(XML_01, '<ZZZ_NOT_AN_ITEM>1</ZZZ_NOT_AN_ITEM>'), ['UNKNOWN:ZZZ_NOT_AN_ITEM']],
    ['item of another reason', append(XML_01, '<M2420_DSCHRG_DISP>01</M2420_DSCHRG_DISP>'), ['INACTIVE:M2420_DSCHRG_DISP']],
    ['swapped items', XML_01.replace(first + '\n' + second, second + '\n' + first),
      ['ORDER:' + /<([A-Z0-9_]+)>/.exec(second)[1], 'ORDER:' + /<([A-Z0-9_]+)>/.exec(first)[1]]],
    ['over-long value', setValue(XML_01, 'M0040_PAT_FNAME', 'A'.repeat(101)), ['VALUE_LEN:M0040_PAT_FNAME', 'ITEM_LENGTH:M0040_PAT_FNAME']],
    ['caret where none is published', setValue(XML_01, 'A0810', '^'), ['SKIP_NOT_ALLOWED:A0810', 'SOURCE_VALUE:A0810', 'DRAFT_MISMATCH:A0810']],
    ['unencoded ICD', setValue(XML_01, 'M1021_PRIMARY_DIAG_ICD', 'I10'), ['ICD_7045:M1021_PRIMARY_DIAG_ICD', 'DRAFT_MISMATCH:M1021_PRIMARY_DIAG_ICD']],
    ['unpublished code', setValue(XML_01, 'A0810', '3'), ['INVALID_CODE:A0810', 'SOURCE_VALUE:A0810']],
    ['too wide', setValue(XML_01, 'M0040_PAT_FNAME', 'B'.repeat(nameLength + 1)), ['ITEM_LENGTH:M0040_PAT_FNAME']],
    ['impossible date', setValue(XML_01, 'M0090_INFO_COMPLETED_DT', '20260230'), ['DATE_FORMAT:M0090_INFO_COMPLETED_DT', 'SOURCE_VALUE:M0090_INFO_COMPLETED_DT']],
    ['dashed date', setValue(XML_01, 'M0090_INFO_COMPLETED_DT', '2026-04-01'), ['NORMALIZED:M0090_INFO_COMPLETED_DT', 'ITEM_LENGTH:M0090_INFO_COMPLETED_DT']],
    ['padded code', setValue(XML_01, 'A0810', ' 1'), ['NORMALIZED:A0810', 'INVALID_CODE:A0810']],
    ['out of range', setValue(XML_01, 'C0500', '16'), ['SOURCE_VALUE:C0500', 'DRAFT_MISMATCH:C0500']],
    ['empty item', setValue(XML_01, 'A0810', ''), ['SOURCE_VALUE:A0810']],
    ['subset code', setValue(XML_01, 'ITM_SBST_CD', '03'), ['CONTROL:ITM_SBST_CD']],
    ['system code', setValue(XML_01, 'ASMT_SYS_CD', 'MDS'), ['CONTROL:ASMT_SYS_CD']],
    ['item set', setValue(XML_01, 'ITM_SET_VRSN_CD', 'E2-012025'), ['CONTROL:ITM_SET_VRSN_CD']],
    ['spec version', setValue(XML_01, 'SPEC_VRSN_CD', '3.01'), ['CONTROL:SPEC_VRSN_CD']],
    ['reason', setValue(XML_01, 'M0100_ASSMT_REASON', '03'), ['CONTROL:M0100_ASSMT_REASON']],
  ];
  for (const [name, text, want] of cases) {
    const result = run(text);
    for (const w of want) assert.ok(codes(result).includes(w), name + ': ' + w + ' in ' + codes(result).join(' '));
    assert.equal(result.stats.invalid, result.findings.length);
    assert.equal(result.structurePass, false);
  }
  const byMessage = (text, code) => run(text).findings.find((f) => f.code === code).message;
  assert.equal(byMessage(setValue(XML_01, 'M0040_PAT_FNAME', 'B'.repeat(nameLength + 1)), 'ITEM_LENGTH'),
    'Value exceeds CMS item length ' + nameLength + '.');
  assert.equal(byMessage(setValue(XML_01, 'M1021_PRIMARY_DIAG_ICD', 'I10'), 'ICD_7045'),
    'ICD XML value is not in CMS eight-character decimal/caret encoding (expected I10.^^^^).');
  assert.equal(byMessage(setValue(XML_01, 'C0500', '16'), 'SOURCE_VALUE'), 'CMS edits 3090/3100: invalid integer, width or numeric range.');
  assert.equal(byMessage(setValue(XML_01, 'M0100_ASSMT_REASON', '03'), 'CONTROL'), 'RFA in XML differs from draft.');
  const partialBirth = codes(run(setValue(XML_01, 'M0066_PAT_BIRTH_DT', '195501')));
  assert.ok(!partialBirth.includes('DATE_FORMAT:M0066_PAT_BIRTH_DT'), 'a partial birth date is a valid date here');
  assert.ok(partialBirth.includes('DRAFT_MISMATCH:M0066_PAT_BIRTH_DT'));

  const removedTag = 'A0810';
  const removed = run(XML_01.replace(lineOf(XML_01, removedTag) + '\n', ''));
  assert.ok(codes(removed).includes('MISSING:' + removedTag));
  assert.equal(removed.findings.find((f) => f.code === 'COUNT').message, 'Expected 292 active non-calculated items, saw 291.');
  assert.equal(removed.stats.missing, 1);
  assert.equal(removed.stats.actual, 291);
});

test('skip edits over the document values', () => {
  const gg = (i1, j1) => codes(run(setValue(setValue(XML_01, 'GG0170I1', i1), 'GG0170J1', j1)));
  assert.ok(gg('07', '06').includes('CMS_EDIT_5520:GG0170J1'));
  assert.ok(gg('07', '06').includes('CMS_EDIT_5520:GG0170K1'), 'the draft\'s values of K1 are real answers too');
  assert.ok(!gg('07', '^').includes('CMS_EDIT_5520:GG0170J1'));
  assert.ok(gg('06', '^').includes('CMS_EDIT_5520:GG0170J1'));
  assert.ok(gg('-', '06').includes('CMS_EDIT_5520:GG0170J1'));
  assert.ok(!gg('-', '-').includes('CMS_EDIT_5520:GG0170J1'));
  const messages = (i1, j1) => run(setValue(setValue(XML_01, 'GG0170I1', i1), 'GG0170J1', j1)).findings
    .filter((f) => f.code === 'CMS_EDIT_5520' && f.tag === 'GG0170J1').map((f) => f.message);
  assert.deepEqual(messages('07', '06'), ['Source-linked skip edit requires caret (^).']);
  assert.deepEqual(messages('06', '^'), ['Source-linked skip edit requires an actual response rather than caret (^).']);
  assert.deepEqual(messages('-', '06'), ['Source-linked skip edit requires the dash (-) response.']);

  // Overlapping decisions in the document and in the draft.
  const values = { ...cleanDraft('09'), M1306_UNHLD_STG2_PRSR_ULCR: '0', M1311_NBR_PRSULC_STG2_A1: '02' };
  const assessment = assessmentOf(values);
  const result = XML.check(XML.outline(assessment, PATIENT).xml, assessment, PATIENT, { parser });
  assert.ok(codes(result).includes('CMS_EDIT_CONFLICT:M1311_NBR_ULC_SOCROC_STG2_A2'));
  const review = result.findings.find((f) => f.code === 'REVIEW_CONFLICT');
  assert.deepEqual([review.tag, review.message], ['M1311_NBR_ULC_SOCROC_STG2_A2',
    'Two published conditional edits conflict on this field; review the source and patient answers.']);
});

test('comparison with the draft', () => {
  const draftCases = [
    ['alias conflict', { ...CLEAN_01.values, M0080: '2' }, 'ALIAS_CONFLICT:M0080_ASSESSOR_DISCIPLINE',
      'Legacy and CMS representations disagree: M0080'],
    ['reason conflict', { ...CLEAN_01.values, M0100: '3' }, 'RFA_CONFLICT:M0100_ASSMT_REASON', 'Legacy and official assessment reasons disagree.'],
    ['entered value differs', { ...CLEAN_01.values, A0810: '2' }, 'DRAFT_MISMATCH:A0810', 'XML value differs from entered draft.'],
    ['draft value cannot be encoded', { ...CLEAN_01.values, M1021_PRIMARY_DIAG_ICD: 'E1.19' }, 'DRAFT_VALUE:M1021_PRIMARY_DIAG_ICD',
      'ICD-10-CM code must have 3\u20137 alphanumeric characters; dot only after the third position.'],
    ['open decision', Object.fromEntries(Object.entries(CLEAN_01.values).filter(([k]) => k !== 'A0810')),
      'REQUIREDNESS_UNRESOLVED:A0810', 'CMS applicability/requiredness not resolved: unresolved-requiredness.'],
  ];
  for (const [name, values, want, message] of draftCases) {
    const result = run(XML_01, assessmentOf(values));
    const found = result.findings.filter((f) => f.code + ':' + f.tag === want);
    assert.equal(found.length, 1, name + ' in ' + codes(result).join(' '));
    assert.equal(found[0].message, message, name);
  }
  assert.deepEqual(codes(run(XML_01, assessmentOf({ ...CLEAN_01.values, M0100: '1' }))), [], 'equal reasons after padding agree');
});

test('the control codes are written for this item set whatever the draft holds, and the check agrees', () => {
  const stale = assessmentOf({ ...CLEAN_01.values, ITM_SET_VRSN_CD: 'E1-012025', ASMT_SYS_CD: 'MDS', SPEC_VRSN_CD: '3.01',
    ITM_SBST_CD: '03' });
  const out = XML.outline(stale, PATIENT);
  for (const [tag, value] of [['ITM_SET_VRSN_CD', 'E2-042026'], ['ASMT_SYS_CD', 'OASIS'], ['SPEC_VRSN_CD', '3.02'], ['ITM_SBST_CD', '01']]) {
    assert.ok(out.xml.includes('<' + tag + '>' + value + '</' + tag + '>'), tag);
  }
  const controls = (result) => codes(result).filter((c) => /^(CONTROL|DRAFT_MISMATCH|DRAFT_VALUE):(ITM_|ASMT_|SPEC_)/.test(c));
  assert.deepEqual(controls(run(out.xml, stale)), []);
  // A document that really carries another code is still caught.
  assert.deepEqual(controls(run(setValue(out.xml, 'ITM_SET_VRSN_CD', 'E1-012025'), stale)),
    ['CONTROL:ITM_SET_VRSN_CD', 'DRAFT_MISMATCH:ITM_SET_VRSN_CD']);
});

test('a zero count with leading zeros in the document decides its skip edit like "0"', () => {
  const withCounts = (a1) => setValue(setValue(setValue(XML_09, 'M1306_UNHLD_STG2_PRSR_ULCR', '1'),
    'M1311_NBR_PRSULC_STG2_A1', a1), 'M1311_NBR_ULC_SOCROC_STG2_A2', '1');
  for (const zero of ['0', '00']) {
    assert.ok(codes(run(withCounts(zero), CLEAN_09)).includes('CMS_EDIT_5371:M1311_NBR_ULC_SOCROC_STG2_A2'), zero);
  }
  assert.ok(!codes(run(withCounts('01'), CLEAN_09)).some((c) => c.startsWith('CMS_EDIT_5371')));
});

test('a draft answer XML cannot carry is reported, not written', () => {
  const broken = assessmentOf({ ...CLEAN_01.values, M0016_BRANCH_ID: 'A\u0001B' });
  const found = run(XML_01, broken).findings.filter((f) => f.code === 'DRAFT_VALUE');
  assert.deepEqual(found.map((f) => f.tag), ['M0016_BRANCH_ID']);
  assert.match(found[0].message, /\(M0016_BRANCH_ID\) contains a control character \(U\+0001\)/);
});

