// Wave codecs: IMA ADPCM and Huffman throughput per codec and level, and on real sounds the stored
// size and the sound error of our wave sectors against StormLib's, measured in the same run.
//
// The corpus is the samples of every 16-bit PCM sound StormLib reads from the .scm/.scx maps under
// the shared folder, cut into 4096-byte sectors as an archive stores them. Without the maps a
// synthetic second of sine and noise stands in and the comparison is made on it.
#include <StormLib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "mpq/adpcm.h"
#include "mpq/huffman.h"
#include "support/stormlib/real_sounds.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Sector {
  Bytes pcm;
  int channels;
};

struct Corpus {
  std::vector<Sector> sectors;
  bool real = false;
};

Bytes syntheticSecond(int channels) {
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0.0, 1200.0);
  Bytes pcm;
  for (int i = 0; i < 22050 * channels; ++i) {
    const double t = i / channels;
    const double v = std::clamp(8000.0 * std::sin(t * 0.05) + 3000.0 * std::sin(t * 0.29) + noise(random), -32768.0, 32767.0);
    const auto s = static_cast<std::int16_t>(v);
    pcm.push_back(static_cast<std::uint8_t>(s & 0xFF));
    pcm.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
  }
  return pcm;
}

const Corpus& corpus() {
  static const Corpus loaded = [] {
    Corpus c;
    testsupport::forEachRealSound([&c](const std::filesystem::path&, const std::string&, const Bytes& pcm, int channels) {
      for (std::size_t at = 0; at + 4096 <= pcm.size(); at += 4096) {
        c.sectors.push_back({Bytes(pcm.begin() + static_cast<std::ptrdiff_t>(at), pcm.begin() + static_cast<std::ptrdiff_t>(at + 4096)), channels});
      }
      return true;
    });
    c.real = !c.sectors.empty();
    if (!c.real) {
      for (int channels : {1, 2}) {
        const Bytes pcm = syntheticSecond(channels);
        for (std::size_t at = 0; at + 4096 <= pcm.size(); at += 4096) {
          c.sectors.push_back({Bytes(pcm.begin() + static_cast<std::ptrdiff_t>(at), pcm.begin() + static_cast<std::ptrdiff_t>(at + 4096)), channels});
        }
      }
    }
    return c;
  }();
  return loaded;
}

std::vector<Sector> sectorsWith(int channels) {
  std::vector<Sector> chosen;
  for (const Sector& s : corpus().sectors) {
    if (s.channels == channels) chosen.push_back(s);
  }
  if (chosen.empty()) {
    const Bytes pcm = syntheticSecond(channels);
    chosen.push_back({Bytes(pcm.begin(), pcm.begin() + 4096), channels});
  }
  if (chosen.size() > 64) chosen.resize(64);  // enough for a steady throughput figure
  return chosen;
}

const char* levelName(int level) {
  return level == mpq::kAdpcmLevelHigh ? "High" : level == mpq::kAdpcmLevelLow ? "Low" : "Medium";
}

// StormLib's level argument giving the same code size as ours (its 1-2 write 3 bits, 3 writes 5).
int stormLevel(int level) {
  const int bits = mpq::adpcmMagnitudeBits(level);
  return bits == 3 ? 2 : bits == 5 ? 3 : 0;
}

void BM_AdpcmEncode(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const int level = static_cast<int>(state.range(1));
  const auto sectors = sectorsWith(channels);
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const Sector& s : sectors) {
      benchmark::DoNotOptimize(mpq::adpcmCompress(s.pcm, channels, level));
      bytes += s.pcm.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetLabel(std::string(levelName(level)) + (channels == 1 ? " mono" : " stereo"));
}

void BM_AdpcmDecode(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const int level = static_cast<int>(state.range(1));
  std::vector<Bytes> streams;
  for (const Sector& s : sectorsWith(channels)) streams.push_back(mpq::adpcmCompress(s.pcm, channels, level));
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const Bytes& stream : streams) {
      const auto out = mpq::adpcmDecompress(stream, channels, 4096);
      benchmark::DoNotOptimize(out);
      bytes += out ? out->size() : 0;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetLabel(std::string(levelName(level)) + (channels == 1 ? " mono" : " stereo"));
}

// Huffman on what it meets in archives: ADPCM codes of each level with the level's table, and the
// same codes under the adaptive table 0.
void BM_HuffmanEncode(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const int table = state.range(1) ? mpq::adpcmHuffmanTable(level) : 0;
  std::vector<Bytes> codes;
  for (const Sector& s : sectorsWith(1)) codes.push_back(mpq::adpcmCompress(s.pcm, 1, level));
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const Bytes& c : codes) {
      benchmark::DoNotOptimize(mpq::huffmanCompress(c, table));
      bytes += c.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetLabel(std::string(levelName(level)) + " codes, table " + std::to_string(table));
}

void BM_HuffmanDecode(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const int table = state.range(1) ? mpq::adpcmHuffmanTable(level) : 0;
  std::vector<Bytes> streams;
  for (const Sector& s : sectorsWith(1)) streams.push_back(mpq::huffmanCompress(mpq::adpcmCompress(s.pcm, 1, level), table));
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const Bytes& stream : streams) {
      const auto out = mpq::huffmanDecompress(stream, 4096);
      benchmark::DoNotOptimize(out);
      bytes += out ? out->size() : 0;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetLabel(std::string(levelName(level)) + " codes, table " + std::to_string(table));
}

double squaredError(const Bytes& a, const Bytes& b) {
  double sum = 0;
  for (std::size_t i = 0; i + 1 < std::min(a.size(), b.size()); i += 2) {
    const double d = static_cast<std::int16_t>(a[i] | (a[i + 1] << 8)) - static_cast<std::int16_t>(b[i] | (b[i + 1] << 8));
    sum += d * d;
  }
  return sum;
}

// One pass over the whole corpus per level: stored bytes and mean squared error of our wave
// sectors (ADPCM, then Huffman with the level's table or table 0, whichever is smaller) against
// StormLib's sector compressor at the same code size. A sector that does not shrink is stored raw
// by both. Ratios below 1 favour us.
void BM_WaveSectorsAgainstStormLib(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  double ours = 0, theirs = 0, raw = 0, ourError = 0, theirError = 0, tableZeroWins = 0, samples = 0;
  for (auto _ : state) {
    ours = theirs = raw = ourError = theirError = tableZeroWins = samples = 0;
    for (const Sector& s : corpus().sectors) {
      raw += static_cast<double>(s.pcm.size());
      samples += static_cast<double>(s.pcm.size() / 2);
      const Bytes codes = mpq::adpcmCompress(s.pcm, s.channels, level);
      const Bytes withTable = mpq::huffmanCompress(codes, mpq::adpcmHuffmanTable(level));
      const Bytes withZero = mpq::huffmanCompress(codes, 0);
      if (withZero.size() < withTable.size()) ++tableZeroWins;
      const std::size_t mine = std::min(withTable.size(), withZero.size()) + 1;
      ours += static_cast<double>(std::min(mine, s.pcm.size()));
      const auto decoded = mpq::adpcmDecompress(codes, s.channels, s.pcm.size());
      ourError += mine < s.pcm.size() && decoded ? squaredError(s.pcm, *decoded) : 0;

      Bytes in = s.pcm;
      Bytes out(in.size() * 2 + 64);
      int outLength = static_cast<int>(out.size());
      const unsigned mask = (s.channels == 1 ? MPQ_COMPRESSION_ADPCM_MONO : MPQ_COMPRESSION_ADPCM_STEREO) | MPQ_COMPRESSION_HUFFMANN;
      SCompCompress(out.data(), &outLength, in.data(), static_cast<int>(in.size()), mask, 0, stormLevel(level));
      theirs += std::min<double>(outLength, static_cast<double>(s.pcm.size()));
      if (static_cast<std::size_t>(outLength) < s.pcm.size()) {
        Bytes back(s.pcm.size());
        int backLength = static_cast<int>(back.size());
        if (SCompDecompress(back.data(), &backLength, out.data(), outLength)) theirError += squaredError(s.pcm, back);
      }
    }
  }
  state.counters["sectors"] = static_cast<double>(corpus().sectors.size());
  state.counters["raw_bytes"] = raw;
  state.counters["our_bytes"] = ours;
  state.counters["stormlib_bytes"] = theirs;
  state.counters["size_ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["our_mse"] = samples > 0 ? ourError / samples : 0;
  state.counters["stormlib_mse"] = samples > 0 ? theirError / samples : 0;
  state.counters["table0_smaller"] = tableZeroWins;
  state.SetLabel(std::string(levelName(level)) + (corpus().real ? ", shared maps" : ", synthetic"));
}

void levelsAndChannels(benchmark::internal::Benchmark* b) {
  for (int channels : {1, 2}) {
    for (int level : {mpq::kAdpcmLevelLow, mpq::kAdpcmLevelMedium, mpq::kAdpcmLevelHigh}) b->Args({channels, level});
  }
}

void levelsAndTables(benchmark::internal::Benchmark* b) {
  for (int level : {mpq::kAdpcmLevelLow, mpq::kAdpcmLevelMedium, mpq::kAdpcmLevelHigh}) {
    for (int own : {1, 0}) b->Args({level, own});
  }
}

BENCHMARK(BM_AdpcmEncode)->Apply(levelsAndChannels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdpcmDecode)->Apply(levelsAndChannels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HuffmanEncode)->Apply(levelsAndTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HuffmanDecode)->Apply(levelsAndTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveSectorsAgainstStormLib)
    ->Arg(mpq::kAdpcmLevelLow)
    ->Arg(mpq::kAdpcmLevelMedium)
    ->Arg(mpq::kAdpcmLevelHigh)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
