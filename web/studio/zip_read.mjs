// A .zip read with bounds, for a project opened in the studio: the central
// directory walked, each file's bytes taken as they are (stored) or inflated
// (deflated) with the browser's DecompressionStream, never more than the
// file's kind may hold, however many bytes an entry declares. A size that
// differs from the one declared, or a CRC that does not hold, refuses the
// .zip: its bytes are not what it says.
//
// The .zip's own framing (end record, central directory, local headers) is
// PKWARE's APPNOTE; Zip64 sizes and offsets are read where the 32-bit ones
// say 0xFFFFFFFF.

import { kindOf } from './project_check.mjs';

const EOCD = 0x06054b50, EOCD64 = 0x06064b50, LOCATOR64 = 0x07064b50, CENTRAL = 0x02014b50, LOCAL = 0x04034b50;
const ALL = 0xffffffff;

export class ZipError extends Error {}

let crcTable = null;
function crc32(bytes) {
  if (!crcTable) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// Inflates raw deflate data, stopping once it has given more than `most`
// bytes: what it gave, or null when it would give more.
async function inflateAtMost(data, most) {
  const stream = new Blob([data]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
  const reader = stream.getReader();
  const parts = [];
  let size = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > most) {
        reader.cancel().catch(() => {});
        return null;
      }
      parts.push(value);
    }
  } catch (e) {
    throw new ZipError(`its data cannot be inflated (${e.message})`);
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
}

// The files of the .zip `bytes` as [name, Uint8Array] pairs, folders left
// out. `limits` are the kit's (studio_facts): each file within its kind's
// bound, at most `files` of them, at most `project` bytes in all. Throws
// ZipError saying what is wrong.
export async function readZip(bytes, limits) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u16 = (at) => view.getUint16(at, true);
  const u32 = (at) => view.getUint32(at, true);
  const u64 = (at) => Number(view.getBigUint64(at, true));
  const inside = (at, length) => at >= 0 && length >= 0 && at + length <= bytes.length;

  let end = -1;
  for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 22 - 0xffff); at--) {
    if (u32(at) === EOCD && at + 22 + u16(at + 20) === bytes.length) { end = at; break; }
  }
  if (end < 0) throw new ZipError('no end of central directory');
  let count = u16(end + 10);
  let offset = u32(end + 16);
  let size = u32(end + 12);
  if ((count === 0xffff || offset === ALL || size === ALL) && end >= 20 && u32(end - 20) === LOCATOR64) {
    const at = u64(end - 12);
    if (!inside(at, 56) || u32(at) !== EOCD64) throw new ZipError('a Zip64 end record that is not there');
    count = u64(at + 32);
    size = u64(at + 40);
    offset = u64(at + 48);
  }
  if (!inside(offset, size)) throw new ZipError('a central directory outside the file');
  if (count > limits.files * 2) throw new ZipError(`${count} entries, more than the ${limits.files} files a project may hold`);

  const files = [];
  let total = 0;
  let at = offset;
  for (let i = 0; i < count; i++) {
    if (!inside(at, 46) || u32(at) !== CENTRAL) throw new ZipError(`entry ${i + 1} of the central directory is damaged`);
    const flags = u16(at + 8), method = u16(at + 10), crc = u32(at + 16);
    let packed = u32(at + 20), unpacked = u32(at + 24);
    const nameLength = u16(at + 28), extraLength = u16(at + 30), commentLength = u16(at + 32);
    let local = u32(at + 42);
    if (!inside(at + 46, nameLength + extraLength + commentLength)) throw new ZipError(`entry ${i + 1} runs past the central directory`);
    const rawName = bytes.subarray(at + 46, at + 46 + nameLength);
    const name = new TextDecoder(flags & 0x800 ? 'utf-8' : 'latin1').decode(rawName);
    // Zip64: the 64-bit values stand in the extra field, in this order, for those at 0xFFFFFFFF.
    for (let e = at + 46 + nameLength; e + 4 <= at + 46 + nameLength + extraLength;) {
      const id = u16(e), length = u16(e + 2);
      if (id === 1) {
        let f = e + 4;
        if (unpacked === ALL && f + 8 <= e + 4 + length) { unpacked = u64(f); f += 8; }
        if (packed === ALL && f + 8 <= e + 4 + length) { packed = u64(f); f += 8; }
        if (local === ALL && f + 8 <= e + 4 + length) { local = u64(f); f += 8; }
      }
      e += 4 + length;
    }
    at += 46 + nameLength + extraLength + commentLength;
    if (name.endsWith('/')) continue;
    if (files.length >= limits.files) throw new ZipError(`more than the ${limits.files} files a project may hold`);
    if (flags & 1) throw new ZipError(`${name}: encrypted; the studio reads no encrypted .zip`);
    if (method !== 0 && method !== 8) throw new ZipError(`${name}: packed with method ${method}; the studio reads stored and deflated files`);
    const kind = kindOf(name);
    const most = limits[kind] ?? limits.other;
    // A stored file is as long as its data; a deflated one is inflated no
    // further than the size it declares, which must be within the bound.
    const claimed = method === 0 ? packed : unpacked;
    if (claimed > most) {
      throw new ZipError(`${name}: ${claimed.toLocaleString('en')} bytes, more than the ${most.toLocaleString('en')} bytes a ${kind} file may hold`);
    }
    if (!inside(local, 30) || u32(local) !== LOCAL) throw new ZipError(`${name}: its local header is not where the directory says`);
    const data = local + 30 + u16(local + 26) + u16(local + 28);
    if (!inside(data, packed)) throw new ZipError(`${name}: its data runs past the end of the file`);
    const stored = bytes.subarray(data, data + packed);
    const content = method === 0 ? stored.slice() : await inflateAtMost(stored, unpacked);
    if (!content) throw new ZipError(`${name}: declares ${unpacked.toLocaleString('en')} bytes and inflates to more`);
    if (content.length !== unpacked) {
      throw new ZipError(`${name}: declares ${unpacked.toLocaleString('en')} bytes and holds ${content.length.toLocaleString('en')}`);
    }
    if (crc32(content) !== crc) throw new ZipError(`${name}: its CRC does not match its bytes`);
    total += content.length;
    if (total > limits.project) throw new ZipError(`its files add up to more than the ${limits.project.toLocaleString('en')} bytes a project may hold`);
    files.push([name, content]);
  }
  return files;
}
