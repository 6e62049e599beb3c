// The whole job against the baseline a user would otherwise script: `shrinko2 shrink --out-dir` over
// every map of the shared folder, and a StormLib repack of the same maps (every file read with
// StormLib and written to a new archive, each imploded, a bare scenario as
// "staredit\scenario.chk"), measured in the same run.
//
// Figures: wall time of each job; processor time (the shrinko2 process's user + system time, and
// this thread's for StormLib, which a busy machine disturbs less than wall time); the bytes written
// over the maps that shrinko2 saved, and both ratios. The shrink runs with the program's defaults
// (no settings file beside a build's program), so its rebuild and compression choices are those a
// user gets.
#include <StormLib.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "side_by_side.h"
#include "support/shared_data.h"
#include "support/stormlib/stormlib_files.h"

namespace {

namespace fs = std::filesystem;

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// User + system time of the finished child processes so far.
double childSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool isBareScenario(const fs::path& map) {
  std::string ext = map.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".chk";
}

// The StormLib repack of one map; the size of the new archive, 0 when it could not be written.
std::uintmax_t stormRepack(const fs::path& map, const fs::path& out) {
  std::vector<testsupport::StormFile> files;
  if (isBareScenario(map)) {
    files.push_back({"staredit\\scenario.chk", testsupport::readFileBytes(map)});
  } else {
    files = testsupport::stormReadAll(map);
  }
  if (files.empty()) return 0;
  HANDLE mpq = nullptr;
  // Room for StormLib's own "(listfile)" and "(attributes)", which it writes itself.
  if (!SFileCreateArchive(out.c_str(), MPQ_CREATE_ARCHIVE_V1, static_cast<DWORD>(files.size() + 4), &mpq)) return 0;
  bool ok = true;
  for (const auto& f : files) {
    if (f.name == "(listfile)" || f.name == "(attributes)") continue;
    // StormLib refuses to store a file under the "FileNNNNNNNN.ext" name it makes up for an unnamed
    // one; the repack keeps it under a folder of its own.
    const std::string name = f.name.rfind("File", 0) == 0 ? "unnamed\\" + f.name : f.name;
    HANDLE file = nullptr;
    ok = ok && SFileCreateFile(mpq, name.c_str(), 0, static_cast<DWORD>(f.bytes.size()), 0, MPQ_FILE_COMPRESS, &file) &&
         SFileWriteFile(file, f.bytes.data(), static_cast<DWORD>(f.bytes.size()), MPQ_COMPRESSION_PKWARE) &&
         SFileFinishFile(file);
    if (!ok) {
      // Named on standard error, so that a figure over fewer maps is explained.
      std::fprintf(stderr, "StormLib repack of %s failed at %s (error %u)\n", map.c_str(), f.name.c_str(), GetLastError());
      break;
    }
  }
  ok = SFileCloseArchive(mpq) && ok;
  std::error_code ec;
  return ok ? fs::file_size(out, ec) : 0;
}

void BM_ShrinkOutDirVsStormLibRepack(benchmark::State& state) {
  const fs::path mapsDir = testsupport::sharedDir() / "maps";
  const auto maps = testsupport::sharedMaps({".scm", ".scx", ".chk"});
  if (maps.empty()) {
    state.SkipWithError("the shared maps are absent");
    return;
  }
  for (auto _ : state) {
    testsupport::TempDir dir;
    const fs::path report = dir / "report.json";

    // shrinko2: one process over the whole folder, its JSON summary to a file.
    const double ourCpu0 = childSeconds();
    const double ourWall0 = wallSeconds();
    const auto result = testsupport::runCommand(
        {"sh", "-c", "exec \"$0\" shrink --out-dir \"$1\" \"$2\" --json > \"$3\" 2>/dev/null", testsupport::cliPath(),
         (dir / "ours").string(), mapsDir.string(), report.string()});
    const double ourWall = wallSeconds() - ourWall0;
    const double ourCpu = childSeconds() - ourCpu0;

    // StormLib: the same maps, one after the other.
    fs::create_directories(dir / "storm");
    std::map<std::string, std::uintmax_t> stormSizes;
    const double stormCpu0 = benchsupport::threadSeconds();
    const double stormWall0 = wallSeconds();
    int index = 0;
    for (const auto& map : maps) {
      stormSizes[fs::weakly_canonical(map).string()] =
          stormRepack(map, dir / "storm" / (std::to_string(index++) + ".scx"));
    }
    const double stormWall = wallSeconds() - stormWall0;
    const double stormCpu = benchsupport::threadSeconds() - stormCpu0;
    double stormWritten = 0;
    for (const auto& [path, size] : stormSizes) stormWritten += size > 0 ? 1 : 0;

    // Bytes over the maps both jobs wrote.
    std::ifstream in(report);
    const auto summary = nlohmann::json::parse(in, nullptr, false);
    if (summary.is_discarded() || !summary.contains("maps")) {
      state.SkipWithError(("shrinko2 gave no summary (exit " + std::to_string(result.exitCode) + ")").c_str());
      return;
    }
    double inputBytes = 0, ourBytes = 0, stormBytes = 0, both = 0;
    for (const auto& m : summary["maps"]) {
      if (!m.value("ok", false)) continue;
      const auto storm = stormSizes.find(fs::weakly_canonical(m.value("input", std::string())).string());
      if (storm == stormSizes.end() || storm->second == 0) continue;
      ++both;
      inputBytes += m.value("mapSize", 0.0);
      ourBytes += m.value("newArchiveSize", 0.0);
      stormBytes += static_cast<double>(storm->second);
    }
    state.counters["maps"] = static_cast<double>(maps.size());
    state.counters["maps_saved_by_ours"] = summary.value("saved", 0.0);
    state.counters["maps_written_by_stormlib"] = stormWritten;
    state.counters["maps_saved_by_both"] = both;
    state.counters["input_bytes"] = inputBytes;
    benchsupport::reportPair(state, "wall_s", ourWall, stormWall);
    benchsupport::reportPair(state, "cpu_s", ourCpu, stormCpu);
    benchsupport::reportPair(state, "bytes", ourBytes, stormBytes);
  }
}
BENCHMARK(BM_ShrinkOutDirVsStormLibRepack)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
