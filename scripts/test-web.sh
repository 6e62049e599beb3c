#!/usr/bin/env bash
# The web edition's tests: builds it (scripts/build-web.sh), runs its core under node on every
# shared map against the native program, and drives its page in headless Chromium.
#
#   scripts/test-web.sh NATIVE_SHRINKO2
#
# The page test's screenshot is left in build/web/screenshot-web.png
# (copy it to docs/screenshot-web.png when the page changes).
set -euo pipefail
cd "$(dirname "$0")/.."
native=$(realpath "${1:?usage: scripts/test-web.sh NATIVE_SHRINKO2}")
build=${WEB_BUILD_DIR:-build/web}
dist=${WEB_DIST_DIR:-dist/web}
WEB_BUILD_DIR=$build WEB_DIST_DIR=$dist scripts/build-web.sh >/dev/null

echo "web: the core under node against the native program, on every shared map"
# Emscripten 3.1.6's loader takes node's fetch for a browser's and fails; without it, it reads the
# .wasm file as node does.
node --no-experimental-fetch tests/web/compare_maps.js "$dist" "$native"

echo "web: the page in headless Chromium"
node tests/web/page_test.js "$dist" "$native" "$build/screenshot-web.png"
