// DCL codec: implode and explode throughput, and the compressed size of every sector of the shared
// maps, ours against StormLib's sector compressor, measured in the same run.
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

mpq::ImplodeOptions bestOptions(int niceLength = 519) {
  mpq::ImplodeOptions options;
  options.dictionaryBits = 0;
  options.chooseLiteralMode = true;
  options.niceLength = niceLength;
  return options;
}

// Argument: the nice length (519: exact optimal parse).
void BM_ImplodeBest(benchmark::State& state) {
  const auto sectors = sample(16);
  const auto options = bestOptions(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const auto& s : sectors) benchmark::DoNotOptimize(mpq::implode(s, options));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes(sectors)));
}
BENCHMARK(BM_ImplodeBest)->Arg(519)->Arg(300)->Arg(64)->Unit(benchmark::kMillisecond);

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

// One pass over every sector, with the nice length of the argument. Counters: sectors, raw bytes,
// our compressed bytes with the best options, with StormLib's own fixed choice (binary literals, dictionary by size), StormLib's
// compressed bytes, and both totals as an archive stores them (a sector that does not shrink is
// kept as it is).
void BM_CorpusSizes(benchmark::State& state) {
  if (!corpus().real) {
    state.SkipWithError("the shared maps are absent");
    return;
  }
  const auto& sectors = corpus().sectors;
  const auto options = bestOptions(static_cast<int>(state.range(0)));
  double raw = 0, ours = 0, oursFixed = 0, storm = 0, oursStored = 0, stormStored = 0, worse = 0;
  for (auto _ : state) {
    raw = ours = oursFixed = storm = oursStored = stormStored = worse = 0;
    for (const auto& s : sectors) {
      const std::size_t a = mpq::implode(s, options).size();
      mpq::ImplodeOptions fixed;
      fixed.niceLength = options.niceLength;
      fixed.dictionaryBits = s.size() < 0x600 ? 4 : s.size() < 0xC00 ? 5 : 6;
      const std::size_t f = mpq::implode(s, fixed).size();
      const std::size_t b = dcltest::stormImplode(s).size();
      raw += static_cast<double>(s.size());
      ours += static_cast<double>(a);
      oursFixed += static_cast<double>(f);
      storm += static_cast<double>(b);
      oursStored += static_cast<double>(std::min(a, s.size()));
      stormStored += static_cast<double>(std::min(b, s.size()));
      if (a > b) ++worse;
    }
  }
  state.counters["sectors"] = static_cast<double>(sectors.size());
  state.counters["raw"] = raw;
  state.counters["ours"] = ours;
  state.counters["ours_fixed"] = oursFixed;
  state.counters["stormlib"] = storm;
  state.counters["ours_stored"] = oursStored;
  state.counters["stormlib_stored"] = stormStored;
  state.counters["ours_pct_of_stormlib"] = storm > 0 ? 100.0 * ours / storm : 0;
  state.counters["sectors_ours_larger"] = worse;
}
BENCHMARK(BM_CorpusSizes)->Arg(519)->Arg(300)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
