// Rebuild time of the largest scenario among the shared maps (bare .chk files and the
// "staredit\scenario.chk" of every archive StormLib can open), in each melee mode.
//
//   bench_rebuild [--benchmark_filter=...]
//
// Rebuild/<mode>: read the scenario, estimate, allocate and build, as a save does.
// BuildOnly/<mode>: the builder alone; the read before each build is not timed.
#include <StormLib.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/game_data.h"
#include "optimiser/melee_builder.h"
#include "scenario/chk_reader.h"
#include "scenario/chk_writer.h"

namespace {

namespace fs = std::filesystem;
using shrinko2::ChkImage;

std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> scenarioFromArchive(const fs::path& path) {
  std::vector<std::uint8_t> bytes;
  HANDLE archive = nullptr;
  if (!SFileOpenArchive(path.c_str(), 0, STREAM_FLAG_READ_ONLY, &archive)) return bytes;
  HANDLE file = nullptr;
  if (SFileOpenFileEx(archive, "staredit\\scenario.chk", SFILE_OPEN_FROM_MPQ, &file)) {
    const DWORD size = SFileGetFileSize(file, nullptr);
    if (size != SFILE_INVALID_SIZE) {
      bytes.resize(size);
      DWORD read = 0;
      if (!SFileReadFile(file, bytes.data(), size, &read, nullptr) || read != size) bytes.clear();
    }
    SFileCloseFile(file);
  }
  SFileCloseArchive(archive);
  return bytes;
}

struct Largest {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

const Largest& largestScenario() {
  static const Largest largest = [] {
    Largest best;
    const fs::path maps = fs::path(SHRINKO2_SHARED_DIR) / "maps";
    std::error_code error;
    if (!fs::is_directory(maps, error)) return best;
    for (const auto& entry : fs::recursive_directory_iterator(maps, error)) {
      if (!entry.is_regular_file()) continue;
      std::string ext = entry.path().extension().string();
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::vector<std::uint8_t> bytes;
      if (ext == ".chk") {
        bytes = readFile(entry.path());
      } else if (ext == ".scm" || ext == ".scx") {
        bytes = scenarioFromArchive(entry.path());
      }
      if (bytes.size() > best.bytes.size()) {
        best.name = fs::relative(entry.path(), maps).string();
        best.bytes = std::move(bytes);
      }
    }
    return best;
  }();
  return largest;
}

// Tileset tables that change every tile, so the terrain pass does its full work.
void fillTilesetTables() {
  for (auto& table : shrinko2::gameData.tilesetMap) {
    table.bytes.resize(2 * 4096);
    for (std::uint16_t v = 0; v < 4096; ++v) {
      const std::uint16_t substitute = v & 0xFFF0;
      std::memcpy(table.bytes.data() + 2 * v, &substitute, 2);
    }
    table.size = static_cast<std::uint16_t>(table.bytes.size());
  }
}

bool prepare(benchmark::State& state) {
  const Largest& largest = largestScenario();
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
  const int mode = static_cast<int>(state.range(0));
  const std::vector<std::uint8_t>& input = largestScenario().bytes;
  std::int32_t written = 0;
  for (auto _ : state) {
    shrinko2::readScenario(input);
    ChkImage image;
    image.bytes.resize(shrinko2::estimateBuildSize(mode));
    written = shrinko2::buildMeleeScenario(image, mode);
    benchmark::DoNotOptimize(image.bytes.data());
  }
  // Most of a large scenario is often sections the reader steps over, so input bytes per second
  // would say little; the output size is reported instead.
  state.counters["written"] = written;
}
BENCHMARK(Rebuild)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BuildOnly(benchmark::State& state) {
  if (!prepare(state)) return;
  const int mode = static_cast<int>(state.range(0));
  const std::vector<std::uint8_t>& input = largestScenario().bytes;
  for (auto _ : state) {
    state.PauseTiming();
    shrinko2::readScenario(input);
    ChkImage image;
    image.bytes.resize(shrinko2::estimateBuildSize(mode));
    state.ResumeTiming();
    benchmark::DoNotOptimize(shrinko2::buildMeleeScenario(image, mode));
  }
}
BENCHMARK(BuildOnly)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
