#!/usr/bin/env bash
# Makes dist/Shrinko2-<version>-win64.zip: the desktop program, the command line and a short
# read-me, built for 64-bit Windows with mingw-w64 (see scripts/test-windows.sh for the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${WIN_BUILD_DIR:-build/win}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
cmake --build "$build" -j "$(nproc)" --target Shrinko2 shrinko2 >/dev/null
version=$(sed -n 's/^project(Shrinko2 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name="Shrinko2-$version-win64"
stage="$build/package/$name"
rm -rf "$build/package"
mkdir -p "$stage" dist
cp "$build/src/ui/Shrinko2.exe" "$build/src/shrinko2.exe" "$stage/"
sed "s/@VERSION@/$version/" packaging/README-windows.txt | sed 's/$/\r/' >"$stage/README.txt"
rm -f "dist/$name.zip"
(cd "$build/package" && cmake -E tar cf "$PWD/../../../dist/$name.zip" --format=zip "$name")
echo "dist/$name.zip"
