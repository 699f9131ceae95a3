// The controls: each reads its keys from the manifest's text and writes them
// back there (manifest_keys.mjs) as one change of the project, so that every
// control joins the undo history. Their defaults and ranges are the kit's
// (studio_facts), so a key the manifest leaves out shows what the build
// gives it.

import { formatValue, parseValue, readKey, writeKey } from './manifest_keys.mjs';
import { MANIFEST } from './project_check.mjs';

const SCROLLERS = ['scroller1', 'scroller2'];

export function createControls({ box, facts, project, refuse }) {
  const keys = facts.keys;
  const ROW = facts.rowBytes;
  const bound = [];  // { read(): sets the control from the manifest }

  // A key's value in the manifest, or the kit's default when it is not
  // there or cannot be read as the kind the default is.
  function value(section, key) {
    const d = keys[section][key].default;
    const v = parseValue(readKey(project.manifest(), section, key));
    if (v === undefined || typeof v !== typeof d || Array.isArray(v) !== Array.isArray(d)) return d;
    return v;
  }
  const num = (section, key) => Number(value(section, key));
  const rowsOf = (section, key) => Math.round(num(section, key) / ROW);

  // Writes [section, key, value] pairs as one change; `merge` joins it to
  // the change before of the same control (a slider dragged).
  function set(label, pairs, merge = null) {
    project.edit(label, (tx) => {
      let text = tx.text(MANIFEST);
      for (const [section, key, v] of pairs) {
        const next = writeKey(text, section, key, typeof v === 'string' && v.startsWith('\0') ? v.slice(1) : formatValue(v));
        if (next === null) {
          refuse([`${MANIFEST}: [${section}] is written in a form the controls cannot add ${key} to; edit the text`]);
          return;
        }
        text = next;
      }
      tx.putText(MANIFEST, text);
    }, { merge });
  }
  // A value written as it stands (already TOML), not as a string.
  const raw = (text) => '\0' + text;

  function field(parent, label, build) {
    const l = document.createElement('label');
    const name = document.createElement('span');
    name.textContent = label;
    l.append(name);
    build(l);
    parent.append(l);
  }
  function slider(parent, label, [min, max], get, put, unit = '', show = (v) => v) {
    field(parent, label, (l) => {
      const input = document.createElement('input');
      input.type = 'range';
      input.min = min;
      input.max = max;
      const out = document.createElement('output');
      const id = `slider:${parent.dataset.group}:${label}`;
      input.addEventListener('input', () => { out.textContent = show(input.value) + unit; put(Number(input.value), id); });
      input.addEventListener('change', () => project.seal());
      l.append(input, out);
      bound.push({ read() { const v = get(); input.value = v; out.textContent = show(v) + unit; } });
    });
  }
  function choice(parent, label, options, get, put) {
    field(parent, label, (l) => {
      const select = document.createElement('select');
      for (const [v, name] of options()) select.append(new Option(name, v));
      select.addEventListener('change', () => put(select.value));
      l.append(select, document.createElement('span'));
      bound.push({ read() {
        const now = options();
        if (select.options.length !== now.length || now.some(([v, n], i) => select.options[i].value !== String(v) || select.options[i].text !== n)) {
          select.textContent = '';
          for (const [v, n] of now) select.append(new Option(n, v));
        }
        select.value = String(get());
      } });
    });
  }
  function check(parent, label, get, put) {
    field(parent, label, (l) => {
      const input = document.createElement('input');
      input.type = 'checkbox';
      input.addEventListener('change', () => put(input.checked));
      l.append(input, document.createElement('span'));
      bound.push({ read() { input.checked = get(); } });
    });
  }
  function group(title, id) {
    const f = document.createElement('fieldset');
    f.dataset.group = id;
    const legend = document.createElement('legend');
    legend.textContent = title;
    f.append(legend);
    box.append(f);
    return f;
  }
  function button(text, onClick) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    b.addEventListener('click', onClick);
    return b;
  }
  const range = (section, key, step = 1) => [Math.ceil(keys[section][key].min / step), Math.floor(keys[section][key].max / step)];

  // --- the palette plan: ramps and the cycled range, each with its colours ---

  function tables(section, key) {
    let v = parseValue(readKey(project.manifest(), section, key));
    if (v === undefined) return [];
    if (!Array.isArray(v)) v = [v];
    return v.filter((t) => t && typeof t === 'object' && Number.isInteger(t.from) && Number.isInteger(t.to))
            .map((t) => ({ from: t.from, to: t.to, colours: Array.isArray(t.colours) ? t.colours.filter((c) => /^#[0-9a-f]{6}$/i.test(c)) : [] }));
  }
  const ramps = () => tables('palette', 'ramp');
  const tableText = (t) => `{ from = ${t.from}, to = ${t.to}` +
                           (t.colours.length ? `, colours = [${t.colours.map((c) => `"${c}"`).join(', ')}]` : '') + ' }';
  function writeRamps(all, label) {
    const text = all.length === 0 ? '[]' : all.length === 1 ? tableText(all[0])
                                   : '[\n' + all.map((r) => '  ' + tableText(r) + ',').join('\n') + '\n]';
    set(label, [['palette', 'ramp', raw(text)]]);
  }

  // One table of the palette plan as controls in `into`: its range (when
  // `withRange`) and a colour picker for each stop, with a stop added or
  // taken away. Returns the update: it makes the controls again only when
  // the table's shape changes, so that the one in use keeps the focus while
  // the text follows it. `get` gives the table as the text has it now.
  function tableControls(into, label, withRange, get, put) {
    let shape = null;
    let made = [];
    const change = (what, edit) => { const t = get(); if (t) { edit(t); put(t, `${label}: ${what}`); } };
    return (show = true) => {
      const t = show ? get() : undefined;
      const now = t ? `${t.colours.length}` : 'none';
      if (now !== shape) {
        for (const e of made) e.remove();
        made = [];
        shape = now;
        if (!t) return;
        if (withRange) {
          for (const key of ['from', 'to']) {
            const n = document.createElement('input');
            n.type = 'number';
            n.min = 0;
            n.max = 255;
            n.className = 'entry';
            n.dataset.key = key;
            n.setAttribute('aria-label', `${label} ${key}`);
            n.addEventListener('change', () => change(key, (x) => { x[key] = Math.max(0, Math.min(255, Number(n.value) || 0)); }));
            made.push(n);
          }
        }
        t.colours.forEach((_, i) => {
          const p = document.createElement('input');
          p.type = 'color';
          p.dataset.stop = i;
          p.setAttribute('aria-label', `${label} colour ${i + 1}`);
          p.addEventListener('change', () => change(`colour ${i + 1}`, (x) => { x.colours[i] = p.value; }));
          made.push(p);
        });
        const more = button('+', () => change('one more colour', (x) => { x.colours.push(x.colours[x.colours.length - 1] || '#ffffff'); }));
        more.setAttribute('aria-label', `${label}: one more colour`);
        made.push(more);
        if (t.colours.length > 1) {
          const less = button('−', () => change('one colour less', (x) => { x.colours.pop(); }));
          less.setAttribute('aria-label', `${label}: one colour less`);
          made.push(less);
        }
        into.append(...made);
      }
      for (const e of made) {
        if (e === document.activeElement) continue;
        if (e.dataset.key) e.value = t[e.dataset.key];
        if (e.dataset.stop !== undefined) e.value = t.colours[Number(e.dataset.stop)].toLowerCase();
      }
    };
  }

  // --- the scrollers ---------------------------------------------------------

  for (const s of SCROLLERS) {
    const g = group(s === 'scroller1' ? 'scroller 1 (upper)' : 'scroller 2 (lower)', s);
    check(g, 'on', () => value(s, 'enabled') === true, (v) => set(`${s}: ${v ? 'on' : 'off'}`, [[s, 'enabled', v]]));
    const span = keys[s].window_left.max;
    const setWindow = (left, width, id) => {
      left = Math.max(0, Math.min(span, left));
      width = Math.max(keys[s].window_width.min, Math.min(span - left, width));
      set(`${s}: its window`, [[s, 'window_left', left], [s, 'window_width', width], [s, 'window_right', span - left - width]], id);
    };
    slider(g, 'window left', [0, span - 1], () => num(s, 'window_left'), (v, id) => setWindow(v, num(s, 'window_width'), id), ' px');
    slider(g, 'window width', range(s, 'window_width'), () => num(s, 'window_width'), (v, id) => setWindow(num(s, 'window_left'), v, id), ' px');
    slider(g, 'top from row', range(s, 'top_min', ROW), () => rowsOf(s, 'top_min'), (v, id) => set(`${s}: top from row ${v}`, [[s, 'top_min', v * ROW]], id));
    slider(g, 'top to row', range(s, 'top_max', ROW), () => rowsOf(s, 'top_max'), (v, id) => set(`${s}: top to row ${v}`, [[s, 'top_max', v * ROW]], id));
    slider(g, 'step', range(s, 'vertical_step', ROW), () => rowsOf(s, 'vertical_step'), (v, id) => set(`${s}: step ${v} rows`, [[s, 'vertical_step', v * ROW]], id), ' rows');
    // The speeds the manifest's speed table gives, the kit's when it has none.
    const speeds = () => {
      const t = value('settings', 'speed_table');
      return Array.from({ length: range(s, 'speed_index')[1] + 1 }, (_, i) => [i, t[i] === 0 ? `${i} (stands)` : `${t[i]} px`]);
    };
    choice(g, 'speed', speeds, () => num(s, 'speed_index'), (v) => set(`${s}: speed ${v}`, [[s, 'speed_index', Number(v)]]));
    const fonts = () => Array.from({ length: keys[s].font.max - keys[s].font.min + 1 }, (_, i) => [i + keys[s].font.min, `font ${i + keys[s].font.min}`]);
    choice(g, 'font', fonts, () => num(s, 'font'), (v) => set(`${s}: font ${v}`, [[s, 'font', Number(v)]]));
    field(g, 'row colours', (l) => {
      const rows = keys[s].row_colours.default.length;
      const first = document.createElement('input');
      first.type = 'number';
      first.min = 0;
      first.max = 256 - rows;
      first.className = 'entry';
      first.title = `the first of ${rows} palette entries, top row first`;
      first.setAttribute('aria-label', `${s} row colours: first entry`);
      first.addEventListener('change', () => {
        const n = Math.max(0, Math.min(256 - rows, Number(first.value) || 0));
        set(`${s}: row colours from ${n}`, [[s, 'row_colours', Array.from({ length: rows }, (_, i) => n + i)]]);
      });
      // The colours of those entries: the ramp that fills exactly them, or one made for them.
      const entries = () => { const v = value(s, 'row_colours'); return v.every(Number.isInteger) ? v : keys[s].row_colours.default; };
      const run = () => {
        const e = entries();
        return e.length === rows && e.every((x, i) => x === e[0] + i) ? e[0] : null;
      };
      const rampOf = (from) => ramps().findIndex((r) => r.from === from && r.to === from + rows - 1);
      const pickers = document.createElement('span');
      pickers.className = 'pickers';
      const add = button('colour them', () => {
        const from = run();
        writeRamps([...ramps(), { from, to: from + rows - 1, colours: ['#ffffff', '#4060ff'] }], `${s}: a ramp for its rows`);
      });
      add.title = `a [palette] ramp over these ${rows} entries`;
      const update = tableControls(pickers, `${s} row colours`, false, () => ramps()[rampOf(run())],
                                   (t, label) => { const all = ramps(); all[rampOf(run())] = t; writeRamps(all, label); });
      pickers.append(first);
      l.append(pickers, document.createElement('span'));
      bound.push({ read() {
        const from = run();
        if (document.activeElement !== first) first.value = entries()[0] ?? '';
        const ramped = from !== null && rampOf(from) >= 0;
        update(ramped);
        if (from !== null && !ramped) pickers.append(add); else add.remove();
      } });
    });
  }

  {
    const g = group('palette', 'palette');
    const list = document.createElement('div');
    g.append(list);
    let count = -1;
    let rows = [];
    g.append(button('add a ramp', () => {
      const all = ramps();
      const from = Math.min(240, all.length ? Math.max(...all.map((r) => r.to)) + 1 : 160);
      writeRamps([...all, { from, to: Math.min(255, from + 15), colours: ['#ffffff', '#4060ff'] }], 'a ramp added');
    }));
    bound.push({ read() {
      const n = ramps().length;
      if (n !== count) {
        list.textContent = '';
        rows = [];
        count = n;
        for (let i = 0; i < n; i++) {
          field(list, `ramp ${i + 1}`, (l) => {
            const pickers = document.createElement('span');
            pickers.className = 'pickers';
            const take = button('remove', () => { const all = ramps(); all.splice(i, 1); writeRamps(all, `ramp ${i + 1} removed`); });
            take.setAttribute('aria-label', `remove ramp ${i + 1}`);
            l.append(pickers, take);
            rows.push(tableControls(pickers, `ramp ${i + 1}`, true, () => ramps()[i],
                                    (t, label) => { const all = ramps(); all[i] = t; writeRamps(all, label); }));
          });
        }
      }
      for (const update of rows) update();
    } });
    field(g, 'cycle', (l) => {
      const pickers = document.createElement('span');
      pickers.className = 'pickers';
      const none = document.createElement('span');
      none.textContent = 'none';
      l.append(pickers, document.createElement('span'));
      const update = tableControls(pickers, 'cycle', true, () => tables('palette', 'cycle')[0],
                                   (t, label) => set(label, [['palette', 'cycle', raw(tableText(t))]]));
      bound.push({ read() {
        update();
        if (tables('palette', 'cycle')[0]) none.remove(); else pickers.append(none);
      } });
    });
  }

  {
    const g = group('entry, exit and message', 'settings');
    const mode = (key) => (num('settings', key) === 1 ? 1 : 0);
    choice(g, 'entry', () => [[1, 'fade in'], [0, 'wipe in']], () => mode('entry_mode'), (v) => set(`entry: ${v === '1' ? 'fade' : 'wipe'}`, [['settings', 'entry_mode', Number(v)]]));
    choice(g, 'exit', () => [[1, 'fade out'], [0, 'wipe out']], () => mode('exit_mode'), (v) => set(`exit: ${v === '1' ? 'fade' : 'wipe'}`, [['settings', 'exit_mode', Number(v)]]));
    // 0 steps are 256, as the block counts them.
    const steps = (v) => (Number(v) === 0 ? 256 : v);
    slider(g, 'fade in steps', range('settings', 'fade_in_steps'), () => num('settings', 'fade_in_steps'),
           (v, id) => set(`fade in: ${steps(v)} steps`, [['settings', 'fade_in_steps', v]], id), '', steps);
    slider(g, 'fade out steps', range('settings', 'fade_out_steps'), () => num('settings', 'fade_out_steps'),
           (v, id) => set(`fade out: ${steps(v)} steps`, [['settings', 'fade_out_steps', v]], id), '', steps);
    field(g, 'closing message', (l) => {
      const input = document.createElement('input');
      input.type = 'text';
      input.maxLength = facts.messageBytes;
      input.addEventListener('input', () => set('the closing message', [['message', 'text', input.value]], 'message'));
      input.addEventListener('change', () => project.seal());
      l.append(input, document.createElement('span'));
      bound.push({ read() {
        if (document.activeElement === input) return;
        const v = parseValue(readKey(project.manifest(), 'message', 'text'));
        input.value = typeof v === 'string' ? v : '';
      } });
    });
  }

  return {
    read() { for (const b of bound) b.read(); },
    value,
    num,
    rowsOf,
    set,
  };
}
