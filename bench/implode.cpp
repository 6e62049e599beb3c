// DCL codec: implode and explode throughput, and the compressed size of every sector of the shared
// maps, ours against StormLib's sector compressor, measured in the same run.
//
// BM_CorpusSideBySide is the figure to quote: every sector of the shared maps, each imploded by our
// fast encoder (what the archive writer uses) and by StormLib's SCompImplode one after the other,
// with the processor time of each call summed (thread CPU time, which other programs on a busy
// machine disturb far less than wall time), the bytes stored (a sector that does not shrink is
// kept raw), and both ratios. BM_CorpusFastVsExact gives the size of the exact parse beside the
// fast encoder's (slow: the exact parse of every sector).
//
// The corpus is every file StormLib reads from every .scm/.scx under the shared maps folder, cut
// into 4096-byte sectors as an archive stores them. Without the maps, the throughput runs use a
// synthetic corpus and the size report is skipped.
#include <StormLib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
  bool real = false;
};

const Corpus& corpus() {
  static const Corpus loaded = [] {
    Corpus c;
    const std::vector<std::filesystem::path> archives = testsupport::sharedMaps({".scm", ".scx"});
    for (const auto& archive : archives) {
      for (auto& sector : dcltest::sectorsOf(dcltest::archiveFiles(archive))) c.sectors.push_back(std::move(sector));
    }
    c.real = !c.sectors.empty();
    if (!c.real) {
      for (const auto& input : dcltest::sampleInputs()) {
        for (auto& sector : dcltest::sectorsOf({input.bytes})) c.sectors.push_back(std::move(sector));
      }
    }
    return c;
  }();
  return loaded;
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
  for (auto _ : state) {
    for (const auto& s : sectors) benchmark::DoNotOptimize(mpq::implode(s, options));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes(sectors)));
}
BENCHMARK(BM_ImplodeBest)->Args({519, 0})->Args({519, 1})->Args({300, 0})->Unit(benchmark::kMillisecond);

void BM_ImplodeOneChoice(benchmark::State& state) {
  const auto sectors = sample(16);
  mpq::ImplodeOptions options;
  options.dictionaryBits = 6;
  for (auto _ : state) {
    for (const auto& s : sectors) benchmark::DoNotOptimize(mpq::implode(s, options));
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
  double raw = 0, ours = 0, storm = 0, oursSeconds = 0, stormSeconds = 0, larger = 0;
  for (auto _ : state) {
    raw = ours = storm = oursSeconds = stormSeconds = larger = 0;
    for (const auto& s : sectors) {
      const double t0 = benchsupport::threadSeconds();
      const std::size_t a = mpq::implode(s, options).size();
      const double t1 = benchsupport::threadSeconds();
      const std::size_t b = dcltest::stormImplode(s).size();
      const double t2 = benchsupport::threadSeconds();
      oursSeconds += t1 - t0;
      stormSeconds += t2 - t1;
      raw += static_cast<double>(s.size());
      ours += static_cast<double>(std::min(a, s.size()));
      storm += static_cast<double>(std::min(b, s.size()));
      if (a > b) ++larger;
    }
  }
  state.counters["sectors"] = static_cast<double>(sectors.size());
  state.counters["raw_bytes"] = raw;
  benchsupport::reportPair(state, "bytes", ours, storm);
  benchsupport::reportPair(state, "cpu_s", oursSeconds, stormSeconds);
  state.counters["sectors_ours_larger"] = larger;
}
BENCHMARK(BM_CorpusSideBySide)->Iterations(1)->Unit(benchmark::kSecond);

// Every sector, the fast encoder against the exact parse: the bytes each stores, and the share the
// fast encoder adds.
void BM_CorpusFastVsExact(benchmark::State& state) {
  if (!corpus().real) {
    state.SkipWithError("the shared maps are absent");
    return;
  }
  const auto& sectors = corpus().sectors;
  double fast = 0, exact = 0, fastSeconds = 0, exactSeconds = 0;
  for (auto _ : state) {
    fast = exact = fastSeconds = exactSeconds = 0;
    for (const auto& s : sectors) {
      const double t0 = benchsupport::threadSeconds();
      const std::size_t a = mpq::implode(s, bestOptions()).size();
      const double t1 = benchsupport::threadSeconds();
      const std::size_t b = mpq::implode(s, bestOptions(519, true)).size();
      const double t2 = benchsupport::threadSeconds();
      fastSeconds += t1 - t0;
      exactSeconds += t2 - t1;
      fast += static_cast<double>(std::min(a, s.size()));
      exact += static_cast<double>(std::min(b, s.size()));
    }
  }
  state.counters["fast_bytes"] = fast;
  state.counters["exact_bytes"] = exact;
  state.counters["fast_extra_pct"] = exact > 0 ? 100.0 * (fast / exact - 1) : 0;
  state.counters["fast_cpu_s"] = fastSeconds;
  state.counters["exact_cpu_s"] = exactSeconds;
}
BENCHMARK(BM_CorpusFastVsExact)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
