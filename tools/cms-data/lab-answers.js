'use strict';
// Hand-chosen answers for the lifecycle lab's eight fictional records (web/pass3_fixtures.json).
// One fictional patient, Ms TEST… EXAMPLE, born 18 April 1948, admitted to the synthetic agency
// SYNTHHATEST001 on 1 September 2026 after a short hospital stay for hypertension with type 2
// diabetes. Each reason's record describes a step of the same stay: the start of care, a
// resumption after a second hospital stay in October, a recertification, an other follow-up, two
// transfers, a death at home and a discharge.
//
// The generator takes every field that the CMS field index marks active for a reason and looks its
// value up, first match wins, in: `byReason[rfa]`, `identity`, then `answers` (an exact tag or a
// regular expression over tags). A field with no answer stops the generator, as does an answer that
// no record uses or that breaks the field's length or codes, so this table always covers exactly
// the active fields. The answers are chosen so that the page's consistency passes find nothing at
// the review date 2026-11-30; the comments name the coupling that forced a choice.

// Shared by every record: the synthetic identity and the control items.
const identity = {
  ASMT_SYS_CD: 'OASIS',
  TRANS_TYPE_CD: '1',
  CORRECTION_NUM: '00',
  ITM_SET_VRSN_CD: 'E2-042026',
  SPEC_VRSN_CD: '3.02',
  STATE_CD: 'WI',
  HHA_AGENCY_ID: 'SYNTHHATEST001',
  NATL_PRVDR_ID: '1234567893',       // ten digits: the provider identifier has a fixed width
  SFW_ID: '123456789',               // nine digits, same reason
  SFW_NAME: 'KAVEL SYNTHETIC LAB',
  SFW_EMAIL_ADR: 'lab@kavel.example',
  SFW_PROD_NAME: 'HALVANE',
  SFW_PROD_VRSN_CD: '2.9.0',         // the server stamps its own version when it loads a record
  M0018_PHYSICIAN_ID: '1234567893',
  M0018_PHYSICIAN_UK: '0',           // a known physician: the identifier must not be a caret
  M0010_CCN: '527001',
  M0014_BRANCH_STATE: '^',           // branch "N" (no branches) requires the caret
  M0016_BRANCH_ID: 'N',
  M0030_START_CARE_DT: '20260901',
  M0040_PAT_MI: 'Q',
  M0040_PAT_LNAME: 'EXAMPLE',
  M0040_PAT_SUFFIX: '^',
  M0050_PAT_ST: 'WI',
  M0060_PAT_ZIP: '53711',
  M0064_SSN: '^',                    // never a real-looking number: unknown, flagged below
  M0064_SSN_UK: '1',
  M0063_MEDICARE_NUM: '1EG4TE5MK73', // the published MBI shape; Medicare is the payer below
  M0063_MEDICARE_NA: '0',
  M0065_MEDICAID_NUM: '^',
  M0065_MEDICAID_NA: '1',
  A0810: '2',
  M0066_PAT_BIRTH_DT: '19480418',
  M0080_ASSESSOR_DISCIPLINE: '01',
};

// The values that belong to one reason: the reason itself, the patient's first name and record
// identifiers, the dates of that step of the stay, and the answers that follow from the reason.
const step = (rfa, fields) => Object.assign({ ITM_SBST_CD: rfa, M0100_ASSMT_REASON: rfa }, fields);
const discharged = (rfa, fname) => step(rfa, {
  M0040_PAT_FNAME: fname, M0090_INFO_COMPLETED_DT: '20261016', M0032_ROC_DT: '^', M0032_ROC_DT_NA: '1',
  M0906_DC_TRAN_DTH_DT: '20261016', M0020_PAT_ID: 'SYN-P2-' + rfa, ACY_DOC_CD: 'SYNPASS2RFA' + rfa,
});

// A transfer names the receiving facility and sends the medication list there through the
// electronic health record (route A); a discharge to the community leaves those routes skipped.
const transferred = (rfa) => Object.assign(discharged(rfa, 'TESTTransfer'), {
  M2410_INPAT_FACILITY: '01',
  A2122A: '1', A2122B: '0', A2122C: '0', A2122D: '0', A2122E: '0',
});

const byReason = {
  '01': step('01', {
    M0040_PAT_FNAME: 'TESTSOC', M0090_INFO_COMPLETED_DT: '20260902', M0032_ROC_DT: '^',
    M0032_ROC_DT_NA: '1',            // a start of care has no resumption date
    M0020_PAT_ID: 'SYN-P2-01', ACY_DOC_CD: 'SYNPASS2RFA01',
    M0104_PHYSN_RFRL_DT: '20260828', // on or before the start of care, after birth
    M1005_INP_DISCHARGE_DT: '20260828', // within 14 days before the start of care
  }),
  '03': step('03', {
    M0040_PAT_FNAME: 'TESTROC', M0090_INFO_COMPLETED_DT: '20261013', M0032_ROC_DT: '20261012',
    M0032_ROC_DT_NA: '0',            // a resumption carries its date
    M0020_PAT_ID: 'SYN-P2-03', ACY_DOC_CD: 'SYNPASS2RFA03',
    M0104_PHYSN_RFRL_DT: '20261010', // on or before the resumption
    M1005_INP_DISCHARGE_DT: '20261009', // between the start of care and the resumption, within 14 days
  }),
  '04': step('04', {
    M0040_PAT_FNAME: 'TESTRecertif', M0090_INFO_COMPLETED_DT: '20261028', M0032_ROC_DT: '^',
    M0032_ROC_DT_NA: '1', M0020_PAT_ID: 'SYN-P2-04', ACY_DOC_CD: 'SYNPASS2RFA04',
  }),
  '05': step('05', {
    M0040_PAT_FNAME: 'TESTOtherFo', M0090_INFO_COMPLETED_DT: '20261010', M0032_ROC_DT: '^',
    M0032_ROC_DT_NA: '1', M0020_PAT_ID: 'SYN-P2-05', ACY_DOC_CD: 'SYNPASS2RFA05',
  }),
  '06': transferred('06'),
  '07': transferred('07'),
  '08': discharged('08', 'TESTDeathat'),
  '09': Object.assign(discharged('09', 'TESTAgencyD'), { M2410_INPAT_FACILITY: 'NA' }), // a discharge names none
};

// Clinical answers, shared by every record in which the field is active.
const answers = [
  // Payer: Medicare fee-for-service only (so the Medicare number must be present).
  ['M0150_CPAY_MCARE_FFS', '1'],
  [/^M0150_CPAY_/, '0'],
  // Referral without a physician-ordered date: the date is a caret, its flag 1, the referral date given.
  ['M0102_PHYSN_ORDRD_SOCROC_DT', '^'],
  ['M0102_PHYSN_ORDRD_SOCROC_DT_NA', '1'],
  // Discharged from an acute hospital in the last 14 days, date known.
  ['M1000_DC_IPPS_14_DA', '1'],
  [/^M1000_DC_/, '0'],
  ['M1005_INP_DSCHG_UNKNOWN', '0'],
  // Not of Hispanic origin; one race selected; English, no interpreter.
  ['A1005A', '1'],
  [/^A1005/, '0'],
  ['A1010A', '1'],
  [/^A1010/, '0'],
  ['A1110A', 'English'],
  ['A1110B', '0'],
  ['A1255', '0'],
  // No emergency care since the last assessment, so its reasons are skipped.
  ['M2301_EMER_USE_AFTR_LAST_ASMT', '00'],
  [/^M2310_ECR_/, '^'],
  // Discharge to the community: the medication list went to the patient (in person), not to a provider.
  ['M2420_DSCHRG_DISP', '01'],
  ['A2121', '^'],
  [/^A2122[A-E]$/, '^'],
  ['A2123', '1'],
  ['A2124C', '1'],
  [/^A2124[A-E]$/, '0'],
  ['A2120', '1'],
  // Hearing, vision and health literacy adequate.
  ['B0200', '0'], ['B1000', '0'], ['B1300', '0'],
  // BIMS conducted: 3 + 2 + 1 + 1 + 2 + 2 + 2 = 13.
  ['C0100', '1'], ['C0200', '3'], ['C0300A', '2'], ['C0300B', '1'], ['C0300C', '1'],
  ['C0400A', '2'], ['C0400B', '2'], ['C0400C', '2'], ['C0500', '13'],
  [/^C1310[A-D]$/, '0'],
  ['M1700_COG_FUNCTION', '00'], ['M1710_WHEN_CONFUSED', '00'], ['M1720_WHEN_ANXIOUS', '00'],
  // PHQ-2: little interest on 1 day of 14; the opening answers are small, so the extended
  // symptoms C to I are skipped and the severity score is the sum of the two frequencies.
  ['D0150A1', '1'], ['D0150A2', '1'], ['D0150B1', '0'], ['D0150B2', '0'],
  [/^D0150[C-I][12]$/, '^'],
  ['D0160', '01'],
  ['D0700', '0'],
  // No behaviours.
  ['M1740_BD_NONE', '1'],
  [/^M1740_BD_/, '0'],
  ['M1745_BEH_PROB_FREQ', '00'],
  ['M1100_PTNT_LVG_STUTN', '06'],
  [/^M2102_CARE_TYPE_SRC_/, '02'],
  // Activities of daily living: needs some help.
  ['M1800_CRNT_GROOMING', '01'], ['M1810_CRNT_DRESS_UPPER', '01'], ['M1820_CRNT_DRESS_LOWER', '02'],
  ['M1830_CRNT_BATHG', '03'], ['M1840_CRNT_TOILTG', '01'], ['M1845_CRNT_TOILTG_HYGN', '01'],
  ['M1850_CRNT_TRNSFRNG', '01'], ['M1860_CRNT_AMBLTN', '02'], ['M1870_CRNT_FEEDING', '00'],
  // Prior function independent, no prior devices.
  [/^GG0100[A-D]$/, '3'],
  ['GG0110Z', '1'],
  [/^GG0110[A-E]$/, '0'],
  // Self-care and mobility: supervision or touching assistance (04). Walking 10 feet is
  // performed, so the longer walks are answered; so are the curb and the steps. No wheelchair,
  // so its items are skipped.
  [/^GG0130[A-H][134]$/, '04'],
  ['GG0170C_MOBILITY_SOCROC_PERF', '04'],
  [/^GG0170[A-P][134]$/, '04'],
  [/^GG0170Q[134]$/, '0'],
  [/^GG0170(R|RR|S|SS)[134]$/, '^'],
  // Continence: no infection, continent, no ostomy.
  ['M1600_UTI', '00'], ['M1610_UR_INCONT', '00'], ['M1620_BWL_INCONT', '00'], ['M1630_OSTOMY', '00'],
  // Diagnoses in the eight-character XML form; the Z code takes no severity.
  ['M1028_ACTV_DIAG_DM', '1'],
  [/^M1028_ACTV_DIAG_/, '0'],
  ['M1021_PRIMARY_DIAG_ICD', 'I10.^^^^'], ['M1021_PRIMARY_DIAG_SEVERITY', '02'],
  ['M1023_OTH_DIAG1_ICD', 'E11.9^^^'], ['M1023_OTH_DIAG1_SEVERITY', '01'],
  ['M1023_OTH_DIAG2_ICD', 'Z91.81^^'], ['M1023_OTH_DIAG2_SEVERITY', '^'],
  [/^M1023_OTH_DIAG[3-5]_(ICD|SEVERITY)$/, '^'],
  // Risk of hospitalisation: five or more medications.
  ['M1033_HOSP_RISK_5PLUS_MDCTN', '1'],
  [/^M1033_HOSP_RISK_/, '0'],
  // No pain interference, so the pain items are skipped; no falls since the start of care.
  ['J0510', '0'], ['J0520', '^'], ['J0530', '^'],
  ['J1800', '0'],
  [/^J1900[A-C]$/, '^'],
  ['M1400_WHEN_DYSPNEIC', '01'],
  ['M1060_HEIGHT_A', '64'], ['M1060_WEIGHT_B', '152'],
  // No special nutritional approaches.
  [/^K0520Z[145]$/, '1'],
  [/^K0520[A-D][145]$/, '0'],
  // Skin intact: no unhealed pressure ulcer (so the counts are skipped and the problematic stage
  // is NA), no stasis ulcer, no surgical wound.
  ['M1306_UNHLD_STG2_PRSR_ULCR', '0'],
  [/^M1307_/, '^'],
  [/^M1311_/, '^'],
  ['M1322_NBR_PRSULC_STG1', '00'],
  ['M1324_STG_PRBLM_ULCER', 'NA'],
  ['M1330_STAS_ULCR_PRSNT', '00'], ['M1332_NBR_STAS_ULCR', '^'], ['M1334_STUS_PRBLM_STAS_ULCR', '^'],
  ['M1340_SRGCL_WND_PRSNT', '00'], ['M1342_STUS_PRBLM_SRGCL_WND', '^'],
  // High-risk drugs: a hypoglycemic, with its indication noted; none of the others.
  ['N0415J1', '1'], ['N0415J2', '1'],
  [/^N0415[AEFHI]1$/, '0'],
  [/^N0415[AEFHI]2$/, '^'],
  ['N0415Z1', '0'],
  // Drug regimen review found no issue: no follow-up, education given, manages oral medications.
  ['M2001_DRUG_RGMN_RVW', '0'], ['M2003_MDCTN_FLWP', '^'],
  ['M2005_MDCTN_INTRVTN', '9'],
  ['M2010_HIGH_RISK_DRUG_EDCTN', '01'], ['M2020_CRNT_MGMT_ORAL_MDCTN', '01'],
  ['M2030_CRNT_MGMT_INJCTN_MDCTN', 'NA'],
  // No special treatments: "none of the above" at admission and at discharge.
  [/^O0110Z1[AC]$/, '1'],
  [/^O0110[A-O]\d+[AC]$/, '0'],
  // Influenza season: received the vaccine from another provider.
  ['M1041_IN_INFLNZ_SEASON', '1'], ['M1046_INFLNZ_RECD_CRNT_SEASON', '02'],
  ['M2401_INTRVTN_SMRY_FALL_PRVNT', '01'], ['M2401_INTRVTN_SMRY_DPRSN', 'NA'],
  ['M2401_INTRVTN_SMRY_PAIN_MNTR', 'NA'], ['M2401_INTRVTN_SMRY_PRSULC_PRVN', '01'],
  ['M2401_INTRVTN_SMRY_PRSULC_WET', 'NA'],
];

module.exports = { identity, byReason, answers };
