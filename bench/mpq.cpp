// MPQ library benchmarks on the maps of the shared folder: read throughput, write throughput per
// compression kind, and the bytes we write against StormLib's on the same files with the same
// compressions (counters "ours", "stormlib" and "ratio" = ours / stormlib, measured in one run).
// BM_SaveManySmallFiles opens and saves made-up maps of 5,000 to 60,000 small files through the
// program's own open and save: its time per file ("us_per_file") stays flat when the save is
// linear in the file count.
#include <StormLib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "gamedata/game_data.h"
#include "map/map_files.h"
#include "map/save_map.h"
#include "mpq/format.h"
#include "optimiser/detection.h"
#include "mpq/listfile.h"
#include "mpq/reader.h"
#include "mpq/writer.h"
#include "scenario/sample_scenario.h"
#include "scenario/scenario.h"
#include "settings/settings.h"
#include "support/shared_data.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct MapFiles {
  Bytes archive;                                       // the map as stored
  std::vector<std::pair<std::string, Bytes>> files;    // every file we can read, uncompressed
};

bool isWaveName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".wav";
}

// The maps, loaded once.
const std::vector<MapFiles>& corpus() {
  static const std::vector<MapFiles> maps = [] {
    std::vector<MapFiles> out;
    const std::vector<fs::path> paths = testsupport::sharedMaps({".scm", ".scx"});
    for (const fs::path& p : paths) {
      MapFiles map;
      map.archive = testsupport::readFileBytes(p);
      std::string error;
      auto archive = mpq::Archive::open(map.archive, error);
      if (!archive) continue;
      for (const auto& slot : mpq::listArchive(*archive, {})) {
        if (slot.status != mpq::SlotStatus::named || slot.name == "(listfile)") continue;
        if (auto data = archive->read(slot.name, error)) map.files.emplace_back(slot.name, std::move(*data));
      }
      out.push_back(std::move(map));
    }
    return out;
  }();
  return maps;
}

// The writing benchmarks run on every Nth map (N from SHRINKO2_BENCH_MPQ_EVERY, default 10): the
// strongest implode is slow, and the whole folder holds about 145 MB of uncompressed files. The
// wave kinds, which only write the (few) sounds, use every map.
std::vector<const MapFiles*> writeSample(bool wavesOnly) {
  std::size_t every = wavesOnly ? 1 : 10;
  if (const char* env = std::getenv("SHRINKO2_BENCH_MPQ_EVERY"); env && !wavesOnly) every = std::max<std::size_t>(1, std::strtoul(env, nullptr, 10));
  std::vector<const MapFiles*> sample;
  for (std::size_t i = 0; i < corpus().size(); i += every) sample.push_back(&corpus()[i]);
  return sample;
}

// How a file is written in one benchmark: our options, and StormLib's equivalent.
struct Kind {
  const char* name;
  bool wavesOnly;
  mpq::AddOptions ours;
  DWORD stormFlags, stormCompression, stormNext;
  int stormWaveQuality;  // >= 0: SFileAddWave with this quality
};

const Kind kKinds[] = {
    {"stored", false, {0, 0, 0}, 0, 0, MPQ_COMPRESSION_NEXT_SAME, -1},
    {"type8", false, {mpq::kFileCompress, mpq::kCompressionImplode, 0}, MPQ_FILE_COMPRESS, MPQ_COMPRESSION_PKWARE,
     MPQ_COMPRESSION_NEXT_SAME, -1},
    {"implode", false, {mpq::kFileImplode, 0, 0}, MPQ_FILE_IMPLODE, 0, MPQ_COMPRESSION_NEXT_SAME, -1},
    {"wave_high", true, {mpq::kFileCompress, 0x81, 1}, MPQ_FILE_COMPRESS, 0, 0, MPQ_WAVE_QUALITY_HIGH},
    {"wave_medium", true, {mpq::kFileCompress, 0x81, 0}, MPQ_FILE_COMPRESS, 0, 0, MPQ_WAVE_QUALITY_MEDIUM},
    {"wave_low", true, {mpq::kFileCompress, 0x81, 2}, MPQ_FILE_COMPRESS, 0, 0, MPQ_WAVE_QUALITY_LOW},
};

// Our wave type by channel count, as the save chooses it.
mpq::AddOptions optionsFor(const Kind& kind, const Bytes& data) {
  mpq::AddOptions options = kind.ours;
  if (kind.wavesOnly && data.size() >= 24 && mpq::loadU16(&data[22]) == 1) options.types = 0x41;
  return options;
}

void BM_ReadMaps(benchmark::State& state) {
  const auto& maps = corpus();
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const MapFiles& map : maps) {
      std::string error;
      auto archive = mpq::Archive::open(map.archive, error);
      for (const auto& [name, data] : map.files) {
        auto read = archive->read(name, error);
        benchmark::DoNotOptimize(read);
        bytes += data.size();
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ReadMaps)->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State& state) {
  const Kind& kind = kKinds[state.range(0)];
  state.SetLabel(kind.name);
  std::size_t bytes = 0, written = 0;
  for (auto _ : state) {
    written = 0;
    for (const MapFiles* sampled : writeSample(kind.wavesOnly)) {
      const MapFiles& map = *sampled;
      mpq::Writer writer(static_cast<std::uint32_t>(map.files.size()));
      std::string error;
      for (const auto& [name, data] : map.files) {
        if (kind.wavesOnly && !isWaveName(name)) continue;
        writer.add(name, data, optionsFor(kind, data), error);
        bytes += data.size();
      }
      written += writer.finish().size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["archive_bytes"] = static_cast<double>(written);
}
BENCHMARK(BM_Write)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(1);

// Sum of the stored sizes of every file (the codecs' output, without the tables), ours and
// StormLib's, on every map.
void BM_CompareWithStormLib(benchmark::State& state) {
  const Kind& kind = kKinds[state.range(0)];
  state.SetLabel(kind.name);
  const fs::path scratch = fs::temp_directory_path() / ("shrinko2-bench-mpq-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  double ours = 0, storm = 0;
  for (auto _ : state) {
    ours = storm = 0;
    int n = 0;
    for (const MapFiles* sampled : writeSample(kind.wavesOnly)) {
      const MapFiles& map = *sampled;
      mpq::Writer writer(static_cast<std::uint32_t>(map.files.size()));
      const fs::path archivePath = scratch / "storm.mpq";
      fs::remove(archivePath);
      HANDLE mpqHandle = nullptr;
      if (!SFileCreateArchive(archivePath.c_str(), MPQ_CREATE_ARCHIVE_V1, static_cast<DWORD>(map.files.size() + 1),
                              &mpqHandle))
        continue;
      for (const auto& [name, data] : map.files) {
        if (kind.wavesOnly && !isWaveName(name)) continue;
        std::string error;
        if (!writer.add(name, data, optionsFor(kind, data), error)) continue;
        const fs::path source = scratch / ("f" + std::to_string(n++));
        std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                      static_cast<std::streamsize>(data.size()));
        const bool added =
            kind.stormWaveQuality >= 0
                ? SFileAddWave(mpqHandle, source.c_str(), name.c_str(), kind.stormFlags,
                               static_cast<DWORD>(kind.stormWaveQuality))
                : SFileAddFileEx(mpqHandle, source.c_str(), name.c_str(), kind.stormFlags, kind.stormCompression,
                                 kind.stormNext);
        fs::remove(source);
        HANDLE file = nullptr;
        DWORD stored = 0;
        if (added && SFileOpenFileEx(mpqHandle, name.c_str(), 0, &file)) {
          SFileGetFileInfo(file, SFileInfoCompressedSize, &stored, sizeof stored, nullptr);
          SFileCloseFile(file);
        }
        storm += stored;
        ours += writer.find(name)->block.storedSize;
      }
      SFileCloseArchive(mpqHandle);
    }
  }
  fs::remove_all(scratch);
  state.counters["ours"] = ours;
  state.counters["stormlib"] = storm;
  state.counters["ratio"] = storm > 0 ? ours / storm : 0;
}
BENCHMARK(BM_CompareWithStormLib)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(1);

// A map of the sample scenario and `count` small text files, with a "(listfile)" naming them.
Bytes manyFilesMap(std::uint32_t count) {
  mpq::Writer writer(count + 2);
  std::string error, names;
  const mpq::AddOptions implode{mpq::kFileCompress, mpq::kCompressionImplode, 0, 1};
  writer.add("staredit\\scenario.chk", shrinko2::makeSampleScenario(), implode, error);
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::string name = "data\\file" + std::to_string(n) + ".txt";
    const std::string text = "small file number " + std::to_string(n) + "\r\n";
    writer.add(name, Bytes(text.begin(), text.end()), implode, error);
    names += name + "\r\n";
  }
  writer.add("(listfile)", Bytes(names.begin(), names.end()), implode, error);
  return writer.finish();
}

void BM_SaveManySmallFiles(benchmark::State& state) {
  using namespace shrinko2;
  static GameData data;
  static const bool loaded = loadGameDataFrom(testsupport::cliPath(), data).isOk();
  if (!loaded) {
    state.SkipWithError("no game data (build the shrinko2 program first)");
    return;
  }
  const auto count = static_cast<std::uint32_t>(state.range(0));
  testsupport::TempDir dir;
  const fs::path in = dir / "many.scx", out = dir / "saved.scx";
  testsupport::writeFileBytes(in, manyFilesMap(count));
  SaveResult result = SaveResult::Cancelled;
  const Settings settings;
  for (auto _ : state) {
    Choices choices;
    fs::remove(out);
    OpenOutcome opened = openMap(in.string(), MapKind::Archive, UnknownFiles::Refuse, settings, choices);
    if (!opened.map) break;
    result = saveMap(data, *opened.map, choices, out.string(), SaveOverrides{}, NoBuild::Refuse, ExistingTarget::Keep).result;
  }
  if (result != SaveResult::Saved) state.SkipWithError("the map was not saved");
  state.counters["files"] = count;
  state.counters["us_per_file"] =
      benchmark::Counter(static_cast<double>(count) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_SaveManySmallFiles)->Arg(5000)->Arg(20000)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
