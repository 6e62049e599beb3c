#!/usr/bin/env bash
# The Wine part of scripts/test-windows.sh, run inside xvfb-run with WINEPREFIX set. Ends Wine's
# processes of this prefix when it ends.
set -euo pipefail
build=$1
linux_cli=$2
shots="$build/screenshots"
work="$build/wine-work"
rm -rf "$shots" "$work"
mkdir -p "$shots" "$work"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

timeout 180 wineboot -i >/dev/null 2>&1
# Every program of the prefix runs on one virtual desktop, which Wine draws with the windows'
# frames, so the screenshots show what a Windows user sees.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 800x600 /f >/dev/null 2>&1
wineserver -w

failures=0
fail() {
  echo "test-windows: FAILED: $*" >&2
  failures=$((failures + 1))
}

# 1. The in-process window tests.
echo "== test_ui.exe (in-process window tests)"
if ! timeout 600 wine "$build/tests/ui/test_ui.exe" --gtest_brief=1; then
  fail "test_ui.exe"
fi

# 2. The real program, driven from outside.
echo "== Shrinko2.exe driven from outside"
driver="$build/tests/ui/ui_driver.exe"
run_driver() { timeout 60 wine "$driver" "$@"; }
# shot NAME X Y W H: the window's rectangle of the screen, as a PNG.
shot() {
  local name=$1 x=$2 y=$3 w=$4 h=$5
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$shots/$name.png"
  echo "screenshot $shots/$name.png (${w}x${h})"
}
wine "$build/src/shrinko2.exe" sample "$work/sample.scx" >/dev/null
# Save targets are named in full: a save dialog starts in the folder of the map that is open.
work_windows=$(winepath -w "$(realpath "$work")")
cp "$build/src/ui/Shrinko2.exe" "$work/"
(cd "$work" && timeout 300 wine Shrinko2.exe sample.scx) &
program=$!
step() {  # step NAME CLASS W H: waits for the layout, then the screenshot
  local rect
  if rect=$(run_driver wait "$2" "$3" "$4"); then
    # shellcheck disable=SC2086
    shot "$1" $rect
  else
    fail "layout $1 (${3}x$4)"
  fi
}
step screenshot-map Shrinko2 152 272
run_driver click Shrinko2 "Ad&vanced Options >>" || fail "click Advanced Options"
step screenshot-advanced Shrinko2 416 272
run_driver save "$work_windows\\sample-shrunk.scx" || fail "save through the dialog"
step screenshot-statistics Shrinko2 496 272
[ -s "$work/sample-shrunk.scx" ] || fail "the save wrote no map"
run_driver click Shrinko2 "O&ptions" || fail "click Options"
step screenshot-options Shrinko2Opt 504 344
run_driver click Shrinko2Opt "Cancel" || fail "click Cancel"
run_driver close Shrinko2 || fail "close the main window"
if wait "$program"; then echo "Shrinko2.exe ended with 0"; else fail "Shrinko2.exe ended with $?"; fi

# Without its data archive the program says so and ends with 1 (a build of it without one).
run_driver no-data "$build/tests/ui/Shrinko2_nodata.exe" || fail "start-up without the data archive"

# The Windows command line takes its arguments as UTF-8 whatever the code page, and options
# GNU-style only: accented and Korean names work, and a path that starts with / is a path.
echo "== shrinko2.exe with accented and Korean names, and a path that starts with /"
intl="$work/맵 café"
mkdir -p "$intl/sub"
cp "$work/sample.scx" "$intl/지도 é.scx"
cp "$work/sample.scx" "$intl/sub/ß.scx"
: >"$work/empty.ini"
cli() { LANG=C.UTF-8 timeout 300 wine "$build/src/shrinko2.exe" "$@" --settings "$work/empty.ini" -q; }
cli shrink "$intl/지도 é.scx" "$intl/작은 é.scx" || fail "shrink with a Korean and accented path"
[ -s "$intl/작은 é.scx" ] || fail "no map written under a Korean and accented name"
cli shrink --out-dir "$intl/out" "$intl/지도 é.scx" "$intl/sub" || fail "a batch of Korean and accented paths"
[ -s "$intl/out/지도 é.scx" ] && [ -s "$intl/out/ß.scx" ] || fail "the batch wrote no maps under their names"
printf 'staredit\\scenario.chk\r\n' >"$intl/목록 é.txt"
cli shrink "$intl/지도 é.scx" "$intl/목록 é.scx" --listfile "$intl/목록 é.txt" || fail "a --listfile with a Korean and accented name"
absolute=$(cd "$work" && pwd)
cli shrink "$absolute/sample.scx" "$absolute/slash.scx" || fail "a path that starts with /"
[ -s "$work/slash.scx" ] || fail "no map written through a path that starts with /"

# The window answers while it saves a large map: ui_driver sends it a message every 10 ms
# throughout the save and times each answer (100 ms at most); the progress is photographed; a
# second save is closed half-way, and the program ends only after finishing it. The map is one of
# the larger archives of the shared maps that the desktop saves without a message first (an EUD
# map would warn before the save dialog); SHRINKO2_LARGE_MAP names another.
maps=../shared/maps
large=${SHRINKO2_LARGE_MAP:-}
if [ -z "$large" ] && [ -d "$maps" ]; then
  large="$maps/ShieldBattery+scm-extractor/protected-6.scx"
fi
if [ -z "$large" ] || [ ! -f "$large" ]; then
  echo "shared maps absent beside the checkout: the probe of the window during a save is skipped"
else
  echo "== Shrinko2.exe answering while it saves $(basename "$large") ($(stat -c %s "$large") bytes)"
  large_windows=$(winepath -w "$(realpath "$large")")
  # Each job lasts at least 3 s whatever the machine's speed, so that the checks below always
  # find the save at work.
  (cd "$work" && SHRINKO2_TEST_JOB_MILLISECONDS=3000 timeout 300 wine Shrinko2.exe "$large_windows") &
  program=$!
  if run_driver wait Shrinko2 152 272 >/dev/null; then
    run_driver probe-save "$work_windows\\large-probed.scx" >"$work/probe.log" &
    probe=$!
    if rect=$(run_driver wait-progress "Saving map"); then
      # shellcheck disable=SC2086
      shot screenshot-progress $rect
    else
      fail "no progress strip while saving"
    fi
    wait "$probe" || fail "the window did not answer in time while saving"
    cat "$work/probe.log"
    [ -s "$work/large-probed.scx" ] || fail "the probed save wrote no map"
    run_driver close-during-save "$work_windows\\large-closed.scx" || fail "closing during a save"
  else
    fail "the large map did not open"
    run_driver close Shrinko2 || true
  fi
  if wait "$program"; then echo "Shrinko2.exe ended with 0 after the save it was closed during"; else fail "Shrinko2.exe ended with $?"; fi
  [ -s "$work/large-closed.scx" ] || fail "closing during a save lost the map"
  if compgen -G "$work/.shrinko2-*.tmp" >/dev/null; then fail "a temporary file was left"; fi
fi

# 3. The Windows command line writes the same maps as the Linux one.
if [ ! -d "$maps" ]; then
  echo "shared maps absent beside the checkout: the command-line comparison is skipped"
elif [ ! -x "$linux_cli" ]; then
  fail "no Linux command line at $linux_cli to compare with"
else
  echo "== shrinko2.exe against $linux_cli"
  list="$work/maps.txt"
  find "$maps" -type f \( -iname '*.scm' -o -iname '*.scx' -o -iname '*.chk' \) | sort >"$list"
  if [ -n "${SHRINKO2_COMPARE_MAPS:-}" ]; then
    head -n "$SHRINKO2_COMPARE_MAPS" "$list" >"$list.part"
    mv "$list.part" "$list"
  fi
  mkdir -p "$work/linux" "$work/windows"
  mapfile -t inputs <"$list"
  settings="$work/compare.ini"
  : >"$settings"
  "$linux_cli" shrink --out-dir "$work/linux" --settings "$settings" --json "${inputs[@]}" >"$work/linux.json" || true
  timeout 1800 wine "$build/src/shrinko2.exe" shrink --out-dir "$work/windows" --settings "$settings" --json \
    "${inputs[@]}" >"$work/windows.json" || true
  compared=0 differ=0
  for out in "$work"/linux/*; do
    name=$(basename "$out")
    compared=$((compared + 1))
    if ! cmp -s "$out" "$work/windows/$name"; then
      differ=$((differ + 1))
      echo "differs: $name" >&2
    fi
  done
  extra=$(comm -13 <(ls "$work/linux") <(ls "$work/windows") | wc -l)
  echo "compared ${#inputs[@]} maps: $compared written by Linux, $differ differ, $extra written by Windows only"
  [ "$differ" -eq 0 ] && [ "$extra" -eq 0 ] && [ "$compared" -gt 0 ] || fail "the Windows command line wrote other maps"
fi

if [ "$failures" -ne 0 ]; then
  echo "test-windows: $failures failed" >&2
  exit 1
fi
echo "test-windows: all passed"
