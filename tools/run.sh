#!/usr/bin/env bash
# Sets up what is missing, builds and plays the built-in intro. Arguments go to the player.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh run
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >/dev/null
# To have intro, introkit, their man pages and completion on PATH:
#   cmake --install build/default --prefix ~/.local
[ -x "$HOME/.local/bin/intro" ] || echo "run.sh: to install: cmake --install build/default --prefix ~/.local" >&2
exec ./build/default/apps/intro "$@"
