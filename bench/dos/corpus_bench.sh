#!/bin/bash
# INTRO.EXE's module player against libopenmpt on the modules of Debian's
# game packages (tecnoballz-data, bomberclone-data, pingus-data, gl-117-data,
# heroes-sound-tracks, criticalmass-data), fetched
# with apt-get download: bench/dos/corpus_compare.cpp for each MOD, S3M and
# XM in them (what the player refuses is said so).
#
#   bash bench/dos/corpus_bench.sh [BUILD_DIR]     (default build/default)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build/default}" && pwd)
library=$build/src/audio/libintro_mod_player.a
[ -f "$library" ] || { echo "corpus_bench: no $library (build first)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
for package in tecnoballz-data bomberclone-data pingus-data gl-117-data heroes-sound-tracks criticalmass-data; do
  apt-get download "$package" > /dev/null 2>&1 || echo "corpus_bench: $package is not in this machine's archive: skipped"
done
for deb in *.deb; do [ -f "$deb" ] && dpkg-deb -x "$deb" files; done
g++ -std=c++20 -O2 -I"$here/src" "$here/bench/dos/corpus_compare.cpp" "$library" \
  $(pkg-config --cflags --libs libopenmpt) -o compare
find files \( -iname '*.mod' -o -iname '*.s3m' -o -iname '*.xm' \) -print0 | sort -z | xargs -0 ./compare |
  sed "s|$scratch/||; s|files/usr/share/games/||"
