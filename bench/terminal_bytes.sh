#!/usr/bin/env bash
# The terminal player's bytes a second as a real pseudo-terminal carries
# them: `intro --terminal --mute` in a 160 x 50 pty made by script(1), its
# output read as fast as it comes (to a file), for N seconds (default 20), in
# 24-bit colour and in 256 colours. The benchmark BM_TerminalBytes counts
# the bytes of every refresh; a terminal gets fewer where the player skips
# the refreshes that a write still in progress made late.
#
# Usage: bench/terminal_bytes.sh [PLAYER] [SECONDS]   (default build/bench/apps/intro, else build/default/apps/intro)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
intro=${1:-}
seconds=${2:-20}
if [ -z "$intro" ]; then
  for p in "$root/build/bench/apps/intro" "$root/build/default/apps/intro"; do [ -x "$p" ] && intro=$p && break; done
fi
[ -x "$intro" ] || { echo "terminal_bytes.sh: no player (build first, or name it)" >&2; exit 1; }
command -v script >/dev/null || { echo "terminal_bytes.sh: script(1) is missing (Debian package bsdutils)" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for colours in truecolor 256; do
  # 256: no COLORTERM, as a terminal without 24-bit colour says nothing.
  colourterm=()
  [ "$colours" = truecolor ] && colourterm=(COLORTERM=truecolor)
  # Its input a pipe that stays open and quiet: no key, no end of input.
  sleep $((seconds + 5)) | env -u COLORTERM TERM=xterm-256color "${colourterm[@]}" \
    script -qfec "stty cols 160 rows 50; exec timeout --foreground -s INT $seconds '$intro' --terminal --mute" /dev/null > "$out" || true
  bytes=$(stat -c %s "$out")
  awk -v b="$bytes" -v s="$seconds" -v c="$colours" 'BEGIN { printf "%s colours, 160 x 50: %.2f MB/s (%d bytes in %d s)\n", c == "256" ? "256" : "24-bit", b / s / 1e6, b, s }'
done
