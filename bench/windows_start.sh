#!/usr/bin/env bash
# Time from start to the window on screen: the native window player beside
# the exported Windows program under wine, in one Xvfb, N runs each (the
# median and the spread); the wine prefix is made first and kept warm, as a
# Windows PC has its system loaded.
#
#   bench/windows_start.sh [BUILD_DIR] [RUNS]      (default: build/ci, 5)
#
# Needs Xvfb, xdotool and wine (tools/packages/test.txt) and a build with the
# Windows player (BUILD_DIR/intro_win.exe).
set -euo pipefail
build=${1:-build/ci}
runs=${2:-5}
work=$(mktemp -d)
trap 'WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
xvfb=$!
while [ ! -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=":$(head -n 1 "$work/display")"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
wineboot -i >/dev/null 2>&1
# The wine server stays between runs, as Windows' own services do.
wineserver -p || true  # (already running after wineboot: it stays)
# time_to_window COMMAND...: seconds until a window named "intro" is visible.
time_to_window() {
  local start end pid
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  # polled every 10 ms (xdotool's own --sync looks every half second)
  until xdotool search --onlyvisible --name '^intro$' >/dev/null 2>&1; do sleep 0.01; done
  end=$(date +%s.%N)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$end - $start" | bc
}
stats() { sort -n | awk '{ v[NR] = $1 } END { printf "median %.3f s (%.3f to %.3f, %d runs)\n", v[int((NR + 1) / 2)], v[1], v[NR], NR }'; }
wine "$build/intro_win.exe" /? >/dev/null 2>&1 || true  # the prefix's first start, not timed
for _ in $(seq "$runs"); do time_to_window "$build/apps/intro" --mute; done | stats | sed 's/^/native intro:             /'
for _ in $(seq "$runs"); do time_to_window wine "$build/intro_win.exe"; done | stats | sed 's/^/intro_win.exe under wine: /'
