// The intro's web page in Debian's chromium: it plays every refresh as the
// headless player does, draws them with the same colours, ends on a real key,
// refuses bad blocks, and an exported page plays from disk.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { KIT, PAGE, PLAYER, TIMEOUT, fileUrl, launch, nativeRun, open as openIn, run, serve, shownBy } from './support.mjs';

const RECORD_BYTES = 4 + 768 + 64000;

function fnv1a64(bytes) {
  let h = 0xcbf29ce484222325n;
  for (const b of bytes) h = ((h ^ BigInt(b)) * 0x100000001b3n) & 0xFFFFFFFFFFFFFFFFn;
  return h.toString(16).padStart(16, '0');
}

// A trace record's screen in the colours the page must show: each 6-bit DAC
// value v as (v << 2) | (v >> 4), opaque.
function recordRgba(record) {
  const dac = record.subarray(4, 772), screen = record.subarray(772);
  const rgba = Buffer.alloc(64000 * 4);
  for (let i = 0; i < 64000; i++) {
    for (let c = 0; c < 3; c++) {
      const v = dac[3 * screen[i] + c] & 63;
      rgba[4 * i + c] = (v << 2) | (v >> 4);
    }
    rgba[4 * i + 3] = 255;
  }
  return rgba;
}

let dir, server, base, browser, builtinBlock, wipesBlock, badBlock, badLines;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'intro-web-'));
  builtinBlock = join(dir, 'builtin.block');
  run(PLAYER, ['--dump-block', builtinBlock]);
  const bytes = readFileSync(builtinBlock);
  // The same intro entering and leaving with wipes instead of fades.
  const wipes = Buffer.from(bytes);
  wipes[0x5091] = 0;
  wipes[0x5092] = 0;
  wipesBlock = join(dir, 'wipes.block');
  writeFileSync(wipesBlock, wipes);
  // Scroller 1's window 0 wide: two broken limits.
  const bad = Buffer.from(bytes);
  bad.writeUInt16LE(0, 0x5075);
  badBlock = join(dir, 'bad.block');
  writeFileSync(badBlock, bad);
  writeFileSync(join(dir, 'short.block'), bytes.subarray(0, 1000));
  writeFileSync(join(dir, 'long.block'), Buffer.concat([bytes, Buffer.from([0])]));
  let check = '';
  try {
    run(KIT, ['check', badBlock]);
  } catch (e) {
    check = e.stdout;
  }
  badLines = check.trim().split('\n').map((l) => l.slice(badBlock.length + 2));
  assert.ok(badLines.length >= 2, `introkit check found too little: ${check}`);
  writeFileSync(join(dir, 'intro.html'), readFileSync(PAGE));

  server = await serve(dir, {
    // A block's bytes, a pause, then one byte more (chunked, no length).
    'paused.block': (req, res) => {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      res.write(bytes);
      setTimeout(() => res.end(Buffer.from([0])), 300);
    },
  });
  base = server.base;
  browser = await launch();
});

after(async () => {
  await browser?.close();
  server?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const open = (url) => openIn(browser, url);

describe('the page steps the timeline as the headless player does', () => {
  const cases = [
    { what: 'a key during the fade-in', block: null, keyAt: 10 },
    { what: 'a key in the loop, leaving with the fade-out', block: 'builtin', keyAt: 400 },
    { what: 'a key during the wipe-in', block: 'wipes', keyAt: 12 },
    { what: 'a key in the loop, leaving with the wipe-out', block: 'wipes', keyAt: 400 },
  ];
  for (const c of cases) {
    test(`${c.what} (key at ${c.keyAt}) gives the native trace digest and closing message`, TIMEOUT, async () => {
      const blockFile = c.block === 'wipes' ? wipesBlock : c.block ? builtinBlock : null;
      const native = nativeRun(blockFile, c.keyAt);
      const url = blockFile ? `${base}/intro.html?test&key-at=${c.keyAt}&block=${basename(blockFile)}`
                            : fileUrl(PAGE, `test&key-at=${c.keyAt}`);
      const page = await open(url);
      assert.equal(await page.evaluate(() => document.body.dataset.state), 'playing');
      // What the music hears of the exit, which starts after the held refresh.
      await page.evaluate(() => {
        window.exits = [];
        const told = introHost.exitStarts;
        introHost.exitStarts = (refresh, refreshes) => {
          window.exits.push([refresh, refreshes]);
          told(refresh, refreshes);
        };
      });
      const end = await page.evaluate(() => introTest.finish());
      assert.deepEqual({ digest: end.digest, records: end.records, console: end.console }, native);
      // Once, over exactly the refreshes the exit shows: from the first after the key to the show's last.
      const exitRefreshes = c.block === 'wipes' ? 75 : 64;
      assert.deepEqual(await page.evaluate(() => window.exits), [[end.endRefresh - exitRefreshes + 1, exitRefreshes]]);
      assert.equal(await page.textContent('#console'), native.console);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
});

test('the canvas shows each refresh in the colours of the native trace record, made again only where it changed',
     TIMEOUT, async () => {
  const trace = join(dir, 'trace.bin');
  run(PLAYER, ['--headless', '--key-at', '400', '--trace', trace]);
  const records = readFileSync(trace);
  const page = await open(fileUrl(PAGE, 'test&key-at=400'));
  const canvas = async () => Buffer.from(await page.evaluate(() => introTest.canvasBase64()), 'base64');
  const shown = await page.evaluate(() => [document.getElementById('screen').width,
                                           document.getElementById('screen').height]);
  assert.notDeepEqual(shown, [320, 200], 'the layout shows the picture scaled');
  for (const refresh of [20, 300, 430]) {  // the fade-in, the loop, the fade-out
    const record = records.subarray((refresh - 1) * RECORD_BYTES, refresh * RECORD_BYTES);
    assert.equal(record.readUInt32LE(0), refresh);
    assert.equal(await page.evaluate((n) => introTest.stepTo(n), refresh), refresh);
    assert.equal(await page.evaluate(() => introTest.frameDigest()), fnv1a64(record), `digest of refresh ${refresh}`);
    // At the layout's size only what changed since the last refresh shown
    // was put on the canvas: the picture is the one made whole.
    const changed = await canvas();
    await page.evaluate(([w, h]) => introTest.pictureSize(w, h), [320, 200]);
    assert.ok((await canvas()).equals(recordRgba(record)), `pixels of refresh ${refresh}`);
    await page.evaluate(([w, h]) => introTest.pictureSize(w, h), shown);
    assert.ok(changed.equals(await canvas()), `refresh ${refresh} at ${shown.join(' x ')}, made again where it changed`);
  }
  await page.close();
});

test('a real key ends the paced show with the closing message; Shift or Ctrl alone does not', TIMEOUT, async () => {
  const native = nativeRun(null, 400);
  const page = await open(fileUrl(PAGE, ''));
  await shownBy(page, 35);
  for (const key of ['Shift', 'Control', 'CapsLock', 'CapsLock']) await page.keyboard.press(key);
  // Had they been a key, the show would have read it at the next refresh and
  // ended within the fade-out's 64.
  await shownBy(page, await page.evaluate(() => introHost.shown()) + 100);
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'playing');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.body.dataset.state === 'ended', null, { timeout: 15000 });
  assert.equal(await page.textContent('#console'), native.console);
  assert.equal(await page.isVisible('#screen'), false);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the paced show skips the refreshes a stall made late, but goes on where it was after a hidden tab', TIMEOUT,
     async () => {
  const page = await open(fileUrl(PAGE, ''));
  await shownBy(page, 20);
  // The page's thread blocked for a second, the tab visible (a stall) or hidden meanwhile.
  const stall = (hide) => page.evaluate(async (hidden) => {
    const before = introHost.shown();
    if (hidden) {
      Object.defineProperty(document, 'hidden', { value: true, configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    }
    const until = performance.now() + 1000;
    while (performance.now() < until) { /* blocked */ }
    if (hidden) {
      delete document.hidden;
      document.dispatchEvent(new Event('visibilitychange'));
    }
    const back = performance.now();
    // On until the show has put up ten refreshes more, each when the page's
    // clock says: the refreshes the clock gives the time since the block ended.
    const from = introHost.shown();
    await new Promise((resolve) => {
      const look = () => (introHost.shown() >= from + 10 ? resolve() : requestAnimationFrame(look));
      look();
    });
    return { moved: introHost.shown() - before, since: (performance.now() - back) * 0.070086 };
  }, hide);
  const afterStall = await stall(false);
  const afterHidden = await stall(true);
  // The blocked second is 70 refreshes: after the stall the show is where the
  // clock says; after the hidden tab it has moved on only by the time since.
  assert.ok(afterStall.moved >= 70, `after a stall the show moved ${afterStall.moved} refreshes`);
  assert.ok(afterHidden.moved <= afterHidden.since + 15,
            `after a hidden tab the show moved ${afterHidden.moved} refreshes, ${afterHidden.since.toFixed(1)} since`);
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'playing');
  await page.close();
});

describe('a bad block is refused with every broken limit', () => {
  test('given by URL, or refused for its size or its absence', TIMEOUT, async () => {
    const cases = [
      ['bad.block', badLines.map((l) => `bad.block: ${l}`).join('\n')],
      // Sent without a length (chunked): read no further than one byte past a block.
      ['intro.html', 'intro.html: size more than 105885 bytes, expected an intro block of exactly 105885 bytes'],
      ['short.block', 'short.block: size 1000 bytes, expected an intro block of exactly 105885 bytes'],
      // One byte more than a block: refused without being read whole.
      ['long.block', 'long.block: size more than 105885 bytes, expected an intro block of exactly 105885 bytes'],
      // A pause just after a block's length: the read waits for what follows.
      ['paused.block', 'paused.block: size more than 105885 bytes, expected an intro block of exactly 105885 bytes'],
      ['none.block', 'none.block: cannot be read: 404 Not Found'],
    ];
    for (const [name, says] of cases) {
      const page = await open(`${base}/intro.html?block=${name}`);
      assert.equal(await page.evaluate(() => document.body.dataset.state), 'refused', name);
      assert.equal(await page.textContent('#refusal'), says);
      await page.close();
    }
  });

  test('dropped onto the page, which plays on; a good block dropped then plays from its start', TIMEOUT, async () => {
    const page = await open(fileUrl(PAGE, 'test&key-at=500'));
    // A block of the right size is read before it is refused or played:
    // done once the refusal or the status says something new.
    const said = () => page.evaluate(() => [document.getElementById('refusal').textContent,
                                            document.getElementById('status').textContent]);
    const drop = async (name, bytes) => {
      const before = await said();
      await page.evaluate(([n, b64]) => {
        const bin = atob(b64), data = new Uint8Array(bin.length);
        for (let i = 0; i < bin.length; i++) data[i] = bin.charCodeAt(i);
        const transfer = new DataTransfer();
        transfer.items.add(new File([data], n));
        document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }, [name, bytes.toString('base64')]);
      await page.waitForFunction((was) => document.getElementById('refusal').textContent !== was[0] ||
                                          document.getElementById('status').textContent !== was[1],
                                 before, { timeout: 10000 }).catch(() => {});
      return page.evaluate(() => [document.body.dataset.state, document.getElementById('refusal').textContent]);
    };
    assert.equal(await page.evaluate(() => introTest.stepTo(50)), 50);
    assert.deepEqual(await drop('bad.block', readFileSync(badBlock)),
                     ['playing', badLines.map((l) => `bad.block: ${l}`).join('\n')]);
    assert.deepEqual(await drop('short.block', readFileSync(join(dir, 'short.block'))),
                     ['playing', 'short.block: size 1000 bytes, expected an intro block of exactly 105885 bytes']);
    assert.deepEqual(await drop('long.block', readFileSync(join(dir, 'long.block'))),
                     ['playing', 'long.block: size 105886 bytes, expected an intro block of exactly 105885 bytes']);
    // A block that the page holding this one sends (the studio's) is not
    // measured before it comes: one byte too long is refused all the same.
    assert.deepEqual(await page.evaluate((b64) => {
      introTest.play(b64, 'sent.block');
      return [document.body.dataset.state, document.getElementById('refusal').textContent];
    }, readFileSync(join(dir, 'long.block')).toString('base64')),
                     ['playing', 'sent.block: size 105886 bytes, expected an intro block of exactly 105885 bytes']);
    // The refused blocks left the show where it was.
    assert.equal(await page.evaluate(() => introTest.stepTo(60)), 60);
    const [state] = await drop('wipes.block', readFileSync(wipesBlock));
    assert.equal(state, 'playing');
    assert.equal(await page.textContent('#status'), 'playing wipes.block');
    assert.equal(await page.isVisible('#refusal'), false);
    const end = await page.evaluate(() => introTest.finish());
    const native = nativeRun(wipesBlock, 500);
    assert.deepEqual({ digest: end.digest, records: end.records, console: end.console }, native);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

test('?key-at that is no refresh the PC counts is refused, not wrapped round to another', TIMEOUT, async () => {
  for (const text of ['1e308', '4294967296', '-1', '1.5', 'soon', '']) {
    const page = await open(fileUrl(PAGE, `test&key-at=${encodeURIComponent(text)}`));
    assert.equal(await page.evaluate(() => document.body.dataset.state), 'refused', text);
    assert.equal(await page.textContent('#refusal'), `key-at=${text}: expected a refresh from 0 to 4294967295 (70.086 a second)`);
    await page.close();
  }
  // The largest count, and one with a leading zero, are keys like any other.
  for (const [text, native] of [['4294967295', null], ['0400', 400]]) {
    const page = await open(fileUrl(PAGE, `test&key-at=${text}`));
    assert.equal(await page.evaluate(() => document.body.dataset.state), 'playing', text);
    if (native !== null) {
      const end = await page.evaluate(() => introTest.finish());
      assert.deepEqual({ digest: end.digest, records: end.records, console: end.console }, nativeRun(null, native));
    } else {
      assert.equal(await page.evaluate(() => introTest.stepTo(3000)), 3000, 'no key at refresh 0');
    }
    await page.close();
  }
});

test('introkit export --html of a user manifest plays from disk with the native digest', TIMEOUT, async () => {
  const mine = join(dir, 'mine');
  run(KIT, ['dump', builtinBlock, mine]);
  const text = join(mine, 'texts', 'scroller2.txt');
  writeFileSync(text, `Hello from an intro of my own! ${readFileSync(text, 'utf8')}`);
  const html = join(dir, 'mine.html');
  run(KIT, ['export', '--html', html, join(mine, 'intro.toml')]);
  assert.ok(statSync(html).size < 300 * 1024, `the page is ${statSync(html).size} bytes`);
  const block = join(dir, 'mine.block');
  run(KIT, ['build', join(mine, 'intro.toml'), '-o', block]);
  const native = nativeRun(block, 900);
  assert.notEqual(native.digest, nativeRun(builtinBlock, 900).digest);
  const page = await open(fileUrl(html, 'test&key-at=900'));
  const end = await page.evaluate(() => introTest.finish());
  assert.deepEqual({ digest: end.digest, records: end.records, console: end.console }, native);
  assert.deepEqual(page.errors, []);
  await page.close();
});
