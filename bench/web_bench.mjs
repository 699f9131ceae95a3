// Refreshes per second of the engine in the browser (the page's WebAssembly
// module in Debian's chromium, the timeline stepped without pacing) beside
// the native headless player on the same run.
//
//   node bench/web_bench.mjs [BUILD_DIR]       (default build/default; needs npm ci)
//
// Three figures for a keystroke at refresh 20,000: the native player
// (`intro --headless --key-at 20000`), the module running to the end in one
// go (no snapshot held, none drawn), and the module stepped one refresh at a
// time (each refresh held, converted to RGBA and drawn on the canvas).
import { spawnSync } from 'node:child_process';
import { resolve } from 'node:path';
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
await browser.close();
const native = nativeRate();
const row = (what, rate) => console.log(`${what.padEnd(52)} ${Math.round(rate).toLocaleString('en').padStart(9)} refreshes/s` +
                                        `  ${(rate / native).toFixed(2)} x native`);
row('native, intro --headless', native);
row('wasm in chromium, one run to the end', best(oneGo));
row('wasm in chromium, stepped and drawn refresh by refresh', best(stepped));
