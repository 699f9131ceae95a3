// The intro's music in the page's AudioWorklet: src/platform/web/web_music.cpp
// (the native players' decoding and envelope) one refresh at a time, its
// samples put out in step with the picture.
//
// web/inline_page.mjs puts the emscripten factory of that module
// (introMusicModule) before this script; the page (web/intro.js) hands over
// the module's WebAssembly and the tune when it makes the node, then tells it:
//   { restart: { silent } }                  a show starts at refresh 1
//   { anchor: { refresh, frame } }           refresh's first sample is heard at context frame `frame`
//   { exit: { refresh, refreshes } }         the exit transition shows `refreshes` from `refresh` on: the fade
//   { stop: true }                           the show has ended at once: silence
//   { tune: { module, volume, loop, startOrder } }  another tune, from the next restart on
// and says { from: { frame, sample } } when it plays from a sample that does
// not follow the last one (a start, or a jump after the picture).
//
// The music's sample s belongs to refresh n by the one rule (docs/music.md):
// at 48,000 Hz refresh n begins with sample floor((n - 1) x 689,664 / 1,007).
// The worklet plays sample position + (frame - anchor frame): its own clock
// runs on between anchors, and it follows an anchor only when the picture
// has moved away from the sound by more than JUMP frames (a tab held hidden,
// a clock that drifted), so the sound never stutters on a late animation
// frame. Getting to a position decodes every refresh before it, as the
// native players do for --from N, a slice of each render quantum at a time.
'use strict';

// AudioWorkletGlobalScope has neither performance's clock nor crypto, and
// libopenmpt asks for both when it seeds its random generator (which a few
// effects' random variation use, on every host): the wall clock and
// Math.random serve for that.
if (typeof performance === 'undefined') globalThis.performance = { now: () => Date.now() };
if (typeof crypto === 'undefined') {
  globalThis.crypto = {
    getRandomValues(bytes) {
      for (let i = 0; i < bytes.length; i++) bytes[i] = Math.floor(Math.random() * 256);
      return bytes;
    },
  };
}

const JUMP = 2048;         // frames, 43 ms: further apart than this, the sound follows the picture
const BUDGET_MS = 2;       // decoding to catch up, per render quantum of 2.7 ms

class IntroMusic extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.settings = o;
    this.silent = true;
    this.anchor = null;    // { sample, frame }: the music's sample at a context frame
    this.position = null;  // the sample the next output frame plays
    this.chunk = null;     // the last refresh decoded: { first, frames: Float32Array (interleaved) }
    try {
      const wasm = new WebAssembly.Module(o.code);
      const m = {
        print() {},
        printErr() {},
        instantiateWasm(imports, receive) {
          const instance = new WebAssembly.Instance(wasm, imports);
          receive(instance, wasm);
          return instance.exports;
        },
      };
      introMusicModule(m);
      this.m = m;
    } catch (e) {
      this.fail(`the music's module did not start (${e.message})`);
    }
    this.port.onmessage = (e) => {
      try {
        this.heard(e.data);
      } catch (error) {
        this.fail(error.message);
      }
    };
  }

  fail(why) {
    this.m = null;
    this.port.postMessage({ error: why });
  }

  // Opens the tune afresh, to play from refresh 1. The module's memory may
  // grow in any call into it, which leaves the views taken before it on the
  // old memory: each is taken after the call.
  open() {
    const m = this.m, o = this.settings;
    const at = m._web_music_buffer(o.module.length);
    m.HEAPU8.set(o.module, at);
    if (m._web_music_open(o.volume, o.loop ? 1 : 0, o.startOrder) !== 0) {
      this.fail(m.UTF8ToString(m._web_music_error()));
      return;
    }
    this.chunk = null;
  }

  heard(message) {
    if (!this.m) return;
    if (message.restart) {
      this.silent = message.restart.silent;
      this.anchor = null;
      this.position = null;
      if (!this.silent) this.open();
    } else if (message.anchor) {
      const { refresh, frame } = message.anchor;
      this.anchor = { sample: this.m._web_music_first_sample(refresh), frame };
    } else if (message.exit) {
      this.m._web_music_exit_starts(message.exit.refresh, message.exit.refreshes);
    } else if (message.stop) {
      this.silent = true;
    } else if (message.tune) {
      Object.assign(this.settings, message.tune);
    }
  }

  // Decodes the next refresh.
  decode() {
    const m = this.m;
    const first = m._web_music_first_sample(m._web_music_refresh());
    const at = m._web_music_render() >> 1;
    const count = m._web_music_frames();
    const frames = new Float32Array(count * 2);
    const samples = m.HEAP16;
    for (let i = 0; i < count * 2; i++) frames[i] = samples[at + i] / 32768;
    this.chunk = { first, frames };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0], right = out[1] || out[0];
    left.fill(0);
    right.fill(0);
    if (!this.m || this.silent || !this.anchor) return true;
    const wanted = this.anchor.sample + (currentFrame - this.anchor.frame);
    if (this.position === null || Math.abs(wanted - this.position) > JUMP) {
      this.position = wanted;
      this.port.postMessage({ from: { frame: currentFrame, sample: wanted } });  // for the page's tests
    }
    const start = Date.now();
    for (let i = 0; i < left.length; i++) {
      const s = this.position + i;
      if (s < 0) continue;  // before refresh 1 is heard
      // Decode up to the refresh that holds s; a sample already decoded
      // past (the picture went back) waits in silence until it comes round.
      while (!this.chunk || this.chunk.first + this.chunk.frames.length / 2 <= s) {
        if (Date.now() - start > BUDGET_MS) break;
        this.decode();
      }
      const c = this.chunk;
      if (!c || s < c.first || s >= c.first + c.frames.length / 2) continue;
      left[i] = c.frames[2 * (s - c.first)];
      right[i] = c.frames[2 * (s - c.first) + 1];
    }
    this.position += left.length;
    return true;
  }
}

registerProcessor('intro-music', IntroMusic);
