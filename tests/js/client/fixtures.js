'use strict';
const { deepFreeze } = require('../support/deep_freeze.js');
// Small catalog rows shaped like the shipped catalog, enough to exercise each rule on its own.
const ALL = ['SOC', 'ROC', 'FU', 'TRN', 'DAH', 'DC'];

function item(code, extra) {
  return Object.assign({ code, label: code, section: 'Patient', type: 'text', options: [], note: '', required: false, timepoints: ALL.slice() }, extra || {});
}
function select(code, codes, extra) {
  return item(code, Object.assign({ type: 'select', options: codes.map((c) => [c, 'label ' + c]) }, extra || {}));
}

const REF_RFA = ['01', '03', '09'];
const PHQ = [];
for (const letter of 'ABCDEFGHI') {
  PHQ.push(select('D0150' + letter + '1', ['0', '1', '9', '-'], { section: 'Cognition / Mood', cmsReferenceRFA: REF_RFA }));
  PHQ.push(select('D0150' + letter + '2', ['0', '1', '2', '3', '-'], {
    section: 'Cognition / Mood', cmsReferenceRFA: REF_RFA, showIf: { field: 'D0150' + letter + '1', values: ['0', '1'] }
  }));
}

const ITEMS = [
  item('M0010', { section: 'Agency' }),
  item('M0018', { section: 'Agency' }),
  item('M0020'),
  item('M0030', { type: 'date' }),
  item('M0032', { type: 'date', timepoints: ['ROC'] }),
  item('M0060'),
  item('M0066', { type: 'date' }),
  select('M0080', ['1', '2', '3', '4'], { section: 'Assessment' }),
  item('M0090', { type: 'date', section: 'Assessment' }),
  select('M0100', ['1', '3', '4', '5', '6', '7', '8', '9'], { section: 'Assessment' }),
  item('M0102', { type: 'date', section: 'Assessment', timepoints: ['SOC', 'ROC'] }),
  item('M0104', { type: 'date', section: 'Assessment', timepoints: ['SOC', 'ROC'], showIf: { field: 'M0102', empty: true } }),
  item('M0906', { type: 'date', section: 'Assessment', timepoints: ['TRN', 'DC', 'DAH'] }),
  select('M1000', ['1', '2', '3', '4', '5', '6', '7', 'NA'], { type: 'multiselect', section: 'Assessment', timepoints: ['SOC', 'ROC'] }),
  item('M1005', { type: 'date', section: 'Assessment', timepoints: ['SOC', 'ROC'], showIf: { field: 'M1000', notValues: ['NA'], notEmpty: true } }),
  select('M0150', ['0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '10', '11', 'UK'], { type: 'multiselect', timepoints: ['SOC'] }),
  select('A1010', 'ABCDEFGHIJKLMNXYZ'.split(''), { type: 'multiselect', timepoints: ['SOC'] }),
  select('A0810', ['1', '2'], { cmsReferenceRFA: ['01', '03', '04', '05', '06', '07', '08', '09', 'XX'] }),
  select('A1110B', ['0', '1', '9'], { cmsReferenceRFA: ['01', '03'] }),
  select('C0100', ['0', '1', '-'], { section: 'Cognition / Mood', cmsReferenceRFA: REF_RFA }),
  select('C0200', ['0', '1', '2', '3', '-'], { section: 'Cognition / Mood', cmsReferenceRFA: REF_RFA, showIf: { field: 'C0100', values: ['1'] } }),
  select('C0300A', ['0', '1', '2', '3', '-'], { section: 'Cognition / Mood', cmsReferenceRFA: REF_RFA, showIf: { field: 'C0100', values: ['1'] } }),
  select('C0300B', ['0', '1', '2', '-'], { section: 'Cognition / Mood', cmsReferenceRFA: REF_RFA, showIf: { field: 'C0100', values: ['1'] } }),
  select('C0300C', ['0', '1', '-'], { section: 'Cognition / Mood', cmsReferenceRFA: REF_RFA, showIf: { field: 'C0100', values: ['1'] } }),
  select('C0400A', ['0', '1', '2', '-'], { section: 'Cognition / Mood', cmsReferenceRFA: REF_RFA, showIf: { field: 'C0100', values: ['1'] } }),
  select('C0400B', ['0', '1', '2', '-'], { section: 'Cognition / Mood', cmsReferenceRFA: REF_RFA, showIf: { field: 'C0100', values: ['1'] } }),
  select('C0400C', ['0', '1', '2', '-'], { section: 'Cognition / Mood', cmsReferenceRFA: REF_RFA, showIf: { field: 'C0100', values: ['1'] } }),
  item('C0500', { section: 'Cognition / Mood', cmsReferenceRFA: REF_RFA, showIf: { field: 'C0100', values: ['1'] } }),
  ...PHQ,
  item('D0160', { section: 'Cognition / Mood', cmsReferenceRFA: REF_RFA }),
  item('M1021', { section: 'Diagnoses', legacy: true, timepoints: [] }),
  item('M1021_A_CODE', { section: 'Diagnoses', timepoints: ['SOC', 'ROC'] }),
  item('M1023_B_CODE', { section: 'Diagnoses', timepoints: ['SOC', 'ROC'] }),
  select('M1330', ['0', '1', '2', '3'], { section: 'Skin / Wounds', timepoints: ['SOC', 'ROC', 'DC'] }),
  select('M1332', ['1', '2', '3', '4'], { section: 'Skin / Wounds', timepoints: ['SOC', 'ROC'], showIf: { field: 'M1330', values: ['1', '2'] } }),
  select('J1800', ['0', '1', '-'], { section: 'Clinical', cmsReferenceRFA: ['06', '07', '08', '09'] }),
  select('J1900A', ['0', '1', '2', '-'], { section: 'Clinical', cmsReferenceRFA: ['06', '07', '08', '09'], showIf: { field: 'J1800', values: ['1'] } }),
  select('N0415A1', ['0', '1', '-'], { section: 'Medication', cmsReferenceRFA: REF_RFA }),
  select('N0415Z', ['0', '1'], { section: 'Medication', timepoints: ['SOC', 'ROC', 'DC'] }),
  select('M0100_ASSMT_REASON', ['01', '03', '04', '05', '06', '07', '08', '09'], { section: 'CMS v3.02 · Control', cmsRFAs: ['01', '03', '04', '05', '06', '07', '08', '09', 'XX'] }),
  item('CALC_HIPPS_CODE', { section: 'CMS v3.02 · Calc', timepoints: [], cmsRFAs: [] }),
  item('XX_ONLY', { section: 'CMS v3.02 · A', cmsRFAs: ['XX'], timepoints: [] })
];

function byCode(code) {
  const found = ITEMS.find((i) => i.code === code);
  if (!found) throw new Error('fixture has no ' + code);
  return found;
}


function isoDay(offsetDays) {
  const d = new Date();
  d.setDate(d.getDate() + offsetDays);
  const p = (n) => String(n).padStart(2, '0');
  return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate());
}

deepFreeze(ITEMS);
module.exports = { ITEMS, byCode, item, select, deepFreeze, isoDay };
