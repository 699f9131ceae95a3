#!/usr/bin/env bash
# Compiles the engine for a 32-bit freestanding target and checks that its
# objects need nothing from outside but memcpy, memmove and memset.
# Usage: check_freestanding.sh CXX SRC_DIR SOURCE...
set -euo pipefail
cxx=$1; src=$2; shift 2
out=$(mktemp -d); trap 'rm -rf "$out"' EXIT
if ! echo 'int main(){}' | "$cxx" -m32 -x c++ - -c -o "$out/probe.o" 2>/dev/null; then
  echo "the compiler cannot build 32-bit code (install g++-multilib)" >&2
  exit 1
fi
objs=()
for f in "$@"; do
  o="$out/$(basename "$f").o"
  "$cxx" -std=c++20 -m32 -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-pic \
    -O2 -Wall -Wextra -Werror -I"$src" -c "$f" -o "$o"
  objs+=("$o")
done
# One relocatable object, so that calls between the engine's own files resolve.
"$cxx" -m32 -r -nostdlib -o "$out/engine.o" "${objs[@]}"
bad=$(nm -u "$out/engine.o" | awk '{print $NF}' | grep -vxE 'memcpy|memmove|memset' || true)
if [ -n "$bad" ]; then
  echo "the engine needs from outside: $(echo $bad)" >&2
  exit 1
fi
echo "engine objects need only: $(nm -u "$out/engine.o" | awk '{print $NF}' | sort -u | tr '\n' ' ')"
