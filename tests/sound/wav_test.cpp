#include "sound/wav.h"

#include "support/chk_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <tuple>
#include <string>
#include <vector>

namespace shrinko2 {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr auto put16 = chkfixture::appendU16;
constexpr auto put32 = chkfixture::appendU32;

// A chunk: tag, declared size (the body's length unless given), body. No pad byte is added.
Bytes chunk(const char* tag, const Bytes& body, std::optional<std::uint32_t> declared = std::nullopt) {
  Bytes b(tag, tag + 4);
  put32(b, declared.value_or(static_cast<std::uint32_t>(body.size())));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes fmtBody(std::uint16_t formatTag, std::uint16_t channels, std::uint16_t bits, std::uint32_t rate = 22050,
              std::optional<std::uint16_t> blockAlign = std::nullopt) {
  std::uint16_t align = blockAlign.value_or(static_cast<std::uint16_t>(channels * ((bits + 7) / 8)));
  Bytes b;
  put16(b, formatTag);
  put16(b, channels);
  put32(b, rate);
  put32(b, rate * align);
  put16(b, align);
  put16(b, bits);
  return b;
}

Bytes fmt(std::uint16_t channels, std::uint16_t bits, std::optional<std::uint16_t> blockAlign = std::nullopt) {
  return chunk("fmt ", fmtBody(1, channels, bits, 22050, blockAlign));
}

Bytes samples16(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) put16(b, static_cast<std::uint16_t>(v));
  return b;
}

Bytes samples24(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) {
    put16(b, static_cast<std::uint32_t>(v));
    b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> 16));
  }
  return b;
}

// "RIFF" size "WAVE" followed by the chunks; the RIFF size is the true one unless given.
Bytes wav(std::initializer_list<Bytes> chunks, std::optional<std::uint32_t> riffSize = std::nullopt) {
  Bytes body;
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b{'R', 'I', 'F', 'F'};
  put32(b, riffSize.value_or(static_cast<std::uint32_t>(body.size() + 4)));
  b.insert(b.end(), {'W', 'A', 'V', 'E'});
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

std::vector<int> outputSamples(const Bytes& out) {
  std::vector<int> s;
  for (std::size_t i = kWavHeaderSize; i + 1 < out.size(); i += 2)
    s.push_back(static_cast<std::int16_t>(out[i] | out[i + 1] << 8));
  return s;
}

std::uint32_t read32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// ---------------------------------------------------------------------------------------------

struct ChannelCase {
  const char* what;
  Bytes data;
  std::uint16_t channels;
};

class WavChannels : public testing::TestWithParam<ChannelCase> {};

TEST_P(WavChannels, Reads) { EXPECT_EQ(getWAVChannels(GetParam().data), GetParam().channels); }

std::string caseName(const char* what) {
  std::string name;
  for (const char* p = what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavChannels,
    testing::Values(
        ChannelCase{"mono 16 bit", wav({fmt(1, 16), chunk("data", samples16({1, 2}))}), 1},
        ChannelCase{"stereo 16 bit", wav({fmt(2, 16), chunk("data", samples16({1, 2}))}), 2},
        ChannelCase{"stereo 8 bit", wav({fmt(2, 8), chunk("data", {1, 2})}), 2},
        ChannelCase{"six channels", wav({fmt(6, 16)}), 6},
        ChannelCase{"fmt after data", wav({chunk("data", {1, 2, 3}), fmt(2, 16)}), 2},
        // An odd-sized chunk is followed directly by the next header, without a pad byte.
        ChannelCase{"fmt after odd sized chunk", wav({chunk("LIST", {1, 2, 3}), fmt(2, 16)}), 2},
        ChannelCase{"ADPCM format tag", wav({chunk("fmt ", fmtBody(2, 1, 4))}), 0},
        ChannelCase{"first fmt decides", wav({chunk("fmt ", fmtBody(3, 2, 32)), fmt(1, 16)}), 0},
        ChannelCase{"no fmt", wav({chunk("data", {1, 2})}), 0},
        ChannelCase{"no chunks", wav({}), 0},
        ChannelCase{"not RIFF", [] { Bytes b = wav({fmt(1, 16)}); b[0] = 'X'; return b; }(), 0},
        ChannelCase{"not WAVE", [] { Bytes b = wav({fmt(1, 16)}); b[8] = 'A'; return b; }(), 0},
        ChannelCase{"shorter than a header", Bytes{'R', 'I', 'F', 'F', 0, 0, 0}, 0},
        ChannelCase{"empty", Bytes{}, 0},
        // The walk stays inside the first 8 + RIFF size bytes, even when the buffer goes on.
        ChannelCase{"fmt beyond RIFF size", wav({chunk("junk", {1, 2, 3, 4}), fmt(2, 16)}, 12), 0},
        // A RIFF size larger than the buffer: the buffer's end limits the walk.
        ChannelCase{"RIFF size beyond buffer", wav({fmt(2, 16)}, 0xFFFFFFF0u), 2},
        ChannelCase{"huge chunk before fmt", wav({chunk("junk", {1}, 0xFFFFFFFFu), fmt(2, 16)}), 0},
        ChannelCase{"fmt body cut by buffer end", wav({chunk("fmt ", {1, 0}, 16)}), 0},
        ChannelCase{"fmt declared 2 bytes", wav({chunk("fmt ", {1, 0}), chunk("data", {2, 0, 9, 9})}), 0},
        ChannelCase{"fmt header cut by buffer end", [] { Bytes b = wav({fmt(1, 16)}); b.resize(16); return b; }(), 0}),
    [](const testing::TestParamInfo<ChannelCase>& info) { return caseName(info.param.what); });

// ---------------------------------------------------------------------------------------------

struct ConvertCase {
  const char* what;
  Bytes data;
  std::optional<std::vector<int>> samples;  // none: the sound cannot be converted
};

class WavConvert : public testing::TestWithParam<ConvertCase> {};

TEST_P(WavConvert, Converts) {
  const ConvertCase& c = GetParam();
  Bytes input = c.data;
  std::optional<Bytes> out = compWAV(input);
  EXPECT_EQ(input, c.data) << "the input is never changed";
  ASSERT_EQ(out.has_value(), c.samples.has_value());
  if (!out) return;
  EXPECT_EQ(outputSamples(*out), *c.samples);
  EXPECT_EQ(out->size(), kWavHeaderSize + 2 * c.samples->size());
  EXPECT_EQ(getWAVChannels(*out), 1);
}

Bytes raw(std::initializer_list<int> bytes) {
  Bytes b;
  for (int v : bytes) b.push_back(static_cast<std::uint8_t>(v));
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavConvert,
    testing::Values(
        ConvertCase{"mono 16 bit is unchanged",
                    wav({fmt(1, 16), chunk("data", samples16({0, 1, -1, 32767, -32768}))}),
                    std::vector<int>{0, 1, -1, 32767, -32768}},
        // Averages truncate toward zero: -1.5 gives -1.
        ConvertCase{"stereo 16 bit averages", wav({fmt(2, 16), chunk("data", samples16({1, 2, -1, -2, 32767, 32767}))}),
                    std::vector<int>{1, -1, 32767}},
        ConvertCase{"mono 8 bit", wav({fmt(1, 8), chunk("data", raw({0, 128, 255}))}),
                    std::vector<int>{-32768, 0, 32512}},
        ConvertCase{"stereo 8 bit", wav({fmt(2, 8), chunk("data", raw({0, 255, 129, 130}))}),
                    std::vector<int>{-128, 384}},
        ConvertCase{"mono 24 bit divides by 256",
                    wav({fmt(1, 24), chunk("data", samples24({256, -255, 0x7FFFFF, -0x800000, -512}))}),
                    std::vector<int>{1, 0, 32767, -32768, -2}},
        // 4-bit samples in one-byte channels: (v - 8) x 4096, saturating at the 16-bit limits.
        ConvertCase{"mono 4 bit", wav({fmt(1, 4, 1), chunk("data", raw({0, 8, 15, 255}))}),
                    std::vector<int>{-32768, 0, 28672, 32767}},
        // A 16-bit sample read from a 4-byte channel keeps only its low 16 bits.
        ConvertCase{"16 bit in a wide channel", wav({fmt(1, 16, 4), chunk("data", raw({0xFF, 0xFF, 0x12, 0x34}))}),
                    std::vector<int>{-1}},
        ConvertCase{"data before fmt", wav({chunk("data", samples16({5, -5})), fmt(1, 16)}), std::vector<int>{5, -5}},
        ConvertCase{"last data chunk counts",
                    wav({fmt(1, 16), chunk("data", samples16({1})), chunk("data", samples16({2, 3}))}),
                    std::vector<int>{2, 3}},
        ConvertCase{"last fmt chunk counts",
                    wav({fmt(1, 8), chunk("data", samples16({256, 512})), fmt(1, 16)}), std::vector<int>{256, 512}},
        ConvertCase{"chunks after data", wav({fmt(1, 16), chunk("data", samples16({7})), chunk("LIST", raw({1, 2, 3}))}),
                    std::vector<int>{7}},
        ConvertCase{"odd sized chunk before data",
                    wav({fmt(1, 16), chunk("LIST", raw({1, 2, 3})), chunk("data", samples16({9}))}), std::vector<int>{9}},
        // A data chunk declared longer than the file is read as far as the file goes.
        ConvertCase{"truncated data", wav({fmt(1, 16), chunk("data", samples16({4, 5, 6}), 1000)}),
                    std::vector<int>{4, 5, 6}},
        ConvertCase{"data shorter than a frame", wav({fmt(2, 16), chunk("data", raw({1, 2, 3}))}), std::nullopt},
        ConvertCase{"not RIFF", [] { Bytes b = wav({fmt(1, 16), chunk("data", samples16({1}))}); b[1] = 'x'; return b; }(),
                    std::nullopt},
        ConvertCase{"ADPCM format tag", wav({chunk("fmt ", fmtBody(2, 1, 4)), chunk("data", raw({1, 2}))}), std::nullopt},
        ConvertCase{"no fmt", wav({chunk("data", samples16({1}))}), std::nullopt},
        ConvertCase{"no data", wav({fmt(1, 16)}), std::nullopt},
        ConvertCase{"last data empty", wav({fmt(1, 16), chunk("data", samples16({1})), chunk("data", {})}), std::nullopt},
        ConvertCase{"32 bit", wav({fmt(1, 32), chunk("data", raw({1, 2, 3, 4}))}), std::nullopt},
        ConvertCase{"12 bit", wav({fmt(1, 12, 2), chunk("data", raw({1, 2}))}), std::nullopt},
        ConvertCase{"no channels", wav({fmt(0, 16, 2), chunk("data", raw({1, 2}))}), std::nullopt},
        ConvertCase{"block align 0", wav({fmt(1, 16, 0), chunk("data", raw({1, 2}))}), std::nullopt},
        ConvertCase{"channel wider than 4 bytes", wav({fmt(1, 16, 8), chunk("data", Bytes(16, 1))}), std::nullopt},
        ConvertCase{"more channels than bytes", wav({fmt(4, 8, 2), chunk("data", Bytes(4, 1))}), std::nullopt},
        ConvertCase{"fmt shorter than 16 bytes",
                    [] {
                      Bytes body = fmtBody(1, 1, 16);
                      body.resize(14);
                      return wav({chunk("fmt ", body), chunk("data", samples16({1}))});
                    }(),
                    std::nullopt},
        ConvertCase{"data beyond RIFF size", wav({fmt(1, 16), chunk("data", samples16({1}))}, 4 + 24), std::nullopt}),
    [](const testing::TestParamInfo<ConvertCase>& info) { return caseName(info.param.what); });

TEST(WavConvert, WritesAPlainMono16BitHeader) {
  Bytes in = wav({chunk("fmt ", fmtBody(1, 2, 8, 11025)), chunk("data", raw({1, 2, 3, 4, 5}))});
  std::optional<Bytes> out = compWAV(in);
  ASSERT_TRUE(out);
  Bytes expected = wav({chunk("fmt ", fmtBody(1, 1, 16, 11025)), chunk("data", Bytes(4, 0))});
  ASSERT_EQ(out->size(), expected.size());
  EXPECT_TRUE(std::equal(out->begin(), out->begin() + kWavHeaderSize, expected.begin()));
  EXPECT_EQ(read32(*out, 4) + 8, out->size());
  EXPECT_EQ(read32(*out, 28), 22050u);  // byte rate = 2 x sample rate
}

TEST(WavConvert, DropsBytesBeyondTheLastWholeFrame) {
  // 1001 bytes of stereo 16-bit: 250 frames, 500 sample bytes; the last byte is dropped.
  Bytes in = wav({fmt(2, 16), chunk("data", Bytes(1001, 0))});
  std::optional<Bytes> out = compWAV(in);
  ASSERT_TRUE(out);
  EXPECT_EQ(read32(*out, 40), 500u);
  EXPECT_EQ(out->size(), 544u);
}

// Every prefix and many random corruptions of a valid sound: both operations return without
// reading outside the buffer (the sanitizers watch) and without hanging.
// A data chunk shorter than one frame holds no sample: no conversion, so the caller keeps the
// sound (the conversion once returned a 44-byte sound without samples).
TEST(WavConvert, RefusesDataShorterThanOneFrame) {
  for (const auto& [channels, bits, bytes] : {std::tuple{1, 16, 1}, {2, 16, 2}, {2, 16, 3}, {2, 24, 5}, {1, 8, 0}})
    EXPECT_FALSE(compWAV(wav({fmt(static_cast<std::uint16_t>(channels), static_cast<std::uint16_t>(bits)),
                              chunk("data", Bytes(static_cast<std::size_t>(bytes), 0x40))})))
        << channels << " x " << bits << " bits, " << bytes << " data bytes";
}

TEST(WavMalformed, TruncationsAndCorruptionsAreSafe) {
  const Bytes good = wav({chunk("LIST", raw({1, 2, 3})), fmt(2, 16), chunk("data", samples16({1, 2, 3, 4, 5, 6})),
                          chunk("cue ", raw({9}))});
  for (std::size_t n = 0; n <= good.size(); ++n) {
    Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    getWAVChannels(prefix);
    compWAV(prefix);
  }
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    Bytes bad = good;
    int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) bad[random() % bad.size()] = static_cast<std::uint8_t>(random());
    bad.resize(random() % (bad.size() + 1));
    getWAVChannels(bad);
    if (auto out = compWAV(bad)) {
      EXPECT_EQ(getWAVChannels(*out), 1);
      EXPECT_GT(out->size(), kWavHeaderSize);
    }
  }
}

}  // namespace
}  // namespace shrinko2
