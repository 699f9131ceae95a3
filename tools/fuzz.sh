#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz) and runs each for SECONDS, all in
# parallel (at most JOBS at once, default all), from the seeds in fuzz/corpus/
# plus what earlier runs found (build/fuzz/corpus/, kept between runs).
# Exits 1 if any target finds a crash, a sanitizer report, a broken invariant,
# a hang (-timeout) or runs out of memory (-rss_limit_mb); the input that did
# it is in build/fuzz/findings/TARGET/, the log in build/fuzz/logs/TARGET.log.
#
# Usage: bash tools/fuzz.sh [SECONDS] [TARGET...]   (default 60 s, every target)
#   targets: block markup images fonts manifest keys
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(block markup images fonts manifest keys)
jobs=${JOBS:-${#targets[@]}}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${BUILD_JOBS:-8}" >/dev/null

declare -A max_len=([block]=8289 [markup]=16384 [images]=65536 [fonts]=32768 [manifest]=8192 [keys]=256)
out=build/fuzz
mkdir -p "$out/logs"

run_one() {
  local t=$1
  local work=$out/corpus/$t findings=$out/findings/$t/
  mkdir -p "$work" "$findings"
  "$out/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="${max_len[$t]}" \
    -print_final_stats=1 -artifact_prefix="$findings" "$work" "fuzz/corpus/$t" >"$out/logs/$t.log" 2>&1
}

declare -A pid_of=()
status=0
for t in "${targets[@]}"; do
  [ -n "${max_len[$t]:-}" ] || { echo "fuzz: unknown target $t" >&2; exit 2; }
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$t" &
  pid_of[$t]=$!
done
printf '%-9s %12s %10s %s\n' target runs execs/s result
for t in "${targets[@]}"; do
  if wait "${pid_of[$t]}"; then result=ok; else result="FINDING (see $out/logs/$t.log)"; status=1; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/logs/$t.log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$out/logs/$t.log" | tail -1)
  printf '%-9s %12s %10s %s\n' "$t" "${runs:-?}" "${rate:-?}" "$result"
done
exit $status
