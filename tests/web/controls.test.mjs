// The page as its recipient meets it, in Debian's chromium: a tap or a click
// ends the show, the bar fits a phone, the picture fills the room sharply in
// device pixels, the show plays again, and the page says plainly when it
// cannot play or a server stalls.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync, inflateSync } from 'node:zlib';
import { KIT, PAGE, PLAYER, TIMEOUT, fileUrl, launch, nativeRun, open, run, serve, shownBy } from './support.mjs';

const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const ended = (page) => page.waitForFunction(() => document.body.dataset.state === 'ended', null, { timeout: 15000 });
const state = (page) => page.evaluate(() => document.body.dataset.state);
// The bar's hint, once it reads `text` (the music, which changes it on a
// touch screen, is unpacked after the show has started).
async function hintIs(page, text, what = '') {
  const seen = await page.waitForFunction((t) => document.getElementById('hint').textContent === t, text,
                                          { timeout: 10000 }).then(() => text, () => page.textContent('#hint'));
  assert.equal(seen, text, what);
}
// A tap as a finger makes it: the browser makes its click after the touch
// events that page.tap waits for, so this waits for that click to have
// reached the page (whose own listeners, nearer the target, ran first).
async function tap(page, selector) {
  await page.evaluate(() => {
    window.tapClicked = false;
    document.addEventListener('click', () => { window.tapClicked = true; }, { once: true });
  });
  await page.tap(selector);
  await page.waitForFunction(() => window.tapClicked, null, { timeout: 10000 });
}

let dir, server, browser, builtinBlock, checkerBlock;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'intro-web-controls-'));
  builtinBlock = join(dir, 'builtin.block');
  run(PLAYER, ['--dump-block', builtinBlock]);
  // A still picture of alternating red and blue pixels, without scrollers
  // or cycling: every pixel of the scaled screen is either colour or a blend
  // of the two.
  const checker = readFileSync(builtinBlock);
  checker.fill(0, 0xA09D, 0xA09D + 768);
  checker[0xA09D + 3] = 63;
  checker[0xA09D + 6 + 2] = 63;
  for (let i = 0; i < 64000; i++) checker[0xA39D + i] = 1 + (((i % 320) + Math.floor(i / 320)) & 1);
  checker[0x508A] = 'N'.charCodeAt(0);
  checker[0x508B] = checker[0x508C] = 'N'.charCodeAt(0);
  checkerBlock = join(dir, 'checker.block');
  writeFileSync(checkerBlock, checker);
  run(KIT, ['check', checkerBlock]);
  writeFileSync(join(dir, 'intro.html'), readFileSync(PAGE));
  server = await serve(dir);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  server?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

describe('a tap or a click on the picture is a key', () => {
  test('a tap on a phone and a click end the paced show; another plays it again', TIMEOUT, async () => {
    const native = nativeRun(null, 400);
    for (const [how, options] of [['tap', PHONE], ['click', {}]]) {
      const context = await browser.newContext(options);
      const page = await open(context, fileUrl(PAGE, ''));
      const press = () => (how === 'tap' ? tap(page, '#screen') : page.click('#screen'));
      await shownBy(page, 20);
      if (how === 'tap') {
        // The page has music: on a touch screen its first tap is for the sound.
        await hintIs(page, 'tap for sound, then tap or press a key to end the show');
        await press();
        assert.equal(await state(page), 'playing', 'the first tap gives sound, it does not end the show');
        assert.equal(await page.textContent('#sound'), 'mute');
        assert.equal(await page.textContent('#hint'), 'tap or press a key to end the show');
      }
      await press();
      await ended(page);
      assert.equal(await page.textContent('#console'), native.console, how);
      assert.ok(await page.isVisible('#again'), `${how}: play again is offered`);
      await (how === 'tap' ? tap(page, '#console') : page.click('#again'));
      assert.equal(await state(page), 'playing', how);
      assert.equal(await page.isVisible('#again'), false);
      assert.deepEqual(page.errors, []);
      await context.close();
    }
  });

  test('a tap while a refresh is held reaches the engine as the keystroke of --key-at at the next', TIMEOUT,
       async () => {
    const context = await browser.newContext(PHONE);
    const page = await open(context, fileUrl(PAGE, 'test'));
    assert.equal(await page.evaluate(() => introTest.stepTo(300)), 300);
    await tap(page, '#sound');  // the sound on first: else the picture's first tap would be for it
    await tap(page, '#screen');
    const end = await page.evaluate(() => introTest.finish());
    assert.deepEqual({ digest: end.digest, records: end.records, console: end.console }, nativeRun(null, 301));
    await context.close();
  });
});

test('the bar fits every width from 320 px and its hint names what the device has', TIMEOUT, async () => {
  const cases = [
    { what: 'a phone, 320 px', options: { ...PHONE, viewport: { width: 320, height: 568 } },
      playing: 'tap for sound, then tap or press a key to end the show', ended: 'tap or press a key to play it again' },
    { what: 'a phone, 390 px', options: PHONE,
      playing: 'tap for sound, then tap or press a key to end the show', ended: 'tap or press a key to play it again' },
    { what: 'a desktop, 1280 px', options: { viewport: { width: 1280, height: 800 } },
      playing: 'click or press a key to end the show · drop a block file here to play it',
      ended: 'click or press a key to play it again · drop a block file here to play it' },
  ];
  for (const c of cases) {
    const context = await browser.newContext(c.options);
    const page = await open(context, fileUrl(PAGE, 'test&key-at=100'));
    const fits = () => page.evaluate(() => {
      const width = document.documentElement.clientWidth;
      const out = [...document.querySelectorAll('#bar, #bar *')].filter((el) => {
        const r = el.getBoundingClientRect();
        return r.width > 0 && (r.left < 0 || r.right > width || el.scrollWidth > el.clientWidth + 1);
      });
      return out.map((el) => el.id || el.tagName);
    });
    await hintIs(page, c.playing, c.what);
    assert.deepEqual(await fits(), [], `${c.what}: runs off the screen`);
    // With the music's controls out too.
    await page.click('#sound');
    assert.ok(await page.isVisible('#volume'), c.what);
    assert.deepEqual(await fits(), [], `${c.what}, with sound: runs off the screen`);
    assert.ok(await page.isVisible('#fullscreen'), c.what);
    await page.evaluate(() => introTest.finish());
    assert.equal(await page.textContent('#hint'), c.ended, c.what);
    assert.deepEqual(await fits(), [], `${c.what}, ended: runs off the screen`);
    await context.close();
  }
});

describe('the picture is scaled in device pixels', () => {
  // The screen's size in device pixels for the stage's room: whole multiples
  // of 320 x 240 where they fill 85 % of the largest 4:3 size, else that size.
  const cases = [
    { what: 'a 1366 x 768 window: three times', viewport: [1366, 768], ratio: 1, whole: 3 },
    { what: 'a 1280 x 720 window: twice would fill 70 %', viewport: [1280, 720], ratio: 1, whole: null },
    { what: 'a 1280 x 800 window at twice the pixels: six times', viewport: [1280, 800], ratio: 2, whole: 6 },
    { what: 'a phone held upright: its whole width', viewport: [390, 844], ratio: 3, whole: null },
    { what: 'a phone held sideways: four times', viewport: [844, 390], ratio: 3, whole: 4 },
  ];
  for (const c of cases) {
    test(`${c.what}`, TIMEOUT, async () => {
      const [width, height] = c.viewport;
      const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: c.ratio });
      const page = await open(context, fileUrl(PAGE, ''));
      const got = await page.evaluate(() => {
        const ratio = devicePixelRatio, s = document.getElementById('stage').getBoundingClientRect();
        const r = document.getElementById('screen').getBoundingClientRect();
        // Layout keeps 1/64 of a CSS pixel; the picture is drawn on whole device pixels.
        const device = (v) => Math.round(v * ratio * 8) / 8;
        return { room: [Math.floor(s.width * ratio), Math.floor(s.height * ratio)],
                 size: [device(r.width), device(r.height)], at: [device(r.left), device(r.top)] };
      });
      const [roomW, roomH] = got.room;
      const fit = roomW * 3 >= roomH * 4 ? [Math.round(roomH * 4 / 3), roomH] : [roomW, Math.round(roomW * 3 / 4)];
      const want = c.whole ? [320 * c.whole, 240 * c.whole] : fit;
      assert.deepEqual(got.size, want, `room ${roomW} x ${roomH}`);
      assert.ok(got.at.every(Number.isInteger), `placed at ${got.at}`);
      await context.close();
    });
  }

  test('sharply: each pixel a run of whole device pixels, at most one blended between two', TIMEOUT, async () => {
    for (const [width, height, ratio] of [[1280, 720, 1], [390, 844, 3], [1366, 768, 1]]) {
      const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: ratio });
      const page = await open(context, `${server.base}/intro.html?test&block=checker.block`);
      assert.equal(await page.evaluate(() => introTest.stepTo(100)), 100);
      const [left, top, w, h] = await page.evaluate(() => {
        const r = document.getElementById('screen').getBoundingClientRect();
        return [r.left, r.top, r.width, r.height].map((v) => Math.round(v * devicePixelRatio));
      });
      const png = await page.screenshot({ scale: 'device' });
      const rgb = execFileSync('convert', ['png:-', '-crop', `${w}x${h}+${left}+${top}`, '-depth', '8', 'rgb:-'],
                               { input: png, maxBuffer: 1 << 28 });
      assert.equal(rgb.length, w * h * 3);
      const exact = (i) => rgb[i + 1] === 0 && rgb[i] + rgb[i + 2] === 255 && (rgb[i] === 0 || rgb[i] === 255);
      // Along a row and down a column: red 255 or 0 in runs; between two runs
      // at most one pixel that is neither.
      const line = (at, n) => {
        const runs = [];
        let blended = 0, worst = 0;
        for (let i = 0; i < n; i++) {
          const red = rgb[at(i)];
          if (red === 0 || red === 255) {
            if (runs.length && runs[runs.length - 1].red === red && blended === 0) runs[runs.length - 1].length++;
            else runs.push({ red, length: 1 });
            blended = 0;
          } else {
            worst = Math.max(worst, ++blended);
          }
        }
        return { worst, runs: runs.length };
      };
      // A row and a column that hold no blend of their neighbours across them.
      const unblended = (n, count) => {
        let best = 0, most = -1;
        for (let k = Math.floor(n / 2); k < Math.floor(n / 2) + 10; k++) {
          if (count(k) > most) [best, most] = [k, count(k)];
        }
        return best;
      };
      const count = (n, at) => { let c = 0; for (let i = 0; i < n; i++) c += exact(at(i)); return c; };
      const y0 = unblended(h, (y) => count(w, (x) => 3 * (y * w + x)));
      const x0 = unblended(w, (x) => count(h, (y) => 3 * (y * w + x)));
      const across = line((x) => 3 * (y0 * w + x), w);
      const down = line((y) => 3 * (y * w + x0), h);
      const what = `${width} x ${height} at ${ratio}: ${w} x ${h}`;
      assert.ok(across.worst <= 1 && down.worst <= 1, `${what}: ${JSON.stringify({ across, down })}`);
      assert.ok(Math.abs(across.runs - 320) <= 1 && Math.abs(down.runs - 200) <= 1,
                `${what}: ${across.runs} runs across, ${down.runs} down`);
      await context.close();
    }
  });
});

test('play again: a key on the closing screen, and the replay in fullscreen too', TIMEOUT, async () => {
  const page = await open(browser, fileUrl(PAGE, 'test&key-at=200'));
  const first = await page.evaluate(() => introTest.finish());
  assert.equal(await page.textContent('#status'), `ended in refresh ${first.endRefresh}, exit code 0`);
  // Enter as the show's last key, held: its repeats do not play it again.
  await page.evaluate(() => document.dispatchEvent(new KeyboardEvent('keydown', { code: 'Enter', repeat: true })));
  await page.keyboard.press('Shift');
  assert.equal(await state(page), 'ended');
  await page.keyboard.press('KeyA');
  assert.equal(await state(page), 'playing');
  const second = await page.evaluate(() => introTest.finish());
  assert.deepEqual(second, first);
  // Ended in fullscreen, the closing screen still offers the replay.
  await page.keyboard.press('F11');
  await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 5000 });
  assert.ok(await page.isVisible('#again'));
  await page.click('#again');
  assert.equal(await state(page), 'playing');
  await page.close();
});

describe('the page says plainly why it cannot play', () => {
  test('without WebAssembly (chromium --js-flags=--jitless)', TIMEOUT, async () => {
    const jitless = await launch(['--js-flags=--jitless']);
    try {
      const page = await open(jitless, fileUrl(PAGE, ''));
      assert.equal(await state(page), 'failed');
      assert.match(await page.textContent('#problem'), /^This page plays the intro with WebAssembly, which this browser has turned off or lacks\./);
      assert.ok(await page.isVisible('#problem'));
      assert.equal(await page.textContent('#status'), 'cannot play');
    } finally {
      await jitless.close();
    }
  });

  test('without WebAssembly SIMD', TIMEOUT, async () => {
    // A browser from before WebAssembly's vector instructions: it finds no
    // module that uses them valid.
    const page = await open(browser, fileUrl(PAGE, ''), (p) => p.addInitScript(() => {
      const validate = WebAssembly.validate;
      WebAssembly.validate = (bytes) => !new Uint8Array(bytes).includes(0xfd) && validate(bytes);
    }));
    assert.equal(await state(page), 'failed');
    assert.match(await page.textContent('#problem'),
                 /^This page needs a browser that can run its WebAssembly's vector instructions \(SIMD\): Chrome 91,/);
    await page.close();
  });

  test('when the module fails', TIMEOUT, async () => {
    // The engine's WebAssembly, inflated, with its magic number broken.
    const html = readFileSync(PAGE, 'utf8');
    const open_ = '<script id="intro-engine-code" type="application/octet-stream">';
    const from = html.indexOf(open_) + open_.length, to = html.indexOf('</script>', from);
    const code = inflateSync(Buffer.from(html.slice(from, to), 'base64'));
    assert.equal(code.subarray(0, 4).toString('latin1'), '\0asm');
    code[1] = 0x62;
    const broken = join(dir, 'broken.html');
    writeFileSync(broken, html.slice(0, from) + deflateSync(code).toString('base64') + html.slice(to));
    const page = await open(browser, fileUrl(broken, ''));
    assert.equal(await state(page), 'failed');
    assert.match(await page.textContent('#problem'), /^The intro could not start: /);
    await page.close();
  });
});

test('?block= on a server that stalls is given up after 15 s of nothing, with a message', TIMEOUT, async () => {
  const held = [];
  const stalling = await serve(dir, {
    // Headers and part of a block, then nothing.
    'stalls.block': (req, res) => {
      held.push(res);
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': '105885' });
      res.write(Buffer.alloc(1000));
    },
    // Not even the headers.
    'silent.block': (req, res) => held.push(res),
  });
  try {
    for (const name of ['stalls.block', 'silent.block']) {
      const page = await browser.newPage();
      await page.clock.install();
      await page.goto(`${stalling.base}/intro.html?block=${name}`);
      await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('reading'));
      await page.clock.runFor(14000);
      assert.equal(await state(page), 'loading', `${name}: given up early`);
      await page.clock.runFor(1500);
      await page.waitForFunction(() => document.body.dataset.state === 'refused', null, { timeout: 5000 });
      assert.equal(await page.textContent('#refusal'), `${name}: cannot be read: the server sent nothing for 15 s`);
      await page.close();
    }
  } finally {
    for (const res of held) res.destroy();
    stalling.close();
  }
});

test('an exported page is titled from its manifest, and asks the server for no icon', TIMEOUT, async () => {
  const mine = join(dir, 'my-intro');
  run(KIT, ['dump', builtinBlock, mine]);
  const manifest = join(mine, 'intro.toml');
  const plain = readFileSync(manifest, 'utf8');
  const cases = [
    { what: 'no [page]: the folder\'s name', text: plain, title: 'my-intro' },
    { what: 'a title of its own', text: `${plain}\n[page]\ntitle = "Tom & Jerry's <demo>"\n`,
      title: 'Tom & Jerry\'s <demo>' },
  ];
  for (const c of cases) {
    writeFileSync(manifest, c.text);
    run(KIT, ['export', '--html', join(dir, 'served.html'), manifest]);
    const counted = await serve(dir);
    const page = await open(browser, `${counted.base}/served.html`);
    assert.equal(await page.title(), c.title, c.what);
    // Until the network has been quiet for half a second after the page
    // loaded: when a browser asks for /favicon.ico.
    await page.waitForLoadState('networkidle');
    assert.deepEqual(counted.requests, ['/served.html'], c.what);
    await page.close();
    counted.close();
  }
});

// The studio holds the page in a frame and sends it the blocks to play. What
// another frame beside it sends (an advert, a widget) is not the page's to
// play: its message is posted first, so that by the time the holder's block
// is seen, it has been heard and left alone.
test('a holder\'s block plays from the refresh it names, and another frame\'s block is not played', TIMEOUT,
     async () => {
  writeFileSync(join(dir, 'holder.html'), '<!doctype html><meta charset="utf-8"><body>' +
    '<iframe id="intro" src="intro.html" width="640" height="480"></iframe><iframe id="other"></iframe><script>' +
    'window.shown = [];' +
    'addEventListener("message", (e) => {' +
    '  if (e.source === frames[0] && e.data && e.data.intro === "shown") window.shown.push(e.data.refresh);' +
    '});</script></body>');
  const page = await open(browser, `${server.base}/holder.html`);
  await page.waitForFunction(() => window.shown.length === 1, null, { timeout: 20000 });  // the page's own intro
  await page.evaluate(async () => {
    const block = new Uint8Array(await (await fetch('builtin.block')).arrayBuffer());
    const other = document.getElementById('other');
    other.contentWindow.sent = new Uint8Array(10);
    const script = other.contentDocument.createElement('script');
    script.textContent = 'parent.frames[0].postMessage({ intro: "play", block: sent, name: "other" }, "*");';
    other.contentDocument.body.appendChild(script);
    document.getElementById('intro').contentWindow.postMessage({ intro: 'play', block, name: 'held', from: 300 }, '*');
  });
  await page.waitForFunction(() => window.shown.length === 2, null, { timeout: 20000 });
  assert.deepEqual(await page.evaluate(() => window.shown), [1, 300]);
  const intro = page.frames().find((f) => f.url().endsWith('/intro.html'));
  assert.equal(await intro.textContent('#status'), 'playing held');
  assert.equal(await intro.textContent('#refusal'), '', 'the other frame\'s block was not even looked at');
  await page.close();
});
