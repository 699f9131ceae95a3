// The studio's page: a project of source files, edited as text and with
// controls, built by the kit in WebAssembly (studio_kit.cpp) on every change,
// played in the exported page's own player in a frame, kept in IndexedDB,
// saved as a .zip and exported as introkit exports.
//
// This module wires the others together: project.mjs (the files and their
// one undo history), editor.mjs, controls.mjs, preview.mjs, sources.mjs
// (files added, projects opened), storage.mjs, downloads.mjs. The kit sees
// the project as the folder /project of its in-memory files, its working
// folder while it builds, so that messages name files as introkit does
// when run in the manifest's folder.

import { createControls } from './controls.mjs';
import { createDownloads, download } from './downloads.mjs';
import { createEditor } from './editor.mjs';
import { loadKit } from './kit.mjs';
import { createPreview, MAX_FROM } from './preview.mjs';
import { createProject } from './project.mjs';
import { MANIFEST, checkProject, cleanPath, isText } from './project_check.mjs';
import { createSources } from './sources.mjs';
import { openStorage, recordJson } from './storage.mjs';

const ROOT = '/project';
const params = new URLSearchParams(location.search);
const TEST = params.has('test');

const $ = (id) => document.getElementById(id);
const statusLine = $('status');
// One line that never wraps; the whole text is its title.
const say = (text) => { statusLine.textContent = text; statusLine.title = text; };

const kit = await loadKit(createStudioKit);
const { facts } = kit;
const fromUtf8 = new TextDecoder();

// --- the project ---------------------------------------------------------------

let edited = false;       // changed since it was opened (so a replacement keeps it)
let buildQueued = false;
let changes = 0, builtChanges = 0;  // changes made, and how many of them the last build saw
let reading = 0;          // files being read, whose change is still to come

const project = createProject({ FS: kit.FS, root: ROOT, onChange: changed });

const editor = createEditor({
  project,
  elements: { files: $('files'), editor: $('editor'), gutter: $('gutter'), box: $('editor-box'), binary: $('binary'),
              codes: $('codes'), messages: $('messages') },
  onRemove: (path) => {
    project.edit(`${path} removed`, (tx) => tx.remove(path));
    project.seal();
  },
});

const refuse = (lines, extra = []) => {
  editor.showMessages([...lines.map((t) => ({ file: '', line: 0, column: 0, kind: 'error', text: t })),
                       ...editor.marks.filter((m) => m.file)], false, extra);
  say('refused');
};

const controls = createControls({ box: $('controls'), facts, project, refuse });

function changed(e) {
  changes++;
  if (e.kind === 'replace' || e.kind === 'open') edited = false;
  else edited = true;
  const list = [...project.files.keys()].join('\n');
  if (list !== changed.list) { changed.list = list; editor.showFiles(); }
  if (e.kind === 'replace' || e.kind === 'open') {
    editor.open(e.first || MANIFEST);
  } else if ((e.kind === 'undo' || e.kind === 'redo')) {
    // What the step changed is shown: its file, with the cursor where it was.
    const file = e.where && e.where.file && project.has(e.where.file) ? e.where.file
               : e.paths.find((p) => isText(p) && project.has(p));
    if (file && file !== editor.current) editor.open(file, e.where && e.where.selection);
    else editor.refresh(e.where && e.where.selection);
    say(`${e.kind === 'undo' ? 'undone' : 'done again'}: ${e.label}`);
  } else if (!project.has(editor.current)) {
    editor.open(MANIFEST);
  } else {
    editor.refresh();
  }
  showHistory();
  controls.read();
  preview.draw();
  queueBuild(e.kind);
  store();
}

function queueBuild(kind) {
  if (buildQueued) return;
  buildQueued = true;
  queueMicrotask(() => { buildQueued = false; build(kind !== 'replace' && kind !== 'open'); });
}

// --- undo and redo: buttons, keys, the browser's own undo commands -------------

const undoButton = $('undo'), redoButton = $('redo');
function showHistory() {
  undoButton.disabled = !project.undoLabel;
  redoButton.disabled = !project.redoLabel;
  undoButton.title = project.undoLabel ? `undo: ${project.undoLabel} (Ctrl+Z)` : 'nothing to undo';
  redoButton.title = project.redoLabel ? `redo: ${project.redoLabel} (Ctrl+Shift+Z)` : 'nothing to redo';
}
undoButton.addEventListener('click', () => project.undo());
redoButton.addEventListener('click', () => project.redo());
document.addEventListener('keydown', (e) => {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
  const k = e.key.toLowerCase();
  if (k === 'z' || k === 'y') {
    e.preventDefault();
    if (k === 'y' || e.shiftKey) project.redo(); else project.undo();
  }
}, true);
// The textarea's and the fields' own history (a menu, a gesture) would
// undo across files: the project's is used instead.
document.addEventListener('beforeinput', (e) => {
  if (e.inputType === 'historyUndo' || e.inputType === 'historyRedo') {
    e.preventDefault();
    if (e.inputType === 'historyUndo') project.undo(); else project.redo();
  }
}, true);

// --- building ---------------------------------------------------------------------

let good = null;           // the last good build: { block, tune, name, n, time }
let lastBuild = null;      // { ok, ms, n }
let lastRestartMs = null;  // from a change to the restarted preview's first picture
let shows = { count: 0, refresh: null };  // shows started in the preview, and the first refresh of the last

function parseMessage(line) {
  const m = /^(.+?):(\d+)(?::(\d+))?: (.*)$/s.exec(line);
  const kind = / warning: /.test(line) || /^[^:]+(:\d+(:\d+)?)?: warning/.test(line) ? 'warning' : 'error';
  if (m) return { file: m[1], line: Number(m[2]), column: Number(m[3] || 1), kind, text: line };
  const f = /^([^:]+): /.exec(line);
  return { file: f ? f[1] : '', line: 0, column: 0, kind, text: line };
}

function builtTune() {
  const size = kit.call('studio_music_size', 'number');
  if (size === 0) return null;
  const startOrder = kit.call('studio_music_start_order', 'number');
  return { module: kit.bytes('studio_music', size), volume: kit.call('studio_music_volume', 'number'),
           loop: kit.call('studio_music_loop', 'number') === 1, startOrder: startOrder >= 0 ? startOrder : null };
}

// Builds the project; `change`: a change of the sources asked for it (the
// preview may then play on from where it was).
function build(change) {
  if (!project.has(MANIFEST)) {
    builtChanges = changes;
    editor.showMessages([{ file: '', line: 0, column: 0, kind: 'error', text: `${MANIFEST}: missing: the project has no manifest` }], false);
    return;
  }
  builtChanges = changes;
  const started = performance.now();
  kit.FS.chdir(ROOT);
  const code = kit.call('studio_build', 'number', ['string'], [MANIFEST]);
  const took = performance.now() - started;
  const count = kit.call('studio_messages', 'number');
  const found = [];
  // A message may list places on lines of their own (every character a
  // text cannot hold, every limit broken): each is marked where it is.
  for (let i = 0; i < count; i++) {
    const [head, ...places] = kit.string('studio_message', ['number'], [i]).split('\n');
    const m = parseMessage(head);
    if (i === 0 && code !== 0) m.kind = 'error';
    found.push(m);
    for (const place of places) found.push({ ...parseMessage(place.trim()), kind: m.kind, detail: true });
  }
  const n = (lastBuild ? lastBuild.n : 0) + 1;
  lastBuild = { ok: code === 0, ms: took, n };
  if (code === 0) {
    good = { block: kit.bytes('studio_block', facts.blockBytes), tune: builtTune(), name: kit.string('studio_name'),
             n, time: new Date().toLocaleTimeString('en-GB') };
    say(`built in ${Math.round(took)} ms`);
    preview.show(good, change);
  } else {
    say(good ? `refused; the preview plays the last good build (build ${good.n})` : 'refused');
  }
  editor.showMessages(found, code === 0);
}

// --- the preview ----------------------------------------------------------------

const fromInput = $('from');
fromInput.max = MAX_FROM;
$('from-note').textContent = `at most ${MAX_FROM.toLocaleString('en')}`;

const preview = createPreview({
  template: fromUtf8.decode(kit.bytes('studio_page_template', kit.call('studio_page_template_size', 'number'))),
  elements: { frame: $('preview'), stage: $('stage'), overlay: $('overlay'), sound: $('sound'), from: fromInput, keep: $('keep-refresh') },
  boxes: () => (['scroller1', 'scroller2'].map((s, i) => ({
    s, colour: i === 0 ? '#6cf' : '#fc6',
    left: controls.num(s, 'window_left'), width: controls.num(s, 'window_width'),
    top: controls.rowsOf(s, 'top_min'), bottom: controls.rowsOf(s, 'top_max') + 16,
    on: $('show-boxes').checked && controls.value(s, 'enabled') === true,
  }))),
  onDrag({ s, edge, box, id }, x, row) {
    const span = facts.keys[s].window_left.max;
    const [lo, hi] = [facts.keys[s].top_min.min / facts.rowBytes, facts.keys[s].top_min.max / facts.rowBytes];
    if (edge === 'left' && x < box.left + box.width) {
      const width = box.left + box.width - x;
      controls.set(`${s}: its window`, [[s, 'window_left', x], [s, 'window_width', width], [s, 'window_right', span - x - width]], id);
    } else if (edge === 'right' && x > box.left) {
      controls.set(`${s}: its window`, [[s, 'window_width', x - box.left], [s, 'window_right', span - x]], id);
    } else if (edge === 'top') {
      controls.set(`${s}: top from row`, [[s, 'top_min', Math.max(lo, Math.min(hi, row)) * facts.rowBytes]], id);
    } else if (edge === 'bottom') {
      controls.set(`${s}: top to row`, [[s, 'top_max', Math.max(lo, Math.min(hi, row - 16)) * facts.rowBytes]], id);
    }
  },
  onShown(startedAt, refresh) {
    shows = { count: shows.count + 1, refresh };
    if (startedAt !== null) lastRestartMs = performance.now() - startedAt;
    if (!TEST) {
      say(`${lastBuild && lastBuild.ok ? `built in ${Math.round(lastBuild.ms)} ms, ` : ''}playing from refresh ${refresh}` +
          (lastRestartMs != null ? ` (restarted in ${Math.round(lastRestartMs)} ms)` : ''));
    }
  },
});
$('show-boxes').addEventListener('change', () => {
  $('overlay').classList.toggle('hidden-boxes', !$('show-boxes').checked);
  preview.draw();
});
$('restart').addEventListener('click', () => preview.play());
fromInput.addEventListener('change', () => {
  const n = Math.floor(Number(fromInput.value) || 0);
  if (n > MAX_FROM || n < 0) {
    say(`from refresh ${fromInput.value}: the preview starts at most ${MAX_FROM.toLocaleString('en')} refreshes in (later ones would hold the page for seconds)`);
    fromInput.value = Math.max(0, Math.min(MAX_FROM, n));
  }
  preview.play();
  store();
});

// --- keeping the work: the browser's storage --------------------------------------

const { storage, why: noStorage } = await openStorage();
// Every change is kept at once (a reload a moment later finds it); while a
// write is under way, the next waits for it and takes the project as it is then.
let writing = null, again = false;
let stored = Promise.resolve(true);
let keeping = true;  // off only for a test that puts a record of its own in place
const record = () => ({ files: [...project.files], current: editor.current, from: Math.floor(Number(fromInput.value) || 0),
                        name: good ? good.name : 'intro', at: Date.now(), edited });
let committed = { files: new Map(), at: 0 };  // what the last finished write kept
function store() {
  if (!storage || !keeping) return;
  if (writing) { again = true; return; }
  const r = record();
  writing = storage.saveCurrent(r).then(() => {
    committed = { files: new Map(r.files), at: r.at };
    localStorage.removeItem(JOURNAL);
    return true;
  }, (e) => { say(`not kept in the browser: ${e.message}`); return false; }).then((ok) => {
    writing = null;
    if (again) { again = false; store(); }
    return ok;
  });
  stored = writing;
}
function storeNow() {
  if (!storage || !keeping) return Promise.resolve(false);
  if (!writing) store();
  else again = true;
  return (async () => { while (writing) await writing; return true; })();
}
// A page that goes while a write is still under way would lose its last
// changes: the texts changed since the last finished write are put in
// localStorage, which is written at once, and the next visit takes them
// over the record they were made on. (Pictures and fonts are added in one
// step, written long before a person can reload.)
const JOURNAL = 'intro-studio-journal';
function journal() {
  if (!storage || !keeping) return;
  const changed = {};
  let size = 0;
  for (const [path, bytes] of project.files) {
    if (committed.files.get(path) === bytes) continue;
    if (!isText(path)) return;
    changed[path] = project.text(path);
    size += bytes.length;
  }
  for (const path of committed.files.keys()) if (!project.has(path)) changed[path] = null;
  if (Object.keys(changed).length === 0 || size > 2 * 1024 * 1024) return;
  try {
    localStorage.setItem(JOURNAL, JSON.stringify({ base: committed.at, at: Date.now(), files: changed }));
  } catch (e) { /* no room: the record as last written stands */ }
}
// The journal's changes over `record`'s files, when they were made on it or
// on a record before it (a write still under way as the page went may have
// finished after all) and are newer than it.
function withJournal(record) {
  let j = null;
  try { j = JSON.parse(localStorage.getItem(JOURNAL)); } catch (e) { /* not one */ }
  localStorage.removeItem(JOURNAL);
  const at = record.at || 0;
  if (!j || typeof j !== 'object' || !(j.base <= at && j.at >= at) || !j.files || typeof j.files !== 'object') return record.files;
  if (!record.files.every((e) => Array.isArray(e) && e.length === 2 && typeof e[0] === 'string')) return record.files;
  const files = new Map(record.files);
  const utf8 = new TextEncoder();
  for (const [path, t] of Object.entries(j.files)) {
    if (t === null) files.delete(path);
    else if (typeof t === 'string') files.set(path, utf8.encode(t));
  }
  return [...files];
}
window.addEventListener('pagehide', () => { journal(); storeNow(); });
document.addEventListener('visibilitychange', () => { if (document.hidden) { journal(); storeNow(); } });

// The whole project replaced (a new intro, the built-in one, a .zip, a
// folder, an earlier project): the one before is kept among the earlier
// projects when it was changed, and one undo brings it back.
let lastKept = new Map();  // the files last kept among the earlier projects
const keptAlready = () => lastKept.size === project.files.size && [...project.files].every(([p, b]) => lastKept.get(p) === b);
async function replaceProject(map, label, first = MANIFEST) {
  reading++;
  try {
    if (edited && storage && !keptAlready()) {
      try {
        await storage.keep(record());
        lastKept = new Map(project.files);
      } catch (e) {
        refuse([`the project could not be kept in the browser (${e.message}); it is not replaced: save it as a .zip first`]);
        return;
      }
    }
    try {
      project.replace(label, map, first);
    } catch (e) {
      refuse([`${label}: cannot be opened: ${e.message}`]);
      return;
    }
    await showEarlier();
  } finally {
    reading--;
  }
}

// The built-in intro's sources (introkit dump) or introkit new's, from the kit.
function startingPoint(which) {
  const dir = `/start-${which}`;
  const code = which === 'new' ? kit.call('studio_new', 'number', ['string'], [dir])
                               : kit.call('studio_dump_builtin', 'number', ['string'], [dir]);
  if (code !== 0) throw new Error(kit.error());
  const read = (d, prefix = '', out = []) => {
    for (const n of kit.FS.readdir(d)) {
      if (n === '.' || n === '..') continue;
      const p = `${d}/${n}`;
      if (kit.FS.isDir(kit.FS.stat(p).mode)) { read(p, prefix + n + '/', out); kit.FS.rmdir(p); } else { out.push([prefix + n, kit.FS.readFile(p)]); kit.FS.unlink(p); }
    }
    return out;
  };
  const list = read(dir);
  kit.FS.rmdir(dir);
  return checkProject(list, facts.limits, { from: which }).files;
}
const startFrom = (which) => replaceProject(startingPoint(which), which === 'new' ? 'a new intro' : 'the built-in intro',
                                            which === 'new' ? 'texts/scroller2.txt' : MANIFEST);

// The earlier projects, to open again.
const earlier = $('earlier');
async function showEarlier() {
  if (!storage) { earlier.hidden = true; return; }
  const list = await storage.keptList();
  earlier.textContent = '';
  earlier.append(new Option(list.length ? `earlier projects (${list.length})…` : 'no earlier projects', ''));
  for (const k of list) {
    earlier.append(new Option(k.why ? `(cannot be read: ${k.why})` : `${k.name}, ${k.files} files, ${new Date(k.at).toLocaleString('en-GB')}`, k.key));
  }
  earlier.disabled = list.length === 0;
}
earlier.addEventListener('change', async () => {
  const key = earlier.value;
  earlier.value = '';
  if (!key) return;
  const got = await storage.loadKept(key);
  const checked = got.record ? checkProject(got.record.files, facts.limits, { from: 'the earlier project' }) : { errors: [got.why] };
  if (checked.errors.length) {
    await storage.setAsideKept(key, got.record || got.damaged, checked.errors.join('; '));
    await showEarlier();
    await offerSetAside(checked.errors);
    return;
  }
  await replaceProject(checked.files, `the earlier project of ${new Date(got.record.at || 0).toLocaleString('en-GB')}`, got.record.current);
});

// Records that could not be opened, set aside: each offered as a download.
async function offerSetAside(why) {
  const list = storage ? await storage.setAsideList() : [];
  const buttons = list.map((a, i) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'set-aside';
    b.textContent = `download the record set aside${list.length > 1 ? ` (${i + 1} of ${list.length})` : ''}`;
    b.addEventListener('click', () => download(`set-aside-record-${i + 1}.json`, recordJson({ why: a.why, value: a.value }), 'application/json'));
    return b;
  });
  refuse([`a project kept in this browser could not be opened: ${why.join('; ')}`,
          'it is set aside (kept, not deleted); the studio opened the built-in intro'], buttons);
}

// --- adding sources, and the header's buttons ------------------------------------

const sources = createSources({ facts, project, refuse, replaceProject });
$('open-files-button').addEventListener('click', () => $('open-files').click());
$('open-folder-button').addEventListener('click', () => $('open-folder').click());
// Files are read in the background; until they are, the studio is not settled.
const addFiles = (list, asFolder) => {
  reading++;
  sources.add(list, asFolder).finally(() => { reading--; });
};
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

const zipBytes = () => {
  const tree = {};
  for (const [path, bytes] of project.files) tree['intro/' + path] = [bytes, { mtime: new Date('2000-01-01T00:00:00Z') }];
  return fflate.zipSync(tree, { level: 6 });
};
createDownloads({
  kit,
  elements: { zip: $('save-zip'), block: $('get-block'), html: $('get-html'), exe: $('get-exe'), win: $('get-win'), noMusic: $('no-music'),
              seconds: $('seconds'), gif: $('get-gif'), webm: $('get-webm') },
  built: () => ({ good, lastOk: lastBuild && lastBuild.ok }),
  zipBytes,
  say,
  frame: $('preview'),
  playFromStart: () => { fromInput.value = 0; preview.play(); },
});

// --- on a phone: a focused control is never under the preview that stays on top ---

// The browser's own scrolling to a focused control keeps clear of the
// preview (scroll-padding), and what it leaves under it is moved out.
const stageBox = $('stage-box');
new ResizeObserver(() => {
  const sticky = getComputedStyle(stageBox).position === 'sticky';
  document.documentElement.style.scrollPaddingTop = sticky ? `${Math.ceil(stageBox.getBoundingClientRect().height) + 8}px` : '';
}).observe(stageBox);
function clearOfPreview(target) {
  if (getComputedStyle(stageBox).position !== 'sticky' || stageBox.contains(target) || document.activeElement !== target) return;
  const top = stageBox.getBoundingClientRect().bottom;
  const r = target.getBoundingClientRect();
  if (r.top < top) window.scrollBy(0, r.top - top - 8);
  else if (r.bottom > window.innerHeight) window.scrollBy(0, Math.min(r.bottom - window.innerHeight + 8, r.top - top - 8));
}
document.addEventListener('focusin', (e) => {
  clearOfPreview(e.target);
  requestAnimationFrame(() => clearOfPreview(e.target));
});

// --- start ---------------------------------------------------------------------------

// A project that introkit studio DIR put into the page comes first, then
// the one kept in the browser, then the built-in intro.
async function start() {
  const inline = $('studio-project');
  if (inline && !inline.textContent.trim().startsWith('@')) {
    const list = [];
    for (const [path, b64] of Object.entries(JSON.parse(inline.textContent))) {
      const bin = atob(b64);
      const bytes = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
      list.push([path, bytes]);
    }
    const checked = checkProject(list, facts.limits, { from: 'the folder' });
    if (!checked.errors.length) { project.open(checked.files); return; }
    refuse(checked.errors);
  }
  if (!storage) {
    project.open(startingPoint('builtin'));
    say(`the browser keeps nothing here (${noStorage}): save the project as a .zip`);
    return;
  }
  let kept = null;
  try {
    kept = await storage.loadCurrent();
  } catch (e) {
    kept = { damaged: null, why: `it cannot be read (${e.message})` };
  }
  if (kept && kept.record) {
    const checked = checkProject(withJournal(kept.record), facts.limits, { from: 'the kept project' });
    if (!checked.errors.length) {
      try {
        fromInput.value = Math.min(MAX_FROM, kept.record.from || 0);
        project.open(checked.files);
        committed = { files: new Map(project.files), at: kept.record.at || 0 };
        editor.open(kept.record.current && cleanPath(kept.record.current) || MANIFEST);
        edited = kept.record.edited !== false;
        return;
      } catch (e) {
        kept = { damaged: kept.record, why: `it cannot be opened (${e.message})` };
      }
    } else {
      kept = { damaged: kept.record, why: checked.errors.join('; ') };
    }
  }
  project.open(startingPoint('builtin'));
  if (kept && 'damaged' in kept) {
    await storage.setAside(kept.damaged, kept.why);
    await offerSetAside([kept.why]);
  }
}
await start();
showHistory();
await showEarlier();
document.body.dataset.state = 'ready';

function base64(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

if (TEST) {
  window.studioTest = {
    // The preview's frame, for its own test hooks (introTest).
    frame: () => $('preview').contentWindow,
    block: () => (good ? base64(good.block) : null),
    messages: () => editor.marks.map((m) => ({ ...m })),
    status: () => statusLine.textContent,
    files: () => [...project.files.keys()],
    text: (path) => project.text(path),
    lastBuild: () => lastBuild,
    // Every change built, no file still being read.
    settled: () => !buildQueued && reading === 0 && builtChanges === changes,
    picturesPlaced: () => kit.call('studio_pictures_placed', 'number'),
    restartMs: () => lastRestartMs,
    shows: () => shows,
    // Plays the preview paced (false) or stepped with the page's test
    // hooks and a key at `keyAt` (true), from the next restart on.
    setStepped: (on, keyAt) => preview.setStepped(on, keyAt),
    restart: () => $('restart').click(),
    stored: () => stored,
    flush: () => storeNow(),
    keepNothing: () => { keeping = false; },
    current: () => editor.current,
    editorSelection: () => editor.selection(),
    screenBox: () => preview.screenBox,
    shownRefresh: () => preview.shownRefresh(),
    undoLabel: () => project.undoLabel,
    redoLabel: () => project.redoLabel,
  };
}
