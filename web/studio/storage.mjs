// The studio's keeping in the browser's IndexedDB: the project being edited
// (kept on every change, so that a reload finds it), the earlier projects a
// "new intro", "built-in intro" or an opened .zip put aside (to open
// again), and the records that could not be read, set aside as they were
// (never deleted) and offered as a download.
//
// Every value read is checked for its shape before anything takes it: a
// record is { files: [[path, Uint8Array], ...], current, from, name, at }.

const DB = 'intro-studio', STORE = 'projects';
const CURRENT = 'current', KEPT = 'kept:', ASIDE = 'set-aside:';
export const MAX_KEPT = 30;

const request = (r) => new Promise((resolve, reject) => {
  r.onsuccess = () => resolve(r.result);
  r.onerror = () => reject(r.error);
});

// What is wrong with `value` as a record, or null: the fields' types only;
// project_check.mjs checks the files themselves.
export function recordShape(value) {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return 'not a record';
  if (!Array.isArray(value.files)) return 'its files are not a list';
  if (value.files.length === 0) return 'it holds no files';
  if (value.current !== undefined && typeof value.current !== 'string') return 'its open file is not a name';
  if (value.from !== undefined && !(Number.isInteger(value.from) && value.from >= 0)) return 'its first refresh is not a whole number';
  if (value.name !== undefined && typeof value.name !== 'string') return 'its name is not a text';
  if (value.at !== undefined && !Number.isFinite(value.at)) return 'its time is not a number';
  return null;
}

// A kept value as JSON that can be downloaded: bytes as base64.
export function recordJson(value) {
  const base64 = (bytes) => {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  };
  return JSON.stringify(value, (key, v) => {
    if (ArrayBuffer.isView(v)) return { base64: base64(new Uint8Array(v.buffer, v.byteOffset, v.byteLength)) };
    if (v instanceof ArrayBuffer) return { base64: base64(new Uint8Array(v)) };
    return v;
  }, 1);
}

// Opens the store; null (and `why`) where the browser keeps nothing.
export async function openStorage() {
  let db;
  try {
    db = await new Promise((resolve, reject) => {
      const open = indexedDB.open(DB, 1);
      open.onupgradeneeded = () => open.result.createObjectStore(STORE);
      open.onsuccess = () => resolve(open.result);
      open.onerror = () => reject(open.error);
      open.onblocked = () => reject(new Error('another tab holds an older studio open'));
    });
  } catch (e) {
    return { storage: null, why: e && e.message ? e.message : String(e) };
  }

  const store = (mode) => db.transaction(STORE, mode).objectStore(STORE);
  const put = (key, value) => new Promise((resolve, reject) => {
    const tx = db.transaction(STORE, 'readwrite');
    tx.objectStore(STORE).put(value, key);
    tx.oncomplete = () => resolve();
    tx.onerror = tx.onabort = () => reject(tx.error || new Error('the write was aborted'));
  });
  const get = (key) => request(store('readonly').get(key));
  const keys = async (prefix) => (await request(store('readonly').getAllKeys()))
    .filter((k) => typeof k === 'string' && k.startsWith(prefix)).sort();

  return {
    storage: {
      saveCurrent: (record) => put(CURRENT, record),
      // The project kept last: { record } when it has a record's shape,
      // { damaged, why } when not, null when there is none.
      async loadCurrent() {
        const value = await get(CURRENT);
        if (value === undefined) return null;
        const why = recordShape(value);
        return why ? { damaged: value, why } : { record: value };
      },
      // Puts `value` aside under a key of its own (kept, never deleted), and
      // takes the current one away: the next visit starts afresh.
      async setAside(value, why) {
        const key = `${ASIDE}${Date.now()}`;
        await put(key, { value, why, at: Date.now() });
        await new Promise((resolve, reject) => {
          const tx = db.transaction(STORE, 'readwrite');
          tx.objectStore(STORE).delete(CURRENT);
          tx.oncomplete = resolve;
          tx.onerror = tx.onabort = () => reject(tx.error);
        });
        return key;
      },
      async setAsideList() {
        const out = [];
        for (const key of await keys(ASIDE)) {
          const v = await get(key);
          out.push({ key, why: v && typeof v.why === 'string' ? v.why : 'unknown', value: v && 'value' in v ? v.value : v });
        }
        return out;
      },
      // An earlier project, kept to open again; the oldest past MAX_KEPT go.
      async keep(record) {
        await put(`${KEPT}${String(Date.now()).padStart(15, '0')}`, record);
        const all = await keys(KEPT);
        for (const key of all.slice(0, Math.max(0, all.length - MAX_KEPT))) {
          await new Promise((resolve) => {
            const tx = db.transaction(STORE, 'readwrite');
            tx.objectStore(STORE).delete(key);
            tx.oncomplete = tx.onerror = tx.onabort = resolve;
          });
        }
      },
      // The earlier projects, newest first: { key, name, at, files } each,
      // those of a wrong shape as { key, why }.
      async keptList() {
        const out = [];
        for (const key of (await keys(KEPT)).reverse()) {
          const v = await get(key);
          const why = recordShape(v);
          out.push(why ? { key, why } : { key, name: v.name || 'intro', at: v.at || 0, files: v.files.length });
        }
        return out;
      },
      async loadKept(key) {
        const value = await get(key);
        const why = recordShape(value);
        return why ? { damaged: value, why } : { record: value };
      },
      // Moves a kept project that cannot be read among the set-aside ones.
      async setAsideKept(key, value, why) {
        await put(`${ASIDE}${Date.now()}`, { value, why, at: Date.now() });
        await new Promise((resolve, reject) => {
          const tx = db.transaction(STORE, 'readwrite');
          tx.objectStore(STORE).delete(key);
          tx.oncomplete = resolve;
          tx.onerror = tx.onabort = () => reject(tx.error);
        });
      },
    },
  };
}
