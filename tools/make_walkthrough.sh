#!/bin/bash
# Remakes the pictures of docs/introkit.md's walk-through "Bring your own picture":
# a stand-in photo (a truecolour JPEG drawn by ImageMagick), introkit new, one
# edit of the manifest, and a refresh of the result at 2x and 3x.
# Usage: bash tools/make_walkthrough.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
out=$root/docs/walkthrough
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
S=960x720
convert -seed 3 -size $S gradient:'#2a5fb0-#ffcf90' \
  \( -size $S plasma:fractal -colorspace gray -blur 0x4 -fill '#5a6a80' -colorize 70 \) \
  \( -size $S xc:black -fill white -draw "polygon 0,470 140,300 260,400 420,220 560,380 700,270 960,450 960,720 0,720" -blur 0x1 \) -composite \
  \( -size $S plasma:fractal -colorspace gray -blur 0x2 -fill '#2f6d3a' -colorize 75 \) \
  \( -size $S xc:black -fill white -draw "polygon 0,560 200,480 480,530 760,470 960,530 960,720 0,720" -blur 0x1 \) -composite \
  \( -size $S gradient:'#5a90c0-#1d4870' \) \( -size $S xc:black -fill white -draw "rectangle 0,620 960,720" \) -composite \
  -fill '#fff4c0' -draw "circle 760,150 760,200" -quality 90 photo.jpg
"$build/apps/introkit" new mine
mv photo.jpg mine/
sed -i 's|^file = "picture.png"|file = "photo.jpg"|' mine/intro.toml
"$build/apps/introkit" record mine/intro.toml --frames frames --key-at 500
mkdir -p "$out"
convert mine/photo.jpg -resize 320x240 -strip "$out/photo.png"
# Each refresh is 320 x 200 with pixels 1.2 times as tall as wide: 640 x 480 and 960 x 720 on a 4:3 monitor.
convert frames/00420.png -filter point -resize 640x480\! -strip "$out/intro-2x.png"
convert frames/00420.png -filter point -resize 960x720\! -strip "$out/intro-3x.png"
echo "wrote $out/photo.png, intro-2x.png, intro-3x.png"
