// The page's side of the browser host (src/platform/web/web_host.cpp): the
// block, the canvas and its scaling, keys, taps and clicks, fullscreen, the
// closing message and the replay, the music (web/music_worklet.js), what the
// page says when it cannot play, and with ?test the hooks that tests and the
// benchmark drive.
//
// The run is one blocking call into the module that suspends inside the
// display's snapshots: sleepUntil() and hold() receive the function that
// resumes it, present() and ended() are called from inside it.
'use strict';

const introHost = (() => {
  const BLOCK_BYTES = 105885;
  const WIDTH = 320, HEIGHT = 200, SHOWN_HEIGHT = 240;  // the 4:3 monitor shows 200 lines as tall as 240
  const NO_KEY = 0xFFFFFFFF;
  const STALL_MS = 15000;  // a server that sends nothing for this long is given up
  // What a tap or click on the picture types: Space, through the same BIOS
  // table as a key (0x3920 in the BIOS buffer).
  const TAP_KEY = 'Space';
  const params = new URLSearchParams(location.search);
  const TEST = params.has('test');

  const body = document.body;
  const stage = document.getElementById('stage');
  const screen = document.getElementById('screen');
  const consolePanel = document.getElementById('console');
  const again = document.getElementById('again');
  const problem = document.getElementById('problem');
  const status = document.getElementById('status');
  const hint = document.getElementById('hint');
  const refusal = document.getElementById('refusal');
  // The canvas is drawn through an OffscreenCanvas where the browser has one:
  // its pictures go to the compositor as they are drawn, without a frame of
  // the page's own rendering each time.
  const surface = screen.transferControlToOffscreen ? screen.transferControlToOffscreen() : screen;
  const ctx = surface.getContext('2d', { alpha: false });
  let image = null;        // the module's picture, read where it lies in the module's memory
  let ready = false;       // the module has started

  // What the device has, for the hints: a touch screen, a mouse (and with it
  // the files one can drop).
  const device = {
    touch: navigator.maxTouchPoints > 0 || matchMedia('(any-pointer: coarse)').matches,
    mouse: matchMedia('(any-pointer: fine)').matches,
  };

  let resume = null;       // resumes the suspended run
  let away = false;        // the tab was hidden since the run last slept
  let running = false;
  let next = null;         // { bytes, name }: a block to play once this show has stopped
  let lastEnd = null;      // what the last show's end reported
  let heldRefresh = 0;
  let firstPresent = false; // the show has not been presented yet (a holder is told when it is)
  // How the next show plays: from a refresh on, or stepped (?test; with
  // ?test&paced it plays in real time, the test hooks there all the same).
  let how = { from: 0, test: TEST && !params.has('paced') };
  let current = null;      // { bytes, name }: the block played last, for the replay
  let due = null;          // when the refresh the run sleeps for is due, on performance.now()'s clock
  // When each of the first refreshes of the page's first show reached the
  // canvas, on performance.now()'s clock (from the page's navigation): for
  // bench/web_bench.mjs, which sets the time to the first picture beside the
  // window's.
  const shownAt = new Float64Array(256);

  // A page that holds this one in a frame (the studio) hears when a show is seen.
  function toHolder(message) {
    if (window.parent !== window) window.parent.postMessage(message, '*');
  }

  // The bar's hint: what ends the show or plays it again on this device.
  // On a touch screen a show with music not yet heard takes its first tap
  // for the sound (often what that tap is for), and says so.
  function hintFor(state) {
    const ways = [device.touch && 'tap', device.mouse && 'click', 'press a key'].filter(Boolean);
    const act = ways.length > 1 ? `${ways.slice(0, -1).join(', ')} or ${ways[ways.length - 1]}` : ways[0];
    const drop = device.mouse ? 'drop a block file here to play it' : '';
    const sound = device.touch && awaitsSound() ? 'tap for sound, then ' : '';
    const what = { playing: `${sound}${act} to end the show`, ended: `${act} to play it again` }[state];
    return [what, drop].filter(Boolean).join(' · ');
  }
  let awaitsSound = () => false;  // the music's, once it is made
  const refreshHint = () => {
    if (body.dataset.state === 'playing') hint.textContent = hintFor('playing');
  };

  function setState(state, text) {
    body.dataset.state = state;
    status.textContent = text;
    hint.textContent = state === 'failed' ? '' : hintFor(state);
    again.hidden = state !== 'ended';
  }

  // The picture's size in device pixels, for `width` x `height` device pixels
  // of room: whole multiples of 320 x 240 where they fill at least FILL of the
  // largest 4:3 size that fits, else that largest size. Either way the 320 x
  // 200 pixels are first enlarged by whole numbers (`across`, `down`) to the
  // smallest size at least as large, and that is brought down to the
  // picture's size with linear filtering: the window's sharp scaling, every
  // pixel a run of whole device pixels with at most one blended between two.
  const FILL = 0.85;
  function fitScreen(width, height) {
    let w = width, h = Math.round(width * 3 / 4);
    if (h > height) {
      h = height;
      w = Math.round(height * 4 / 3);
    }
    const whole = Math.floor(Math.min(width / WIDTH, height / SHOWN_HEIGHT));
    if (whole >= 1 && whole * WIDTH >= FILL * w) {
      w = whole * WIDTH;
      h = whole * SHOWN_HEIGHT;
    }
    w = Math.max(1, w);
    h = Math.max(1, h);
    return { width: w, height: h, across: Math.ceil(w / WIDTH), down: Math.ceil(h / HEIGHT) };
  }

  // The canvas holds the picture at its size in device pixels, which the
  // module makes as the window makes its own (both steps of fitScreen's
  // scaling) and puts on the canvas where it changed; the browser only
  // copies it.
  function sizePicture(width, height, across, down) {
    if (surface.width === width && surface.height === height && image) return;
    surface.width = width;  // which clears it: the module hands over the whole picture
    surface.height = height;
    if (ready) Module._web_picture_size(width, height, across, down);
  }

  // Places the screen (and the text panel in the same box) on whole device
  // pixels, centred.
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const room = stage.getBoundingClientRect();
    const width = Math.floor(room.width * ratio), height = Math.floor(room.height * ratio);
    const fit = fitScreen(width, height);
    const box = { left: Math.floor((width - fit.width) / 2) / ratio, top: Math.floor((height - fit.height) / 2) / ratio,
                  width: fit.width / ratio, height: fit.height / ratio };
    for (const el of [screen, consolePanel]) {
      for (const side of ['left', 'top', 'width', 'height']) el.style[side] = box[side] + 'px';
    }
    sizePicture(fit.width, fit.height, fit.across, fit.down);
    // 25 rows of 16 scan lines in 400 lines, 80 columns of 9 dots in 720.
    const ch = box.height, cw = box.width;
    consolePanel.style.fontSize = (ch / 25 / 1.2) + 'px';
    consolePanel.style.lineHeight = (ch / 25) + 'px';
    consolePanel.style.padding = '0 ' + Math.max(0, (cw - 80 * 0.6 * ch / 25 / 1.2) / 2) + 'px';
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch(() => {});
  }

  // --- called from inside the run -------------------------------------------

  // Wakes the run at `ms` on performance.now()'s clock, by a timer: the
  // pictures need no animation frame of the page's (see `surface`). A
  // hidden tab holds the run until it is shown again.
  let wake = null;         // the sleeping run's wake, while it sleeps
  let timer = 0;
  function sleepUntil(ms, wakeUp) {
    due = ms;
    wake = () => {
      clearTimeout(timer);
      if (document.hidden) return;  // visibilitychange calls it again
      const left = ms - performance.now();
      if (left > 0) {
        timer = setTimeout(wake, left);
        return;
      }
      const wasAway = away;
      away = false;
      wake = null;
      resume = null;
      wakeUp(wasAway ? 1 : 0);
    };
    resume = () => {};  // a stop waits for the wake
    timer = setTimeout(wake, 0);  // never from inside the run that sleeps
  }

  function hold(wakeUp) {
    resume = () => { resume = null; wakeUp(); };
  }

  // The module's picture changed in `count` areas (x, y, width, height as
  // 32-bit words at `areas`): only those are put on the canvas. It shows
  // `refresh`, which was the one the run last slept for if `onTime`.
  function present(rgba, width, height, areas, count, refresh, onTime) {
    const heap = Module.HEAPU8.buffer;
    if (!image || image.data.buffer !== heap || image.data.byteOffset !== rgba || image.width !== width ||
        image.height !== height) {
      image = new ImageData(new Uint8ClampedArray(heap, rgba, width * height * 4), width, height);
    }
    const a = Module.HEAP32;
    for (let i = areas >> 2, end = (areas >> 2) + 4 * count; i < end; i += 4) {
      ctx.putImageData(image, 0, 0, a[i], a[i + 1], a[i + 2], a[i + 3]);
    }
    heldRefresh = refresh;
    if (refresh < shownAt.length && !shownAt[refresh]) shownAt[refresh] = performance.now();
    music.shown(refresh, onTime ? due : null);
    due = null;
    if (firstPresent) {
      firstPresent = false;
      toHolder({ intro: 'shown', refresh });
    }
  }

  function ended(end) {
    running = false;
    resume = null;
    lastEnd = end;
    music.stop();
    if (next) {
      const { bytes, name, way } = next;
      next = null;
      setTimeout(() => play(bytes, name, way), 0);
      return;
    }
    // The intro leaves the graphics mode; what it printed stays on the text screen.
    screen.hidden = true;
    consolePanel.hidden = false;
    consolePanel.textContent = end.console;
    setState('ended', `ended in refresh ${end.endRefresh}, exit code ${end.exitCode}`);
  }

  // The page cannot play at all: no WebAssembly, or the module failed.
  function fail(text) {
    if (body.dataset.state === 'failed') return;  // the first cause is the one to read
    running = false;
    resume = null;
    problem.textContent = text;
    problem.hidden = false;
    screen.hidden = true;
    consolePanel.hidden = true;
    setState('failed', 'cannot play');
  }

  // --- blocks ----------------------------------------------------------------

  function refuse(lines) {
    refusal.textContent = lines.join('\n');
    refusal.hidden = false;
    if (!running) body.dataset.state = 'refused';  // else the show plays on
  }

  // Plays `bytes` if it is a block within every limit, as `intro --block`
  // would; a refused block leaves the show that is playing alone.
  function play(bytes, name, way = how) {
    if (bytes.length !== BLOCK_BYTES) {
      refuse([`${name}: size ${bytes.length} bytes, expected an intro block of exactly ${BLOCK_BYTES} bytes`]);
      return;
    }
    // The run plays its own copy of the block, so this one may be overwritten.
    Module.HEAPU8.set(bytes, Module._web_block());
    const broken = Module._web_check_block();
    if (broken > 0) {
      const lines = [];
      for (let i = 0; i < broken; i++) lines.push(`${name}: ${Module.UTF8ToString(Module._web_violation(i))}`);
      refuse(lines);
      return;
    }
    if (running) {  // end this show first, as closing the window ends it
      next = { bytes, name, way };
      Module._web_stop();
      if (resume) resume();
      return;
    }
    refusal.hidden = true;
    consolePanel.hidden = true;
    screen.hidden = false;
    current = { bytes, name };
    lastEnd = null;
    music.restart(bytes);
    running = true;
    firstPresent = true;
    how = way;
    setState('playing', `playing ${name}`);
    const keyAt = way.keyAt !== undefined ? way.keyAt : keyAtParam().refresh;
    const flags = way.test ? (params.has('no-digest') ? 1 : 3) : 0;
    Module._web_play(flags, way.test ? 0 : way.from >>> 0, keyAt);  // returns at the first suspend
  }

  function decodeBase64(text) {
    const bin = atob(text.trim());
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return bytes;
  }

  // What an element of the page holds deflated (zlib), base64: the engine's
  // and the music's code, the block, the music.
  async function inflate(base64) {
    const stream = new Blob([decodeBase64(base64)]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }
  const inlined = (id) => document.getElementById(id).textContent.trim();
  // The page's own block, unpacked from the moment this script runs (null:
  // the page holds none).
  const pageBlock = inlined('intro-block').startsWith('@') ? null : inflate(inlined('intro-block'));
  pageBlock?.catch(() => {});  // reported by start
  // Once the whole page is parsed: the music's player comes after the scripts.
  const parsed = new Promise((done) => {
    if (document.readyState !== 'loading') done();
    else document.addEventListener('DOMContentLoaded', done, { once: true });
  });

  // Reads at most one byte more than a block, so that a wrong file is refused
  // for its size without being read whole; a server that sends nothing for
  // STALL_MS, before its headers or after, is given up.
  async function fetchBlock(url) {
    const stop = new AbortController();
    let timer = 0;
    const watch = () => {
      clearTimeout(timer);
      timer = setTimeout(() => stop.abort(), STALL_MS);
    };
    try {
      watch();
      const response = await fetch(url, { signal: stop.signal });
      if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
      const reader = response.body.getReader();
      const bytes = new Uint8Array(BLOCK_BYTES + 1);
      let size = 0;
      while (size <= BLOCK_BYTES) {
        watch();
        const { done, value } = await reader.read();
        if (done) break;
        const take = Math.min(value.length, bytes.length - size);
        bytes.set(value.subarray(0, take), size);
        size += take;
      }
      reader.cancel().catch(() => {});
      if (size > BLOCK_BYTES) {
        const length = Number(response.headers.get('Content-Length'));
        return { bytes: null, size: length > BLOCK_BYTES ? length : `more than ${BLOCK_BYTES}` };
      }
      return { bytes: bytes.subarray(0, size), size };
    } catch (e) {
      if (stop.signal.aborted) throw new Error(`the server sent nothing for ${STALL_MS / 1000} s`);
      throw e;
    } finally {
      clearTimeout(timer);
    }
  }

  // ?key-at=N: a keystroke waiting from refresh N on, N a whole number of
  // refreshes that the PC's 32-bit count holds, as `intro --key-at` takes it
  // (anything else is refused, not wrapped round to another refresh).
  function keyAtParam() {
    if (!params.has('key-at')) return { refresh: NO_KEY };
    const text = params.get('key-at');
    if (/^[0-9]+$/.test(text) && Number(text) <= 0xFFFFFFFF) return { refresh: Number(text) };
    return { refresh: NO_KEY, wrong: `key-at=${text}: expected a refresh from 0 to 4294967295 (70.086 a second)` };
  }

  async function start() {
    ready = true;
    if (body.dataset.state === 'failed') return;
    layout();
    const { wrong } = keyAtParam();
    if (wrong) {
      refuse([wrong]);
      return;
    }
    const url = params.get('block');
    if (url) {
      status.textContent = `reading ${url}`;
      let got;
      try {
        got = await fetchBlock(url);
      } catch (e) {
        refuse([`${url}: cannot be read: ${e.message}`]);
        return;
      }
      if (got.bytes) play(got.bytes, url);
      else refuse([`${url}: size ${got.size} bytes, expected an intro block of exactly ${BLOCK_BYTES} bytes`]);
      return;
    }
    if (!pageBlock) {
      setState('empty', device.mouse ? 'this page holds no intro: drop a block file onto it' : 'this page holds no intro');
      toHolder({ intro: 'ready' });
      return;
    }
    let bytes;
    try {
      bytes = await pageBlock;
    } catch (e) {
      fail(`The intro could not start: the page is damaged (${e.message})`);
      return;
    }
    music.belongsTo(bytes);
    play(bytes, 'intro');
    // The music is unpacked once the show is on the screen: nothing of it is
    // needed before the sound button is pressed.
    music.load().then(refreshHint, (e) => fail(`The intro could not start: the page is damaged (${e.message})`));
  }

  // --- the music ---------------------------------------------------------------
  //
  // The exported page's module plays in an AudioWorklet (web/music_worklet.js)
  // with the native players' decoding and envelope, at 48,000 samples a
  // second; browsers allow sound only after a gesture, so it starts with the
  // sound button, at the refresh on screen. The page tells the worklet where
  // the picture is (refresh n is due at a time the AudioContext's clock can
  // say), and the worklet keeps its own samples in step with that, so sound
  // and picture follow the one schedule. The key that ends the show starts
  // the fade at the exit transition's first refresh. Volume and mute are a
  // gain after the worklet: the music goes on underneath, in step.

  const music = (() => {
    const soundButton = document.getElementById('sound');
    const volume = document.getElementById('volume');
    const ANCHOR_MS = 2000;  // how often the worklet hears where the picture is
    let tune = null;         // { module: Uint8Array, volume, loop, startOrder }
    let context = null, node = null, gain = null;
    let starting = null;     // the promise of the context while it starts
    let muted = false;
    let lastAnchor = -Infinity;
    let withMusic = false;   // the show plays the page's own intro, whose music this is
    let wasAway = false;     // the tab was hidden since the worklet last heard where the picture is
    let ownBlock = null;     // the block the music belongs to
    const heardFrom = [];    // { frame, sample }: where the worklet took up the music, for the tests

    let showing = null;      // the block of the show playing

    // The exported page's music, if it has any: its player's elements come
    // after the page's scripts, so that the page starts without parsing them.
    async function load() {
      await parsed;
      const json = inlined('intro-music');
      if (json.startsWith('@') || !json || !inlined('intro-music-code')) return;
      const m = JSON.parse(json);
      tune = { module: await inflate(m.module), volume: m.volume, loop: m.loop, startOrder: m.start_order };
      withMusic = withMusic || (showing !== null && showing === ownBlock);
      soundButton.hidden = false;
    }

    const post = (message) => { if (node) node.port.postMessage(message); };

    async function begin() {
      context = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
      // A data: URL, which a page opened from disk may load as a worklet (a blob: URL it may not).
      const script = await inflate(inlined('intro-music-worklet'));
      let binary = '';
      for (let i = 0; i < script.length; i += 0x8000) binary += String.fromCharCode.apply(null, script.subarray(i, i + 0x8000));
      await context.audioWorklet.addModule(`data:text/javascript;base64,${btoa(binary)}`);
      const code = await inflate(inlined('intro-music-code'));
      node = new AudioWorkletNode(context, 'intro-music', {
        numberOfInputs: 0, outputChannelCount: [2],
        processorOptions: { code, module: tune.module, volume: tune.volume, loop: tune.loop,
                            startOrder: tune.startOrder ?? -1 },
      });
      node.port.onmessage = (e) => {
        if (e.data.from) heardFrom.push(e.data.from);
        if (e.data.error) say(`no sound: ${e.data.error}`);
      };
      gain = context.createGain();
      node.connect(gain).connect(context.destination);
      setVolume();
      if (context.state !== 'running') await context.resume();
      post({ restart: { silent: !withMusic } });
      lastAnchor = -Infinity;  // the next refresh shown says where the music is
    }

    function say(text) {
      soundButton.textContent = text;
      soundButton.disabled = true;
    }

    function setVolume() {
      if (gain) gain.gain.value = muted ? 0 : Number(volume.value) / 100;
      soundButton.textContent = muted ? 'sound on' : 'mute';
    }

    // The sound button: the first press starts the music at the refresh on
    // screen (the gesture browsers ask for), later ones mute and unmute.
    function pressed() {
      soundButton.blur();
      if (!tune) return;
      if (!context) {
        volume.hidden = false;
        soundButton.textContent = 'mute';
        starting = begin().catch((e) => say(`no sound: ${e.message}`));
        return;
      }
      muted = !muted;
      setVolume();
    }

    // Refresh `refresh` is due at `when` on performance.now()'s clock: the
    // context frame at which it is heard, from the context's own timestamp.
    // False while the context does not run (it has not resumed yet).
    function anchor(refresh, when) {
      if (!node || context.state !== 'running') return false;
      const t = context.getOutputTimestamp();
      const heard = t.performanceTime > 0 ? t.contextTime + (when - t.performanceTime) / 1000
                                          : context.currentTime + (context.outputLatency || 0) + (when - performance.now()) / 1000;
      post({ anchor: { refresh, frame: Math.round(heard * context.sampleRate) } });
      lastAnchor = when;
      return true;
    }

    return {
      load,
      pressed,
      setVolume,
      // The show plays with music the page has not been allowed to start yet.
      awaitsSound: () => tune !== null && withMusic && context === null,
      // A refresh is on screen; `when` it was due, or null when it came late.
      shown(refresh, when) {
        if (!node || when === null) return;
        if ((when - lastAnchor >= ANCHOR_MS || wasAway) && anchor(refresh, when)) wasAway = false;
      },
      exitStarts: (refresh, refreshes) => post({ exit: { refresh, refreshes } }),
      // The page's own intro: the block its music goes with.
      belongsTo(block) { ownBlock = block; },
      // The music a holder sends with a block (the studio's preview), or
      // none: it plays with that block's shows, as the page's own would.
      hold(sent, block) {
        const ok = sent && sent.module instanceof Uint8Array;
        tune = ok ? { module: sent.module, volume: Number(sent.volume) >>> 0, loop: sent.loop !== false,
                      startOrder: Number.isInteger(sent.startOrder) ? sent.startOrder : -1 } : null;
        ownBlock = tune ? block : null;
        soundButton.hidden = !tune;
        if (tune) post({ tune: { module: tune.module, volume: tune.volume, loop: tune.loop, startOrder: tune.startOrder } });
      },
      // A show of `block` starts from its first refresh; only the page's own
      // intro has music.
      restart(block) {
        showing = block;
        withMusic = tune !== null && block === ownBlock;
        lastAnchor = -Infinity;
        post({ restart: { silent: !withMusic } });
      },
      stop: () => post({ stop: true }),
      // A hidden tab holds the picture: the sound holds too.
      hidden(isHidden) {
        if (!context) return;
        if (isHidden) context.suspend();
        else context.resume();
        wasAway = true;
      },
      // For tests: the context and the gain the music goes out through, once
      // started, and where the worklet took up the music.
      output: () => starting && starting.then(() => ({ context, gain, heardFrom })),
    };
  })();
  awaitsSound = music.awaitsSound;

  // Plays the last block again from its start, once its show has ended.
  function replay() {
    if (running || !current || body.dataset.state !== 'ended') return;
    play(current.bytes, current.name);
  }

  // --- the page's events -----------------------------------------------------

  // Types the key KeyboardEvent.code calls `code` into the show that plays;
  // returns whether the BIOS buffers a keystroke for it.
  function typeKey(code, mods) {
    Module.stringToUTF8(code, Module._web_key_code(), 32);
    return Module._web_key(mods) !== 0;
  }
  // Whether the BIOS has a keystroke for the key, asked when no show plays
  // (so nothing is typed).
  const isBiosKey = (code) => typeKey(code, 0);

  function keyDown(e) {
    if (e.code === 'F11') {
      e.preventDefault();
      toggleFullscreen();
      return;
    }
    if (body.dataset.state === 'ended') {
      // A key held since it ended the show repeats; only a new key plays it again.
      if (!e.repeat && !e.ctrlKey && !e.metaKey && !e.altKey && isBiosKey(e.code)) {
        e.preventDefault();
        replay();
      }
      return;
    }
    if (!running) return;
    const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
                 (e.getModifierState('CapsLock') ? 8 : 0) | (e.getModifierState('NumLock') ? 16 : 0);
    // A key the PC takes is the intro's, not the browser's (Space would scroll, Tab move the focus).
    if (typeKey(e.code, mods) && !e.ctrlKey && !e.metaKey) e.preventDefault();
  }

  // A tap or click on the picture is a key; on the closing screen it plays
  // the show again (as the button there does).
  let pointer = 'mouse';  // what made the last press on the picture
  function tapped(e) {
    if (e.button !== 0) return;
    if (running && pointer === 'touch' && music.awaitsSound()) {
      music.pressed();
      refreshHint();
    } else if (running) {
      typeKey(TAP_KEY, 0);
    } else {
      replay();
    }
  }

  function dropped(e) {
    e.preventDefault();
    body.classList.remove('dragging');
    const file = e.dataTransfer.files[0];
    if (!file) return;
    if (file.size !== BLOCK_BYTES) {  // not read at all
      refuse([`${file.name}: size ${file.size} bytes, expected an intro block of exactly ${BLOCK_BYTES} bytes`]);
      return;
    }
    file.arrayBuffer().then((buffer) => play(new Uint8Array(buffer), file.name),
                            (err) => refuse([`${file.name}: cannot be read: ${err.message}`]));
  }

  document.addEventListener('keydown', keyDown);
  stage.addEventListener('pointerdown', (e) => { pointer = e.pointerType; });
  stage.addEventListener('click', tapped);
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) away = true;
    else if (wake) wake();
    music.hidden(document.hidden);
  });
  document.getElementById('sound').addEventListener('click', () => {
    music.pressed();
    refreshHint();
  });
  document.getElementById('volume').addEventListener('input', music.setVolume);
  document.addEventListener('fullscreenchange', layout);
  window.addEventListener('resize', layout);
  // A button keeps no focus: every key is the intro's (F11 is fullscreen's).
  document.getElementById('fullscreen').addEventListener('click', (e) => {
    e.currentTarget.blur();
    toggleFullscreen();
  });
  document.addEventListener('dragover', (e) => { e.preventDefault(); body.classList.add('dragging'); });
  document.addEventListener('dragleave', () => body.classList.remove('dragging'));
  document.addEventListener('drop', dropped);
  // The page that holds this one sends the blocks to play:
  // { intro: 'play', block: Uint8Array, name, from: refresh shown first, test: stepped with the test hooks,
  //   keyAt: with test, a key at that refresh, music: { module: Uint8Array, volume, loop, startOrder } or null }.
  window.addEventListener('message', (e) => {
    const m = e.data;
    if (e.source !== window.parent || window.parent === window || !m || m.intro !== 'play') return;
    if (!(m.block instanceof Uint8Array)) return;
    const way = { from: Number(m.from) >>> 0, test: m.test === true };
    if (way.test && m.keyAt !== undefined) way.keyAt = Number(m.keyAt) >>> 0;
    if (way.test) window.introTest = test;
    if ('music' in m) music.hold(m.music, m.block);
    play(m.block, String(m.name || 'intro'), way);
  });

  // --- ?test: the timeline stepped without pacing ---------------------------

  const test = {
    // Runs on to the first snapshot at or after refresh `n` (or the end);
    // returns that snapshot's refresh, or null once the show has ended.
    stepTo(n) {
      if (!running) return null;
      if (n > heldRefresh || !resume) {
        Module._web_step_to(Math.min(n, NO_KEY) >>> 0);
        if (resume) resume();
      }
      return running ? heldRefresh : null;
    },
    // The digest of the held snapshot's trace record (FNV-1a 64, as the trace digest).
    frameDigest: () => Module.UTF8ToString(Module._web_frame_digest()),
    // The digest of every snapshot so far, and how many.
    trace: () => (running ? { digest: Module.UTF8ToString(Module._web_trace_digest()),
                              records: Module._web_trace_records() }
                          : lastEnd && { digest: lastEnd.digest, records: lastEnd.records }),
    // Runs to the end; returns what the end reported.
    finish() {
      test.stepTo(NO_KEY);
      return lastEnd;
    },
    end: () => lastEnd,
    // Makes the picture `width` x `height` device pixels, as a layout would.
    pictureSize: (width, height) => sizePicture(width, height, Math.ceil(width / WIDTH), Math.ceil(height / HEIGHT)),
    // The music's context and output gain, once the sound button started it.
    music: () => music.output(),
    // The canvas's RGBA pixels at its size, base64.
    canvasBase64() {
      const d = ctx.getImageData(0, 0, surface.width, surface.height).data;
      let s = '';
      for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
      return btoa(s);
    },
    play: (base64, name) => play(decodeBase64(base64), name),
  };

  // The refresh on the canvas, and when refresh n (below 256) of the first
  // show got there (0: not yet).
  const shown = () => heldRefresh;
  const shownTime = (n) => shownAt[n] || 0;

  // The module is inlined after this script, which cannot start without WebAssembly.
  if (typeof WebAssembly !== 'object') {
    fail('This page plays the intro with WebAssembly, which this browser has turned off or lacks.\n' +
         'Turn it on (or open the page in another browser) and reload.');
  }
  window.addEventListener('error', (e) => {
    if (body.dataset.state === 'loading') fail(`The intro could not start: ${e.message}`);
  });

  // The engine's WebAssembly makes the picture with 128-bit vector
  // instructions: (func (result v128) i32.const 0 i8x16.splat).
  const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 8, 1, 6, 0, 65, 0,
                                     253, 15, 11]);
  const lacking = [typeof DecompressionStream !== 'function' && 'unpack it (DecompressionStream)',
                   typeof WebAssembly === 'object' && !WebAssembly.validate(SIMD_PROBE) &&
                     "run its WebAssembly's vector instructions (SIMD)"].filter(Boolean);
  if (lacking.length > 0) {
    fail(`This page needs a browser that can ${lacking.join(' and ')}: Chrome 91, Firefox 113, Safari 16.4 ` +
         'or later. Open it in a newer browser.');
  }

  // The engine's WebAssembly comes deflated in the page: unpacked and
  // compiled from the moment this script runs, the block unpacked beside it,
  // while the browser reads the emscripten module's script that follows.
  const engine = typeof WebAssembly === 'object' && lacking.length === 0
    ? inflate(inlined('intro-engine-code')).then((code) => WebAssembly.compile(code)) : null;
  engine?.catch(() => {});  // reported by instantiate
  function instantiate(imports, receive) {
    engine.then((module) => WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module)))
      .catch((e) => fail(`The intro could not start: ${e.message}`));
    return {};
  }

  return { sleepUntil, hold, present, ended, start, shown, shownTime, fail, instantiate, exitStarts: music.exitStarts,
           test: TEST ? test : undefined };
})();

// The emscripten module (inlined after this script) reads its settings here.
var Module = {
  instantiateWasm: introHost.instantiate,
  onRuntimeInitialized: () => introHost.start(),
  onAbort: (what) => introHost.fail(`The intro stopped: ${what}`),
};
if (introHost.test) window.introTest = introHost.test;
