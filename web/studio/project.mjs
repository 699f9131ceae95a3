// The project being edited: a map from relative paths to bytes, the manifest
// "intro.toml" among them, mirrored into the kit's in-memory files under
// `root` (the kit builds there), with the one undo history of every change.
//
// Every change goes through edit() or replace(), which record it as a step
// and then tell `onChange`; undo() and redo() put a step's files back and
// tell it the same way.

import { History } from './history.mjs';
import { MANIFEST } from './project_check.mjs';

const utf8 = new TextEncoder(), fromUtf8 = new TextDecoder();

export function createProject({ FS, root, onChange }) {
  let files = new Map();
  const history = new History();
  FS.mkdir(root);

  function mkdirs(path) {
    let dir = root;
    for (const part of path.split('/').slice(0, -1)) {
      dir += '/' + part;
      if (!FS.analyzePath(dir).exists) FS.mkdir(dir);
    }
  }
  function rmTree(dir) {
    for (const n of FS.readdir(dir)) {
      if (n === '.' || n === '..') continue;
      const p = dir + '/' + n;
      if (FS.isDir(FS.stat(p).mode)) { rmTree(p); FS.rmdir(p); } else FS.unlink(p);
    }
  }
  // Folders left empty by a removal go too, so that a file may take their name.
  function rmEmptyParents(path) {
    const parts = path.split('/').slice(0, -1);
    while (parts.length) {
      const dir = root + '/' + parts.join('/');
      if (FS.readdir(dir).length > 2) return;
      FS.rmdir(dir);
      parts.pop();
    }
  }
  function write(path, bytes) {
    if (bytes) {
      mkdirs(path);
      FS.writeFile(root + '/' + path, bytes);
      files.set(path, bytes);
    } else if (files.has(path)) {
      FS.unlink(root + '/' + path);
      files.delete(path);
      rmEmptyParents(path);
    }
  }
  // The in-memory files as `map` says, whole; on a failure the ones before.
  function writeAll(map) {
    const before = files;
    rmTree(root);
    files = new Map();
    try {
      for (const [p, b] of map) write(p, b);
    } catch (e) {
      rmTree(root);
      files = new Map();
      for (const [p, b] of before) write(p, b);
      throw e;
    }
  }

  // A change made by `fn(tx)`, recorded as one step: tx.put(path, bytes),
  // tx.remove(path), tx.text(path), tx.putText(path, text). `merge` names the
  // run of changes it may join (history.mjs), `where` what to show once it
  // is undone or done again.
  function edit(label, fn, { merge = null, where = {}, at = performance.now() } = {}) {
    const changes = new Map();
    const note = (path) => { if (!changes.has(path)) changes.set(path, { before: files.get(path) || null }); };
    const tx = {
      put(path, bytes) { note(path); write(path, bytes); },
      putText(path, text) { tx.put(path, utf8.encode(text)); },
      remove(path) { note(path); write(path, null); },
      text: (path) => text(path),
      has: (path) => files.has(path),
    };
    try {
      fn(tx);
    } catch (e) {
      for (const [path, c] of changes) write(path, c.before);
      throw e;
    }
    for (const [path, c] of changes) c.after = files.get(path) || null;
    const recorded = history.record({ label, merge, changes, at, where });
    if (recorded) onChange({ kind: 'edit', paths: [...changes.keys()] });
    return recorded;
  }

  // The whole project replaced by `map` (checked: project_check.mjs), as one
  // step; `first` is the file to show.
  function replace(label, map, first) {
    const changes = new Map();
    for (const [p, b] of files) changes.set(p, { before: b, after: map.get(p) || null });
    for (const [p, b] of map) if (!files.has(p)) changes.set(p, { before: null, after: b });
    writeAll(map);
    history.record({ label, changes, at: performance.now(), where: { after: { file: first } } });
    history.seal();
    onChange({ kind: 'replace', first });
  }

  // Undoes (or does again) the last step: only its files change.
  function step(back) {
    const s = back ? history.undo() : history.redo();
    if (!s) return null;
    for (const [path, c] of s.changes) write(path, back ? c.before : c.after);
    history.seal();
    onChange({ kind: back ? 'undo' : 'redo', paths: [...s.changes.keys()], where: back ? s.where.before : s.where.after, label: s.label });
    return s;
  }

  const text = (path) => fromUtf8.decode(files.get(path) || new Uint8Array());

  return {
    get files() { return files; },
    has: (path) => files.has(path),
    get: (path) => files.get(path),
    text,
    manifest: () => text(MANIFEST),
    edit,
    replace,
    undo: () => step(true),
    redo: () => step(false),
    seal: () => history.seal(),
    get undoLabel() { return history.undoLabel; },
    get redoLabel() { return history.redoLabel; },
    // The first project opened: not a step (there is nothing before it to go back to).
    open(map) { writeAll(map); onChange({ kind: 'open' }); },
  };
}
