#!/usr/bin/env bash
# Makes the fuzz targets' seed corpora (fuzz/corpus/TARGET/) from the built-in
# intro: its block, its sources under data/, and a few small hand-made files.
# Usage: bash tools/make_fuzz_seeds.sh [BUILD_DIR]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
block=$build/data/builtin.block
[ -f "$block" ] || { echo "make_fuzz_seeds: no $block; build first (cmake --build --preset default)" >&2; exit 1; }
out=fuzz/corpus
rm -rf "$out"
mkdir -p "$out"/{block,markup,images,fonts,manifest,keys}

piece() { dd if="$block" bs=1 skip=$(($1)) count="$2" status=none; }

# block: the settings, tables, fade steps, text indexes, row colours, the
# keystroke's refresh / 2, then the texts (see fuzz/block_fuzz.cpp).
header() {
  piece 0x506B 50; piece 0x2A5A 8; piece 0x3069 2; piece 0x14AE 2; piece 0x29C4 2
  piece 0x1533 16; piece 0x2A49 16; printf '\x96'
}
{ header; piece 0x306B 8192; } > "$out/block/builtin"
header > "$out/block/settings-only"
{ piece 0x506B 50; piece 0x2A5A 8; piece 0x3069 2; piece 0x14AE 2; printf '\x00\x00'
  piece 0x1533 16; piece 0x2A49 16; printf '\x20'; piece 0x306B 4096
  printf 'HI\xf7\x33THERE\xf2\xf3\xf4\xf5\xf6U\xf6D\xe7'; } > "$out/block/text-index-0"

# markup: the built-in texts and one line with every code.
cp data/texts/scroller1.txt "$out/markup/scroller1"
cp data/texts/scroller2.txt "$out/markup/scroller2"
printf '{colours 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16}{faster}{slower}{vfaster}{vslower}{direction U}{font 2}{byte 255}{glyph 1}{{x}}\nline two \xc3\xa9\n' \
  > "$out/markup/every-code"

# images: the built-in picture and an 8-bit PCX of 4 x 2 pixels.
cp data/picture.png "$out/images/picture.png"
{ printf '\x0a\x05\x01\x08'; printf '\x00\x00\x00\x00\x03\x00\x01\x00'; head -c 53 /dev/zero; printf '\x01\x04\x00'
  head -c 60 /dev/zero; printf '\xc4\x07\x01\x02\x03\x04'; printf '\x0c'; head -c 768 /dev/zero | tr '\0' '\077'; } \
  > "$out/images/small.pcx"
# ... and the built-in picture, made small, as a truecolour PNG, a JPEG and a GIF (ImageMagick).
if command -v convert >/dev/null; then
  convert data/picture.png -resize 32x20 -type TrueColor "PNG24:$out/images/truecolour.png"
  convert data/picture.png -resize 32x20 -quality 80 "$out/images/small.jpg"
  convert data/picture.png -resize 32x20 "$out/images/small.gif"
fi

# ... and a progressive JPEG of more scans than any photograph has (tests/fixtures/README.md).
cp tests/fixtures/many_scans.jpg "$out/images/many_scans.jpg"

# fonts: the first byte 1 reads as a .txt font, 0 by content.
{ printf '\x01'; cat data/fonts/base.txt; } > "$out/fonts/base.txt"
{ printf '\x00'; piece 0x509D 4096; } > "$out/fonts/raw"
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
