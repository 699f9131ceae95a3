// What the page's browser tests share: the programs under test, the native
// player's view of a run, Debian's chromium, a local HTTP server.
//
// The tests run under CTest (tests/CMakeLists.txt) with INTRO_PLAYER,
// INTRO_KIT and INTRO_PAGE set; playwright-core comes from `npm ci` in the
// source folder.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { basename, join } from 'node:path';
import { pathToFileURL } from 'node:url';

// A part this machine lacks skips the whole file, saying what brings it
// (CTest reads the "skipped: " line as a skip).
export function skipUnless(have, why) {
  if (have) return;
  console.log(`skipped: ${why}`);
  process.exit(0);
}

const playwright = await import('playwright-core').catch(() => null);
skipUnless(playwright, 'playwright-core is missing: run `npm ci` in the source folder (bash tools/test.sh does)');
const { chromium } = playwright;

export const PLAYER = process.env.INTRO_PLAYER;
export const KIT = process.env.INTRO_KIT;
export const PAGE = process.env.INTRO_PAGE;
assert.ok(PLAYER && KIT && PAGE, 'INTRO_PLAYER, INTRO_KIT and INTRO_PAGE must be set');
const CHROMIUM = process.env.INTRO_CHROMIUM || '/usr/bin/chromium';
skipUnless(existsSync(CHROMIUM), `${CHROMIUM} is missing: install Debian's chromium (bash tools/test.sh does)`);
export const BLOCK_BYTES = 105885;
export const TIMEOUT = { timeout: 60000 };  // a page that never ends its show fails instead of hanging

export const run = (program, args) =>
  execFileSync(program, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

// What `intro --headless --digest` says about a run.
export function nativeRun(block, keyAt) {
  const args = ['--headless', '--key-at', String(keyAt), '--digest'];
  if (block) args.push('--block', block);
  const r = spawnSync(PLAYER, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  const m = /trace digest ([0-9a-f]{16}), (\d+) refreshes/.exec(r.stderr);
  assert.ok(r.status === 0 && m, `intro ${args.join(' ')}: ${r.stderr}`);
  return { digest: m[1], records: Number(m[2]), console: r.stdout };
}

export const fileUrl = (path, query) => `${pathToFileURL(path).href}?${query}`;

// Debian's chromium without a GPU, its timers not slowed in the background.
export function launch(args = []) {
  return chromium.launch({
    executablePath: CHROMIUM, headless: true,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
           '--disable-sync', '--disable-background-timer-throttling', '--disable-renderer-backgrounding', ...args],
  });
}

// Opens `url` in a new page of `where` (a browser or a context) and waits
// until the page has left its loading state; its errors are in page.errors.
export async function open(where, url, before = async () => {}) {
  const page = await where.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await before(page);
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.state !== 'loading', null, { timeout: 20000 });
  page.errors = errors;
  return page;
}

// Waits until a paced show has put refresh `n` on the canvas (70.086 a
// second), or has ended.
export const shownBy = (page, n) =>
  page.waitForFunction((r) => introHost.shown() >= r || document.body.dataset.state !== 'playing', n, { timeout: 20000 });

// Serves the files of `dir` by name; `routes` maps a name to a handler of
// its own. Every path asked for is in `requests`.
export async function serve(dir, routes = {}) {
  const requests = [];
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    requests.push(path);
    const name = basename(path);
    if (routes[name]) return routes[name](req, res);
    try {
      const body = readFileSync(join(dir, name));
      res.writeHead(200, { 'Content-Type': name.endsWith('.html') ? 'text/html' : 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () => {
      server.closeAllConnections();
      server.close();
    },
  };
}
