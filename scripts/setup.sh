#!/usr/bin/env bash
# Installs everything the build, the tests and the sample job need on a Debian 12 machine, and
# clang with its libFuzzer and sanitizer runtimes for scripts/fuzz.sh.
# Idempotent: prints nothing and changes nothing when all is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libsimpleini-dev
  libstorm-dev smpq
  # The MPQ reader's zlib and bzip2 sectors (and zlib for the Windows programs; their bzip2 is
  # built from Debian's source package, fetched below with dpkg-dev's tools).
  zlib1g-dev libbz2-dev libz-mingw-w64-dev dpkg-dev
  # The fuzz harnesses: clang with libFuzzer and the sanitizer runtimes.
  clang libclang-rt-14-dev
  # The Windows programs: cross compiler (posix threads), Wine and a virtual X display to test
  # them, ImageMagick for the screenshots and the icon.
  g++-mingw-w64-x86-64-posix wine wine64 fonts-wine xvfb xauth imagemagick
  # The web edition (scripts/build-web.sh), and Chromium to test its page headless.
  emscripten chromium
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm run the test oracles. A machine may already carry them from another
# source (NodeSource's nodejs bundles npm and conflicts with Debian's npm package), so
# they are asked for only when the commands themselves are missing.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The bzip2 sources the Windows build compiles (cmake/windows.cmake), from Debian's source
# package; apt needs a deb-src entry for it, made from the machine's own Debian sources.
if ! compgen -G "build/deps/bzip2-*/bzlib.c" >/dev/null; then
  echo "setup: fetching the bzip2 sources for the Windows build"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
    "${sudo_cmd[@]}" apt-get update -qq
  fi
  mkdir -p build/deps
  (cd build/deps && apt-get source -qq bzip2 >/dev/null 2>&1)
fi

# The node packages the tests use as independent oracles (pinned in package-lock.json).
oracles=tests/oracles
stamp=$oracles/node_modules/.shrinko2-stamp
if [ ! -f "$stamp" ] || [ "$oracles/package-lock.json" -nt "$stamp" ]; then
  echo "setup: installing the node oracle packages"
  (cd "$oracles" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  touch "$stamp"
fi

# The web page's test drives Debian's Chromium with puppeteer-core (pinned in package-lock.json).
webtests=tests/web
stamp=$webtests/node_modules/.shrinko2-stamp
if [ ! -f "$stamp" ] || [ "$webtests/package-lock.json" -nt "$stamp" ]; then
  echo "setup: installing the node packages of the web page's test"
  (cd "$webtests" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  touch "$stamp"
fi

# The sources of zlib and bzip2, which the web build compiles with Emscripten
# (cmake/web-compression-libs.cmake); Debian's source packages, unpacked into build/web-deps.
deps=build/web-deps
if ! compgen -G "$deps/zlib-*/zlib.h" >/dev/null || ! compgen -G "$deps/bzip2-*/bzlib.h" >/dev/null; then
  echo "setup: fetching the sources of zlib and bzip2 for the web build"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  if [ -z "$(apt-cache showsrc zlib 2>/dev/null)" ]; then
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/shrinko2-src.sources >/dev/null
    "${sudo_cmd[@]}" apt-get update -qq
  fi
  mkdir -p "$deps"
  for package in zlib bzip2; do
    compgen -G "$deps/$package-*/" >/dev/null && continue
    # The newest version first; a security update whose files have left the mirror falls back
    # to the release's own version.
    (cd "$deps" && { apt-get source -qq "$package" >/dev/null 2>&1 ||
      apt-get source -qq "$package=$(apt-cache showsrc "$package" | awk '/^Version:/ {print $2}' | sort -V | head -n1)" >/dev/null 2>&1; })
  done
fi
