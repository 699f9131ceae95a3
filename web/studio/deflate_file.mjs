// Deflates a file (zlib's format, at its best level) for the studio page to
// hold: node deflate_file.mjs IN OUT
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const [input, out] = process.argv.slice(2);
if (!out) {
  console.error('usage: node deflate_file.mjs IN OUT');
  process.exit(2);
}
writeFileSync(`${out}.tmp`, deflateSync(readFileSync(input), { level: 9 }));
renameSync(`${out}.tmp`, out);
