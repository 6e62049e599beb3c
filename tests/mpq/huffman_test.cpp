// The MPQ Huffman coder against hand-made streams and against StormLib in both directions.
#include "mpq/huffman.h"

#include <StormLib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kMaskHuffman = MPQ_COMPRESSION_HUFFMANN;

// StormLib's decoding of a bare Huffman stream. The output buffer is made larger than both the
// expected data and the stream, so StormLib decodes up to the end mark (and does not take the
// sector as stored raw), unless `exactSize` asks for a buffer of exactly `expected` bytes.
std::optional<Bytes> stormDecode(const Bytes& stream, std::size_t expected, bool exactSize = false) {
  Bytes in{kMaskHuffman};
  in.insert(in.end(), stream.begin(), stream.end());
  int outLength = static_cast<int>(exactSize ? expected : expected + in.size() + 16);
  Bytes out(static_cast<std::size_t>(outLength));
  if (!SCompDecompress(out.data(), &outLength, in.data(), static_cast<int>(in.size()))) return std::nullopt;
  out.resize(static_cast<std::size_t>(outLength));
  return out;
}

// StormLib's Huffman stream for `data` with weight table `table`; nullopt when StormLib keeps
// the data raw because Huffman does not shrink it.
std::optional<Bytes> stormEncode(Bytes data, int table) {
  int outLength = static_cast<int>(data.size() * 2 + 64);
  Bytes out(static_cast<std::size_t>(outLength));
  if (!SCompCompress(out.data(), &outLength, data.data(), static_cast<int>(data.size()), kMaskHuffman, table, 0)) {
    return std::nullopt;
  }
  if (outLength == 0 || out[0] != kMaskHuffman || static_cast<std::size_t>(outLength) == data.size()) {
    return std::nullopt;
  }
  return Bytes(out.begin() + 1, out.begin() + outLength);
}

Bytes randomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

Bytes textBytes(std::size_t size) {
  const std::string words =
      "Zerg rush kekeke. Protect the probes! The Overmind has fallen, long live the Swarm.\r\n"
      "Trigger: Victory when all enemy buildings are destroyed.\tPlayer 1 gets 50 minerals.\n";
  Bytes bytes;
  while (bytes.size() < size) bytes.push_back(static_cast<std::uint8_t>(words[bytes.size() % words.size()]));
  return bytes;
}

// Codes as an ADPCM encoder writes them: small magnitudes with a sign bit, markers 0x80/0x81,
// and a few raw header bytes at the start.
Bytes adpcmLikeBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes{0x00, 0x04, 0x34, 0x12};
  while (bytes.size() < size) {
    const unsigned r = random() % 100;
    if (r < 10) bytes.push_back(0x80);
    else if (r < 13) bytes.push_back(0x81);
    else bytes.push_back(static_cast<std::uint8_t>((random() % 16) | ((random() & 1) ? 0x40 : 0)));
  }
  return bytes;
}

Bytes sector4096() {
  // A sector like a scenario's: runs of zeros, small counters and text.
  Bytes bytes;
  for (int i = 0; bytes.size() < 4096; ++i) {
    for (int k = 0; k < 17 && bytes.size() < 4096; ++k) bytes.push_back(0);
    bytes.push_back(static_cast<std::uint8_t>(i));
    bytes.push_back(static_cast<std::uint8_t>(i >> 3));
    for (std::uint8_t c : textBytes(11)) bytes.push_back(c);
  }
  bytes.resize(4096);
  return bytes;
}

Bytes everyByteValue() {
  Bytes bytes;
  for (int round = 0; round < 3; ++round) {
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<std::uint8_t>((value * 97 + round) & 0xFF));
  }
  return bytes;
}

// Bytes of a skewed distribution whose favourites change midway, so the adaptive tree grows deep
// and reorders itself many times.
Bytes driftingBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::geometric_distribution<int> pick(0.15);
  Bytes bytes;
  while (bytes.size() < size) {
    const int offset = bytes.size() < size / 2 ? 0 : 0x80;
    bytes.push_back(static_cast<std::uint8_t>((pick(random) + offset) & 0xFF));
  }
  return bytes;
}

struct Input {
  const char* name;
  Bytes data;
};

std::vector<Input> inputs() {
  return {
      {"empty", {}},
      {"one_zero", {0x00}},
      {"one_byte_not_in_any_table", {0xC7}},
      {"two_bytes", {0x41, 0x41}},
      {"all_equal_4096", Bytes(4096, 0x55)},
      {"all_zero_4096", Bytes(4096, 0x00)},
      {"random_4096", randomBytes(4096, 7)},
      {"random_17", randomBytes(17, 8)},
      {"text_1000", textBytes(1000)},
      {"sector_4096", sector4096()},
      {"every_byte_value", everyByteValue()},
      {"adpcm_codes_3000", adpcmLikeBytes(3000, 9)},
      {"drifting_20000", driftingBytes(20000, 10)},
  };
}

struct Case {
  std::string name;
  Bytes data;
  int table;
};

std::vector<Case> cases() {
  std::vector<Case> all;
  for (const Input& input : inputs()) {
    for (int table = 0; table <= 8; ++table) {
      all.push_back({std::string(input.name) + "_table" + std::to_string(table), input.data, table});
    }
  }
  return all;
}

class HuffmanOracle : public ::testing::TestWithParam<Case> {};

// Our stream decodes to the input with our decoder and with StormLib's; the first byte names the table.
TEST_P(HuffmanOracle, OurStreamDecodesEverywhere) {
  const Case& c = GetParam();
  const Bytes stream = mpq::huffmanCompress(c.data, c.table);
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(stream[0], c.table);

  const auto ours = mpq::huffmanDecompress(stream, c.data.size() + 100);
  ASSERT_TRUE(ours.has_value());
  EXPECT_EQ(*ours, c.data);

  if (c.data.empty()) return;  // StormLib treats an empty result as an error
  const auto storm = stormDecode(stream, c.data.size());
  ASSERT_TRUE(storm.has_value()) << "StormLib refused our stream";
  EXPECT_EQ(*storm, c.data);

  // With a buffer of exactly the data size StormLib stops before the end mark, as the game does.
  if (c.data.size() > stream.size() + 1) {
    const auto stormExact = stormDecode(stream, c.data.size(), true);
    ASSERT_TRUE(stormExact.has_value());
    EXPECT_EQ(*stormExact, c.data);
  }
}

// StormLib's stream decodes to the input with our decoder, and our encoder builds the same tree:
// both streams are equal, save for the padding byte we add when the end mark is short.
TEST_P(HuffmanOracle, StormLibStreamDecodesWithOurs) {
  const Case& c = GetParam();
  const auto storm = stormEncode(c.data, c.table);
  if (!storm) GTEST_SKIP() << "StormLib keeps this input raw";

  const auto ours = mpq::huffmanDecompress(*storm, c.data.size());
  ASSERT_TRUE(ours.has_value());
  EXPECT_EQ(*ours, c.data);

  Bytes mine = mpq::huffmanCompress(c.data, c.table);
  if (mine.size() == storm->size() + 1 && mine.back() == 0) mine.pop_back();
  EXPECT_EQ(mine, *storm);
}

INSTANTIATE_TEST_SUITE_P(Inputs, HuffmanOracle, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Streams written by hand from the starting tree of table 0, where 0x00 weighs 10, 0xFF 2, and
// the end mark and escape 1 each: the codes are 0x00 "1", 0xFF "01", end "001", escape "000"
// (root first, bits filling each byte from the lowest).
struct HandCase {
  const char* name;
  Bytes stream;
  std::size_t maxOutput;
  std::optional<Bytes> expected;
};

TEST(HuffmanDecode, HandMadeStreams) {
  const std::vector<HandCase> table = {
      {"end_mark_only", {0x00, 0x04}, 10, Bytes{}},
      {"zero_then_end", {0x00, 0x09}, 10, Bytes{0x00}},
      {"ff_then_end", {0x00, 0x12}, 10, Bytes{0xFF}},
      // "1" then "000" (escape) and only 4 more bits: the raw byte is cut off.
      {"escape_cut_short", {0x00, 0x01}, 10, std::nullopt},
      // The same bytes with room for one byte only: decoding stops when the output is full.
      {"full_output_needs_no_end_mark", {0x00, 0x01}, 1, Bytes{0x00}},
      // Escape "000" then the byte 0x00, which already has a leaf.
      {"escape_of_known_byte", {0x00, 0x00, 0x00}, 10, std::nullopt},
      {"empty_input", {}, 10, std::nullopt},
      {"table_9", {0x09, 0x04}, 10, std::nullopt},
      {"table_255", {0xFF, 0x04}, 10, std::nullopt},
      {"table_byte_only", {0x00}, 10, std::nullopt},
  };
  for (const HandCase& c : table) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mpq::huffmanDecompress(c.stream, c.maxOutput), c.expected);
  }
}

TEST(HuffmanEncode, EmptyInputIsTheEndMarkAlone) {
  EXPECT_EQ(mpq::huffmanCompress({}, 0), (Bytes{0x00, 0x04}));
}

// A stream whose end mark starts late in its last byte gets a zero byte more, so that the game's
// decoder, which wants 7 bits in hand before it starts a code, reaches the end mark. Runs of zeros
// under table 0 end the stream at every bit position in turn.
TEST(HuffmanEncode, ShortEndMarkIsPadded) {
  for (std::size_t count = 1; count < 40; ++count) {
    const Bytes data(count, 0x00);
    const Bytes stream = mpq::huffmanCompress(data, 0);
    const auto storm = stormDecode(stream, data.size());
    ASSERT_TRUE(storm.has_value()) << count << " zeros";
    EXPECT_EQ(*storm, data);
  }
}

TEST(HuffmanDecode, OutputStopsAtMaxOutput) {
  const Bytes data = textBytes(500);
  const Bytes stream = mpq::huffmanCompress(data, 0);
  for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{137}, std::size_t{499}, std::size_t{500}}) {
    const auto out = mpq::huffmanDecompress(stream, limit);
    ASSERT_TRUE(out.has_value()) << limit;
    EXPECT_EQ(*out, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(limit)));
  }
}

// A stream cut anywhere before its end mark is refused when the output is not yet full.
TEST(HuffmanDecode, TruncatedStreamsAreRefused) {
  for (int table : {0, 2, 7}) {
    const Bytes data = table == 7 ? adpcmLikeBytes(600, 3) : textBytes(600);
    const Bytes stream = mpq::huffmanCompress(data, table);
    for (std::size_t cut = 1; cut + 1 < stream.size(); cut += 7) {
      const Bytes head(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_FALSE(mpq::huffmanDecompress(head, data.size() + 1).has_value()) << "table " << table << " cut " << cut;
    }
  }
}

// Random garbage never makes the decoder read or write outside its buffers (the sanitizers watch)
// or produce more than asked for.
TEST(HuffmanDecode, GarbageIsHandledSafely) {
  std::mt19937 random(12345);
  for (int round = 0; round < 1500; ++round) {
    Bytes stream = randomBytes(1 + random() % 64, static_cast<std::uint32_t>(round));
    stream[0] = static_cast<std::uint8_t>(random() % 10);
    const std::size_t limit = random() % 300;
    const auto out = mpq::huffmanDecompress(stream, limit);
    if (out) {
      EXPECT_LE(out->size(), limit);
    }
  }
}

}  // namespace
