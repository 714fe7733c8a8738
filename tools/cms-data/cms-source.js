'use strict';
// Reads the public CMS OASIS-E2 v3.02.0 tables (item master, item values) into plain records.
// Only Node's standard library: the generator has to run wherever the JavaScript tests run.

const fs = require('fs');
const path = require('path');
const crypto = require('crypto');
const location = require('../shared/cms-source');

const ARCHIVE_NAME = 'oasis-e2-data-specs-v3.02.0-final-10-13-2025.zip';
const REASON_CODES = ['01', '03', '04', '05', '06', '07', '08', '09', 'XX'];

// Windows-1252 differs from Latin-1 only in 0x80-0x9F; decode those by table instead of relying
// on a Node build with full ICU.
const CP1252_HIGH = [
  0x20ac, 0xfffd, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0xfffd, 0x017d, 0xfffd,
  0xfffd, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0xfffd, 0x017e, 0x0178,
];

function decodeWindows1252(bytes) {
  let out = '';
  for (let i = 0; i < bytes.length; i++) {
    const b = bytes[i];
    out += String.fromCharCode(b >= 0x80 && b <= 0x9f ? CP1252_HIGH[b - 0x80] : b);
  }
  return out;
}

// RFC 4180 reader: quoted fields may hold commas, doubled quotes and line breaks; rows end with
// CRLF or LF. A malformed quote is an error, not a guess, because a shifted column would silently
// corrupt every check built on the table.
function parseCSV(text, name) {
  const rows = [];
  let row = [];
  let field = '';
  let i = 0;
  let line = 1;
  let quotedField = false;
  const n = text.length;
  while (i < n) {
    const c = text[i];
    if (quotedField) {
      if (c === '"') {
        if (text[i + 1] === '"') { field += '"'; i += 2; continue; }
        quotedField = false;
        i++;
        const next = text[i];
        if (i < n && next !== ',' && next !== '\r' && next !== '\n') {
          throw new Error(`${name}: line ${line}: unexpected character after closing quote`);
        }
        continue;
      }
      if (c === '\n') line++;
      field += c;
      i++;
      continue;
    }
    if (c === '"') {
      if (field !== '') throw new Error(`${name}: line ${line}: quote inside an unquoted field`);
      quotedField = true;
      i++;
      continue;
    }
    if (c === ',') { row.push(field); field = ''; i++; continue; }
    if (c === '\r' || c === '\n') {
      row.push(field);
      rows.push(row);
      row = [];
      field = '';
      i += c === '\r' && text[i + 1] === '\n' ? 2 : 1;
      line++;
      continue;
    }
    field += c;
    i++;
  }
  if (quotedField) throw new Error(`${name}: unterminated quoted field`);
  if (field !== '' || row.length > 0) { row.push(field); rows.push(row); }
  return rows;
}

function tableRecords(text, name, required) {
  const rows = parseCSV(text, name);
  if (rows.length === 0) throw new Error(`${name}: empty table`);
  const header = rows[0];
  for (const column of required) {
    if (!header.includes(column)) throw new Error(`${name}: missing column ${column}`);
  }
  return rows.slice(1).map((cells, index) => {
    if (cells.length !== header.length) {
      throw new Error(`${name}: row ${index + 2} has ${cells.length} cells, header has ${header.length}`);
    }
    const record = {};
    header.forEach((column, k) => { record[column] = cells[k]; });
    return record;
  });
}

function sha256(bytes) {
  return crypto.createHash('sha256').update(bytes).digest('hex');
}

// The folder with the item master and item values (see tools/shared/cms-source.js for the order).
const TABLES = ['itm_mstr.csv', 'itm_val.csv'];
function locateSource(repoRoot, env = process.env) {
  return location.locate(TABLES, env, repoRoot);
}

function toInt(text, what) {
  if (!/^[0-9]+$/.test(text)) throw new Error(`${what}: not a whole number: ${JSON.stringify(text)}`);
  return Number(text);
}

function loadSource(dir) {
  const masterBytes = fs.readFileSync(path.join(dir, 'itm_mstr.csv'));
  const valuesBytes = fs.readFileSync(path.join(dir, 'itm_val.csv'));
  const readme = fs.readFileSync(path.join(dir, 'README.md'), 'utf8');
  // The package digest is only quoted in the README (the ZIP itself is not shipped with the tables).
  const pattern = new RegExp('`' + ARCHIVE_NAME.replace(/\./g, '\\.') + '`,\\s*SHA-256\\s*`([0-9a-f]{64})`');
  const match = readme.match(pattern);
  if (!match) throw new Error(`README.md in ${dir}: no SHA-256 for ${ARCHIVE_NAME}`);

  const master = tableRecords(decodeWindows1252(masterBytes), 'itm_mstr.csv', [
    'itm_mstr_key', 'itm_srt_id', 'itm_id', 'itm_db_id', 'itm_shrt_label', 'itm_sect_label', 'itm_grp_cd',
    'itm_type_cd', 'fixed_rec_lngth', ...REASON_CODES.map((code) => `isc_${code}`),
  ]);
  const values = tableRecords(decodeWindows1252(valuesBytes), 'itm_val.csv', [
    'itm_mstr_key', 'itm_id', 'val_id', 'val_txt', 'val_srt_id',
  ]);

  const byKey = new Map();
  for (const row of master) {
    if (byKey.has(row.itm_mstr_key)) throw new Error(`itm_mstr.csv: duplicate itm_mstr_key ${row.itm_mstr_key}`);
    byKey.set(row.itm_mstr_key, row);
  }
  const choicesByKey = new Map();
  for (const value of values) {
    const owner = byKey.get(value.itm_mstr_key);
    if (!owner) throw new Error(`itm_val.csv: value of unknown item key ${value.itm_mstr_key}`);
    if (owner.itm_id !== value.itm_id) {
      throw new Error(`itm_val.csv: key ${value.itm_mstr_key} names ${value.itm_id}, item master says ${owner.itm_id}`);
    }
    if (!choicesByKey.has(value.itm_mstr_key)) choicesByKey.set(value.itm_mstr_key, []);
    choicesByKey.get(value.itm_mstr_key).push(value);
  }

  // Item-master row order (the file's own order); filler rows keep no field of the record.
  const fields = [];
  const seen = new Set();
  for (const row of master) {
    if (row.itm_grp_cd === 'Filler') continue;
    if (seen.has(row.itm_id)) throw new Error(`itm_mstr.csv: duplicate item ${row.itm_id}`);
    seen.add(row.itm_id);
    const rows = (choicesByKey.get(row.itm_mstr_key) || []).slice();
    rows.sort((a, b) => toInt(a.val_srt_id, `${row.itm_id} val_srt_id`) - toInt(b.val_srt_id, `${row.itm_id} val_srt_id`));
    fields.push({
      tag: row.itm_id,
      dbId: row.itm_db_id,
      label: row.itm_shrt_label,
      section: row.itm_sect_label,
      group: row.itm_grp_cd,
      kind: row.itm_type_cd,
      length: toInt(row.fixed_rec_lngth, `${row.itm_id} fixed_rec_lngth`),
      order: toInt(row.itm_srt_id, `${row.itm_id} itm_srt_id`),
      rfas: REASON_CODES.filter((code) => row[`isc_${code}`].trim().toLowerCase() === 'x'),
      choices: rows.map((v) => [v.val_id, v.val_txt]),
    });
  }

  return {
    dir,
    archiveName: ARCHIVE_NAME,
    archiveSHA256: match[1],
    csvMasterSHA256: sha256(masterBytes),
    csvValuesSHA256: sha256(valuesBytes),
    rawItemRows: master.length,
    valueRows: values.length,
    fields,
  };
}

module.exports = { TABLES, ARCHIVE_NAME, REASON_CODES, decodeWindows1252, parseCSV, locateSource, loadSource, sha256 };
