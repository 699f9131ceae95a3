// The manifest's keys read and written as text, for the studio's controls:
// a change rewrites only the value it sets (or adds one line), so that every
// comment, blank line, line end and key order of the person's text stays.
//
// The text is walked as TOML is laid out: table headers, `key = value`
// lines, values that run over lines (arrays, multi-line strings) and
// comments; a '#' inside a string is not a comment. The kit's own TOML reader
// still decides what the text means: what this reads only sets the controls.

const SPACE = /[ \t]/;
const BARE_KEY = /[A-Za-z0-9_-]/;

// The end (exclusive) of a quoted string that starts at `i`, or -1 when it
// does not end. Basic strings take backslash escapes, literal ones none;
// tripled quotes run over lines.
function stringEnd(text, i) {
  const q = text[i];
  const triple = text.startsWith(q.repeat(3), i);
  let j = i + (triple ? 3 : 1);
  for (; j < text.length; j++) {
    const c = text[j];
    if (c === '\\' && q === '"') { j++; continue; }
    if (!triple && (c === '\n' || c === '\r')) return -1;
    if (c === q && (!triple || text.startsWith(q.repeat(3), j))) {
      if (!triple) return j + 1;
      // A closing run may carry up to two quotes of the string's own.
      let k = j + 3;
      while (k < text.length && text[k] === q && k - j < 5) k++;
      return k;
    }
  }
  return -1;
}

// The end of a comment or a line: the index of its line break (or the text's end).
function lineEnd(text, i) {
  const n = text.indexOf('\n', i);
  return n < 0 ? text.length : n;
}

// The end (exclusive) of the value that starts at `i`: a string, an array
// or inline table (over lines, with comments inside), or a bare word (a
// number, a boolean, a date). -1 when it does not end.
export function valueEnd(text, i) {
  const c = text[i];
  if (c === '"' || c === "'") return stringEnd(text, i);
  if (c === '[' || c === '{') {
    const close = [];
    for (let j = i; j < text.length; j++) {
      const d = text[j];
      if (d === '"' || d === "'") {
        const e = stringEnd(text, j);
        if (e < 0) return -1;
        j = e - 1;
      } else if (d === '#') {
        j = lineEnd(text, j) - 1;
      } else if (d === '[' || d === '{') {
        close.push(d === '[' ? ']' : '}');
      } else if (d === ']' || d === '}') {
        if (close.pop() !== d) return -1;
        if (close.length === 0) return j + 1;
      }
    }
    return -1;
  }
  let j = i;
  while (j < text.length && !/[\s#,\]}]/.test(text[j])) j++;
  return j;
}

// A key as written (bare, quoted or dotted) from `i`: its parts and where it ends.
function readKeyName(text, i) {
  const parts = [];
  let j = i;
  for (;;) {
    while (SPACE.test(text[j] || '')) j++;
    if (text[j] === '"' || text[j] === "'") {
      const e = stringEnd(text, j);
      if (e < 0 || text.startsWith(text[j].repeat(3), j)) return null;
      const raw = text.slice(j, e);
      parts.push(text[j] === '"' ? parseBasic(raw) : raw.slice(1, -1));
      j = e;
    } else {
      const s = j;
      while (BARE_KEY.test(text[j] || '')) j++;
      if (j === s) return null;
      parts.push(text.slice(s, j));
    }
    while (SPACE.test(text[j] || '')) j++;
    if (text[j] !== '.') return { parts, end: j };
    j++;
  }
}

// Every table header and key of `text`, in order: { kind: 'table', name,
// array, index, start, end } and { kind: 'key', table, name, start,
// valueStart, valueEnd, end } where a key's start is its line's start and
// its end that line's break (after the value and any comment). Keys before
// the first header are the root's (table ''); dotted keys are named by
// their parts joined with '.'. A line that cannot be read ends the walk
// (the kit says what is wrong with it).
export function entries(text) {
  const out = [];
  let table = '';
  const arrays = new Map();  // how many [[name]] headers so far
  let i = 0;
  while (i < text.length) {
    const start = i;
    while (i < text.length && /[ \t\r]/.test(text[i])) i++;
    if (text[i] === '\n') { i++; continue; }
    if (i >= text.length) break;
    if (text[i] === '#') { i = lineEnd(text, i) + 1; continue; }
    if (text[i] === '[') {
      const array = text[i + 1] === '[';
      const name = readKeyName(text, i + (array ? 2 : 1));
      if (!name || text[name.end] !== ']' || (array && text[name.end + 1] !== ']')) break;
      table = name.parts.join('.');
      const index = array ? (arrays.get(table) || 0) : 0;
      if (array) arrays.set(table, index + 1);
      const end = lineEnd(text, i);
      out.push({ kind: 'table', name: table, array, index, start, end });
      if (array) table = `${table}[${index}]`;
      i = end + 1;
      continue;
    }
    const key = readKeyName(text, i);
    if (!key || text[key.end] !== '=') break;
    let v = key.end + 1;
    while (SPACE.test(text[v] || '')) v++;
    const e = valueEnd(text, v);
    if (e < 0 || e === v) break;
    const end = lineEnd(text, e);
    out.push({ kind: 'key', table, name: key.parts.join('.'), start, valueStart: v, valueEnd: e, end });
    i = end + 1;
  }
  return out;
}

// `section` as callers name it: "scroller1", or "fonts[0]" for the first
// [[fonts]] table.
function findKey(list, section, key) {
  return list.find((e) => e.kind === 'key' && e.table === section && e.name === key);
}

// The value of `key` under `[section]` as written, comments inside it left
// out; undefined when the key is not there.
export function readKey(text, section, key) {
  const k = findKey(entries(text), section, key);
  if (!k) return undefined;
  return withoutComments(text.slice(k.valueStart, k.valueEnd));
}

// A value's text without the comments that stand inside it (in an array
// over lines), strings kept whole.
function withoutComments(raw) {
  let out = '';
  for (let j = 0; j < raw.length; j++) {
    const c = raw[j];
    if (c === '"' || c === "'") {
      const e = stringEnd(raw, j);
      out += raw.slice(j, e);
      j = e - 1;
    } else if (c === '#') {
      j = lineEnd(raw, j) - 1;
    } else {
      out += c;
    }
  }
  return out;
}

// `text` with `key = value` under `[section]`: the value replaced where the
// key stands, else a line added after the table's last key (or its header),
// else the table added at the end. Line ends follow the text's own. Null
// when the table is written in a form a line cannot be added to (an inline
// table or dotted keys at the root): the person edits that text.
export function writeKey(text, section, key, value) {
  const list = entries(text);
  const k = findKey(list, section, key);
  if (k) return text.slice(0, k.valueStart) + value + text.slice(k.valueEnd);
  const eol = text.includes('\r\n') ? '\r\n' : '\n';
  const line = `${key} = ${value}`;
  const array = /^(.*)\[(\d+)\]$/.exec(section);
  const header = list.find((e) => e.kind === 'table' &&
    (array ? e.array && e.name === array[1] && e.index === Number(array[2]) : !e.array && e.name === section));
  if (header) {
    const keys = list.filter((e) => e.kind === 'key' && e.table === section);
    const after = keys.length ? keys[keys.length - 1].end : header.end;
    if (after >= text.length) return text + eol + line + eol;
    return text.slice(0, after + 1) + line + eol + text.slice(after + 1);
  }
  const root = section.split('[')[0];
  if (list.some((e) => e.kind === 'key' && e.table === '' && (e.name === root || e.name.startsWith(root + '.')))) return null;
  if (array && Number(array[2]) !== 0) return null;
  let body = text;
  if (body.length && !body.endsWith('\n')) body += eol;
  if (body.length && !/(^|\n)\r?\n$/.test(body)) body += eol;
  return `${body}${array ? `[[${array[1]}]]` : `[${section}]`}${eol}${line}${eol}`;
}

// --- values ------------------------------------------------------------------

function parseBasic(raw) {
  const body = raw.startsWith('"""') ? raw.slice(3, -3).replace(/^\r?\n/, '') : raw.slice(1, -1);
  return body.replace(/\\(?:u([0-9a-fA-F]{4})|U([0-9a-fA-F]{8})|(\r?\n)[\s]*|(.))/g, (_, u4, u8, nl, c) => {
    if (u4 || u8) return String.fromCodePoint(parseInt(u4 || u8, 16));
    if (nl) return '';
    return { b: '\b', t: '\t', n: '\n', f: '\f', r: '\r', '"': '"', '\\': '\\', e: '\x1b' }[c] ?? c;
  });
}

// A TOML value as written (readKey's text) as JavaScript: integers (also
// 0x, 0o, 0b and with '_'), floats, booleans, strings, arrays, inline
// tables. Undefined for what it cannot read.
export function parseValue(raw) {
  if (raw === undefined) return undefined;
  const s = raw.trim();
  let at = 0;
  const fail = {};
  const skip = () => { while (at < s.length && /[\s,]/.test(s[at])) at++; };
  function one() {
    skip();
    const c = s[at];
    if (c === '"' || c === "'") {
      const e = stringEnd(s, at);
      if (e < 0) throw fail;
      const str = s.slice(at, e);
      at = e;
      if (c === '"') return parseBasic(str);
      return str.startsWith("'''") ? str.slice(3, -3).replace(/^\r?\n/, '') : str.slice(1, -1);
    }
    if (c === '[') {
      at++;
      const list = [];
      for (skip(); s[at] !== ']'; skip()) {
        if (at >= s.length) throw fail;
        list.push(one());
      }
      at++;
      return list;
    }
    if (c === '{') {
      at++;
      const table = {};
      for (skip(); s[at] !== '}'; skip()) {
        const k = readKeyName(s, at);
        if (!k || s[k.end] !== '=') throw fail;
        at = k.end + 1;
        table[k.parts.join('.')] = one();
      }
      at++;
      return table;
    }
    const e = valueEnd(s, at);
    const word = s.slice(at, e);
    at = e;
    if (word === 'true') return true;
    if (word === 'false') return false;
    const w = word.replace(/_/g, '');
    if (/^[+-]?(0x[0-9a-f]+|0o[0-7]+|0b[01]+)$/i.test(w)) {
      const sign = w.startsWith('-') ? -1 : 1;
      return sign * Number(w.replace(/^[+-]/, ''));
    }
    if (/^[+-]?\d+(\.\d+)?(e[+-]?\d+)?$/i.test(w)) return Number(w);
    throw fail;
  }
  try {
    const v = one();
    skip();
    return at >= s.length ? v : undefined;
  } catch (e) {
    if (e === fail) return undefined;
    throw e;
  }
}

// A value as TOML writes it: a string quoted (JSON's escapes are TOML's
// for what the controls write), arrays and inline tables spelled out.
export function formatValue(v) {
  if (typeof v === 'string') return JSON.stringify(v);
  if (Array.isArray(v)) return `[${v.map(formatValue).join(', ')}]`;
  if (v && typeof v === 'object') return `{ ${Object.entries(v).map(([k, x]) => `${k} = ${formatValue(x)}`).join(', ')} }`;
  return String(v);
}
