'use strict';
// The data-protection panel (backup download, restore, local activity) and the page-wide dialog
// focus handling, driven through a stand-in for the page shell and a very small DOM.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const S = require(path.join(__dirname, '..', '..', '..', 'web', 'security_pass5.js'));

/* ------------------------------------------------------------------ a stand-in for the shell */

function fakePage(answers, opts) {
  const o = opts || {};
  const log = { calls: [], errors: [], downloads: [], confirms: [], reloads: 0, renders: 0, modal: null };
  S.setPage({
    call: async (action, payload) => {
      log.calls.push([action, payload]);
      const a = answers[action];
      return typeof a === 'function' ? a(payload) : a;
    },
    reload: async () => { log.reloads++; },
    render: () => { log.renders++; },
    error: (e) => { log.errors.push(e && e.message ? e.message : String(e)); },
    showModal: (html) => { log.modal = html; },
    closeModal: () => { log.modal = null; },
    download: (blob, name) => { log.downloads.push([blob, name]); },
    confirm: (text) => { log.confirms.push(text); return o.confirm !== false; },
    data: () => o.data || null
  });
  return log;
}

function blobOf(bytes) {
  return { size: bytes.length, arrayBuffer: async () => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length) };
}

test('Base64 conversion matches the standard encoding across chunk boundaries', () => {
  let seed = 7;
  for (const n of [0, 1, 2, 3, S.BASE64_CHUNK - 1, S.BASE64_CHUNK, S.BASE64_CHUNK + 1, 3 * S.BASE64_CHUNK + 5]) {
    const bytes = new Uint8Array(n);
    for (let i = 0; i < n; i++) { seed = (seed * 1103515245 + 12345) >>> 0; bytes[i] = seed >>> 24; }
    const text = S.bytesToBase64(bytes);
    assert.equal(text, Buffer.from(bytes).toString('base64'), 'length ' + n);
    assert.deepEqual(S.base64ToBytes(text), bytes);
  }
});

test('the backup file name is the UTC time with separators made file-safe', () => {
  assert.equal(S.backupFileName(new Date(Date.UTC(2026, 11, 21, 2, 14, 51, 123))), 'OASIS-2026-12-21T02-14-51-123Z.oasbackup');
});

test('the panel has its three buttons, status line and the honest protection text', () => {
  fakePage({});
  const html = S.securityPanel();
  for (const text of ['Data protection &amp; recovery', 'Local only', 'Download encrypted backup', 'Restore encrypted backup',
    'View local activity', S.STATUS_IDLE, 'Store a copy on protected storage. This is not a portable disaster-recovery solution.',
    'Downloaded PDFs, CSVs and XML files are not encrypted by this feature.']) {
    assert.ok(html.includes(text), text);
  }
  assert.match(html, /aria-label="Data protection and recovery"/);
  assert.match(html, /<input type="file" id="backup-file" accept="\.oasbackup"/);
  // Under Node the page is not on Windows: the text names the protection really used.
  assert.ok(html.includes(S.platformTexts(false).protection));
  assert.ok(!html.includes('DPAPI'));
  assert.match(S.platformTexts(true).protection, /^Encrypted backups use Windows DPAPI and can normally be restored only by the same Windows account/);
});

test('downloading a backup saves the decoded bytes, reloads and reports; a failure only shows the error', async () => {
  const bytes = Uint8Array.from([0, 1, 2, 250, 255, 128]);
  let log = fakePage({ backup_create: { ok: true, backup: Buffer.from(bytes).toString('base64') } });
  await S.createEncryptedBackup();
  assert.deepEqual(log.errors, []);
  assert.equal(log.downloads.length, 1);
  const [blob, name] = log.downloads[0];
  assert.match(name, /^OASIS-\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}-\d{3}Z\.oasbackup$/);
  assert.deepEqual(new Uint8Array(await blob.arrayBuffer()), bytes);
  assert.equal(log.reloads, 1);
  assert.ok(S.securityPanel().includes(S.STATUS_CREATED));

  log = fakePage({ backup_create: { ok: false, error: 'Invalid, duplicate or orphan assessment in backup' } });
  await S.createEncryptedBackup();
  assert.deepEqual(log.errors, ['Invalid, duplicate or orphan assessment in backup']);
  assert.equal(log.downloads.length, 0);
  assert.ok(S.securityPanel().includes(S.STATUS_IDLE));
});

test('restoring checks the size, asks first, sends the Base64 text and reports the outcome', async () => {
  const bytes = Uint8Array.from({ length: 20000 }, (_, i) => (i * 31) & 0xff);

  let log = fakePage({});
  await S.restoreEncryptedBackup({ size: S.MAX_BACKUP_BYTES + 1, arrayBuffer: async () => { throw new Error('never read'); } });
  assert.deepEqual(log.errors, ['Backup exceeds the preview size limit.']);
  assert.deepEqual(log.confirms, []);
  assert.deepEqual(log.calls, []);

  log = fakePage({}, { confirm: false });
  await S.restoreEncryptedBackup(blobOf(bytes));
  assert.deepEqual(log.confirms, [S.CONFIRM_RESTORE]);
  assert.deepEqual(log.calls, []);

  let during = null;
  log = fakePage({ backup_restore: () => { during = S.securityPanel(); return { ok: true }; } });
  const input = { files: [blobOf(bytes)], value: 'C:\\fakepath\\x.oasbackup' };
  await S.restoreEncryptedBackup(input);
  assert.equal(input.value, '', 'the picker is cleared so the same file can be chosen again');
  assert.deepEqual(log.calls, [['backup_restore', { backup: Buffer.from(bytes).toString('base64'), confirm: 'RESTORE' }]]);
  assert.equal(log.reloads, 1);
  assert.equal(log.renders, 1);
  assert.ok(S.securityPanel().includes(S.STATUS_RESTORED));
  assert.ok(during.includes('Restoring encrypted backup…'), 'the status line shows the work in progress');
  assert.equal((during.match(/ disabled>/g) || []).length, 2, 'backup and restore are disabled meanwhile, the history is not');

  log = fakePage({ backup_restore: { ok: false, error: 'Cannot decrypt backup with this user account' } });
  await S.restoreEncryptedBackup(blobOf(bytes));
  assert.deepEqual(log.errors, ['Cannot decrypt backup with this user account']);
  assert.equal(log.reloads, 0);
  assert.ok(S.securityPanel().includes(S.STATUS_IDLE));
  assert.ok(!S.securityPanel().includes('disabled'), 'the buttons are enabled again after a failure');
});

test('the activity dialog lists the latest 100 entries newest first', () => {
  const trail = Array.from({ length: 150 }, (_, i) => ({ action: 'a' + i, id: 'x', when: 'w' + i, actor: i % 2 ? 'S-1-22-1-' + i : '' }));
  trail[149].action = '<b>';
  const html = S.auditDialogHTML(trail);
  const actions = [...html.matchAll(/<tr><td>w(\d+)<\/td>/g)].map((m) => Number(m[1]));
  assert.deepEqual(actions, Array.from({ length: 100 }, (_, i) => 149 - i));
  assert.ok(html.includes('<td>&lt;b&gt;</td>'), 'values are escaped');
  assert.ok(html.includes('<td>Not recorded</td>'));
  assert.ok(html.includes('Latest 100 of 150 recorded events.'));
  assert.ok(html.includes('This history is not a tamper-proof, clinician-attributed audit log.'));
  for (const col of ['UTC timestamp', 'Activity', S.platformTexts(false).actorColumn]) assert.ok(html.includes('<th scope="col">' + col + '</th>'), col);
  assert.match(html, /<h2>Local activity history<\/h2>/);
  assert.match(html, /onclick="closeModal\(\)">Close<\/button>/);

  for (const empty of [[], null, undefined]) {
    const none = S.auditDialogHTML(empty);
    assert.ok(none.includes('No recorded events.'));
    assert.ok(!none.includes('<table'));
  }
  const log = fakePage({}, { data: { audit: trail.slice(0, 3) } });
  S.showLocalAudit();
  assert.ok(log.modal.includes('Latest 100 of 3 recorded events.'));
});

/* ------------------------------------------------------------------ dialog focus */

/* Just enough of a DOM for the focus controller: a tree of elements with attributes, focus, and
   the few selectors the controller uses (tag lists, .class, #id, [attr]). */
class El {
  constructor(doc, tag, attrs) {
    this.ownerDocument = doc;
    this.tagName = tag.toUpperCase();
    this.attrs = Object.assign({}, attrs || {});
    this.children = [];
    this.parent = null;
    this.disabled = 'disabled' in this.attrs;
    this.hidden = 'hidden' in this.attrs;
    this.type = this.attrs.type || '';
    this.textContent = this.attrs.text || '';
    this.id = this.attrs.id || '';
  }
  append(...kids) { for (const k of kids) { k.parent = this; this.children.push(k); } return this; }
  remove() { if (this.parent) this.parent.children = this.parent.children.filter((c) => c !== this); this.parent = null; }
  setAttribute(n, v) { if (n === 'id') this.id = v; else this.attrs[n] = String(v); }
  getAttribute(n) { return n === 'id' ? this.id || null : (n in this.attrs ? this.attrs[n] : null); }
  hasAttribute(n) { return n === 'id' ? !!this.id : n in this.attrs; }
  removeAttribute(n) { if (n === 'id') this.id = ''; else delete this.attrs[n]; }
  contains(el) { for (let e = el; e; e = e.parent) if (e === this) return true; return false; }
  focus() { this.ownerDocument.activeElement = this; }
  all() { return this.children.flatMap((c) => [c, ...c.all()]); }
  matches(sel) {
    return sel.split(',').map((s) => s.trim()).some((s) => {
      if (s.startsWith('.')) return String(this.attrs.class || '').split(' ').includes(s.slice(1));
      if (s.startsWith('#')) return this.id === s.slice(1);
      const attr = /^(\w*)\[(\w+)\]$/.exec(s);
      if (attr) return (!attr[1] || this.tagName === attr[1].toUpperCase()) && this.hasAttribute(attr[2]);
      return this.tagName === s.toUpperCase();
    });
  }
  querySelectorAll(sel) { return this.all().filter((e) => e.matches(sel)); }
  querySelector(sel) { return this.querySelectorAll(sel)[0] || null; }
  closest(sel) { for (let e = this; e; e = e.parent) if (e.matches && e.matches(sel)) return e; return null; }
}

function fakeDocument() {
  const doc = { activeElement: null, defaultView: null };
  doc.body = new El(doc, 'body');
  doc.activeElement = doc.body;
  doc.make = (tag, attrs) => new El(doc, tag, attrs);
  doc.getElementById = (id) => doc.body.all().find((e) => e.id === id) || null;
  doc.querySelectorAll = (sel) => doc.body.querySelectorAll(sel);
  doc.contains = (el) => doc.body.contains(el);
  const holder = doc.make('div', { id: 'modal', class: 'modal-holder', hidden: '' });
  const main = doc.make('main', { id: 'main-content' });
  doc.body.append(main, holder);
  doc.holder = holder;
  doc.main = main;
  return doc;
}

/* Shows a dialog the way the shell does and tells the controller, as the holder's observer would. */
function empty(holder) {
  for (const c of holder.children) c.parent = null;
  holder.children = [];
}
function show(doc, control, dialog) {
  empty(doc.holder);
  doc.holder.append(dialog);
  doc.holder.hidden = false;
  control.changed();
}
function hide(doc, control) {
  doc.holder.hidden = true;
  empty(doc.holder);
  control.changed();
}
function key(control, name, shift) {
  const e = { key: name, shiftKey: !!shift, prevented: false, preventDefault() { this.prevented = true; } };
  control.onKey(e);
  return e;
}

test('the first suitable element of a dialog takes focus', () => {
  const doc = fakeDocument();
  const el = (tag, attrs) => doc.make(tag, attrs);
  const hiddenInput = el('input', { type: 'hidden' });
  const disabledButton = el('button', { disabled: '' });
  const text = el('input', { type: 'text' });
  const button = el('button');
  const auto = el('select', { autofocus: '' });
  const cases = [
    [[hiddenInput, disabledButton, text, button], text],
    [[hiddenInput, disabledButton, button, text], button],
    [[button, auto], button],
    [[hiddenInput, auto, text], auto],
    [[hiddenInput, disabledButton], null]
  ];
  for (const [list, expected] of cases) assert.equal(S.initialFocusTarget(list), expected);
});

test('Tab and Shift+Tab wrap inside the dialog and pull focus back in', () => {
  const [a, b, c, outside] = ['a', 'b', 'c', 'x'];
  const list = [a, b, c];
  const cases = [
    // active, shift, inside, expected (null: the browser moves on by itself)
    [c, false, true, a], [a, true, true, c], [a, false, true, null], [b, true, true, null],
    [outside, false, false, a], [outside, true, false, c]
  ];
  for (const [active, shift, inside, expected] of cases) assert.equal(S.tabTarget(list, active, shift, inside), expected, `${active} ${shift}`);
  assert.equal(S.tabTarget([], a, false, true), null);
});

test('a dialog is labelled, takes focus, keeps Tab inside, closes on Escape and gives focus back', () => {
  const doc = fakeDocument();
  let closedByEscape = 0;
  // The shell's redraw successor: here, the control with the same handler and caption.
  const keyOf = (el) => ({ handler: el.getAttribute('onclick'), text: el.textContent });
  S.setPage({
    closeModal: () => { closedByEscape++; doc.holder.hidden = true; empty(doc.holder); },
    controlKey: keyOf,
    sameControl: (k) => doc.body.all().find((e) => e.tagName === 'BUTTON' && JSON.stringify(keyOf(e)) === JSON.stringify(k)) || null
  });
  const control = S.dialogFocus(doc);
  const opener = doc.make('button', { onclick: 'showLocalAudit()', text: 'View local activity' });
  doc.main.append(opener);
  opener.focus();

  const dialog = doc.make('div', { class: 'dialog' });
  const heading = doc.make('h2', { text: 'Local activity history' });
  const first = doc.make('input', { type: 'text' });
  const close = doc.make('button', { text: 'Close' });
  dialog.append(heading, first, close);
  show(doc, control, dialog);
  assert.equal(dialog.getAttribute('role'), 'dialog');
  assert.equal(dialog.getAttribute('aria-modal'), 'true');
  assert.equal(heading.id, 'pass5-dialog-heading');
  assert.equal(dialog.getAttribute('aria-labelledby'), 'pass5-dialog-heading');
  assert.equal(doc.activeElement, first);

  close.focus();
  assert.ok(key(control, 'Tab').prevented);
  assert.equal(doc.activeElement, first, 'Tab wraps from last to first');
  assert.ok(key(control, 'Tab', true).prevented);
  assert.equal(doc.activeElement, close, 'Shift+Tab wraps from first to last');
  assert.ok(!key(control, 'Enter').prevented);

  assert.ok(key(control, 'Escape').prevented);
  assert.equal(closedByEscape, 1);
  assert.equal(doc.activeElement, opener, 'focus returns to the opener');

  // Opened from inside a redraw: focus returns to the opener's successor with the same handler.
  show(doc, control, dialog);
  opener.remove();
  const successor = doc.make('button', { onclick: 'showLocalAudit()', text: 'View local activity' });
  doc.main.append(successor);
  hide(doc, control);
  assert.equal(doc.activeElement, successor);

  // A dialog opened while focus is already inside it returns to the control last clicked.
  const clicked = doc.make('button', { text: 'Delete' });
  doc.main.append(clicked);
  control.onClick({ target: clicked });
  doc.holder.append(dialog);
  close.focus();
  doc.holder.hidden = false;
  control.changed();
  assert.equal(doc.activeElement, close, 'focus already inside stays where it is');
  hide(doc, control);
  assert.equal(doc.activeElement, clicked);

  // Nothing to return to: the main region takes focus.
  clicked.remove();
  doc.activeElement = doc.body;
  show(doc, control, doc.make('div', { class: 'dialog' }).append(doc.make('h2', { text: 'Empty' })));
  assert.equal(doc.activeElement.getAttribute('class'), 'dialog', 'a dialog without controls takes focus itself');
  assert.ok(key(control, 'Tab').prevented);
  hide(doc, control);
  assert.equal(doc.activeElement, doc.main);
});
