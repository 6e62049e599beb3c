#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test. It
# also builds the optimised (Release) tree of the README's benchmark instructions, so that build
# keeps working too (its tests are not run twice).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/sanitize}
bench=${BENCH_DIR:-build/bench}
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSHRINKO2_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"

cmake -S . -B "$bench" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$bench" -j "$jobs" >/dev/null
echo "Release tree with the tests and benchmarks: built in $bench"

# The Windows programs, cross-built and tested under Wine (their command line compared with the
# Release tree's Linux one on the first 40 shared maps; SHRINKO2_COMPARE_MAPS= for all of them).
# They run before the native tests, so that ctest's summary closes the output.
SHRINKO2_COMPARE_MAPS=${SHRINKO2_COMPARE_MAPS-40} scripts/test-windows.sh "$bench/src/shrinko2"

# The web edition, built with Emscripten: its core on every shared map against the Release tree's
# program, and its page in headless Chromium.
scripts/test-web.sh "$bench/src/shrinko2"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$jobs"
