#!/usr/bin/env bash
# Builds the Windows programs (Shrinko2.exe, shrinko2.exe) with mingw-w64 and tests them under
# Wine on a virtual X display: the desktop program's in-process window tests, the real program
# driven from outside with a screenshot of each layout and of the Options window, and the
# Windows command line against the Linux one over the shared maps.
#
#   scripts/test-windows.sh [LINUX_SHRINKO2]
#
# LINUX_SHRINKO2 is the Linux command line to compare with (default: build/bench/src/shrinko2,
# made by scripts/test.sh). SHRINKO2_COMPARE_MAPS=N compares only the first N shared maps.
# Screenshots land in build/win/screenshots; scripts/update-screenshots.sh copies them to docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${WIN_BUILD_DIR:-build/win}
linux_cli=${1:-build/bench/src/shrinko2}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
cmake --build "$build" -j "$(nproc)"

# Only Windows' own DLLs are imported: the C++ runtime is linked in.
allowed='^(kernel32|user32|gdi32|comdlg32|shell32|ole32|advapi32|msvcrt)\.dll$'
for exe in "$build/src/ui/Shrinko2.exe" "$build/src/shrinko2.exe"; do
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
  if bad=$(grep -Ev "$allowed" <<<"$imports"); then
    echo "test-windows: $exe imports a DLL that Windows does not carry: $bad" >&2
    exit 1
  fi
done
echo "windows imports: only system DLLs"

# One Wine prefix per run, made afresh in the build tree; Wine's .NET and HTML engines are not
# wanted (their installers would ask).
export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
timeout 900 xvfb-run -a -s "-screen 0 1024x768x24" scripts/windows-session.sh "$build" "$linux_cli"
