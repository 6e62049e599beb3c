// Rebuild time of the largest scenario among the shared maps (bare .chk files and the
// "staredit\scenario.chk" of every archive StormLib can open), in each melee mode.
//
//   bench_rebuild [--benchmark_filter=...]
//
// Rebuild/<mode>: read the scenario, estimate, allocate and build, as a save does.
// BuildOnly/<mode>: the builder alone; the read before each build is not timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gamedata/game_data.h"
#include "support/stormlib/stormlib_files.h"
#include "optimiser/build_options.h"
#include "optimiser/melee_builder.h"
#include "scenario/chk_reader.h"
#include "scenario/chk_writer.h"
#include "scenario/output_sections.h"

namespace {

namespace fs = std::filesystem;
using shrinko2::ChkImage;

const testsupport::StormFile& largestScenario() {
  static const testsupport::StormFile largest = testsupport::largestSharedScenario();
  return largest;
}

// Tileset tables that change every tile, so the terrain pass does its full work.
shrinko2::GameData& tables() {
  static shrinko2::GameData data;
  return data;
}

void fillTilesetTables() {
  for (auto& table : tables().tilesetMap) {
    table.bytes.resize(2 * 4096);
    for (std::uint16_t v = 0; v < 4096; ++v) {
      const std::uint16_t substitute = v & 0xFFF0;
      std::memcpy(table.bytes.data() + 2 * v, &substitute, 2);
    }
    table.size = static_cast<std::uint16_t>(table.bytes.size());
  }
}

bool prepare(benchmark::State& state) {
  const testsupport::StormFile& largest = largestScenario();
  if (largest.bytes.empty()) {
    state.SkipWithError("no shared maps found");
    return false;
  }
  state.SetLabel(largest.name + " (" + std::to_string(largest.bytes.size()) + " bytes)");
  fillTilesetTables();
  return true;
}

void Rebuild(benchmark::State& state) {
  if (!prepare(state)) return;
  const auto mode = static_cast<shrinko2::BuildMode>(state.range(0));
  const std::vector<std::uint8_t>& input = largestScenario().bytes;
  std::int32_t written = 0;
  for (auto _ : state) {
    shrinko2::Scenario scenario;
    shrinko2::readScenario(scenario, input);
    ChkImage image;
    image.bytes.resize(shrinko2::estimateBuildSize(mode, scenario));
    written = shrinko2::buildMeleeScenario(scenario, image, mode, tables(), shrinko2::SaveOptions{});
    benchmark::DoNotOptimize(image.bytes.data());
  }
  // Most of a large scenario is often sections the reader steps over, so input bytes per second
  // would say little; the output size is reported instead.
  state.counters["written"] = written;
}
BENCHMARK(Rebuild)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BuildOnly(benchmark::State& state) {
  if (!prepare(state)) return;
  const auto mode = static_cast<shrinko2::BuildMode>(state.range(0));
  const std::vector<std::uint8_t>& input = largestScenario().bytes;
  for (auto _ : state) {
    state.PauseTiming();
    shrinko2::Scenario scenario;
    shrinko2::readScenario(scenario, input);
    ChkImage image;
    image.bytes.resize(shrinko2::estimateBuildSize(mode, scenario));
    state.ResumeTiming();
    benchmark::DoNotOptimize(shrinko2::buildMeleeScenario(scenario, image, mode, tables(), shrinko2::SaveOptions{}));
  }
}
BENCHMARK(BuildOnly)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
