// Makes the page template: web/page.html with the host script, the engine's
// module and the music's worklet put inline, so that the page needs nothing
// but its block (and its music), which introkit export --html adds.
//
//   node inline_page.mjs PAGE HOST_JS ENGINE_JS ENGINE_WASM OUT [WORKLET_JS MUSIC_JS MUSIC_WASM]
//
// Scripts go in as text; the WebAssembly, and the worklet's script (which
// the page hands to the browser as a file of its own), as zlib-deflated
// base64, which the page inflates with DecompressionStream: a third of the
// size. Without the music's files the page has no music.
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const [page, hostJs, engineJs, engineWasm, out, workletJs, musicJs, musicWasm] = process.argv.slice(2);
if (!out) {
  console.error('usage: node inline_page.mjs PAGE HOST_JS ENGINE_JS ENGINE_WASM OUT [WORKLET_JS MUSIC_JS MUSIC_WASM]');
  process.exit(2);
}
const fail = (why) => {
  console.error(`inline_page: ${why}`);
  process.exit(1);
};

// A script element ends at the first "</script" whatever surrounds it.
function script(name, text) {
  const at = text.toLowerCase().indexOf('</script');
  if (at !== -1) fail(`${name} holds "</script" at ${at}; it cannot be inlined`);
  return text;
}
const packed = (bytes) => deflateSync(bytes, { level: 9 }).toString('base64');

const parts = {
  '@INTRO_HOST_JS@': script(hostJs, readFileSync(hostJs, 'utf8')),
  '@INTRO_MODULE_JS@': script(engineJs, readFileSync(engineJs, 'utf8')),
  '@INTRO_ENGINE_CODE@': packed(readFileSync(engineWasm)),
  '@INTRO_MUSIC_WORKLET@': '',
  '@INTRO_MUSIC_CODE@': '',
};
if (musicWasm) {
  // The emscripten module's factory, then the processor that calls it.
  parts['@INTRO_MUSIC_WORKLET@'] = packed(Buffer.from(`${readFileSync(musicJs, 'utf8')}\n${readFileSync(workletJs, 'utf8')}`));
  parts['@INTRO_MUSIC_CODE@'] = packed(readFileSync(musicWasm));
}

let html = readFileSync(page, 'utf8');
for (const marker of [...Object.keys(parts), '@INTRO_BLOCK@', '@INTRO_MUSIC@']) {
  if (!html.includes(marker)) fail(`${page} lacks ${marker}`);
}
// In one pass, so that nothing inlined is read for markers.
html = html.replace(/@INTRO_(HOST_JS|MODULE_JS|ENGINE_CODE|MUSIC_WORKLET|MUSIC_CODE)@/g, (marker) => parts[marker]);
writeFileSync(`${out}.tmp`, html);
renameSync(`${out}.tmp`, out);
