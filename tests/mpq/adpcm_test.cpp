// The MPQ IMA ADPCM codec against hand-made streams and against StormLib, alone and followed by
// Huffman as the archive stores waves (compression types 0x41 and 0x81).
#include "mpq/adpcm.h"
#include "mpq/huffman.h"

#include <StormLib.h>
#include <gtest/gtest.h>

#include "support/shared_data.h"
#include "support/stormlib/real_sounds.h"

#include <cmath>
#include <cstring>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kLevels[] = {mpq::kAdpcmLevelMedium, mpq::kAdpcmLevelHigh, mpq::kAdpcmLevelLow};

std::uint8_t adpcmMask(int channels) {
  return channels == 1 ? MPQ_COMPRESSION_ADPCM_MONO : MPQ_COMPRESSION_ADPCM_STEREO;
}

// StormLib's level argument that yields the same code size as our level: its levels 1-2 write
// 3 magnitude bits, 3 writes 5, and anything else 4.
int stormLevel(int level) {
  switch (mpq::adpcmMagnitudeBits(level)) {
    case 3: return 2;
    case 5: return 3;
    default: return 0;
  }
}

// StormLib's decoding of a compressed sector (mask byte first). The output buffer is larger than
// any result, so StormLib neither stops early nor takes the sector as stored raw.
std::optional<Bytes> stormDecode(const Bytes& sector, std::size_t expected) {
  Bytes in = sector;
  int outLength = static_cast<int>(expected + in.size() + 16);
  Bytes out(static_cast<std::size_t>(outLength));
  if (!SCompDecompress(out.data(), &outLength, in.data(), static_cast<int>(in.size()))) return std::nullopt;
  out.resize(static_cast<std::size_t>(outLength));
  return out;
}

Bytes withMask(std::uint8_t mask, const Bytes& stream) {
  // Sized first and filled by index: GCC 12 at -O3 reports a false -Warray-bounds on inserting
  // after a one-element vector.
  Bytes sector(stream.size() + 1);
  sector[0] = mask;
  for (std::size_t i = 0; i < stream.size(); ++i) sector[i + 1] = stream[i];
  return sector;
}

// StormLib's compressed sector for `pcm`; nullopt when it keeps the data raw.
std::optional<Bytes> stormEncode(Bytes pcm, unsigned mask, int level) {
  int outLength = static_cast<int>(pcm.size() * 2 + 64);
  Bytes out(static_cast<std::size_t>(outLength));
  if (!SCompCompress(out.data(), &outLength, pcm.data(), static_cast<int>(pcm.size()), mask, 0, stormLevel(level))) {
    return std::nullopt;
  }
  out.resize(static_cast<std::size_t>(outLength));
  if (out.size() == pcm.size()) return std::nullopt;
  return out;
}

// Our reading of a compressed sector: Huffman first when the mask has it, then ADPCM.
std::optional<Bytes> ourDecode(const Bytes& sector, std::size_t maxOutput) {
  if (sector.empty()) return std::nullopt;
  const std::uint8_t mask = sector[0];
  std::optional<Bytes> data = Bytes(sector.begin() + 1, sector.end());
  if (mask & MPQ_COMPRESSION_HUFFMANN) data = mpq::huffmanDecompress(*data, maxOutput);
  if (!data) return std::nullopt;
  if (mask & MPQ_COMPRESSION_ADPCM_MONO) return mpq::adpcmDecompress(*data, 1, maxOutput);
  if (mask & MPQ_COMPRESSION_ADPCM_STEREO) return mpq::adpcmDecompress(*data, 2, maxOutput);
  return data;
}

// Our wave sector as the archive writer makes it: ADPCM, then Huffman with the level's table (or
// with `huffmanTable` when given; the writer also tries the adaptive table 0).
Bytes ourWaveSector(const Bytes& pcm, int channels, int level, int huffmanTable = -1) {
  const Bytes codes = mpq::adpcmCompress(pcm, channels, level);
  return withMask(static_cast<std::uint8_t>(adpcmMask(channels) | MPQ_COMPRESSION_HUFFMANN),
                  mpq::huffmanCompress(codes, huffmanTable < 0 ? mpq::adpcmHuffmanTable(level) : huffmanTable));
}

Bytes toBytes(const std::vector<int>& samples) {
  Bytes bytes;
  for (int s : samples) {
    bytes.push_back(static_cast<std::uint8_t>(s & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
  }
  return bytes;
}

std::vector<int> toSamples(const Bytes& bytes) {
  std::vector<int> samples;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    samples.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return samples;
}

// Signals, as interleaved 16-bit samples when `channels` is 2 (the right channel is a different
// signal so that a channel mix-up shows).
Bytes sine(std::size_t frames, int channels, double amplitude = 12000.0) {
  std::vector<int> samples;
  for (std::size_t i = 0; i < frames; ++i) {
    samples.push_back(static_cast<int>(amplitude * std::sin(static_cast<double>(i) * 0.07)));
    if (channels == 2) samples.push_back(static_cast<int>(amplitude * 0.5 * std::sin(static_cast<double>(i) * 0.013 + 1.0)));
  }
  return toBytes(samples);
}

Bytes square(std::size_t frames, int channels) {
  std::vector<int> samples;
  for (std::size_t i = 0; i < frames; ++i) {
    samples.push_back((i / 37) % 2 ? 30000 : -30000);
    if (channels == 2) samples.push_back((i / 11) % 2 ? 32767 : -32768);
  }
  return toBytes(samples);
}

Bytes sineNoise(std::size_t frames, int channels, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 1500.0);
  std::vector<int> samples;
  for (std::size_t i = 0; i < frames * static_cast<std::size_t>(channels); ++i) {
    const double t = static_cast<double>(i / static_cast<std::size_t>(channels));
    const double value = 9000.0 * std::sin(t * 0.05) + 4000.0 * std::sin(t * 0.31) + noise(random);
    samples.push_back(static_cast<int>(std::clamp(value, -32768.0, 32767.0)));
  }
  return toBytes(samples);
}

Bytes whiteNoise(std::size_t frames, int channels, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<int> samples;
  for (std::size_t i = 0; i < frames * static_cast<std::size_t>(channels); ++i) {
    samples.push_back(static_cast<int>(random() % 65536) - 32768);
  }
  return toBytes(samples);
}

struct Signal {
  std::string name;
  Bytes pcm;
  int channels;
};

std::vector<Signal> signals() {
  std::vector<Signal> all;
  for (int channels : {1, 2}) {
    const std::string ch = channels == 1 ? "_mono" : "_stereo";
    all.push_back({"empty" + ch, {}, channels});
    all.push_back({"one_sample" + ch, toBytes({-1234}), channels});
    all.push_back({"three_samples" + ch, toBytes({100, -200, 300}), channels});
    all.push_back({"odd_byte_count" + ch, Bytes{0x10, 0x20, 0x30, 0x40, 0x50}, channels});
    all.push_back({"silence" + ch, Bytes(4096, 0), channels});
    all.push_back({"sine" + ch, sine(2048 / static_cast<std::size_t>(channels), channels), channels});
    all.push_back({"square" + ch, square(2048 / static_cast<std::size_t>(channels), channels), channels});
    all.push_back({"sine_noise" + ch, sineNoise(2048 / static_cast<std::size_t>(channels), channels, 5), channels});
    all.push_back({"white_noise" + ch, whiteNoise(2048 / static_cast<std::size_t>(channels), channels, 6), channels});
    all.push_back({"odd_sample_count" + ch, sine(1001, 1), channels});
  }
  return all;
}

struct Case {
  std::string name;
  Signal signal;
  int level;
};

std::vector<Case> cases() {
  std::vector<Case> all;
  for (const Signal& s : signals()) {
    for (int level : kLevels) all.push_back({s.name + "_level" + std::to_string(level), s, level});
  }
  return all;
}

class AdpcmOracle : public ::testing::TestWithParam<Case> {};

// Our stream: the header carries the level's code size, StormLib decodes it exactly as we do, and
// every input sample comes back (lossy, so only the count is checked here).
TEST_P(AdpcmOracle, StormLibDecodesOurStreamAsWeDo) {
  const Case& c = GetParam();
  const Bytes stream = mpq::adpcmCompress(c.signal.pcm, c.signal.channels, c.level);
  ASSERT_GE(stream.size(), 2u);
  EXPECT_EQ(stream[0], 0);
  EXPECT_EQ(stream[1], mpq::adpcmMagnitudeBits(c.level));

  const std::size_t expected = c.signal.pcm.size() / 2 * 2;
  const auto ours = mpq::adpcmDecompress(stream, c.signal.channels, expected);
  ASSERT_TRUE(ours.has_value());
  EXPECT_EQ(ours->size(), expected);
  if (expected == 0) return;  // StormLib takes an empty result as an error

  const auto storm = stormDecode(withMask(adpcmMask(c.signal.channels), stream), expected);
  ASSERT_TRUE(storm.has_value());
  EXPECT_EQ(*storm, *ours);

  // The first sample of each channel is stored as it is.
  const auto in = toSamples(c.signal.pcm);
  const auto out = toSamples(*ours);
  for (std::size_t i = 0; i < in.size() && i < static_cast<std::size_t>(c.signal.channels); ++i) EXPECT_EQ(out[i], in[i]);
}

// StormLib's ADPCM stream at the same code size decodes with ours exactly as with StormLib's.
TEST_P(AdpcmOracle, WeDecodeStormLibStreamAsItDoes) {
  const Case& c = GetParam();
  const auto sector = stormEncode(c.signal.pcm, adpcmMask(c.signal.channels), c.level);
  if (!sector) GTEST_SKIP() << "StormLib keeps this input raw";
  const std::size_t expected = c.signal.pcm.size();
  const auto storm = stormDecode(*sector, expected);
  ASSERT_TRUE(storm.has_value());
  const auto ours = ourDecode(*sector, expected + sector->size() + 16);
  ASSERT_TRUE(ours.has_value());
  EXPECT_EQ(*ours, *storm);
}

// The archive's wave sectors: ADPCM then Huffman, both ways between us and StormLib.
TEST_P(AdpcmOracle, WaveSectorWithHuffmanBothWays) {
  const Case& c = GetParam();
  const std::size_t expected = c.signal.pcm.size() / 2 * 2;
  // The game undoes Huffman into a buffer of the sector's size, so a wave sector only works when
  // its ADPCM stream is no longer than its samples; the tiniest inputs are not.
  if (expected == 0 || mpq::adpcmCompress(c.signal.pcm, c.signal.channels, c.level).size() > expected) return;

  for (const int table : {mpq::adpcmHuffmanTable(c.level), mpq::kHuffmanTableGeneral}) {
    SCOPED_TRACE(table);
    const Bytes mine = ourWaveSector(c.signal.pcm, c.signal.channels, c.level, table);
    const auto ours = ourDecode(mine, expected);
    ASSERT_TRUE(ours.has_value());
    ASSERT_EQ(ours->size(), expected);
    const auto stormOfMine = stormDecode(mine, expected);
    ASSERT_TRUE(stormOfMine.has_value());
    EXPECT_EQ(*stormOfMine, *ours);
  }

  const unsigned mask = adpcmMask(c.signal.channels) | MPQ_COMPRESSION_HUFFMANN;
  const auto theirs = stormEncode(c.signal.pcm, mask, c.level);
  if (!theirs) return;
  const auto stormOfTheirs = stormDecode(*theirs, c.signal.pcm.size());
  ASSERT_TRUE(stormOfTheirs.has_value());
  const auto oursOfTheirs = ourDecode(*theirs, c.signal.pcm.size() + theirs->size() + 16);
  ASSERT_TRUE(oursOfTheirs.has_value());
  EXPECT_EQ(*oursOfTheirs, *stormOfTheirs);
}

INSTANTIATE_TEST_SUITE_P(Signals, AdpcmOracle, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Streams written by hand. Step index 44 is step 494 at the start, 43 is 449, 51 is 963.
struct HandCase {
  const char* name;
  Bytes stream;
  int channels;
  std::size_t maxOutput;
  std::optional<std::vector<int>> expected;
};

TEST(AdpcmDecode, HandMadeStreams) {
  const std::vector<HandCase> table = {
      {"header_only", {0, 4}, 1, 100, std::vector<int>{}},
      {"first_sample_only", {0, 4, 0x10, 0x00}, 1, 100, std::vector<int>{16}},
      // 0x80 repeats 16 (index 43); 0x81 lifts the index to 51 without a sample; code 0x01 adds
      // 963 >> 4 + 963 = 1023.
      {"repeat_raise_code", {0, 4, 0x10, 0x00, 0x80, 0x81, 0x01}, 1, 100, std::vector<int>{16, 16, 1039}},
      // Code 0x46 (sign, bits 1 and 2): -(494 >> 3 + 247 + 123) = -431; index 44 - 1.
      // Then code 0x07 at step 449: 449 >> 3 + 449 + 224 + 112 = 841.
      {"sign_and_small_bits", {0, 3, 0x00, 0x00, 0x46, 0x07}, 1, 100, std::vector<int>{0, -431, 410}},
      // Stereo: the codes alternate left, right; 0x81 keeps the channel, so 0x01 after it is
      // still the right channel's, at index 52: 1060 >> 4 + 1060 = 1126.
      {"stereo_alternates", {0, 4, 0x00, 0x01, 0x00, 0x02, 0x80, 0x81, 0x01, 0x80}, 2, 100,
       std::vector<int>{256, 512, 256, 512 + 1126, 256}},
      // Clamped at the top of the 16-bit range.
      {"clamped", {0, 4, 0xF0, 0x7F, 0x81, 0x81, 0x81, 0x81, 0x81, 0x01}, 1, 100, std::vector<int>{32752, 32767}},
      // Decoding stops when the next sample does not fit.
      {"stops_at_max_output", {0, 4, 0x10, 0x00, 0x80, 0x80, 0x80}, 1, 5, std::vector<int>{16, 16}},
      {"stereo_one_sample", {0, 4, 0x10, 0x00}, 2, 100, std::vector<int>{16}},
      {"empty", {}, 1, 100, std::nullopt},
      {"one_byte", {0}, 1, 100, std::nullopt},
      {"first_sample_cut", {0, 4, 0x10}, 1, 100, std::nullopt},
      {"second_first_sample_cut", {0, 4, 0x10, 0x00, 0x20}, 2, 100, std::nullopt},
      {"shift_16", {0, 16, 0x10, 0x00, 0x01}, 1, 100, std::nullopt},
      {"shift_255", {0, 255, 0x10, 0x00, 0x01}, 1, 100, std::nullopt},
      {"no_channels", {0, 4, 0x10, 0x00}, 0, 100, std::nullopt},
      {"three_channels", {0, 4, 0x10, 0x00}, 3, 100, std::nullopt},
  };
  for (const HandCase& c : table) {
    SCOPED_TRACE(c.name);
    const auto out = mpq::adpcmDecompress(c.stream, c.channels, c.maxOutput);
    ASSERT_EQ(out.has_value(), c.expected.has_value());
    if (!out) continue;
    EXPECT_EQ(toSamples(*out), *c.expected);
    // StormLib agrees wherever it produces output at all.
    if (!c.expected->empty() && c.maxOutput == 100) {
      const auto storm = stormDecode(withMask(adpcmMask(c.channels), c.stream), c.maxOutput);
      ASSERT_TRUE(storm.has_value());
      EXPECT_EQ(toSamples(*storm), *c.expected);
    }
  }
}

// Random code streams (any shift StormLib computes the same way, any code bytes, 0x80/0x81 often)
// decode identically with StormLib and with ours.
TEST(AdpcmDecode, RandomStreamsMatchStormLib) {
  std::mt19937 random(2024);
  for (int round = 0; round < 400; ++round) {
    const int channels = 1 + round % 2;
    Bytes stream{0, static_cast<std::uint8_t>(random() % 16)};
    for (int i = 0; i < 2 * channels; ++i) stream.push_back(static_cast<std::uint8_t>(random()));
    const std::size_t codes = random() % 300;
    for (std::size_t i = 0; i < codes; ++i) {
      const unsigned r = random() % 10;
      stream.push_back(r == 0 ? 0x80 : r == 1 ? 0x81 : static_cast<std::uint8_t>(random()));
    }
    const auto ours = mpq::adpcmDecompress(stream, channels, 4096);
    ASSERT_TRUE(ours.has_value());
    const auto storm = stormDecode(withMask(adpcmMask(channels), stream), 4096);
    ASSERT_TRUE(storm.has_value());
    ASSERT_EQ(*ours, *storm) << "round " << round;
  }
}

double meanSquaredError(const Bytes& a, const Bytes& b) {
  const auto x = toSamples(a);
  const auto y = toSamples(b);
  double sum = 0;
  for (std::size_t i = 0; i < x.size(); ++i) sum += (x[i] - y[i]) * static_cast<double>(x[i] - y[i]);
  return x.empty() ? 0 : sum / static_cast<double>(x.size());
}

struct LevelResult {
  double error;
  std::size_t size;
};

LevelResult measure(const Bytes& pcm, int channels, int level) {
  const Bytes sector = ourWaveSector(pcm, channels, level);
  const auto decoded = ourDecode(sector, pcm.size());
  EXPECT_TRUE(decoded.has_value());
  return {decoded ? meanSquaredError(pcm, *decoded) : 1e18, sector.size()};
}

// "High" sounds best and "Low" is smallest, with "Medium" between, on a sine and noise mix.
TEST(AdpcmLevels, HighIsClosestAndLowIsSmallest) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const Bytes pcm = sineNoise(4000, channels, 11);
    const LevelResult low = measure(pcm, channels, mpq::kAdpcmLevelLow);
    const LevelResult medium = measure(pcm, channels, mpq::kAdpcmLevelMedium);
    const LevelResult high = measure(pcm, channels, mpq::kAdpcmLevelHigh);
    EXPECT_LT(high.error, medium.error);
    EXPECT_LT(medium.error, low.error);
    EXPECT_LT(low.size, medium.size);
    EXPECT_LT(medium.size, high.size);
  }
}

// At the same code size our encoder's output lies closer to the input than StormLib's.
TEST(AdpcmLevels, EncoderIsAtLeastAsCloseAsStormLibs) {
  for (int level : kLevels) {
    SCOPED_TRACE(level);
    const Bytes pcm = sineNoise(4000, 1, 12);
    const auto ours = mpq::adpcmDecompress(mpq::adpcmCompress(pcm, 1, level), 1, pcm.size());
    const auto sector = stormEncode(pcm, MPQ_COMPRESSION_ADPCM_MONO, level);
    ASSERT_TRUE(ours && sector);
    const auto theirs = stormDecode(*sector, pcm.size());
    ASSERT_TRUE(theirs.has_value());
    EXPECT_LE(meanSquaredError(pcm, *ours), meanSquaredError(pcm, *theirs));
  }
}

// Up to `wanted` 4096-byte sample sectors of real sounds, at most two from any one map, read with
// StormLib from the shared maps.
std::vector<Signal> realSectors(std::size_t wanted) {
  std::vector<Signal> sectors;
  std::filesystem::path lastMap;
  std::size_t fromThisMap = 0;
  testsupport::forEachRealSound([&](const std::filesystem::path& map, const std::string& name, const Bytes& pcm, int channels) {
    if (map != lastMap) {
      lastMap = map;
      fromThisMap = 0;
    }
    if (pcm.size() < 4096 || fromThisMap == 2) return true;
    // A sector from the middle of the sound, where it is rarely silent.
    const std::size_t at = (pcm.size() / 2) & ~std::size_t{4095} & ~std::size_t{3};
    const std::size_t start = std::min(at, pcm.size() - 4096);
    sectors.push_back({name, Bytes(pcm.begin() + static_cast<std::ptrdiff_t>(start),
                                   pcm.begin() + static_cast<std::ptrdiff_t>(start + 4096)), channels});
    ++fromThisMap;
    return sectors.size() < wanted;
  });
  return sectors;
}

// Real sounds: StormLib decodes our wave sectors as we do at every level, and at the same code size
// our sound lies closer to the original than StormLib's own encoder gets.
TEST(AdpcmCorpus, RealSoundsDecodeAlikeAndCloserThanStormLib) {
  const std::vector<Signal> sectors = realSectors(20);
  if (sectors.empty()) GTEST_SKIP() << testsupport::mapsMissingMessage();
  for (int level : kLevels) {
    SCOPED_TRACE(level);
    double ourError = 0, theirError = 0;
    for (const Signal& s : sectors) {
      SCOPED_TRACE(s.name);
      const Bytes mine = ourWaveSector(s.pcm, s.channels, level);
      const auto ours = ourDecode(mine, s.pcm.size());
      ASSERT_TRUE(ours.has_value());
      ASSERT_EQ(ours->size(), s.pcm.size());
      const auto storm = stormDecode(mine, s.pcm.size());
      ASSERT_TRUE(storm.has_value());
      EXPECT_EQ(*storm, *ours);
      ourError += meanSquaredError(s.pcm, *ours);

      const auto theirs = stormEncode(s.pcm, adpcmMask(s.channels), level);
      ASSERT_TRUE(theirs.has_value());
      const auto theirDecoded = stormDecode(*theirs, s.pcm.size());
      ASSERT_TRUE(theirDecoded.has_value());
      theirError += meanSquaredError(s.pcm, *theirDecoded);
    }
    EXPECT_LT(ourError, theirError);
  }
}

TEST(AdpcmLevels, LevelsMapToCodeSizesAndTables) {
  EXPECT_EQ(mpq::adpcmMagnitudeBits(mpq::kAdpcmLevelLow), 3);
  EXPECT_EQ(mpq::adpcmMagnitudeBits(mpq::kAdpcmLevelMedium), 4);
  EXPECT_EQ(mpq::adpcmMagnitudeBits(mpq::kAdpcmLevelHigh), 5);
  EXPECT_EQ(mpq::adpcmHuffmanTable(mpq::kAdpcmLevelLow), mpq::kHuffmanTableAdpcm4);
  EXPECT_EQ(mpq::adpcmHuffmanTable(mpq::kAdpcmLevelMedium), mpq::kHuffmanTableAdpcm5);
  EXPECT_EQ(mpq::adpcmHuffmanTable(mpq::kAdpcmLevelHigh), mpq::kHuffmanTableAdpcm6);
  EXPECT_EQ(mpq::adpcmMagnitudeBits(7), 4);  // unknown levels are Medium
}

TEST(AdpcmEncode, UnsupportedChannelCountGivesNothing) {
  EXPECT_TRUE(mpq::adpcmCompress(sine(10, 1), 0, 0).empty());
  EXPECT_TRUE(mpq::adpcmCompress(sine(10, 1), 3, 0).empty());
}

// Every code our encoder writes at a level is one the level's Huffman table knows, so the Huffman
// pass never needs its escape after the stream's 2-byte header and first samples.
TEST(AdpcmEncode, CodesStayWithinTheLevelsCodeSize) {
  for (int level : kLevels) {
    const int bits = mpq::adpcmMagnitudeBits(level);
    for (const Bytes& pcm : {sineNoise(1500, 1, 4), square(1500, 1), whiteNoise(1500, 1, 5)}) {
      const Bytes stream = mpq::adpcmCompress(pcm, 1, level);
      for (std::size_t i = 4; i < stream.size(); ++i) {
        const std::uint8_t code = stream[i];
        const bool marker = code == 0x80 || code == 0x81;
        ASSERT_TRUE(marker || (code & ~0x40u) < (1u << bits)) << "level " << level << " code " << int(code);
      }
    }
  }
}

// The encoder's output is pinned on inputs where many candidate codes cost the same: silence and
// quiet signals (at the smallest steps several magnitudes make the same difference), a step that
// states reached from two others meet at, and stereo whose channels are alike. Equal costs are
// broken by the order the candidates are found in, not by the standard library's sort, so these
// streams are the same from every compiler and library (libstdc++, libc++, MSVC's). The signals
// are made with integer arithmetic only, for the same reason.
std::vector<int> tieSignal(int kind, std::size_t samples) {
  std::vector<int> out;
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < samples; ++i) {
    state = state * 1664525u + 1013904223u;
    const int random = static_cast<int>(state >> 16);
    switch (kind) {
      case 0: out.push_back(0); break;                                        // silence
      case 1: out.push_back(i % 2 ? 1 : -1); break;                           // the smallest alternation
      case 2: out.push_back(random % 7 - 3); break;                           // quiet noise
      case 3: out.push_back(i < samples / 2 ? 0 : 5000); break;              // one step up
      case 4: out.push_back(static_cast<int>(i % 64) - 32); break;            // a slow saw
      default: out.push_back((i / 5) % 2 ? 9 : -9); break;                    // a small square
    }
  }
  return out;
}

std::uint64_t fnv1a(const Bytes& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

TEST(AdpcmEncode, OutputWithManyEqualCostsIsPinned) {
  struct Case {
    int kind;
    int channels;
    std::uint64_t hash[3];  // Medium, High, Low (kLevels)
  };
  const Case cases[] = {
      {0, 1, {0xada9cb63307eec73ull, 0xff23fdcbef36b6aaull, 0x7c5495f69ed44b3cull}},
      {0, 2, {0xb5807cef1ea31e89ull, 0x6e9557d0a270011eull, 0xc96f50dfe3b403f4ull}},
      {1, 1, {0x4196c29575d95c3dull, 0x6132ebdac0da1e5cull, 0xe14e2548ec9dce8aull}},
      {1, 2, {0x90638e1e58b8441bull, 0xff0635c79e788b7cull, 0xaa5187402d28a2faull}},
      {2, 1, {0x4ed69c5dfdd06153ull, 0x4e853fa10201d416ull, 0x3d53722175e8406cull}},
      {2, 2, {0x25e05f7d767f5a87ull, 0x222bb9fa10c45d24ull, 0x33cebb1b49789a82ull}},
      {3, 1, {0xeaa95a9023b6566aull, 0xcf593bfb15c35751ull, 0x6b3db1d61b743601ull}},
      {3, 2, {0xe5ae4c6618713c2bull, 0x27166852556f4ac4ull, 0x39b186f916d1a66aull}},
      {4, 1, {0xa26afcdab15ae10dull, 0xc6188b92b9c8eb40ull, 0x412a8f4204122818ull}},
      {4, 2, {0xaca5258e27b6554eull, 0x8698027f1c9db8d1ull, 0xe11eb8c2f2e2eeb3ull}},
      {5, 1, {0x637204707c94ab85ull, 0x690ce4b8c1922013ull, 0xbd1c872c967c0f76ull}},
      {5, 2, {0x41ddbe5dbaffd40aull, 0xf88f5f79b68fa43aull, 0xc788097dac6bb93full}},
  };
  for (const Case& c : cases) {
    std::vector<int> samples = tieSignal(c.kind, 1000);
    if (c.channels == 2) {
      // Both channels carry the same signal, the right one a sample later.
      std::vector<int> stereo;
      for (std::size_t i = 0; i < samples.size(); ++i) {
        stereo.push_back(samples[i]);
        stereo.push_back(i ? samples[i - 1] : 0);
      }
      samples = stereo;
    }
    for (std::size_t l = 0; l < std::size(kLevels); ++l) {
      const Bytes stream = mpq::adpcmCompress(toBytes(samples), c.channels, kLevels[l]);
      EXPECT_EQ(fnv1a(stream), c.hash[l]) << "signal " << c.kind << ", " << c.channels << " channel(s), level "
                                          << kLevels[l] << ": 0x" << std::hex << fnv1a(stream) << "ull";
    }
  }
}

}  // namespace
