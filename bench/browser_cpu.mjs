// Chromium for the page's cost benchmarks (web_cost.mjs, web_trace.mjs):
// launched through playwright-core with its process id known, so that every
// process it starts and every thread in them can be read from /proc.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

let playwright;
try {
  playwright = await import('playwright-core');
} catch {
  throw new Error('playwright-core is missing: run `npm ci` in the source folder');
}

export const TICKS_PER_S = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// The way the page's tests run it: headless, software compositing, nothing
// in the background.
export async function launchChromium() {
  const server = await playwright.chromium.launchServer({
    executablePath: process.env.INTRO_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
           '--disable-sync'],
  });
  const browser = await playwright.chromium.connect(server.wsEndpoint());
  return {
    browser,
    pid: server.process().pid,
    async close() {
      await browser.close().catch(() => {});
      await server.close();
    },
  };
}

// The fields after the command name in /proc/PID/stat (or a task's), from
// state on: field 14 of proc(5) (utime) is [11].
function statFields(path) {
  const s = readFileSync(path, 'utf8');
  return { name: s.slice(s.indexOf('(') + 1, s.lastIndexOf(')')), fields: s.slice(s.lastIndexOf(')') + 2).split(' ') };
}

// `root` and every process below it.
export function processTree(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const parent = Number(statFields(`/proc/${entry}/stat`).fields[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch { /* gone meanwhile */ }
  }
  const all = [];
  for (const todo = [root]; todo.length > 0;) {
    const pid = todo.pop();
    all.push(pid);
    todo.push(...(children.get(pid) ?? []));
  }
  return all;
}

// CPU clock ticks (user + system) so far of every thread under `root`, keyed
// "pid/tid", each with what it is: Chromium's process type (browser,
// renderer, gpu-process, utility) and the thread's name.
export function threadTicks(root) {
  const threads = new Map();
  for (const pid of processTree(root)) {
    try {
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const process = /--type=([a-z-]+)/.exec(cmdline)?.[1] ?? (pid === root ? 'browser' : 'other');
      for (const tid of readdirSync(`/proc/${pid}/task`)) {
        const { name, fields } = statFields(`/proc/${pid}/task/${tid}/stat`);
        threads.set(`${pid}/${tid}`, { process, thread: tid === String(pid) ? 'main' : name,
                                       ticks: Number(fields[11]) + Number(fields[12]) });
      }
    } catch { /* gone meanwhile */ }
  }
  return threads;
}

// CPU seconds per second between two threadTicks readings `seconds` apart,
// summed by process type and thread name, largest first.
export function cpuByThread(before, after, seconds) {
  const sums = new Map();
  for (const [key, t] of after) {
    const ticks = t.ticks - (before.get(key)?.ticks ?? 0);
    if (ticks <= 0) continue;
    const name = `${t.process} ${t.thread}`;
    sums.set(name, (sums.get(name) ?? 0) + ticks / TICKS_PER_S / seconds);
  }
  return new Map([...sums].sort((a, b) => b[1] - a[1]));
}

export const total = (byThread) => [...byThread.values()].reduce((a, b) => a + b, 0);

// Opens `page` (a file) in a viewport where the screen is 960 x 720, as the
// native window's default; resolves once it plays.
export async function openPlaying(browser, page, query = '') {
  const context = await browser.newContext({ viewport: { width: 1024, height: 800 } });
  const tab = await context.newPage();
  await tab.goto(`${pathToFileURL(page).href}${query ? `?${query}` : ''}`);
  await tab.waitForFunction(() => document.body.dataset.state === 'playing', null, { timeout: 30000 });
  const size = await tab.evaluate(() => {
    const box = document.getElementById('screen').getBoundingClientRect();
    return `${Math.round(box.width * devicePixelRatio)}x${Math.round(box.height * devicePixelRatio)}`;
  });
  if (size !== '960x720') throw new Error(`the page shows its screen at ${size}, not 960x720`);
  return tab;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
