'use strict';
// Writes ZIP archives byte by byte for the benchmarks and robustness runs, including the damaged
// and hostile ones no ordinary ZIP writer produces: names with NUL bytes, declared sizes that lie,
// unknown methods, symbolic links, cut-off central directories.
const zlib = require('node:zlib');

function u16(v) { const b = Buffer.alloc(2); b.writeUInt16LE(v & 0xffff); return b; }
function u32(v) { const b = Buffer.alloc(4); b.writeUInt32LE(v >>> 0); return b; }
const crc32 = (data) => zlib.crc32(data) >>> 0;

/**
 * entries: [{ name, data, deflate, method, declaredSize, rawData, crc, unixMode }]
 *   name: text or Buffer (raw bytes; may hold a NUL); data: the uncompressed content;
 *   method/declaredSize/crc: what the headers claim instead of the truth; rawData: the bytes
 *   written as the entry's data instead of `data` (compressed as given).
 * options: { cutCentralDirectory: bytes dropped from the directory while the end record keeps
 *   claiming its full size }
 */
function buildZip(entries, options = {}) {
  const parts = [];
  const central = [];
  let offset = 0;
  for (const e of entries) {
    const name = Buffer.isBuffer(e.name) ? e.name : Buffer.from(e.name, 'utf8');
    const data = Buffer.isBuffer(e.data) ? e.data : Buffer.from(e.data || '', 'utf8');
    const payload = e.rawData || (e.deflate ? zlib.deflateRawSync(data, { level: 6 }) : data);
    const method = e.method !== undefined ? e.method : (e.deflate ? 8 : 0);
    const crc = e.crc !== undefined ? e.crc : crc32(data);
    const size = e.declaredSize !== undefined ? e.declaredSize : data.length;
    const local = Buffer.concat([u32(0x04034b50), u16(20), u16(0), u16(method), u16(0), u16(0x21), u32(crc),
      u32(payload.length), u32(size), u16(name.length), u16(0), name, payload]);
    parts.push(local);
    central.push(Buffer.concat([u32(0x02014b50), u16(e.unixMode ? (3 << 8) | 20 : 20), u16(20), u16(0), u16(method),
      u16(0), u16(0x21), u32(crc), u32(payload.length), u32(size), u16(name.length), u16(0), u16(0), u16(0), u16(0),
      u32((e.unixMode || 0) * 65536), u32(offset), name]));
    offset += local.length;
  }
  let cd = Buffer.concat(central);
  const cdSize = cd.length;
  if (options.cutCentralDirectory) cd = cd.subarray(0, cd.length - options.cutCentralDirectory);
  const count = Math.min(entries.length, 0xffff);
  return Buffer.concat([...parts, cd, u32(0x06054b50), u16(0), u16(0), u16(count), u16(count), u32(cdSize), u32(offset), u16(0)]);
}

/** A raw deflate stream inflating to `mebibytes` MiB of zeros, and the CRC of those zeros. */
function deflatedZeros(mebibytes) {
  const mib = Buffer.alloc(1 << 20);
  const block = zlib.deflateRawSync(mib, { level: 9, finishFlush: zlib.constants.Z_FULL_FLUSH });
  // Each fully flushed MiB compresses to the same bytes, so one block repeats; an empty final
  // stored block ends the stream.
  const end = Buffer.from([0x03, 0x00]);
  const out = Buffer.concat([...Array(mebibytes).fill(block), end]);
  let crc = 0;
  for (let i = 0; i < mebibytes; i++) crc = zlib.crc32(mib, crc);
  return { data: out, crc: crc >>> 0 };
}

module.exports = { buildZip, deflatedZeros, crc32 };
