'use strict';
// Builds the item catalog document: the program's own clinical questions (local-items.js) followed
// by one official row for every CMS field that no local row stands for.

const { sequence, pageScript } = require('./reference-files');
const local = require('./local-items');

const TECHNICAL_PREFIX = 'CMS v3.02 · ';
const CLINICAL_SECTIONS = local.SECTIONS.map(([name]) => name);
const TECHNICAL_SECTIONS = ['Control', 'A', 'C', 'E', 'F', 'G', 'GG', 'H', 'I', 'J', 'K', 'M', 'N', 'O', 'Q', 'Calc'].map((s) => TECHNICAL_PREFIX + s);
const SECTIONS = [...CLINICAL_SECTIONS, ...TECHNICAL_SECTIONS];

const TIMEPOINT_OF_REASON = { '01': 'SOC', '03': 'ROC', '04': 'FU', '05': 'FU', '06': 'TRN', '07': 'TRN', '08': 'DAH', '09': 'DC' };
const RFA_MAP = { 1: 'SOC', 3: 'ROC', 4: 'FU', 5: 'FU', 6: 'TRN', 7: 'TRN', 8: 'DAH', 9: 'DC' };

const CATALOG_VERSION = '2.0.0';
const INSTRUMENT = 'OASIS-E2 (effective 2026-04-01); CMS manual Appendix B, incomplete editable preview';
const CATALOG_STATUS = 'Expanded catalog with all 441 official non-filler item identifiers of the CMS OASIS-E2 v3.02.0 item master '
  + '(item set E2-042026): 379 official field rows in the technical "CMS v3.02" sections and 62 local rows that stand for the CMS '
  + 'field of the same code, beside the program\'s own clinical questions. Local rows marked coded-preview carry response codes '
  + 'that still need checking against the official codes. This is an editable preview for fictional patients: nothing in it is '
  + 'validated by CMS or fit for submission.';

const DATE_SENTENCE = 'Enter YYYYMMDD; special values must follow CMS codes.';
const CALC_SENTENCE = 'CMS calculation field: no calculation engine implemented; do not submit.';
const CONTROL_SENTENCE = 'CMS submission control field: developer-only until transmission is implemented.';

function timepointsOf(rfas) {
  const out = [];
  for (const code of rfas) {
    const tp = TIMEPOINT_OF_REASON[code];
    if (tp && !out.includes(tp)) out.push(tp);
  }
  return out;
}

function officialNote(field) {
  const reasons = field.rfas.length ? field.rfas.join(', ') : 'not flagged';
  let note = `CMS itm_mstr.csv · ${field.kind} · ${field.length} character(s) · RFA ${reasons}.`;
  if (field.kind === 'Date') note += ' ' + DATE_SENTENCE;
  if (field.section === 'Calc') note += ' ' + CALC_SENTENCE;
  else if (field.section === 'Control') note += ' ' + CONTROL_SENTENCE;
  return note;
}

function officialRow(field) {
  const coded = field.kind === 'Code' || field.kind === 'Checklist';
  return {
    code: field.tag,
    label: field.label,
    section: TECHNICAL_PREFIX + field.section,
    type: coded ? 'select' : 'text',
    options: coded ? field.choices.filter((pair) => pair[0] !== '^').map((pair) => [pair[0], pair[1]]) : [],
    note: officialNote(field),
    required: false,
    timepoints: timepointsOf(field.rfas),
    validationRequired: false,
    cmsRFAs: field.rfas.slice(),
    officialCMS: true,
    cmsKind: field.kind,
    cmsLength: field.length,
  };
}

// The caption of a check-list field used as one option of a multiple-choice item: its label
// without the topic that every field of the list repeats ("Race: White" gives "White").
// The first letter is raised because the rest of a CMS label reads as the tail of a sentence.
function checklistCaption(label) {
  const colon = label.indexOf(': ');
  const dash = label.indexOf(' - ');
  const rest = (colon >= 0 ? label.slice(colon + 2) : dash >= 0 ? label.slice(dash + 3) : label).trim();
  return rest.charAt(0).toUpperCase() + rest.slice(1);
}

function cmsCaption(field, code) {
  const exact = field.choices.find((pair) => pair[0] === code);
  if (exact) return exact[1];
  // The program's short codes ("1") stand for the field's two-character codes ("01").
  const padded = field.choices.find((pair) => pair[0] === '0' + code);
  if (code.length === 1 && padded) return padded[1];
  return null;
}

function resolveOptions(entry, byTag) {
  if (entry.type === 'multiselect') {
    const order = entry.optionOrder || Object.keys(entry.fromFields);
    return order.map((code) => {
      if (entry.captions && entry.captions[code] !== undefined) return [code, entry.captions[code]];
      const field = byTag.get(entry.fromFields[code]);
      if (!field) throw new Error(`local item ${entry.code}: option ${code} names unknown CMS field ${entry.fromFields[code]}`);
      return [code, checklistCaption(field.label)];
    });
  }
  if (entry.type !== 'select') {
    if (entry.options) throw new Error(`local item ${entry.code}: a ${entry.type} item has no options`);
    return [];
  }
  const field = entry.from ? byTag.get(entry.from) : null;
  return entry.options.map((option) => {
    if (Array.isArray(option)) return [option[0], option[1]];
    const caption = field ? cmsCaption(field, option) : null;
    if (caption === null) throw new Error(`local item ${entry.code}: no CMS caption for option ${option} (from ${entry.from})`);
    return [option, caption];
  });
}

function codingOf(entry, options, byTag) {
  if (entry.type !== 'select' && entry.type !== 'multiselect') return '';
  const same = byTag.get(entry.code);
  if (entry.type === 'select' && same) {
    const published = same.choices.map((pair) => pair[0]).filter((code) => code !== '^');
    const codes = options.map((pair) => pair[0]);
    if (codes.length === published.length && codes.every((code, i) => code === published[i])) return '';
  }
  return 'coded-preview';
}

function codeHint(entry, byTag) {
  const field = byTag.get(entry.from);
  if (entry.type !== 'text' || !field || entry.note) throw new Error(`local item ${entry.code}: a code hint needs a text row, a CMS field and no note`);
  const codes = field.choices.map((pair) => pair[0]).filter((code) => code !== '^');
  return `Enter a CMS response code: ${codes.join(', ')}.`;
}

function localRow(entry, section, byTag) {
  if (entry.from && !byTag.has(entry.from)) throw new Error(`local item ${entry.code}: unknown CMS field ${entry.from}`);
  const options = resolveOptions(entry, byTag);
  const same = byTag.get(entry.code);
  const reference = same && !entry.legacy ? same.rfas.slice() : [];
  if (reference.length && entry.tp) throw new Error(`local item ${entry.code}: timepoints come from its CMS reference list`);
  if (!reference.length && !entry.legacy && !entry.tp) throw new Error(`local item ${entry.code}: no timepoints`);
  const row = {
    code: entry.code,
    label: entry.label,
    section,
    type: entry.type,
    options,
    note: entry.legacy ? local.LEGACY_NOTE : entry.codeHint ? codeHint(entry, byTag) : entry.note || '',
    required: entry.required === true,
    timepoints: entry.legacy ? [] : reference.length ? timepointsOf(reference) : entry.tp.slice(),
  };
  if (entry.validationRequired) row.validationRequired = true;
  if (entry.legacy) row.legacy = true;
  if (entry.showIf) {
    const showIf = { field: entry.showIf.field };
    if (entry.showIf.values && entry.showIf.values.length) showIf.values = entry.showIf.values.slice();
    if (entry.showIf.notValues && entry.showIf.notValues.length) showIf.notValues = entry.showIf.notValues.slice();
    if (entry.showIf.empty) showIf.empty = true;
    if (entry.showIf.notEmpty) showIf.notEmpty = true;
    row.showIf = showIf;
  }
  if (reference.length) row.cmsReferenceRFA = reference;
  const coding = codingOf(entry, options, byTag);
  if (coding) row.coding = coding;
  if (entry.subcomponentOf) row.subcomponentOf = entry.subcomponentOf;
  return row;
}

// The first CMS field of a local item: where it sits in the item sequence.
function anchorOf(entry) {
  if (entry.from) return entry.from;
  if (entry.fromFields) return entry.fromFields[(entry.optionOrder || Object.keys(entry.fromFields))[0]];
  return null;
}

function buildCatalog(source) {
  const byTag = new Map(source.fields.map((field) => [field.tag, field]));
  const position = new Map(sequence(source.fields).map((field, i) => [field.tag, i]));
  const items = [];
  const localCodes = new Set();
  for (const [section, entries] of local.SECTIONS) {
    let last = -1;
    let lastCode = '';
    for (const entry of entries) {
      // Local rows follow the CMS item sequence of the fields they stand for, so the editor asks
      // them in the order of the paper form; a row without a CMS field keeps its written place.
      const anchor = anchorOf(entry);
      if (anchor !== null) {
        if (!position.has(anchor)) throw new Error(`local item ${entry.code}: unknown CMS field ${anchor}`);
        const at = position.get(anchor);
        if (at < last) throw new Error(`local item ${entry.code} (${anchor}) is placed after ${lastCode} but comes before it in the CMS item sequence`);
        last = at;
        lastCode = entry.code;
      }
      if (localCodes.has(entry.code)) throw new Error(`local item ${entry.code} is listed twice`);
      localCodes.add(entry.code);
      items.push(localRow(entry, section, byTag));
    }
  }
  for (const field of sequence(source.fields)) {
    if (localCodes.has(field.tag)) continue;
    items.push(officialRow(field));
  }
  return {
    items,
    sections: SECTIONS.slice(),
    version: CATALOG_VERSION,
    instrument: INSTRUMENT,
    rfaMap: { ...RFA_MAP },
    catalogStatus: CATALOG_STATUS,
  };
}

function catalogJSONText(doc) {
  const lines = doc.items.map((item, i) => JSON.stringify(item) + (i + 1 < doc.items.length ? ',' : ''));
  const rest = Object.keys(doc).filter((key) => key !== 'items').map((key) => `${JSON.stringify(key)}:${JSON.stringify(doc[key])}`);
  return `{"items":[\n${lines.join('\n')}\n],\n${rest.join(',\n')}\n}\n`;
}

// The page's copy of the catalog, used until the first get_state; the shell and the editor keep
// their own references to its items, so it is left unfrozen as it always was.
function catalogScriptText(doc) {
  return pageScript('OASIS_CATALOG', JSON.stringify(doc), { frozen: false, comment: [
    'OASIS_CATALOG: the page\'s copy of the item catalog of web/catalog.json, used until the first reload.',
    'Generated by tools/cms-data/generate.js. Do not edit; regenerate.'] });
}

module.exports = {
  TECHNICAL_PREFIX,
  SECTIONS,
  TIMEPOINT_OF_REASON,
  buildCatalog,
  catalogJSONText,
  catalogScriptText,
  checklistCaption,
  officialNote,
  timepointsOf,
};
