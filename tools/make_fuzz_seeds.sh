#!/usr/bin/env bash
# Makes the fuzz targets' seed corpora (fuzz/corpus/TARGET/) from the built-in
# intro: its block (through make_fuzz_seeds, which takes every offset from
# the field table), its sources under data/, and a few small hand-made files.
# Usage: bash tools/make_fuzz_seeds.sh [BUILD_DIR]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
[ -f "$build/CMakeCache.txt" ] || { echo "make_fuzz_seeds: $build is not configured (cmake --preset default)" >&2; exit 1; }
command -v convert >/dev/null || { echo "make_fuzz_seeds: needs ImageMagick's convert (tools/packages/test.txt)" >&2; exit 1; }
cmake --build "$build" --target make_fuzz_seeds >/dev/null
out=fuzz/corpus
rm -rf "$out"
mkdir -p "$out"/{block,markup,images,fonts,manifest,keys}

# block, and fonts/raw: what the built-in block holds.
"$build/fuzz/make_fuzz_seeds" "$out"

# markup: the built-in texts and one line with every code.
cp data/texts/scroller1.txt "$out/markup/scroller1"
cp data/texts/scroller2.txt "$out/markup/scroller2"
printf '{colours 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16}{faster}{slower}{vfaster}{vslower}{direction U}{font 2}{byte 255}{glyph 1}{{x}}\nline two \xc3\xa9\n' \
  > "$out/markup/every-code"

# images: the built-in picture, and the same made small as an 8-bit PCX, a
# truecolour PNG, a JPEG and a GIF.
cp data/picture.png "$out/images/picture.png"
convert data/picture.png -resize '4x2!' -type Palette "PCX:$out/images/small.pcx"
convert data/picture.png -resize 32x20 -type TrueColor "PNG24:$out/images/truecolour.png"
convert data/picture.png -resize 32x20 -quality 80 "$out/images/small.jpg"
convert data/picture.png -resize 32x20 "$out/images/small.gif"

# ... and a progressive JPEG of more scans than any photograph has (tests/fixtures/README.md).
cp tests/fixtures/many_scans.jpg "$out/images/many_scans.jpg"

# fonts: the first byte 1 reads as a .txt font, 0 by content.
{ printf '\x01'; cat data/fonts/base.txt; } > "$out/fonts/base.txt"
for f in /usr/share/consolefonts/Lat15-VGA16.psf.gz /usr/share/consolefonts/Uni2-VGA16.psf.gz; do
  [ -f "$f" ] || continue
  name=$(basename "$f" .psf.gz)
  { printf '\x00'; cat "$f"; } > "$out/fonts/$name.psf.gz"
  { printf '\x00'; gzip -dc "$f"; } > "$out/fonts/$name.psf"
done

# manifest: run in a copy of data/, so the built-in manifest's names resolve.
cp data/intro.toml "$out/manifest/intro.toml"
printf '[settings]\ncycle_enabled = false\nentry_mode = 2\n[scroller1]\nenabled = true\ntext_index = 0\nfont = 3\n' \
  > "$out/manifest/settings"
printf '[message]\ntext = "bye"\nterminator = 36\n[raw]\nreserved = "intro.toml"\n' > "$out/manifest/message"

# keys: characters, control keys and the escape sequences of common terminals.
i=0
for k in 'a' 'Az9 ' '\r\t\x7f\x1b' '\x1b[A\x1b[B\x1b[1;5C' '\x1bOP\x1b[15~\x1b[24~' '\x1b[2~\x1b[3;5~' '\xc3\xa9\xe2\x82\xac' \
         '\x1b' '\x1b[' '\x1ba' '\x03x'; do
  printf "$k" > "$out/keys/seed$i"
  i=$((i + 1))
done
du -sh "$out"
