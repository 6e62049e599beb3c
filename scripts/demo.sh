#!/usr/bin/env bash
# The main job: builds the tool, makes the project's own sample map (a small custom map with a
# sound), shrinks it and shows the statistics report.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSHRINKO2_TESTS=OFF -DSHRINKO2_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target shrinko2 >/dev/null
# The build has made "$build/sample.scx"; make it again so the demo never shows a stale one.
"$build/src/shrinko2" sample --force "$build/sample.scx" >/dev/null
# An empty settings file: every setting at its default, whatever Shrinko2.ini may say.
touch "$build/demo.ini"
"$build/src/shrinko2" shrink "$build/sample.scx" "$build/sample-shrunk.scx" --force --settings "$build/demo.ini"
