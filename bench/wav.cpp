// Converting a sound to mono 16-bit: a minute of 22 kHz stereo 16-bit, the largest kind of sound
// maps carry, and the same length in 8-bit mono.
#include "sound/wav.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<std::uint8_t> makeSound(std::uint16_t channels, std::uint16_t bits, std::uint32_t frames) {
  const std::uint32_t align = channels * bits / 8;
  const std::uint32_t dataBytes = frames * align;
  std::vector<std::uint8_t> b(44 + dataBytes);
  auto put16 = [&](std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at, v);
    put16(at + 2, v >> 16);
  };
  std::memcpy(&b[0], "RIFF", 4);
  put32(4, 36 + dataBytes);
  std::memcpy(&b[8], "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, channels);
  put32(24, 22050);
  put32(28, 22050 * align);
  put16(32, align);
  put16(34, bits);
  std::memcpy(&b[36], "data", 4);
  put32(40, dataBytes);
  std::uint32_t x = 12345;
  for (std::size_t i = 44; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
  return b;
}

void convert(benchmark::State& state, std::uint16_t channels, std::uint16_t bits) {
  const std::vector<std::uint8_t> sound = makeSound(channels, bits, 22050 * 60);
  for (auto _ : state) benchmark::DoNotOptimize(shrinko2::compWAV(sound));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sound.size()));
}

void BM_compWAV_stereo16(benchmark::State& state) { convert(state, 2, 16); }
void BM_compWAV_mono8(benchmark::State& state) { convert(state, 1, 8); }
void BM_getWAVChannels(benchmark::State& state) {
  const std::vector<std::uint8_t> sound = makeSound(2, 16, 22050 * 60);
  for (auto _ : state) benchmark::DoNotOptimize(shrinko2::getWAVChannels(sound));
}

BENCHMARK(BM_compWAV_stereo16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_compWAV_mono8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_getWAVChannels);

}  // namespace

BENCHMARK_MAIN();
