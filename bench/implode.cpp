// DCL codec: implode and explode throughput, and the compressed size of every sector of the shared
// maps, ours against StormLib's sector compressor, measured in the same run.
//
// BM_CorpusSideBySide is the figure to quote: every sector of the shared maps, each imploded by our
// fast encoder (what the archive writer uses) and by StormLib's SCompImplode one after the other,
// with the processor time of each call summed (thread CPU time, which other programs on a busy
// machine disturb far less than wall time), the bytes stored (a sector that does not shrink is
// kept raw), and both ratios, for the whole corpus and for each kind of file apart (scenario,
// sound, other: told by the file's name, see dcltest::fileKindOf), printed as a table, with the
// dense scenario sectors (terrain-heavy: see KindTallies) in a row of their own.
// BM_CorpusFastVsExact gives the size of the exact parse beside the fast encoder's, per kind too
// (slow: the exact parse of every sector).
//
// The corpus is every file StormLib reads from every .scm/.scx under the shared maps folder, cut
// into 4096-byte sectors as an archive stores them. Without the maps, the throughput runs use a
// synthetic corpus and the size report is skipped.
#include <StormLib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "side_by_side.h"
#include "mpq/dcl_oracles.h"
#include "mpq/implode.h"
#include "support/shared_data.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Corpus {
  std::vector<Bytes> sectors;
  std::vector<dcltest::FileKind> kinds;  // each sector's file's kind
  bool real = false;
};

const Corpus& corpus() {
  static const Corpus loaded = [] {
    Corpus c;
    const std::vector<std::filesystem::path> archives = testsupport::sharedMaps({".scm", ".scx"});
    for (const auto& archive : archives) {
      dcltest::KindedSectors files = dcltest::archiveSectorsWithKinds(archive);
      for (auto& sector : files.sectors) c.sectors.push_back(std::move(sector));
      c.kinds.insert(c.kinds.end(), files.kinds.begin(), files.kinds.end());
    }
    c.real = !c.sectors.empty();
    if (!c.real) {
      for (const auto& input : dcltest::sampleInputs()) {
        for (auto& sector : dcltest::sectorsOf({input.bytes})) c.sectors.push_back(std::move(sector));
      }
      c.kinds.assign(c.sectors.size(), dcltest::FileKind::other);
    }
    return c;
  }();
  return loaded;
}

// Tallies of one kind of sector (or of all of them, the last row) for two encoders, A and B.
struct KindTally {
  double sectors = 0, raw = 0, bytesA = 0, bytesB = 0, secondsA = 0, secondsB = 0;
  double largerA = 0;       // sectors A stores larger than B
  double largerByBytes = 0;  // and by how many bytes in all
};
// Rows: each kind, all sectors, and the dense scenario sectors (those that encoder B stores at a
// fifth of their size or more: terrain and other data with few long repeats, where an encoder's
// time goes into many short copies rather than long runs).
using KindTallies = std::array<KindTally, dcltest::fileKinds + 2>;
constexpr std::size_t allKinds = dcltest::fileKinds;
constexpr std::size_t denseScenario = dcltest::fileKinds + 1;

const char* tallyName(std::size_t row) {
  if (row == allKinds) return "all";
  if (row == denseScenario) return "scen.dense";
  return dcltest::fileKindName(static_cast<dcltest::FileKind>(row));
}

// Adds one sector imploded by both encoders (sizes as stored: at most the raw size) to its kind's row and the total's.
void tally(KindTallies& tallies, dcltest::FileKind kind, std::size_t raw, std::size_t a, std::size_t b, double secondsA,
           double secondsB) {
  const double storedA = static_cast<double>(std::min(a, raw));
  const double storedB = static_cast<double>(std::min(b, raw));
  const bool dense = kind == dcltest::FileKind::scenario && storedB * 5 >= static_cast<double>(raw);
  for (KindTally* t : {&tallies[static_cast<std::size_t>(kind)], &tallies[allKinds], &tallies[denseScenario]}) {
    if (t == &tallies[denseScenario] && !dense) continue;
    t->sectors += 1;
    t->raw += static_cast<double>(raw);
    t->bytesA += storedA;
    t->bytesB += storedB;
    t->secondsA += secondsA;
    t->secondsB += secondsB;
    if (storedA > storedB) {
      t->largerA += 1;
      t->largerByBytes += storedA - storedB;
    }
  }
}

// The table of tallies on standard output; `a` and `b` name the encoders.
void printTallies(const KindTallies& tallies, const char* a, const char* b) {
  std::printf("%-9s %8s %12s %12s %12s %8s %9s %9s %7s %14s\n", "kind", "sectors", "raw", a, b, "bytes", "cpu_s", "cpu_s",
              "cpu", "larger_sectors");
  std::printf("%-9s %8s %12s %12s %12s %8s %9s %9s %7s %14s\n", "", "", "", "", "", "ratio", a, b, "ratio", "(bytes)");
  for (std::size_t row = 0; row < tallies.size(); ++row) {
    const KindTally& t = tallies[row];
    std::printf("%-9s %8.0f %12.0f %12.0f %12.0f %8.5f %9.3f %9.3f %7.3f %6.0f (%.0f)\n", tallyName(row), t.sectors, t.raw,
                t.bytesA, t.bytesB, t.bytesB > 0 ? t.bytesA / t.bytesB : 0, t.secondsA, t.secondsB,
                t.secondsB > 0 ? t.secondsA / t.secondsB : 0, t.largerA, t.largerByBytes);
  }
  std::fflush(stdout);
}

std::size_t totalBytes(const std::vector<Bytes>& sectors) {
  std::size_t total = 0;
  for (const auto& s : sectors) total += s.size();
  return total;
}

// A deterministic slice of the corpus for the throughput runs (every `step`th sector).
std::vector<Bytes> sample(std::size_t step) {
  std::vector<Bytes> out;
  const auto& all = corpus().sectors;
  for (std::size_t i = 0; i < all.size(); i += step) out.push_back(all[i]);
  return out;
}

mpq::ImplodeOptions bestOptions(int niceLength = 519, bool exact = false) {
  mpq::ImplodeOptions options;
  options.dictionaryBits = 0;
  options.chooseLiteralMode = true;
  options.niceLength = niceLength;
  options.exactParse = exact;
  return options;
}


// Arguments: the nice length (519: every copy length tried), and 1 for the exact parse.
void BM_ImplodeBest(benchmark::State& state) {
  const auto sectors = sample(16);
  const auto options = bestOptions(static_cast<int>(state.range(0)), state.range(1) != 0);
  mpq::ImplodeMemory memory;
  for (auto _ : state) {
    for (const auto& s : sectors) benchmark::DoNotOptimize(mpq::implode(s, options, memory));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes(sectors)));
}
BENCHMARK(BM_ImplodeBest)->Args({519, 0})->Args({519, 1})->Args({300, 0})->Unit(benchmark::kMillisecond);

void BM_ImplodeOneChoice(benchmark::State& state) {
  const auto sectors = sample(16);
  mpq::ImplodeOptions options;
  options.dictionaryBits = 6;
  mpq::ImplodeMemory memory;
  for (auto _ : state) {
    for (const auto& s : sectors) benchmark::DoNotOptimize(mpq::implode(s, options, memory));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes(sectors)));
}
BENCHMARK(BM_ImplodeOneChoice)->Unit(benchmark::kMillisecond);

void BM_StormLibImplode(benchmark::State& state) {
  const auto sectors = sample(16);
  for (auto _ : state) {
    for (const auto& s : sectors) benchmark::DoNotOptimize(dcltest::stormImplode(s));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes(sectors)));
}
BENCHMARK(BM_StormLibImplode)->Unit(benchmark::kMillisecond);

void BM_Explode(benchmark::State& state) {
  const auto sectors = sample(4);
  std::vector<Bytes> streams;
  for (const auto& s : sectors) streams.push_back(mpq::implode(s, bestOptions()));
  for (auto _ : state) {
    for (std::size_t i = 0; i < streams.size(); ++i) benchmark::DoNotOptimize(mpq::explode(streams[i], sectors[i].size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes(sectors)));
}
BENCHMARK(BM_Explode)->Unit(benchmark::kMillisecond);

// Every sector once, ours and StormLib's one after the other (see the top of this file).
void BM_CorpusSideBySide(benchmark::State& state) {
  if (!corpus().real) {
    state.SkipWithError("the shared maps are absent");
    return;
  }
  const auto& sectors = corpus().sectors;
  const auto options = bestOptions();
  KindTallies tallies{};
  mpq::ImplodeMemory memory;
  for (auto _ : state) {
    tallies = KindTallies{};
    for (std::size_t i = 0; i < sectors.size(); ++i) {
      const auto& s = sectors[i];
      const double t0 = benchsupport::threadSeconds();
      const std::size_t a = mpq::implode(s, options, memory).size();
      const double t1 = benchsupport::threadSeconds();
      const std::size_t b = dcltest::stormImplode(s).size();
      const double t2 = benchsupport::threadSeconds();
      tally(tallies, corpus().kinds[i], s.size(), a, b, t1 - t0, t2 - t1);
    }
  }
  printTallies(tallies, "ours", "stormlib");
  const KindTally& all = tallies[allKinds];
  state.counters["sectors"] = all.sectors;
  state.counters["raw_bytes"] = all.raw;
  benchsupport::reportPair(state, "bytes", all.bytesA, all.bytesB);
  benchsupport::reportPair(state, "cpu_s", all.secondsA, all.secondsB);
  state.counters["sectors_ours_larger"] = all.largerA;
  for (std::size_t row = 0; row < tallies.size(); ++row) {
    if (row == allKinds) continue;
    const KindTally& t = tallies[row];
    state.counters[std::string(tallyName(row)) + "_cpu_ours_per_stormlib"] = t.secondsB > 0 ? t.secondsA / t.secondsB : 0;
  }
}
BENCHMARK(BM_CorpusSideBySide)->Iterations(1)->Unit(benchmark::kSecond);

// One kind of sector (argument 0: scenario, 1: sound, 2: other), every 4th sector of the kind;
// argument 1 = 1 keeps only the sectors StormLib cannot shrink below a fifth of their size (dense
// data, such as terrain). Argument 2 = 0: ours and StormLib's one after the other on each sector,
// as BM_CorpusSideBySide (the processor time of each, and the ratio); 1: ours alone (for a profiler).
void BM_CorpusKind(benchmark::State& state) {
  std::vector<Bytes> sectors;
  const auto kind = static_cast<dcltest::FileKind>(state.range(0));
  std::size_t seen = 0;
  for (std::size_t i = 0; i < corpus().sectors.size(); ++i) {
    if (corpus().kinds[i] != kind) continue;
    if (seen++ % 4 != 0) continue;
    const auto& s = corpus().sectors[i];
    if (state.range(1) != 0 && dcltest::stormImplode(s).size() * 5 < s.size()) continue;
    sectors.push_back(s);
  }
  const auto options = bestOptions();
  const bool both = state.range(2) == 0;
  double oursSeconds = 0, stormSeconds = 0;
  mpq::ImplodeMemory memory;
  for (auto _ : state) {
    for (const auto& s : sectors) {
      const double t0 = benchsupport::threadSeconds();
      benchmark::DoNotOptimize(mpq::implode(s, options, memory));
      const double t1 = benchsupport::threadSeconds();
      if (both) benchmark::DoNotOptimize(dcltest::stormImplode(s));
      const double t2 = benchsupport::threadSeconds();
      oursSeconds += t1 - t0;
      stormSeconds += t2 - t1;
    }
  }
  state.counters["sectors"] = static_cast<double>(sectors.size());
  if (both) benchsupport::reportPair(state, "cpu_s", oursSeconds, stormSeconds);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes(sectors)));
}
BENCHMARK(BM_CorpusKind)->ArgsProduct({{0, 1, 2}, {0}, {0, 1}})->Args({0, 1, 0})->Args({0, 1, 1})->Unit(benchmark::kMillisecond);

// Every sector, the fast encoder against the exact parse: the bytes each stores, and the share the
// fast encoder adds, for the whole corpus and each kind (the table's "larger" column counts the
// sectors where the fast encoder stores more than the exact parse).
void BM_CorpusFastVsExact(benchmark::State& state) {
  if (!corpus().real) {
    state.SkipWithError("the shared maps are absent");
    return;
  }
  const auto& sectors = corpus().sectors;
  KindTallies tallies{};
  mpq::ImplodeMemory memory;
  for (auto _ : state) {
    tallies = KindTallies{};
    for (std::size_t i = 0; i < sectors.size(); ++i) {
      const auto& s = sectors[i];
      const double t0 = benchsupport::threadSeconds();
      const std::size_t a = mpq::implode(s, bestOptions(), memory).size();
      const double t1 = benchsupport::threadSeconds();
      const std::size_t b = mpq::implode(s, bestOptions(519, true)).size();
      const double t2 = benchsupport::threadSeconds();
      tally(tallies, corpus().kinds[i], s.size(), a, b, t1 - t0, t2 - t1);
    }
  }
  printTallies(tallies, "fast", "exact");
  const KindTally& all = tallies[allKinds];
  state.counters["fast_bytes"] = all.bytesA;
  state.counters["exact_bytes"] = all.bytesB;
  state.counters["fast_cpu_s"] = all.secondsA;
  state.counters["exact_cpu_s"] = all.secondsB;
  for (std::size_t row = 0; row < tallies.size(); ++row) {
    const KindTally& t = tallies[row];
    state.counters[std::string(tallyName(row)) + "_fast_extra_pct"] = t.bytesB > 0 ? 100.0 * (t.bytesA / t.bytesB - 1) : 0;
  }
}
BENCHMARK(BM_CorpusFastVsExact)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
