// Files chosen or dropped into the studio. A .zip or a folder is a project
// of its own, checked in full (project_check.mjs) before it replaces the
// one being edited; other files join the project as one change: a picture
// becomes [picture] file, a font font 1, a module [music] file, a text a
// scroll text's file, anything else is added as it is.

import { writeKey } from './manifest_keys.mjs';
import { MANIFEST, checkProject, cleanPath, kindOf, tooLarge } from './project_check.mjs';
import { readZip } from './zip_read.mjs';

// Pictures the kit cannot read, with what to do instead.
const FOREIGN_PICTURES = /\.(svg|svgz|webp|bmp|tiff?|heic|heif|avif|ico|psd|xcf)$/i;

// Whether a JPEG ends: after its last scan (SOS) the entropy-coded data
// holds no 0xFF 0xD9 other than the end marker (a 0xFF there is followed by
// 0x00 or a restart marker), so a file cut short has none.
export function jpegIsWhole(bytes) {
  let sos = -1;
  for (let i = bytes.length - 2; i >= 2; i--) if (bytes[i] === 0xff && bytes[i + 1] === 0xda) { sos = i; break; }
  if (sos < 0) return false;
  for (let i = sos + 2; i + 1 < bytes.length; i++) if (bytes[i] === 0xff && bytes[i + 1] === 0xd9) return true;
  return false;
}

// The manifest with font 1 set to `path`: the first [[fonts]] table's file,
// the table made if there is none.
function withFirstFont(text, path) {
  const next = writeKey(text, 'fonts[0]', 'file', JSON.stringify(path));
  return next ?? text;
}

export function createSources({ facts, project, refuse, replaceProject }) {
  const limits = facts.limits;

  // A project from `entries` ([name, bytes] pairs) opened in place of this
  // one once it has passed every check; else refused, nothing changed.
  function openProject(list, from, label, oneFolder = false) {
    const checked = checkProject(list, limits, { from, oneFolder });
    if (checked.errors.length) { refuse(checked.errors); return false; }
    replaceProject(checked.files, label, MANIFEST);
    return true;
  }

  async function openZip(file) {
    const bad = tooLarge(file.name, file.size, 'zip', limits);
    if (bad) { refuse([bad]); return; }
    let list;
    try {
      list = await readZip(new Uint8Array(await file.arrayBuffer()), limits);
    } catch (e) {
      refuse([`${file.name}: not a .zip that can be read: ${e.message}`]);
      return;
    }
    openProject(list, file.name, `${file.name} opened`, true);
  }

  // Why a file cannot join the project as it is, or null.
  function refusal(path, bytes) {
    if (FOREIGN_PICTURES.test(path)) {
      return `${path}: a picture the kit does not read (it reads PNG, JPEG, GIF and PCX); save it as a PNG and add that`;
    }
    if (/\.jpe?g$/i.test(path) && !jpegIsWhole(bytes)) {
      return `${path}: a JPEG cut short (it has no end after its last scan); copy the whole file again`;
    }
    return null;
  }

  // Where a file that is not a whole project goes.
  function placeOf(path) {
    const kind = kindOf(path);
    if (kind === 'font') return path.startsWith('fonts/') ? path : 'fonts/' + path;
    if (kind === 'text') return path.startsWith('texts/') ? path : 'texts/' + path;
    return path;
  }

  async function add(fileList, asFolder) {
    const chosen = [...fileList];
    if (chosen.length > limits.files) { refuse([`${chosen.length} files: more than the ${limits.files} a project may hold`]); return; }
    const zip = chosen.find((f) => kindOf(f.name) === 'zip');
    if (zip && !asFolder) { await openZip(zip); return; }
    const errors = [];
    const read = [];
    let total = 0;
    for (const f of chosen) {
      const name = asFolder ? (f.webkitRelativePath || f.name).split('/').slice(1).join('/') : f.name;
      // Sizes as the browser gives them, before reading: nothing too large is read.
      const bad = tooLarge(name, f.size, kindOf(name), limits);
      if (bad) { errors.push(bad); continue; }
      total += f.size;
      if (total > limits.project) { errors.push(`${name}: the files add up to more than ${limits.project.toLocaleString('en')} bytes; not read`); break; }
      try {
        read.push([name, new Uint8Array(await f.arrayBuffer())]);
      } catch (e) {
        errors.push(`${name}: cannot be read: ${e.message}`);
      }
    }
    if (asFolder) {
      if (errors.length) { refuse(errors); return; }
      openProject(read, 'the folder', 'a folder opened');
      return;
    }
    const files = [];
    for (const [name, bytes] of read) {
      const path = cleanPath(name);
      if (!path) { errors.push(`${name}: not a path inside the project`); continue; }
      const target = kindOf(path) === 'manifest' ? MANIFEST : placeOf(path);
      // Sizes as read, whatever the browser said before.
      const big = tooLarge(target, bytes.length, kindOf(target), limits);
      const why = big || refusal(path, bytes) || clash(target);
      if (why) { errors.push(why); continue; }
      files.push([target, bytes]);
    }
    if (files.length) {
      const label = files.length === 1 ? `${files[0][0]} ${project.has(files[0][0]) ? 'replaced' : 'added'}` : `${files.length} files added`;
      project.edit(label, (tx) => {
        for (const [path, bytes] of files) {
          tx.put(path, bytes);
          const kind = kindOf(path);
          if (kind === 'picture') tx.putText(MANIFEST, writeKey(tx.text(MANIFEST), 'picture', 'file', JSON.stringify(path)) ?? tx.text(MANIFEST));
          if (kind === 'font') tx.putText(MANIFEST, withFirstFont(tx.text(MANIFEST), path));
          if (kind === 'module') tx.putText(MANIFEST, writeKey(tx.text(MANIFEST), 'music', 'file', JSON.stringify(path)) ?? tx.text(MANIFEST));
        }
      });
      project.seal();
    }
    // After the build that the files bring, so that its messages do not replace these.
    if (errors.length) queueMicrotask(() => refuse(errors));
  }

  // Why `path` cannot be written beside the project's files: a file where it
  // needs a folder, or a folder where it would be a file.
  function clash(path) {
    const parts = path.split('/');
    for (let k = 1; k < parts.length; k++) {
      const folder = parts.slice(0, k).join('/');
      if (project.has(folder)) return `${path}: ${folder} is a file of the project, and ${path} needs it to be a folder`;
    }
    for (const p of project.files.keys()) if (p.startsWith(path + '/')) return `${path}: the project has a folder of that name (${p})`;
    return null;
  }

  return { add, openProject, openZip };
}
