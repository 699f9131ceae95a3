// The page's music in Debian's chromium: the sound button starts the tune
// in step with the picture without ending the show, what the worklet puts
// out follows the native `intro --headless --audio` render of the same run
// and fades with the exit, a page with a 100 KB module stays small, every
// kind of module the page plays is exported and heard (up to the largest
// introkit takes), others are refused by name, and a tune that does not
// loop falls silent at its end.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeModule } from './modules.mjs';
import { KIT, PAGE, PLAYER, TIMEOUT, fileUrl, launch, open, run, shownBy } from './support.mjs';

const RATE = 48000;
const WINDOW = 480;  // samples of an envelope step: 10 ms

// A WAV's 16-bit stereo samples as one channel's floats.
function wavLeft(file) {
  const wav = readFileSync(file);
  const data = wav.indexOf('data', 12, 'latin1');
  const frames = wav.readUInt32LE(data + 4) / 4;
  const out = new Float32Array(frames);
  for (let i = 0; i < frames; i++) out[i] = wav.readInt16LE(data + 8 + 4 * i) / 32768;
  return out;
}

// Loudness in steps of WINDOW samples.
function envelope(samples) {
  const out = [];
  for (let i = 0; i + WINDOW <= samples.length; i += WINDOW) {
    let sum = 0;
    for (let j = i; j < i + WINDOW; j++) sum += samples[j] * samples[j];
    out.push(Math.sqrt(sum / WINDOW));
  }
  return out;
}

function correlation(a, b) {
  const n = Math.min(a.length, b.length);
  let ma = 0, mb = 0;
  for (let i = 0; i < n; i++) { ma += a[i]; mb += b[i]; }
  ma /= n; mb /= n;
  let ab = 0, aa = 0, bb = 0;
  for (let i = 0; i < n; i++) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) ** 2;
    bb += (b[i] - mb) ** 2;
  }
  return ab / Math.sqrt(aa * bb);
}

// Moves the volume slider as a hand would.
const setVolume = (page, value) => page.evaluate((v) => {
  const slider = document.getElementById('volume');
  slider.value = String(v);
  slider.dispatchEvent(new Event('input'));
}, value);

// Records what the page's music puts out, left channel, from now on: each
// render quantum's samples with the context frame it began at.
async function recordMusic(page) {
  await page.evaluate(async () => {
    const { context, gain, heardFrom } = await introTest.music();
    window.heardFrom = heardFrom;  // where the worklet took up the music, as it grows
    const code = 'registerProcessor("record", class extends AudioWorkletProcessor { process(inputs) {' +
                 ' if (inputs[0][0]) this.port.postMessage({ frame: currentFrame, samples: inputs[0][0].slice() });' +
                 ' return true; } });';
    await context.audioWorklet.addModule(`data:text/javascript;base64,${btoa(code)}`);
    const recorder = new AudioWorkletNode(context, 'record', { numberOfOutputs: 0 });
    window.recorded = [];
    window.recordedFrames = 0;
    // The refresh on screen when the first samples came: where the recording starts.
    recorder.port.onmessage = (e) => {
      if (window.recorded.length === 0) window.recordedFrom = introHost.shown();
      window.recorded.push(e.data);
      window.recordedFrames += e.data.samples.length;
    };
    gain.connect(recorder);
  });
  return () => page.evaluate(() => window.recorded.map((c) => ({ frame: c.frame, samples: Array.from(c.samples) })));
}

const samplesOf = (chunks) => Float32Array.from(chunks.flatMap((c) => c.samples));

let dir, browser, tune;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'intro-web-music-'));
  tune = join(dir, 'tune.mod');
  writeFileSync(tune, makeModule('mod', { sampleBytes: 100 * 1024 }));
  browser = await launch(['--autoplay-policy=user-gesture-required']);
});

after(async () => {
  await browser?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

describe('the sound button', () => {
  test('starts the music at the refresh on screen without ending the show; mute and volume are a gain', TIMEOUT,
       async () => {
    const page = await open(browser, fileUrl(PAGE, 'test&paced'));
    assert.ok(await page.isVisible('#sound'));
    assert.equal(await page.isVisible('#volume'), false);
    await shownBy(page, 35);
    await page.click('#sound');
    const { state, gain, running } = await page.evaluate(async () => {
      const out = await introTest.music();
      return { state: document.body.dataset.state, gain: out.gain.gain.value, running: out.context.state };
    });
    assert.deepEqual({ state, running }, { state: 'playing', running: 'running' });
    assert.equal(Math.fround(gain), Math.fround(0.8));  // the slider's 80
    await setVolume(page, 30);
    assert.equal(await page.evaluate(async () => (await introTest.music()).gain.gain.value), Math.fround(0.3));
    assert.equal(await page.textContent('#sound'), 'mute');
    await page.click('#sound');
    assert.equal(await page.evaluate(async () => (await introTest.music()).gain.gain.value), 0);
    assert.equal(await page.textContent('#sound'), 'sound on');
    assert.equal(await page.evaluate(() => document.body.dataset.state), 'playing');
    // A hidden tab holds the picture, and the sound with it. The context
    // suspends and resumes in its own time: its state is read once it has
    // changed (its statechange event).
    const hide = (hidden) => page.evaluate(async (h) => {
      const { context } = await introTest.music();
      const was = context.state;
      const changed = new Promise((resolve) => {
        const look = () => (context.state !== was ? resolve() : context.addEventListener('statechange', look, { once: true }));
        look();
      });
      Object.defineProperty(document, 'hidden', { value: h, configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
      await changed;
      return context.state;
    }, hidden);
    assert.equal(await hide(true), 'suspended');
    assert.equal(await hide(false), 'running');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('is not there for a block without music', TIMEOUT, async () => {
    const block = join(dir, 'plain.block');
    run(PLAYER, ['--dump-block', block]);
    const html = join(dir, 'plain.html');
    run(KIT, ['export', '--html', html, block]);
    const page = await open(browser, fileUrl(html, ''));
    assert.equal(await page.evaluate(() => document.body.dataset.state), 'playing');
    assert.equal(await page.isVisible('#sound'), false);
    assert.ok(statSync(html).size < 150 * 1024, `a page without music is ${statSync(html).size} bytes`);
    await page.close();
  });
});

test('the music follows the native render of the same run, and fades with the exit after the key', TIMEOUT,
     async (t) => {
  const KEY_AT = 420;
  const wav = join(dir, 'native.wav');
  run(PLAYER, ['--headless', '--key-at', String(KEY_AT), '--audio', wav]);
  const native = wavLeft(wav);
  const page = await open(browser, fileUrl(PAGE, `test&paced&key-at=${KEY_AT}`));
  await page.click('#sound');
  await setVolume(page, 100);
  const recorded = await recordMusic(page);
  await page.waitForFunction(() => document.body.dataset.state === 'ended', null, { timeout: 20000 });
  // On to half a second past the native render's end.
  // Refresh n begins with sample floor((n - 1) x 689,664 / 1,007).
  const firstSample = (n) => Math.floor((n - 1) * 689664 / 1007);
  const from = firstSample(await page.evaluate(() => window.recordedFrom));
  await page.waitForFunction((n) => window.recordedFrames >= n, native.length - from + RATE / 2, { timeout: 10000 });
  const chunks = await recorded();
  const mine = envelope(samplesOf(chunks));
  // The native render's samples the recording holds: from each context frame
  // where the worklet took up the music (its start, and a jump where the
  // picture had moved away from the sound, as a busy machine's audio clock
  // makes it) on from that sample. The envelopes say whether it played them.
  // Before it first takes it up (it has not yet heard where the picture is)
  // it plays nothing, and after a jump back it is silent until it comes to
  // the refresh it had decoded.
  const takenUp = await page.evaluate(async () => (await introTest.music()).heardFrom);
  assert.ok(takenUp.length > 0, 'the worklet never took up the music');
  const takeAt = (frame) => takenUp.filter((f) => f.frame <= frame).at(-1);
  const refreshStart = (s) => {  // the first sample of the refresh that holds sample s
    const n = Math.floor(s * 1007 / 689664) + 1;
    return firstSample(n + 1) <= s ? firstSample(n + 1) : firstSample(n);
  };
  const played = [];
  let end = null;  // the envelope step where the native render ends
  let decoded = -1;  // the furthest sample played
  for (const c of chunks) {
    const take = takeAt(c.frame);
    for (let i = 0; i < c.samples.length; i++) {
      const s = take ? take.sample + (c.frame + i - take.frame) : -1;
      if (end === null && s >= native.length) end = Math.floor(played.length / WINDOW);
      const passed = decoded >= 0 && s < refreshStart(decoded);
      played.push(s >= 0 && s < native.length && !passed ? native[s] : 0);
      decoded = Math.max(decoded, s);
    }
  }
  const r = correlation(mine, envelope(played));
  // The recording's first sample, on the music's timeline (counted back from where it was taken up, if later).
  const start = takeAt(chunks[0].frame) ?? takenUp[0];
  const startSample = start.sample + (chunks[0].frame - start.frame);
  t.diagnostic(`envelope correlation ${r.toFixed(4)}, the recording from native sample ${startSample}; ` +
               `taken up at ${JSON.stringify(takenUp)}`);
  assert.ok(r >= 0.95, `envelope correlation ${r.toFixed(3)} from ${startSample} samples`);
  // It plays where the picture is: the recording started about when the
  // refresh then on screen did (within the output's latency and the
  // recorder's own start).
  const shown = await page.evaluate(() => window.recordedFrom);
  const expected = firstSample(shown);
  assert.ok(Math.abs(startSample - expected) < RATE / 4,
            `recorded from sample ${startSample}, refresh ${shown} on screen begins at ${expected}`);
  // The fade: the native render ends where the transition does; the page's
  // last second before it falls to nothing, and nothing after.
  assert.ok(end !== null, 'the recording ends before the native render does');
  const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
  const fadeSteps = Math.round(64 * 685 / WINDOW);
  const firstQuarter = mean(mine.slice(end - fadeSteps, end - fadeSteps * 3 / 4));
  const lastQuarter = mean(mine.slice(end - fadeSteps / 4, end));
  assert.ok(lastQuarter < firstQuarter * 0.5, `fade: ${firstQuarter.toFixed(4)} then ${lastQuarter.toFixed(4)}`);
  const after = mine.slice(end + 5);
  assert.ok(after.length > 20 && Math.max(...after) < 1e-4, `after the fade: ${Math.max(...after)}`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('an exported page with a 100 KB module stays under 600 KB and plays it', TIMEOUT, async (t) => {
  const mine = join(dir, 'mine');
  mkdirSync(mine);
  writeFileSync(join(mine, 'intro.toml'), '[music]\nfile = "tune.mod"\n');
  writeFileSync(join(mine, 'tune.mod'), readFileSync(tune));
  const html = join(dir, 'mine.html');
  run(KIT, ['export', '--html', html, join(mine, 'intro.toml')]);
  const size = statSync(html).size;
  t.diagnostic(`with a module of ${statSync(tune).size} bytes the page is ${size} bytes; with the default tune ${statSync(PAGE).size}`);
  assert.ok(size < 600 * 1024, `the page is ${size} bytes`);
  const page = await open(browser, fileUrl(html, 'test&paced'));
  await page.click('#sound');
  const recorded = await recordMusic(page);
  await page.waitForFunction((n) => window.recordedFrames >= n, RATE * 3 / 2, { timeout: 20000 });
  const loudest = Math.max(...envelope(samplesOf(await recorded())));
  assert.ok(loudest > 0.01, `the music is heard: ${loudest}`);
  await page.close();
});

// The page's music goes with its own intro only: a block played after it
// (dropped onto the page, sent by a holder) plays silent.
test('a block played on the page after its own intro plays without its music', TIMEOUT, async () => {
  const blockFile = join(dir, 'other.block');
  run(PLAYER, ['--dump-block', blockFile]);
  const other = readFileSync(blockFile).toString('base64');
  const page = await open(browser, fileUrl(PAGE, 'test&paced'));
  await page.click('#sound');
  await setVolume(page, 100);
  const recorded = await recordMusic(page);
  await page.waitForFunction(() => window.recorded.some((c) => c.samples.some((v) => v !== 0)), null, { timeout: 20000 });
  // The same intro's bytes, but not the page's own block: its music is not this block's.
  await page.evaluate((b) => introTest.play(b, 'other'), other);
  await page.waitForFunction(() => document.getElementById('status').textContent === 'playing other', null,
                             { timeout: 20000 });
  // A tenth of a second for what was on its way to the output, then a second of the other show.
  const from = await page.evaluate(() => window.recordedFrames) + RATE / 10;
  await page.waitForFunction((n) => window.recordedFrames >= n, from + RATE, { timeout: 20000 });
  const after = samplesOf(await recorded()).subarray(from);
  assert.ok(after.length >= RATE);
  assert.equal(after.reduce((m, v) => Math.max(m, Math.abs(v)), 0), 0, 'the other show is silent');
  assert.deepEqual(page.errors, []);
  await page.close();
});

// An exported page of `module` (named `name`) in `folder`, with the
// manifest's [music] `more`.
function exportWith(folder, name, module, more = '') {
  const where = join(dir, folder);
  mkdirSync(where, { recursive: true });
  writeFileSync(join(where, name), module);
  writeFileSync(join(where, 'intro.toml'), `[music]\nfile = "${name}"\n${more}`);
  return { html: join(where, 'intro.html'), manifest: join(where, 'intro.toml') };
}

// Plays `html` with the sound on until the music's sample `until` has been
// put out, and `least` samples at least; gives what was heard as [sample of
// the music, value] pairs (the worklet's position when each recorded frame
// came out), from its first sample taken up on.
async function hearUntil(html, until, least = 0) {
  const page = await open(browser, fileUrl(html, 'test&paced'));
  await page.click('#sound');
  const recorded = await recordMusic(page);
  await page.waitForFunction((n) => {
    const last = window.recorded.at(-1), heardFrom = window.heardFrom;
    const take = last && heardFrom.filter((f) => f.frame <= last.frame).at(-1);
    return take !== undefined && take.sample + last.frame - take.frame >= Math.max(n[0], heardFrom[0].sample + n[1]);
  }, [until, least], { timeout: 30000, polling: 100 });
  const chunks = await recorded();
  const takenUp = await page.evaluate(async () => (await introTest.music()).heardFrom);
  const said = await page.textContent('#sound');
  assert.deepEqual(page.errors, []);
  await page.close();
  const pairs = [];
  for (const c of chunks) {
    const take = takenUp.filter((f) => f.frame <= c.frame).at(-1);
    if (take) c.samples.forEach((v, i) => pairs.push([take.sample + c.frame + i - take.frame, v]));
  }
  return { pairs, said, takenUp };
}

// The loudness of what was heard of the music's samples [from, to); null if none.
function loudness(pairs, from, to) {
  let sum = 0, n = 0;
  for (const [s, v] of pairs) {
    if (s >= from && s < to) {
      sum += v * v;
      n++;
    }
  }
  return n > 0 ? Math.sqrt(sum / n) : null;
}

describe('every module the page plays', () => {
  test('MOD, S3M, XM and IT are exported and heard; Scream Tracker 2 is refused by name', TIMEOUT, async () => {
    for (const type of ['mod', 's3m', 'xm', 'it']) {
      const { html, manifest } = exportWith(`kind-${type}`, `tune.${type}`, makeModule(type));
      run(KIT, ['export', '--html', html, manifest]);
      const { pairs, said } = await hearUntil(html, 0, RATE / 2);
      const heard = loudness(pairs, 0, Infinity);
      assert.ok(heard > 0.01, `${type}: the music is heard (${heard}; the button says "${said}")`);
    }
    const { html, manifest } = exportWith('kind-stm', 'tune.stm', makeModule('stm'));
    assert.throws(() => run(KIT, ['export', '--html', html, manifest]), (e) => e.status === 1 &&
      e.stderr.includes('tune.stm is Scream Tracker 2; the page plays MOD, S3M, XM and IT modules'));
    assert.equal(existsSync(html), false);
  });

  test('up to the largest introkit takes: a module of 16 MiB less a few bytes', TIMEOUT, async () => {
    const headers = makeModule('xm', { sampleBytes: 0 }).length;
    const module = makeModule('xm', { sampleBytes: 16 * 1024 * 1024 - 16 - headers, kind: 'saw' });
    assert.equal(module.length, 16 * 1024 * 1024 - 16);
    const { html, manifest } = exportWith('largest', 'tune.xm', module);
    run(KIT, ['export', '--html', html, manifest]);
    const { pairs, said } = await hearUntil(html, 0, RATE / 2);
    assert.equal(said, 'mute');
    const heard = loudness(pairs, 0, Infinity);
    assert.ok(heard > 0.01, `the music is heard (${heard})`);
  });
});

test('a tune that does not loop is silent after its end; one that loops plays on', TIMEOUT, async () => {
  // 32 rows at speed 6: 3.84 s, then the end of the song.
  const END = 3.84 * RATE;
  const tune = makeModule('mod', { rows: 32, speed: 6 });
  for (const [loop, after] of [['loop = false', (v) => v < 1e-4], ['loop = true', (v) => v > 0.01]]) {
    const { html, manifest } = exportWith(`loop-${loop.slice(7)}`, 'short.mod', tune, `${loop}\n`);
    run(KIT, ['export', '--html', html, manifest]);
    const { pairs, takenUp } = await hearUntil(html, END + RATE);
    const before = loudness(pairs, END - RATE / 2, END - RATE / 10);
    const past = loudness(pairs, END + RATE / 10, END + RATE);
    assert.ok(before > 0.01, `${loop}: heard before the end (${before}; taken up at ${JSON.stringify(takenUp)}, ` +
                             `heard ${pairs[0]?.[0]} to ${pairs.at(-1)?.[0]})`);
    assert.ok(past !== null && after(past), `${loop}: after the end ${past}`);
  }
});
