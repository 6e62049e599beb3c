// Helpers of the benchmarks that measure this program against StormLib in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

namespace benchsupport {

// Processor time of the calling thread, in seconds (other programs on a busy machine disturb it far
// less than wall time).
inline double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Counters "ours_<what>", "stormlib_<what>" and their ratio "<what>_ours_per_stormlib".
inline void reportPair(benchmark::State& state, const std::string& what, double ours, double stormlib) {
  state.counters["ours_" + what] = ours;
  state.counters["stormlib_" + what] = stormlib;
  state.counters[what + "_ours_per_stormlib"] = stormlib > 0 ? ours / stormlib : 0;
}

}  // namespace benchsupport
