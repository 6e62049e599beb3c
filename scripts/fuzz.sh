#!/usr/bin/env bash
# Builds every fuzz harness with clang's libFuzzer, ASan and UBSan, and runs each for SECONDS
# seconds from its seed corpus (the project's own seeds, the regression inputs, and the shared
# maps when ../shared/maps exists). SECONDS 0 only replays the corpora. Exits non-zero on any
# finding; the input that caused it is left in build/fuzz/findings/<harness>/.
#
#   scripts/fuzz.sh SECONDS [HARNESS...]
#
# Environment: FUZZ_JOBS harnesses at a time (default 1), FUZZ_NICE the niceness (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: scripts/fuzz.sh SECONDS [HARNESS...]}
shift
build=${FUZZ_BUILD_DIR:-build/fuzz}
jobs=${FUZZ_JOBS:-1}
niceness=${FUZZ_NICE:-10}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSHRINKO2_FUZZ=ON \
  -DSHRINKO2_TESTS=OFF -DSHRINKO2_BENCH=OFF >/dev/null
harnesses=("$@")
if ((${#harnesses[@]} == 0)); then
  mapfile -t harnesses <fuzz/harnesses.txt
fi
targets=(fuzz_seeds)
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
nice -n "$niceness" cmake --build "$build" --target "${targets[@]}"

seeds=$build/seeds
rm -rf "$seeds"
maps=../shared/maps
if [ -d "$maps" ]; then "$build/fuzz/fuzz_seeds" "$seeds" "$maps"; else "$build/fuzz/fuzz_seeds" "$seeds"; fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A finding is a crash, a sanitizer report, an input that takes more than 30 s or more than
# 1 GiB, or one allocation above 512 MiB: the hostile inputs this fuzzing looks for cost memory
# and time, not only memory errors. (Under the sanitizers and the fuzzer's instrumentation a real
# 20 MB scenario takes over 10 s to decode and a save of a large map longer, hence 30 s.)
limits=(-timeout=30 -rss_limit_mb=1024 -malloc_limit_mb=512)

run() {
  local h=$1 corpus=$build/corpus/$1 findings=$build/findings/$1 log=$build/logs/$1.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  local inputs=("$corpus" "$seeds/$h")
  [ -d "fuzz/regressions/$h" ] && inputs+=("fuzz/regressions/$h")
  local rc=0
  if [ "$seconds" = 0 ]; then
    nice -n "$niceness" "$build/fuzz/fuzz_$h" "${limits[@]}" -runs=0 -artifact_prefix="$findings/" \
      "${inputs[@]:1}" >"$log" 2>&1 || rc=$?
  else
    nice -n "$niceness" "$build/fuzz/fuzz_$h" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$findings/" "${inputs[@]}" >"$log" 2>&1 || rc=$?
  fi
  echo "$rc" >"$build/logs/$h.rc"
}

for h in "${harnesses[@]}"; do
  run "$h" &
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
done
wait
status=0
for h in "${harnesses[@]}"; do
  if [ "$(cat "$build/logs/$h.rc")" = 0 ]; then result=ok; else result=FINDING; status=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$h.log" | grep -o '[0-9]*$' || true)
  [ -z "$runs" ] && runs=$(grep -oE '^#[0-9]+' "$build/logs/$h.log" | tail -1 | tr -d '#' || true)
  echo "fuzz $h: $result, ${seconds}s, ${runs:-?} executions (log $build/logs/$h.log)"
done
exit $status
