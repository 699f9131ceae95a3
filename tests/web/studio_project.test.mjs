// What the studio takes as a project (web/studio/project_check.mjs), how it
// reads a .zip with bounds (zip_read.mjs) and its one undo history
// (history.mjs): tables of literal cases under node --test. The .zip cases
// are made with fflate (npm ci) and by hand; without fflate they are skipped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createInflateRaw, deflateRawSync } from 'node:zlib';

import { History } from '../../web/studio/history.mjs';
import { checkProject, cleanPath } from '../../web/studio/project_check.mjs';
import { readZip } from '../../web/studio/zip_read.mjs';

const fflate = await import('fflate').catch(() => null);

// Browsers inflate 'deflate-raw' with DecompressionStream, as the studio
// does; Node.js before 21 knows only 'deflate' and 'gzip' there, so the
// tests give it node:zlib's raw inflate under the same interface.
function hasRawInflate() {
  try {
    return Boolean(new DecompressionStream('deflate-raw'));
  } catch {
    return false;
  }
}
if (!hasRawInflate() || process.env.INTRO_TEST_ZLIB_INFLATE) {
  const Native = globalThis.DecompressionStream;
  globalThis.DecompressionStream = class extends TransformStream {
    constructor(format) {
      if (format !== 'deflate-raw') return new Native(format);
      const z = createInflateRaw();
      let open = true;  // until the reader cancels or an error ends it
      super({
        start(controller) {
          z.on('data', (d) => {
            try {
              if (open) controller.enqueue(new Uint8Array(d));
            } catch {
              open = false;  // the reader went (a Node.js without the transformer's cancel)
              z.destroy();
            }
          });
          z.on('error', (e) => { if (open) controller.error(e); open = false; });
        },
        cancel: () => { open = false; z.destroy(); },
        transform: (chunk) => new Promise((done) => z.write(chunk, done)),
        flush: () => new Promise((done, fail) => {
          z.once('end', done);
          z.once('error', fail);
          z.end();
        }),
      });
    }
  };
}

// The kit's bounds as studio_facts gives them.
const KB = 1024, MB = 1024 * 1024;
const LIMITS = { manifest: MB, text: 64 * KB, tail: 4095, picture: 16 * MB, font: 4 * MB, module: 16 * MB, block: 105885,
                 other: 16 * MB, zip: 64 * MB, project: 128 * MB, files: 500 };
const bytes = (s) => new TextEncoder().encode(s);
const TOML = bytes('[picture]\nfile = "p.png"\n');

test('a path is made one inside the project, or refused', () => {
  const cases = [
    ['texts/a.txt', 'texts/a.txt'], ['/texts//./a.txt', 'texts/a.txt'], ['texts\\a.txt', 'texts/a.txt'],
    ['../a.txt', null], ['texts/../../a.txt', null], ['', null], ['/', null], ['a/\u0001b', null], [42, null],
  ];
  for (const [path, expected] of cases) assert.equal(cleanPath(path), expected, String(path));
});

test('a project is checked whole before it is taken: each damage refuses it with its reason', () => {
  const many = Array.from({ length: 501 }, (_, i) => [`t${i}.txt`, bytes('x')]);
  const cases = [
    ['a file and a folder of one name', [['intro.toml', TOML], ['texts/scroller1.txt', bytes('a')], ['texts/scroller1.txt/inner.txt', bytes('b')]],
     ['r: texts/scroller1.txt is a file, and texts/scroller1.txt/inner.txt needs it to be a folder']],
    ['entries that are not pairs', [['intro.toml', TOML], ['texts/a.txt'], 'texts/b.txt'],
     ['r: an entry that is not a name and its bytes', 'r: an entry that is not a name and its bytes']],
    ['bytes as strings', [['intro.toml', '[picture]']], ['r: intro.toml: not bytes']],
    ['no manifest', [['texts/a.txt', bytes('a')]], ['r: holds no intro.toml']],
    ['a path that leads out', [['intro.toml', TOML], ['../evil.txt', bytes('a')]], ['r: ../evil.txt: not a path inside the project']],
    ['two names for one path', [['intro.toml', TOML], ['texts/a.txt', bytes('a')], ['/texts//a.txt', bytes('b')]],
     ['r: /texts//a.txt: a second file for texts/a.txt']],
    ['a text over its bound, by its bytes', [['intro.toml', TOML], ['texts/a.txt', new Uint8Array(64 * KB + 1)]],
     ['r: texts/a.txt: size 65,537 bytes, more than the 65,536 bytes a text file may hold']],
    ['too many files', many, ['r: 501 files, more than the 500 a project may hold']],
    ['not a list', { files: [] }, ['r: holds no list of files']],
  ];
  for (const [what, entries, errors] of cases) {
    const got = checkProject(entries, LIMITS, { from: 'r' });
    assert.deepEqual(got.errors, errors, what);
    assert.equal(got.files.size, 0, what);
  }
});

test('a project that holds is taken with its paths cleaned and its manifest found', () => {
  const cases = [
    ['absolute paths made relative', [['/intro.toml', TOML], ['/texts/a.txt', bytes('a')]], {}, ['intro.toml', 'texts/a.txt']],
    ['a lone .toml is the manifest', [['my.toml', TOML], ['p.png', bytes('p')]], {}, ['p.png', 'intro.toml']],
    ['one folder around everything taken off', [['demo/intro.toml', TOML], ['demo/texts/a.txt', bytes('a')]], { oneFolder: true },
     ['intro.toml', 'texts/a.txt']],
  ];
  for (const [what, entries, options, paths] of cases) {
    const got = checkProject(entries, LIMITS, { from: 'r', ...options });
    assert.deepEqual(got.errors, [], what);
    assert.deepEqual([...got.files.keys()], paths, what);
  }
});

// A .zip of `files` ([name, bytes, { method, unpacked, crc }]) written by
// hand, so that it can declare what it does not hold.
function handZip(files) {
  const locals = [], centrals = [];
  let offset = 0;
  for (const [name, content, o = {}] of files) {
    const method = o.method ?? 0;
    const data = method === 8 ? deflateRawSync(content) : content;
    const n = bytes(name);
    const head = (sig, size) => {
      const b = Buffer.alloc(size);
      b.writeUInt32LE(sig, 0);
      return b;
    };
    const l = head(0x04034b50, 30);
    l.writeUInt16LE(20, 4); l.writeUInt16LE(method, 8);
    l.writeUInt32LE(o.crc ?? crc(content), 14);
    l.writeUInt32LE(data.length, 18); l.writeUInt32LE(o.unpacked ?? content.length, 22); l.writeUInt16LE(n.length, 26);
    const c = head(0x02014b50, 46);
    c.writeUInt16LE(20, 4); c.writeUInt16LE(20, 6); c.writeUInt16LE(method, 10);
    c.writeUInt32LE(o.crc ?? crc(content), 16); c.writeUInt32LE(data.length, 20); c.writeUInt32LE(o.unpacked ?? content.length, 24);
    c.writeUInt16LE(n.length, 28); c.writeUInt32LE(offset, 42);
    locals.push(l, n, data);
    centrals.push(c, n);
    offset += 30 + n.length + data.length;
  }
  const dir = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0); end.writeUInt16LE(files.length, 8); end.writeUInt16LE(files.length, 10);
  end.writeUInt32LE(dir.length, 12); end.writeUInt32LE(offset, 16);
  return new Uint8Array(Buffer.concat([...locals, dir, end]));
}
function crc(content) {
  let c = 0xffffffff;
  for (const b of content) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return (c ^ 0xffffffff) >>> 0;
}

test('a .zip gives its files at the sizes read, and one that lies or is too large is refused before it is held', async () => {
  const big = new Uint8Array(8 * MB);  // zeros: a deflate bomb of 8 KB
  const cases = [
    ['stored and deflated files', [['intro/intro.toml', TOML], ['intro/texts/a.txt', bytes('hello'), { method: 8 }]], null],
    ['a stored text that declares fewer bytes than it holds', [['texts/a.txt', new Uint8Array(70 * KB), { unpacked: 100 }]],
     'texts/a.txt: 71,680 bytes, more than the 65,536 bytes a text file may hold'],
    ['a stored text within its bound that declares less', [['texts/a.txt', bytes('hello'), { unpacked: 3 }]],
     'texts/a.txt: declares 3 bytes and holds 5'],
    ['a deflated manifest that declares 100 bytes and inflates to 8 MB', [['intro.toml', big, { method: 8, unpacked: 100 }]],
     'intro.toml: declares 100 bytes and inflates to more'],
    ['a deflated manifest that declares 8 MB', [['intro.toml', big, { method: 8 }]],
     'intro.toml: 8,388,608 bytes, more than the 1,048,576 bytes a manifest file may hold'],
    ['a CRC that does not match', [['intro.toml', TOML, { crc: 1 }]], 'intro.toml: its CRC does not match its bytes'],
    ['an unknown method', [['intro.toml', TOML, { method: 12 }]], 'intro.toml: packed with method 12; the studio reads stored and deflated files'],
  ];
  for (const [what, files, error] of cases) {
    const zip = handZip(files);
    const started = performance.now();
    if (error) {
      await assert.rejects(readZip(zip, LIMITS), (e) => e.message === error, what);
    } else {
      const got = await readZip(zip, LIMITS);
      assert.deepEqual(got.map(([n, b]) => [n, new TextDecoder().decode(b)]), files.map(([n, b]) => [n, new TextDecoder().decode(b)]), what);
    }
    assert.ok(performance.now() - started < 5000, `${what}: took ${performance.now() - started} ms`);
  }
  await assert.rejects(readZip(new Uint8Array(100), LIMITS), /no end of central directory/);
});

test('a .zip that fflate writes, as the studio saves a project, reads back as it was', { skip: !fflate && 'fflate is missing: run npm ci' }, async () => {
  const zip = fflate.zipSync({ 'intro/intro.toml': TOML, 'intro/texts/': new Uint8Array(), 'intro/texts/a.txt': [bytes('a'), { level: 0 }],
                               'intro/picture.png': new Uint8Array(3000).fill(7) }, { level: 6 });
  const got = await readZip(zip, LIMITS);
  assert.deepEqual(got.map(([n, b]) => [n, b.length]), [['intro/intro.toml', TOML.length], ['intro/texts/a.txt', 1], ['intro/picture.png', 3000]]);
});

test('undo and redo put back only the files of their step; typing in one file is one step', () => {
  const h = new History({ mergeMs: 1000 });
  const v = (s) => (s === null ? null : bytes(s));
  const step = (label, changes, at, merge) => h.record({ label, merge, at, changes: new Map(changes.map(([p, b, a]) => [p, { before: v(b), after: v(a) }])) });
  step('typing in a', [['a.txt', 'x', 'xy']], 0, 'type:a.txt');
  step('typing in a', [['a.txt', 'xy', 'xyz']], 500, 'type:a.txt');
  step('a colour', [['intro.toml', 't1', 't2']], 600, 'control:colour');
  step('typing in b', [['b.txt', 'b', 'bb']], 700, 'type:b.txt');
  step('typing in a', [['a.txt', 'xyz', 'xyzw']], 3000, 'type:a.txt');
  step('b removed', [['b.txt', 'bb', null]], 3100);
  const text = (s) => [...s.changes].map(([p, c]) => `${p}: ${c.before && new TextDecoder().decode(c.before)} -> ${c.after && new TextDecoder().decode(c.after)}`);
  const undone = [];
  for (let s = h.undo(); s; s = h.undo()) undone.push([s.label, ...text(s)]);
  assert.deepEqual(undone, [
    ['b removed', 'b.txt: bb -> null'],
    ['typing in a', 'a.txt: xyz -> xyzw'],
    ['typing in b', 'b.txt: b -> bb'],
    ['a colour', 'intro.toml: t1 -> t2'],
    ['typing in a', 'a.txt: x -> xyz'],
  ]);
  assert.equal(h.redo().label, 'typing in a');
  // A new change after an undo ends what could be done again.
  step('a colour', [['intro.toml', 't1', 't3']], 4000);
  assert.equal(h.redoLabel, null);
  assert.equal(step('nothing', [['intro.toml', 't3', 't3']], 4100), false);
});
