/*
 * OASIS_CMS_VERIFIED_V23: the 28 CMS v3.02.0 skip-pattern edit types that decide first, their
 * decisions (which dependent items must be "^", must hold a real answer, or must hold "-") and the
 * check that turns those decisions into editor findings.
 *
 * The rule table below is data; the code only reads it. Each rule's `text` is the CMS wording of
 * the edit as published with the v3.02.0 item pages, copied by tools/edit-texts/skip_edit_texts.js
 * (never typed by hand). We do not have the CMS edit pages themselves, so `sha256` is the SHA-256 of
 * that edit text (UTF-8), not of the page: it identifies exactly which wording the rule was built
 * from and is carried as provenance only.
 *
 * Table order is precedence: the first decision made for a dependent item stays, and a later rule
 * that wants something else for the same item is reported as an overlap instead of winning.
 *
 * Nothing here changes the values it is given, and an absent parent answer never decides anything.
 */
(function (root, factory) {
  var api = root.OASIS_CMS_VERIFIED_V23 = factory(root, function need(name, file) { return root[name] || require(file); });
  if (typeof module === 'object' && module && module.exports) module.exports = api;
})(typeof window !== 'undefined' ? window : globalThis, function (root, need) {
  'use strict';

  var REF = need('OASIS_CMS_V302', './cms_v302_reference.js') || { fields: {}, rfaCodes: {} };
  var ORDER = need('OASIS_CMS_ORDER_V302', './cms_order_v302.js') || { tags: [] };
  var FIELDS = REF.fields || {};
  var SEQUENCE = ORDER.tags || [];
  var POSITION = Object.create(null);
  SEQUENCE.forEach(function (tag, index) { if (!(tag in POSITION)) POSITION[tag] = index; });

  function own(map, key) {
    return map != null && Object.prototype.hasOwnProperty.call(map, key);
  }

  // A list answer reads as its items joined by commas; anything absent reads as empty.
  function textOf(value) {
    if (value === null || value === undefined) return '';
    if (Array.isArray(value)) return value.map(function (v) { return v == null ? '' : String(v).trim(); }).join(',');
    return String(value);
  }

  function padReason(text) {
    var t = String(text == null ? '' : text).trim();
    return t.length === 1 ? '0' + t : t;
  }

  function field(tag) {
    return own(FIELDS, tag) ? FIELDS[tag] : null;
  }

  function activeFor(tag, reason) {
    var f = field(tag);
    return !!(f && Array.isArray(f.rfas) && f.rfas.indexOf(reason) !== -1);
  }

  // Tags from `start` through `end` in item-master sequence; unknown ends or a reversed range give
  // nothing rather than guessing.
  function range(start, end) {
    if (!(start in POSITION) || !(end in POSITION)) return [];
    var a = POSITION[start];
    var b = POSITION[end];
    return b < a ? [] : SEQUENCE.slice(a, b + 1);
  }

  function deepFreeze(value) {
    if (value && typeof value === 'object' && !Object.isFrozen(value)) {
      Object.freeze(value);
      Object.keys(value).forEach(function (k) { deepFreeze(value[k]); });
    }
    return value;
  }

  // Branch sets shared by several edits.
  var GG_ACTIVITY = [
    { values: ['07', '09', '10', '88'], expect: 'caret' },
    { values: ['06', '05', '04', '03', '02', '01'], expect: 'noncaret' },
    { values: ['-'], expect: 'dash' }
  ];
  var GG_ACTIVITY_OR_SKIPPED = [
    { values: ['07', '09', '10', '88', '^'], expect: 'caret' },
    { values: ['06', '05', '04', '03', '02', '01'], expect: 'noncaret' },
    { values: ['-'], expect: 'dash' }
  ];
  var NO_YES_DASH = [
    { values: ['0'], expect: 'caret' },
    { values: ['1'], expect: 'noncaret' },
    { values: ['-'], expect: 'dash' }
  ];
  var NO_YES = [
    { values: ['0'], expect: 'caret' },
    { values: ['1'], expect: 'noncaret' }
  ];
  // ">0" stands for any all-digit count above zero.
  var ULCER_COUNT = [
    { values: ['0'], expect: 'caret' },
    { values: ['>0'], expect: 'noncaret' }
  ];
  var WOUND_REASONS = ['01', '03', '09'];

  var TABLE = [
    { id: '4921', parent: 'M1000_DC_NONE_14_DA', branches: [{ values: ['1'], expect: 'caret' }],
      targets: ['M1005_INP_DISCHARGE_DT', 'M1005_INP_DSCHG_UNKNOWN'], start: null, end: null, rfas: null,
      sha256: '60abc47463ce4659cd4623830018210cdd0d942d8bff4323c5feff4b8fb988c9',
      text: "If M1000_DC_NONE_14_DA=[1], then M1005_INP_DISCHARGE_DT and M1005_INP_DSCHG_UNKNOWN must equal [^]." },
    { id: '5112', parent: 'M1306_UNHLD_STG2_PRSR_ULCR', branches: [{ values: ['0'], expect: 'caret' }],
      targets: null, start: 'M1307_OLDST_STG2_AT_DSCHRG', end: 'M1311_NSTG_DEEP_TSUE_SOCROC_F2', rfas: WOUND_REASONS,
      sha256: 'f3176802350750d4988bb6420c4987da73dd060b645811b9b9c69efd203b0980',
      text: "If M0100_ASSMT_REASON = [01,03,09] and M1306_UNHLD_STG2_PRSR_ULCR = [0], then all active items from M1307_OLDST_STG2_AT_DSCHRG through M1311_NSTG_DEEP_TSUE_SOCROC_F2 must equal [^]." },
    { id: '5123', parent: 'M1306_UNHLD_STG2_PRSR_ULCR', branches: [{ values: ['1'], expect: 'noncaret' }],
      targets: ['M1307_OLDST_STG2_AT_DSCHRG', 'M1311_NBR_PRSULC_STG2_A1', 'M1311_NBR_PRSULC_STG3_B1',
        'M1311_NBR_PRSULC_STG4_C1', 'M1311_NSTG_DRSG_D1', 'M1311_NSTG_CVRG_E1', 'M1311_NSTG_DEEP_TSUE_F1'],
      start: null, end: null, rfas: WOUND_REASONS,
      sha256: '0676fd28df6b5a4c0b51cfd2b70de6a730cf7d23bc99ad61f95b305e0eb733af',
      text: "If M0100_ASSMT_REASON = [01,03,09] and M1306_UNHLD_STG2_PRSR_ULCR = [1], then the following items must not equal [^]: M1307_OLDST_STG2_AT_DSCHRG, M1311_NBR_PRSULC_STG2_A1, M1311_NBR_PRSULC_STG3_B1, M1311_NBR_PRSULC_STG4_C1, M1311_NSTG_DRSG_D1, M1311_NSTG_CVRG_E1, M1311_NSTG_DEEP_TSUE_F1." },
    { id: '5371', parent: 'M1311_NBR_PRSULC_STG2_A1', branches: ULCER_COUNT,
      targets: ['M1311_NBR_ULC_SOCROC_STG2_A2'], start: null, end: null, rfas: null,
      sha256: '2d85ca33e11d0b599fcf7b9a4895c520c9a0273f98862b0499900b58b762fdd5',
      text: "(a) If M1311_NBR_PRSULC_STG2_A1=[0], then if M1311_NBR_ULC_SOCROC_STG2_A2 is active, it must be equal to [^]. (b) If M1311_NBR_PRSULC_STG2_A1>0, then if M1311_NBR_ULC_SOCROC_STG2_A2 is active, it must not be equal to [^]." },
    { id: '5381', parent: 'M1311_NBR_PRSULC_STG3_B1', branches: ULCER_COUNT,
      targets: ['M1311_NBR_ULC_SOCROC_STG3_B2'], start: null, end: null, rfas: null,
      sha256: '755fc22128e36e721beed56335414f31055c87b1cc315ec57fe9e3e709ee1052',
      text: "(a) If M1311_NBR_PRSULC_STG3_B1=[0], then if M1311_NBR_ULC_SOCROC_STG3_B2 is active, it must be equal to [^]. (b) If M1311_NBR_PRSULC_STG3_B1>0, then if M1311_NBR_ULC_SOCROC_STG3_B2 is active, it must not be equal to [^]." },
    { id: '5391', parent: 'M1311_NBR_PRSULC_STG4_C1', branches: ULCER_COUNT,
      targets: ['M1311_NBR_ULC_SOCROC_STG4_C2'], start: null, end: null, rfas: null,
      sha256: '0ef386ef06dd052e54b11208f0af9df07316960ddc19eea249e243caa9eb52a3',
      text: "(a) If M1311_NBR_PRSULC_STG4_C1=[0], then if M1311_NBR_ULC_SOCROC_STG4_C2 is active, it must be equal to [^]. (b) If M1311_NBR_PRSULC_STG4_C1>0, then if M1311_NBR_ULC_SOCROC_STG4_C2 is active, it must not be equal to [^]." },
    { id: '5401', parent: 'M1311_NSTG_DRSG_D1', branches: ULCER_COUNT,
      targets: ['M1311_NSTG_DRSG_SOCROC_D2'], start: null, end: null, rfas: null,
      sha256: 'c12e1474b80317d373f1d83131a799bd5656a414414872e73bfa81c4f4dbba8d',
      text: "(a) If M1311_NSTG_DRSG_D1=[0], then if M1311_NSTG_DRSG_SOCROC_D2 is active, it must be equal to [^]. (b) If M1311_NSTG_DRSG_D1>0, then if M1311_NSTG_DRSG_SOCROC_D2 is active, it must not be equal to [^]." },
    { id: '5411', parent: 'M1311_NSTG_CVRG_E1', branches: ULCER_COUNT,
      targets: ['M1311_NSTG_CVRG_SOCROC_E2'], start: null, end: null, rfas: null,
      sha256: '6bfd574a4d3737322785313573c0c753078bce3261e355fe7b8440bd1717e7dc',
      text: "(a) If M1311_NSTG_CVRG_E1=[0], then if M1311_NSTG_CVRG_SOCROC_E2 is active, it must be equal to [^]. (b) If M1311_NSTG_CVRG_E1 >0, then if M1311_NSTG_CVRG_SOCROC_E2 is active, it must not be equal to [^]." },
    { id: '5421', parent: 'M1311_NSTG_DEEP_TSUE_F1', branches: ULCER_COUNT,
      targets: ['M1311_NSTG_DEEP_TSUE_SOCROC_F2'], start: null, end: null, rfas: null,
      sha256: '9685a12f3405b7bfdf9185cdc63ba810050e2963169fef45efa4be0a58fb0cd0',
      text: "(a) If M1311_NSTG_DEEP_TSUE_F=[0], then if M1311_NSTG_DEEP_TSUE_SOCROC_F2 is active, it must be equal to [^]. (b) If M1311_NSTG_DEEP_TSUE_F1 >0, then if M1311_NSTG_DEEP_TSUE_SOCROC_F2 is active, it must not be equal to [^]." },
    { id: '5520', parent: 'GG0170I1', branches: GG_ACTIVITY,
      targets: ['GG0170J1', 'GG0170K1', 'GG0170L1'], start: null, end: null, rfas: null,
      sha256: 'b4f5b3ce1ad61da703f3083cdb60f4c40674d6c9d685abcb993c3cd9d251b09c',
      text: "(a) If GG0170I1=[07,09,10,88], then GG0170J1, GG0170K1, and GG0170L1 must equal [^]. (b) If GG0170I1=[06,05,04,03,02,01], then GG0170J1, GG0170K1, and GG0170L1 must not equal [^]. (c) If GG0170I1=[-], then GG0170J1, GG0170K1, and GG0170L1 must equal [-]." },
    { id: '5530', parent: 'GG0170I3', branches: GG_ACTIVITY,
      targets: ['GG0170J3', 'GG0170K3', 'GG0170L3'], start: null, end: null, rfas: null,
      sha256: 'c4974effaccf81649c564e71f7c268dff845c944b00d4a3c71ecfb1ec267285d',
      text: "(a) If GG0170I3=[07,09,10,88], then GG0170J3, GG0170K3, and GG0170L3 must equal [^]. (b) If GG0170I3=[06,05,04,03,02,01], then GG0170J3, GG0170K3, and GG0170L3 must not equal [^]. (c) If GG0170I3=[-], then GG0170J3, GG0170K3, and GG0170L3 must equal [-]." },
    { id: '5540', parent: 'GG0170I4', branches: GG_ACTIVITY,
      targets: ['GG0170J4', 'GG0170L4'], start: null, end: null, rfas: null,
      sha256: '324609efd0ebd00555c97de6b67969f7e423b1699a92890df6db36fd16a4d448',
      text: "(a) If GG0170I4=[07,09,10,88], then GG0170J4 and GG0170L4 must equal [^]. (b) If GG0170I4=[06,05,04,03,02,01], then GG0170J4 and GG0170L4 must not equal [^]. (c) If GG0170I4=[-], then GG0170J4 and GG0170L4 must equal [-]." },
    { id: '5550', parent: 'GG0170M1', branches: GG_ACTIVITY,
      targets: ['GG0170N1'], start: null, end: null, rfas: null,
      sha256: '0f339a1a9be4ca713a2d49b00e47b226de698ea2d576611f016249971914d03d',
      text: "(a) If GG0170M1=[07,09,10,88], then GG0170N1 must equal [^]. (b) If GG0170M1=[06,05,04,03,02,01], then GG0170N1 must not equal [^]. (c) If GG0170M1=[-], then GG0170N1 must equal [-]." },
    { id: '5560', parent: 'GG0170M3', branches: GG_ACTIVITY,
      targets: ['GG0170N3'], start: null, end: null, rfas: null,
      sha256: 'e80db7eac31671ed8f6a19647f652e5d28522221f08ed9af143033cd16b8738b',
      text: "(a) If GG0170M3=[07,09,10,88], then GG0170N3 must equal [^]. (b) If GG0170M3=[06,05,04,03,02,01], then GG0170N3 must not equal [^]. (c) If GG0170M3=[-], then GG0170N3 must equal [-]." },
    { id: '5570', parent: 'GG0170M4', branches: GG_ACTIVITY,
      targets: ['GG0170N4'], start: null, end: null, rfas: null,
      sha256: '51a4c74744742fed512ade439c8c396e453f502dacef37c16df22eb17aef716e',
      text: "(a) If GG0170M4=[07,09,10,88], then GG0170N4 must equal [^]. (b) If GG0170M4=[06,05,04,03,02,01], then GG0170N4 must not equal [^]. (c) If GG0170M4=[-], then GG0170N4 must equal [-]." },
    { id: '5580', parent: 'GG0170N1', branches: GG_ACTIVITY_OR_SKIPPED,
      targets: ['GG0170O1'], start: null, end: null, rfas: null,
      sha256: 'fa8dd92c6d8283cd9ea8527966148d018309bc983bad6b450d35d2d42107af06',
      text: "(a) If GG0170N1=[07,09,10,88,^], then GG0170O1 must equal [^]. (b) If GG0170N1=[06,05,04,03,02,01], then GG0170O1 must not equal [^]. (c) If GG0170N1=[-], then GG0170O1 must equal [-]." },
    { id: '5590', parent: 'GG0170N3', branches: GG_ACTIVITY_OR_SKIPPED,
      targets: ['GG0170O3'], start: null, end: null, rfas: null,
      sha256: 'f08897697574d30251d0048282e390e37ed18f172d8e85de2baf30e910eb6f72',
      text: "(a) If GG0170N3=[07,09,10,88,^], then GG0170O3 must equal [^]. (b) If GG0170N3=[06,05,04,03,02,01], then GG0170O3 must not equal [^]. (c) If GG0170N3=[-], then GG0170O3 must equal [-]." },
    { id: '5610', parent: 'GG0170Q3', branches: NO_YES_DASH,
      targets: ['GG0170R3', 'GG0170RR3', 'GG0170S3', 'GG0170SS3'], start: null, end: null, rfas: null,
      sha256: '5ad39b25fec8ec717047fcfaf2dac153713b992cbcc52983ed166135ecd39ba0',
      text: "(a) If GG0170Q3=[0], then the following items must be equal to [^]: GG0170R3, GG0170RR3, GG0170S3, GG0170SS3. (b) If GG0170Q3=[1], then the following items must not be equal to [^]: GG0170R3, GG0170RR3, GG0170S3, GG0170SS3. (c) If GG0170Q3=[-], then the following items must be equal to [-]: GG0170R3, GG0170RR3, GG0170S3, GG0170SS3." },
    { id: '5620', parent: 'GG0170Q4', branches: NO_YES_DASH,
      targets: ['GG0170R4'], start: null, end: null, rfas: null,
      sha256: '1d95995c93b64e1c1261daa7846647f44e966d192996e485fb40f7e8ed2b4150',
      text: "(a) If GG0170Q4=[0], then GG0170R4 must be equal to [^]. (b) If GG0170Q4=[1], then GG0170R4 must not be equal to [^]. (c) If GG0170Q4=[-], then GG0170R4 must be equal to [-]." },
    { id: '7020', parent: 'GG0170Q1', branches: NO_YES_DASH,
      targets: ['GG0170R1', 'GG0170RR1', 'GG0170S1', 'GG0170SS1'], start: null, end: null, rfas: null,
      sha256: '753875d287db1d3a8fccb65f1dcd6f9357d9aab3935f8d90b2c11b7c6fb8a85d',
      text: "(a) If GG0170Q1=[0], then the following items must be equal to [^]: GG0170R1, GG0170RR1, GG0170S1, GG0170SS1. (b) If GG0170Q1=[1], then the following items must not be equal to [^]: GG0170R1, GG0170RR1, GG0170S1, GG0170SS1. (c) If GG0170Q1=[-], then the following items must be equal to [-]: GG0170R1, GG0170RR1, GG0170S1, GG0170SS1." },
    { id: '5630', parent: 'J1800', branches: NO_YES_DASH,
      targets: null, start: 'J1900A', end: 'J1900C', rfas: null,
      sha256: '57d5e5a15711cec2e4080c0d2f06c68315b4d0f1f1711261edb0b1167b69543c',
      text: "(a) If J1800=[0], then all active items from J1900A through J1900C must equal [^]. (b) If J1800=[1], then all active items from J1900A through J1900C must not equal [^] and at least one of these items must equal [-,1,2]. (c) If J1800=[-], then all active items from J1900A through J1900C must equal [-]." },
    { id: '5750', parent: 'A2121', branches: NO_YES,
      targets: null, start: 'A2122A', end: 'A2122E', rfas: null,
      sha256: '79d4eb357ff7deda8f2b64f557229029e83263e6fe8936a765497be07b454fab',
      text: "(a) If A2121=[0], then all active items from A2122A through A2122E must equal [^]. (b) If A2121=[1], then all active items from A2122A through A2122E must not equal [^]. (c) If A2121=[1], then at least one active item from A2122A through A2122E must equal [1]." },
    { id: '5760', parent: 'A2120', branches: [{ values: ['0', '2'], expect: 'caret' }, { values: ['1'], expect: 'noncaret' }],
      targets: null, start: 'A2122A', end: 'A2122E', rfas: null,
      sha256: 'd22b53ed3aacd8dca4b9b785f1355eab64e79c54dcb17679279047ff247dd675',
      text: "(a) If A2120=[0,2], then all active items from A2122A through A2122E must equal [^]. (b) If A2120=[1], then all active items from A2122A through A2122E must not equal [^]. (c) If A2120=[1], then at least one active item from A2122A through A2122E must equal [1]." },
    { id: '5770', parent: 'M2420_DSCHRG_DISP', branches: [{ values: ['01', '04', 'UK'], expect: 'caret' }],
      targets: null, start: 'A2121', end: 'A2122E', rfas: null,
      sha256: '89b0fefcbd6da48715f1115c2e2c36ee7fcc09f2ec783c255947144f9ff18912',
      text: "If M2420_DSCHRG_DISP=[01,04,UK], then all active items from A2121 through A2122E must equal [^]." },
    { id: '5790', parent: 'C0100', branches: NO_YES_DASH,
      targets: null, start: 'C0200', end: 'C0500', rfas: null,
      sha256: '0e9d6097b73136e4f42529baba3b541bac397bd5171192b8c76433c41aff0bf7',
      text: "(a) If C0100=[0], then all active items from C0200 through C0500 must equal [^]. (b) If C0100=[1], then all active items from C0200 through C0500 must not equal [^]. (c) If C0100=[-], then all active items from C0200 through C0500 must equal [-]." },
    { id: '6190', parent: 'M2420_DSCHRG_DISP', branches: [{ values: ['02', '03'], expect: 'noncaret' }],
      targets: ['A2121'], start: null, end: null, rfas: null,
      sha256: '8ef24569fcdf188b167fcdc17fd450af960e155930c2ececbed76b6149ee79ae',
      text: "If M2420_DSCHRG_DISP =[02,03], then A2121 must not equal [^]." },
    { id: '7000', parent: 'M2420_DSCHRG_DISP', branches: [{ values: ['01', '04', 'UK'], expect: 'noncaret' }],
      targets: ['A2123'], start: null, end: null, rfas: null,
      sha256: '66d708a4be1d21109e41172c325b9440b724b99a37f63b17daa0e481f9991150',
      text: "If M2420_DSCHRG_DISP = [01,04,UK], then A2123 must not equal [^]." },
    { id: '7010', parent: 'M2420_DSCHRG_DISP', branches: [{ values: ['02', '03'], expect: 'caret' }],
      targets: null, start: 'A2123', end: 'A2124E', rfas: null,
      sha256: '0c962d6977b638bbcb12fd6400227a4ced1c1204df6d9b30bf8badbb9c2ad5e6',
      text: "If M2420_DSCHRG_DISP = [02,03], then all active items from A2123 through A2124E must equal [^]." }
  ];

  // "At least one applicable target must hold one of these values" clauses that go with three of
  // the edits above; they are checks only and make no decisions.
  var GROUP_CLAUSES = [
    { id: '5630', parent: 'J1800', trigger: ['1'], start: 'J1900A', end: 'J1900C', required: ['-', '1', '2'] },
    { id: '5750', parent: 'A2121', trigger: ['1'], start: 'A2122A', end: 'A2122E', required: ['1'] },
    { id: '5760', parent: 'A2120', trigger: ['1'], start: 'A2122A', end: 'A2122E', required: ['1'] }
  ];

  // Members in their published order, with the source page name derived from the edit number.
  function normalizeRule(r) {
    return {
      id: r.id,
      parent: r.parent,
      branches: r.branches,
      targets: r.targets,
      start: r.start,
      end: r.end,
      rfas: r.rfas,
      source: 'oe_' + r.id + '.html',
      sha256: r.sha256,
      text: r.text
    };
  }

  var RULES = deepFreeze(TABLE.map(normalizeRule));

  // Range expansion happens once, at load; targetsFor answers from here for the shipped rules.
  var EXPANDED = new Map();
  function expand(rule) {
    if (!rule) return [];
    if (Array.isArray(rule.targets)) return rule.targets.slice();
    return range(rule.start, rule.end);
  }
  RULES.forEach(function (rule) { EXPANDED.set(rule, Object.freeze(expand(rule))); });

  var CLAUSES = deepFreeze(GROUP_CLAUSES.map(function (c) {
    return { id: c.id, parent: c.parent, trigger: c.trigger, start: c.start, end: c.end,
      targets: range(c.start, c.end), required: c.required };
  }));

  function targetsFor(rule) {
    if (EXPANDED.has(rule)) return EXPANDED.get(rule).slice();
    return expand(rule);
  }

  // Local short codes the editor may still hold instead of the CMS tag, by reader.
  var ALIASES_28 = [
    ['M0100_ASSMT_REASON', 'M0100'],
    ['M0030_START_CARE_DT', 'M0030'],
    ['M0032_ROC_DT', 'M0032'],
    ['M0090_INFO_COMPLETED_DT', 'M0090'],
    ['M0906_DC_TRAN_DTH_DT', 'M0906']
  ];

  function makeReader(aliasPairs, padsReason) {
    var aliasOf = Object.create(null);
    aliasPairs.forEach(function (p) { aliasOf[p[0]] = p[1]; });
    return function read(values, tag) {
      var text = '';
      if (own(values, tag)) text = textOf(values[tag]).trim();
      else if (tag in aliasOf && own(values, aliasOf[tag])) text = textOf(values[aliasOf[tag]]).trim();
      if (padsReason && tag === 'M0100_ASSMT_REASON') text = padReason(text);
      return text;
    };
  }

  var value = makeReader(ALIASES_28, true);

  function resolveReason(values, reason) {
    if (reason !== undefined && reason !== null && String(reason).trim() !== '') return padReason(reason);
    return padReason(value(values, 'M0100_ASSMT_REASON'));
  }

  function isCount(text) {
    return /^[0-9]+$/.test(text);
  }

  function isPositiveCount(text) {
    return isCount(text) && Number(text) > 0;
  }

  // A rule with a ">0" branch reads its parent as a count, and a count may be written with or
  // without leading zeros ("0" and "00" are the same answer), so its other entries compare as numbers.
  function countsParent(rule) {
    return rule.branches.some(function (b) { return b.values.indexOf('>0') !== -1; });
  }

  function branchMatches(branch, parentValue, countTest, numeric) {
    return branch.values.some(function (v) {
      if (countTest && v === '>0') return isPositiveCount(parentValue);
      if (numeric && isCount(v) && isCount(parentValue)) return Number(v) === Number(parentValue);
      return v === parentValue;
    });
  }

  /*
   * Applies `rules` in order to a running plan ({decisions, overlaps, fired}); shared with the
   * unified decision so both sets follow exactly the same steps. options.read reads a parent value,
   * options.countTest enables the ">0" entries, options.sha256 copies each rule's hash into its
   * decisions, options.targetsFor expands a rule's targets.
   */
  function applyRules(rules, values, reason, plan, options) {
    var read = options.read || value;
    var targetsOf = options.targetsFor || targetsFor;
    rules.forEach(function (rule) {
      if (Array.isArray(rule.rfas) && rule.rfas.indexOf(reason) === -1) return;
      if (!activeFor(rule.parent, reason)) return;
      var parentValue = read(values, rule.parent);
      if (parentValue === '') return;
      var numeric = !!options.countTest && countsParent(rule);
      rule.branches.forEach(function (branch) {
        if (!branchMatches(branch, parentValue, !!options.countTest, numeric)) return;
        if (plan.fired.indexOf(rule.id) === -1) plan.fired.push(rule.id);
        targetsOf(rule).forEach(function (tag) {
          if (!activeFor(tag, reason)) return;
          var decision = { tag: tag, expect: branch.expect, parent: rule.parent, editId: rule.id, source: rule.source };
          if (options.sha256) decision.sha256 = rule.sha256;
          var existing = own(plan.decisions, tag) ? plan.decisions[tag] : null;
          if (!existing) plan.decisions[tag] = decision;
          else if (existing.expect !== decision.expect) plan.overlaps.push({ tag: tag, first: existing, second: decision });
        });
      });
    });
    return plan;
  }

  function decide(values, reason) {
    var v = values || {};
    var rfa = resolveReason(v, reason);
    var plan = applyRules(RULES, v, rfa, { decisions: {}, overlaps: [], fired: [] }, { read: value, countTest: true });
    return { decisions: plan.decisions, overlaps: plan.overlaps, fired: plan.fired, sourceEditTypes: RULES.length };
  }

  function labelOf(tag) {
    var f = field(tag);
    return f && f.label ? f.label : tag;
  }

  function sectionOf(tag) {
    var f = field(tag);
    return f && f.section ? f.section : 'CMS rule';
  }

  // Finding for one decision, or null when the target already satisfies it.
  function decisionFinding(decision, v) {
    var L = labelOf(decision.tag);
    var head = 'CMS ' + decision.editId + ': ' + L;
    var severity, status, message;
    if (decision.expect === 'caret') {
      if (v === '') { severity = 'warning'; status = 'pending-skip'; message = head + ' is a skip (^); confirm in final serialization. Saved draft unchanged.'; }
      else if (v !== '^') { severity = 'error'; status = 'contradiction'; message = head + ' must be skipped (^), but has ' + v + '.'; }
    } else if (decision.expect === 'dash') {
      if (v === '') { severity = 'warning'; status = 'pending-dash'; message = head + ' needs the documented dash (-) response.'; }
      else if (v !== '-') { severity = 'error'; status = 'contradiction'; message = head + ' must equal dash (-), not ' + v + '.'; }
    } else if (decision.expect === 'noncaret') {
      message = head + ' requires a non-caret response.';
      if (v === '') { severity = 'warning'; status = 'required-unanswered'; }
      else if (v === '^') { severity = 'error'; status = 'contradiction'; }
    }
    if (!severity) return null;
    return {
      code: decision.tag,
      section: sectionOf(decision.tag),
      editId: decision.editId,
      source: decision.source,
      kind: 'cms-v302-conditional',
      expected: decision.expect,
      severity: severity,
      status: status,
      message: message
    };
  }

  function groupFinding(clause, values, reason) {
    if (!activeFor(clause.parent, reason)) return null;
    var parentValue = value(values, clause.parent);
    if (clause.trigger.indexOf(parentValue) === -1) return null;
    var active = clause.targets.filter(function (tag) { return activeFor(tag, reason); });
    if (active.length === 0) return null;
    var held = active.map(function (tag) { return value(values, tag); });
    if (held.some(function (v) { return clause.required.indexOf(v) !== -1; })) return null;
    var open = held.some(function (v) { return v === '' || v === '^'; });
    return {
      code: active[0],
      section: sectionOf(active[0]),
      editId: clause.id,
      source: 'oe_' + clause.id + '.html',
      kind: 'cms-v302-conditional',
      expected: 'group',
      severity: open ? 'warning' : 'error',
      status: open ? 'pending-group-requirement' : 'group-contradiction',
      message: 'CMS ' + clause.id + ': at least one applicable response must be ' + clause.required.join(' or ') +
        '; none is currently present.'
    };
  }

  function check(values, reason) {
    var v = values || {};
    var rfa = resolveReason(v, reason);
    var plan = decide(v, rfa);
    var issues = [];
    Object.keys(plan.decisions).forEach(function (tag) {
      var finding = decisionFinding(plan.decisions[tag], value(v, tag));
      if (finding) issues.push(finding);
    });
    CLAUSES.forEach(function (clause) {
      var finding = groupFinding(clause, v, rfa);
      if (finding) issues.push(finding);
    });
    plan.overlaps.forEach(function (o) {
      issues.push({
        code: o.tag,
        section: sectionOf(o.tag),
        editId: o.first.editId,
        source: 'Official conditional edits',
        kind: 'cms-v302-conditional',
        expected: o.first.expect,
        severity: 'error',
        status: 'conflicting-edit-decisions',
        message: 'Different source edits require conflicting skip states for ' + o.tag + '. Review parent responses.'
      });
    });
    var byTag = {};
    issues.forEach(function (issue) {
      if (!own(byTag, issue.code)) byTag[issue.code] = [];
      byTag[issue.code].push(issue);
    });
    return {
      issues: issues,
      byTag: byTag,
      firedEditTypes: plan.fired.slice(),
      coveredEditTypes: RULES.length,
      plan: plan,
      readyForSubmission: false
    };
  }

  return {
    rules: RULES,
    groupClauses: CLAUSES,
    sourceEditTypes: RULES.length,
    decide: decide,
    check: check,
    targetsFor: targetsFor,
    value: value,
    // Building blocks the unified decision reuses so that both rule sets decide the same way.
    internals: Object.freeze({
      applyRules: applyRules,
      makeReader: makeReader,
      resolveReason: resolveReason,
      padReason: padReason,
      textOf: textOf,
      activeFor: activeFor,
      field: field,
      range: range,
      normalizeRule: normalizeRule,
      deepFreeze: deepFreeze,
      labelOf: labelOf,
      sectionOf: sectionOf
    })
  };
});
