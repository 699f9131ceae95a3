#!/usr/bin/env bash
# Peak memory (maximum resident set size) of whole headless runs of the player.
# Usage: bench/peak_memory.sh [INTRO] [KEY_AT]   (defaults: build/bench/apps/intro, 20000)
set -euo pipefail
intro=${1:-build/bench/apps/intro}
key_at=${2:-20000}
if [ ! -x /usr/bin/time ]; then
  echo "peak_memory.sh needs /usr/bin/time (Debian package time, in tools/packages/test.txt)" >&2
  exit 1
fi
trace=$(mktemp); trap 'rm -f "$trace"' EXIT
run() {
  local what=$1; shift
  local kib
  kib=$(/usr/bin/time -f '%M' "$intro" --headless --key-at "$key_at" "$@" 2>&1 >/dev/null | tail -1)
  printf '%-34s %8s KiB  (%.2f MiB)\n' "$what" "$kib" "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')"
}
echo "peak memory of intro --headless --key-at $key_at"
run "no trace" 
run "--digest" --digest
run "--trace FILE" --trace "$trace"
