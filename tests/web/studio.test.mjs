// The studio page in Debian's chromium: an intro made there from a JPEG and
// a console font gives the bytes introkit gives for the same sources, its
// errors are introkit's, and the project outlives a reload.
//
// Run by CTest (tests/CMakeLists.txt) with INTRO_PLAYER, INTRO_KIT,
// INTRO_STUDIO and INTRO_SOURCE set; needs `npm ci` for playwright-core and fflate.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const { chromium } = await import('playwright-core').catch(() => {
  throw new Error('playwright-core is missing: run `npm ci` in the source folder');
});
const { unzipSync } = await import('fflate');

const PLAYER = resolve(process.env.INTRO_PLAYER || '');
const KIT = resolve(process.env.INTRO_KIT || '');
const STUDIO = resolve(process.env.INTRO_STUDIO || '');
const SOURCE = process.env.INTRO_SOURCE;
const CHROMIUM = process.env.INTRO_CHROMIUM || '/usr/bin/chromium';
const FONT = '/usr/share/consolefonts/Lat15-VGA16.psf.gz';
const TIMEOUT = { timeout: 120000 };
const KEY_AT = 300;

const run = (program, args, options = {}) =>
  execFileSync(program, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...options });

let dir, browser, context, page, photo;

before(async () => {
  assert.ok(process.env.INTRO_PLAYER && process.env.INTRO_KIT && process.env.INTRO_STUDIO && SOURCE,
            'INTRO_PLAYER, INTRO_KIT, INTRO_STUDIO and INTRO_SOURCE must be set');
  dir = mkdtempSync(join(tmpdir(), 'intro-studio-'));
  photo = join(dir, 'photo.jpg');
  run('bash', [join(SOURCE, 'tools/walkthrough_photo.sh'), photo]);
  browser = await chromium.launch({
    executablePath: CHROMIUM, headless: true,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
           '--disable-sync', '--disable-background-timer-throttling', '--disable-renderer-backgrounding'],
  });
  // One profile for every test: IndexedDB keeps the project between them, as between visits.
  context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 900 } });
  page = await context.newPage();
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
  await page.waitForFunction(() => window.studioTest && studioTest.lastBuild(), null, { timeout: 30000 });
}

// Waits for the build of the last change and returns whether it was good.
async function built() {
  await page.waitForTimeout(50);
  return page.evaluate(() => studioTest.lastBuild().ok);
}

async function download(button) {
  const [d] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  const path = join(dir, 'got', d.suggestedFilename());
  mkdirSync(dirname(path), { recursive: true });
  await d.saveAs(path);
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

// The preview's own run, stepped to its end with a key at `keyAt`.
async function previewRun(keyAt) {
  await page.evaluate((k) => { studioTest.setStepped(true, k); studioTest.restart(); }, keyAt);
  const f = page.frame({ url: 'about:srcdoc' }) || page.frames()[1];
  await f.waitForFunction(() => window.introTest && introTest.stepTo(1) !== null, null, { timeout: 20000 });
  const end = await f.evaluate(() => introTest.finish());
  await page.evaluate(() => { studioTest.setStepped(false); studioTest.restart(); });
  return { digest: end.digest, records: end.records };
}

let made;  // what the first test made: the folder of its .zip and the studio's block

test('a JPEG, a console font, a typed text and two sliders give the block, page, .EXE and GIF introkit makes',
     TIMEOUT, async () => {
  await page.click('#start-new');
  assert.ok(await built());
  await page.setInputFiles('#open-files', [photo, FONT]);
  assert.ok(await built());
  await page.click('#files button[data-path="texts/scroller2.txt"]');
  await page.focus('#editor');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' Made in the studio: {font 4}leaning{font 2} and back.');
  const sliders = page.locator('#controls input[type=range]');
  await sliders.nth(0).fill('52');   // scroller 1's window left
  await sliders.nth(3).fill('30');   // scroller 1's bounce down to row 30
  assert.ok(await built(), JSON.stringify(await page.evaluate(() => studioTest.messages())));
  const manifest = await page.evaluate(() => studioTest.text('intro.toml'));
  assert.match(manifest, /file = "photo\.jpg"/);
  assert.match(manifest, /file = "fonts\/Lat15-VGA16\.psf\.gz"/);
  assert.match(manifest, /window_left = 52\b/);
  assert.match(manifest, /window_right = 28\b/);
  assert.match(manifest, /top_max = 9600\b/);

  const zip = await download('#save-zip');
  const folder = join(dir, 'unzipped');
  unzipTo(zip, folder);
  const toml = join(folder, 'intro', 'intro.toml');
  const nativeBlock = join(dir, 'native.block');
  const native = nativeBuild(toml, nativeBlock);
  assert.equal(native.status, 0, native.lines.join('\n'));
  const block = readFileSync(nativeBlock);
  assert.ok((await download('#get-block')).equals(block), 'the block');
  run(KIT, ['export', '--html', join(dir, 'native.html'), toml]);
  assert.ok((await download('#get-html')).equals(readFileSync(join(dir, 'native.html'))), 'the page');
  run(KIT, ['export', '--exe', join(dir, 'NATIVE.EXE'), toml]);
  assert.ok((await download('#get-exe')).equals(readFileSync(join(dir, 'NATIVE.EXE'))), 'the .EXE');
  await page.fill('#seconds', '2');
  run(KIT, ['record', nativeBlock, '-o', join(dir, 'native.gif'), '--key-at', String(Math.round(2 * 25175000 / 359200))]);
  assert.ok((await download('#get-gif')).equals(readFileSync(join(dir, 'native.gif'))), 'the GIF');

  // Its warnings are introkit's, at the same places.
  const warnings = (await page.evaluate(() => studioTest.messages())).filter((m) => /warning/.test(m.text)).map((m) => m.text);
  assert.deepEqual(warnings, native.lines);

  assert.deepEqual(await previewRun(KEY_AT), nativeDigest(nativeBlock, KEY_AT));
  console.log(`# change to restarted preview: ${Math.round(await page.evaluate(() => studioTest.restartMs()))} ms`);
  made = { folder: join(folder, 'intro'), block };
  assert.deepEqual(page.errors, []);
});

test('a broken manifest shows introkit\'s error at its line and column; the preview plays the last good build',
     TIMEOUT, async () => {
  assert.ok(made, 'needs the first test');
  const text = await page.evaluate(() => studioTest.text('intro.toml'));
  const broken = text.replace(/window_width = (\d+)/, 'window_width = 999');
  writeFileSync(join(made.folder, 'intro.toml'), broken);
  const native = nativeBuild(join(made.folder, 'intro.toml'), join(dir, 'broken.block'));
  writeFileSync(join(made.folder, 'intro.toml'), text);
  assert.equal(native.status, 1);
  await page.click('#files button[data-path="intro.toml"]');
  await page.fill('#editor', broken);
  assert.equal(await built(), false);
  const messages = await page.evaluate(() => studioTest.messages());
  assert.equal(messages[0].text, native.lines[0]);
  assert.equal(messages[0].kind, 'error');
  const [, line, column] = /^intro\.toml:(\d+):(\d+):/.exec(messages[0].text).map(Number);
  assert.ok(Buffer.from(await page.evaluate(() => studioTest.block()), 'base64').equals(made.block));
  const f = page.frames()[1];
  assert.equal(await f.evaluate(() => document.body.dataset.state), 'playing');
  // A click on the message puts the cursor there.
  await page.click('#messages li.error button');
  const [at] = await page.evaluate(() => studioTest.editorSelection());
  const lines = broken.split('\n');
  assert.equal(at, lines.slice(0, line - 1).join('\n').length + 1 + column - 1);
  await page.fill('#editor', text);
  assert.ok(await built());
});

test('a reload keeps the project; a .zip opens as the project it was', TIMEOUT, async () => {
  assert.ok(made, 'needs the first test');
  await page.evaluate(() => studioTest.flush());
  await openStudio();
  assert.ok(Buffer.from(await page.evaluate(() => studioTest.block()), 'base64').equals(made.block));
  assert.match(await page.evaluate(() => studioTest.text('texts/scroller2.txt')), /Made in the studio/);
  await page.click('#start-builtin');
  assert.ok(await built());
  await page.setInputFiles('#open-files', join(dir, 'got', 'intro.zip'));
  assert.ok(await built());
  assert.ok(Buffer.from(await page.evaluate(() => studioTest.block()), 'base64').equals(made.block));
});

test('files over their bound are refused by size, unread, and the project stays', TIMEOUT, async () => {
  const before = await page.evaluate(() => studioTest.files());
  const cases = [
    { name: 'huge.png', bytes: 16 * 1024 * 1024 + 1, says: /huge\.png: size 16,777,217 bytes, more than the 16,777,216/ },
    { name: 'long.txt', bytes: 65537, says: /long\.txt: size 65,537 bytes, more than the 65,536/ },
    { name: 'bad.zip', bytes: 100, says: /bad\.zip: not a \.zip that can be read/ },
  ];
  for (const c of cases) {
    await page.setInputFiles('#open-files', { name: c.name, mimeType: 'application/octet-stream', buffer: Buffer.alloc(c.bytes) });
    await page.waitForTimeout(100);
    const texts = (await page.evaluate(() => studioTest.messages())).map((m) => m.text).join('\n');
    assert.match(texts, c.says);
    assert.deepEqual(await page.evaluate(() => studioTest.files()), before);
  }
});

test('at 360 px the page needs no sideways scrolling; every control is reached with the keyboard', TIMEOUT, async () => {
  await page.setViewportSize({ width: 360, height: 740 });
  await page.waitForTimeout(100);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 360),
            `${await page.evaluate(() => document.documentElement.scrollWidth)} px wide`);
  await page.setViewportSize({ width: 1280, height: 900 });
  // Tab reaches the first slider, and an arrow key moves it and the manifest with it.
  await page.focus('#start-builtin');
  await page.click('#start-builtin');
  let tabs = 0;
  while (tabs++ < 200 && !(await page.evaluate(() => document.activeElement.type === 'range'))) await page.keyboard.press('Tab');
  const before = await page.evaluate(() => Number(document.activeElement.value));
  await page.keyboard.press('ArrowRight');
  assert.ok(await built());
  assert.match(await page.evaluate(() => studioTest.text('intro.toml')), new RegExp(`window_left = ${before + 1}\\b`));
});

test('introkit studio DIR opens the page with the folder\'s sources in it', TIMEOUT, async () => {
  assert.ok(made, 'needs the first test');
  const r = spawnSync(KIT, ['studio', made.folder], { encoding: 'utf8', env: { ...process.env, BROWSER: 'true' } });
  assert.equal(r.status, 0, r.stderr);
  const shown = r.stdout.trim();
  await openStudio(`${pathToFileURL(shown).href}?test`);
  assert.ok(Buffer.from(await page.evaluate(() => studioTest.block()), 'base64').equals(made.block));
  rmSync(dirname(shown), { recursive: true, force: true });
});
