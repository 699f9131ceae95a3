// The page's music worklet (web/music_worklet.js) under node, render quantum
// by render quantum: which sample each output frame plays once it knows
// where the picture is, when it follows the picture (a jump) and when it
// keeps its own clock, and silence before refresh 1, before the picture is
// known and after a stop. The music's module stands in for web_music.cpp:
// sample s of the tune is s % 20,000 + 1 on the left and its negative on
// the right, refresh n from sample floor((n - 1) x 689,664 / 1,007).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const SOURCE = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'web', 'music_worklet.js');
const QUANTUM = 128;
const firstSample = (n) => Math.floor((n - 1) * 689664 / 1007);
const tuneSample = (s) => (s % 20000) + 1;

// A worklet as the AudioWorkletGlobalScope makes it, with the stand-in module.
function worklet() {
  const exits = [];
  class AudioWorkletProcessor {
    constructor() {
      this.port = { posted: [], postMessage(m) { this.posted.push(m); }, onmessage: null };
    }
  }
  function introMusicModule(m) {
    const heap = new Uint8Array(1 << 20);
    let refresh = 1, frames = 0;
    Object.assign(m, {
      HEAPU8: heap,
      HEAP16: new Int16Array(heap.buffer),
      UTF8ToString: () => '',
      _web_music_buffer: () => 0,
      _web_music_open: () => { refresh = 1; return 0; },
      _web_music_error: () => 0,
      _web_music_first_sample: firstSample,
      _web_music_refresh: () => refresh,
      _web_music_exit_starts: (r, n) => exits.push([r, n]),
      _web_music_render: () => {
        const first = firstSample(refresh);
        frames = firstSample(refresh + 1) - first;
        const out = new Int16Array(heap.buffer, 4096, frames * 2);
        for (let i = 0; i < frames; i++) {
          out[2 * i] = tuneSample(first + i);
          out[2 * i + 1] = -tuneSample(first + i);
        }
        refresh++;
        return 4096;
      },
      _web_music_frames: () => frames,
    });
  }
  let Processor = null;
  const scope = vm.createContext({
    AudioWorkletProcessor, introMusicModule, WebAssembly, Date, Math, Float32Array, Int16Array, Uint8Array, Object,
    registerProcessor: (name, c) => { Processor = c; },
    currentFrame: 0,
  });
  vm.runInContext(readFileSync(SOURCE, 'utf8'), scope);
  const node = new Processor({
    processorOptions: { code: new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]), module: new Uint8Array(4), volume: 100,
                        loop: true, startOrder: -1 },
  });
  return {
    tell: (message) => node.port.onmessage({ data: message }),
    // One render quantum from context frame `frame`: the left channel as tune samples (0: silence).
    quantum(frame) {
      scope.currentFrame = frame;
      const out = [new Float32Array(QUANTUM), new Float32Array(QUANTUM)];
      assert.equal(node.process([], [out]), true);
      out[0].forEach((v, i) => assert.equal(out[1][i] + v, 0, `frame ${frame + i}: the right channel`));
      return Array.from(out[0], (v) => Math.round(v * 32768));
    },
    from: () => node.port.posted.filter((m) => m.from).map((m) => ({ frame: m.from.frame, sample: m.from.sample })),
    errors: () => node.port.posted.filter((m) => m.error),
    exits,
  };
}

// The tune's samples from `s` on, `count` of them.
const tune = (s, count) => Array.from({ length: count }, (_, i) => tuneSample(s + i));
const silence = (count) => new Array(count).fill(0);

test('nothing plays before the picture is known, and from refresh 1 on at its frame', () => {
  const w = worklet();
  w.tell({ restart: { silent: false } });
  assert.deepEqual(w.quantum(0), silence(QUANTUM), 'no anchor yet');
  // Refresh 1 (sample 0) is heard at frame 10,064: the quantum from 10,000 is silent up to there.
  w.tell({ anchor: { refresh: 1, frame: 10064 } });
  assert.deepEqual(w.quantum(10000), [...silence(64), ...tune(0, 64)]);
  assert.deepEqual(w.quantum(10128), tune(64, QUANTUM), 'the next quantum goes on');
  assert.deepEqual(w.from(), [{ frame: 10000, sample: -64 }]);
  assert.deepEqual(w.errors(), []);
});

test('an anchor up to 2,048 frames away leaves the sound on its own clock; one further is followed', () => {
  const cases = [
    { what: 'the same place', moved: 0, then: tune(10000 + QUANTUM, QUANTUM), jumps: 0 },
    { what: '1,000 frames ahead', moved: 1000, then: tune(10000 + QUANTUM, QUANTUM), jumps: 0 },
    { what: '2,048 frames behind', moved: -2048, then: tune(10000 + QUANTUM, QUANTUM), jumps: 0 },
    { what: '2,049 frames ahead', moved: 2049, then: tune(10000 + QUANTUM + 2049, QUANTUM), jumps: 1 },
    // Back to what was decoded already: silent until the music comes round to it again.
    { what: '3,000 frames behind', moved: -3000, then: silence(QUANTUM), jumps: 1 },
  ];
  for (const c of cases) {
    const w = worklet();
    w.tell({ restart: { silent: false } });
    // Refresh 9 (sample 5,478) at frame 478: frame 5,000 plays sample 10,000.
    w.tell({ anchor: { refresh: 9, frame: 478 } });
    assert.deepEqual(w.quantum(5000), tune(10000, QUANTUM), c.what);
    // The picture now says the sound should be `moved` frames further on.
    w.tell({ anchor: { refresh: 9, frame: 478 - c.moved } });
    assert.deepEqual(w.quantum(5000 + QUANTUM), c.then, c.what);
    assert.equal(w.from().length, 1 + c.jumps, c.what);
  }
});

test('a stop silences the music at once, and a silent restart keeps it silent', () => {
  const w = worklet();
  w.tell({ restart: { silent: false } });
  w.tell({ anchor: { refresh: 1, frame: 0 } });
  assert.deepEqual(w.quantum(0), tune(0, QUANTUM));
  w.tell({ exit: { refresh: 30, refreshes: 64 } });
  assert.deepEqual(w.exits, [[30, 64]], 'the fade is the module\'s to make');
  w.tell({ stop: true });
  assert.deepEqual(w.quantum(QUANTUM), silence(QUANTUM));
  w.tell({ restart: { silent: true } });
  w.tell({ anchor: { refresh: 1, frame: 1000 } });
  assert.deepEqual(w.quantum(1000), silence(QUANTUM), 'a block without this music');
});
