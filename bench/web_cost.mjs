// What the exported page costs beside the native window, in the same minutes:
// the browser's CPU seconds per displayed second (every Chromium process,
// headless with software compositing, the screen at 960 x 720) and the
// window player's (`intro` in a 960 x 720 window in Xvfb, with the X server's
// own share), measured side by side over the same seconds, then their ratio.
//
//   node bench/web_cost.mjs [BUILD_DIR] [--seconds N] [--runs N] [--page FILE] [--threads]
//
// BUILD_DIR (default build/default) holds apps/intro and intro.html, the
// built-in intro as `introkit export --html` writes it; --page plays another
// exported page instead. Each run starts both afresh, lets them settle for
// two seconds and measures N seconds (default 20); --runs (default 3).
// --threads adds the browser's CPU by process and thread.
// Needs `npm ci` (playwright-core), Debian's chromium, Xvfb and xdotool.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { cpuByThread, launchChromium, openPlaying, sleep, threadTicks, TICKS_PER_S, total } from './browser_cpu.mjs';

const usage = () => readFileSync(new URL(import.meta.url), 'utf8').split('\n').slice(0, 15).join('\n');
const args = process.argv.slice(2);
let build = 'build/default', seconds = 20, runs = 3, page = null, threads = false;
for (let i = 0; i < args.length; i++) {
  const number = () => {
    const n = Number(args[++i]);
    if (!Number.isFinite(n) || n <= 0) fail(`${args[i - 1]} takes a positive number, not '${args[i]}'`, 2);
    return n;
  };
  if (args[i] === '--seconds') seconds = number();
  else if (args[i] === '--runs') runs = Math.round(number());
  else if (args[i] === '--page') page = args[++i];
  else if (args[i] === '--threads') threads = true;
  else if (args[i] === '-h' || args[i] === '--help') {
    console.log(usage());
    process.exit(0);
  } else if (args[i].startsWith('-')) fail(`unknown option '${args[i]}' (see --help)`, 2);
  else build = args[i];
}
function fail(message, code = 1) {
  console.error(`web_cost.mjs: ${message}`);
  process.exit(code);
}
build = resolve(build);
const player = join(build, 'apps/intro');
page = resolve(page ?? join(build, 'intro.html'));
if (!existsSync(player)) fail(`${player} is missing: build first`);
if (!existsSync(page)) fail(`${page} is missing: build with emscripten installed, or pass --page`);
for (const tool of ['Xvfb', 'xdotool']) {
  if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) fail(`${tool} is not installed (tools/packages/test.txt)`);
}

// utime + stime of a process, all its threads, in clock ticks.
const ticksOf = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(fields[11]) + Number(fields[12]);
};
const peakMiB = (pid) => Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

// One X server for the window, on a display number it picks itself.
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

async function startWindow(display) {
  const env = { ...process.env, DISPLAY: display };
  for (const name of ['SDL_RENDER_DRIVER', 'SDL_FRAMEBUFFER_ACCELERATION', 'SDL_VIDEODRIVER', 'WAYLAND_DISPLAY']) {
    delete env[name];
  }
  // Without sound, as the page plays until its sound button is pressed.
  const child = spawn(player, ['--mute'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  child.ended = new Promise((done) => child.on('exit', done));
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const found = spawnSync('timeout', ['30', 'xdotool', 'search', '--sync', '--onlyvisible', '--name', '^intro$'],
                          { env, encoding: 'utf8' });
  if (found.status !== 0) throw new Error(`the window player opened no window: ${err}`);
  return child;
}

const x = await startXvfb();
const chromium = await launchChromium();
const results = [];
try {
  const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  console.log(`page ${page}\nwindow ${player} in Xvfb ${x.display}; ${runs} runs of ${seconds} s, side by side`);
  for (let run = 1; run <= runs; run++) {
    const window = await startWindow(x.display);
    const tab = await openPlaying(chromium.browser, page);
    await sleep(2000);
    const before = { page: threadTicks(chromium.pid), window: ticksOf(window.pid), x: ticksOf(x.process.pid),
                     at: performance.now(), load: load() };
    await sleep(seconds * 1000);
    const wall = (performance.now() - before.at) / 1000;
    const after = { page: threadTicks(chromium.pid), window: ticksOf(window.pid), x: ticksOf(x.process.pid) };
    const rss = peakMiB(window.pid);
    const state = await tab.evaluate(() => document.body.dataset.state);
    window.kill('SIGINT');
    await tab.context().close();
    if (state !== 'playing') throw new Error(`the page stopped playing (${state})`);
    const byThread = cpuByThread(before.page, after.page, wall);
    const r = { page: total(byThread), player: (after.window - before.window) / TICKS_PER_S / wall,
                x: (after.x - before.x) / TICKS_PER_S / wall, rss, load: before.load };
    r.ratio = r.page / (r.player + r.x);
    results.push(r);
    console.log(`run ${run}: page ${r.page.toFixed(3)}  window ${r.player.toFixed(3)} + X server ${r.x.toFixed(3)}` +
                ` = ${(r.player + r.x).toFixed(3)} CPU-s/s  ratio ${r.ratio.toFixed(2)}` +
                `  window peak ${r.rss.toFixed(0)} MiB  load ${r.load}`);
    if (threads) {
      for (const [name, cpu] of byThread) if (cpu >= 0.0005) console.log(`         ${name.padEnd(40)} ${cpu.toFixed(3)}`);
    }
    await window.ended;
  }
} finally {
  await chromium.close();
  x.process.kill();
}
const range = (key, digits = 3) => {
  const values = results.map((r) => r[key]);
  return `${Math.min(...values).toFixed(digits)} to ${Math.max(...values).toFixed(digits)}`;
};
console.log(`\npage, browser CPU-s per displayed s:            ${range('page')}`);
console.log(`window player, CPU-s per displayed s:          ${range('player')} (X server ${range('x')})`);
console.log(`page / (window + X server):                    ${range('ratio', 2)} (goal at most 2)`);
