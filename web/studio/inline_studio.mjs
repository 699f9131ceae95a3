// Makes studio.html: the page with its ES modules, fflate and the kit's
// emscripten module inlined, one file that needs nothing else.
//   node inline_studio.mjs PAGE ENTRY.mjs FFLATE MODULE_JS OUT
//
// The modules (ENTRY and every './NAME.mjs' it imports, and theirs) become
// one classic script: each module's body in a function of its own, run once
// in the order of its imports, its imports read from the modules before it.
// acorn (Debian's node-acorn, which emscripten needs too) finds every import
// and export, so that none is missed; a form this does not take is refused
// with its place: named and namespace imports of relative modules;
// `export` before a function, a class or a const, and `export { ... }`.
// Exports are taken as the values they have once the module has run, so a
// module exports no `let` (no live binding to follow).
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename, dirname, join, relative } from 'node:path';

const require = createRequire(import.meta.url);
let acorn;
try {
  acorn = require('acorn');
} catch {
  console.error('inline_studio.mjs: acorn is missing (apt-get install node-acorn)');
  process.exit(1);
}

const [page, entry, fflate, moduleJs, out] = process.argv.slice(2);
if (!out) {
  console.error('usage: node inline_studio.mjs PAGE ENTRY.mjs FFLATE MODULE_JS OUT');
  process.exit(2);
}

function fail(file, node, why) {
  const at = node ? `:${node.loc.start.line}:${node.loc.start.column + 1}` : '';
  console.error(`${relative(process.cwd(), file)}${at}: ${why}`);
  process.exit(1);
}

const modules = new Map();  // path -> { name, code }, in the order they run
const visiting = new Set();
const id = (path) => '$module_' + basename(path, '.mjs').replace(/[^A-Za-z0-9_]/g, '_');

function bundle(path, isEntry) {
  if (modules.has(path)) return;
  if (visiting.has(path)) fail(path, null, 'imports itself through its imports');
  visiting.add(path);
  const source = readFileSync(path, 'utf8');
  let ast;
  try {
    ast = acorn.parse(source, { ecmaVersion: 'latest', sourceType: 'module', locations: true, allowAwaitOutsideFunction: isEntry });
  } catch (e) {
    fail(path, null, e.message);
  }
  // Edits to the source, as [start, end, text]; line breaks kept so that a
  // line in the page is the line in the module.
  const edits = [];
  const blank = (node) => source.slice(node.start, node.end).replace(/[^\n]/g, '');
  const exported = [];
  for (const node of ast.body) {
    if (node.type === 'ImportDeclaration') {
      const from = node.source.value;
      if (!/^\.\/[A-Za-z0-9_]+\.mjs$/.test(from)) fail(path, node, `imports ${from}: only ./NAME.mjs is inlined`);
      const dep = join(dirname(path), from);
      bundle(dep, false);
      const parts = [];
      let whole = null;
      for (const s of node.specifiers) {
        if (s.type === 'ImportSpecifier') parts.push(s.imported.name === s.local.name ? s.local.name : `${s.imported.name}: ${s.local.name}`);
        else if (s.type === 'ImportNamespaceSpecifier') whole = s.local.name;
        else fail(path, s, 'a default import; the modules export by name');
      }
      const text = [parts.length ? `const { ${parts.join(', ')} } = ${id(dep)};` : '', whole ? `const ${whole} = ${id(dep)};` : ''].join(' ');
      edits.push([node.start, node.end, text + blank(node)]);
    } else if (node.type === 'ExportNamedDeclaration') {
      if (node.source) fail(path, node, 'export ... from: import and export it instead');
      if (node.declaration) {
        const d = node.declaration;
        if (d.type === 'VariableDeclaration') {
          if (d.kind !== 'const') fail(path, node, `export ${d.kind}: exports are taken once, so only a const`);
          for (const v of d.declarations) {
            if (v.id.type !== 'Identifier') fail(path, v, 'an exported const by destructuring');
            exported.push(v.id.name);
          }
        } else {
          exported.push(d.id.name);
        }
        edits.push([node.start, d.start, '']);
      } else {
        for (const s of node.specifiers) exported.push(s.local.name === s.exported.name ? s.local.name : `${s.exported.name}: ${s.local.name}`);
        edits.push([node.start, node.end, blank(node)]);
      }
    } else if (node.type === 'ExportDefaultDeclaration' || node.type === 'ExportAllDeclaration') {
      fail(path, node, 'export default or export *: the modules export by name');
    }
  }
  let code = source;
  for (const [start, end, text] of edits.sort((a, b) => b[0] - a[0])) code = code.slice(0, start) + text + code.slice(end);
  const name = relative(dirname(entry), path);
  const wrapped = isEntry
    ? `// --- ${name}\n(async () => {\n${code}\n})().catch((e) => { document.body.dataset.state = 'failed'; throw e; });\n`
    : `// --- ${name}\nconst ${id(path)} = (() => {\n${code}\nreturn { ${exported.join(', ')} };\n})();\n`;
  visiting.delete(path);
  modules.set(path, { name, code: wrapped });
}

bundle(entry, true);
const script = `'use strict';\n${[...modules.values()].map((m) => m.code).join('\n')}`;

const parts = { STUDIO_JS: script, FFLATE_JS: readFileSync(fflate, 'utf8'), STUDIO_MODULE_JS: readFileSync(moduleJs, 'utf8') };
let html = readFileSync(page, 'utf8');
for (const [marker, text] of Object.entries(parts)) {
  // A script element ends at the first "</script" whatever surrounds it.
  const at = text.toLowerCase().indexOf('</script');
  if (at >= 0) {
    console.error(`inline_studio.mjs: ${marker} holds "</script" at ${at}; it cannot be inlined`);
    process.exit(1);
  }
  if (!html.includes(`@${marker}@`)) {
    console.error(`${page} lacks @${marker}@`);
    process.exit(1);
  }
  // A function, so that "$&" and the like in the text stay as they are.
  html = html.replace(`@${marker}@`, () => text);
}
writeFileSync(`${out}.tmp`, html);
renameSync(`${out}.tmp`, out);
