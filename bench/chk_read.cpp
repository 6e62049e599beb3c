// How long readScenario takes on the largest scenario among the shared maps (a scenario of about
// 20 MB inside an archive), on a 20 MB scenario made here whose every byte sits in a kept section
// (the most copying a read can do), and on the project's own sample. A scenario is taken out of
// its archive with StormLib once, before timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "support/stormlib/stormlib_files.h"
#include "scenario/chk_reader.h"
#include "scenario/chk_writer.h"
#include "scenario/sample_scenario.h"
#include "scenario/scenario.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The largest scenario among the shared maps, bare or in an archive.
const Bytes& largestScenario() {
  static const Bytes largest = [] {
    testsupport::StormFile best = testsupport::largestSharedScenario();
    std::cerr << "largest scenario: " << best.name << ", " << best.bytes.size() << " bytes\n";
    return std::move(best.bytes);
  }();
  return largest;
}

void BM_ReadLargestScenario(benchmark::State& state) {
  const Bytes& image = largestScenario();
  if (image.empty()) {
    state.SkipWithError("shared maps folder is absent");
    return;
  }
  for (auto _ : state) {
    shrinko2::Scenario scenario;
    shrinko2::readScenario(scenario, image);
    benchmark::DoNotOptimize(scenario.mtxm.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(image.size()));
  state.counters["image_bytes"] = static_cast<double>(image.size());
}
BENCHMARK(BM_ReadLargestScenario)->Unit(benchmark::kMillisecond);

// About 20 MB, all of it kept: 256x256 terrain and mask, 1600 units, 8300 triggers, and a string
// table of 65535 strings sharing the first 64 KB.
const Bytes& keptScenario() {
  static const Bytes image = [] {
    using namespace shrinko2;
    ChkImage out;
    out.bytes.resize(21u << 20);
    const Bytes terrain(256 * 256 * 2, 0x21), mask(256 * 256, 0xFF), units(1600 * 36, 3);
    const Bytes triggers(8300 * 2400, 0);
    const std::uint16_t ver = 205;
    const std::uint16_t dim[] = {256, 256};
    writeSection(out, "VER ", &ver, 2);
    writeSection(out, "DIM ", dim, 4);
    writeSection(out, "MTXM", terrain.data(), static_cast<std::uint32_t>(terrain.size()));
    writeSection(out, "MASK", mask.data(), static_cast<std::uint32_t>(mask.size()));
    writeSection(out, "UNIT", units.data(), static_cast<std::uint32_t>(units.size()));
    writeSection(out, "TRIG", triggers.data(), static_cast<std::uint32_t>(triggers.size()));
    StringTable table;
    table.count = 65535;
    for (int i = 0; i < 65535; ++i) table.strings.emplace_back(i < 5000 ? "a string of text" : "");
    writeStringTable(out, table);
    out.bytes.resize(static_cast<std::size_t>(out.position));
    return out.bytes;
  }();
  return image;
}

void BM_ReadKeptScenario(benchmark::State& state) {
  const Bytes& image = keptScenario();
  for (auto _ : state) {
    shrinko2::Scenario scenario;
    shrinko2::readScenario(scenario, image);
    benchmark::DoNotOptimize(scenario.trig.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(image.size()));
  state.counters["image_bytes"] = static_cast<double>(image.size());
}
BENCHMARK(BM_ReadKeptScenario)->Unit(benchmark::kMillisecond);

void BM_ReadSampleScenario(benchmark::State& state) {
  const Bytes image = shrinko2::makeSampleScenario();
  for (auto _ : state) {
    shrinko2::Scenario scenario;
    shrinko2::readScenario(scenario, image);
    benchmark::DoNotOptimize(scenario.mtxm.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_ReadSampleScenario)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
