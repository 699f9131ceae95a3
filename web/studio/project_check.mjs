// What may be a studio project: its paths, the kinds of its files and their
// bounds, and the check a whole project passes (from a .zip, a folder, a
// record kept in the browser or introkit studio) before it replaces the one
// being edited. The bounds are the kit's (studio_facts), as introkit reads
// sources.

export const MANIFEST = 'intro.toml';

// What a file is, by its name, as the manifest uses it.
export function kindOf(path) {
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

// A file the editor shows as text.
export const isText = (path) => ['manifest', 'text'].includes(kindOf(path)) ||
                                (path.startsWith('fonts/') && path.endsWith('.txt'));

// A path inside the project: '/' between parts, no "..", no empty or "."
// parts (so "/a//./b" is "a/b"); null for one that would lead out.
export function cleanPath(path) {
  if (typeof path !== 'string') return null;
  const parts = path.replace(/\\/g, '/').split('/').filter((p) => p !== '' && p !== '.');
  if (parts.length === 0 || parts.some((p) => p === '..' || /[\0-\x1f]/.test(p))) return null;
  return parts.join('/');
}

const bytesText = (n) => n.toLocaleString('en');

// Why a file of `size` bytes is too large for its kind, or null.
export function tooLarge(name, size, kind, limits, tail = '; not read') {
  const limit = limits[kind] ?? limits.other;
  if (size <= limit) return null;
  const what = kind === 'zip' ? 'a .zip' : `a ${kind} file`;
  return `${name}: size ${bytesText(size)} bytes, more than the ${bytesText(limit)} bytes ${what} may hold${tail}`;
}

// Checks a whole project: `entries` are [name, bytes] pairs as they came
// (`from` names where: the .zip, the folder, the kept record). Every name
// is made a path with cleanPath, every size taken from the bytes
// themselves. Refused, whole, when a name leads out of the project, two
// names are one path, a file stands where another path needs a folder, a
// file is over its kind's bound, the files are too many or too large
// together, or no manifest is there. With `oneFolder` a single folder
// around everything (a .zip of the manifest's folder) is taken off; a lone
// top-level .toml other than intro.toml is taken as the manifest.
// Returns { files: Map path -> Uint8Array, errors: [] }; any error refuses.
export function checkProject(entries, limits, { from = 'the project', oneFolder = false } = {}) {
  const errors = [];
  const list = [];
  if (!Array.isArray(entries)) return { files: new Map(), errors: [`${from}: holds no list of files`] };
  if (entries.length > limits.files) {
    return { files: new Map(), errors: [`${from}: ${entries.length} files, more than the ${limits.files} a project may hold`] };
  }
  for (const entry of entries) {
    if (!Array.isArray(entry) || entry.length !== 2) {
      errors.push(`${from}: an entry that is not a name and its bytes`);
      continue;
    }
    const [name, bytes] = entry;
    if (typeof name !== 'string') { errors.push(`${from}: a file without a name`); continue; }
    if (!(bytes instanceof Uint8Array)) { errors.push(`${from}: ${name}: not bytes`); continue; }
    list.push([name, bytes]);
  }
  let names = list.map(([n]) => n.replace(/\\/g, '/').replace(/^\/+/, ''));
  if (oneFolder && names.length && names.every((n) => n.includes('/') && n.split('/')[0] === names[0].split('/')[0])) {
    const top = names[0].split('/')[0].length + 1;
    names = names.map((n) => n.slice(top));
  }
  const files = new Map();
  let total = 0;
  list.forEach(([name, bytes], i) => {
    const path = cleanPath(names[i]);
    if (!path) { errors.push(`${from}: ${name}: not a path inside the project`); return; }
    if (files.has(path)) { errors.push(`${from}: ${name}: a second file for ${path}`); return; }
    const big = tooLarge(`${from}: ${path}`, bytes.length, kindOf(path), limits, '');
    if (big) { errors.push(big); return; }
    total += bytes.length;
    files.set(path, bytes);
  });
  if (total > limits.project) errors.push(`${from}: its files add up to ${bytesText(total)} bytes, more than the ${bytesText(limits.project)} a project may hold`);
  for (const path of files.keys()) {
    const parts = path.split('/');
    for (let k = 1; k < parts.length; k++) {
      const folder = parts.slice(0, k).join('/');
      if (files.has(folder)) errors.push(`${from}: ${folder} is a file, and ${path} needs it to be a folder`);
    }
  }
  if (!files.has(MANIFEST) && errors.length === 0) {
    const tops = [...files.keys()].filter((p) => p.endsWith('.toml') && !p.includes('/'));
    if (tops.length === 1) {
      files.set(MANIFEST, files.get(tops[0]));
      files.delete(tops[0]);
    } else {
      errors.push(`${from}: holds no ${MANIFEST}${tops.length > 1 ? ` (and more than one other .toml: ${tops.join(', ')})` : ''}`);
    }
  }
  return { files: errors.length ? new Map() : files, errors };
}
