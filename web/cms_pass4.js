/* KAVEL | Halvane: consistency rules, pass 4.
 * Checkbox groups with a "none"/"unknown" option, treatment groups, pressure-ulcer counts, PHQ and
 * BIMS totals, diagnosis codes and severities, vendor and identifier texts, race and ethnicity,
 * then the date sequence, control items and the local 24-month policy safeguard.
 * A rule runs only when every field it reads is active for the record and holds a value: an
 * unanswered item never counts as an answer, so no rule infers a missing response. */
(function (root, factory) {
  var api = root.OASIS_PASS4 = factory(root, function need(name, file) { return root[name] || require(file); });
  if (typeof module === 'object' && module && module.exports) module.exports = api;
})(typeof window !== 'undefined' ? window : globalThis, function (root, need) {
  'use strict';

  const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

  // ---- reference and item sequence -----------------------------------------------------------

  let referenceCache = null;
  function reference() {
    if (referenceCache) return referenceCache;
    const ref = need('OASIS_CMS_V302', './cms_v302_reference.js');
    const order = need('OASIS_CMS_ORDER_V302', './cms_order_v302.js');
    if (!ref || !ref.fields || !order || !Array.isArray(order.tags)) return null;
    referenceCache = { fields: ref.fields, tags: order.tags, index: new Map(order.tags.map((t, i) => [t, i])) };
    return referenceCache;
  }

  // Tags from `first` through `last` in item sequence; empty when either is unknown or reversed.
  function range(first, last) {
    const ref = reference();
    if (!ref) return [];
    const a = ref.index.get(first);
    const b = ref.index.get(last);
    if (a === undefined || b === undefined || b < a) return [];
    return ref.tags.slice(a, b + 1);
  }

  // Every reference tag with the prefix except the parent itself, in reference (item master) order.
  function prefixGroup(parent, prefix) {
    const ref = reference();
    if (!ref) return [];
    return Object.keys(ref.fields).filter((tag) => tag !== parent && tag.startsWith(prefix));
  }

  const published = (tag, value) => {
    const ref = reference();
    const entry = ref && own(ref.fields, tag) ? ref.fields[tag] : null;
    return !!entry && (entry.choices || []).some(([code]) => code === value);
  };

  // ---- building blocks -----------------------------------------------------------------------

  const rule = (id, fields, clause, predicate) => Object.freeze({ id: String(id), fields: Object.freeze(fields), clause, predicate });

  function test(id, parent, triggers, child, ok, text, clause = 'all') {
    return rule(id, [parent, child], clause,
      (v) => (triggers.includes(v[parent]) && !ok(v[child]) ? [child, text] : null));
  }

  function group(id, parent, children, trigger, ok, text, clause = 'all') {
    return rule(id, [parent, ...children], clause,
      (v) => (v[parent] === trigger && !ok(children.map((c) => v[c]))
        ? [parent, text + ' Review: ' + children.join(', ') + '.'] : null));
  }

  const all = (...codes) => (vals) => vals.every((x) => codes.includes(x));
  const some = (...codes) => (vals) => vals.some((x) => codes.includes(x));
  const both = (f, g) => (vals) => f(vals) && g(vals);

  function noneGroup(id, parent, children, strict) {
    return [
      group(id, parent, children, '1', all('0'), 'None selected: all other options must be 0', 'a'),
      group(id, parent, children, '0', strict ? both(some('1'), all('0', '1')) : some('1'),
        'Select at least one option; review remaining responses', 'b'),
      group(id, parent, children, '-', both(some('-'), all('0', '-')),
        'At least one dash is required and other responses must be 0 or dash', 'c'),
    ];
  }

  const isNumber = (x) => typeof x === 'string' && /^\d+$/.test(x);
  const aboveZero = (x) => isNumber(x) && Number(x) > 0;
  // Counts, totals and scores may carry leading zeros or not ("0" and "00", "1" and "01" are the
  // same answer), so they compare as numbers; anything that is not all digits compares as text.
  const isZero = (x) => isNumber(x) && Number(x) === 0;
  const sameScore = (x, y) => (isNumber(x) && isNumber(y) ? Number(x) === Number(y) : x === y);
  const notCaret = (x) => x !== '^';
  const CHAR_WORDS_AMP = /^[A-Za-z0-9&@'/+,._-]+( +[A-Za-z0-9&@'/+,._-]+)*$/;
  const MBI_LETTER = 'AC-HJKMNP-RT-Y';
  const MBI = new RegExp('^[1-9][' + MBI_LETTER + '][' + MBI_LETTER + '0-9][0-9][' + MBI_LETTER + '][' + MBI_LETTER
    + '0-9][0-9][' + MBI_LETTER + ']{2}[0-9]{2}$');
  const two = (n) => String(n).padStart(2, '0');

  // ---- rule table ----------------------------------------------------------------------------

  const PRESSURE_PAIRS = [
    ['M1311_NBR_PRSULC_STG2_A1', 'M1311_NBR_ULC_SOCROC_STG2_A2'],
    ['M1311_NBR_PRSULC_STG3_B1', 'M1311_NBR_ULC_SOCROC_STG3_B2'],
    ['M1311_NBR_PRSULC_STG4_C1', 'M1311_NBR_ULC_SOCROC_STG4_C2'],
    ['M1311_NSTG_DRSG_D1', 'M1311_NSTG_DRSG_SOCROC_D2'],
    ['M1311_NSTG_CVRG_E1', 'M1311_NSTG_CVRG_SOCROC_E2'],
    ['M1311_NSTG_DEEP_TSUE_F1', 'M1311_NSTG_DEEP_TSUE_SOCROC_F2'],
  ];
  const TOTALS = PRESSURE_PAIRS.map(([total]) => total);
  const STAGE_TOTALS = TOTALS.slice(0, 3);
  const DIAGNOSES = ['M1021_PRIMARY_DIAG', 'M1023_OTH_DIAG1', 'M1023_OTH_DIAG2', 'M1023_OTH_DIAG3', 'M1023_OTH_DIAG4', 'M1023_OTH_DIAG5'];
  const ICD_TAGS = DIAGNOSES.map((d) => d + '_ICD');
  const PHQ_LETTERS = ['A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'];
  const PHQ_FREQUENCIES = PHQ_LETTERS.map((l) => 'D0150' + l + '2');
  const BIMS_COMPONENTS = ['C0200', 'C0300A', 'C0300B', 'C0300C', 'C0400A', 'C0400B', 'C0400C'];
  const TREATMENTS = [['A', [2, 3, 10]], ['C', [2, 3, 4]], ['D', [2, 3]], ['G', [2, 3]], ['H', [2, 3, 4, 10]], ['J', [2, 3]], ['O', [2, 3, 4]]];
  const TREATMENT_CATEGORIES = ['A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'O'];
  const NONE_PREFIX_GROUPS = [
    ['5050', 'M1033_HOSP_RISK_NONE_ABOVE', 'M1033_HOSP_RISK_'],
    ['3650', 'M1000_DC_NONE_14_DA', 'M1000_DC_'],
    ['4400', 'M1740_BD_NONE', 'M1740_BD_'],
    ['4550', 'M2310_ECR_UNKNOWN', 'M2310_ECR_'],
  ];

  // Ranges named by first and last tag, expanded through the item sequence when the rules are built.
  const RANGES = {
    GG0110: ['GG0110A', 'GG0110E'],
    ETHNIC_ORIGINS: ['A1005B', 'A1005E'],
    RACES: ['A1010A', 'A1010N'],
    ROUTES_A2122: ['A2122A', 'A2122E'],
    ROUTES_A2124: ['A2124A', 'A2124E'],
  };

  function buildRules() {
    const R = Object.fromEntries(Object.entries(RANGES).map(([name, [a, b]]) => [name, range(a, b)]));
    const rules = [];
    const add = (...list) => { for (const r of list.flat()) rules.push(r); };

    for (const [id, parent, trigger, child] of [
      ['4850', 'M0150_CPAY_MCARE_FFS', '1', 'M0063_MEDICARE_NUM'],
      ['4860', 'M0150_CPAY_MCAID_FFS', '1', 'M0065_MEDICAID_NUM'],
      ['5320', 'M1000_DC_NONE_14_DA', '0', 'M1005_INP_DSCHG_UNKNOWN'],
    ]) add(test(id, parent, [trigger], child, notCaret, 'Review ' + parent + '; ' + child + ' must contain a non-caret response.'));
    add(test('5470', 'M2001_DRUG_RGMN_RVW', ['-'], 'M2003_MDCTN_FLWP', (x) => x === '-',
      'Review M2001_DRUG_RGMN_RVW; M2003_MDCTN_FLWP must equal -.'));
    for (const item of ['SFW_NAME', 'SFW_EMAIL_ADR']) {
      add(rule('4870', ['SFW_ID', item], 'all', (v) => (v.SFW_ID !== '^' && v[item] === '^'
        ? [item, 'Review vendor identifier; ' + item + ' must not be caret.'] : null)));
    }
    for (const item of ['SFW_NAME', 'SFW_EMAIL_ADR']) {
      add(rule('4880', ['SFW_ID', item], 'all', (v) => (v.SFW_ID === '^' && v[item] !== '^'
        ? [item, 'Review vendor identifier; ' + item + ' must be caret.'] : null)));
    }
    for (const [id, parent, prefix] of NONE_PREFIX_GROUPS) {
      const children = prefixGroup(parent, prefix);
      add(group(id, parent, children, '0', some('1'), 'Select at least one applicable option'));
      add(group(String(Number(id) + 10), parent, children, '1', all('0'), 'Clear conflicting options when none/unknown is selected'));
    }
    for (const [id, parent] of [['7030', 'M0150_CPAY_NONE'], ['7040', 'M0150_CPAY_UK']]) {
      add(group(id, parent, prefixGroup(parent, 'M0150_CPAY_'), '1', all('0'), 'None/unknown must not be combined with another payment source'));
    }
    add(noneGroup('5500', 'GG0110Z', R.GG0110, false));
    add(noneGroup('5670', 'M1028_ACTV_DIAG_NOA', ['M1028_ACTV_DIAG_PVD_PAD', 'M1028_ACTV_DIAG_DM'], false));
    add(noneGroup('6020', 'N0415Z1', ['A', 'E', 'F', 'H', 'I', 'J'].map((l) => 'N0415' + l + '1'), false));
    for (const [id, n] of [['5930', 1], ['5940', 4], ['5950', 5]]) {
      add(noneGroup(id, 'K0520Z' + n, ['A', 'B', 'C', 'D'].map((l) => 'K0520' + l + n), true));
    }
    for (const [base, suffix] of [[6030, 'A'], [6110, 'C']]) {
      TREATMENTS.forEach(([letter, numbers], position) => {
        const id = String(base + 10 * position);
        const parent = 'O0110' + letter + '1' + suffix;
        const children = numbers.map((n) => 'O0110' + letter + n + suffix);
        add(group(id, parent, children, '0', all('0'), 'No treatment: all subitems must be 0', 'a'));
        // CMS publishes no "yes" clause for the last treatment row of the discharge column.
        if (id !== '6170') {
          add(group(id, parent, children, '1', both(some('1'), all('0', '1')),
            'Select at least one treatment and review remaining subitems', 'b'));
        }
        add(group(id, parent, children, '-', all('-'), 'All subitems must be dash', 'c'));
      });
      const id = String(base + 70);
      const parent = 'O0110Z1' + suffix;
      const children = TREATMENT_CATEGORIES.map((l) => 'O0110' + l + '1' + suffix);
      add(group(id, parent, children, '1', all('0'), 'None selected: all treatment categories must be 0', 'a'));
      add(group(id, parent, children, '0', both(some('1'), all('0', '1')), 'Select at least one treatment category', 'b'));
      add(group(id, parent, children, '-', all('-'), 'All treatment categories must be dash', 'c'));
    }
    PRESSURE_PAIRS.forEach(([total, socroc], k) => {
      add(rule(String(5372 + 10 * k), [total, socroc], 'all', (v) => (aboveZero(v[total]) && v[socroc] !== '-'
        && !(isNumber(v[socroc]) && Number(v[socroc]) <= Number(v[total]))
        ? [socroc, 'Count at SOC/ROC cannot exceed total count; review both values or permitted dash.'] : null)));
      add(test(String(5373 + 10 * k), total, ['-'], socroc, (x) => x === '-',
        'Parent count is dash; corresponding count must also be dash.'));
    });
    add(group('5132', 'M1306_UNHLD_STG2_PRSR_ULCR', TOTALS, '1', (vals) => vals.some(aboveZero),
      'At least one pressure ulcer count must exceed zero'));
    for (const total of TOTALS) {
      add(rule('5661', ['M0100_ASSMT_REASON', total], 'all', (v) => (['01', '03'].includes(v.M0100_ASSMT_REASON) && v[total] === '-'
        ? [total, 'Dash not permitted for this count at SOC/ROC.'] : null)));
    }
    PHQ_LETTERS.forEach((letter, position) => {
      const id = String(7070 + position);
      const presence = 'D0150' + letter + '1';
      const frequency = 'D0150' + letter + '2';
      const skipped = position >= 2 ? ['9', '-', '^'] : ['9', '-'];
      add(test(id, presence, ['0'], frequency, (x) => x === '0', 'No symptom: frequency must be 0.', 'a'));
      add(test(id, presence, ['1'], frequency, (x) => ['0', '1', '2', '3', '-'].includes(x), 'Symptom present: select a permitted frequency.', 'b'));
      add(test(id, presence, skipped, frequency, (x) => x === '^', 'No response/skipped symptom: frequency must be caret.', 'c'));
    });
    const noSeverity = /^[VWXYZ]/i;
    for (const diagnosis of DIAGNOSES) {
      const code = diagnosis + '_ICD';
      const severity = diagnosis + '_SEVERITY';
      add(rule('5201', [code, severity], 'all', (v) => (noSeverity.test(v[code]) && v[severity] !== '^'
        ? [severity, 'For this ICD category severity must be caret.'] : null)));
      add(rule('5211', [code, severity], 'all', (v) => (v[code] !== '^' && !noSeverity.test(v[code]) && v[severity] === '^'
        ? [severity, 'Enter a severity for the diagnosis.'] : null)));
      add(test('5221', code, ['^'], severity, (x) => x === '^', 'No diagnosis: severity must be caret.'));
    }
    add(rule('5001', ICD_TAGS, 'all', (v) => {
      const seen = new Set();
      for (const tag of ICD_TAGS) {
        const code = v[tag].toUpperCase();
        if (code === '^') continue;
        if (seen.has(code)) return [tag, 'Duplicate diagnosis; review the diagnosis list.'];
        seen.add(code);
      }
      return null;
    }));
    for (const item of ['A1110A', 'SFW_NAME', 'SFW_PROD_NAME']) {
      add(rule('3250', [item], 'all', (v) => (!published(item, v[item]) && !CHAR_WORDS_AMP.test(v[item])
        ? [item, 'Use only published text characters and embedded spaces.'] : null)));
    }
    for (const [id, parent, children] of [['5750', 'A2121', R.ROUTES_A2122], ['5760', 'A2120', R.ROUTES_A2122], ['5780', 'A2123', R.ROUTES_A2124]]) {
      add(group(id, parent, children, '1', some('1'), 'At least one transmission route must be selected', 'c'));
    }
    add(rule('5800', [...BIMS_COMPONENTS, 'C0500'], 'all', (v) => {
      const parts = BIMS_COMPONENTS.map((t) => v[t]);
      if (!parts.every((x) => x === '-' || isNumber(x))) return null;
      const dashes = parts.filter((x) => x === '-').length;
      const zeros = parts.filter((x) => isNumber(x) && Number(x) === 0).length;
      const sum = parts.filter(isNumber).reduce((s, x) => s + Number(x), 0);
      const score = v.C0500;
      let ok;
      let expected;
      if (dashes === 7) { ok = score === '-'; expected = '-'; }
      else if (dashes > 0) { ok = score === '99'; expected = '99'; }
      else {
        ok = (isNumber(score) && Number(score) === sum) || (zeros >= 4 && score === '99');
        expected = String(sum) + (zeros >= 4 ? ' or 99' : '');
      }
      return ok ? null : ['C0500', 'Review BIMS component scores; expected ' + expected + '.'];
    }));
    add(rule('7061', ['D0150A1', 'D0150B1', ...PHQ_FREQUENCIES, 'D0160'], 'all', (v) => {
      let expected = null;
      const small = (x) => x === '0' || x === '1';
      if (v.D0150A1 === '9' && v.D0150B1 === '9') expected = '^';
      else if (small(v.D0150A2) && small(v.D0150B2)) expected = two(Number(v.D0150A2) + Number(v.D0150B2));
      else {
        const freqs = PHQ_FREQUENCIES.map((t) => v[t]);
        if (freqs.every((x) => ['0', '1', '2', '3', '^', '-'].includes(x))) {
          const unanswered = freqs.filter((x) => x === '^' || x === '-').length;
          const sum = freqs.filter((x) => x !== '^' && x !== '-').reduce((s, x) => s + Number(x), 0);
          expected = unanswered >= 3 ? '99' : two(Math.round((sum * 9) / (9 - unanswered)));
        }
      }
      return expected !== null && !sameScore(v.D0160, expected)
        ? ['D0160', 'Recalculate PHQ severity score from recorded frequencies; expected ' + expected + '.'] : null;
    }));
    const small = (x) => x === '0' || x === '1';
    const high = (x) => x === '2' || x === '3';
    const EXTENDED_CLAUSES = [
      ['a', true, (v) => small(v.D0150A2) && small(v.D0150B2)],
      ['b', false, (v) => v.D0150A1 === '-' || v.D0150B1 === '-'],
      ['c', true, (v) => v.D0150A1 === '9' && v.D0150B1 === '9'],
      ['d', false, (v) => (v.D0150A2 === '^' && small(v.D0150B2)) || (v.D0150B2 === '^' && small(v.D0150A2))],
      ['e', false, (v) => high(v.D0150A2) || high(v.D0150B2)],
      ['f', false, (v) => v.D0150A2 === '-' || v.D0150B2 === '-'],
    ];
    for (const letter of PHQ_LETTERS.slice(2)) {
      const item = 'D0150' + letter + '1';
      for (const [clause, caret, when] of EXTENDED_CLAUSES) {
        add(rule('7060', ['D0150A1', 'D0150B1', 'D0150A2', 'D0150B2', item], clause, (v) => (when(v) && (v[item] === '^') !== caret
          ? [item, 'Review opening PHQ answers; extended symptom response must ' + (caret ? 'be caret' : 'not be caret') + '.'] : null)));
      }
    }
    add(rule('4900', ['M1021_PRIMARY_DIAG_ICD'], 'all', (v) => (/^[VWXY]/i.test(v.M1021_PRIMARY_DIAG_ICD)
      ? ['M1021_PRIMARY_DIAG_ICD', 'Primary ICD diagnosis cannot start with V, W, X or Y.'] : null)));
    add(rule('4991', ['M1021_PRIMARY_DIAG_SEVERITY'], 'all', (v) => (['01', '02', '03', '04', '^'].includes(v.M1021_PRIMARY_DIAG_SEVERITY) ? null
      : ['M1021_PRIMARY_DIAG_SEVERITY', 'Review primary diagnosis severity; expected 01–04 or caret.'])));
    add(rule('5360', ['ITM_SET_VRSN_CD'], 'all', (v) => (published('ITM_SET_VRSN_CD', v.ITM_SET_VRSN_CD) ? null
      : ['ITM_SET_VRSN_CD', 'Use a published item-set version code.'])));
    const lowStage = (x) => isZero(x) || x === '^';
    add(rule('5681', ['M0100_ASSMT_REASON', 'M1322_NBR_PRSULC_STG1', ...STAGE_TOTALS, 'M1324_STG_PRBLM_ULCER'], 'a',
      (v) => (['01', '03'].includes(v.M0100_ASSMT_REASON) && ['M1322_NBR_PRSULC_STG1', ...STAGE_TOTALS].every((t) => lowStage(v[t]))
        && v.M1324_STG_PRBLM_ULCER !== 'NA'
        ? ['M1324_STG_PRBLM_ULCER', 'Review pressure-injury stage; these counts require NA.'] : null)));
    add(rule('5681', ['M0100_ASSMT_REASON', ...STAGE_TOTALS, 'M1324_STG_PRBLM_ULCER'], 'b',
      (v) => (v.M0100_ASSMT_REASON === '09' && STAGE_TOTALS.every((t) => isZero(v[t]) || v[t] === '-' || v[t] === '^')
        && !['01', 'NA'].includes(v.M1324_STG_PRBLM_ULCER)
        ? ['M1324_STG_PRBLM_ULCER', 'Review discharge pressure-injury stage; expected 01 or NA.'] : null)));
    add(rule('5710', ['M0063_MEDICARE_NUM'], 'all', (v) => (v.M0063_MEDICARE_NUM !== '^' && !MBI.test(v.M0063_MEDICARE_NUM)
      ? ['M0063_MEDICARE_NUM', 'Review the eleven-character Medicare identifier and permitted letters.'] : null)));

    const ETHNICITY = ['A1005A', ...R.ETHNIC_ORIGINS, 'A1005X', 'A1005Y'];
    add(rule('5720', ETHNICITY, 'a', (v) => (ETHNICITY.some((t) => v[t] === '1') ? null
      : ['A1005A', 'At least one response must be selected.'])));
    add(group('5720', 'A1005A', [...R.ETHNIC_ORIGINS, 'A1005Y'], '1', all('0'), 'No Hispanic origin conflicts with selected origin/refusal.', 'b'));
    add(rule('5720', ['A1005A', ...R.ETHNIC_ORIGINS, 'A1005Y'], 'c', (v) => (R.ETHNIC_ORIGINS.some((t) => v[t] === '1')
      && (v.A1005A !== '0' || v.A1005Y !== '0') ? ['A1005A', 'Selected origin conflicts with no/refusal response.'] : null)));
    add(test('5720', 'A1005X', ['1'], 'A1005Y', (x) => x === '0', 'Unable-to-respond conflicts with refusal.', 'd'));
    add(group('5720', 'A1005Y', ETHNICITY.filter((t) => t !== 'A1005Y'), '1', all('0'), 'Refusal conflicts with other responses.', 'e'));

    const RACE = [...R.RACES, 'A1010X', 'A1010Y', 'A1010Z'];
    add(rule('5730', RACE, 'a', (v) => (RACE.some((t) => v[t] === '1') ? null
      : ['A1010A', 'At least one response must be selected.'])));
    add(rule('5730', [...R.RACES, 'A1010Y', 'A1010Z'], 'b', (v) => (R.RACES.some((t) => v[t] === '1')
      && (v.A1010Y !== '0' || v.A1010Z !== '0') ? ['A1010Y', 'Selected race conflicts with refusal/none.'] : null)));
    add(test('5730', 'A1010X', ['1'], 'A1010Y', (x) => x === '0', 'Unable-to-respond conflicts with refusal.', 'c'));
    add(group('5730', 'A1010Y', RACE.filter((t) => t !== 'A1010Y'), '1', all('0'), 'Refusal conflicts with other responses.', 'd'));
    add(group('5730', 'A1010Z', [...R.RACES, 'A1010Y'], '1', all('0'), 'None conflicts with selected race/refusal.', 'e'));

    for (const item of ['J0520', 'J0530']) {
      add(test('5920', 'J0510', ['0'], item, (x) => x === '^', 'No pain: this item must be caret.', 'a'));
      add(test('5920', 'J0510', ['1', '2', '3', '4', '8'], item, notCaret, 'Pain reported: enter a response.', 'b'));
    }
    return Object.freeze(rules);
  }

  // ---- checks after the rules ----------------------------------------------------------------

  // Reason -> the date the 24-month policy safeguard measures.
  const targetKeys = Object.freeze({
    '01': 'M0030_START_CARE_DT',
    '03': 'M0032_ROC_DT',
    '04': 'M0090_INFO_COMPLETED_DT',
    '05': 'M0090_INFO_COMPLETED_DT',
    '06': 'M0906_DC_TRAN_DTH_DT',
    '07': 'M0906_DC_TRAN_DTH_DT',
    '08': 'M0906_DC_TRAN_DTH_DT',
    '09': 'M0906_DC_TRAN_DTH_DT',
  });

  const SEQUENCE_ROC = ['M0066_PAT_BIRTH_DT', 'M0030_START_CARE_DT', 'M1005_INP_DISCHARGE_DT', 'M0102_PHYSN_ORDRD_SOCROC_DT',
    'M0032_ROC_DT', 'M1307_OLDST_STG2_ONST_DT', 'M0906_DC_TRAN_DTH_DT', 'M0090_INFO_COMPLETED_DT'];
  const SEQUENCE_SOC = ['M0066_PAT_BIRTH_DT', 'M1005_INP_DISCHARGE_DT', 'M0102_PHYSN_ORDRD_SOCROC_DT', 'M0030_START_CARE_DT',
    'M1307_OLDST_STG2_ONST_DT', 'M0906_DC_TRAN_DTH_DT', 'M0090_INFO_COMPLETED_DT'];

  function realDate(year, month, day) {
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    const d = new Date(Date.UTC(2000, month - 1, day));
    d.setUTCFullYear(year);
    return d.getUTCFullYear() === year && d.getUTCMonth() === month - 1 && d.getUTCDate() === day;
  }

  // YYYYMMDD of a real date given as YYYYMMDD or YYYY-MM-DD, else null.
  function dateOf(value) {
    if (typeof value !== 'string') return null;
    const text = value.trim();
    const m = /^(\d{4})-?(\d{2})-?(\d{2})$/.exec(text);
    if (!m || (text.length !== 8 && text.length !== 10) || (text.length === 10 && (text[4] !== '-' || text[7] !== '-'))) return null;
    return realDate(Number(m[1]), Number(m[2]), Number(m[3])) ? m[1] + m[2] + m[3] : null;
  }

  // The same month and day two years later; 29 February becomes 28 February when the later year
  // has no leap day.
  function twoYearsLater(ymd) {
    const year = Number(ymd.slice(0, 4)) + 2;
    const month = Number(ymd.slice(4, 6));
    let day = Number(ymd.slice(6, 8));
    while (day > 28 && !realDate(year, month, day)) day -= 1;
    return String(year).padStart(4, '0') + ymd.slice(4, 6) + two(day);
  }

  function todayUTC() {
    const now = new Date();
    return String(now.getUTCFullYear()).padStart(4, '0') + two(now.getUTCMonth() + 1) + two(now.getUTCDate());
  }

  const POLICY = 'POLICY24';

  function afterRules(v, ctx, reviewDate, add) {
    const hasText = (tag) => typeof v[tag] === 'string' && v[tag] !== '';

    if (hasText('M0032_ROC_DT')) {
      const roc = v.M0032_ROC_DT !== '^';
      const id = roc ? '3271' : '3261';
      const sequence = roc ? SEQUENCE_ROC : SEQUENCE_SOC;
      ctx.evaluated(id);
      let previous = null;
      for (const tag of sequence) {
        if (!ctx.active(tag) || !hasText(tag) || v[tag] === '^') continue;
        const date = dateOf(v[tag]);
        if (date === null) continue;
        if (previous && (date < previous.date || (date === previous.date && previous.tag === 'M0066_PAT_BIRTH_DT'))) {
          add(id, tag, 'Date must follow ' + previous.tag + ' in the published chronological sequence.');
        }
        previous = { tag, date };
      }
      if (previous && reviewDate !== null && previous.date > reviewDate) {
        add(id, previous.tag, 'Date cannot follow the review date.');
      }
    }

    const trans = v.TRANS_TYPE_CD;
    if (['1', '2', '3'].includes(trans) && hasText('ITM_SBST_CD')) {
      ctx.evaluated('3240');
      if (v.ITM_SBST_CD !== ctx.subset) add('3240', 'ITM_SBST_CD', 'Subset must match the reason, or XX for an inactivation.');
    }
    if (trans === '1' && hasText('CORRECTION_NUM')) {
      ctx.evaluated('3340');
      if (!isZero(v.CORRECTION_NUM)) add('3340', 'CORRECTION_NUM', 'Original assessment must use correction 00.');
    }
    if ((trans === '2' || trans === '3') && hasText('CORRECTION_NUM')) {
      ctx.evaluated('3341');
      if (isZero(v.CORRECTION_NUM)) add('3341', 'CORRECTION_NUM', 'Modification/inactivation must use a nonzero correction number.');
    }
    if (trans === '3' && ['01', '03', '04', '05'].includes(ctx.reason) && hasText('M0906_DC_TRAN_DTH_DT')) {
      ctx.evaluated('5300');
      if (v.M0906_DC_TRAN_DTH_DT !== '^') add('5300', 'M0906_DC_TRAN_DTH_DT', 'Inactivation for this reason requires caret.');
    }
    if (v.SPEC_VRSN_CD === '3.02') {
      const completed = dateOf(v.M0090_INFO_COMPLETED_DT);
      if (completed !== null) {
        ctx.evaluated('5460');
        if (completed < '20260401') add('5460', 'M0090_INFO_COMPLETED_DT', 'E2 version 3.02 requires completion on or after April 1, 2026.');
      }
    }

    const targetTag = own(targetKeys, ctx.reason) ? targetKeys[ctx.reason] : null;
    const target = targetTag ? dateOf(v[targetTag]) : null;
    if (target !== null && reviewDate !== null) {
      ctx.evaluated(POLICY);
      if (reviewDate > twoYearsLater(target)) {
        add(POLICY, targetTag, 'Target date is more than 24 calendar months before the selected review date. Verify agency eligibility and CMS policy.');
      }
    }
    return target;
  }

  // ---- running -------------------------------------------------------------------------------

  let rulesCache = null;
  function rules() {
    if (!rulesCache && reference()) rulesCache = buildRules();
    return rulesCache || [];
  }

  const WARNINGS = new Set(['4991', '5360']);

  // Rules whose fields are all active for a subset, in rule order; built once per subset.
  const rulesBySubset = new Map();
  function rulesActiveFor(subset, activeTags) {
    let list = rulesBySubset.get(subset);
    if (!list) {
      list = rules().filter((r) => r.fields.every((tag) => activeTags.has(tag)));
      if (rulesCache) rulesBySubset.set(subset, list);
    }
    return list;
  }

  // The translation is a fresh copy owned by this call, so it is normalised in place.
  function prepare(values) {
    const completion = need('OASIS_CMS_COMPLETION', './cms_completion_v302.js');
    const given = values && typeof values === 'object' ? values : {};
    const out = completion && typeof completion.resolveValues === 'function'
      ? completion.resolveValues(given).values : Object.assign({}, given);
    const ref = reference();
    const normalize = completion && typeof completion.normalizedAlias === 'function'
      ? completion.normalizedAlias : (tag, value) => value.trim();
    for (const key of Object.keys(out)) {
      if (typeof out[key] === 'string' && ref && own(ref.fields, key)) out[key] = normalize(key, out[key]);
    }
    return out;
  }

  // Tags active for a subset; the reference never changes at run time, so each set is built once.
  const activeSets = new Map();
  function activeSet(subset) {
    let set = activeSets.get(subset);
    if (!set) {
      const ref = reference();
      set = new Set(ref ? Object.keys(ref.fields).filter((tag) => (ref.fields[tag].rfas || []).includes(subset)) : []);
      if (ref) activeSets.set(subset, set);
    }
    return set;
  }

  function reasonOf(v) {
    const stored = typeof v.M0100_ASSMT_REASON === 'string' && v.M0100_ASSMT_REASON.trim() !== ''
      ? v.M0100_ASSMT_REASON : (typeof v.M0100 === 'string' ? v.M0100 : '');
    return stored.trim() === '' ? '' : stored.trim().padStart(2, '0');
  }

  function check(values, options) {
    const v = prepare(values);
    const reason = reasonOf(v);
    const subset = v.TRANS_TYPE_CD === '3' ? 'XX' : reason;
    const asOf = options && typeof options.asOf === 'string' ? options.asOf : null;
    const reviewDate = asOf !== null ? dateOf(asOf) : todayUTC();
    const issues = [];
    const evaluated = [];
    const seen = new Set();
    const activeTags = activeSet(subset);
    const ctx = {
      reason, subset,
      active: (tag) => activeTags.has(tag),
      evaluated: (id) => { if (!seen.has(id)) { seen.add(id); evaluated.push(id); } },
    };
    const add = (id, code, text, clause) => {
      const policy = id === POLICY;
      const severity = WARNINGS.has(id) ? 'warning' : 'error';
      issues.push({
        editId: id,
        code,
        message: (policy ? 'Local policy safeguard' : 'CMS edit ' + id) + ': ' + text,
        clause: clause || 'all',
        severity,
        cmsSeverity: policy ? 'Not a CMS edit ID' : severity === 'warning' ? 'Warning' : 'Fatal',
        source: policy ? 'CMS E2 Guidance Manual §2.4' : 'oe_' + id + '.html',
      });
    };
    for (const r of rulesActiveFor(subset, activeTags)) {
      if (!r.fields.every((tag) => typeof v[tag] === 'string' && v[tag] !== '')) continue;
      ctx.evaluated(r.id);
      const pair = r.predicate(v);
      if (pair) add(r.id, pair[0], pair[1], r.clause);
    }
    const targetDate = afterRules(v, ctx, reviewDate, add);
    return { issues, evaluated, officialReady: false, targetDate };
  }

  const api = {
    check,
    targetKeys,
    get rules() { return rules(); },
    warnings: Object.freeze([...WARNINGS]),
    // Edits checked after the rules, on the prepared values.
    sequenceChecks: Object.freeze(['3261', '3271', '3240', '3340', '3341', '5300', '5460', POLICY]),
    ranges: Object.freeze(Object.fromEntries(Object.entries(RANGES).map(([k, ab]) => [k, Object.freeze(ab.slice())]))),
    expandRange: range,
  };
  Object.freeze(api);
  return api;
});
