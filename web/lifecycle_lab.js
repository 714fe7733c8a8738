/* KAVEL | Halvane: the synthetic assessment lifecycle page.
 * A developer creates fictional original records, simulates their acceptance or rejection,
 * corrects, inactivates and replaces them, and downloads revisions as test XML or a ZIP. The
 * ledger lives on the server; this page keeps the last lab it received, the chosen reason, the
 * ticked revisions and a busy flag, and draws everything from them. Outcomes are simulated and
 * nothing is ever sent anywhere.
 *
 * Registers OASIS_LIFECYCLE_LAB and the global functions the page's inline handlers call
 * (lifecycleLabPage, labAction, labSelect, labSetRfa, labDownload). The shell's helpers (esc,
 * head, globalWarning, render, toast, error, nativeCall, downloadBlob) are looked up on each use. */
(function (root, factory) {
  var api = root.OASIS_LIFECYCLE_LAB = factory(root);
  if (typeof module === 'object' && module && module.exports) module.exports = api;
})(typeof window !== 'undefined' ? window : globalThis, function (root) {
  'use strict';

  const RFAS = [
    ['01', 'Start of care'], ['03', 'Resumption of care'], ['04', 'Recertification'], ['05', 'Other follow-up'],
    ['06', 'Transfer — retained'], ['07', 'Transfer — discharged'], ['08', 'Death at home'], ['09', 'Agency discharge']
  ];
  const UPDATED = 'Synthetic history updated — no CMS submission.';
  const DOWNLOADED = 'Synthetic VUT test file downloaded. Never upload to production.';
  const FALLBACK_NAME = 'SYN-P3-VUT-TEST-ONLY';
  const REVOKE_MS = 30000;

  const state = { labState: null, labRfa: '01', labBusy: false, labSelected: new Set() };

  // ---- the shell's helpers ---------------------------------------------------------------------

  function host(name) {
    const f = root[name];
    return typeof f === 'function' ? f : null;
  }
  function esc(v) {
    const f = host('esc');
    if (f) return f(v);
    return String(v === null || v === undefined ? '' : v).replace(/&/g, '&amp;').replace(/</g, '&lt;')
      .replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }
  function redraw() { const f = host('render'); if (f) f(); }
  function notice(message) { const f = host('toast'); if (f) f(message); }
  function showError(e) {
    const f = host('error');
    if (f) f(e);
    else if (root.console) root.console.error(e);
  }
  const isNative = () => root.OASIS_NATIVE === true;

  // ---- actions ---------------------------------------------------------------------------------

  async function labAction(action, id) {
    if (state.labBusy || !isNative()) return;
    state.labBusy = true;
    redraw();
    try {
      const call = host('nativeCall');
      if (!call) throw new Error('The local program is not available');
      const r = await call('lifecycle_lab', { action: action, id: Number(id) || 0, rfa: state.labRfa });
      if (!r || !r.ok) throw new Error((r && r.error) || 'Lifecycle action failed');
      state.labState = r.lab || { revisions: null, events: null };
      if (action !== 'list') notice(UPDATED);
    } catch (e) {
      showError(e);
    } finally {
      state.labBusy = false;
      redraw();
    }
  }

  function labSelect(id, ticked) {
    const n = Number(id);
    if (ticked) state.labSelected.add(n);
    else state.labSelected.delete(n);
    redraw();
  }

  function labSetRfa(rfa) {
    if (RFAS.some(([code]) => code === rfa)) state.labRfa = rfa;
    redraw();
  }

  // The name between the double quotes after filename= in a Content-Disposition header.
  function dispositionName(header) {
    const m = /filename="([^"]*)"/.exec(String(header || ''));
    return m && m[1] ? m[1] : FALLBACK_NAME;
  }

  async function labDownload(action, id) {
    if (state.labBusy || !isNative()) return;
    state.labBusy = true;
    redraw();
    try {
      const res = await root.fetch('/api/lifecycle_download', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-OASIS-Session': String(root.OASIS_SESSION || '') },
        body: JSON.stringify({ action: action, id: Number(id) || 0, ids: Array.from(state.labSelected) }),
        cache: 'no-store'
      });
      if (!res.ok) throw new Error('Local export failed: ' + res.status);
      const type = String(res.headers.get('content-type') || '');
      if (type.includes('application/json')) {
        const r = await res.json();
        throw new Error((r && r.error) || 'Export failed');
      }
      const blob = await res.blob();
      const save = host('downloadBlob');
      if (save) save(blob, dispositionName(res.headers.get('content-disposition')), REVOKE_MS);
      notice(DOWNLOADED);
    } catch (e) {
      showError(e);
    } finally {
      state.labBusy = false;
      redraw();
    }
  }

  // ---- the page --------------------------------------------------------------------------------

  function button(label, handler, opts) {
    const o = opts || {};
    return '<button type="button" class="btn' + (o.cls ? ' ' + o.cls : '') + '"' + (o.disabled ? ' disabled' : '') +
      (o.label ? ' aria-label="' + esc(o.label) + '"' : '') + ' onclick="' + esc(handler) + '">' + esc(label) + '</button>';
  }

  function rowActions(lab, r, busy) {
    const act = (label, action, cls) => button(label, 'labAction(' + JSON.stringify(action) + ', ' + r.id + ')',
      { cls: 'small ' + (cls || 'secondary'), disabled: busy, label: label + ' for revision #' + r.id });
    const hasChild = lab.revisions.some((x) => x.parent === r.id);
    if (r.status === 'pending') return act('Simulate accept', 'accept', '') + act('Simulate reject', 'reject', 'danger');
    if (r.status === 'simulated rejected') return act('Retry unchanged', 'retry');
    if (hasChild) return '<span class="muted">Historical snapshot</span>';
    if (r.kind === 'inactivation') return act('Create replacement', 'replace');
    return act('Modify discipline', 'modify') + act('Inactivate', 'inactivate', 'danger');
  }

  function revisionRow(lab, r, busy) {
    const v = r.values || {};
    const ticked = state.labSelected.has(r.id);
    return '<tr><td><input type="checkbox"' + (ticked ? ' checked' : '') + (busy ? ' disabled' : '') +
      ' aria-label="Select revision #' + esc(r.id) + '" onchange="labSelect(' + r.id + ', this.checked)"></td>' +
      '<td>#' + esc(r.id) + (r.parent ? ' ← #' + esc(r.parent) : '') + '</td>' +
      '<td>' + esc(r.rfa) + '</td>' +
      '<td>' + esc(r.kind) + ' / ' + esc(v.TRANS_TYPE_CD) + '<br><span class="muted">Subset ' + esc(v.ITM_SBST_CD) + '</span></td>' +
      '<td>' + esc(v.CORRECTION_NUM) + '</td>' +
      '<td><span class="pill">' + esc(r.status) + '</span></td>' +
      '<td><div class="button-row">' + rowActions(lab, r, busy) +
      button('Test XML', 'labDownload("xml", ' + r.id + ')', { cls: 'small ghost', disabled: busy, label: 'Test XML for revision #' + r.id }) +
      '</div><details class="details"><summary>Snapshot</summary><pre class="xml-view">' + esc(JSON.stringify(v, null, 2)) +
      '</pre></details></td></tr>';
  }

  function eventsPanel(lab) {
    const events = (lab.events || []).slice().reverse();
    const rows = events.length
      ? events.map((e) => '<tr><td>#' + esc(e.id) + '</td><td>' + esc(e.action) + '</td><td>' + esc(e.when) + '</td></tr>').join('')
      : '<tr><td colspan="3" class="muted">No lifecycle events yet.</td></tr>';
    return '<section class="panel" aria-label="Lifecycle event history"><div class="panel-head"><h2>Lifecycle event history</h2></div>' +
      '<div class="table-wrap"><table class="table"><thead><tr><th scope="col">Revision</th><th scope="col">Event</th>' +
      '<th scope="col">UTC timestamp</th></tr></thead><tbody>' + rows + '</tbody></table></div></section>';
  }

  function lifecycleLabPage() {
    const head = host('head');
    const warning = host('globalWarning');
    const busy = state.labBusy;
    let html = (head ? head('DEVELOPER TESTING', 'Synthetic assessment lifecycle',
      'Practice corrections, inactivations and replacements using fixed fictional assessments.') : '') +
      (warning ? warning() : '') +
      '<section class="panel lab-panel" aria-label="Isolated lifecycle laboratory"' + (busy ? ' aria-busy="true"' : '') +
      '><div class="panel-head"><h2>Isolated lifecycle laboratory</h2><span class="chip">VUT TEST ONLY</span></div>' +
      '<p class="hint">This lab has its own persistent revision ledger. It cannot read or export patient workspace records. ' +
      'Outcomes are simulated, never CMS acknowledgments. A modification changes the fictional assessor discipline; a replacement ' +
      'corrects the fictional last name after simulated inactivation. No production upload is available.</p>';
    const lab = state.labState;
    if (!lab) {
      html += '<div class="button-row">' + button('Load synthetic history', 'labAction("list")', { disabled: busy }) + '</div></section>';
      return html;
    }
    const revisions = lab.revisions || [];
    const view = { revisions: revisions, events: lab.events || [] };
    const selected = state.labSelected.size;
    html += '<div class="button-row"><label for="lab-rfa" class="sr-only">Reason for assessment</label>' +
      '<select id="lab-rfa"' + (busy ? ' disabled' : '') + ' onchange="labSetRfa(this.value)">' +
      RFAS.map(([code, label]) => '<option value="' + esc(code) + '"' + (code === state.labRfa ? ' selected' : '') + '>' +
        esc(code + ' — ' + label) + '</option>').join('') + '</select>' +
      button('Create fictional original', 'labAction("new")', { disabled: busy }) +
      button('Export selected test ZIP (' + selected + ')', 'labDownload("zip")', { cls: 'secondary', disabled: busy || selected === 0 }) +
      button('Refresh history', 'labAction("list")', { cls: 'ghost', disabled: busy }) + '</div>' +
      '<p class="muted">Select historical revisions to generate a test ZIP. The archive is a local engineering fixture, not an acknowledgment or production file.</p>' +
      '<div class="table-wrap"><table class="table lab-table"><thead><tr><th scope="col">Select</th><th scope="col">Revision / parent</th>' +
      '<th scope="col">RFA</th><th scope="col">Action / transaction</th><th scope="col">Correction</th><th scope="col">Simulated status</th>' +
      '<th scope="col">Available actions</th></tr></thead><tbody>' +
      (revisions.length ? revisions.map((r) => revisionRow(view, r, busy)).join('')
        : '<tr><td colspan="7" class="muted">Create a fictional original to begin.</td></tr>') +
      '</tbody></table></div></section>';
    return html + eventsPanel(view);
  }

  // The page's inline handlers call these by name.
  root.lifecycleLabPage = lifecycleLabPage;
  root.labAction = labAction;
  root.labSelect = labSelect;
  root.labSetRfa = labSetRfa;
  root.labDownload = labDownload;
  return { state, RFAS, lifecycleLabPage, labAction, labSelect, labSetRfa, labDownload, dispositionName };
});
