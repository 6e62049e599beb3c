#!/usr/bin/env bash
# Copies the screenshots of the last scripts/test-windows.sh run into docs/ (shown in README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${WIN_BUILD_DIR:-build/win}
mkdir -p docs
cp "$build"/screenshots/screenshot-*.png docs/
ls docs/screenshot-*.png
