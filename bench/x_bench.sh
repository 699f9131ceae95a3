# What the window benchmarks share (sourced, not run): the player to measure,
# a scratch folder removed on the way out with every process started, one
# Xvfb on a display number it picks itself, and the CPU a process has used.
# The script that sources it sets $me (its name, for messages) and $root.

# bench_player INTRO SECONDS: prints the player (INTRO, else the bench
# build's, else the default build's); refuses a missing one or SECONDS that
# is not a whole number.
bench_player() {
  local intro=$1 seconds=$2
  if [ -z "$intro" ]; then
    for candidate in "$root/build/bench/apps/intro" "$root/build/default/apps/intro"; do
      if [ -x "$candidate" ]; then intro=$candidate; break; fi
    done
  fi
  [ -n "$intro" ] && [ -x "$intro" ] || { echo "$me: no intro player found; build it or pass --intro" >&2; exit 1; }
  case $seconds in ''|*[!0-9]*) echo "$me: --seconds takes a whole number, not '$seconds'" >&2; exit 2 ;; esac
  echo "$intro"
}

# bench_needs TOOL...
bench_needs() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$me: $tool is not installed (tools/packages/test.txt)" >&2; exit 1; }
  done
}

# Sets work (a new scratch folder) and pids (what to stop on the way out).
work=$(mktemp -d)
pids=()
bench_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap bench_cleanup EXIT

# bench_xvfb: starts the X server; sets xvfb (its pid) and DISPLAY.
bench_xvfb() {
  exec 3> "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
  xvfb=$!
  pids+=("$xvfb")
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "$me: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -1 "$work/display")"
}

ticks=$(getconf CLK_TCK)
# utime + stime of a process, all its threads, in clock ticks.
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
now() { date +%s.%N; }
# per_second TICKS0 TICKS1 T0 T1: CPU seconds per second between the two.
per_second() { awk -v a="$1" -v b="$2" -v s="$3" -v e="$4" -v t="$ticks" 'BEGIN { printf "%.3f", (b - a) / t / (e - s) }'; }
