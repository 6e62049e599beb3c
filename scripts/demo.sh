#!/usr/bin/env bash
# The main job: builds the tool, makes the project's own sample map and shows what the tool makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSHRINKO2_TESTS=OFF -DSHRINKO2_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target shrinko2 >/dev/null
"$build/src/shrinko2" sample "$build/sample.chk" >/dev/null
"$build/src/shrinko2" chk info "$build/sample.chk"
