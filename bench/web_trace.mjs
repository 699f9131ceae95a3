// Where the exported page's time goes while it plays: the CPU of every
// Chromium thread (from /proc) for N seconds, then a sampled profile of the
// page's main thread (the DevTools protocol's Profiler domain) for as long,
// and from both the split docs/development.md gives: the main thread's CPU
// (measured without the profiler, which slows it) shared out as the samples
// fall, beside every other thread's, which composite what the main thread
// drew.
//
//   node bench/web_trace.mjs [BUILD_DIR] [--seconds N] [--page FILE] [--profile FILE]
//
// BUILD_DIR (default build/default) holds intro.html, the built-in intro as
// `introkit export --html` writes it, and the page module's symbol map
// (emcc --emit-symbol-map), which names the WebAssembly functions; --page
// plays another page made from the same build.
// --profile writes the profile as a .cpuprofile that DevTools opens.
// Needs `npm ci` (playwright-core) and Debian's chromium.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { cpuByThread, launchChromium, openPlaying, sleep, threadTicks, total } from './browser_cpu.mjs';

const args = process.argv.slice(2);
let build = 'build/default', seconds = 10, profileOut = null, page = null;
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--seconds') seconds = Number(args[++i]);
  else if (args[i] === '--profile') profileOut = args[++i];
  else if (args[i] === '--page') page = resolve(args[++i]);
  else if (args[i] === '-h' || args[i] === '--help') {
    console.log(readFileSync(new URL(import.meta.url), 'utf8').split('\n').slice(0, 16).join('\n'));
    process.exit(0);
  } else if (args[i].startsWith('-')) {
    console.error(`web_trace.mjs: unknown option '${args[i]}' (see --help)`);
    process.exit(2);
  } else build = args[i];
}
if (!(seconds > 0)) {
  console.error('web_trace.mjs: --seconds takes a positive number');
  process.exit(2);
}
build = resolve(build);
page ??= join(build, 'intro.html');
if (!existsSync(page)) {
  console.error(`web_trace.mjs: ${page} is missing; build with emscripten installed`);
  process.exit(1);
}

// WebAssembly function index -> name, from the build that made the page.
const names = new Map();
for (const dir of ['web-page/src/platform/web', 'src/platform/web']) {
  const map = join(build, dir, 'intro_web.js.symbols');
  if (!existsSync(map)) continue;
  for (const line of readFileSync(map, 'utf8').split('\n')) {
    const at = line.indexOf(':');
    // Names are mangled C++ with their punctuation written \xx.
    const name = line.slice(at + 1).replace(/\\([0-9a-f]{2})/g, (_, hex) => String.fromCharCode(parseInt(hex, 16)));
    if (at > 0) names.set(Number(line.slice(0, at)), name);
  }
  break;
}
const wasmName = (frame) => {
  const index = /wasm-function\[(\d+)\]/.exec(frame.functionName);
  return index ? names.get(Number(index[1])) ?? frame.functionName : frame.functionName;
};

// ASYNCIFY's runtime in the module's script, and its functions in the module.
const ASYNCIFY_JS = new Set(['handleSleep', 'handleAsync', 'maybeStopUnwind', 'doRewind', 'allocateData',
                             'setDataHeader', 'setDataRewindFunc', 'getDataRewindFunc', 'whenDone',
                             'runAndAbortIfError', 'ret.<computed>', 'host_sleep_until', 'host_hold']);
// The host's scaling: the snapshot made into the canvas's pixels at the size
// shown; and the drawing: the page's calls that put them on the canvas.
const SCALING_WASM = /to_rgba|SharpPicture|CanvasPicture|web_picture/;
const DRAWING_WASM = /host_present/;
const DRAWING_JS = new Set(['present', 'putImageData', 'drawImage', 'set', 'host_present', 'draw']);

function category(frame) {
  const name = frame.functionName;
  if (name === '(idle)') return 'idle';
  if (name === '(program)') return 'browser work on the main thread';
  if (name === '(garbage collector)') return 'garbage collection';
  if (frame.url.startsWith('wasm://') || /^wasm-function\[/.test(name)) {
    const real = wasmName(frame);
    if (/asyncify/i.test(real)) return 'ASYNCIFY unwind and rewind';
    if (SCALING_WASM.test(real)) return 'scaling (the sharp picture, WebAssembly)';
    if (DRAWING_WASM.test(real)) return 'drawing into the canvas';
    return 'engine (WebAssembly)';
  }
  if (name === 'js-to-wasm' || name === 'wasm-to-js') return 'calls between script and WebAssembly';
  if (ASYNCIFY_JS.has(name)) return 'ASYNCIFY unwind and rewind';
  if (DRAWING_JS.has(name)) return 'drawing into the canvas';
  if (name === '_emscripten_memcpy_big' || name === '_emscripten_get_now') return 'engine (WebAssembly)';
  return 'page script and timers';
}

const chromium = await launchChromium();
try {
  const tab = await openPlaying(chromium.browser, page);
  await sleep(2000);
  const before = threadTicks(chromium.pid);
  const t0 = performance.now();
  await sleep(seconds * 1000);
  const after = threadTicks(chromium.pid);
  const wall = (performance.now() - t0) / 1000;
  const cdp = await tab.context().newCDPSession(tab);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 250 });
  await cdp.send('Profiler.start');
  await sleep(seconds * 1000);
  const { profile } = await cdp.send('Profiler.stop');
  const shown = await tab.evaluate(() => document.body.dataset.state);
  if (shown !== 'playing') throw new Error(`the page stopped playing (${shown})`);
  if (profileOut) writeFileSync(profileOut, JSON.stringify(profile));

  const byThread = cpuByThread(before, after, wall);
  const nodes = new Map(profile.nodes.map((n) => [n.id, n]));
  const split = new Map(), functions = new Map();
  let sampled = 0;
  for (let i = 0; i < profile.samples.length; i++) {
    const dt = (profile.timeDeltas[i + 1] ?? 0) / 1e6;
    const frame = nodes.get(profile.samples[i]).callFrame;
    const what = category(frame);
    split.set(what, (split.get(what) ?? 0) + dt);
    if (what !== 'idle') {
      const name = frame.url.startsWith('wasm://') ? wasmName(frame) : frame.functionName || '(anonymous)';
      functions.set(name, (functions.get(name) ?? 0) + dt);
    }
    sampled += dt;
  }

  const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  console.log(`the exported page at 960 x 720 for ${wall.toFixed(1)} s, load average ${load}`);
  console.log(`\nCPU-s per s by thread (all of Chromium's processes: ${total(byThread).toFixed(3)})`);
  for (const [name, cpu] of byThread) if (cpu >= 0.0005) console.log(`  ${name.padEnd(44)} ${cpu.toFixed(3)}`);
  console.log(`\nthe page's main thread in the next ${sampled.toFixed(1)} s, sampled every 250 us, per second shown`);
  for (const [what, s] of [...split].sort((a, b) => b[1] - a[1])) {
    console.log(`  ${what.padEnd(44)} ${(s / sampled).toFixed(3)} s/s  ${(100 * s / sampled).toFixed(1)} %`);
  }
  // The split: the main thread's measured CPU shared out by its busy
  // samples, and the other threads as they are.
  const mainCpu = byThread.get('renderer main') ?? 0;
  const busy = sampled - (split.get('idle') ?? 0);
  console.log('\nthe split, CPU-s per displayed s');
  for (const [what, s] of [...split].sort((a, b) => b[1] - a[1])) {
    if (what !== 'idle') console.log(`  ${what.padEnd(44)} ${(mainCpu * s / busy).toFixed(3)}`);
  }
  console.log(`  ${'compositing and the rest (other threads)'.padEnd(44)} ${(total(byThread) - mainCpu).toFixed(3)}`);
  console.log(`  ${'main thread idle'.padEnd(44)} ${(1 - mainCpu).toFixed(3)}`);
  console.log('\nbusiest functions on the main thread (ms per s)');
  for (const [name, s] of [...functions].sort((a, b) => b[1] - a[1]).slice(0, 15)) {
    console.log(`  ${name.slice(0, 64).padEnd(64)} ${(1000 * s / sampled).toFixed(2)}`);
  }
} finally {
  await chromium.close();
}
