#!/usr/bin/env bash
# How closely the window's sound follows its picture, and what the sound
# costs: the built-in intro in a 960 x 720 window under Xvfb, its music on
# SDL's disk audio driver (a device whose clock is not the display's: it
# sleeps whole milliseconds between buffers), then the same with --mute.
#
# The A/V offset: at every call of the audio device, how many samples the
# music heard then stands ahead of (or behind) the sample the picture's
# schedule is at (--sound-log); for the disk driver a buffer is heard as it
# is written, at the call. CPU: utime + stime of the player per displayed
# second, with music and without.
#
# Usage: bench/av_offset.sh [--intro PATH] [--seconds N]
#   --intro    the player (default build/bench/apps/intro, else build/default/apps/intro)
#   --seconds  how long each run is measured (default 20)
# Needs Xvfb and xdotool.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
intro=""
seconds=20
while [ $# -gt 0 ]; do
  case $1 in
    --intro) intro=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "av_offset.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
me=av_offset.sh
. "$here/x_bench.sh"
intro=$(bench_player "$intro" "$seconds")
bench_needs Xvfb xdotool

bench_xvfb

# run NAME ARGS...: plays for $seconds after its window shows, presses a key,
# waits for the end; sets cpu_per_s.
run() {
  local name=$1
  shift
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/$name.raw" "$intro" --pacing-report "$@" \
    > "$work/$name.out" 2> "$work/$name.err" &
  local pid=$!
  pids+=("$pid")
  local window
  window=$(timeout 30 xdotool search --sync --onlyvisible --name intro | head -1) || true
  [ -n "$window" ] || { echo "av_offset.sh: $name opened no window:" >&2; cat "$work/$name.err" >&2; exit 1; }
  local t0 c0 t1 c1
  t0=$(now); c0=$(cpu_ticks "$pid")
  sleep "$seconds"
  t1=$(now); c1=$(cpu_ticks "$pid")
  cpu_per_s=$(per_second "$c0" "$c1" "$t0" "$t1")
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key Return
  wait "$pid" || { echo "av_offset.sh: $name failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
}

run music --sound-log "$work/sound.log"
music_cpu=$cpu_per_s
run mute --mute
mute_cpu=$cpu_per_s

grep -h '^sound:\|^pacing:' "$work/music.err" || true
awk '$1 == "sound" { d = $3 / 48; print (d < 0 ? -d : d), d }' "$work/sound.log" | sort -g > "$work/offsets"
awk -v cpu_music="$music_cpu" -v cpu_mute="$mute_cpu" '
  { a[NR] = $1; sumabs += $1; sum += $2; if ($1 <= 1000 / 70.086) within++ }
  END {
    if (NR == 0) { print "no sound was logged"; exit 1 }
    printf "A/V offset over %d device calls: mean %+.2f ms, mean |offset| %.2f ms, 99th percentile %.2f ms, most %.2f ms; %.2f %% within one refresh (14.27 ms)\n",
           NR, sum / NR, sumabs / NR, a[int(NR * 0.99)], a[NR], 100 * within / NR
    printf "CPU per displayed second: %.3f s with music, %.3f s muted (%+.3f s for the sound)\n", cpu_music, cpu_mute, cpu_music - cpu_mute
  }' "$work/offsets"
