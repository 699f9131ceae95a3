#!/bin/bash
# INTRO.EXE's music in DOSBox: what the mixer costs and whether the picture
# keeps its pace with it. For each cycle count: INTROD.EXE /M:20 (20 s of the
# module mixed before the show: BIOS ticks), then /K:500 three times without
# the module and three times with it (passes a second, from the BIOS ticks
# over 499 passes), and the music's line of PROBE.TXT (halves played,
# frames skipped, the rate and mixing it chose).
#
#   bash bench/dos/music_bench.sh [BUILD_DIR [MODULE [CYCLES...]]]
#
# BUILD_DIR defaults to build/default (its dos/INTROD.EXE), MODULE to
# data/music.mod, CYCLES to 3000 10000 30000 (`auto`: DOSBox's default,
# as fast as the host lets it be). RUNS=5 runs each five times instead of
# three. Needs dosbox and python3 (to append the module as introkit does).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/default}
module=${2:-$here/data/music.mod}
shift $(( $# > 2 ? 2 : $# ))
cycles_list=("$@")
[ ${#cycles_list[@]} -eq 0 ] && cycles_list=(3000 10000 30000)
probe=$build/dos/INTROD.EXE
for need in dosbox python3; do
  command -v $need > /dev/null || { echo "music_bench: $need is missing" >&2; exit 1; }
done
[ -f "$probe" ] || { echo "music_bench: no $probe (build with the DOS part)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# INTROD.EXE with the module appended and its record filled in, as
# kit::make_exe writes it (src/platform/dos/exe_layout.hpp).
python3 - "$probe" "$module" "$scratch/WITH.EXE" <<'PY'
import struct, sys
exe = bytearray(open(sys.argv[1], 'rb').read())
module = open(sys.argv[2], 'rb').read()
record = struct.unpack_from('<I', exe, 0x34)[0]
assert exe[record:record + 8] == b'INTROMOD'
padded = (len(module) + 15) // 16 * 16
assert padded <= struct.unpack_from('<I', exe, 0x38)[0], 'the module does not fit'
exe += module + bytes(padded - len(module))
struct.pack_into('<IBBBB', exe, record + 8, len(module), 100, 1, 0xFF, 0)
struct.pack_into('<I', exe, 0x30, len(exe))
struct.pack_into('<HH', exe, 0x02, len(exe) % 512, (len(exe) + 511) // 512)
struct.pack_into('<H', exe, 0x0E, struct.unpack_from('<H', exe, 0x0E)[0] + padded // 16)
open(sys.argv[3], 'wb').write(exe)
PY
cp "$probe" "$scratch/WITHOUT.EXE"

run() {  # cycles program arguments -> PROBE.TXT
  local dir=$scratch/run
  rm -rf "$dir"; mkdir -p "$dir/c"
  cp "$scratch/$2" "$dir/c/INTROD.EXE"
  cat > "$dir/dosbox.conf" <<CONF
[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cycles=$([ "$1" = auto ] && echo auto || echo "fixed $1")
[mixer]
nosound=true
rate=22050
[sblaster]
sbtype=sb16
[autoexec]
@echo off
mount c $dir/c
c:
INTROD.EXE $3 > NUL
exit
CONF
  (cd "$dir" && HOME=$dir SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 dosbox -conf dosbox.conf -noconsole > /dev/null 2>&1) || true
  cat "$dir/c/PROBE.TXT" 2>/dev/null | tr -d '\r'
}

passes_a_second() { awk '/^passes/ {p=$2} /^ticks/ {t=$2} END {if (t > 0) printf "%.1f", (p - 1) * 18.2065 / t}'; }

for cycles in "${cycles_list[@]}"; do
  echo "== $cycles cycles"
  echo "mixer, 20 s of the module: $( run "$cycles" WITH.EXE "/M:20 /K:1" | awk '/^mix/ {printf "%d BIOS ticks (%.0f ms of CPU a second of music)", $3, $3 * 1000 / 18.2065 / $2}')"
  for program in WITHOUT.EXE WITH.EXE; do
    line=""
    for _ in $(seq "${RUNS:-3}"); do
      report=$(run "$cycles" $program /K:500)
      line="$line $(echo "$report" | passes_a_second)"
      music=$(echo "$report" | grep '^music' || true)
    done
    echo "${program%.EXE}: passes a second:$line${music:+; $music}"
  done
done
