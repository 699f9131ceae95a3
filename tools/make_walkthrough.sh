#!/bin/bash
# Remakes the pictures of docs/introkit.md's walk-through "Bring your own picture":
# a stand-in photo (a truecolour JPEG drawn by ImageMagick), introkit new
# --picture, and a refresh of the result at 2x and 3x.
# Usage: bash tools/make_walkthrough.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
out=$root/docs/walkthrough
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
bash "$root/tools/walkthrough_photo.sh" photo.jpg
"$build/apps/introkit" new mine --picture photo.jpg
"$build/apps/introkit" record mine/intro.toml --frames frames --key-at 500
mkdir -p "$out"
convert mine/photo.jpg -resize 320x240 -strip "$out/photo.png"
# Each refresh is 320 x 200 with pixels 1.2 times as tall as wide: 640 x 480 and 960 x 720 on a 4:3 monitor.
convert frames/00420.png -filter point -resize 640x480\! -strip "$out/intro-2x.png"
convert frames/00420.png -filter point -resize 960x720\! -strip "$out/intro-3x.png"
echo "wrote $out/photo.png, intro-2x.png, intro-3x.png"
