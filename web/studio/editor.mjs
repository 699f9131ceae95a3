// The file list, the text editor with its gutter, the codes toolbar and the
// list of the build's messages. Typing is a change of the project
// (project.mjs), so that it joins the project's one undo history; the
// textarea's own undo is never used.

import { MANIFEST, isText, kindOf } from './project_check.mjs';

// The codes of the scroll text markup, inserted where the cursor is.
const CODES = ['{faster}', '{slower}', '{vfaster}', '{vslower}', '{direction U}', '{direction D}', '{direction S}',
               '{font 1}', '{font 2}', '{font 3}', '{font 4}', '{font 5}',
               '{colours 160 161 162 163 164 165 166 167 168 169 170 171 172 173 174 175}', '{glyph 0x41}', '{{', '}}'];

const escapeHtml = (s) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));

export function createEditor({ project, elements, onRemove }) {
  const { files: list, editor, gutter, box, binary, codes, messages } = elements;
  let current = MANIFEST;
  let marks = [];           // { file, line, column, kind, text, detail }
  let before = null;        // the selection before the input that is coming

  function showFiles() {
    list.textContent = '';
    const names = [...project.files.keys()].sort((a, b) => (a === MANIFEST ? -1 : b === MANIFEST ? 1 : a.localeCompare(b)));
    for (const name of names) {
      const tab = document.createElement('span');
      tab.className = 'tab';
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = name;
      b.dataset.path = name;
      b.setAttribute('aria-current', String(name === current));
      b.addEventListener('click', () => open(name));
      tab.append(b);
      if (name !== MANIFEST) {
        const x = document.createElement('button');
        x.type = 'button';
        x.className = 'remove';
        x.textContent = '×';
        x.dataset.remove = name;
        x.title = `remove ${name} from the project (undo brings it back)`;
        x.setAttribute('aria-label', `remove ${name}`);
        x.addEventListener('click', () => onRemove(name));
        tab.append(x);
      }
      list.append(tab);
    }
  }

  // Shows `path`; `selection` [start, end] puts the cursor there.
  function open(path, selection) {
    if (!project.has(path)) path = MANIFEST;
    current = path;
    for (const b of list.querySelectorAll('button[data-path]')) b.setAttribute('aria-current', String(b.dataset.path === path));
    const textual = isText(path) && project.has(path);
    box.hidden = !textual;
    binary.hidden = textual;
    codes.hidden = kindOf(path) !== 'text' || path.startsWith('fonts/');
    if (textual) {
      editor.value = project.text(path);
      if (selection) editor.setSelectionRange(selection[0], selection[1]);
      else editor.scrollTop = 0;
    } else {
      binary.textContent = project.has(path) ? `${path}: ${project.get(path).length.toLocaleString('en')} bytes (${kindOf(path)})`
                                             : 'the project has no files';
    }
    drawGutter();
  }

  // The editor's text again after a change made elsewhere (a control, an
  // undo), with the cursor where it was or where `selection` says.
  function refresh(selection) {
    if (!isText(current) || !project.has(current)) { open(current); return; }
    const text = project.text(current);
    if (text !== editor.value) {
      const s = selection || [editor.selectionStart, editor.selectionEnd];
      const top = editor.scrollTop;
      editor.value = text;
      editor.setSelectionRange(Math.min(s[0], text.length), Math.min(s[1], text.length));
      editor.scrollTop = top;
    } else if (selection) {
      editor.setSelectionRange(selection[0], selection[1]);
    }
    drawGutter();
  }

  editor.addEventListener('beforeinput', () => { before = [editor.selectionStart, editor.selectionEnd]; });
  editor.addEventListener('input', () => {
    if (!isText(current)) return;
    const path = current;
    const after = [editor.selectionStart, editor.selectionEnd];
    project.edit(`typing in ${path}`, (tx) => tx.putText(path, editor.value),
                 { merge: `type:${path}`, where: { before: { file: path, selection: before || after }, after: { file: path, selection: after } } });
    before = null;
  });
  // A cursor moved elsewhere ends the run of typing that one undo takes back.
  editor.addEventListener('pointerdown', () => project.seal());
  editor.addEventListener('keydown', (e) => { if (e.key.startsWith('Arrow') || e.key === 'Home' || e.key === 'End') project.seal(); });

  for (const code of CODES) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = code.startsWith('{colours') ? '{colours …}' : code;
    b.title = `insert ${code}`;
    b.addEventListener('click', () => {
      const { selectionStart: s, selectionEnd: e } = editor;
      before = [s, e];
      editor.setRangeText(code, s, e, 'end');
      project.seal();
      editor.dispatchEvent(new Event('input'));
      project.seal();
      editor.focus();
    });
    codes.append(b);
  }

  // Line numbers, the lines with an error or a warning marked.
  function drawGutter() {
    const count = editor.value.split('\n').length;
    const here = marks.filter((m) => m.file === current && m.line > 0);
    const parts = [];
    for (let i = 1; i <= count; i++) {
      const m = here.find((x) => x.line === i && x.kind === 'error') || here.find((x) => x.line === i);
      parts.push(m ? `<span class="${m.kind}" title="${escapeHtml(m.text)}">${i}</span>` : String(i));
    }
    gutter.innerHTML = parts.join('\n') + '\n';
    gutter.scrollTop = editor.scrollTop;
  }
  editor.addEventListener('scroll', () => { gutter.scrollTop = editor.scrollTop; });

  function jumpTo(file, line, column) {
    if (!project.has(file)) return;
    if (current !== file) open(file);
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

  // The messages, each a button that shows its place; `ok` with none says so.
  // `extra` are elements put after a message (a download of a set-aside record).
  function showMessages(found, ok, extra = []) {
    marks = found;
    messages.textContent = '';
    if (ok && found.length === 0) {
      const li = document.createElement('li');
      li.className = 'ok';
      li.textContent = 'built: every limit holds';
      messages.append(li);
    }
    for (const m of found) {
      const li = document.createElement('li');
      li.className = m.detail ? `${m.kind} detail` : m.kind;
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = m.text;
      b.addEventListener('click', () => jumpTo(m.file, m.line, m.column));
      li.append(b);
      messages.append(li);
    }
    for (const e of extra) {
      const li = document.createElement('li');
      li.append(e);
      messages.append(li);
    }
    drawGutter();
  }

  return {
    get current() { return current; },
    get marks() { return marks; },
    showFiles,
    open,
    refresh,
    showMessages,
    selection: () => [editor.selectionStart, editor.selectionEnd],
  };
}
