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
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, truncateSync, watch, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { makeModule } from './modules.mjs';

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

// Waits until the sources as they stand are built (no change waits for its
// build, no file is being read) and returns whether that build was good.
async function built() {
  await page.waitForFunction(() => studioTest.settled(), { timeout: 20000 });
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

// The file a button downloads, once the browser has finished writing it:
// chromium writes NAME.crdownload and firefox NAME.part, and both rename it
// to NAME when it is whole, which the folder's watch hears.
async function download(button, name) {
  const path = join(downloads, name);
  rmSync(path, { force: true });
  const whole = () => existsSync(path) && !existsSync(`${path}.part`) && !existsSync(`${path}.crdownload`) && statSync(path).size > 0;
  let watcher, timer;
  const done = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${button} downloaded no ${name}`)), 30000);
    watcher = watch(downloads, () => { if (whole()) resolve(); });
  });
  try {
    await page.click(button);
    if (!whole()) await done;
  } finally {
    clearTimeout(timer);
    watcher.close();
  }
  return readFileSync(path);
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
  // DOS prints the closing message up to a "$": the kit warns of one, once.
  await fill('#controls input[type=text]', 'Bye $ for now');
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

  // Its warnings are introkit's, at the same places, each once.
  const warnings = (await studio(() => studioTest.messages())).filter((m) => /warning/.test(m.text)).map((m) => m.text);
  assert.deepEqual(warnings, native.lines);
  assert.equal(warnings.filter((w) => w.includes('the closing message has a "$"')).length, 1, warnings.join('\n'));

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
  await page.waitForFunction(() => innerWidth === 360);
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

test('the new intro and the built-in intro say in their comments what to do in the studio, naming no command',
     TIMEOUT, async () => {
  const commands = ['introkit watch', 'introkit record', 'introkit export', 'introkit check', 'introkit new',
                    'introkit play-music', 'introkit build', 'intro intro.toml', '--', 'export --exe', 'after every save'];
  for (const [button, says] of [
    ['#start-new', ['# An intro of your own. The preview plays it, and again after every change;\n',
                    '# the project\'s own files: drop a file onto the page (or "add files...") to\n',
                    '# A warning beside the editor tells when the counts do not fit your picture.\n',
                    '# onto the page: it joins the project and [music] names it. The preview\n']],
    ['#start-builtin', ['# An intro block\'s sources: the preview plays what they build, and the\n# block button gives the block.\n',
                        '# A warning at [music] says when INTRO.EXE (the .EXE button) will not play the\n']],
  ]) {
    await page.click(button);
    assert.ok(await built(), button);
    const manifest = await studio(() => studioTest.text('intro.toml'));
    for (const words of says) assert.ok(manifest.includes(words), `${button}: ${words}`);
    for (const words of commands) assert.ok(!manifest.includes(words), `${button}: ${words}`);
  }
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

// The project of the test before, with its [music]: the Windows program
// with the module, and without it once the box beside the programs is ticked.
test('the Windows program is introkit export --win\'s, with the music and without it', TIMEOUT, async (t) => {
  unzipTo(await download('#save-zip', 'intro.zip'), join(dir, 'win'));
  const toml = join(dir, 'win', 'intro', 'intro.toml');
  const native = spawnSync(KIT, ['export', '--win', join(dir, 'native.exe'), toml], { encoding: 'utf8' });
  if (native.status !== 0 && /built without the Windows player/.test(native.stderr)) {
    await page.click('#get-win');
    assert.match(await studio(() => studioTest.status()), /made without the Windows player/);
    t.skip(native.stderr.trim());
    return;
  }
  assert.equal(native.status, 0, native.stderr);
  const program = readFileSync(join(dir, 'native.exe'));
  assert.ok(program.includes(readFileSync(join(SOURCE, 'data', 'music.mod'))), 'introkit puts the module into the program');
  assert.ok((await download('#get-win', 'intro.exe')).equals(program), 'the Windows program');
  run(KIT, ['export', '--win', join(dir, 'silent.exe'), '--no-music', toml]);
  await page.click('#no-music');
  try {
    assert.ok((await download('#get-win', 'intro.exe')).equals(readFileSync(join(dir, 'silent.exe'))), 'without its music');
  } finally {
    await page.click('#no-music');
  }
  rmSync(join(dir, 'win'), { recursive: true });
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
  // One pair of names, the page's own: "sound on" until pressed, then "mute" and "sound on" in turn.
  assert.equal(await studio(() => document.getElementById('sound').textContent), 'sound on');
  await page.click('#sound');
  await f.waitForFunction(() => window.heard.length > 48000, { timeout: 20000 });
  const loudest = await f.evaluate(() => Math.max(...window.heard.map(Math.abs)));
  assert.ok(loudest > 0.01, `the music is silent (${loudest})`);
  assert.equal(await studio(() => document.getElementById('sound').textContent), 'mute');
  await page.click('#sound');
  assert.equal(await studio(() => document.getElementById('sound').textContent), 'sound on');
  await page.click('#sound');
  assert.equal(await studio(() => document.getElementById('sound').textContent), 'mute');
});

// --- work is never lost -------------------------------------------------------------

const text = (path) => studio((p) => studioTest.text(p), path);
const files = () => studio(() => studioTest.files());
async function key(combo) {
  const keys = combo.split('+');
  for (const k of keys.slice(0, -1)) await page.keyboard.down(k);
  await page.keyboard.press(keys[keys.length - 1]);
  for (const k of keys.slice(0, -1).reverse()) await page.keyboard.up(k);
  return built();
}
async function typeAtEnd(path, words) {
  await page.click(`#files button[data-path="${path}"]`);
  await page.focus('#editor');
  await key('Control+End');
  await page.keyboard.type(words);
  return built();
}

test('one undo history for the whole project: each step puts back its own files and no other', TIMEOUT, async () => {
  await page.click('#start-new');
  assert.ok(await built());
  const start = { toml: await text('intro.toml'), s1: await text('texts/scroller1.txt'), s2: await text('texts/scroller2.txt') };
  await typeAtEnd('texts/scroller1.txt', ' one');
  await studio(() => {
    const p = document.querySelector('#controls [aria-label="scroller2 row colours colour 2"]');
    p.value = '#00ff00';
    p.dispatchEvent(new Event('change', { bubbles: true }));
  });
  assert.ok(await built());
  const coloured = await text('intro.toml');
  await typeAtEnd('texts/scroller2.txt', ' two');
  // A paste into the manifest (one input of many lines), then a slider.
  await page.click('#files button[data-path="intro.toml"]');
  await page.focus('#editor');
  await key('Control+End');
  await studio(() => document.execCommand('insertText', false, '\n# pasted\n# lines\n'));
  assert.ok(await built());
  const pasted = await text('intro.toml');
  await fill('#controls input[type=range]', '44', 0);
  assert.ok(await built());
  const end = { toml: await text('intro.toml'), s1: await text('texts/scroller1.txt'), s2: await text('texts/scroller2.txt') };
  assert.match(end.toml, /window_left = 44\b/);

  // Each undo, from the editor of whatever file is open: the files after it.
  const states = [
    { toml: pasted, s1: end.s1, s2: end.s2, shows: 'intro.toml' },
    { toml: coloured, s1: end.s1, s2: end.s2, shows: 'intro.toml' },
    { toml: coloured, s1: end.s1, s2: start.s2, shows: 'texts/scroller2.txt' },
    { toml: start.toml, s1: end.s1, s2: start.s2, shows: 'intro.toml' },
    { toml: start.toml, s1: start.s1, s2: start.s2, shows: 'texts/scroller1.txt' },
  ];
  const now = async () => ({ toml: await text('intro.toml'), s1: await text('texts/scroller1.txt'), s2: await text('texts/scroller2.txt'),
                             shows: await studio(() => studioTest.current()) });
  for (const [i, expected] of states.entries()) {
    await page.focus('#editor');
    assert.ok(await key('Control+z'), `undo ${i + 1}`);
    assert.deepEqual(await now(), expected, `undo ${i + 1}`);
  }
  for (const [i, expected] of [...states.slice(0, -1)].reverse().entries()) {
    await page.focus('#editor');
    await key('Control+Shift+Z');
    assert.deepEqual({ ...(await now()), shows: null }, { ...expected, shows: null }, `redo ${i + 1}`);
  }
  await page.focus('#editor');
  await key('Control+Shift+Z');
  assert.deepEqual({ toml: await text('intro.toml'), s1: await text('texts/scroller1.txt'), s2: await text('texts/scroller2.txt') }, end);
  assert.deepEqual(page.errors, []);
});

test('a file is removed or replaced as one step, and undo brings it back as it was', TIMEOUT, async () => {
  const had = await text('texts/scroller1.txt');
  await page.click('#files button[data-remove="texts/scroller1.txt"]');
  assert.equal(await built(), false);
  assert.ok(!(await files()).includes('texts/scroller1.txt'));
  assert.match((await studio(() => studioTest.messages()))[0].text, /^intro\.toml:\d+:\d+: .*texts\/scroller1\.txt/);
  await page.click('#undo');
  assert.ok(await built());
  assert.equal(await text('texts/scroller1.txt'), had);

  const other = join(dir, 'replacing', 'scroller1.txt');
  mkdirSync(dirname(other), { recursive: true });
  writeFileSync(other, 'A text of its own.\n');
  assert.ok(await builtAfter(() => chooseFiles(other)));
  assert.equal(await text('texts/scroller1.txt'), 'A text of its own.\n');
  await page.click('#undo');
  assert.ok(await built());
  assert.equal(await text('texts/scroller1.txt'), had);
});

test('"new intro" and "built-in intro" keep the project being edited to open again; a reload keeps it', TIMEOUT, async () => {
  await typeAtEnd('texts/scroller2.txt', ' Words worth keeping.');
  const kept = await text('texts/scroller2.txt');
  await page.click('#start-builtin');
  assert.ok(await built());
  assert.doesNotMatch(await text('texts/scroller2.txt'), /Words worth keeping/);
  // Undo brings it back at once; the earlier projects hold it too.
  await page.click('#undo');
  assert.ok(await built());
  assert.equal(await text('texts/scroller2.txt'), kept);
  await page.click('#start-new');
  assert.ok(await built());
  const option = await studio(() => [...document.querySelectorAll('#earlier option')].find((o) => o.value)?.value);
  assert.ok(option, 'an earlier project is offered');
  await page.select('#earlier', option);
  await page.waitForFunction(() => studioTest.files().length && studioTest.text('texts/scroller2.txt').includes('Words worth keeping'),
                             { timeout: 20000 });
  assert.ok(await built());
  // A reload straight after typing.
  await typeAtEnd('texts/scroller2.txt', ' And these.');
  await openStudio();
  assert.match(await text('texts/scroller2.txt'), /Words worth keeping\. And these\.$/m);
});

test('a download while the sources are refused is the last good build, and says so', TIMEOUT, async () => {
  const good = await download('#get-html', 'intro.html');
  const toml = await text('intro.toml');
  await page.click('#files button[data-path="intro.toml"]');
  await fill('#editor', toml.replace(/window_width = (\d+)/, 'window_width = 999'));
  assert.equal(await built(), false);
  assert.ok((await download('#get-html', 'intro.html')).equals(good));
  assert.match(await studio(() => studioTest.status()),
               /^intro\.html: made from the last good build \(build \d+, \d\d:\d\d:\d\d\); the sources as they stand are refused/);
  await fill('#editor', toml);
  assert.ok(await built());
});

// --- the preview is the output ------------------------------------------------------

test('the preview shows the exported page\'s pixels and framing at the same size, its boxes on the picture', TIMEOUT, async () => {
  await page.setViewport({ width: 1366, height: 768 });
  await page.waitForFunction(() => innerWidth === 1366 && studioTest.screenBox() &&
                             studioTest.screenBox().width === studioTest.frame().document.getElementById('screen').getBoundingClientRect().width);
  const exported = await download('#get-html', 'intro.html');
  const stage = await studio(() => ({ width: studioTest.frame().innerWidth, height: studioTest.frame().innerHeight }));
  const REFRESH = 240;
  await studio((k) => { studioTest.setStepped(true, k); studioTest.restart(); }, KEY_AT);
  const f = page.frames().find((x) => x.url() === 'about:srcdoc');
  await f.waitForFunction(() => window.introTest && introTest.stepTo(1) !== null && introTest.trace().records > 0, { timeout: 20000 });
  const shot = (frame, n) => frame.evaluate((r) => {
    const at = introTest.stepTo(r);
    const s = document.getElementById('screen');
    return { at, box: ['left', 'top', 'width', 'height'].map((k) => s.style[k]), size: [s.width, s.height], pixels: introTest.canvasBase64() };
  }, n);
  const inPreview = await shot(f, REFRESH);
  // The boxes lie on the picture: the overlay covers the page's canvas exactly.
  const [over, canvas] = await studio(() => {
    const r = (e) => { const b = e.getBoundingClientRect(); return [b.left, b.top, b.width, b.height]; };
    const frame = document.getElementById('preview').getBoundingClientRect();
    const c = studioTest.frame().document.getElementById('screen').getBoundingClientRect();
    return [r(document.getElementById('overlay')), [frame.left + c.left, frame.top + c.top, c.width, c.height]];
  });
  assert.deepEqual(over, canvas);
  await f.evaluate(() => introTest.finish());
  await studio(() => { studioTest.setStepped(false); studioTest.restart(); });

  // The downloaded page in a window whose stage is the preview's size, its
  // bar below (the page lays its picture out in the whole pixels of its stage).
  const path = join(dir, 'exported.html');
  writeFileSync(path, exported);
  const other = await page.browserContext().newPage();
  const url = `${pathToFileURL(path).href}?test&key-at=${KEY_AT}`;
  const playing = () => other.waitForFunction(() => window.introTest && document.body.dataset.state === 'playing', { timeout: 20000 });
  await other.setViewport({ width: stage.width, height: stage.height });
  await other.goto(url);
  await playing();
  const bar = await other.evaluate(() => document.getElementById('bar').getBoundingClientRect().height);
  // Opened again at that size, so that it lays out once, as a recipient's page does.
  await other.setViewport({ width: stage.width, height: stage.height + Math.ceil(bar) });
  await other.goto(url);
  await playing();
  assert.equal(await other.evaluate(() => Math.floor(document.getElementById('stage').getBoundingClientRect().height)), stage.height);
  const inPage = await shot(other.mainFrame(), REFRESH);
  await other.close();
  assert.deepEqual({ ...inPreview, pixels: inPreview.pixels.length }, { ...inPage, pixels: inPage.pixels.length });
  assert.ok(inPreview.pixels === inPage.pixels, 'the same pixels');
});

test('on a desktop the preview stays in view beside the controls; the status line never wraps', TIMEOUT, async () => {
  await page.setViewport({ width: 1366, height: 768 });
  await page.waitForFunction(() => innerWidth === 1366);
  const header = await studio(() => document.querySelector('header').getBoundingClientRect().height);
  for (const label of ['scroller2 row colours colour 1', 'ramp 2 to', 'cycle from']) {
    await page.focus(`#controls [aria-label="${label}"]`);
    const [stage, control] = await studio(() => [document.getElementById('stage').getBoundingClientRect().toJSON(),
                                                document.activeElement.getBoundingClientRect().toJSON()]);
    assert.ok(stage.top >= 0 && stage.bottom <= 768, `${label}: the preview at ${stage.top}-${stage.bottom}`);
    assert.ok(control.top >= 0 && control.bottom <= 768 && control.right <= stage.left, `${label}: at ${JSON.stringify(control)}`);
  }
  // The longest thing the status says: a "from refresh" far past the bound.
  await fill('#from', '1000000000');
  assert.match(await studio(() => studioTest.status()), /from refresh 1000000000: the preview starts at most 100,000 refreshes in/);
  assert.equal(await studio(() => document.querySelector('header').getBoundingClientRect().height), header);
  assert.ok(await studio(() => { const s = document.getElementById('status'); return s.getClientRects().length === 1 && s.scrollHeight <= s.clientHeight + 1; }));
  // The page answers, and the preview plays from the bound.
  assert.equal(await studio(() => document.getElementById('from').value), '100000');
  await page.waitForFunction(() => studioTest.shows().refresh >= 100000, { timeout: 20000 });
  await fill('#from', '0');
});

test('a change plays on from the refresh on screen, or from "from refresh" when asked', TIMEOUT, async () => {
  for (const keep of [true, false]) {
    await studio((k) => { document.getElementById('keep-refresh').checked = k; }, keep);
    const shows = await studio(() => studioTest.shows().count);
    await page.click('#restart');
    // The restarted show (not one still on screen from before) at refresh 150 or later.
    await page.waitForFunction((n) => studioTest.shows().count > n && studioTest.shows().refresh < 150 &&
                                      studioTest.shownRefresh() >= 150, { timeout: 20000 }, shows);
    const before = await studio(() => ({ count: studioTest.shows().count, at: studioTest.shownRefresh() }));
    await typeAtEnd('texts/scroller2.txt', 'x');
    await page.waitForFunction((n) => studioTest.shows().count > n, { timeout: 20000 }, before.count);
    const from = await studio(() => studioTest.shows().refresh);
    if (keep) assert.ok(from >= before.at, `from ${from}, was at ${before.at}`);
    else assert.ok(from < 5, `from ${from}`);
  }
  await studio(() => { document.getElementById('keep-refresh').checked = true; });
});

test('on a phone a focused control is never under the preview, and every target is at least 44 px', TIMEOUT, async () => {
  const phone = { width: 390, height: 844, isMobile: true, hasTouch: true };
  await page.setViewport(phone).catch(() => page.setViewport({ width: 390, height: 844 }));
  await page.waitForFunction(() => window.studioTest && studioTest.lastBuild() && innerWidth === 390, { timeout: 30000 });
  const controls = await studio(() => [...document.querySelectorAll('#controls input, #controls select, #controls button, #preview-row input, #editor')]
    .filter((e) => e.offsetParent).length);
  assert.ok(controls > 20);
  for (let i = 0; i < controls; i++) {
    const where = await studio(async (n) => {
      const e = [...document.querySelectorAll('#controls input, #controls select, #controls button, #preview-row input, #editor')].filter((x) => x.offsetParent)[n];
      e.focus();
      // Where it is once the page has been drawn again.
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const r = e.getBoundingClientRect();
      return { what: e.getAttribute('aria-label') || e.type, top: r.top, bottom: r.bottom, under: document.getElementById('stage').getBoundingClientRect().bottom };
    }, i);
    assert.ok(where.top >= where.under - 0.5 && where.bottom <= 844 + 0.5, JSON.stringify(where));
  }
  const small = await studio(() => [...document.querySelectorAll('button, select, input, label:has(> input[type=checkbox])')]
    .filter((e) => e.offsetParent && !(e.type === 'checkbox'))
    .map((e) => ({ e, r: e.getBoundingClientRect() }))
    .filter(({ r }) => r.width < 44 || r.height < 44)
    .map(({ e, r }) => `${e.id || e.getAttribute('aria-label') || e.textContent.trim().slice(0, 20)}: ${r.width}x${r.height}`));
  assert.deepEqual(small, []);
  await page.setViewport({ width: 1280, height: 900 }).catch(() => {});
  await page.waitForFunction(() => window.studioTest && studioTest.lastBuild() && innerWidth === 1280, { timeout: 30000 });
});

// --- what a maker adds ------------------------------------------------------------------

test('an SVG or a cut JPEG is refused with a word, and nothing changes', TIMEOUT, async () => {
  const before = await files();
  const svg = join(dir, 'odd', 'logo.svg');
  mkdirSync(dirname(svg), { recursive: true });
  writeFileSync(svg, '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>');
  const cut = join(dir, 'odd', 'cut.jpg');
  const whole = readFileSync(photo);
  writeFileSync(cut, whole.subarray(0, Math.floor(whole.length / 2)));
  for (const [file, says] of [[svg, /^logo\.svg: a picture the kit does not read \(it reads PNG, JPEG, GIF and PCX\)/],
                              [cut, /^cut\.jpg: a JPEG cut short/]]) {
    await chooseFiles(file);
    await built();
    assert.ok((await studio(() => studioTest.messages())).some((m) => says.test(m.text)), file);
    assert.deepEqual(await files(), before);
  }
});

test('an IT is warned of at its [music] line, refused for the .EXE with the box that leaves it out, and exported without it as introkit does',
     TIMEOUT, async () => {
  await page.click('#start-new');
  assert.ok(await built());
  const tune = join(dir, 'tune', 'tune.it');
  mkdirSync(dirname(tune), { recursive: true });
  writeFileSync(tune, makeModule('it', { sampleBytes: 1000 }));
  assert.ok(await builtAfter(() => chooseFiles(tune)));
  unzipTo(await download('#save-zip', 'intro.zip'), join(dir, 'tune', 'zip'));
  const toml = join(dir, 'tune', 'zip', 'intro', 'intro.toml');
  // introkit check says it, as the studio does at every build.
  const checked = spawnSync(KIT, ['check', 'intro.toml'], { encoding: 'utf8', cwd: dirname(toml) });
  const warned = checked.stderr.trim().split('\n').map((l) => l.replace(/^introkit: /, '')).filter((l) => /INTRO\.EXE .* will not play/.test(l));
  assert.equal(warned.length, 1, checked.stderr);
  // The same warning, with the studio's button and box where introkit names its command and option.
  const inStudio = warned[0].replace('INTRO.EXE (export --exe) will', 'INTRO.EXE (the .EXE button) will')
    .replace(', or export with --no-music (a tracker', ', or tick "no music in the .EXE" (a tracker');
  assert.ok(!inStudio.includes('--'), inStudio);
  const messages = await studio(() => studioTest.messages());
  assert.deepEqual(messages.filter((m) => /will not play/.test(m.text)).map((m) => [m.text, m.kind]), [[inStudio, 'warning']]);
  const line = Number(/^intro\.toml:(\d+):/.exec(warned[0])[1]);
  assert.equal(readFileSync(toml, 'utf8').split('\n')[line - 1], '[music]');
  await page.click('#files button[data-path="intro.toml"]');
  assert.equal(await studio((n) => document.querySelectorAll('#gutter span.warning')[0]?.textContent, line), String(line));

  await page.click('#get-exe');
  assert.match(await studio(() => studioTest.status()), /tune\.it \(an IT module\): .*tick "no music in the \.EXE"$/);
  await page.click('#no-music');
  run(KIT, ['export', '--exe', join(dir, 'TUNE.EXE'), '--no-music', toml]);
  assert.ok((await download('#get-exe', 'INTRO.EXE')).equals(readFileSync(join(dir, 'TUNE.EXE'))));
  await page.click('#no-music');
});

// --- projects that do not hold -------------------------------------------------------

test('a damaged .zip is refused whole before it replaces anything: a file where a folder must be, a size it does not declare',
     TIMEOUT, async () => {
  const before = { files: await files(), toml: await text('intro.toml') };
  await studio(() => studioTest.flush());
  const { zipSync } = await import('fflate');
  const cases = [
    ['folder.zip', zipSync({ 'intro/intro.toml': new TextEncoder().encode('[picture]\n'), 'intro/texts/scroller1.txt': new Uint8Array([65]),
                             'intro/texts/scroller1.txt/inner.txt': new Uint8Array([66]) }),
     /folder\.zip: texts\/scroller1\.txt is a file, and texts\/scroller1\.txt\/inner\.txt needs it to be a folder/],
    ['lying.zip', lyingZip('texts/long.txt', 60 * 1024 * 1024, 100),
     /lying\.zip: not a \.zip that can be read: texts\/long\.txt: 62,914,560 bytes, more than the 65,536 bytes a text file may hold/],
  ];
  for (const [name, bytes, says] of cases) {
    const path = join(dir, 'damaged', name);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, bytes);
    await chooseFiles(path);
    await page.waitForFunction(() => studioTest.settled(), { timeout: 20000 });
    const texts = (await studio(() => studioTest.messages())).map((m) => m.text).join('\n');
    assert.match(texts, says, name);
    assert.deepEqual({ files: await files(), toml: await text('intro.toml') }, before, name);
  }
  // What the browser keeps is the project as it was.
  await openStudio();
  assert.deepEqual({ files: await files(), toml: await text('intro.toml') }, before);
});

// A .zip with one stored file of `size` bytes that declares `declared`.
function lyingZip(name, size, declared) {
  const n = Buffer.from(name);
  const local = Buffer.alloc(30);
  local.writeUInt32LE(0x04034b50, 0); local.writeUInt16LE(20, 4);
  local.writeUInt32LE(size, 18); local.writeUInt32LE(declared, 22); local.writeUInt16LE(n.length, 26);
  const central = Buffer.alloc(46);
  central.writeUInt32LE(0x02014b50, 0); central.writeUInt16LE(20, 4); central.writeUInt16LE(20, 6);
  central.writeUInt32LE(size, 20); central.writeUInt32LE(declared, 24); central.writeUInt16LE(n.length, 28);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0); end.writeUInt16LE(1, 8); end.writeUInt16LE(1, 10);
  end.writeUInt32LE(46 + n.length, 12); end.writeUInt32LE(30 + n.length + size, 16);
  return Buffer.concat([local, n, Buffer.alloc(size, 0x41), central, n, end]);
}

test('a kept record that does not load is set aside, offered as a download, and the studio opens on the built-in intro', TIMEOUT, async () => {
  const builtin = await (async () => { await page.click('#start-builtin'); await built(); return studio(() => studioTest.block()); })();
  const bytes = (s) => `new TextEncoder().encode(${JSON.stringify(s)})`;
  const manifest = bytes('[picture]\nfile = "p.png"\n');
  const cases = [
    ['entries that are not pairs', `{ files: [['intro.toml', ${manifest}], ['texts/a.txt']], current: 'intro.toml', from: 0 }`],
    ['bytes as strings', `{ files: [['intro.toml', '[picture]']], current: 'intro.toml', from: 0 }`],
    ['no manifest', `{ files: [['texts/a.txt', ${bytes('a')}]], current: 'texts/a.txt', from: 0 }`],
    ['a file and a folder of one name', `{ files: [['intro.toml', ${manifest}], ['texts', ${bytes('a')}], ['texts/a.txt', ${bytes('b')}]], from: 0 }`],
    ['a path that leads out', `{ files: [['intro.toml', ${manifest}], ['../a.txt', ${bytes('a')}]], from: 0 }`],
    ['not a record', `'a string'`],
    ['a first refresh far past the bound', `{ files: [['intro.toml', ${manifest}]], from: 4000000000.5 }`],
  ];
  for (const [i, [what, value]] of cases.entries()) {
    // The project on screen is not kept over the damaged record as the page goes.
    await studio(() => studioTest.keepNothing());
    await studio(async (v) => {
      const db = await new Promise((resolve, reject) => { const o = indexedDB.open('intro-studio'); o.onsuccess = () => resolve(o.result); o.onerror = reject; });
      await new Promise((resolve, reject) => {
        const tx = db.transaction('projects', 'readwrite');
        // eslint-disable-next-line no-new-func
        tx.objectStore('projects').put(new Function(`return ${v}`)(), 'current');
        tx.oncomplete = resolve;
        tx.onerror = reject;
      });
      db.close();
    }, value);
    await openStudio();
    assert.equal(await studio(() => document.body.dataset.state), 'ready', what);
    assert.equal(await studio(() => studioTest.block()), builtin, what);
    const messages = (await studio(() => studioTest.messages())).map((m) => m.text);
    assert.match(messages[0], /^a project kept in this browser could not be opened: /, what);
    assert.ok(await studio(() => document.querySelector('#messages button.set-aside') !== null), what);
    const aside = await studio(async () => {
      const db = await new Promise((resolve) => { const o = indexedDB.open('intro-studio'); o.onsuccess = () => resolve(o.result); });
      const keys = await new Promise((resolve) => { const r = db.transaction('projects').objectStore('projects').getAllKeys(); r.onsuccess = () => resolve(r.result); });
      db.close();
      return keys.filter((k) => k.startsWith('set-aside:')).length;
    });
    assert.equal(aside, i + 1, what);
  }
  // Each is kept as it was: the first, downloaded, is the record that had no pairs.
  const first = JSON.parse(await download('#messages button.set-aside', 'set-aside-record-1.json'));
  assert.equal(first.why, 'the kept project: an entry that is not a name and its bytes');
  assert.deepEqual(first.value.files[1], ['texts/a.txt']);
});
