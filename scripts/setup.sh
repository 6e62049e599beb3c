#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine.
#
#   scripts/setup.sh            what the program's build and the main job (scripts/demo.sh) need
#   scripts/setup.sh --tests    that, and everything the tests need: the test libraries and
#                               oracles, the Windows cross build with Wine and a virtual display,
#                               the web edition's Emscripten and Chromium, clang for the fuzzers
#
# Idempotent: prints nothing and changes nothing when all is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

tests=0
case "${1:-}" in
  "") ;;
  --tests) tests=1 ;;
  *) echo "usage: scripts/setup.sh [--tests]" >&2; exit 1 ;;
esac

packages=(
  build-essential cmake ninja-build pkg-config
  libcli11-dev nlohmann-json3-dev
  # The MPQ reader's zlib and bzip2 sectors.
  zlib1g-dev libbz2-dev
  # The manual page, made from its source in docs/.
  scdoc
)
if ((tests)); then
  packages+=(
    libgtest-dev libgmock-dev googletest libbenchmark-dev libsimpleini-dev
    libstorm-dev smpq
    # zlib for the Windows programs (their bzip2 and the web edition's zlib and bzip2 are built
    # from Debian's source packages, fetched below with dpkg-dev's tools).
    libz-mingw-w64-dev dpkg-dev
    # The fuzz harnesses: clang with libFuzzer and the sanitizer runtimes.
    clang libclang-rt-14-dev
    # The Windows programs: cross compiler (posix threads), Wine and a virtual X display to test
    # them, ImageMagick for the screenshots and the icon.
    g++-mingw-w64-x86-64-posix wine wine64 fonts-wine xvfb xauth imagemagick
    # The web edition (scripts/build-web.sh), and Chromium to test its page headless.
    emscripten chromium
    # The installed program's manual page is rendered in a test.
    man-db
  )
fi

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((tests)); then
  # Node.js and npm run the test oracles. A machine may already carry them from another
  # source (NodeSource's nodejs bundles npm and conflicts with Debian's npm package), so
  # they are asked for only when the commands themselves are missing.
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || missing+=(npm)
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

((tests)) || exit 0

# The node packages the tests use as independent oracles, and puppeteer-core, which drives
# Debian's Chromium in the web page's test (each pinned in its package-lock.json).
for folder in tests/oracles tests/web; do
  stamp=$folder/node_modules/.shrinko2-stamp
  if [ ! -f "$stamp" ] || [ "$folder/package-lock.json" -nt "$stamp" ]; then
    echo "setup: installing the node packages of $folder"
    (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    touch "$stamp"
  fi
done

# The sources of zlib and bzip2 from Debian's source packages, unpacked into build/deps: the
# Windows build compiles bzip2 (cmake/windows.cmake), the web build both
# (cmake/web-compression-libs.cmake). apt needs a deb-src entry for them: one made from the
# machine's own Debian sources when it has none.
deps=build/deps
if ! compgen -G "$deps/zlib-*/zlib.h" >/dev/null || ! compgen -G "$deps/bzip2-*/bzlib.h" >/dev/null; then
  echo "setup: fetching the sources of zlib and bzip2"
  if [ -z "$(apt-cache showsrc zlib 2>/dev/null)" ]; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources
    else
      printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    fi | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/shrinko2-src.sources >/dev/null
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
