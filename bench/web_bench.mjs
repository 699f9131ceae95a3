// Refreshes per second of the engine in the browser (the page's WebAssembly
// module in Debian's chromium, the timeline stepped without pacing) beside
// the native headless player on the same run; then the time to the first
// picture of the page beside the native window's.
//
//   node bench/web_bench.mjs [BUILD_DIR]       (default build/default; needs npm ci)
//
// Three figures for a keystroke at refresh 20,000: the native player
// (`intro --headless --key-at 20000`), the module running to the end in one
// go (no snapshot held, none drawn), and the module stepped one refresh at a
// time (each refresh held, converted to RGBA and drawn on the canvas).
//
// The first picture, RUNS times each, the two in turn: from the page's
// navigation (the browser already running) and from the window player's
// start (`intro --mute` in Xvfb, 960 x 720) to the first refresh that is not
// black on the screen, and to the first colourful one (the fade-in at 90 %
// of the picture's brightness). The window's presents are timed by a
// preloaded library (bench/first_present.c, built here with cc), the page's
// by its own record of when each refresh reached the canvas. Needs Xvfb and
// cc besides.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const build = resolve(process.argv[2] || 'build/default');
const KEY_AT = 20000, STEPS = 5000, RUNS = 5;
const best = (xs) => Math.max(...xs);

function nativeRate() {
  const rates = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = process.hrtime.bigint();
    const r = spawnSync(`${build}/apps/intro`, ['--headless', '--key-at', String(KEY_AT)], { encoding: 'utf8' });
    const s = Number(process.hrtime.bigint() - t0) / 1e9;
    if (r.status !== 0) throw new Error(r.stderr);
    rates.push(KEY_AT / s);
  }
  return best(rates);
}

const browser = await chromium.launch({ executablePath: process.env.INTRO_CHROMIUM || '/usr/bin/chromium',
                                        headless: true, args: ['--disable-gpu'] });
async function page(query) {
  const p = await browser.newPage();
  await p.goto(`${pathToFileURL(`${build}/intro.html`).href}?${query}`);
  await p.waitForFunction(() => document.body.dataset.state === 'playing');
  return p;
}
const oneGo = [], stepped = [];
for (let i = 0; i < RUNS; i++) {
  const p = await page(`test&no-digest&key-at=${KEY_AT}`);
  oneGo.push(await p.evaluate(() => {
    const t0 = performance.now();
    const end = introTest.finish();
    return end.endRefresh / ((performance.now() - t0) / 1000);
  }));
  await p.close();
  const q = await page('test&no-digest');
  stepped.push(await q.evaluate((n) => {
    const t0 = performance.now();
    for (let r = 2; r <= n + 1; r++) introTest.stepTo(r);
    return n / ((performance.now() - t0) / 1000);
  }, STEPS));
  await q.close();
}
const native = nativeRate();
const row = (what, rate) => console.log(`${what.padEnd(52)} ${Math.round(rate).toLocaleString('en').padStart(9)} refreshes/s` +
                                        `  ${(rate / native).toFixed(2)} x native`);
row('native, intro --headless', native);
row('wasm in chromium, one run to the end', best(oneGo));
row('wasm in chromium, stepped and drawn refresh by refresh', best(stepped));

// --- the first picture ---------------------------------------------------------

const HZ = 25175000 / 359200;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const work = mkdtempSync(join(tmpdir(), 'web-bench-'));

// The refreshes of the built-in intro's fade-in: the first that is not black,
// and the first at 90 % of the brightness the picture then keeps.
function fadeRefreshes() {
  const trace = join(work, 'trace.bin');
  spawnSync(`${build}/apps/intro`, ['--headless', '--key-at', '300', '--trace', trace]);
  const bytes = readFileSync(trace), record = 4 + 768 + 64000;
  const brightness = (k) => {
    const at = k * record, dac = bytes.subarray(at + 4, at + 772), screen = bytes.subarray(at + 772, at + record);
    let sum = 0;
    for (let i = 0; i < screen.length; i++) sum += dac[3 * screen[i]] + dac[3 * screen[i] + 1] + dac[3 * screen[i] + 2];
    return sum;
  };
  const full = brightness(200);
  let first = 0;
  while (brightness(first) === 0) first++;
  let colourful = first;
  while (brightness(colourful) < 0.9 * full) colourful++;
  return { first: first + 1, colourful: colourful + 1 };  // refreshes count from 1
}

function startXvfb() {
  return new Promise((done, failed) => {
    const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let number = '';
    x.stdio[3].on('data', (d) => {
      number += d;
      if (number.includes('\n')) done({ process: x, display: `:${number.trim()}` });
    });
    x.on('exit', () => failed(new Error('Xvfb did not start')));
  });
}

// Seconds from the window player's start to refreshes `first` and
// `colourful` in its window. Its first present is the black of the new
// window, its second refresh 1 (the whole picture, the first time); after
// that a refresh whose picture did not change is not presented, so each
// present is matched to its refresh by when it came: refresh n is due
// (n - 1) / 70.086 s after refresh 1.
async function windowTimes(display, preload, fade, run) {
  const presents = join(work, `presents-${run}.txt`);
  const env = { ...process.env, DISPLAY: display, LD_PRELOAD: preload, INTRO_PRESENTS: presents };
  for (const name of ['SDL_RENDER_DRIVER', 'SDL_FRAMEBUFFER_ACCELERATION', 'SDL_VIDEODRIVER', 'WAYLAND_DISPLAY']) delete env[name];
  const t0 = process.hrtime.bigint();
  const child = spawn(`${build}/apps/intro`, ['--mute'], { env, stdio: 'ignore' });
  const ended = new Promise((done) => child.on('exit', done));
  await new Promise((done) => setTimeout(done, 1500 + 1000 * fade.colourful / HZ));
  child.kill('SIGINT');
  await ended;
  const times = readFileSync(presents, 'utf8').trim().split('\n').map((t) => Number(BigInt(t) - t0) / 1e9);
  const shown = (n) => times.slice(1).find((t) => t >= times[1] + (n - 1) / HZ - 0.003);
  return { first: shown(fade.first), colourful: shown(fade.colourful) };
}

// Seconds from the page's navigation to refreshes `first` and `colourful` on its canvas.
async function pageTimes(fade) {
  const p = await browser.newPage({ viewport: { width: 960, height: 800 } });
  await p.goto(pathToFileURL(`${build}/intro.html`).href);
  await p.waitForFunction((n) => introHost.shownTime(n) > 0, fade.colourful, { timeout: 20000 });
  const times = await p.evaluate((f) => [introHost.shownTime(f.first), introHost.shownTime(f.colourful)], fade);
  await p.close();
  return { first: times[0] / 1000, colourful: times[1] / 1000 };
}

const preload = join(work, 'first_present.so');
const cc = spawnSync('cc', ['-shared', '-fPIC', '-O2', '-o', preload, new URL('first_present.c', import.meta.url).pathname, '-ldl'],
                     { encoding: 'utf8' });
if (cc.status !== 0) throw new Error(`cc: ${cc.stderr}`);
const fade = fadeRefreshes();
const x = await startXvfb();
try {
  const windows = [], pages = [];
  await pageTimes(fade);  // the browser's first page costs more than the rest
  for (let i = 0; i < RUNS; i++) {
    windows.push(await windowTimes(x.display, preload, fade, i));
    pages.push(await pageTimes(fade));
  }
  const ms = (xs, key) => `${Math.round(1000 * median(xs.map((t) => t[key])))} ms`;
  const ratio = (key) => (median(pages.map((t) => t[key])) / median(windows.map((t) => t[key]))).toFixed(2);
  console.log(`first picture (refresh ${fade.first}, the first not black), median of ${RUNS}: page ${ms(pages, 'first')}, ` +
              `window ${ms(windows, 'first')}: ${ratio('first')} x the window`);
  console.log(`first colourful picture (refresh ${fade.colourful}, the fade-in at 90 %): page ${ms(pages, 'colourful')}, ` +
              `window ${ms(windows, 'colourful')}: ${ratio('colourful')} x the window`);
  console.log(`  each run, page / window (ms): ${pages.map((t, i) => `${Math.round(1000 * t.colourful)}/${Math.round(1000 * windows[i].colourful)}`).join(' ')}`);
} finally {
  x.process.kill();
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
