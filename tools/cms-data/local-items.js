'use strict';
// The program's own clinical questions: the 185 local rows of the item catalog, section by
// section, in the order a clinician fills the form (the CMS item sequence of the fields they stand
// for; the generator checks that order). This file holds only what is ours to decide or what the
// catalog's fixed structure gives:
//
//   code, type, label           the local item (captions are ours; some are fixed wording)
//   options                     option codes in display order; a [code, caption] pair fixes the
//                               caption, a bare code takes its caption from the CMS item values
//   from                        the CMS field the item stands for: its value texts give the bare
//                               option codes their captions (a one-digit local code reads the
//                               field's two-digit code "0" + code), and its place in the CMS item
//                               sequence places the item
//   fromFields                  for a multiple-choice item, the CMS check-list field of each option;
//                               the caption is that field's label after its "topic: " prefix;
//                               optionOrder gives the display order, captions fixes a caption
//   tp                          timepoints (rows without a CMS reference list)
//   codeHint                    a text row that takes the response code of its CMS field: its note
//                               lists that field's published codes
//   showIf, required, validationRequired, legacy, subcomponentOf, note
//
// Rows whose code is itself a CMS field tag get their cmsReferenceRFA list (and their timepoints)
// from the tables, never from this file.
//
// The `coding` rule ("coded-preview"): a local select or multiselect row is marked when a stored
// answer cannot be carried to the CMS field it stands for unchanged, that is unless the row's
// option codes are, in order, exactly the published codes of the CMS field with the same code
// (the blank "^" left out). Short codes ("1" for "01"), codes that CMS publishes and the row
// leaves out (or the reverse), check lists spread over several CMS fields and rows that stand
// for a differently named CMS field all still need checking against the official codes.
// On the shipped tables this marks 66 rows; the 53 rows that match their same-code field exactly
// (A0810, B0200, C0100, the PHQ and high-risk drug grids, ...) are not marked.

const ALL = ['SOC', 'ROC', 'FU', 'TRN', 'DAH', 'DC'];
const ALL_DAH_LAST = ['SOC', 'ROC', 'FU', 'TRN', 'DC', 'DAH'];
const SOC_ROC = ['SOC', 'ROC'];
const SOC_ROC_DC = ['SOC', 'ROC', 'DC'];
const SOC_ROC_FU_DC = ['SOC', 'ROC', 'FU', 'DC'];
const TRN_DC = ['TRN', 'DC'];
const TRN_DC_DAH = ['TRN', 'DC', 'DAH'];

const LEGACY_NOTE = 'Legacy v0.3 note only. Retained in saved records but not an official coded response.';

const PHQ_SYMPTOMS = [
  ['A', 'Loss of interest'],
  ['B', 'Feeling down or hopeless'],
  ['C', 'Sleep problems'],
  ['D', 'Tiredness or little energy'],
  ['E', 'Poor appetite or overeating'],
  ['F', 'Feeling bad about yourself'],
  ['G', 'Trouble concentrating'],
  ['H', 'Moving or speaking slowly or restlessly'],
  ['I', 'Thoughts of self-harm or of being better off dead'],
];

function phqRows() {
  const rows = [];
  for (const [letter, symptom] of PHQ_SYMPTOMS) {
    rows.push({
      code: `D0150${letter}1`, type: 'select', label: `PHQ symptom presence — ${symptom}`,
      options: ['0', '1', ['9', 'No response'], '-'], from: `D0150${letter}1`, subcomponentOf: 'D0150',
    });
    rows.push({
      code: `D0150${letter}2`, type: 'select', label: `PHQ symptom frequency — ${symptom}`,
      options: [['0', '0–1 day'], ['1', '2–6 days'], ['2', '7–11 days'], ['3', '12–14 days'], '-'],
      from: `D0150${letter}2`, subcomponentOf: 'D0150',
      showIf: { field: `D0150${letter}1`, values: ['0', '1'] },
    });
  }
  return rows;
}

const HIGH_RISK_DRUGS = [['A', 'Antipsychotic'], ['E', 'Anticoagulant'], ['F', 'Antibiotic'], ['H', 'Opioid'], ['I', 'Antiplatelet'], ['J', 'Hypoglycemic (including insulin)']];

function highRiskDrugRows() {
  const rows = [];
  for (const [letter, drug] of HIGH_RISK_DRUGS) {
    rows.push({
      code: `N0415${letter}1`, type: 'select', label: `High-risk drug: ${drug} — is taking`,
      options: ['0', '1', '-'], from: `N0415${letter}1`, subcomponentOf: 'N0415',
    });
    rows.push({
      code: `N0415${letter}2`, type: 'select', label: `High-risk drug: ${drug} — indication noted`,
      options: ['0', '1', '-'], from: `N0415${letter}2`, subcomponentOf: 'N0415',
      showIf: { field: `N0415${letter}1`, values: ['1'] },
    });
  }
  return rows;
}

function otherDiagnosisRows() {
  const rows = [];
  ['B', 'C', 'D', 'E', 'F'].forEach((letter, i) => {
    const n = i + 1;
    rows.push({
      code: `M1023_${letter}_CODE`, type: 'text', label: `Other diagnosis ${n} — ICD-10-CM code`,
      from: `M1023_OTH_DIAG${n}_ICD`, tp: SOC_ROC, subcomponentOf: 'M1023',
    });
    rows.push({
      code: `M1023_${letter}_CONTROL`, type: 'select', label: `Other diagnosis ${n} — symptom control rating`,
      options: ['0', '1', '2', '3', '4'], from: `M1023_OTH_DIAG${n}_SEVERITY`, tp: SOC_ROC, subcomponentOf: 'M1023',
    });
  });
  return rows;
}

const GG_SELF_CARE = [
  ['A', 'Eating'], ['B', 'Oral hygiene'], ['C', 'Toileting hygiene'], ['E', 'Shower/bathe self'],
  ['F', 'Upper body dressing'], ['G', 'Lower body dressing'], ['H', 'Putting on/taking off footwear'],
];
const GG_SELF_CARE_FU = new Set(['A', 'B', 'C']);
const GG_MOBILITY = [
  ['A', 'Roll left and right'], ['B', 'Sit to lying'], ['C', 'Lying to sitting on side of bed'], ['D', 'Sit to stand'],
  ['E', 'Chair/bed-to-chair transfer'], ['F', 'Toilet transfer'], ['G', 'Car transfer'], ['I', 'Walk 10 feet'],
  ['J', 'Walk 50 feet with two turns'], ['K', 'Walk 150 feet'], ['L', 'Walking 10 feet on uneven surfaces'],
  ['M', '1 step (curb)'], ['N', '4 steps'], ['O', '12 steps'], ['P', 'Picking up object'],
];
const GG_MOBILITY_FU = new Set(['D', 'E', 'I', 'J']);
const GG_CODES = ['06', '05', '04', '03', '02', '01', '07', '09', '10', '88'];

function ggRows() {
  const rows = [];
  for (const [letter, activity] of GG_SELF_CARE) {
    rows.push({
      code: `GG0130${letter}`, type: 'select', label: `Self-care: ${activity}`, options: GG_CODES,
      from: `GG0130${letter}1`, tp: GG_SELF_CARE_FU.has(letter) ? SOC_ROC_FU_DC : SOC_ROC_DC,
    });
  }
  for (const [letter, activity] of GG_MOBILITY) {
    rows.push({
      code: `GG0170${letter}`, type: 'select', label: `Mobility: ${activity}`, options: GG_CODES,
      from: letter === 'C' ? 'GG0170C_MOBILITY_SOCROC_PERF' : `GG0170${letter}1`,
      tp: GG_MOBILITY_FU.has(letter) ? SOC_ROC_FU_DC : SOC_ROC_DC,
    });
  }
  rows.push({
    code: 'GG0170Q', type: 'select', label: 'Mobility: Does the patient use a wheelchair and/or scooter?',
    options: ['0', '1'], from: 'GG0170Q1', tp: SOC_ROC_FU_DC,
  });
  rows.push({
    code: 'GG0170R', type: 'text', codeHint: true, label: 'Mobility: Wheel 50 feet with two turns',
    from: 'GG0170R1', tp: SOC_ROC_FU_DC, showIf: { field: 'GG0170Q', values: ['1'] },
  });
  rows.push({
    code: 'GG0170S', type: 'select', label: 'Mobility: Wheel 150 feet', options: GG_CODES,
    from: 'GG0170S1', tp: SOC_ROC_DC, showIf: { field: 'GG0170Q', values: ['1'] },
  });
  return rows;
}

const SECTIONS = [
  ['Agency', [
    { code: 'M0018', type: 'text', label: 'Attending physician NPI', note: 'Ten-digit National Provider Identifier of the attending physician.', from: 'M0018_PHYSICIAN_ID', tp: ALL },
    { code: 'M0010', type: 'text', label: 'CMS Certification Number', note: 'Six-digit agency CMS certification number', from: 'M0010_CCN', tp: ALL, required: true, validationRequired: true },
    { code: 'M0014', type: 'text', label: 'Branch state', note: 'Two-letter postal code of the branch state.', from: 'M0014_BRANCH_STATE', tp: ALL },
    { code: 'M0016', type: 'text', label: 'Branch ID', note: 'Standard branch ID, or N or P as CMS defines them.', from: 'M0016_BRANCH_ID', tp: ALL },
  ]],
  ['Patient', [
    { code: 'M0020', type: 'text', label: 'Patient ID Number', from: 'M0020_PAT_ID', tp: ALL, required: true, validationRequired: true },
    { code: 'M0030', type: 'date', label: 'Start of Care Date', from: 'M0030_START_CARE_DT', tp: ALL, validationRequired: true },
    { code: 'M0032', type: 'date', label: 'Resumption of Care Date', from: 'M0032_ROC_DT', tp: ['ROC'], validationRequired: true },
    { code: 'M0040_FIRST', type: 'text', label: 'Patient first name', from: 'M0040_PAT_FNAME', tp: ALL, required: true },
    { code: 'M0040_MI', type: 'text', label: 'Patient middle initial', from: 'M0040_PAT_MI', tp: ALL },
    { code: 'M0040_LAST', type: 'text', label: 'Patient last name', from: 'M0040_PAT_LNAME', tp: ALL, required: true },
    { code: 'M0040_SUFFIX', type: 'text', label: 'Patient name suffix', from: 'M0040_PAT_SUFFIX', tp: ALL },
    { code: 'M0050', type: 'text', label: 'Patient state of residence', note: 'Two-letter postal code.', from: 'M0050_PAT_ST', tp: ALL },
    { code: 'M0060', type: 'text', label: 'Patient ZIP code', from: 'M0060_PAT_ZIP', tp: ALL },
    { code: 'M0064', type: 'text', label: 'Social Security Number', note: 'Fictional patients only: never enter a real number.', from: 'M0064_SSN', tp: ALL },
    { code: 'M0063', type: 'text', label: 'Medicare number', note: 'Fictional patients only: never enter a real number.', from: 'M0063_MEDICARE_NUM', tp: ALL },
    { code: 'M0065', type: 'text', label: 'Medicaid number', note: 'Fictional patients only: never enter a real number.', from: 'M0065_MEDICAID_NUM', tp: ALL },
    { code: 'A0810', type: 'select', label: 'Sex', options: ['1', '2'], from: 'A0810' },
    { code: 'M0066', type: 'date', label: 'Birth date', from: 'M0066_PAT_BIRTH_DT', tp: ALL },
    {
      code: 'A1005', type: 'multiselect', label: 'Ethnicity: Is the patient of Hispanic, Latino/a, or Spanish origin?', tp: ['SOC'],
      fromFields: { A: 'A1005A', B: 'A1005B', C: 'A1005C', D: 'A1005D', E: 'A1005E', X: 'A1005X', Y: 'A1005Y' },
    },
    {
      code: 'A1010', type: 'multiselect', label: 'Race: What is the patient’s race?', tp: ['SOC'],
      fromFields: {
        A: 'A1010A', B: 'A1010B', C: 'A1010C', D: 'A1010D', E: 'A1010E', F: 'A1010F', G: 'A1010G', H: 'A1010H', I: 'A1010I',
        J: 'A1010J', K: 'A1010K', L: 'A1010L', M: 'A1010M', N: 'A1010N', X: 'A1010X', Y: 'A1010Y', Z: 'A1010Z',
      },
    },
  ]],
  ['Assessment', [
    {
      code: 'M0150', type: 'multiselect', label: 'Current payment sources for home care', tp: ['SOC'],
      fromFields: {
        0: 'M0150_CPAY_NONE', 1: 'M0150_CPAY_MCARE_FFS', 2: 'M0150_CPAY_MCARE_HMO', 3: 'M0150_CPAY_MCAID_FFS', 4: 'M0150_CPAY_MCAID_HMO',
        5: 'M0150_CPAY_WRKCOMP', 6: 'M0150_CPAY_TITLEPGMS', 7: 'M0150_CPAY_OTH_GOVT', 8: 'M0150_CPAY_PRIV_INS', 9: 'M0150_CPAY_PRIV_HMO',
        10: 'M0150_CPAY_SELFPAY', 11: 'M0150_CPAY_OTHER', UK: 'M0150_CPAY_UK',
      },
      optionOrder: ['0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '10', '11', 'UK'],
    },
    {
      code: 'M0080', type: 'select', label: 'Discipline completing assessment', from: 'M0080_ASSESSOR_DISCIPLINE', tp: ALL_DAH_LAST,
      options: [['1', 'RN'], ['2', 'PT'], ['3', 'SLP / ST'], ['4', 'OT']], required: true, validationRequired: true,
    },
    { code: 'M0090', type: 'date', label: 'Date assessment completed', from: 'M0090_INFO_COMPLETED_DT', tp: ALL_DAH_LAST, required: true, validationRequired: true },
    {
      code: 'M0100', type: 'select', label: 'Reason for assessment', from: 'M0100_ASSMT_REASON', tp: ALL_DAH_LAST,
      options: [['1', 'Start of care'], ['3', 'Resumption of care'], ['4', 'Recertification'], ['5', 'Other follow-up'],
        ['6', 'Transfer (not discharged)'], ['7', 'Transfer (discharged)'], ['8', 'Death at home'], ['9', 'Discharge from agency']],
      required: true, validationRequired: true,
    },
    { code: 'M0102', type: 'date', label: 'Physician-ordered SOC/ROC date', note: 'Leave empty when the physician ordered no specific date; the referral date is then asked.', from: 'M0102_PHYSN_ORDRD_SOCROC_DT', tp: SOC_ROC },
    { code: 'M0104', type: 'date', label: 'Date of referral', from: 'M0104_PHYSN_RFRL_DT', tp: SOC_ROC, showIf: { field: 'M0102', empty: true } },
    {
      code: 'M1000', type: 'multiselect', label: 'Inpatient facilities discharged from in the past 14 days', tp: SOC_ROC,
      fromFields: {
        1: 'M1000_DC_LTC_14_DA', 2: 'M1000_DC_SNF_14_DA', 3: 'M1000_DC_IPPS_14_DA', 4: 'M1000_DC_LTCH_14_DA', 5: 'M1000_DC_IRF_14_DA',
        6: 'M1000_DC_PSYCH_14_DA', 7: 'M1000_DC_OTH_14_DA', NA: 'M1000_DC_NONE_14_DA',
      },
      optionOrder: ['1', '2', '3', '4', '5', '6', '7', 'NA'],
      captions: { NA: 'No recent inpatient discharge' },
    },
    { code: 'M1005', type: 'date', label: 'Most recent inpatient discharge date', from: 'M1005_INP_DISCHARGE_DT', tp: SOC_ROC, showIf: { field: 'M1000', notValues: ['NA'], notEmpty: true } },
    { code: 'M0906', type: 'date', label: 'Discharge/transfer/death date', from: 'M0906_DC_TRAN_DTH_DT', tp: TRN_DC_DAH, validationRequired: true },
    { code: 'A1110A', type: 'text', label: 'Preferred language', from: 'A1110A' },
    { code: 'A1110B', type: 'select', label: 'Does the patient need or want an interpreter?', options: ['0', '1', '9'], from: 'A1110B' },
    { code: 'A1255', type: 'select', label: 'Transportation: has lack of transportation kept the patient from appointments or daily needs?', options: ['0', '1', '7', '8', '-'], from: 'A1255' },
    { code: 'M2301', type: 'select', label: 'Emergent care since the most recent SOC/ROC', options: ['0', '1', '2', 'UK'], from: 'M2301_EMER_USE_AFTR_LAST_ASMT', tp: TRN_DC },
    {
      code: 'M2310', type: 'multiselect', label: 'Reasons for emergent care', tp: TRN_DC,
      fromFields: { 1: 'M2310_ECR_MEDICATION', 10: 'M2310_ECR_HYPOGLYC', 19: 'M2310_ECR_OTHER', UK: 'M2310_ECR_UNKNOWN' },
      optionOrder: ['1', '10', '19', 'UK'], showIf: { field: 'M2301', values: ['1', '2'] },
    },
    { code: 'M2410', type: 'select', label: 'Inpatient facility admitted to', options: ['1', '2', '3', '4', 'NA'], from: 'M2410_INPAT_FACILITY', tp: TRN_DC_DAH },
    { code: 'M2420', type: 'select', label: 'Discharge disposition', options: ['1', '2', '3', '4', 'UK'], from: 'M2420_DSCHRG_DISP', tp: ['DC'] },
    { code: 'A2121', type: 'text', codeHint: true, label: 'Reconciled medication list provided to the next provider at discharge', from: 'A2121' },
    { code: 'A2120', type: 'text', codeHint: true, label: 'Reconciled medication list provided to the facility at transfer', from: 'A2120' },
    { code: 'A2122', type: 'text', label: 'Route of medication list transmission to the provider', from: 'A2122A', tp: TRN_DC },
    { code: 'A2123', type: 'text', codeHint: true, label: 'Reconciled medication list provided to the patient at discharge', from: 'A2123' },
    { code: 'A2124', type: 'text', label: 'Route of medication list transmission to the patient', from: 'A2124A', tp: ['DC'] },
    { code: 'M2401', type: 'text', label: 'Intervention synopsis (free-text note)', legacy: true, from: 'M2401_INTRVTN_SMRY_FALL_PRVNT' },
  ]],
  ['Hearing / Vision', [
    { code: 'B0200', type: 'select', label: 'Hearing', options: ['0', '1', '2', '3', '-'], from: 'B0200' },
    { code: 'B1000', type: 'select', label: 'Vision', options: ['0', '1', '2', '3', '4', '-'], from: 'B1000' },
    { code: 'B1300', type: 'select', label: 'Health literacy: how often does the patient need help reading health materials?', options: ['0', '1', '2', '3', '4', '7', '8'], from: 'B1300' },
  ]],
  ['Cognition / Mood', [
    { code: 'C0100', type: 'select', label: 'Conduct BIMS interview?', options: [['0', 'No'], ['1', 'Yes'], ['-', 'Not assessed/no information']], from: 'C0100' },
    { code: 'C0200', type: 'select', label: 'BIMS: Repetition of three words', options: ['0', '1', '2', '3', '-'], from: 'C0200', showIf: { field: 'C0100', values: ['1'] } },
    { code: 'C0300', type: 'text', label: 'Temporal orientation (free-text note)', legacy: true, from: 'C0300A', showIf: { field: 'C0100', values: ['1'] } },
    { code: 'C0300A', type: 'select', label: 'BIMS: Able to report the correct year', options: ['0', '1', '2', '3', '-'], from: 'C0300A', subcomponentOf: 'C0300', showIf: { field: 'C0100', values: ['1'] } },
    { code: 'C0300B', type: 'select', label: 'BIMS: Able to report the correct month', options: ['0', '1', '2', '-'], from: 'C0300B', subcomponentOf: 'C0300', showIf: { field: 'C0100', values: ['1'] } },
    { code: 'C0300C', type: 'select', label: 'BIMS: Able to report the correct day of the week', options: ['0', '1', '-'], from: 'C0300C', subcomponentOf: 'C0300', showIf: { field: 'C0100', values: ['1'] } },
    { code: 'C0400', type: 'text', label: 'Recall (free-text note)', legacy: true, from: 'C0400A', showIf: { field: 'C0100', values: ['1'] } },
    { code: 'C0400A', type: 'select', label: 'BIMS: Able to recall “sock”', options: ['0', '1', '2', '-'], from: 'C0400A', subcomponentOf: 'C0400', showIf: { field: 'C0100', values: ['1'] } },
    { code: 'C0400B', type: 'select', label: 'BIMS: Able to recall “blue”', options: ['0', '1', '2', '-'], from: 'C0400B', subcomponentOf: 'C0400', showIf: { field: 'C0100', values: ['1'] } },
    { code: 'C0400C', type: 'select', label: 'BIMS: Able to recall “bed”', options: ['0', '1', '2', '-'], from: 'C0400C', subcomponentOf: 'C0400', showIf: { field: 'C0100', values: ['1'] } },
    { code: 'C0500', type: 'text', label: 'BIMS summary score', note: 'Enter 00 to 15, or 99 when the interview could not be completed.', from: 'C0500', showIf: { field: 'C0100', values: ['1'] } },
    { code: 'C1310', type: 'text', label: 'Signs and symptoms of delirium (free-text note)', legacy: true, from: 'C1310A' },
    { code: 'C1310A', type: 'select', label: 'Delirium: Acute onset of mental status change', options: ['0', '1', '-'], from: 'C1310A', subcomponentOf: 'C1310' },
    { code: 'C1310B', type: 'select', label: 'Delirium: Inattention', options: ['0', '1', '2', '-'], from: 'C1310B', subcomponentOf: 'C1310' },
    { code: 'C1310C', type: 'select', label: 'Delirium: Disorganized thinking', options: ['0', '1', '2', '-'], from: 'C1310C', subcomponentOf: 'C1310' },
    { code: 'C1310D', type: 'select', label: 'Delirium: Altered level of consciousness', options: ['0', '1', '2', '-'], from: 'C1310D', subcomponentOf: 'C1310' },
    { code: 'M1700', type: 'select', label: 'Cognitive functioning', options: ['0', '1', '2', '3', '4'], from: 'M1700_COG_FUNCTION', tp: SOC_ROC_DC },
    { code: 'M1710', type: 'select', label: 'When confused', options: ['0', '1', '2', '3', '4', 'NA'], from: 'M1710_WHEN_CONFUSED', tp: SOC_ROC_DC },
    { code: 'M1720', type: 'select', label: 'When anxious', options: ['0', '1', '2', '3', 'NA'], from: 'M1720_WHEN_ANXIOUS', tp: SOC_ROC_DC },
    { code: 'D0150', type: 'text', label: 'Patient mood interview (PHQ-2 to 9, free-text note)', legacy: true, from: 'D0150A1' },
    ...phqRows(),
    { code: 'D0160', type: 'text', label: 'PHQ total severity score', note: 'Enter 00 to 27, or 99 when the interview could not be completed.', from: 'D0160' },
    { code: 'D0700', type: 'select', label: 'Social isolation: how often does the patient feel lonely or isolated?', options: ['0', '1', '2', '3', '4', '7', '8'], from: 'D0700' },
    { code: 'M1730', type: 'text', label: 'Depression screening (free text)', tp: SOC_ROC_DC },
    { code: 'M1745', type: 'select', label: 'Frequency of disruptive behavior symptoms', options: ['0', '1', '2', '3', '4', '5'], from: 'M1745_BEH_PROB_FREQ', tp: SOC_ROC_DC },
  ]],
  ['Functional Status', [
    { code: 'M1800', type: 'select', label: 'Grooming', options: ['0', '1', '2', '3'], from: 'M1800_CRNT_GROOMING', tp: SOC_ROC_FU_DC },
    { code: 'M1810', type: 'select', label: 'Ability to dress upper body', options: ['0', '1', '2', '3'], from: 'M1810_CRNT_DRESS_UPPER', tp: SOC_ROC_FU_DC },
    { code: 'M1820', type: 'select', label: 'Ability to dress lower body', options: ['0', '1', '2', '3'], from: 'M1820_CRNT_DRESS_LOWER', tp: SOC_ROC_FU_DC },
    { code: 'M1830', type: 'select', label: 'Bathing', options: ['0', '1', '2', '3', '4', '5', '6'], from: 'M1830_CRNT_BATHG', tp: SOC_ROC_FU_DC },
    { code: 'M1840', type: 'select', label: 'Toilet transferring', options: ['0', '1', '2', '3', '4'], from: 'M1840_CRNT_TOILTG', tp: SOC_ROC_FU_DC },
    { code: 'M1850', type: 'text', codeHint: true, label: 'Transferring', from: 'M1850_CRNT_TRNSFRNG', tp: SOC_ROC_FU_DC },
    { code: 'M1860', type: 'text', codeHint: true, label: 'Ambulation/locomotion', from: 'M1860_CRNT_AMBLTN', tp: SOC_ROC_FU_DC },
  ]],
  ['GG Functional Abilities', [
    { code: 'GG0100', type: 'text', label: 'Prior functioning: everyday activities (free-text note)', legacy: true, from: 'GG0100A' },
    { code: 'GG0110', type: 'text', label: 'Prior device use (free-text note)', legacy: true, from: 'GG0110A' },
    ...ggRows(),
  ]],
  ['Bladder / Bowel', [
    { code: 'M1600', type: 'text', codeHint: true, label: 'Treated for a urinary tract infection in the past 14 days', from: 'M1600_UTI', tp: SOC_ROC_DC },
    { code: 'M1610', type: 'text', codeHint: true, label: 'Urinary incontinence or urinary catheter presence', from: 'M1610_UR_INCONT', tp: SOC_ROC },
    { code: 'M1620', type: 'text', codeHint: true, label: 'Bowel incontinence frequency', from: 'M1620_BWL_INCONT', tp: SOC_ROC_DC },
    { code: 'M1630', type: 'text', codeHint: true, label: 'Ostomy for bowel elimination', from: 'M1630_OSTOMY', tp: SOC_ROC },
  ]],
  ['Diagnoses', [
    {
      code: 'M1028', type: 'multiselect', label: 'Active diagnoses', tp: SOC_ROC,
      fromFields: { 1: 'M1028_ACTV_DIAG_PVD_PAD', 2: 'M1028_ACTV_DIAG_DM', 3: 'M1028_ACTV_DIAG_NOA' }, optionOrder: ['1', '2', '3'],
    },
    { code: 'M1021', type: 'text', label: 'Primary diagnosis (free-text note)', legacy: true, from: 'M1021_PRIMARY_DIAG_ICD' },
    { code: 'M1021_A_CODE', type: 'text', label: 'Primary diagnosis — ICD-10-CM code', from: 'M1021_PRIMARY_DIAG_ICD', tp: SOC_ROC, subcomponentOf: 'M1021' },
    { code: 'M1021_A_CONTROL', type: 'select', label: 'Primary diagnosis — symptom control rating', options: ['0', '1', '2', '3', '4'], from: 'M1021_PRIMARY_DIAG_SEVERITY', tp: SOC_ROC, subcomponentOf: 'M1021' },
    { code: 'M1023', type: 'text', label: 'Other diagnoses (free-text note)', legacy: true, from: 'M1023_OTH_DIAG1_ICD' },
    ...otherDiagnosisRows(),
  ]],
  ['Clinical', [
    { code: 'M1033', type: 'text', label: 'Risk for hospitalization', from: 'M1033_HOSP_RISK_HSTRY_FALLS', tp: ['SOC', 'ROC', 'FU'] },
    { code: 'J0510', type: 'text', codeHint: true, label: 'Pain effect on sleep', from: 'J0510' },
    { code: 'J0520', type: 'text', codeHint: true, label: 'Pain interference with therapy activities', from: 'J0520' },
    { code: 'J0530', type: 'text', codeHint: true, label: 'Pain interference with day-to-day activities', from: 'J0530' },
    { code: 'J1800', type: 'select', label: 'Any falls since SOC/ROC?', options: ['0', '1', '-'], from: 'J1800' },
    { code: 'J1900A', type: 'select', label: 'Falls since SOC/ROC: no injury', options: ['0', '1', '2', '-'], from: 'J1900A', showIf: { field: 'J1800', values: ['1'] } },
    { code: 'J1900B', type: 'select', label: 'Falls since SOC/ROC: injury (except major)', options: ['0', '1', '2', '-'], from: 'J1900B', showIf: { field: 'J1800', values: ['1'] } },
    { code: 'J1900C', type: 'select', label: 'Falls since SOC/ROC: major injury', options: ['0', '1', '2', '-'], from: 'J1900C', showIf: { field: 'J1800', values: ['1'] } },
    { code: 'M1400', type: 'select', label: 'When is the patient dyspneic or noticeably short of breath?', options: ['0', '1', '2', '3', '4'], from: 'M1400_WHEN_DYSPNEIC', tp: SOC_ROC_DC },
  ]],
  ['Nutrition', [
    { code: 'M1060', type: 'text', label: 'Height and weight (free-text note)', legacy: true, from: 'M1060_HEIGHT_A' },
    { code: 'K0520', type: 'text', label: 'Nutritional approaches', from: 'K0520A1', tp: SOC_ROC_DC },
    { code: 'M1870', type: 'text', codeHint: true, label: 'Feeding or eating', from: 'M1870_CRNT_FEEDING', tp: SOC_ROC_DC },
  ]],
  ['Skin / Wounds', [
    { code: 'M1306', type: 'select', label: 'Unhealed pressure ulcer/injury at stage 2 or higher?', options: ['0', '1'], from: 'M1306_UNHLD_STG2_PRSR_ULCR', tp: SOC_ROC_FU_DC },
    { code: 'M1307', type: 'text', codeHint: true, label: 'Oldest stage 2 pressure ulcer present at discharge', from: 'M1307_OLDST_STG2_AT_DSCHRG', tp: ['DC'] },
    { code: 'M1311', type: 'text', label: 'Current number of unhealed pressure ulcers/injuries (free-text note)', legacy: true, from: 'M1311_NBR_PRSULC_STG2_A1' },
    { code: 'M1322', type: 'select', label: 'Current number of stage 1 pressure injuries', options: ['0', '1', '2', '3', '4'], from: 'M1322_NBR_PRSULC_STG1', tp: SOC_ROC },
    { code: 'M1324', type: 'select', label: 'Stage of most problematic unhealed pressure ulcer/injury', options: ['1', '2', '3', '4', 'NA'], from: 'M1324_STG_PRBLM_ULCER', tp: SOC_ROC_DC },
    { code: 'M1330', type: 'select', label: 'Does the patient have a stasis ulcer?', options: ['0', '1', '2', '3'], from: 'M1330_STAS_ULCR_PRSNT', tp: SOC_ROC_DC },
    { code: 'M1332', type: 'select', label: 'Current number of stasis ulcers', options: ['1', '2', '3', '4'], from: 'M1332_NBR_STAS_ULCR', tp: SOC_ROC, showIf: { field: 'M1330', values: ['1', '2'] } },
    { code: 'M1334', type: 'select', label: 'Status of most problematic stasis ulcer', options: ['1', '2', '3'], from: 'M1334_STUS_PRBLM_STAS_ULCR', tp: SOC_ROC_DC, showIf: { field: 'M1330', values: ['1', '2'] } },
    { code: 'M1340', type: 'select', label: 'Does the patient have a surgical wound?', options: ['0', '1', '2'], from: 'M1340_SRGCL_WND_PRSNT', tp: SOC_ROC_DC },
    { code: 'M1342', type: 'select', label: 'Status of most problematic surgical wound', options: ['0', '1', '2', '3'], from: 'M1342_STUS_PRBLM_SRGCL_WND', tp: SOC_ROC_DC, showIf: { field: 'M1340', values: ['1'] } },
  ]],
  ['Medication', [
    { code: 'N0415', type: 'text', label: 'High-risk drug classes (free-text note)', legacy: true, from: 'N0415A1' },
    ...highRiskDrugRows(),
    { code: 'N0415Z', type: 'select', label: 'High-risk drug: none of the above — is taking', options: ['0', '1'], from: 'N0415Z1', tp: SOC_ROC_DC },
    { code: 'M2001', type: 'select', label: 'Drug regimen review', options: ['0', '1', '9'], from: 'M2001_DRUG_RGMN_RVW', tp: SOC_ROC },
    { code: 'M2003', type: 'select', label: 'Medication follow-up', options: ['0', '1'], from: 'M2003_MDCTN_FLWP', tp: SOC_ROC, showIf: { field: 'M2001', values: ['1'] } },
    { code: 'M2005', type: 'select', label: 'Medication intervention', options: ['0', '1', '9'], from: 'M2005_MDCTN_INTRVTN', tp: TRN_DC_DAH },
    { code: 'M2010', type: 'select', label: 'Patient/caregiver high-risk drug education', options: ['0', '1', 'NA'], from: 'M2010_HIGH_RISK_DRUG_EDCTN', tp: SOC_ROC },
    { code: 'M2020', type: 'select', label: 'Management of oral medications', options: ['0', '1', '2', '3', 'NA'], from: 'M2020_CRNT_MGMT_ORAL_MDCTN', tp: SOC_ROC_DC },
    { code: 'M2030', type: 'select', label: 'Management of injectable medications', options: ['0', '1', '2', '3', 'NA'], from: 'M2030_CRNT_MGMT_INJCTN_MDCTN', tp: SOC_ROC },
  ]],
  ['Treatments', [
    { code: 'O0110', type: 'text', label: 'Special treatments, procedures and programs (free-text note)', legacy: true, from: 'O0110A1A' },
    { code: 'M1041', type: 'text', codeHint: true, label: 'Influenza vaccine data collection period', from: 'M1041_IN_INFLNZ_SEASON', tp: TRN_DC },
    { code: 'M1046', type: 'text', codeHint: true, label: 'Influenza vaccine received', from: 'M1046_INFLNZ_RECD_CRNT_SEASON', tp: TRN_DC },
  ]],
];

module.exports = { SECTIONS, LEGACY_NOTE };
