// The studio with a 12-megapixel photo: how long the page takes to build it,
// and from a change to the restarted preview, in Debian's chromium and
// firefox-esr; beside it introkit build of the same sources, and introkit
// watch from a save to the restarted player.
//
//   node bench/studio_bench.mjs [BUILD_DIR] [PHOTO]   (default build/ci; needs npm ci and ImageMagick)
//
// PHOTO, when given, is the JPEG taken instead of the 12-megapixel one the
// bench makes (the walk-through's photo at 4000 x 3000 with noise).
//
// Figures per browser, each the median (and best) of RUNS:
//   picture placed   a build that decodes, fits and quantises the photo (dither toggled);
//   text edit        a character typed into a scroll text, to the preview's first picture
//                    of the new show (the picture comes from the memo);
//   setting edit     dither toggled, to the preview's first picture (the photo placed anew).
// Natively: introkit build (a process of its own, the photo decoded every time), and
// introkit watch --poll-ms 20 from a save of a text, or of the manifest's dither, to the
// player started on the new block.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const build = resolve(process.argv[2] || 'build/ci');
const source = resolve(new URL('..', import.meta.url).pathname);
const KIT = join(build, 'apps/introkit');
const RUNS = 7;
const BROWSERS = {
  chromium: { browser: 'chrome', executablePath: process.env.INTRO_CHROMIUM || '/usr/bin/chromium',
              args: ['--no-sandbox', '--disable-gpu', '--disable-background-timer-throttling'] },
  firefox: { browser: 'firefox', protocol: 'webDriverBiDi', executablePath: process.env.INTRO_FIREFOX || '/usr/bin/firefox-esr' },
};

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const show = (xs) => `${Math.round(median(xs))} ms (best ${Math.round(Math.min(...xs))})`;

const dir = mkdtempSync(join(tmpdir(), 'studio-bench-'));
const photo = join(dir, 'photo.jpg');
if (process.argv[3]) {
  copyFileSync(resolve(process.argv[3]), photo);
} else {
  execFileSync('bash', [join(source, 'tools/walkthrough_photo.sh'), join(dir, 'small.jpg')]);
  execFileSync('convert', [join(dir, 'small.jpg'), '-resize', '4000x3000!', '-attenuate', '0.4', '+noise', 'Gaussian',
                           '-quality', '90', photo]);
}
const photoBytes = readFileSync(photo).length;
const photoSize = execFileSync('identify', ['-format', '%w x %h', photo], { encoding: 'utf8' });

// The page: introkit new's project with the photo, then the edits.
async function inPage(name) {
  const browser = await puppeteer.launch({ ...BROWSERS[name], headless: true });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 900 });
    await page.goto(`${pathToFileURL(join(build, 'studio.html')).href}?test`);
    await page.waitForFunction(() => window.studioTest && studioTest.lastBuild(), { timeout: 30000 });
    await page.click('#start-new');
    const n = await page.evaluate(() => studioTest.lastBuild().n);
    await (await page.$('#open-files')).uploadFile(photo);
    await page.waitForFunction((k) => studioTest.lastBuild().n > k, { timeout: 60000 }, n);
    // A change made in the page, timed to the frame's word that the new show is on the screen.
    const timed = (change) => page.evaluate(async (c) => {
      const editor = document.getElementById('editor');
      const shown = new Promise((done) => {
        const on = (e) => { if (e.data && e.data.intro === 'shown') { removeEventListener('message', on); done(); } };
        addEventListener('message', on);
      });
      const t0 = performance.now();
      if (c === 'text') editor.value += 'x';
      else editor.value = editor.value.replace(/dither = (true|false)/, (_, v) => `dither = ${v === 'true' ? 'false' : 'true'}`);
      editor.dispatchEvent(new Event('input'));
      await shown;
      return { restart: performance.now() - t0, build: studioTest.lastBuild().ms, ok: studioTest.lastBuild().ok };
    }, change);
    const result = { text: [], textBuild: [], setting: [], placed: [] };
    for (const [change, file, restarts, builds] of [['text', 'texts/scroller2.txt', result.text, result.textBuild],
                                                     ['setting', 'intro.toml', result.setting, result.placed]]) {
      await page.click(`#files button[data-path="${file}"]`);
      for (let i = 0; i < RUNS; i++) {
        const r = await timed(change);
        if (!r.ok) throw new Error(`a ${change} edit was refused`);
        restarts.push(r.restart);
        builds.push(r.build);
        await sleep(100);
      }
    }
    return result;
  } finally {
    await browser.close();
  }
}

// introkit new's project with the photo, on disk.
const project = join(dir, 'native');
execFileSync(KIT, ['new', project]);
copyFileSync(photo, join(project, 'photo.jpg'));
const manifest = join(project, 'intro.toml');
writeFileSync(manifest, readFileSync(manifest, 'utf8').replace('file = "picture.png"', 'file = "photo.jpg"'));

function nativeBuild() {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = process.hrtime.bigint();
    const r = spawnSync(KIT, ['build', manifest, '-o', join(dir, 'native.block')], { encoding: 'utf8' });
    if (r.status !== 0) throw new Error(r.stderr);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  return times;
}

// introkit watch with a stand-in player that notes when it was started.
async function nativeWatch() {
  const started = join(dir, 'started');
  const player = join(dir, 'player.sh');
  writeFileSync(player, `#!/bin/sh\ndate +%s%N >> '${started}'\nexec sleep 600\n`);
  chmodSync(player, 0o755);
  const watch = spawn(KIT, ['watch', manifest, '--poll-ms', '20', '--player', player], { stdio: 'ignore' });
  const starts = () => (existsSync(started) ? readFileSync(started, 'utf8').trim().split('\n').map(Number) : []);
  const waitStart = async (count) => {
    for (let i = 0; i < 3000 && starts().length < count; i++) await sleep(5);
    return starts()[count - 1];
  };
  try {
    await waitStart(1);
    const result = { text: [], setting: [] };
    const text = join(project, 'texts', 'scroller2.txt');
    for (const [kind, file, edit] of [['text', text, (s) => s + 'x'],
                                      ['setting', manifest, (s) => s.replace(/dither = (true|false)/, (_, v) => `dither = ${v === 'true' ? 'false' : 'true'}`)]]) {
      for (let i = 0; i < RUNS; i++) {
        const count = starts().length;
        await sleep(300);
        const t0 = BigInt(Date.now()) * 1000000n;
        writeFileSync(file, edit(readFileSync(file, 'utf8')));
        const at = await waitStart(count + 1);
        result[kind].push(Number(BigInt(at) - t0) / 1e6);
      }
    }
    return result;
  } finally {
    watch.kill('SIGINT');
  }
}

try {
  console.log(`${process.argv[3] ? 'the photo' : '12-megapixel JPEG'} (${photoSize}, ${photoBytes.toLocaleString('en')} bytes), ` +
              'introkit new\'s manifest (fit cover, colours 0-159, dither)');
  for (const name of Object.keys(BROWSERS)) {
    const r = await inPage(name);
    console.log(`${name}: picture placed ${show(r.placed)}; change to restarted preview: text edit ${show(r.text)} ` +
                `(its build ${show(r.textBuild)}), dither edit ${show(r.setting)}`);
  }
  console.log(`native introkit build (whole process): ${show(nativeBuild())}`);
  const w = await nativeWatch();
  console.log(`native introkit watch --poll-ms 20, save to player started: text edit ${show(w.text)}, dither edit ${show(w.setting)}`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
