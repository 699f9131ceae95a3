// The studio's page: a project of source files, edited as text and with
// controls, built by the kit in WebAssembly (studio_kit.cpp) on every change,
// played in the intro's own page in a frame, kept in IndexedDB, saved as a
// .zip and exported as introkit exports.
//
// A project is a map from relative paths to bytes, the manifest "intro.toml"
// among them; the kit sees it as the folder /project of its in-memory files,
// which is its working folder while it builds, so that messages name files
// as introkit does when run in the manifest's folder.
'use strict';

(async () => {
  const BLOCK_BYTES = 105885;
  const MANIFEST = 'intro.toml';
  const ROOT = '/project';
  // What each kind of source may hold (introkit's bounds), and a .zip.
  const KB = 1024, MB = 1024 * 1024;
  const LIMITS = { manifest: MB, text: 64 * KB, tail: 4095, picture: 16 * MB, font: 4 * MB, block: BLOCK_BYTES,
                   module: 16 * MB, zip: 64 * MB, other: 16 * MB, project: 128 * MB };
  const MAX_FILES = 500;
  const params = new URLSearchParams(location.search);
  const TEST = params.has('test');

  const $ = (id) => document.getElementById(id);
  const statusLine = $('status');
  const editor = $('editor');
  const gutter = $('gutter');
  const messagesList = $('messages');
  const frame = $('preview');
  const overlay = $('overlay');
  const say = (text) => { statusLine.textContent = text; };

  const kit = await createStudioKit();
  const FS = kit.FS;
  const call = (name, ret, types, args) => kit.ccall(name, ret, types, args);

  // --- the project --------------------------------------------------------

  let files = new Map();     // path -> Uint8Array
  let current = MANIFEST;    // the file in the editor
  const utf8 = new TextEncoder(), fromUtf8 = new TextDecoder();
  const text = (path) => fromUtf8.decode(files.get(path) || new Uint8Array());

  function kindOf(path) {
    const p = path.toLowerCase();
    if (p.endsWith('.toml')) return 'manifest';
    if (/\.(png|jpe?g|gif|pcx)$/.test(p)) return 'picture';
    if (/\.(psfu?|psf\.gz|psfu\.gz|fnt|bin|raw)$/.test(p) || p.startsWith('fonts/')) return 'font';
    if (/\.(mod|xm|s3m|it|mptm)$/.test(p)) return 'module';
    if (p.endsWith('.tail.bin')) return 'tail';
    if (p.endsWith('.block')) return 'block';
    if (p.endsWith('.zip')) return 'zip';
    if (p.endsWith('.txt')) return 'text';
    return 'other';
  }
  const isText = (path) => ['manifest', 'text'].includes(kindOf(path)) ||
                           (path.startsWith('fonts/') && path.endsWith('.txt'));

  // A path inside the project: relative, no "..", no empty parts.
  function cleanPath(path) {
    const parts = path.replace(/\\/g, '/').split('/').filter((p) => p !== '' && p !== '.');
    if (parts.length === 0 || parts.some((p) => p === '..')) return null;
    return parts.join('/');
  }

  function mkdirs(path) {
    let dir = '';
    for (const part of path.split('/').slice(0, -1)) {
      dir += '/' + part;
      try { FS.mkdir(ROOT + dir); } catch (e) { /* there already */ }
    }
  }
  function rmTree(dir) {
    let names = [];
    try { names = FS.readdir(dir); } catch (e) { return; }
    for (const n of names) {
      if (n === '.' || n === '..') continue;
      const p = dir + '/' + n;
      if (FS.isDir(FS.stat(p).mode)) { rmTree(p); FS.rmdir(p); } else FS.unlink(p);
    }
  }
  function putFile(path, bytes) {
    files.set(path, bytes);
    mkdirs(path);
    FS.writeFile(ROOT + '/' + path, bytes);
  }
  function setProject(map, first) {
    rmTree(ROOT);
    files = new Map();
    for (const [p, b] of map) putFile(p, b);
    current = first && files.has(first) ? first : MANIFEST;
    showFiles();
    openFile(current);
    changed();
  }
  // Every file under `dir` of the in-memory files, as a project.
  function readTree(dir, prefix = '', out = new Map()) {
    for (const n of FS.readdir(dir)) {
      if (n === '.' || n === '..') continue;
      const p = dir + '/' + n;
      if (FS.isDir(FS.stat(p).mode)) readTree(p, prefix + n + '/', out);
      else out.set(prefix + n, FS.readFile(p));
    }
    return out;
  }
  FS.mkdir(ROOT);

  // The built-in intro's sources (introkit dump) or introkit new's.
  function startFrom(which) {
    const dir = '/start-' + Date.now();
    const code = which === 'new' ? call('studio_new', 'number', ['string'], [dir])
                                 : call('studio_dump_builtin', 'number', ['string'], [dir]);
    if (code !== 0) { say(kit.UTF8ToString(call('studio_error', 'number', [], []))); return; }
    const map = readTree(dir);
    rmTree(dir);
    FS.rmdir(dir);
    setProject(map, which === 'new' ? 'texts/scroller2.txt' : MANIFEST);
  }

  // --- the file list and the editor ----------------------------------------

  function showFiles() {
    const box = $('files');
    box.textContent = '';
    const names = [...files.keys()].sort((a, b) => (a === MANIFEST ? -1 : b === MANIFEST ? 1 : a.localeCompare(b)));
    for (const name of names) {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = name;
      b.dataset.path = name;
      b.setAttribute('aria-current', String(name === current));
      b.addEventListener('click', () => openFile(name));
      box.append(b);
    }
  }

  function openFile(path) {
    if (!files.has(path)) return;
    current = path;
    for (const b of $('files').children) b.setAttribute('aria-current', String(b.dataset.path === path));
    const textual = isText(path);
    $('editor-box').hidden = !textual;
    $('binary').hidden = textual;
    $('codes').hidden = kindOf(path) !== 'text' || path.startsWith('fonts/');
    if (textual) {
      editor.value = text(path);
      editor.scrollTop = 0;
    } else {
      $('binary').textContent = `${path}: ${files.get(path).length.toLocaleString('en')} bytes (${kindOf(path)})`;
    }
    drawGutter();
  }

  // Line numbers, the lines with an error or a warning marked, and below the
  // editor every character of a scroll text that code page 437 lacks.
  let marks = [];  // { file, line, column, kind, text }
  function drawGutter() {
    const lines = editor.value.split('\n');
    const here = marks.filter((m) => m.file === current && m.line > 0);
    const parts = [];
    for (let i = 1; i <= lines.length; i++) {
      const m = here.find((x) => x.line === i && x.kind === 'error') || here.find((x) => x.line === i);
      parts.push(m ? `<span class="${m.kind}" title="${escapeHtml(m.text)}">${i}</span>` : String(i));
    }
    gutter.innerHTML = parts.join('\n') + '\n';
    gutter.scrollTop = editor.scrollTop;
  }
  const escapeHtml = (s) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));
  editor.addEventListener('scroll', () => { gutter.scrollTop = editor.scrollTop; });

  function jumpTo(file, line, column) {
    if (!files.has(file)) return;
    if (current !== file) openFile(file);
    if (!isText(file)) return;
    const lines = editor.value.split('\n');
    let at = 0;
    for (let i = 0; i < Math.min(line - 1, lines.length); i++) at += lines[i].length + 1;
    at += Math.max(0, Math.min(column - 1, (lines[line - 1] || '').length));
    editor.focus();
    editor.setSelectionRange(at, at + 1);
    const lineHeight = parseFloat(getComputedStyle(editor).lineHeight) || 19;
    editor.scrollTop = Math.max(0, (line - 4) * lineHeight);
  }

  editor.addEventListener('input', () => {
    if (!isText(current)) return;
    putFile(current, utf8.encode(editor.value));
    changed();
  });

  // The codes of the scroll text markup, inserted where the cursor is.
  const CODES = ['{faster}', '{slower}', '{vfaster}', '{vslower}', '{direction U}', '{direction D}', '{direction S}',
                 '{font 1}', '{font 2}', '{font 3}', '{font 4}', '{font 5}',
                 '{colours 160 161 162 163 164 165 166 167 168 169 170 171 172 173 174 175}', '{glyph 0x41}', '{{', '}}'];
  for (const code of CODES) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = code.startsWith('{colours') ? '{colours …}' : code;
    b.title = `insert ${code}`;
    b.addEventListener('click', () => {
      const { selectionStart: s, selectionEnd: e } = editor;
      editor.setRangeText(code, s, e, 'end');
      editor.dispatchEvent(new Event('input'));
      editor.focus();
    });
    $('codes').append(b);
  }

  // --- building -------------------------------------------------------------

  let block = null;          // the last good build's block
  let changeTime = 0;        // when the change that the preview restarts for was made
  let lastRestartMs = null;  // change to the restarted preview's first picture
  let buildQueued = false;

  function changed() {
    changeTime = performance.now();
    if (!buildQueued) {
      buildQueued = true;
      queueMicrotask(() => { buildQueued = false; build(); });
    }
    readControls();
    store();
  }

  function parseMessage(line) {
    const m = /^(.+?):(\d+):(\d+): (.*)$/s.exec(line);
    const kind = / warning: /.test(line) || /^[^:]+(:\d+:\d+)?: warning/.test(line) ? 'warning' : 'error';
    if (m) return { file: m[1], line: Number(m[2]), column: Number(m[3]), kind, text: line };
    const f = /^([^:]+): /.exec(line);
    return { file: f ? f[1] : '', line: 0, column: 0, kind, text: line };
  }

  function build() {
    if (!files.has(MANIFEST)) { showMessages([{ file: '', line: 0, column: 0, kind: 'error', text: `${MANIFEST}: missing: the project has no manifest` }]); return; }
    const started = performance.now();
    FS.chdir(ROOT);
    const code = call('studio_build', 'number', ['string'], [MANIFEST]);
    const took = performance.now() - started;
    const count = call('studio_messages', 'number', [], []);
    const found = [];
    // A message may list places on lines of their own (every character a
    // text cannot hold, every limit broken): each is marked where it is.
    for (let i = 0; i < count; i++) {
      const [head, ...places] = kit.UTF8ToString(call('studio_message', 'number', ['number'], [i])).split('\n');
      const m = parseMessage(head);
      if (i === 0 && code !== 0) m.kind = 'error';
      found.push(m);
      for (const place of places) found.push({ ...parseMessage(place.trim()), kind: m.kind, detail: true });
    }
    if (code === 0) {
      const at = call('studio_block', 'number', [], []);
      block = kit.HEAPU8.slice(at, at + BLOCK_BYTES);
      tune = builtTune();
      $('sound').hidden = !tune;
      say(`built in ${Math.round(took)} ms`);
      playPreview();
    } else {
      say(block ? 'refused; the preview plays the last good build' : 'refused');
    }
    lastBuild = { ok: code === 0, ms: took, n: (lastBuild ? lastBuild.n : 0) + 1 };
    showMessages(found, code === 0);
    drawOverlay();
  }
  let lastBuild = null;

  function showMessages(found, ok) {
    marks = found;
    messagesList.textContent = '';
    if (ok && found.length === 0) {
      const li = document.createElement('li');
      li.className = 'ok';
      li.textContent = 'built: every limit holds';
      messagesList.append(li);
    }
    for (const m of found) {
      const li = document.createElement('li');
      li.className = m.detail ? `${m.kind} detail` : m.kind;
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = m.text;
      b.addEventListener('click', () => jumpTo(m.file, m.line, m.column));
      li.append(b);
      messagesList.append(li);
    }
    drawGutter();
  }

  // --- the preview: the intro's own page in a frame ------------------------

  let frameReady = false;
  let previewTest = false;
  let previewKeyAt;
  {
    const at = call('studio_page_template', 'number', [], []);
    const size = call('studio_page_template_size', 'number', [], []);
    frame.srcdoc = fromUtf8.decode(kit.HEAPU8.subarray(at, at + size));
  }
  window.addEventListener('message', (e) => {
    if (e.source !== frame.contentWindow || !e.data) return;
    if (e.data.intro === 'ready') {
      frameReady = true;
      // The screen fills the frame, 4:3, so that the scrollers' boxes lie on it.
      const style = frame.contentDocument.createElement('style');
      style.textContent = '#bar { display: none !important; } #stage { padding: 0 !important; } ' +
                          '#screen, #console { width: 100vw !important; height: 100vh !important; }';
      frame.contentDocument.head.append(style);
      playPreview();
    } else if (e.data.intro === 'shown') {
      if (changeTime) lastRestartMs = performance.now() - changeTime;
      changeTime = 0;
      if (!TEST) say(`${lastBuild && lastBuild.ok ? `built in ${Math.round(lastBuild.ms)} ms, ` : ''}playing${lastRestartMs != null ? ` (restarted ${Math.round(lastRestartMs)} ms after the change)` : ''}`);
    }
  });
  // The last good build's [music], as the intro's page takes a tune.
  let tune = null;
  function builtTune() {
    const size = call('studio_music_size', 'number', [], []);
    if (size === 0) return null;
    const at = call('studio_music', 'number', [], []);
    const startOrder = call('studio_music_start_order', 'number', [], []);
    return { module: kit.HEAPU8.slice(at, at + size), volume: call('studio_music_volume', 'number', [], []),
             loop: call('studio_music_loop', 'number', [], []) === 1, startOrder: startOrder >= 0 ? startOrder : null };
  }
  function playPreview() {
    if (!frameReady || !block) return;
    const from = Math.max(0, Math.min(4e9, Number($('from').value) || 0));
    const music = tune && { ...tune, module: tune.module.slice() };
    frame.contentWindow.postMessage({ intro: 'play', block: block.slice(), name: 'preview', from, test: previewTest,
                                      keyAt: previewKeyAt, music }, '*');
  }
  // The preview's sound button stands in its hidden bar: this press is the
  // gesture a browser asks for before it plays sound, and reaches the
  // preview's page (the same origin) with it. The first press starts the
  // music at the refresh on screen, the next ones mute and unmute it.
  $('sound').addEventListener('click', () => {
    const button = frame.contentDocument && frame.contentDocument.getElementById('sound');
    if (!button) return;
    button.click();
    const mirror = () => { $('sound').textContent = button.textContent; };
    mirror();
    setTimeout(mirror, 1000);  // "no sound: ..." once starting has failed
  });
  $('restart').addEventListener('click', () => { changeTime = performance.now(); playPreview(); });
  $('from').addEventListener('change', () => { changeTime = performance.now(); playPreview(); store(); });

  // --- the manifest's keys, read and written as text ------------------------
  // Only the simple forms the controls need: `key = value` lines under
  // `[section]`; anything else in the text is left as it is. The kit's own
  // TOML reader decides what the text means.

  function sectionRange(lines, section) {
    let start = -1, end = lines.length;
    for (let i = 0; i < lines.length; i++) {
      const h = /^\s*\[\[?\s*([A-Za-z0-9_.]+)\s*\]\]?/.exec(lines[i]);
      if (!h) continue;
      if (start >= 0) { end = i; break; }
      if (h[1] === section) start = i;
    }
    return start < 0 ? null : { start, end };
  }
  // The end of a value that starts at (line, col): brackets and strings
  // followed over lines, comments skipped.
  function valueEnd(lines, line, col) {
    let depth = 0, quote = null;
    for (let i = line; i < lines.length; i++) {
      const s = lines[i];
      for (let j = i === line ? col : 0; j < s.length; j++) {
        const c = s[j];
        if (quote) { if (c === '\\' && quote === '"') j++; else if (c === quote) quote = null; continue; }
        if (c === '"' || c === "'") quote = c;
        else if (c === '#') break;
        else if (c === '[' || c === '{') depth++;
        else if (c === ']' || c === '}') { depth--; if (depth === 0) return { line: i, col: j + 1 }; }
        else if (depth === 0 && /\s/.test(c) && j > col) {
          const rest = s.slice(j);
          if (/^\s*(#.*)?$/.test(rest)) return { line: i, col: j };
        }
      }
      if (depth === 0) {
        const m = /^(.*?)(\s*#.*)?$/.exec(s.slice(i === line ? col : 0));
        return { line: i, col: (i === line ? col : 0) + m[1].trimEnd().length };
      }
    }
    return { line: lines.length - 1, col: lines[lines.length - 1].length };
  }
  // A line up to its comment: a '#' outside quotes ("#ff3000" is a colour).
  function withoutComment(s) {
    let quote = null;
    for (let j = 0; j < s.length; j++) {
      const c = s[j];
      if (quote) {
        if (c === '\\' && quote === '"') j++;
        else if (c === quote) quote = null;
      } else if (c === '"' || c === "'") {
        quote = c;
      } else if (c === '#') {
        return s.slice(0, j);
      }
    }
    return s;
  }
  function findKey(lines, section, key) {
    const r = sectionRange(lines, section);
    if (!r) return null;
    for (let i = r.start + 1; i < r.end; i++) {
      const m = new RegExp(`^(\\s*${key}\\s*=\\s*)`).exec(lines[i]);
      if (m) return { line: i, col: m[1].length, end: valueEnd(lines, i, m[1].length), range: r };
    }
    return { line: -1, range: r };
  }
  function readKey(section, key) {
    const lines = text(MANIFEST).split('\n');
    const k = findKey(lines, section, key);
    if (!k || k.line < 0) return undefined;
    let raw = '';
    for (let i = k.line; i <= k.end.line; i++) {
      const s = lines[i];
      raw += (i === k.line ? s.slice(k.col, i === k.end.line ? k.end.col : undefined)
                           : withoutComment(s.slice(0, i === k.end.line ? k.end.col : undefined))) + '\n';
    }
    return raw.trim();
  }
  function writeKey(section, key, value) {
    const lines = text(MANIFEST).split('\n');
    const k = findKey(lines, section, key);
    if (!k) {
      while (lines.length && lines[lines.length - 1] === '') lines.pop();
      lines.push('', `[${section}]`, `${key} = ${value}`, '');
    } else if (k.line < 0) {
      let at = k.range.end;
      while (at - 1 > k.range.start && /^\s*$/.test(lines[at - 1])) at--;
      lines.splice(at, 0, `${key} = ${value}`);
    } else {
      const head = lines[k.line].slice(0, k.col), tail = lines[k.end.line].slice(k.end.col);
      lines.splice(k.line, k.end.line - k.line + 1, head + value + tail);
    }
    putFile(MANIFEST, utf8.encode(lines.join('\n')));
    if (current === MANIFEST) {
      const { selectionStart: s } = editor;
      editor.value = text(MANIFEST);
      editor.setSelectionRange(s, s);
    }
    changed();
  }
  const toNumber = (v, dflt) => (v === undefined || !/^(0x[0-9a-f]+|\d+)$/i.test(v) ? dflt : Number(v));

  // --- the controls ----------------------------------------------------------

  const DEFAULTS = {
    scroller1: { enabled: 'false', window_left: 70, window_width: 184, top_min: 2560, top_max: 20800, vertical_step: 640, speed_index: 1, font: 3,
                 row_colours: Array.from({ length: 16 }, (_, i) => 10 + i) },
    scroller2: { enabled: 'true', window_left: 10, window_width: 298, top_min: 33280, top_max: 56000, vertical_step: 320, speed_index: 2, font: 2,
                 row_colours: Array.from({ length: 16 }, (_, i) => 30 + i) },
    settings: { fade_in_steps: 64, fade_out_steps: 64, entry_mode: 1, exit_mode: 1 },
  };
  const controls = $('controls');
  const bound = [];  // { read(): sets the control from the manifest }

  function field(parent, label, build) {
    const l = document.createElement('label');
    const name = document.createElement('span');
    name.textContent = label;
    l.append(name);
    build(l);
    parent.append(l);
  }
  function slider(parent, label, min, max, get, set, unit = '') {
    field(parent, label, (l) => {
      const input = document.createElement('input');
      input.type = 'range';
      input.min = min;
      input.max = max;
      const out = document.createElement('output');
      input.addEventListener('input', () => { out.textContent = input.value + unit; set(Number(input.value)); });
      l.append(input, out);
      bound.push({ read() { const v = get(); input.value = v; out.textContent = v + unit; } });
    });
  }
  function choice(parent, label, options, get, set) {
    field(parent, label, (l) => {
      const select = document.createElement('select');
      for (const [value, name] of options) select.append(new Option(name, value));
      select.addEventListener('change', () => set(select.value));
      l.append(select, document.createElement('span'));
      bound.push({ read() { select.value = String(get()); } });
    });
  }
  function check(parent, label, get, set) {
    field(parent, label, (l) => {
      const input = document.createElement('input');
      input.type = 'checkbox';
      input.addEventListener('change', () => set(input.checked));
      l.append(input, document.createElement('span'));
      bound.push({ read() { input.checked = get(); } });
    });
  }
  function group(title) {
    const f = document.createElement('fieldset');
    const legend = document.createElement('legend');
    legend.textContent = title;
    f.append(legend);
    controls.append(f);
    return f;
  }

  const num = (section, key) => toNumber(readKey(section, key), DEFAULTS[section][key]);
  const rowsOf = (section, key) => Math.round(num(section, key) / 320);

  for (const s of ['scroller1', 'scroller2']) {
    const g = group(s === 'scroller1' ? 'scroller 1 (upper)' : 'scroller 2 (lower)');
    check(g, 'on', () => (readKey(s, 'enabled') || DEFAULTS[s].enabled) === 'true', (v) => writeKey(s, 'enabled', String(v)));
    const setWindow = (left, width) => {
      left = Math.max(0, Math.min(320, left));
      width = Math.max(1, Math.min(320 - left, width));
      writeKey(s, 'window_left', String(left));
      writeKey(s, 'window_width', String(width));
      writeKey(s, 'window_right', String(320 - left - width));
    };
    slider(g, 'window left', 0, 319, () => num(s, 'window_left'), (v) => setWindow(v, num(s, 'window_width')), ' px');
    slider(g, 'window width', 1, 320, () => num(s, 'window_width'), (v) => setWindow(num(s, 'window_left'), v), ' px');
    slider(g, 'top from row', 5, 179, () => rowsOf(s, 'top_min'), (v) => writeKey(s, 'top_min', String(v * 320)));
    slider(g, 'top to row', 5, 179, () => rowsOf(s, 'top_max'), (v) => writeKey(s, 'top_max', String(v * 320)));
    slider(g, 'step', 0, 5, () => rowsOf(s, 'vertical_step'), (v) => writeKey(s, 'vertical_step', String(v * 320)), ' rows');
    choice(g, 'speed', [[0, '0 (stands)'], [1, '2 px'], [2, '4 px'], [3, '8 px']], () => num(s, 'speed_index'), (v) => writeKey(s, 'speed_index', v));
    choice(g, 'font', [1, 2, 3, 4, 5].map((n) => [n, `font ${n}`]), () => num(s, 'font'), (v) => writeKey(s, 'font', v));
    field(g, 'row colours', (l) => {
      const first = document.createElement('input');
      first.type = 'number';
      first.min = 0;
      first.max = 240;
      first.style.width = '4.2em';
      first.title = 'the first of 16 palette entries, top row first';
      first.setAttribute('aria-label', `${s} row colours: first entry`);
      first.addEventListener('change', () => {
        const n = Math.max(0, Math.min(240, Number(first.value) || 0));
        writeKey(s, 'row_colours', '[' + Array.from({ length: 16 }, (_, i) => n + i).join(', ') + ']');
      });
      // The colours of those entries: the ramp that fills exactly them, or
      // one made for them.
      const entries = () => {
        const v = readKey(s, 'row_colours');
        return v ? [...v.matchAll(/\d+/g)].map(Number) : DEFAULTS[s].row_colours;
      };
      const run = () => {
        const e = entries();
        return e.length === 16 && e.every((x, i) => x === e[0] + i) ? e[0] : null;
      };
      const rampOf = (from) => ramps().findIndex((r) => r.from === from && r.to === from + 15);
      const box = document.createElement('span');
      box.className = 'pickers';
      const add = button('colour them', () => {
        const from = run();
        writeRamps([...ramps(), { from, to: from + 15, colours: ['#ffffff', '#4060ff'] }]);
      });
      add.title = 'a [palette] ramp over these 16 entries';
      const pickers = tableControls(box, `${s} row colours`, false,
                                    () => ramps()[rampOf(run())],
                                    (t) => { const all = ramps(); all[rampOf(run())] = t; writeRamps(all); });
      box.append(first);
      l.append(box, document.createElement('span'));
      bound.push({ read() {
        const from = run();
        if (document.activeElement !== first) first.value = entries()[0] ?? '';
        const ramped = from !== null && rampOf(from) >= 0;
        pickers(ramped);
        if (from !== null && !ramped) box.append(add); else add.remove();
      } });
    });
  }

  // The palette plan: ramps and the cycled range, each with its colours.
  function parseTables(value) {
    if (!value) return [];
    const tables = [];
    for (const m of value.matchAll(/\{([^}]*)\}/g)) {
      const from = /from\s*=\s*(\d+)/.exec(m[1]), to = /to\s*=\s*(\d+)/.exec(m[1]);
      const colours = [...(/colours\s*=\s*\[([^\]]*)\]/.exec(m[1]) || ['', ''])[1].matchAll(/"(#[0-9a-fA-F]{6})"/g)].map((c) => c[1]);
      if (from && to) tables.push({ from: Number(from[1]), to: Number(to[1]), colours });
    }
    return tables;
  }
  const ramps = () => parseTables(readKey('palette', 'ramp'));
  const tableText = (t) => `{ from = ${t.from}, to = ${t.to}` +
                           (t.colours.length ? `, colours = [${t.colours.map((c) => `"${c}"`).join(', ')}]` : '') + ' }';
  function writeRamps(all) {
    if (all.length === 0) { writeKey('palette', 'ramp', '[]'); return; }
    writeKey('palette', 'ramp', all.length === 1 ? tableText(all[0]) : '[\n' + all.map((r) => '  ' + tableText(r) + ',').join('\n') + '\n]');
  }
  function button(text, onClick) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    b.addEventListener('click', onClick);
    return b;
  }
  // One table of the palette plan as controls in `box`: its range (when
  // `range`) and a colour picker for each stop, with a stop added or taken
  // away. Returns the update: it makes the controls again only when the
  // table's shape changes, so that the one in use keeps the focus while the
  // text follows it. `get` gives the table as the text has it now (or none).
  function tableControls(box, label, range, get, put) {
    let shape = null;
    let made = [];
    const change = (edit) => { const t = get(); if (t) { edit(t); put(t); } };
    return (show = true) => {
      const t = show ? get() : undefined;
      const now = t ? `${t.colours.length}` : 'none';
      if (now !== shape) {
        for (const e of made) e.remove();
        made = [];
        shape = now;
        if (!t) return;
        if (range) {
          for (const key of ['from', 'to']) {
            const n = document.createElement('input');
            n.type = 'number';
            n.min = 0;
            n.max = 255;
            n.style.width = '4.2em';
            n.dataset.key = key;
            n.setAttribute('aria-label', `${label} ${key}`);
            n.addEventListener('change', () => change((x) => { x[key] = Math.max(0, Math.min(255, Number(n.value) || 0)); }));
            made.push(n);
          }
        }
        t.colours.forEach((_, i) => {
          const p = document.createElement('input');
          p.type = 'color';
          p.dataset.stop = i;
          p.setAttribute('aria-label', `${label} colour ${i + 1}`);
          p.addEventListener('change', () => change((x) => { x.colours[i] = p.value; }));
          made.push(p);
        });
        const more = button('+', () => change((x) => { x.colours.push(x.colours[x.colours.length - 1] || '#ffffff'); }));
        more.setAttribute('aria-label', `${label}: one more colour`);
        made.push(more);
        if (t.colours.length > 1) {
          const less = button('−', () => change((x) => { x.colours.pop(); }));
          less.setAttribute('aria-label', `${label}: one colour less`);
          made.push(less);
        }
        box.append(...made);
      }
      for (const e of made) {
        if (e === document.activeElement) continue;
        if (e.dataset.key) e.value = t[e.dataset.key];
        if (e.dataset.stop !== undefined) e.value = t.colours[Number(e.dataset.stop)].toLowerCase();
      }
    };
  }
  {
    const g = group('palette');
    const list = document.createElement('div');
    g.append(list);
    let count = -1;
    let rows = [];
    g.append(button('add a ramp', () => {
      const all = ramps();
      const from = Math.min(240, all.length ? Math.max(...all.map((r) => r.to)) + 1 : 160);
      writeRamps([...all, { from, to: Math.min(255, from + 15), colours: ['#ffffff', '#4060ff'] }]);
    }));
    bound.push({ read() {
      const n = ramps().length;
      if (n !== count) {
        list.textContent = '';
        rows = [];
        count = n;
        for (let i = 0; i < n; i++) {
          field(list, `ramp ${i + 1}`, (l) => {
            const box = document.createElement('span');
            box.className = 'pickers';
            const take = button('remove', () => { const all = ramps(); all.splice(i, 1); writeRamps(all); });
            take.setAttribute('aria-label', `remove ramp ${i + 1}`);
            l.append(box, take);
            rows.push(tableControls(box, `ramp ${i + 1}`, true, () => ramps()[i],
                                    (t) => { const all = ramps(); all[i] = t; writeRamps(all); }));
          });
        }
      }
      for (const update of rows) update();
    } });
    field(g, 'cycle', (l) => {
      const box = document.createElement('span');
      box.className = 'pickers';
      const none = document.createElement('span');
      none.textContent = 'none';
      l.append(box, document.createElement('span'));
      const update = tableControls(box, 'cycle', true, () => parseTables(readKey('palette', 'cycle'))[0],
                                   (t) => writeKey('palette', 'cycle', tableText(t)));
      bound.push({ read() {
        update();
        if (parseTables(readKey('palette', 'cycle'))[0]) none.remove(); else box.append(none);
      } });
    });
  }
  {
    const g = group('entry, exit and message');
    choice(g, 'entry', [[1, 'fade in'], [0, 'wipe in']], () => (num('settings', 'entry_mode') === 1 ? 1 : 0), (v) => writeKey('settings', 'entry_mode', v));
    choice(g, 'exit', [[1, 'fade out'], [0, 'wipe out']], () => (num('settings', 'exit_mode') === 1 ? 1 : 0), (v) => writeKey('settings', 'exit_mode', v));
    slider(g, 'fade in steps', 1, 255, () => num('settings', 'fade_in_steps'), (v) => writeKey('settings', 'fade_in_steps', String(v)));
    slider(g, 'fade out steps', 1, 255, () => num('settings', 'fade_out_steps'), (v) => writeKey('settings', 'fade_out_steps', String(v)));
    field(g, 'closing message', (l) => {
      const input = document.createElement('input');
      input.type = 'text';
      input.maxLength = 37;
      input.addEventListener('input', () => writeKey('message', 'text', JSON.stringify(input.value)));
      l.append(input, document.createElement('span'));
      bound.push({ read() {
        if (document.activeElement === input) return;
        const v = readKey('message', 'text');
        try { input.value = v ? JSON.parse(v) : ''; } catch (e) { input.value = v || ''; }
      } });
    });
  }
  function readControls() { for (const b of bound) b.read(); drawOverlay(); }

  // --- dragging the scrollers' boxes on the preview ----------------------------

  const octx = overlay.getContext('2d');
  function boxes() {
    return ['scroller1', 'scroller2'].map((s, i) => ({
      s, colour: i === 0 ? '#6cf' : '#fc6',
      left: num(s, 'window_left'), width: num(s, 'window_width'),
      top: rowsOf(s, 'top_min'), bottom: rowsOf(s, 'top_max') + 16,
      on: (readKey(s, 'enabled') || DEFAULTS[s].enabled) === 'true',
    }));
  }
  function drawOverlay() {
    overlay.classList.toggle('hidden-boxes', !$('show-boxes').checked);
    octx.clearRect(0, 0, 320, 200);
    for (const b of boxes()) {
      if (!b.on) continue;
      octx.strokeStyle = b.colour;
      octx.setLineDash([3, 2]);
      octx.lineWidth = 1;
      octx.strokeRect(b.left + 0.5, b.top + 0.5, b.width - 1, b.bottom - b.top - 1);
    }
  }
  $('show-boxes').addEventListener('change', drawOverlay);
  let drag = null;
  const toPixel = (e) => {
    const r = overlay.getBoundingClientRect();
    return { x: (e.clientX - r.left) * 320 / r.width, y: (e.clientY - r.top) * 200 / r.height };
  };
  overlay.addEventListener('pointerdown', (e) => {
    const p = toPixel(e);
    const near = 4;
    for (const b of boxes()) {
      if (!b.on || p.y < b.top - near || p.y > b.bottom + near || p.x < b.left - near || p.x > b.left + b.width + near) continue;
      const edge = Math.abs(p.x - b.left) < near ? 'left' : Math.abs(p.x - b.left - b.width) < near ? 'right'
                 : Math.abs(p.y - b.top) < near ? 'top' : Math.abs(p.y - b.bottom) < near ? 'bottom' : null;
      if (!edge) continue;
      drag = { s: b.s, edge, box: b };
      overlay.setPointerCapture(e.pointerId);
      e.preventDefault();
      return;
    }
  });
  overlay.addEventListener('pointermove', (e) => {
    if (!drag) return;
    const p = toPixel(e);
    const { s, edge, box } = drag;
    const x = Math.round(Math.max(0, Math.min(320, p.x))), row = Math.round(Math.max(0, Math.min(200, p.y)));
    if (edge === 'left' && x < box.left + box.width) {
      const width = box.left + box.width - x;
      writeKey(s, 'window_left', String(x)); writeKey(s, 'window_width', String(width)); writeKey(s, 'window_right', String(320 - x - width));
    } else if (edge === 'right' && x > box.left) {
      writeKey(s, 'window_width', String(x - box.left)); writeKey(s, 'window_right', String(320 - x));
    } else if (edge === 'top') {
      writeKey(s, 'top_min', String(Math.max(5, Math.min(179, row)) * 320));
    } else if (edge === 'bottom') {
      writeKey(s, 'top_max', String(Math.max(5, Math.min(179, row - 16)) * 320));
    }
  });
  overlay.addEventListener('pointerup', () => { drag = null; });

  // --- adding sources ------------------------------------------------------------

  function tooLarge(name, size, kind) {
    const limit = LIMITS[kind] || LIMITS.other;
    return size > limit ? `${name}: size ${size.toLocaleString('en')} bytes, more than the ${limit.toLocaleString('en')} bytes ${kind === 'zip' ? 'a .zip' : `a ${kind} file`} may hold; not read` : null;
  }
  function refuse(lines) {
    showMessages([...lines.map((t) => ({ file: '', line: 0, column: 0, kind: 'error', text: t })), ...marks.filter((m) => m.file)], false);
    say('refused');
  }

  // Files chosen or dropped: a .zip or a folder is a project of its own;
  // a picture becomes [picture] file, a font font 1, a module [music] file,
  // anything else is added.
  async function addFiles(list, asFolder) {
    const entries = [...list];
    const errors = [];
    if (entries.length > MAX_FILES) { refuse([`${entries.length} files: more than the ${MAX_FILES} a project may hold`]); return; }
    const zip = entries.find((f) => kindOf(f.name) === 'zip');
    if (zip && !asFolder) { await openZip(zip); return; }
    const read = new Map();
    let total = 0;
    for (const f of entries) {
      const path = cleanPath(asFolder ? (f.webkitRelativePath || f.name).split('/').slice(1).join('/') : f.name);
      if (!path) { errors.push(`${f.name}: not a path inside the project`); continue; }
      const bad = tooLarge(path, f.size, kindOf(path));
      if (bad) { errors.push(bad); continue; }
      total += f.size;
      if (total > LIMITS.project) { errors.push(`${path}: the files add up to more than ${LIMITS.project.toLocaleString('en')} bytes; not read`); break; }
      try { read.set(path, new Uint8Array(await f.arrayBuffer())); } catch (e) { errors.push(`${path}: cannot be read: ${e.message}`); }
    }
    if (asFolder) {
      if (!read.has(MANIFEST)) {
        const manifest = [...read.keys()].find((p) => p.endsWith('.toml') && !p.includes('/'));
        if (!manifest) { refuse([...errors, `the folder holds no ${MANIFEST}`]); return; }
        read.set(MANIFEST, read.get(manifest));
        read.delete(manifest);
      }
      setProject(read);
    } else {
      for (const [path, bytes] of read) {
        const kind = kindOf(path);
        if (kind === 'manifest') { putFile(MANIFEST, bytes); continue; }
        if (kind === 'picture') { putFile(path, bytes); writeKey('picture', 'file', JSON.stringify(path)); continue; }
        if (kind === 'font') {
          const target = path.startsWith('fonts/') ? path : 'fonts/' + path;
          putFile(target, bytes);
          setFirstFont(target);
          continue;
        }
        if (kind === 'text') { putFile(path.startsWith('texts/') ? path : 'texts/' + path, bytes); continue; }
        if (kind === 'module') { putFile(path, bytes); writeKey('music', 'file', JSON.stringify(path)); continue; }
        putFile(path, bytes);
      }
      if (read.size) {
        showFiles();
        changed();
      }
    }
    // After the build that the files queued, so that its messages do not replace these.
    if (errors.length) queueMicrotask(() => refuse(errors));
  }
  // Font 1: the first [[fonts]] entry's file, with the entry made if there is none.
  function setFirstFont(path) {
    const lines = text(MANIFEST).split('\n');
    const at = lines.findIndex((l) => /^\s*\[\[\s*fonts\s*\]\]/.test(l));
    if (at < 0) {
      while (lines.length && lines[lines.length - 1] === '') lines.pop();
      lines.push('', '[[fonts]]', `file = ${JSON.stringify(path)}`, '');
    } else {
      let i = at + 1, done = false;
      for (; i < lines.length && !/^\s*\[/.test(lines[i]); i++) {
        if (/^\s*file\s*=/.test(lines[i])) { lines[i] = `file = ${JSON.stringify(path)}`; done = true; break; }
      }
      if (!done) lines.splice(at + 1, 0, `file = ${JSON.stringify(path)}`);
    }
    putFile(MANIFEST, utf8.encode(lines.join('\n')));
    if (current === MANIFEST) editor.value = text(MANIFEST);
  }

  async function openZip(file) {
    const bad = tooLarge(file.name, file.size, 'zip');
    if (bad) { refuse([bad]); return; }
    const bytes = new Uint8Array(await file.arrayBuffer());
    const errors = [];
    let total = 0, count = 0;
    let entries;
    try {
      entries = fflate.unzipSync(bytes, { filter(f) {
        if (f.name.endsWith('/')) return false;
        if (++count > MAX_FILES) throw new Error(`more than ${MAX_FILES} files`);
        const big = tooLarge(f.name, f.originalSize, kindOf(f.name));
        if (big) { errors.push(big); return false; }
        total += f.originalSize;
        if (total > LIMITS.project) throw new Error(`its files add up to more than ${LIMITS.project.toLocaleString('en')} bytes`);
        return true;
      } });
    } catch (e) {
      refuse([`${file.name}: not a .zip that can be read: ${e.message}`]);
      return;
    }
    let names = Object.keys(entries);
    // One folder around everything (a zip of the manifest's folder) is the project's folder.
    const top = names.length && names.every((n) => n.includes('/') && n.split('/')[0] === names[0].split('/')[0]) ? names[0].split('/')[0] + '/' : '';
    const map = new Map();
    for (const n of names) {
      const path = cleanPath(n.slice(top.length));
      if (!path) { errors.push(`${file.name}: ${n}: not a path inside the project; left out`); continue; }
      map.set(path, entries[n]);
    }
    names = [...map.keys()];
    if (!map.has(MANIFEST)) {
      const m = names.find((p) => p.endsWith('.toml') && !p.includes('/'));
      if (!m) { refuse([...errors, `${file.name}: holds no ${MANIFEST}`]); return; }
      map.set(MANIFEST, map.get(m));
      map.delete(m);
    }
    setProject(map);
    if (errors.length) queueMicrotask(() => refuse(errors));
  }

  $('open-files-button').addEventListener('click', () => $('open-files').click());
  $('open-folder-button').addEventListener('click', () => $('open-folder').click());
  $('open-files').addEventListener('change', (e) => { addFiles(e.target.files, false); e.target.value = ''; });
  $('open-folder').addEventListener('change', (e) => { addFiles(e.target.files, true); e.target.value = ''; });
  $('start-builtin').addEventListener('click', () => startFrom('builtin'));
  $('start-new').addEventListener('click', () => startFrom('new'));
  document.addEventListener('dragover', (e) => { e.preventDefault(); $('drop').hidden = false; });
  document.addEventListener('dragleave', (e) => { if (!e.relatedTarget) $('drop').hidden = true; });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    $('drop').hidden = true;
    if (e.dataTransfer.files.length) addFiles(e.dataTransfer.files, false);
  });

  // --- getting it out ------------------------------------------------------------

  function download(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }
  function exported(fn, args = [], types = []) {
    if (!block) { say('nothing built yet'); return null; }
    if (call(fn, 'number', types, args) !== 0) { say(kit.UTF8ToString(call('studio_error', 'number', [], []))); return null; }
    const at = call('studio_output', 'number', [], []);
    return kit.HEAPU8.slice(at, at + call('studio_output_size', 'number', [], []));
  }
  const seconds = () => Math.max(1, Math.min(600, Number($('seconds').value) || 10));
  function zipBytes() {
    const tree = {};
    for (const [path, bytes] of files) tree['intro/' + path] = [bytes, { mtime: new Date('2000-01-01T00:00:00Z') }];
    return fflate.zipSync(tree, { level: 6 });
  }
  $('save-zip').addEventListener('click', () => download('intro.zip', zipBytes(), 'application/zip'));
  $('get-block').addEventListener('click', () => { if (block) download('intro.block', block, 'application/octet-stream'); else say('nothing built yet'); });
  $('get-html').addEventListener('click', () => {
    const b = exported('studio_export_html');
    if (!b) return;
    download('intro.html', b, 'text/html');
    const note = kit.UTF8ToString(call('studio_error', 'number', [], []));
    if (note) say(note);
  });
  $('get-exe').addEventListener('click', () => { const b = exported('studio_export_exe'); if (b) download('INTRO.EXE', b, 'application/octet-stream'); });
  $('get-gif').addEventListener('click', () => {
    say('writing the GIF');
    setTimeout(() => {
      const keyAt = Math.round(seconds() * 25175000 / 359200);
      const path = '/out.gif';
      // 320 x 240, as introkit record makes a GIF: 4:3, as the monitor shows the screen.
      if (!exported('studio_gif', [path, keyAt, 320, 240], ['string', 'number', 'number', 'number'])) return;
      const bytes = FS.readFile(path);
      FS.unlink(path);
      download('intro.gif', bytes, 'image/gif');
      say(`GIF: ${bytes.length.toLocaleString('en')} bytes`);
    }, 0);
  });
  // A WebM of the preview's canvas, recorded by the browser as it plays.
  $('get-webm').addEventListener('click', () => {
    const canvas = frame.contentDocument && frame.contentDocument.getElementById('screen');
    if (!canvas || !canvas.captureStream || typeof MediaRecorder === 'undefined') { say('this browser cannot record a canvas'); return; }
    const type = ['video/webm;codecs=vp9', 'video/webm;codecs=vp8', 'video/webm'].find((t) => MediaRecorder.isTypeSupported(t));
    if (!type) { say('this browser cannot write WebM'); return; }
    const recorder = new MediaRecorder(canvas.captureStream(70), { mimeType: type, videoBitsPerSecond: 8e6 });
    const parts = [];
    recorder.ondataavailable = (e) => { if (e.data.size) parts.push(e.data); };
    recorder.onstop = () => { download('intro.webm', new Blob(parts, { type: 'video/webm' }), 'video/webm'); say('WebM written'); };
    $('from').value = 0;
    playPreview();
    recorder.start();
    say(`recording ${seconds()} s`);
    setTimeout(() => recorder.stop(), seconds() * 1000);
  });

  function base64(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }

  // --- keeping work: IndexedDB -------------------------------------------------

  const DB = 'intro-studio', STORE = 'projects', KEY = 'current';
  const db = await new Promise((resolve) => {
    const open = indexedDB.open(DB, 1);
    open.onupgradeneeded = () => open.result.createObjectStore(STORE);
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => resolve(null);
  });
  let storeTimer = 0;
  let stored = Promise.resolve();
  function store() {
    clearTimeout(storeTimer);
    storeTimer = setTimeout(storeNow, 250);
  }
  function storeNow() {
    clearTimeout(storeTimer);
    if (!db) return Promise.resolve();
    const record = { files: [...files], current, from: Number($('from').value) || 0 };
    stored = new Promise((resolve) => {
      const tx = db.transaction(STORE, 'readwrite');
      tx.objectStore(STORE).put(record, KEY);
      tx.oncomplete = () => resolve(true);
      tx.onerror = tx.onabort = () => { say(`not kept in the browser: ${tx.error && tx.error.message}`); resolve(false); };
    });
    return stored;
  }
  async function restore() {
    if (!db) return null;
    return new Promise((resolve) => {
      const get = db.transaction(STORE).objectStore(STORE).get(KEY);
      get.onsuccess = () => resolve(get.result || null);
      get.onerror = () => resolve(null);
    });
  }
  window.addEventListener('pagehide', storeNow);

  // --- start -----------------------------------------------------------------------

  // A project that introkit studio DIR put into the page comes first, then
  // the one kept in the browser, then the built-in intro.
  const inline = document.getElementById('studio-project');
  const kept = await restore();
  if (inline && !inline.textContent.trim().startsWith('@')) {
    const map = new Map();
    for (const [path, b64] of Object.entries(JSON.parse(inline.textContent))) {
      const p = cleanPath(path);
      if (!p) continue;
      const bin = atob(b64);
      const bytes = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
      map.set(p, bytes);
    }
    setProject(map);
  } else if (kept && Array.isArray(kept.files) && kept.files.length) {
    $('from').value = kept.from || 0;
    setProject(new Map(kept.files), kept.current);
  } else {
    startFrom('builtin');
  }

  if (TEST) {
    window.studioTest = {
      // The preview's frame, for its own test hooks (introTest).
      frame: () => frame.contentWindow,
      block: () => (block ? base64(block) : null),
      messages: () => marks.map((m) => ({ ...m })),
      status: () => statusLine.textContent,
      files: () => [...files.keys()],
      text: (path) => text(path),
      lastBuild: () => lastBuild,
      picturesPlaced: () => call('studio_pictures_placed', 'number', [], []),
      restartMs: () => lastRestartMs,
      // Plays the preview paced (false) or stepped with the page's test
      // hooks and a key at `keyAt` (true), from the next restart on.
      setStepped(on, keyAt) { previewTest = on; previewKeyAt = keyAt; },
      restart: () => $('restart').click(),
      stored: () => stored,
      flush: () => storeNow(),
      current: () => current,
      editorSelection: () => [editor.selectionStart, editor.selectionEnd],
    };
  }
})();
