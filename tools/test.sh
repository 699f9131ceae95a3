#!/usr/bin/env bash
# Sets up what is missing, then builds and runs every test twice: a Release
# build with warnings as errors, and a Debug build under AddressSanitizer and
# UndefinedBehaviorSanitizer; then runs every fuzz target for 60 seconds, all
# at once (FUZZ_SECONDS to change that), failing on any finding. The web
# page's tests (in the ci preset) drive chromium through playwright-core,
# which npm ci installs from package-lock.json into node_modules/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh run test
# The web pages' C libraries, from Debian's sources, built once with emscripten.
bash tools/web_libs.sh build
# The Windows programs' libraries, from the same sources, built once with mingw-w64.
bash tools/win_libs.sh build
npm ci --no-audit --no-fund
jobs=$(nproc)
for preset in ci asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  if [ "$preset" = ci ]; then
    # The Windows programs and their zip, from what the ci build made; their
    # tests under wine are in ci's suite.
    echo "== windows"
    cmake --preset windows >/dev/null
    cmake --build --preset windows -j "$jobs" --target all package
  fi
  ctest --preset "$preset" -j "$jobs" --output-junit junit.xml  # build/$preset/junit.xml
done
echo "== fuzz"
bash tools/fuzz.sh "${FUZZ_SECONDS:-60}"
