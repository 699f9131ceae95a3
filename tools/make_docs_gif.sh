#!/usr/bin/env bash
# Regenerates docs/intro.gif, the GIF of the built-in intro that README.md shows.
#
#   bash tools/make_docs_gif.sh [BUILD_DIR]      (default: build/default)
#
# Builds introkit there if needed (configuring build/default with its preset),
# then records the built-in intro with the key after SECONDS (default 8) at
# 50 frames a second. A GIF over LIMIT bytes (default 2 MB) is made again at 35
# frames a second, then with the key earlier, until it fits: the picture and
# its palette cycling decide how well a GIF packs, so the size is checked, not
# assumed. Prints what it wrote.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/default}
seconds=${SECONDS_AT_KEY:-8}
limit=${LIMIT:-2000000}
out=$root/docs/intro.gif

if [ ! -f "$build/CMakeCache.txt" ]; then
  if [ "$build" = "$root/build/default" ]; then
    (cd "$root" && cmake --preset default >/dev/null)
  else
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
fi
cmake --build "$build" --target introkit -j"$(nproc)" >/dev/null
kit=$build/apps/introkit

mkdir -p "$root/docs"
tmp=$(mktemp "$root/docs/.intro.XXXXXX.gif")
trap 'rm -f "$tmp"' EXIT
for rate in 50 35; do
  "$kit" record -o "$tmp" --seconds "$seconds" --gif-rate "$rate"
  [ "$(stat -c %s "$tmp")" -le "$limit" ] && break
done
while [ "$(stat -c %s "$tmp")" -gt "$limit" ] && [ "$seconds" -gt 2 ]; do
  seconds=$((seconds - 1))
  "$kit" record -o "$tmp" --seconds "$seconds" --gif-rate "$rate"
done
chmod 644 "$tmp"
mv "$tmp" "$out"
trap - EXIT
echo "docs/intro.gif: key after $seconds s, $rate frames a second, $(stat -c %s "$out") bytes"
