// The studio page in Debian's chromium (over the DevTools protocol) or
// firefox-esr (over WebDriver BiDi), both driven by puppeteer-core: an intro
// made there from a JPEG and a console font gives the bytes introkit gives
// for the same sources, its errors are introkit's, and the project outlives
// a reload.
//
// Run by CTest (tests/CMakeLists.txt) once per browser, with INTRO_BROWSER
// (chromium or firefox), INTRO_PLAYER, INTRO_KIT, INTRO_STUDIO and
// INTRO_SOURCE set; needs `npm ci` for puppeteer-core and fflate.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

// A part this machine lacks skips the file, saying what brings it (CTest
// reads the "skipped: " line as a skip).
function skipUnless(have, why) {
  if (have) return;
  console.log(`skipped: ${why}`);
  process.exit(0);
}
const pptr = await import('puppeteer-core').catch(() => null);
skipUnless(pptr, 'puppeteer-core is missing: run `npm ci` in the source folder (bash tools/test.sh does)');
const puppeteer = pptr.default;
const { unzipSync } = await import('fflate');

const BROWSER = process.env.INTRO_BROWSER || 'chromium';
const PLAYER = resolve(process.env.INTRO_PLAYER || '');
const KIT = resolve(process.env.INTRO_KIT || '');
const STUDIO = resolve(process.env.INTRO_STUDIO || '');
const SOURCE = process.env.INTRO_SOURCE;
const FONT = '/usr/share/consolefonts/Lat15-VGA16.psf.gz';
const TIMEOUT = { timeout: 120000 };
const KEY_AT = 300;

// Each browser as Debian installs it; nothing is downloaded.
const LAUNCH = {
  chromium: {
    browser: 'chrome', protocol: 'cdp', executablePath: process.env.INTRO_CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-component-update', '--disable-sync',
           '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
           '--autoplay-policy=user-gesture-required'],
  },
  // Sound only after a gesture, as for a person; a stand-in for the sound
  // card (the test machine has none, and without one an AudioContext never runs).
  firefox: { browser: 'firefox', protocol: 'webDriverBiDi', executablePath: process.env.INTRO_FIREFOX || '/usr/bin/firefox-esr',
             extraPrefsFirefox: { 'media.autoplay.default': 1, 'media.autoplay.block-webaudio': true,
                                  'media.cubeb.force_mock_context': true } },
};
skipUnless(!LAUNCH[BROWSER] || existsSync(LAUNCH[BROWSER].executablePath),
           `${LAUNCH[BROWSER]?.executablePath} is missing (bash tools/test.sh installs it)`);

const run = (program, args, options = {}) =>
  execFileSync(program, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...options });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let dir, downloads, browser, page, photo;

before(async () => {
  assert.ok(process.env.INTRO_PLAYER && process.env.INTRO_KIT && process.env.INTRO_STUDIO && SOURCE,
            'INTRO_PLAYER, INTRO_KIT, INTRO_STUDIO and INTRO_SOURCE must be set');
  const launch = LAUNCH[BROWSER];
  assert.ok(launch, `INTRO_BROWSER=${BROWSER}: expected chromium or firefox`);
  assert.ok(existsSync(launch.executablePath), `${launch.executablePath} is missing (tools/setup.sh run test installs it)`);
  dir = mkdtempSync(join(tmpdir(), `intro-studio-${BROWSER}-`));
  downloads = join(dir, 'got');
  mkdirSync(downloads);
  photo = join(dir, 'photo.jpg');
  run('bash', [join(SOURCE, 'tools/walkthrough_photo.sh'), photo]);
  browser = await puppeteer.launch({ ...launch, headless: true });
  // One profile for every test: IndexedDB keeps the project between them, as between visits.
  const context = await browser.createBrowserContext({ downloadBehavior: { policy: 'allow', downloadPath: downloads } });
  page = await context.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await openStudio();
});

after(async () => {
  await browser?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

async function openStudio(url = `${pathToFileURL(STUDIO).href}?test`) {
  await page.goto(url);
  await page.waitForFunction(() => window.studioTest && studioTest.lastBuild(), { timeout: 30000 });
}

const studio = (fn, ...args) => page.evaluate(fn, ...args);

// Waits for the build of the last change and returns whether it was good.
async function built() {
  await sleep(50);
  return studio(() => studioTest.lastBuild().ok);
}

// Does `action` and waits for the build it brings (files are read in the
// background), then returns whether it was good.
async function builtAfter(action) {
  const n = await studio(() => studioTest.lastBuild().n);
  await action();
  await page.waitForFunction((k) => studioTest.lastBuild().n > k, { timeout: 20000 }, n);
  return built();
}

// A value typed into a field as a person would leave it: the input event the
// page listens to follows.
async function fill(selector, value, nth = 0) {
  await page.evaluate((s, v, i) => {
    const e = document.querySelectorAll(s)[i];
    e.value = v;
    e.dispatchEvent(new Event('input', { bubbles: true }));
    e.dispatchEvent(new Event('change', { bubbles: true }));
  }, selector, value, nth);
}

async function chooseFiles(...paths) {
  const input = await page.$('#open-files');
  await input.uploadFile(...paths);
}

// The file a button downloads, once the browser has finished writing it.
async function download(button, name) {
  const path = join(downloads, name);
  rmSync(path, { force: true });
  await page.click(button);
  for (let i = 0; i < 600; i++) {
    if (existsSync(path) && !existsSync(`${path}.part`) && !existsSync(`${path}.crdownload`)) {
      const size = statSync(path).size;
      await sleep(50);
      if (size > 0 && statSync(path).size === size) return readFileSync(path);
    }
    await sleep(50);
  }
  throw new Error(`${button} downloaded no ${name}`);
}

// The zip as a folder on disk, for the native introkit.
function unzipTo(bytes, into) {
  for (const [name, data] of Object.entries(unzipSync(new Uint8Array(bytes)))) {
    if (name.endsWith('/')) continue;
    const path = join(into, name);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, data);
  }
}

// introkit build's warnings and error lines, run in the manifest's folder as
// the studio builds, so that they name the same files.
function nativeBuild(manifest, out) {
  const r = spawnSync(KIT, ['build', 'intro.toml', '-o', out], { encoding: 'utf8', cwd: dirname(manifest) });
  return { status: r.status, lines: r.stderr.trim().split('\n').filter(Boolean).map((l) => l.replace(/^introkit: /, '')) };
}

function nativeDigest(block, keyAt) {
  const r = spawnSync(PLAYER, ['--headless', '--key-at', String(keyAt), '--digest', '--block', block], { encoding: 'utf8' });
  const m = /trace digest ([0-9a-f]{16}), (\d+) refreshes/.exec(r.stderr);
  assert.ok(r.status === 0 && m, r.stderr);
  return { digest: m[1], records: Number(m[2]) };
}

const studioBlock = async () => Buffer.from(await studio(() => studioTest.block()), 'base64');

// The preview's own run, stepped to its end with a key at `keyAt`.
async function previewRun(keyAt) {
  await studio((k) => { studioTest.setStepped(true, k); studioTest.restart(); }, keyAt);
  const f = page.frames().find((x) => x.url() === 'about:srcdoc');
  // The paced show before it may still be ending: the stepped one is the one that keeps a trace.
  await f.waitForFunction(() => window.introTest && introTest.stepTo(1) !== null && introTest.trace().records > 0,
                          { timeout: 20000 });
  const end = await f.evaluate(() => introTest.finish());
  await studio(() => { studioTest.setStepped(false); studioTest.restart(); });
  return { digest: end.digest, records: end.records };
}

let made;  // what the first test made: the folder of its .zip and the studio's block

test('a JPEG, a console font, a typed text and two sliders give the block, page, .EXE and GIF introkit makes',
     TIMEOUT, async () => {
  await page.click('#start-new');
  assert.ok(await built());
  assert.ok(await builtAfter(() => chooseFiles(photo, FONT)));
  await page.click('#files button[data-path="texts/scroller2.txt"]');
  await page.focus('#editor');
  await page.keyboard.down('Control');
  await page.keyboard.press('End');
  await page.keyboard.up('Control');
  await page.keyboard.type(' Made in the studio: {font 4}leaning{font 2} and back.');
  await fill('#controls input[type=range]', '52', 0);  // scroller 1's window left
  await fill('#controls input[type=range]', '30', 3);  // scroller 1's bounce down to row 30
  assert.ok(await built(), JSON.stringify(await studio(() => studioTest.messages())));
  const manifest = await studio(() => studioTest.text('intro.toml'));
  assert.match(manifest, /file = "photo\.jpg"/);
  assert.match(manifest, /file = "fonts\/Lat15-VGA16\.psf\.gz"/);
  assert.match(manifest, /window_left = 52\b/);
  assert.match(manifest, /window_right = 28\b/);
  assert.match(manifest, /top_max = 9600\b/);
  assert.match(await studio(() => studioTest.text('texts/scroller2.txt')), /Made in the studio: \{font 4\}leaning/);

  const zip = await download('#save-zip', 'intro.zip');
  const folder = join(dir, 'unzipped');
  unzipTo(zip, folder);
  const toml = join(folder, 'intro', 'intro.toml');
  const nativeBlock = join(dir, 'native.block');
  const native = nativeBuild(toml, nativeBlock);
  assert.equal(native.status, 0, native.lines.join('\n'));
  const block = readFileSync(nativeBlock);
  assert.ok((await download('#get-block', 'intro.block')).equals(block), 'the block');
  run(KIT, ['export', '--html', join(dir, 'native.html'), toml]);
  assert.ok((await download('#get-html', 'intro.html')).equals(readFileSync(join(dir, 'native.html'))), 'the page');
  run(KIT, ['export', '--exe', join(dir, 'NATIVE.EXE'), toml]);
  assert.ok((await download('#get-exe', 'INTRO.EXE')).equals(readFileSync(join(dir, 'NATIVE.EXE'))), 'the .EXE');
  await fill('#seconds', '2');
  run(KIT, ['record', nativeBlock, '-o', join(dir, 'native.gif'), '--key-at', String(Math.round(2 * 25175000 / 359200))]);
  assert.ok((await download('#get-gif', 'intro.gif')).equals(readFileSync(join(dir, 'native.gif'))), 'the GIF');

  // Its warnings are introkit's, at the same places.
  const warnings = (await studio(() => studioTest.messages())).filter((m) => /warning/.test(m.text)).map((m) => m.text);
  assert.deepEqual(warnings, native.lines);

  assert.deepEqual(await previewRun(KEY_AT), nativeDigest(nativeBlock, KEY_AT));
  made = { folder: join(folder, 'intro'), block };
  assert.deepEqual(page.errors, []);
});

test('an edit elsewhere keeps the picture as it was; a change to it or its settings builds what introkit builds',
     TIMEOUT, async () => {
  assert.ok(made, 'needs the first test');
  const manifest = join(made.folder, 'intro.toml');
  const text = readFileSync(manifest, 'utf8');
  const other = join(dir, 'other', 'photo.jpg');
  mkdirSync(dirname(other));
  run('convert', ['-size', '400x300', 'gradient:#208040-#f0e0a0', other]);
  // What each edit makes of the picture: placed anew, or taken as it was.
  const cases = [
    { what: 'a text typed', placed: 0, edit: async () => {
      await page.click('#files button[data-path="texts/scroller2.txt"]');
      await page.focus('#editor');
      await page.keyboard.type(' More.');
    } },
    { what: 'a slider moved', placed: 0, edit: () => fill('#controls input[type=range]', '60', 0) },
    { what: 'dither', placed: 1, edit: async () => {
      await page.click('#files button[data-path="intro.toml"]');
      await fill('#editor', text.replace(/dither = true/, 'dither = false'));
    } },
    { what: 'another photo under the same name', placed: 1, edit: () => chooseFiles(other) },
    { what: 'the colours it takes', placed: 1, edit: () => fill('#editor', text.replace(/colours = "0-159"/, 'colours = "0-127"')) },
  ];
  for (const c of cases) {
    const placed = await studio(() => studioTest.picturesPlaced());
    assert.ok(await builtAfter(c.edit), c.what);
    assert.equal(await studio(() => studioTest.picturesPlaced()), placed + c.placed, c.what);
    unzipTo(await download('#save-zip', 'intro.zip'), join(dir, 'case'));
    const out = join(dir, 'case.block');
    assert.equal(nativeBuild(join(dir, 'case', 'intro', 'intro.toml'), out).status, 0, c.what);
    assert.ok((await studioBlock()).equals(readFileSync(out)), c.what);
    rmSync(join(dir, 'case'), { recursive: true });
  }
  // Back to the first photo and manifest: the first block again.
  assert.ok(await builtAfter(() => chooseFiles(photo)));
  await page.click('#files button[data-path="texts/scroller2.txt"]');
  assert.ok(await builtAfter(() => fill('#editor', readFileSync(join(made.folder, 'texts', 'scroller2.txt'), 'utf8'))));
  await page.click('#files button[data-path="intro.toml"]');
  assert.ok(await builtAfter(() => fill('#editor', text)));
  assert.ok((await studioBlock()).equals(made.block));
});

test('a broken manifest or text shows introkit\'s errors at their lines and columns; the preview plays the last good build',
     TIMEOUT, async () => {
  assert.ok(made, 'needs the first test');
  const cases = [
    { file: 'intro.toml', break: (t) => t.replace(/window_width = (\d+)/, 'window_width = 999') },
    // Each character that code page 437 lacks is a place of its own.
    { file: 'texts/scroller2.txt', break: (t) => `${t.trimEnd()} \u2014 5\u20ac, \u201cquoted\u201d\n` },
  ];
  for (const c of cases) {
    const text = await studio((f) => studioTest.text(f), c.file);
    const broken = c.break(text);
    const path = join(made.folder, c.file);
    writeFileSync(path, broken);
    const native = nativeBuild(join(made.folder, 'intro.toml'), join(dir, 'broken.block'));
    writeFileSync(path, text);
    assert.equal(native.status, 1, c.file);
    await page.click(`#files button[data-path="${c.file}"]`);
    await fill('#editor', broken);
    assert.equal(await built(), false, c.file);
    const messages = await studio(() => studioTest.messages());
    assert.deepEqual(messages.map((m) => m.text), native.lines.map((l) => l.trim()), c.file);
    assert.ok(messages.every((m) => m.kind === 'error'), c.file);
    assert.ok((await studioBlock()).equals(made.block), c.file);
    const f = page.frames().find((x) => x.url() === 'about:srcdoc');
    assert.equal(await f.evaluate(() => document.body.dataset.state), 'playing', c.file);
    // A click on the last place puts the cursor there.
    const last = messages[messages.length - 1];
    await page.click('#messages li.error:last-child button');
    const [at] = await studio(() => studioTest.editorSelection());
    const lines = broken.split('\n');
    assert.equal(at, lines.slice(0, last.line - 1).join('\n').length + (last.line > 1 ? 1 : 0) + [...lines[last.line - 1]].slice(0, last.column - 1).join('').length, c.file);
    assert.ok(await builtAfter(() => fill('#editor', text)), c.file);
  }
});

test('a reload keeps the project; a .zip opens as the project it was', TIMEOUT, async () => {
  assert.ok(made, 'needs the first test');
  await studio(() => studioTest.flush());
  await openStudio();
  assert.ok((await studioBlock()).equals(made.block));
  assert.match(await studio(() => studioTest.text('texts/scroller2.txt')), /Made in the studio/);
  const zip = join(dir, 'kept.zip');
  writeFileSync(zip, await download('#save-zip', 'intro.zip'));
  await page.click('#start-builtin');
  assert.ok(await built());
  assert.ok(!(await studioBlock()).equals(made.block));
  assert.ok(await builtAfter(() => chooseFiles(zip)));
  assert.ok((await studioBlock()).equals(made.block));
});

test('files over their bound are refused by size, unread, and the project stays', TIMEOUT, async () => {
  const before = await studio(() => studioTest.files());
  const cases = [
    { name: 'huge.png', bytes: 16 * 1024 * 1024 + 1, says: /huge\.png: size 16,777,217 bytes, more than the 16,777,216/ },
    { name: 'long.txt', bytes: 65537, says: /long\.txt: size 65,537 bytes, more than the 65,536/ },
    { name: 'bad.zip', bytes: 100, says: /bad\.zip: not a \.zip that can be read/ },
  ];
  for (const c of cases) {
    const path = join(dir, 'bounds', c.name);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, '');
    truncateSync(path, c.bytes);
    await chooseFiles(path);
    await page.waitForFunction((re) => studioTest.messages().some((m) => new RegExp(re).test(m.text)), { timeout: 10000 },
                               c.says.source).catch(() => {});
    const texts = (await studio(() => studioTest.messages())).map((m) => m.text).join('\n');
    assert.match(texts, c.says);
    assert.deepEqual(await studio(() => studioTest.files()), before);
  }
});

test('at 360 px the page needs no sideways scrolling; every control is reached with the keyboard', TIMEOUT, async () => {
  await page.setViewport({ width: 360, height: 740 });
  await sleep(100);
  assert.ok(await studio(() => document.documentElement.scrollWidth <= 360),
            `${await studio(() => document.documentElement.scrollWidth)} px wide`);
  await page.setViewport({ width: 1280, height: 900 });
  // Tab reaches the first slider, and an arrow key moves it and the manifest with it.
  await page.click('#start-builtin');
  await page.focus('#start-builtin');
  let tabs = 0;
  while (tabs++ < 200 && !(await studio(() => document.activeElement.type === 'range'))) await page.keyboard.press('Tab');
  const before = await studio(() => Number(document.activeElement.value));
  await page.keyboard.press('ArrowRight');
  assert.ok(await built());
  assert.match(await studio(() => studioTest.text('intro.toml')), new RegExp(`window_left = ${before + 1}\\b`));
});

test('introkit studio DIR opens the page with the folder\'s sources in it', TIMEOUT, async () => {
  assert.ok(made, 'needs the first test');
  const r = spawnSync(KIT, ['studio', made.folder], { encoding: 'utf8', env: { ...process.env, BROWSER: 'true' } });
  assert.equal(r.status, 0, r.stderr);
  const shown = r.stdout.trim();
  await openStudio(`${pathToFileURL(shown).href}?test`);
  assert.ok((await studioBlock()).equals(made.block));
  rmSync(dirname(shown), { recursive: true, force: true });
});

test('row colours and ramps are colour pickers over the manifest\'s ramps; the keyboard keeps its place', TIMEOUT, async () => {
  await page.click('#start-new');
  assert.ok(await built());
  const pickers = (label) => studio((l) => [...document.querySelectorAll(`#controls [aria-label^="${l} colour"]`)]
    .map((p) => p.value), label);
  // introkit new's ramps are an array over three lines, its colours written "#rrggbb".
  assert.deepEqual(await pickers('scroller2 row colours'), ['#fff070', '#ffb000', '#ff3000']);
  assert.deepEqual(await pickers('ramp 2'), ['#ffffff', '#a0e8ff']);
  await studio(() => {
    const p = document.querySelector('#controls [aria-label="scroller2 row colours colour 2"]');
    p.value = '#00ff00';
    p.dispatchEvent(new Event('change', { bubbles: true }));
  });
  assert.ok(await built());
  await page.click('#controls [aria-label="ramp 2: one more colour"]');
  assert.ok(await built());
  assert.deepEqual(await pickers('ramp 2'), ['#ffffff', '#a0e8ff', '#a0e8ff']);
  assert.deepEqual(await pickers('ramp 1'), ['#fff070', '#00ff00', '#ff3000']);
  // What the pickers wrote builds as introkit builds it.
  unzipTo(await download('#save-zip', 'intro.zip'), join(dir, 'ramps'));
  const out = join(dir, 'ramps.block');
  const native = nativeBuild(join(dir, 'ramps', 'intro', 'intro.toml'), out);
  assert.equal(native.status, 0, native.lines.join('\n'));
  assert.ok((await studioBlock()).equals(readFileSync(out)));
  rmSync(join(dir, 'ramps'), { recursive: true });

  // Without its ramp scroller 1's rows offer one; with it back, their pickers.
  await page.click('#controls [aria-label="remove ramp 2"]');
  assert.ok(await built());
  assert.deepEqual(await pickers('scroller1 row colours'), []);
  await page.click('#controls button[title="a [palette] ramp over these 16 entries"]');
  assert.ok(await built());
  assert.deepEqual(await pickers('scroller1 row colours'), ['#ffffff', '#4060ff']);
  assert.match(await studio(() => studioTest.text('intro.toml')), /\{ from = 176, to = 191, colours = \["#ffffff", "#4060ff"\] \}/);

  // An arrow key on a ramp's range moves it, and the field keeps the focus.
  await page.focus('#controls [aria-label="ramp 1 to"]');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  assert.ok(await built());
  assert.equal(await studio(() => document.activeElement.getAttribute('aria-label')), 'ramp 1 to');
  assert.match(await studio(() => studioTest.text('intro.toml')), /\{ from = 160, to = 174,/);
});

test('a module becomes [music], read as introkit reads it; one that cannot be read is introkit\'s error', TIMEOUT, async () => {
  const bad = join(dir, 'modules', 'noise.mod');
  mkdirSync(dirname(bad), { recursive: true });
  writeFileSync(bad, Buffer.alloc(3000, 0x55));
  for (const [module, good] of [[bad, false], [join(SOURCE, 'data', 'music.mod'), true]]) {
    assert.equal(await builtAfter(() => chooseFiles(module)), good, module);
    const name = module.split('/').pop();
    assert.match(await studio(() => studioTest.text('intro.toml')), new RegExp(`\\[music\\]\\nfile = "${name}"`));
    unzipTo(await download('#save-zip', 'intro.zip'), join(dir, 'music'));
    const toml = join(dir, 'music', 'intro', 'intro.toml');
    const native = nativeBuild(toml, join(dir, 'music.block'));
    assert.equal(native.status, good ? 0 : 1, native.lines.join('\n'));
    if (!good) assert.equal((await studio(() => studioTest.messages()))[0].text, native.lines[0]);
    // The page and the program with their music, as introkit exports them.
    if (good) {
      run(KIT, ['export', '--html', join(dir, 'music.html'), toml]);
      assert.ok((await download('#get-html', 'intro.html')).equals(readFileSync(join(dir, 'music.html'))), 'the page');
      run(KIT, ['export', '--exe', join(dir, 'MUSIC.EXE'), toml]);
      const exe = readFileSync(join(dir, 'MUSIC.EXE'));
      assert.ok(exe.includes(readFileSync(module)), 'introkit puts the module into the program');
      assert.ok((await download('#get-exe', 'INTRO.EXE')).equals(exe), 'the .EXE');
    }
    rmSync(join(dir, 'music'), { recursive: true });
  }
});

test('the preview plays the music once the sound button is pressed', TIMEOUT, async () => {
  const f = page.frames().find((x) => x.url() === 'about:srcdoc');
  assert.equal(await studio(() => document.getElementById('sound').hidden), false);
  // What the preview's music puts out, taken from its worklet as it is made.
  await f.evaluate(() => {
    window.heard = [];
    const Node = window.AudioWorkletNode;
    window.AudioWorkletNode = class extends Node {
      constructor(context, name, options) {
        super(context, name, options);
        if (name !== 'intro-music') return;
        const code = 'registerProcessor("record", class extends AudioWorkletProcessor {' +
                     ' process(inputs) { if (inputs[0][0]) this.port.postMessage(inputs[0][0].slice()); return true; } });';
        context.audioWorklet.addModule(`data:text/javascript;base64,${btoa(code)}`).then(() => {
          const recorder = new Node(context, 'record', { numberOfOutputs: 0 });
          recorder.port.onmessage = (e) => window.heard.push(...e.data);
          this.connect(recorder);
        });
      }
    };
  });
  await page.click('#sound');
  await f.waitForFunction(() => window.heard.length > 48000, { timeout: 20000 });
  const loudest = await f.evaluate(() => Math.max(...window.heard.map(Math.abs)));
  assert.ok(loudest > 0.01, `the music is silent (${loudest})`);
  assert.equal(await studio(() => document.getElementById('sound').textContent), 'mute');
});
