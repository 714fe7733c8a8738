/*
 * OASIS_SECURITY: the settings page's data-protection panel (encrypted backup, restore, the local
 * activity history) and the page-wide dialog focus handling (focus moves into a dialog, Tab stays
 * inside it, Escape closes it, focus goes back where it came from).
 *
 * The panel is a pure function of the module's small state and the page's data mirror; the
 * actions use the page shell's services (nativeCall, reload, render, error, showModal, closeModal,
 * downloadBlob, confirm, and the shell's way to find a control again after a redraw) looked up
 * on the global object when they run, so Node tests can hand in their own with setPage(). The
 * inline handlers of the panel call the global functions this
 * script registers: createEncryptedBackup, chooseEncryptedBackup, restoreEncryptedBackup,
 * showLocalAudit.
 */
(function (root, factory) {
  var api = root.OASIS_SECURITY = factory(root);
  root.securityPanel = api.securityPanel;
  root.createEncryptedBackup = api.createEncryptedBackup;
  root.chooseEncryptedBackup = api.chooseEncryptedBackup;
  root.restoreEncryptedBackup = api.restoreEncryptedBackup;
  root.showLocalAudit = api.showLocalAudit;
  if (typeof module === 'object' && module && module.exports) module.exports = api;
  if (root.document && typeof module === 'undefined') api.installDialogFocus(root.document);
})(typeof window !== 'undefined' ? window : globalThis, function (root) {
  'use strict';

  var MAX_BACKUP_BYTES = 25165824;
  var BASE64_CHUNK = 8192;
  var AUDIT_SHOWN = 100;
  var DOWNLOAD_REVOKE_MS = 5000;
  var CONFIRM_RESTORE = 'Restore this encrypted backup? Existing saved records will be replaced. An encrypted rollback copy will be created locally.';
  var STATUS_IDLE = 'Restoration replaces saved records after creating an encrypted rollback copy.';
  var STATUS_CREATED = 'Encrypted backup generated; confirm the file was saved in your chosen folder.';
  var STATUS_RESTORED = 'Restore completed. Review restored synthetic records and local activity.';
  var TOO_LARGE = 'Backup exceeds the preview size limit.';
  var STATUS_CREATING = 'Creating encrypted backup…';
  var STATUS_RESTORING = 'Restoring encrypted backup…';
  var HEADING_ID = 'pass5-dialog-heading';

  /* Backups are protected the way the store is. On Windows that is DPAPI for the Windows account;
     elsewhere it is AES-256-GCM under the user's own key file, and the texts say so. */
  function platformTexts(onWindows) {
    return onWindows ? {
      note: 'Windows account-bound · synthetic preview only',
      protection: 'Encrypted backups use Windows DPAPI and can normally be restored only by the same Windows account with access to its encryption keys.',
      actorColumn: 'Windows account ID',
      actorNote: 'Windows account identifier is recorded for new native events; older records may not have one.'
    } : {
      note: 'User account-bound · synthetic preview only',
      protection: 'Encrypted backups use AES-256-GCM with your user account\u2019s own key and can normally be restored only by the same user account with access to that key.',
      actorColumn: 'User account ID',
      actorNote: 'User account identifier is recorded for new native events; older records may not have one.'
    };
  }
  var onWindows = typeof navigator !== 'undefined' && /Windows/.test(String(navigator.userAgent || ''));
  var TEXT = platformTexts(onWindows);

  var panel = { status: STATUS_IDLE, busy: false };
  var page = null;

  /* The page's mirror of the stored data: the shell keeps it in its state object (older shells in
     a variable of its own). Both are globals of the shell's script, not properties of window. */
  function pageData() {
    /* global state, data */
    if (typeof state !== 'undefined' && state && state.data) return state.data;
    if (typeof data !== 'undefined') return data;
    return null;
  }

  /* The shell's services; tests replace them. */
  function shell() {
    if (page) return page;
    return {
      call: function (action, payload) { return root.nativeCall(action, payload); },
      reload: function () { return root.reload(); },
      render: function () { return root.render(); },
      error: function (e) { return root.error(e); },
      showModal: function (html) { return root.showModal(html); },
      closeModal: function () { return root.closeModal(); },
      download: function (blob, name) { return root.downloadBlob(blob, name, DOWNLOAD_REVOKE_MS); },
      confirm: function (text) { return root.confirm(text); },
      controlKey: function (el) { return root.controlKey(el); },
      sameControl: function (key) { return root.sameControlAs(key); },
      data: pageData
    };
  }

  function setPage(p) { page = p; panel = { status: STATUS_IDLE, busy: false }; }

  function esc(value) {
    if (value === null || value === undefined) return '';
    return String(value).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  /* ------------------------------------------------------------ bytes and names */

  /* Base64 of a byte array. The text of one character per byte is built in slices, because
     spreading a whole 24 MiB array into one call would exceed the engine's argument limit. */
  function bytesToBase64(bytes) {
    var parts = [];
    for (var i = 0; i < bytes.length; i += BASE64_CHUNK) {
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + BASE64_CHUNK)));
    }
    return btoa(parts.join(''));
  }

  function base64ToBytes(text) {
    var binary = atob(text);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  /* OASIS-2026-12-21T02-14-51-123Z.oasbackup */
  function backupFileName(now) {
    return 'OASIS-' + now.toISOString().replace(/[:.]/g, '-') + '.oasbackup';
  }

  /* ------------------------------------------------------------ the panel */

  function setStatus(text) {
    panel.status = text;
    var el = typeof document !== 'undefined' ? document.getElementById('security-status') : null;
    if (el) el.textContent = text;
  }

  function setBusy(busy) {
    panel.busy = busy;
    if (typeof document === 'undefined') return;
    ['backup-create', 'backup-restore'].forEach(function (id) {
      var b = document.getElementById(id);
      if (b) b.disabled = busy;
    });
  }

  function securityPanel() {
    var disabled = panel.busy ? ' disabled' : '';
    return '<section class="panel security-panel" id="securityPanel" aria-label="Data protection and recovery">' +
      '<div class="panel-head"><div><h2>Data protection &amp; recovery</h2><p class="muted small">' + esc(TEXT.note) + '</p></div>' +
      '<span class="chip">Local only</span></div>' +
      '<p>' + esc(TEXT.protection) + ' Store a copy on protected storage. This is not a portable disaster-recovery solution.</p>' +
      '<div class="button-row">' +
      '<button type="button" class="btn" id="backup-create" onclick="createEncryptedBackup()"' + disabled + '>Download encrypted backup</button>' +
      '<button type="button" class="btn secondary" id="backup-restore" onclick="chooseEncryptedBackup()"' + disabled + '>Restore encrypted backup</button>' +
      '<button type="button" class="btn ghost" onclick="showLocalAudit()">View local activity</button>' +
      '<input type="file" id="backup-file" accept=".oasbackup" hidden tabindex="-1" aria-hidden="true" onchange="restoreEncryptedBackup(this)">' +
      '</div>' +
      '<p class="muted" id="security-status" role="status" aria-live="polite">' + esc(panel.status) + '</p>' +
      '<p class="muted small">Downloaded PDFs, CSVs and XML files are not encrypted by this feature. Protect or delete them according to your organization\u2019s policy. Do not enter real patient information.</p>' +
      '</section>';
  }

  function failureOf(result, fallback) {
    return new Error((result && result.error) || fallback);
  }

  async function createEncryptedBackup() {
    if (panel.busy) return;
    var p = shell();
    var before = panel.status;
    setBusy(true);
    setStatus(STATUS_CREATING);
    try {
      var res = await p.call('backup_create');
      if (!res || !res.ok || typeof res.backup !== 'string') throw failureOf(res, 'Backup failed');
      var blob = new Blob([base64ToBytes(res.backup)], { type: 'application/octet-stream' });
      p.download(blob, backupFileName(new Date()));
      await p.reload();
      setStatus(STATUS_CREATED);
    } catch (e) {
      setStatus(before);
      p.error(e);
    } finally {
      setBusy(false);
    }
  }

  /* Opens the file picker; the picker's change event calls restoreEncryptedBackup. */
  function chooseEncryptedBackup() {
    if (panel.busy || typeof document === 'undefined') return;
    var input = document.getElementById('backup-file');
    if (!input) return;
    input.value = '';
    input.click();
  }

  /* Accepts the file input (or a File/Blob). */
  async function restoreEncryptedBackup(source) {
    var file = source && source.files ? source.files[0] : source;
    if (source && source.files) source.value = '';
    if (!file || panel.busy) return;
    var p = shell();
    if (file.size > MAX_BACKUP_BYTES) { p.error(TOO_LARGE); return; }
    if (!p.confirm(CONFIRM_RESTORE)) return;
    var before = panel.status;
    setBusy(true);
    setStatus(STATUS_RESTORING);
    try {
      var bytes = new Uint8Array(await file.arrayBuffer());
      var res = await p.call('backup_restore', { backup: bytesToBase64(bytes), confirm: 'RESTORE' });
      if (!res || !res.ok) throw failureOf(res, 'Restore failed');
      await p.reload();
      panel.busy = false;
      panel.status = STATUS_RESTORED;
      p.render();
      setStatus(STATUS_RESTORED);
    } catch (e) {
      setStatus(before);
      p.error(e);
    } finally {
      setBusy(false);
    }
  }

  /* ------------------------------------------------------------ local activity */

  function auditDialogHTML(trail) {
    var list = Array.isArray(trail) ? trail : [];
    var latest = list.slice(-AUDIT_SHOWN).reverse();
    var body = latest.length
      ? '<div class="table-wrap"><table class="table"><thead><tr><th scope="col">UTC timestamp</th><th scope="col">Activity</th>' +
        '<th scope="col">' + esc(TEXT.actorColumn) + '</th></tr></thead><tbody>' +
        latest.map(function (a) {
          var e = a || {};
          return '<tr><td>' + esc(e.when) + '</td><td>' + esc(e.action) + '</td><td>' + (e.actor ? esc(e.actor) : 'Not recorded') + '</td></tr>';
        }).join('') + '</tbody></table></div>' +
        '<p class="muted small">Latest ' + AUDIT_SHOWN + ' of ' + list.length + ' recorded events. ' + esc(TEXT.actorNote) +
        ' This history is not a tamper-proof, clinician-attributed audit log.</p>'
      : '<p class="muted">No recorded events.</p>';
    return '<div class="dialog dialog-wide"><h2>Local activity history</h2>' + body +
      '<div class="dialog-actions"><button type="button" class="btn secondary" onclick="closeModal()">Close</button></div></div>';
  }

  function showLocalAudit() {
    var p = shell();
    var d = p.data();
    p.showModal(auditDialogHTML(d && d.audit));
  }

  /* ------------------------------------------------------------ dialog focus handling */

  var FOCUSABLE = 'button, input, select, textarea, a[href]';

  function isHiddenInput(el) { return el.tagName === 'INPUT' && String(el.type).toLowerCase() === 'hidden'; }

  /* The first element of the dialog, in document order, that should take focus when it opens: one
     marked autofocus, an input that is not hidden, or an enabled button. */
  function initialFocusTarget(candidates) {
    for (var i = 0; i < candidates.length; i++) {
      var el = candidates[i];
      if (el.hasAttribute && el.hasAttribute('autofocus')) return el;
      if (el.tagName === 'INPUT' && !isHiddenInput(el) && !el.disabled && !el.hidden) return el;
      if (el.tagName === 'BUTTON' && !el.disabled) return el;
    }
    return null;
  }

  /* Where Tab (or Shift+Tab) goes from `active` among the dialog's tabbable elements: wraps from
     the last to the first and back, and pulls focus back in when it is outside. null: let the
     browser move it. */
  function tabTarget(list, active, shift, inside) {
    if (!list.length) return null;
    var first = list[0];
    var last = list[list.length - 1];
    if (!inside) return shift ? last : first;
    if (shift && active === first) return last;
    if (!shift && active === last) return first;
    if (list.indexOf(active) < 0) return shift ? last : first;
    return null;
  }

  function tabbableIn(dlg, win) {
    var style = win && win.getComputedStyle ? win.getComputedStyle.bind(win) : null;
    return Array.prototype.slice.call(dlg.querySelectorAll(FOCUSABLE)).filter(function (el) {
      if (el.disabled || isHiddenInput(el) || el.hidden) return false;
      if (el.getAttribute && el.getAttribute('tabindex') === '-1') return false;
      if (!style) return true;
      var s = style(el);
      if (s.visibility === 'hidden' || s.display === 'none') return false;
      return el.offsetParent !== null || s.position === 'fixed';
    });
  }

  /* One controller per document: it watches the dialog holder `modal`. */
  function dialogFocus(doc) {
    var win = doc.defaultView || root;
    var holder = doc.getElementById('modal');
    var open = false;
    var returnTo = null;
    var returnKey = null;
    var lastClick = null;

    function dialog() { return holder && !holder.hidden ? holder.querySelector('.dialog') : null; }

    function prepare() {
      var dlg = dialog();
      if (!dlg) return;
      if (!open) {
        var active = doc.activeElement;
        returnTo = active && active !== doc.body && !holder.contains(active) ? active : lastClick;
        returnKey = returnTo && doc.contains(returnTo) ? shell().controlKey(returnTo) : null;
        open = true;
      }
      dlg.setAttribute('role', 'dialog');
      dlg.setAttribute('aria-modal', 'true');
      if (!dlg.hasAttribute('tabindex')) dlg.setAttribute('tabindex', '-1');
      var heading = dlg.querySelector('h2');
      if (heading) {
        var others = doc.querySelectorAll('#' + HEADING_ID);
        for (var i = 0; i < others.length; i++) if (others[i] !== heading) others[i].removeAttribute('id');
        heading.id = HEADING_ID;
        dlg.setAttribute('aria-labelledby', HEADING_ID);
      }
      if (!dlg.contains(doc.activeElement)) {
        var target = initialFocusTarget(dlg.querySelectorAll('[autofocus], input, button'));
        (target || dlg).focus();
      }
    }

    function closed() {
      if (!open) return;
      open = false;
      /* After a redraw the control that opened the dialog is a new element: the shell finds its
         successor (by id, or by the same handler and caption). */
      var back = returnTo && doc.contains(returnTo) ? returnTo : (returnKey ? shell().sameControl(returnKey) : null);
      returnTo = null;
      returnKey = null;
      if (back && typeof back.focus === 'function') { back.focus({ preventScroll: true }); return; }
      /* The page was redrawn while the dialog was open: start again from the main region rather
         than leaving keyboard users at the top of the document. */
      var main = doc.getElementById('main-content');
      var active = doc.activeElement;
      if (main && (!active || active === doc.body || !doc.contains(active))) main.focus({ preventScroll: true });
    }

    function changed() {
      if (dialog()) prepare();
      else closed();
    }

    function onKey(e) {
      var dlg = dialog();
      if (!dlg) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        shell().closeModal();
        changed();
        return;
      }
      if (e.key !== 'Tab') return;
      var list = tabbableIn(dlg, win);
      if (!list.length) { e.preventDefault(); dlg.focus(); return; }
      var active = doc.activeElement;
      var target = tabTarget(list, active, e.shiftKey, dlg.contains(active) && active !== dlg);
      if (target) { e.preventDefault(); target.focus(); }
    }

    function onClick(e) {
      if (dialog()) return;
      var t = e.target && e.target.closest ? e.target.closest('button, a, input, select') : null;
      if (t) lastClick = t;
    }

    return { prepare: prepare, closed: closed, changed: changed, onKey: onKey, onClick: onClick, holder: holder };
  }

  function installDialogFocus(doc) {
    if (!doc || root.OASIS_DIALOG_FOCUS_OWNER === 'security') return null;
    root.OASIS_DIALOG_FOCUS_OWNER = 'security';
    var control = dialogFocus(doc);
    if (!control.holder) return null;
    doc.addEventListener('click', control.onClick, true);
    doc.addEventListener('keydown', control.onKey);
    if (typeof MutationObserver !== 'undefined') {
      new MutationObserver(control.changed).observe(control.holder, { attributes: true, attributeFilter: ['hidden'], childList: true });
    }
    return control;
  }

  return Object.freeze({
    MAX_BACKUP_BYTES: MAX_BACKUP_BYTES,
    BASE64_CHUNK: BASE64_CHUNK,
    CONFIRM_RESTORE: CONFIRM_RESTORE,
    STATUS_IDLE: STATUS_IDLE,
    STATUS_CREATED: STATUS_CREATED,
    STATUS_RESTORED: STATUS_RESTORED,
    TOO_LARGE: TOO_LARGE,
    platformTexts: platformTexts,
    setPage: setPage,
    securityPanel: securityPanel,
    bytesToBase64: bytesToBase64,
    base64ToBytes: base64ToBytes,
    backupFileName: backupFileName,
    createEncryptedBackup: createEncryptedBackup,
    chooseEncryptedBackup: chooseEncryptedBackup,
    restoreEncryptedBackup: restoreEncryptedBackup,
    auditDialogHTML: auditDialogHTML,
    showLocalAudit: showLocalAudit,
    initialFocusTarget: initialFocusTarget,
    tabTarget: tabTarget,
    dialogFocus: dialogFocus,
    installDialogFocus: installDialogFocus
  });
});
