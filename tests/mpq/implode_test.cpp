// The DCL codec against itself and against two independent decoders and one encoder: StormLib's
// PKWare library and the implode-decoder npm package.
#include "mpq/implode.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "mpq/dcl_oracles.h"
#include "support/shared_data.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct OptionCase {
  std::string name;
  mpq::ImplodeOptions options;
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

std::vector<OptionCase> optionCases() {
  std::vector<OptionCase> cases;
  for (const auto mode : {mpq::DclLiteralMode::binary, mpq::DclLiteralMode::ascii}) {
    for (const int bits : {4, 5, 6}) {
      mpq::ImplodeOptions options;
      options.literalMode = mode;
      options.dictionaryBits = bits;
      cases.push_back({std::string(mode == mpq::DclLiteralMode::binary ? "binary" : "ascii") + std::to_string(1 << (bits + 6)),
                       options});
    }
  }
  mpq::ImplodeOptions best;
  best.dictionaryBits = 0;
  best.chooseLiteralMode = true;
  cases.push_back({"best", best});
  mpq::ImplodeOptions exact = best;
  exact.exactParse = true;
  cases.push_back({"bestExact", exact});
  mpq::ImplodeOptions defaults;
  cases.push_back({"defaults", defaults});
  mpq::ImplodeOptions nice = best;
  nice.niceLength = 16;
  cases.push_back({"niceLength16", nice});
  mpq::ImplodeOptions smallest = best;
  smallest.niceLength = 0;
  cases.push_back({"niceLength0", smallest});
  return cases;
}

class ImplodeRoundTrip : public testing::TestWithParam<std::tuple<dcltest::SampleInput, OptionCase>> {};

TEST_P(ImplodeRoundTrip, DecodesToTheInputWithOursAndStormLib) {
  const auto& [input, option] = GetParam();
  const Bytes stream = mpq::implode(input.bytes, option.options);
  ASSERT_GE(stream.size(), 5u) << "the game's decoder refuses streams of four bytes or fewer";

  // The header says what was asked for.
  if (option.options.dictionaryBits != 0) {
    EXPECT_EQ(stream[0], static_cast<std::uint8_t>(option.options.literalMode));
    EXPECT_EQ(stream[1], option.options.dictionaryBits);
  } else {
    EXPECT_LE(stream[0], 1);
    EXPECT_GE(stream[1], 4);
    EXPECT_LE(stream[1], 6);
  }

  const auto ours = mpq::explode(stream, input.bytes.size());
  ASSERT_TRUE(ours.has_value());
  EXPECT_EQ(*ours, input.bytes);

  const auto storm = dcltest::pklibExplode(stream);
  ASSERT_TRUE(storm.has_value());
  EXPECT_EQ(*storm, input.bytes);

  // The same input and options always give the same bytes.
  EXPECT_EQ(mpq::implode(input.bytes, option.options), stream);
}

std::string roundTripName(const testing::TestParamInfo<ImplodeRoundTrip::ParamType>& info) {
  return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(InputsAndOptions, ImplodeRoundTrip,
                         testing::Combine(testing::ValuesIn(dcltest::sampleInputs()), testing::ValuesIn(optionCases())),
                         roundTripName);

// Trying every mode and dictionary size never loses to any single one of them, with the same parse.
// The fast encoder parses every dictionary of the first literal mode, so it never loses to those;
// it may leave out the other mode when the other mode's codes would make its literals dearer.
// A caller keeps the encoder's working memory from one input to the next; a stream must not depend
// on what the memory encoded before: the same as with fresh memory, and as without one.
TEST(Implode, StreamDoesNotDependOnWhatTheMemoryEncodedBefore) {
  Bytes large(4096, 0);
  for (std::size_t at = 0; at < large.size(); at += 61) large[at] = static_cast<std::uint8_t>(at / 61);
  const Bytes small = dcltest::randomBytes(700, 47, 5);
  mpq::ImplodeOptions best;
  best.dictionaryBits = 0;
  best.chooseLiteralMode = true;
  const Bytes alone = mpq::implode(small, best);
  mpq::ImplodeMemory memory;
  (void)mpq::implode(large, best, memory);
  EXPECT_EQ(mpq::implode(small, best, memory), alone);
  (void)mpq::implode(dcltest::randomBytes(4096, 48, 256), best, memory);
  EXPECT_EQ(mpq::implode(small, best, memory), alone);
  mpq::ImplodeMemory moved = std::move(memory);
  EXPECT_EQ(mpq::implode(large, best, moved), mpq::implode(large, best));
}

// With a nice length, a long copy lets the parse pass over the positions it covers; a copy from
// farther than the smaller windows must not (nothing would reach those positions in the smaller
// dictionaries). Blocks repeated from 1,100 to 3,000 bytes back, with memory that encoded other
// data before: every dictionary choice decodes, and trying them all is no larger than any one.
TEST(Implode, NiceLengthWithCopiesBeyondTheSmallerWindows) {
  Bytes input = dcltest::randomBytes(1200, 49, 256);
  const Bytes block = dcltest::randomBytes(300, 50, 256);
  input.insert(input.begin(), block.begin(), block.end());
  input.insert(input.end(), block.begin(), block.end());
  const Bytes more = dcltest::randomBytes(1500, 51, 16);
  input.insert(input.end(), more.begin(), more.end());
  input.insert(input.end(), block.begin(), block.end());
  mpq::ImplodeMemory memory;
  (void)mpq::implode(Bytes(4096, 0), {}, memory);
  for (const bool exact : {false, true}) {
    mpq::ImplodeOptions all;
    all.niceLength = 16;
    all.exactParse = exact;
    const Bytes stream = mpq::implode(input, all, memory);
    const auto back = mpq::explode(stream, input.size());
    ASSERT_TRUE(back.has_value()) << (exact ? "exact" : "fast");
    EXPECT_EQ(*back, input) << (exact ? "exact" : "fast");
    for (const int bits : {4, 5, 6}) {
      mpq::ImplodeOptions one = all;
      one.dictionaryBits = bits;
      const Bytes single = mpq::implode(input, one);
      EXPECT_EQ(mpq::explode(single, input.size()), input) << bits;
      EXPECT_LE(stream.size(), single.size()) << "dictionary bits " << bits << (exact ? " exact" : " fast");
    }
  }
}

TEST(Implode, BestIsNoLargerThanAnySingleChoice) {
  for (const bool exact : {true, false}) {
    mpq::ImplodeOptions best;
    best.chooseLiteralMode = true;
    best.exactParse = exact;
    for (const auto& input : dcltest::sampleInputs()) {
      const std::size_t bestSize = mpq::implode(input.bytes, best).size();
      for (auto option : optionCases()) {
        if (!exact && option.options.dictionaryBits != 0 && option.options.literalMode != best.literalMode) continue;
        option.options.exactParse = exact;
        EXPECT_LE(bestSize, mpq::implode(input.bytes, option.options).size())
            << input.name << " " << option.name << (exact ? " exact" : " fast");
      }
    }
  }
}

// StormLib's encoder in every mode and dictionary size: our decoder gives back the input byte for
// byte (and agrees with StormLib's own decoder on it).
TEST(Explode, DecodesStormLibStreamsOfEveryModeAndDictionary) {
  for (const auto& input : dcltest::sampleInputs()) {
    for (const unsigned int mode : {0u, 1u}) {
      for (const unsigned int dictionary : {1024u, 2048u, 4096u}) {
        const Bytes stream = dcltest::pklibImplode(input.bytes, mode, dictionary);
        ASSERT_GE(stream.size(), 2u);
        const auto decoded = mpq::explode(stream, input.bytes.size());
        ASSERT_TRUE(decoded.has_value()) << input.name << " mode " << mode << " dictionary " << dictionary;
        EXPECT_EQ(*decoded, input.bytes) << input.name << " mode " << mode << " dictionary " << dictionary;
      }
    }
  }
}

TEST(Explode, DecodesStormLibSectorStreams) {
  for (const auto& input : dcltest::sampleInputs()) {
    if (input.bytes.empty()) continue;  // SCompImplode refuses an empty buffer
    const Bytes stream = dcltest::stormImplode(input.bytes);
    ASSERT_FALSE(stream.empty()) << input.name;
    const auto decoded = mpq::explode(stream, input.bytes.size());
    ASSERT_TRUE(decoded.has_value()) << input.name;
    EXPECT_EQ(*decoded, input.bytes) << input.name;
  }
}

// On the same data, our streams are never larger than StormLib's sector compressor's, with the
// options an archive writer uses and with StormLib's own fixed choice (binary, dictionary by size).
TEST(Implode, NoLargerThanStormLib) {
  mpq::ImplodeOptions best;
  best.chooseLiteralMode = true;
  for (const auto& input : dcltest::sampleInputs()) {
    if (input.bytes.empty()) continue;
    const std::size_t storm = dcltest::stormImplode(input.bytes).size();
    EXPECT_LE(mpq::implode(input.bytes, best).size(), storm) << input.name;
    mpq::ImplodeOptions same;
    same.dictionaryBits = input.bytes.size() < 0x600 ? 4 : input.bytes.size() < 0xC00 ? 5 : 6;
    EXPECT_LE(mpq::implode(input.bytes, same).size(), storm) << input.name;
  }
}

// The implode-decoder package decodes every stream of the table; one node run for all of them.
TEST(Implode, DecodedByImplodeDecoderPackage) {
  if (!testsupport::nodeOraclesAvailable()) GTEST_SKIP() << "node oracles are not installed";
  testsupport::TempDir dir;
  std::vector<std::string> args;
  std::vector<const Bytes*> expected;
  const auto inputs = dcltest::sampleInputs();
  const auto options = optionCases();
  int index = 0;
  for (const auto& input : inputs) {
    for (const auto& option : options) {
      const std::string stem = std::to_string(index++);
      testsupport::writeFileBytes(dir / (stem + ".dcl"), mpq::implode(input.bytes, option.options));
      args.push_back((dir / (stem + ".dcl")).string());
      args.push_back((dir / (stem + ".out")).string());
      expected.push_back(&input.bytes);
    }
  }
  const auto result = testsupport::runNodeOracle("implode_decode.js", args);
  ASSERT_EQ(result.exitCode, 0) << result.output;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(testsupport::readFileBytes(args[2 * i + 1]), *expected[i])
        << inputs[i / options.size()].name << " " << options[i % options.size()].name;
  }
}

// ---- The decoder on hand-made streams.

// Packs fields least significant bit first, as the format does.
class StreamBuilder {
public:
  StreamBuilder(std::uint8_t mode, std::uint8_t dictionaryBits) : bytes_{mode, dictionaryBits} {}
  StreamBuilder& put(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (used_ == 0) bytes_.push_back(0);
      bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (((value >> i) & 1u) << used_));
      used_ = (used_ + 1) % 8;
    }
    return *this;
  }
  StreamBuilder& literal(std::uint8_t byte) { return put(0, 1).put(byte, 8); }  // binary mode
  // Length 3 (symbol 1: code 11) and a distance whose top bits are 0 (code 11), 6-bit dictionary.
  StreamBuilder& copy3(std::uint32_t distance) { return put(1, 1).put(0x3, 2).put(0x3, 2).put(distance - 1, 6); }
  // Length 518 (symbol 15: code 0000000, extra 254), distance 1.
  StreamBuilder& copy518() { return put(1, 1).put(0, 7).put(254, 8).put(0x3, 2).put(0, 6); }
  StreamBuilder& end() { return put(1, 1).put(0, 7).put(255, 8); }
  Bytes bytes() const { return bytes_; }

private:
  Bytes bytes_;
  int used_ = 0;  // bits used in the last byte; 0 = it is full (or there is none)
};

struct MalformedCase {
  std::string name;
  Bytes stream;
  std::size_t maxOutput;
};

// Failure messages name the case rather than dump its bytes.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

std::vector<MalformedCase> malformedCases() {
  return {
      {"empty", {}, 100},
      {"modeByteOnly", {0}, 100},
      {"headerOnly", {0, 6}, 100},
      {"unknownLiteralMode", {2, 6, 0x01, 0xFF}, 100},
      {"dictionaryTooSmall", {0, 3, 0x01, 0xFF}, 100},
      {"dictionaryTooLarge", {0, 7, 0x01, 0xFF}, 100},
      {"literalCutShort", {0, 6, 0x00}, 100},
      {"noEndMarker", StreamBuilder(0, 6).literal('A').bytes(), 100},
      {"endMarkerCutShort", {0, 6, 0x01}, 100},
      {"copyBeforeFirstByte", StreamBuilder(0, 6).copy3(1).end().bytes(), 100},
      {"copyReachesBeforeStart", StreamBuilder(0, 6).literal('A').literal('B').copy3(3).end().bytes(), 100},
      {"literalsBeyondMaxOutput", StreamBuilder(0, 6).literal(1).literal(2).literal(3).end().bytes(), 2},
      {"copyBeyondMaxOutput", StreamBuilder(0, 6).literal(1).copy518().end().bytes(), 518},
      {"anyOutputWithMaxZero", StreamBuilder(0, 6).literal(1).end().bytes(), 0},
  };
}

class ExplodeMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(ExplodeMalformed, Fails) {
  const auto& c = GetParam();
  EXPECT_FALSE(mpq::explode(c.stream, c.maxOutput).has_value());
}

INSTANTIATE_TEST_SUITE_P(Streams, ExplodeMalformed, testing::ValuesIn(malformedCases()),
                         [](const testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

TEST(Explode, AcceptsTheLimitsOfValidStreams) {
  // The shortest stream: a header and the end marker.
  EXPECT_EQ(mpq::explode(Bytes{0, 6, 0x01, 0xFF}, 0), Bytes{});
  // The output exactly as large as allowed, with the longest copy.
  const Bytes longest = StreamBuilder(0, 6).literal(7).copy518().end().bytes();
  EXPECT_EQ(mpq::explode(longest, 519), Bytes(519, 7));
  // Bytes after the end marker are not part of the stream.
  Bytes trailing = StreamBuilder(0, 6).literal('x').copy3(1).end().bytes();
  trailing.insert(trailing.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  EXPECT_EQ(mpq::explode(trailing, 100), Bytes(4, 'x'));
}

// Every proper prefix of a valid stream lacks at least part of its end marker, so none decodes,
// and none makes the decoder read past its end (the sanitizers watch that).
TEST(Explode, RefusesEveryTruncation) {
  mpq::ImplodeOptions options;
  options.chooseLiteralMode = true;
  for (const auto& input : dcltest::sampleInputs()) {
    if (input.bytes.size() > 5000) continue;
    const Bytes stream = mpq::implode(input.bytes, options);
    std::size_t end = stream.size();
    if (input.bytes.empty()) --end;  // its last byte is padding after the end marker
    for (std::size_t size = 0; size < end; ++size) {
      EXPECT_FALSE(mpq::explode(std::span(stream).first(size), input.bytes.size()).has_value())
          << input.name << " cut to " << size;
    }
  }
}

// Random bytes after a valid header: whatever they decode to, the decoder stays inside its input
// and within maxOutput.
TEST(Explode, SurvivesRandomStreams) {
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    Bytes stream = dcltest::randomBytes(3 + rng() % 200, rng());
    stream[0] = static_cast<std::uint8_t>(rng() % 2);
    stream[1] = static_cast<std::uint8_t>(4 + rng() % 3);
    const std::size_t maxOutput = rng() % 3000;
    const auto out = mpq::explode(stream, maxOutput);
    if (out) {
      EXPECT_LE(out->size(), maxOutput);
    }
  }
}

}  // namespace
