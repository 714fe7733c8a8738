'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, deepFreeze, readJSON } = require('./fixtures/edits_support.js');

const pass5 = load('cms_pass5.js');
const SOC = deepFreeze(readJSON('edits_soc_record.json'));
const run = (values) => pass5.check(deepFreeze(values));
const found = (values) => run(values).issues.map((i) => [i.editId, i.code, i.clause, i.severity]);

test('the start-of-care record is clean and the finding shape is complete', () => {
  assert.deepEqual(run(SOC).issues, []);
  assert.equal(run(SOC).officialReady, false);
  const [finding] = run({ M0100: '1', M0064_SSN: '000123456' }).issues;
  assert.deepEqual(finding, {
    editId: '3020', code: 'M0064_SSN', message: 'CMS edit 3020: First three characters may not be 000.',
    clause: 'all', severity: 'error', cmsSeverity: 'Fatal', source: 'oe_3020.html',
  });
});

test('identifier and name texts as typed', () => {
  const cases = [
    [{ M0064_SSN: '000123456' }, [['3020', 'M0064_SSN', 'all', 'error']]],
    [{ M0064_SSN: '123456789' }, [['3030', 'M0064_SSN', 'all', 'error']]],
    [{ M0018_PHYSICIAN_ID: '1' }, [['3010', 'M0018_PHYSICIAN_ID', 'all', 'error']]],
    [{ M0018_PHYSICIAN_ID: '^' }, []],
    [{ M0018_PHYSICIAN_ID: '12345678AB' }, [['3110', 'M0018_PHYSICIAN_ID', 'all', 'error']]],
    [{ M0060_PAT_ZIP: '5371-' }, [['3110', 'M0060_PAT_ZIP', 'all', 'error']]],
    [{ M0010_CCN: 'AB-123' }, [['3120', 'M0010_CCN', 'all', 'error']]],
    [{ M0040_PAT_FNAME: ' A' }, [['3130', 'M0040_PAT_FNAME', 'all', 'error']]],
    [{ M0040_PAT_FNAME: 'A ' }, [['3130', 'M0040_PAT_FNAME', 'all', 'error']]],
    [{ M0040_PAT_FNAME: 'A!B' }, [['3130', 'M0040_PAT_FNAME', 'all', 'error']]],
    [{ M0040_PAT_FNAME: 'A B' }, []],
    [{ M0040_PAT_FNAME: "MARY-JO  O'NEIL" }, []],
    [{ M0040_PAT_MI: ' ' }, [['3140', 'M0040_PAT_MI', 'all', 'error']]],
    [{ M0040_PAT_MI: '-' }, [['3140', 'M0040_PAT_MI', 'all', 'error']]],
    [{ M0040_PAT_MI: 'Q' }, []],
  ];
  for (const [values, expected] of cases) assert.deepEqual(found({ M0100: '1', ...values }), expected, JSON.stringify(values));
  const [width] = run({ M0100: '1', M0018_PHYSICIAN_ID: '1' }).issues;
  assert.equal(width.message, 'CMS edit 3010: Use exactly 10 characters, or a published special value.');
});

test('elapsed-time warnings at the edges of each interval', () => {
  const plus = (days) => {
    const d = new Date(Date.UTC(2026, 8, 1 + days));
    return d.toISOString().slice(0, 10).replace(/-/g, '');
  };
  const intervals = [
    ['3280', '01', 'M0030_START_CARE_DT', 'M1005_INP_DISCHARGE_DT', 14],
    ['3290', '03', 'M0032_ROC_DT', 'M1005_INP_DISCHARGE_DT', 14],
    ['3300', '01', 'M0090_INFO_COMPLETED_DT', 'M0030_START_CARE_DT', 5],
    ['3310', '03', 'M0090_INFO_COMPLETED_DT', 'M0032_ROC_DT', 2],
    ['3320', '09', 'M0090_INFO_COMPLETED_DT', 'M0906_DC_TRAN_DTH_DT', 2],
  ];
  for (const [id, reason, later, earlier, max] of intervals) {
    const at = (lateDate) => run({ M0100_ASSMT_REASON: reason, [earlier]: '20260901', [later]: lateDate }).issues;
    assert.deepEqual(at(plus(max)), [], id + ' at the maximum');
    assert.deepEqual(at('20260901'), [], id + ' same day');
    for (const late of [plus(max + 1), '20260831']) {
      assert.deepEqual(at(late).map((i) => [i.editId, i.code, i.severity, i.cmsSeverity, i.message]),
        [[id, later, 'warning', 'Warning', 'CMS edit ' + id + ': Review dates: elapsed time should be 0–' + max + ' days.']], id + ' ' + late);
    }
  }
  // The local reason "1" is padded; dashed dates count as dates.
  assert.equal(run({ M0100: '1', M0030: '2026-09-01', M0090: '2026-09-07' }).issues[0].editId, '3300');
});

test('transmission-route groups', () => {
  const routes = (prefix, values) => Object.fromEntries(['A', 'B', 'C', 'D', 'E'].map((l, i) => [prefix + l, values[i]]));
  const cases = [
    [{ M0100: '9', A2121: '0', ...routes('A2122', ['^', '^', '1', '^', '^']) }, [['5750', 'A2122C', 'a', 'error']]],
    [{ M0100: '9', A2121: '1', ...routes('A2122', ['0', '^', '1', '0', '0']) }, [['5750', 'A2122B', 'b', 'error']]],
    [{ M0100: '9', A2121: '1', ...routes('A2122', ['0', '0', '0', '0', '0']) }, [['5750', 'A2122A', 'c', 'error']]],
    [{ M0100: '9', A2121: '1', ...routes('A2122', ['0', '0', '1', '0', '0']) }, []],
    [{ M0100: '7', A2120: '2', ...routes('A2122', ['^', '0', '^', '^', '^']) }, [['5760', 'A2122B', 'a', 'error']]],
    [{ M0100: '9', A2123: '1', ...routes('A2124', ['0', '0', '0', '0', '0']) }, [['5780', 'A2124A', 'c', 'error']]],
    [{ M0100: '9', A2121: '0', ...routes('A2122', ['^', '^', '1', '^', '']) }, []], // a route still unanswered
  ];
  for (const [values, expected] of cases) assert.deepEqual(found(values), expected, JSON.stringify(values));
});

test('fields must be active for the record, and inactivations use their own subset', () => {
  assert.deepEqual(found({ M0100: '9', M0040_PAT_MI: '-' }), [['3140', 'M0040_PAT_MI', 'all', 'error']]);
  assert.deepEqual(found({ M0100_ASSMT_REASON: '01', TRANS_TYPE_CD: '3', M0040_PAT_MI: '-' }), []); // MI is not part of an inactivation
  assert.deepEqual(found({ M0100_ASSMT_REASON: '01', TRANS_TYPE_CD: '3', M0040_PAT_FNAME: 'A!' }), [['3130', 'M0040_PAT_FNAME', 'all', 'error']]);
  assert.deepEqual(run({ M0100: '1' }).evaluated, []);
});

test('route groups read the parent and the five routes of the item sequence', () => {
  const fieldsOf = (id) => pass5.rules.find((r) => r.id === id).fields;
  assert.deepEqual(fieldsOf('5750'), ['A2121', 'A2122A', 'A2122B', 'A2122C', 'A2122D', 'A2122E']);
  assert.deepEqual(fieldsOf('5760'), ['A2120', 'A2122A', 'A2122B', 'A2122C', 'A2122D', 'A2122E']);
  assert.deepEqual(fieldsOf('5780'), ['A2123', 'A2124A', 'A2124B', 'A2124C', 'A2124D', 'A2124E']);
});
