#!/usr/bin/env bash
# Sets up what is missing, builds the whole kit (the players, introkit with
# INTRO.EXE, the web page and the studio) and plays the built-in intro.
# Arguments go to the player.
# One status line per phase goes to standard error; the player keeps standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
say() { echo "run: $*" >&2; }

say "checking the packages the kit needs (tools/packages/run.txt)"
bash tools/setup.sh run
# The web page's and the studio's C libraries, from Debian's sources: built
# once (a few minutes), then only looked at.
say "the web pages' libraries (build/web-libs)"
bash tools/web_libs.sh build
# The studio's zip reader and writer; the tests' browser drivers come with
# tools/test.sh's npm ci, which this keeps.
if [ ! -f node_modules/fflate/package.json ]; then
  say "fetching the studio's fflate (npm ci --omit=dev)"
  npm ci --omit=dev --no-audit --no-fund >/dev/null
fi
say "configuring (build/default)"
cmake --preset default >/dev/null
say "building; the first build takes a few minutes"
if [ -t 2 ]; then
  # CMake's own progress, kept on one line.
  cmake --build --preset default -j "$(nproc)" |
    while IFS= read -r line; do
      case "$line" in '['*'%]'*) printf '\r  %s' "${line%%]*}]" >&2 ;; esac
    done
  printf '\r\033[K' >&2
else
  cmake --build --preset default -j "$(nproc)" >/dev/null
fi
# To have intro, introkit, their man pages and completion on PATH:
#   cmake --install build/default --prefix ~/.local
[ -x "$HOME/.local/bin/intro" ] || say "to install: cmake --install build/default --prefix ~/.local"
say "playing"
exec ./build/default/apps/intro "$@"
