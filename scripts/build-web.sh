#!/usr/bin/env bash
# Builds the web edition into dist/web/: index.html and the files it loads (the page's script and
# style, the Web Worker, and the core compiled to WebAssembly with the game data inside). Any static
# file server serves it, e.g. `cd dist/web && python3 -m http.server`.
#
# Uses Debian's Emscripten (3.1.6; scripts/setup.sh installs it). The build tree is build/web
# (WEB_BUILD_DIR), the output dist/web (WEB_DIST_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${WEB_BUILD_DIR:-build/web}
dist=${WEB_DIST_DIR:-dist/web}

# Emscripten's tools run under node and need Debian's acorn, which a node from another source
# (NodeSource) does not look for.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSHRINKO2_TESTS=OFF -DSHRINKO2_BENCH=OFF "${launcher[@]}" >/dev/null
CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} cmake --build "$build" --target shrinko2_web

mkdir -p "$dist"
cp src/web/page/index.html src/web/page/shrinko2.js src/web/page/worker.js src/web/page/style.css "$dist/"
cp "$build/src/web/shrinko2_web.js" "$build/src/web/shrinko2_web.wasm" "$dist/"
echo "web edition: $dist (serve it with: cd $dist && python3 -m http.server)"
