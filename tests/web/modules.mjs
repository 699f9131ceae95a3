// Small tracker modules made in the tests, one of each kind the page plays
// (ProTracker MOD, Scream Tracker 3 S3M, FastTracker 2 XM, Impulse Tracker
// IT) and one it does not (Scream Tracker 2 STM): a sample of `sampleBytes`
// bytes, seeded noise that fades (so that it does not compress) or a
// sawtooth (which does), played by a pattern of `rows` rows, a note with a
// volume on each, at `speed` ticks a row and 125 BPM (a row lasts speed x
// 20 ms). The song ends after its one pattern.

// The sample's signed 8-bit values.
function sampleValues(bytes, kind) {
  const out = new Int8Array(bytes);
  let seed = 12345;
  for (let i = 0; i < bytes; i++) {
    if (kind === 'saw') {
      out[i] = ((i * 4) & 0xFF) - 128;
    } else {
      seed = (seed * 1103515245 + 12345) >>> 0;
      out[i] = Math.round(((seed >>> 16) / 65536 - 0.5) * 200 * (1 - i / bytes));
    }
  }
  return out;
}

const VOLUMES = [64, 8, 40, 16, 56, 4, 24, 48];  // a loudness with a shape, row by row

// ProTracker, 4 channels ("M.K."): the notes on channel 1, speed set on the
// first row, a pattern break on the last (so a pattern of fewer than 64 rows).
function mod({ sampleBytes, rows, speed, kind }) {
  const length = Math.min(sampleBytes, 0x1FFFE) & ~1;
  const header = Buffer.alloc(1084);
  header.write('page test tune', 0, 'latin1');
  header.write('noise', 20, 'latin1');
  header.writeUInt16BE(length / 2, 42);
  header[45] = 64;                  // volume
  header.writeUInt16BE(1, 48);      // no loop
  header[950] = 1;                  // one order
  header[951] = 127;
  header[952] = 0;
  header.write('M.K.', 1080, 'latin1');
  const pattern = Buffer.alloc(1024);
  for (let row = 0; row < rows; row++) {
    const at = row * 16, period = 428;
    pattern[at] = period >> 8;
    pattern[at + 1] = period & 0xFF;
    pattern[at + 2] = 0x10 | 0x0C;  // sample 1, Cxx: set volume
    pattern[at + 3] = VOLUMES[row % 8];
    if (row === 0) pattern.set([0, 0, 0x0F, speed], at + 4);                // channel 2: Fxx speed
    if (row === rows - 1 && rows < 64) pattern.set([0, 0, 0x0D, 0], at + 8);  // channel 3: Dxx break
  }
  const samples = Buffer.from(sampleValues(length, kind).buffer);
  return Buffer.concat([header, pattern, samples]);
}

// Scream Tracker 3: one channel, one sample (unsigned), one pattern.
function s3m({ sampleBytes, rows, speed, kind }) {
  const length = Math.min(sampleBytes, 64000);
  const head = Buffer.alloc(0x60);
  head.write('page test tune', 0, 'latin1');
  head[0x1C] = 0x1A;
  head[0x1D] = 16;                  // a module
  head.writeUInt16LE(2, 0x20);      // orders
  head.writeUInt16LE(1, 0x22);      // samples
  head.writeUInt16LE(1, 0x24);      // patterns
  head.writeUInt16LE(0x1320, 0x28); // Scream Tracker 3.20
  head.writeUInt16LE(2, 0x2A);      // unsigned samples
  head.write('SCRM', 0x2C, 'latin1');
  head[0x30] = 64;                  // global volume
  head[0x31] = speed;
  head[0x32] = 125;
  head[0x33] = 0x30;                // mono, master volume 48
  head.fill(0xFF, 0x40, 0x60);      // channels: only the first is used
  head[0x40] = 0;
  const orders = Buffer.from([0, 0xFF]);
  const pointers = Buffer.alloc(4);  // the sample's and the pattern's, in paragraphs
  const tableEnd = 0x60 + orders.length + pointers.length;
  const sampleAt = Math.ceil(tableEnd / 16) * 16;
  const patternAt = sampleAt + 0x50;
  const rowsData = [];
  for (let row = 0; row < 64; row++) {
    const last = row === rows - 1 && rows < 64;
    // C-4, sample 1, a volume; on the last row C00, the pattern break.
    if (row < rows) rowsData.push(0x20 | 0x40 | (last ? 0x80 : 0), 0x40, 1, VOLUMES[row % 8], ...(last ? [3, 0] : []));
    rowsData.push(0);
  }
  const pattern = Buffer.concat([Buffer.alloc(2), Buffer.from(rowsData)]);
  pattern.writeUInt16LE(pattern.length, 0);
  const dataAt = Math.ceil((patternAt + pattern.length) / 16) * 16;
  pointers.writeUInt16LE(sampleAt / 16, 0);
  pointers.writeUInt16LE(patternAt / 16, 2);
  const sample = Buffer.alloc(0x50);
  sample[0] = 1;                    // a sample
  sample[0x0D] = (dataAt / 16) >> 16;
  sample.writeUInt16LE((dataAt / 16) & 0xFFFF, 0x0E);
  sample.writeUInt32LE(length, 0x10);
  sample[0x1C] = 64;                // volume
  sample.writeUInt32LE(8363, 0x20); // C-4 speed
  sample.write('SCRS', 0x4C, 'latin1');
  const values = sampleValues(length, kind);
  const data = Buffer.alloc(length);
  for (let i = 0; i < length; i++) data[i] = (values[i] + 128) & 0xFF;
  const out = Buffer.alloc(dataAt + length);
  Buffer.concat([head, orders, pointers]).copy(out, 0);
  sample.copy(out, sampleAt);
  pattern.copy(out, patternAt);
  data.copy(out, dataAt);
  return out;
}

// FastTracker 2: two channels, one instrument of one sample (8-bit deltas),
// a pattern of `rows` rows.
function xm({ sampleBytes, rows, speed, kind }) {
  const head = Buffer.alloc(60 + 276);
  head.write('Extended Module: ', 0, 'latin1');
  head.write('page test tune', 17, 'latin1');
  head[37] = 0x1A;
  head.write('intro tests', 38, 'latin1');
  head.writeUInt16LE(0x0104, 58);
  head.writeUInt32LE(276, 60);      // header size, from here
  head.writeUInt16LE(1, 64);        // song length
  head.writeUInt16LE(2, 68);        // channels
  head.writeUInt16LE(1, 70);        // patterns
  head.writeUInt16LE(1, 72);        // instruments
  head.writeUInt16LE(1, 74);        // linear frequencies
  head.writeUInt16LE(speed, 76);
  head.writeUInt16LE(125, 78);
  const cells = [];
  for (let row = 0; row < rows; row++) cells.push(0x80 | 0x01 | 0x02 | 0x04, 49, 1, 0x10 + VOLUMES[row % 8], 0x80);
  const pattern = Buffer.alloc(9);
  pattern.writeUInt32LE(9, 0);
  pattern.writeUInt16LE(rows, 5);
  pattern.writeUInt16LE(cells.length, 7);
  const instrument = Buffer.alloc(263);
  instrument.writeUInt32LE(263, 0);
  instrument.write('noise', 4, 'latin1');
  instrument.writeUInt16LE(1, 27);  // one sample
  instrument.writeUInt32LE(40, 29); // its header's size
  const sample = Buffer.alloc(40);
  sample.writeUInt32LE(sampleBytes, 0);
  sample[12] = 64;                  // volume
  sample[15] = 128;                 // panning
  const values = sampleValues(sampleBytes, kind);
  const data = Buffer.alloc(sampleBytes);
  let last = 0;
  for (let i = 0; i < sampleBytes; i++) {
    data[i] = (values[i] - last) & 0xFF;
    last = values[i];
  }
  return Buffer.concat([head, pattern, Buffer.from(cells), instrument, sample, data]);
}

// Impulse Tracker 2.14: one channel, one sample (signed), no instruments.
function it({ sampleBytes, rows, speed, kind }) {
  const head = Buffer.alloc(0xC0);
  head.write('IMPM', 0, 'latin1');
  head.write('page test tune', 4, 'latin1');
  head.writeUInt16LE(2, 0x20);      // orders
  head.writeUInt16LE(0, 0x22);      // instruments
  head.writeUInt16LE(1, 0x24);      // samples
  head.writeUInt16LE(1, 0x26);      // patterns
  head.writeUInt16LE(0x0214, 0x28);
  head.writeUInt16LE(0x0214, 0x2A);
  head.writeUInt16LE(0x01, 0x2C);   // stereo, samples without instruments
  head[0x30] = 128;                 // global volume
  head[0x31] = 48;                  // mix volume
  head[0x32] = speed;
  head[0x33] = 125;
  head[0x34] = 128;                 // separation
  head.fill(32 | 128, 0x40, 0x80);  // channels off, but the first, centred
  head[0x40] = 32;
  head.fill(64, 0x80, 0xC0);
  const orders = Buffer.from([0, 0xFF]);
  const sampleAt = 0xC0 + orders.length + 8;
  const patternAt = sampleAt + 0x50;
  const cells = [];
  for (let row = 0; row < rows; row++) cells.push(0x81, 0x01 | 0x02 | 0x04, 60, 1, VOLUMES[row % 8], 0);
  const pattern = Buffer.alloc(8);
  pattern.writeUInt16LE(cells.length, 0);
  pattern.writeUInt16LE(rows, 2);
  const dataAt = patternAt + 8 + cells.length;
  const offsets = Buffer.alloc(8);
  offsets.writeUInt32LE(sampleAt, 0);
  offsets.writeUInt32LE(patternAt, 4);
  const sample = Buffer.alloc(0x50);
  sample.write('IMPS', 0, 'latin1');
  sample[0x11] = 64;                // global volume
  sample[0x12] = 0x01;              // has data, 8-bit, no loop
  sample[0x13] = 64;                // volume
  sample.write('noise', 0x14, 'latin1');
  sample[0x2E] = 0x01;              // signed
  sample.writeUInt32LE(sampleBytes, 0x30);
  sample.writeUInt32LE(8363, 0x3C);
  sample.writeUInt32LE(dataAt, 0x48);
  return Buffer.concat([head, orders, offsets, sample, pattern, Buffer.from(cells),
                        Buffer.from(sampleValues(sampleBytes, kind).buffer)]);
}

// Scream Tracker 2, which libopenmpt reads and the page does not play.
function stm() {
  const m = Buffer.alloc(48 + 31 * 32 + 128 + 1024);
  m.write('!Scream!', 20, 'latin1');
  m[28] = 0x1A;
  m[29] = 2;                        // a module
  m[30] = 2;                        // version 2.21
  m[31] = 21;
  m[32] = 0x60;
  m[33] = 1;                        // one pattern
  m[34] = 64;
  m.fill(99, 48 + 31 * 32 + 1, 48 + 31 * 32 + 128);  // orders: pattern 0, then the end
  for (let cell = 0; cell < 64 * 4; cell++) m[48 + 31 * 32 + 128 + cell * 4] = 0xFF;  // empty
  return m;
}

// A module of `type` ('mod', 's3m', 'xm', 'it', 'stm').
export function makeModule(type, { sampleBytes = 48000, rows = 64, speed = 6, kind = 'noise' } = {}) {
  const make = { mod, s3m, xm, it, stm }[type];
  return make({ sampleBytes, rows, speed, kind });
}
