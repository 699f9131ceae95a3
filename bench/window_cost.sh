#!/usr/bin/env bash
# What the window costs beside an emulator showing the same kind of picture:
# CPU seconds per displayed second of `intro` in a 960 x 720 window, and of
# DOSBox (surface output, normal3x, aspect on: 960 x 720 too) running a DOS
# program that does the intro's per-frame work, one after the other in the
# same Xvfb, each for the same time; then their ratio.
#
# Usage: bench/window_cost.sh [--intro PATH] [--dos-program FILE] [--seconds N]
#   --intro        the player (default build/bench/apps/intro, else build/default/apps/intro)
#   --dos-program  the DOS program DOSBox runs (default $INTRO_EXE if set, else
#                  the build's dos/INTRO.EXE beside the player, else
#                  bench/dos/frame_loop.asm built with nasm)
#   --seconds      how long each is measured (default 20)
# Needs Xvfb, xdotool, dosbox and, for the default DOS program, nasm.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
intro=""
dos_program=${INTRO_EXE:-}
seconds=20
while [ $# -gt 0 ]; do
  case $1 in
    --intro) intro=$2; shift 2 ;;
    --dos-program) dos_program=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "window_cost.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
me=window_cost.sh
. "$here/x_bench.sh"
intro=$(bench_player "$intro" "$seconds")
bench_needs Xvfb xdotool dosbox

# The intro's own DOS program, where the build made one.
if [ -z "$dos_program" ] && [ -f "$(dirname "$(dirname "$intro")")/dos/INTRO.EXE" ]; then
  dos_program="$(dirname "$(dirname "$intro")")/dos/INTRO.EXE"
fi
mkdir "$work/c"
if [ -n "$dos_program" ]; then
  [ -f "$dos_program" ] || { echo "window_cost.sh: $dos_program: no such file" >&2; exit 1; }
  dos_name=$(basename "$dos_program" | tr '[:lower:]' '[:upper:]')
  cp "$dos_program" "$work/c/$dos_name"
else
  command -v nasm >/dev/null || { echo "window_cost.sh: nasm is not installed (tools/packages/test.txt)" >&2; exit 1; }
  dos_name=FRAMES.COM
  nasm -f bin -o "$work/c/$dos_name" "$here/dos/frame_loop.asm"
fi

# One X server for both, on a display number it picks itself.
bench_xvfb

# measure NAME WINDOW_REGEX COMMAND...: starts COMMAND, waits for its window,
# lets it settle, measures for $seconds, presses Escape, waits for the end.
# Sets cpu_per_s, x_per_s, rss_mib, geometry.
measure() {
  local name=$1 regex=$2
  shift 2
  "$@" > "$work/$name.out" 2> "$work/$name.err" &
  local pid=$!
  pids+=("$pid")
  local window
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "$regex" | head -1) || true
  if [ -z "$window" ]; then
    echo "window_cost.sh: $name opened no window; its stderr:" >&2
    cat "$work/$name.err" >&2
    exit 1
  fi
  sleep 2
  geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ { print $2 }')
  local t0 c0 x0 t1 c1 x1
  t0=$(now); c0=$(cpu_ticks "$pid"); x0=$(cpu_ticks "$xvfb")
  sleep "$seconds"
  t1=$(now); c1=$(cpu_ticks "$pid"); x1=$(cpu_ticks "$xvfb")
  rss_mib=$(awk '/VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$pid/status")
  cpu_per_s=$(per_second "$c0" "$c1" "$t0" "$t1")
  x_per_s=$(per_second "$x0" "$x1" "$t0" "$t1")
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key Escape
  local waited=0
  while kill -0 "$pid" 2>/dev/null && [ $waited -lt 100 ]; do sleep 0.1; waited=$((waited + 1)); done
  if kill -0 "$pid" 2>/dev/null; then
    echo "window_cost.sh: $name did not end on a key; stopped" >&2
    kill "$pid"
  fi
  wait "$pid" 2>/dev/null || true
}

cat > "$work/dosbox.conf" <<CONF
[sdl]
fullscreen=false
output=surface
autolock=false
[render]
frameskip=0
aspect=true
scaler=normal3x
[cpu]
core=auto
cycles=auto
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
[autoexec]
mount c "$work/c"
c:
$dos_name
exit
CONF

echo "window cost: $seconds s each in one Xvfb ($DISPLAY), load average $(cut -d' ' -f1-3 /proc/loadavg)"
# Without sound, as DOSBox runs here (a player from before the music has no --mute).
mute=()
if "$intro" --help 2>/dev/null | grep -q -- '--mute'; then mute=(--mute); fi
measure intro '^intro$' env -u SDL_RENDER_DRIVER -u SDL_FRAMEBUFFER_ACCELERATION "$intro" "${mute[@]}" --pacing-report
intro_cpu=$cpu_per_s intro_x=$x_per_s intro_rss=$rss_mib intro_geometry=$geometry
measure dosbox '^DOSBox' env HOME="$work" SDL_AUDIODRIVER=dummy dosbox -conf "$work/dosbox.conf" -noconsole
dosbox_cpu=$cpu_per_s dosbox_x=$x_per_s dosbox_rss=$rss_mib dosbox_geometry=$geometry

pacing=$(grep '^pacing:' "$work/intro.err" || echo "pacing: (no report)")
renderer=$(grep '^window:' "$work/intro.err" || echo "window: (no report)")
ratio=$(awk -v a="$intro_cpu" -v b="$dosbox_cpu" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "n/a" }')
printf '%-8s %-9s %14s %18s %8s\n' "player" "window" "CPU-s per s" "X server CPU-s/s" "RSS"
printf '%-8s %-9s %14s %18s %5s MiB\n' "intro" "$intro_geometry" "$intro_cpu" "$intro_x" "$intro_rss"
printf '%-8s %-9s %14s %18s %5s MiB\n' "dosbox" "$dosbox_geometry" "$dosbox_cpu" "$dosbox_x" "$dosbox_rss"
echo "DOSBox ran $dos_name"
echo "intro $pacing"
echo "intro $renderer"
echo "ratio intro / dosbox: $ratio (goal at most 0.25)"
