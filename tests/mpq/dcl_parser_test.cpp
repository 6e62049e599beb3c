// The encoder's streams are as small as the format allows: their size equals the cheapest parse
// found by a brute-force shortest path over every (length, distance) pair of the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "mpq/dcl_constants.h"
#include "mpq/dcl_match_finder.h"
#include "mpq/dcl_parser.h"
#include "mpq/dcl_oracles.h"
#include "mpq/implode.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace dcl = mpq::dcl;

// Bits of a copy, worked out from the format's tables directly.
int copyBits(int length, int distance, int dictionaryBits) {
  const int value = length - 2;
  std::size_t symbol = 0;
  while (symbol + 1 < dcl::lengthSymbols && dcl::lenBase[symbol + 1] <= value) ++symbol;
  const int lowBits = length == 2 ? 2 : dictionaryBits;
  return 1 + dcl::lenCodeBits[symbol] + dcl::lenExtraBits[symbol] + dcl::distCodeBits[static_cast<std::size_t>((distance - 1) >> lowBits)] +
         lowBits;
}

// Common prefix of the bytes at `pos` and at `pos - distance`, for every position and distance.
std::vector<std::vector<std::uint16_t>> allCopyLengths(const Bytes& in) {
  std::vector<std::vector<std::uint16_t>> lengths(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    lengths[i].assign(i + 1, 0);
    for (std::size_t distance = 1; distance <= i; ++distance) {
      std::size_t length = 0;
      while (i + length < in.size() && length < 518 && in[i - distance + length] == in[i + length]) ++length;
      lengths[i][distance] = static_cast<std::uint16_t>(length);
    }
  }
  return lengths;
}

// The size of the smallest stream: every literal, and every copy of every length from every
// distance the format can express, as edges of a shortest path. Distances whose code is the same
// cost the same, so each code's longest copy stands for all of them.
std::size_t smallestStreamSize(const Bytes& in, const std::vector<std::vector<std::uint16_t>>& lengths,
                               mpq::DclLiteralMode mode, int dictionaryBits) {
  const std::size_t n = in.size();
  std::vector<std::uint64_t> best(n + 1, std::numeric_limits<std::uint64_t>::max());
  best[0] = 0;
  const auto relax = [&](std::size_t from, std::size_t to, int bits) {
    best[to] = std::min(best[to], best[from] + static_cast<std::uint64_t>(bits));
  };
  for (std::size_t i = 0; i < n; ++i) {
    relax(i, i + 1, 1 + (mode == mpq::DclLiteralMode::binary ? 8 : dcl::asciiCodeBits[in[i]]));
    std::vector<int> longestByCode(64, 0);
    const std::size_t window = std::size_t{64} << dictionaryBits;
    for (std::size_t distance = 1; distance <= i && distance <= window; ++distance) {
      const int length = lengths[i][distance];
      if (length >= 2 && distance <= 256) relax(i, i + 2, copyBits(2, static_cast<int>(distance), dictionaryBits));
      int& longest = longestByCode[(distance - 1) >> dictionaryBits];
      longest = std::max(longest, length);
    }
    for (std::size_t code = 0; code < 64; ++code) {
      const int distance = static_cast<int>(code << dictionaryBits) + 1;
      for (int l = 3; l <= longestByCode[code]; ++l) {
        relax(i, i + static_cast<std::size_t>(l), copyBits(l, distance, dictionaryBits));
      }
    }
  }
  const std::uint64_t total = 16 + best[n] + 16;  // header, items, end marker
  return std::max<std::size_t>(5, static_cast<std::size_t>((total + 7) / 8));
}

struct ParseCase {
  std::string name;
  Bytes input;
};

// Failure messages name the case rather than dump its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

std::vector<ParseCase> parseCases() {
  std::vector<ParseCase> cases;
  std::mt19937 rng(5);
  std::string text;
  const char* words[] = {"Marine ", "Zealot ", "Zergling ", "the ", "in ", "\r\n", "Kill ", "all ", "units "};
  while (text.size() < 600) text += words[rng() % 9];
  cases.push_back({"text", Bytes(text.begin(), text.end())});
  cases.push_back({"threeSymbols", dcltest::randomBytes(700, 41, 3)});
  cases.push_back({"sixteenSymbols", dcltest::randomBytes(700, 42, 16)});
  // Pairs that repeat just inside and just outside a length-2 copy's 256-byte reach.
  Bytes pairs = dcltest::randomBytes(900, 43);
  for (std::size_t at = 0; at + 300 < pairs.size(); at += 37) {
    pairs[at + 256] = pairs[at];
    pairs[at + 257] = pairs[at + 1];
    pairs[at + 300] = pairs[at + 2];
    pairs[at + 301] = pairs[at + 3];
  }
  cases.push_back({"pairsAtReach", pairs});
  // One run longer than the longest copy among short runs (kept small: the brute force is cubic).
  Bytes runs;
  while (runs.size() < 100) runs.insert(runs.end(), 1 + rng() % 8, static_cast<std::uint8_t>(rng() % 3));
  runs.insert(runs.end(), 530, 0);
  while (runs.size() < 700) runs.insert(runs.end(), 1 + rng() % 8, static_cast<std::uint8_t>(rng() % 3));
  cases.push_back({"longRun", runs});
  // Repeats from beyond the smaller windows.
  Bytes far = dcltest::randomBytes(1100, 44, 256);
  const Bytes block = dcltest::randomBytes(60, 45, 256);
  for (const std::size_t at : {0u, 1030u, 2070u, 3000u}) far.insert(far.begin() + static_cast<std::ptrdiff_t>(std::min(at, far.size())), block.begin(), block.end());
  cases.push_back({"beyondSmallWindows", far});
  return cases;
}

class OptimalParse : public testing::TestWithParam<ParseCase> {};

TEST_P(OptimalParse, StreamIsAsSmallAsTheBruteForceOptimum) {
  const Bytes& input = GetParam().input;
  const auto lengths = allCopyLengths(input);
  for (const auto mode : {mpq::DclLiteralMode::binary, mpq::DclLiteralMode::ascii}) {
    for (const int bits : {4, 5, 6}) {
      const std::size_t smallest = smallestStreamSize(input, lengths, mode, bits);
      for (const bool exact : {true, false}) {
        mpq::ImplodeOptions options;
        options.literalMode = mode;
        options.dictionaryBits = bits;
        options.exactParse = exact;
        const Bytes stream = mpq::implode(input, options);
        // The fast encoder's search is bounded, but on inputs this small it never runs out.
        EXPECT_EQ(stream.size(), smallest)
            << "mode " << static_cast<int>(mode) << " dictionary bits " << bits << (exact ? " exact" : " fast");
        const auto decoded = mpq::explode(stream, input.size());
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, input);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, OptimalParse, testing::ValuesIn(parseCases()),
                         [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// The bits of a parse worked out again from its items, which must spell exactly `size` bytes with
// copies the window allows.
std::uint64_t bitsOfItems(const dcl::Parse& parse, const Bytes& input, const dcl::CostModel& costs) {
  std::uint64_t bits = 0;
  std::size_t at = 0;
  for (const dcl::Item& item : parse.items) {
    if (item.length == 0) {
      bits += costs.literal[input[at++]];
      continue;
    }
    EXPECT_LE(item.distance, at);
    EXPECT_LE(item.distance, dcl::maxCopyDistance(item.length, costs.dictionaryBits));
    for (std::size_t k = 0; k < item.length; ++k) EXPECT_EQ(input[at + k], input[at + k - item.distance]);
    bits += static_cast<std::uint64_t>(costs.copy(item.length, item.distance));
    at += item.length;
  }
  EXPECT_EQ(at, input.size());
  return bits;
}

// The three dictionary sizes parsed in one pass: each gets the parse it gets when parsed alone,
// except deep inside copies longer than 32 bytes, where only the literal and the longest copy are
// tried (and where the copy goes on, only at one position in 37) and a parse may come out a
// little dearer; the items always spell the input and cost what the parse says. The working
// memory, reused from a longer input, changes nothing.
TEST(ParseTogether, GivesEachDictionarySizeItsOwnParse) {
  struct Case {
    std::string name;
    Bytes input;
    bool longCopies;
  };
  std::vector<Case> cases;
  for (const ParseCase& c : parseCases()) cases.push_back({c.name, c.input, c.name == "longRun"});
  cases.push_back({"randomBytes", dcltest::randomBytes(3000, 46, 256), false});
  Bytes zeros(4096, 0);
  for (std::size_t at = 100; at < zeros.size(); at += 97 + at % 31) zeros[at] = static_cast<std::uint8_t>(at);
  cases.push_back({"mostlyZeros", zeros, true});
  // Runs much longer than the longest copy, of zeros (copies from 1 back) and of a pattern whose
  // longest copies come from within every window (64 back): the positions inside them are worked
  // through a stride apart. A long copy from beyond the smaller windows (1500 back) takes no
  // stride: the smaller dictionaries could not take the copy to the next stride position.
  Bytes longRuns = dcltest::randomBytes(200, 47, 256);
  longRuns.insert(longRuns.end(), 3000, 0);
  const Bytes text = dcltest::randomBytes(64, 48, 256);
  for (int k = 0; k < 40; ++k) longRuns.insert(longRuns.end(), text.begin(), text.end());
  cases.push_back({"longRuns", longRuns, true});
  Bytes farRepeat = dcltest::randomBytes(1500, 49, 256);
  const Bytes repeated = farRepeat;
  farRepeat.insert(farRepeat.end(), repeated.begin(), repeated.end());
  cases.push_back({"longCopyBeyondSmallWindows", farRepeat, true});
  // Dense 16-bit values as in tile data: every row of 256 bytes repeats the row 1280 bytes back
  // (beyond the smallest window) with a value changed every 19 bytes, and takes short copies from
  // near and far, which the three sizes weigh differently at every position.
  Bytes tiles = dcltest::randomBytes(1280, 51, 24);
  for (std::size_t at = tiles.size(); at < 4096; ++at) {
    tiles.push_back(at % 19 == 0 ? static_cast<std::uint8_t>(at * 7) : tiles[at - 1280]);
  }
  cases.push_back({"tileRowsNearAndFar", tiles, false});
  // A run to the very end: the positions a stride looks ahead at reach the last byte, which has
  // no copies.
  Bytes runToTheEnd = dcltest::randomBytes(20, 50, 256);
  runToTheEnd.insert(runToTheEnd.end(), 109, 0);
  cases.push_back({"runToTheLastByte", runToTheEnd, true});

  dcl::ParserMemory reused;
  (void)dcl::parseTogether(zeros, dcl::findMatches(zeros, 4096, 518, 256, dcl::TreeKey::hashOfThreeBytes),
                           std::vector<dcl::CostModel>{dcl::CostModel(mpq::DclLiteralMode::binary, 6)}, 519, reused);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto matches = dcl::findMatches(c.input, 4096, 518, 256, dcl::TreeKey::hashOfThreeBytes);
    for (const auto mode : {mpq::DclLiteralMode::binary, mpq::DclLiteralMode::ascii}) {
      const std::vector<dcl::CostModel> costs{dcl::CostModel(mode, 6), dcl::CostModel(mode, 5), dcl::CostModel(mode, 4)};
      dcl::ParserMemory fresh;
      const auto bits = dcl::parseTogether(c.input, matches, costs, 519, fresh);
      EXPECT_EQ(dcl::parseTogether(c.input, matches, costs, 519, reused), bits);
      // With a nice length, the positions inside a long copy may be passed over, in every size at
      // once: each size's items must still spell the input with copies its window allows, at the
      // bits it reports, never fewer than the optimum.
      dcl::ParserMemory nice;
      const auto niceBits = dcl::parseTogether(c.input, matches, costs, 16, nice);
      for (std::size_t k = 0; k < costs.size(); ++k) {
        const dcl::Parse items = dcl::parsedItems(nice, c.input.size(), costs.size(), k);
        EXPECT_EQ(bitsOfItems(items, c.input, costs[k]), niceBits[k]) << "nice length, dictionary bits " << costs[k].dictionaryBits;
        EXPECT_GE(niceBits[k], dcl::parseOptimal(c.input, matches, costs[k], 519).bits);
      }
      for (std::size_t k = 0; k < costs.size(); ++k) {
        const dcl::Parse alone = dcl::parseOptimal(c.input, matches, costs[k], 519);
        const dcl::Parse together = dcl::parsedItems(fresh, c.input.size(), costs.size(), k);
        EXPECT_EQ(together.bits, bits[k]);
        EXPECT_EQ(bitsOfItems(together, c.input, costs[k]), bits[k]);
        if (c.longCopies) {
          EXPECT_GE(bits[k], alone.bits);
          EXPECT_LE(static_cast<double>(bits[k]), static_cast<double>(alone.bits) * 1.01);
        } else {
          EXPECT_EQ(bits[k], alone.bits) << "dictionary bits " << costs[k].dictionaryBits;
        }
      }
    }
  }
}

// Any one to three sizes, in any order (the encoder asks for all three, largest first, or for
// one), each get their own parse: the bits parsed alone give where no copy is long, and where
// copies are long, items that spell the input at the bits reported. The same sizes in another
// order get the same bits each, and a size asked twice the same bits twice.
TEST(ParseTogether, AnySizesInAnyOrder) {
  struct Input {
    std::string name;
    Bytes bytes;
    bool longCopies;
  };
  // Dense data with short copies from near and far, which the sizes weigh differently at every
  // position; and a long repeat from beyond the smaller windows after a run of zeros.
  Bytes nearAndFar = dcltest::randomBytes(1280, 61, 24);
  for (std::size_t at = nearAndFar.size(); at < 4096; ++at) {
    nearAndFar.push_back(at % 23 == 0 ? static_cast<std::uint8_t>(at * 5) : nearAndFar[at - (at % 3 == 0 ? 40 : 1280)]);
  }
  Bytes farRepeat = dcltest::randomBytes(1500, 62, 256);
  farRepeat.insert(farRepeat.end(), 600, 0);
  const Bytes repeated = farRepeat;
  farRepeat.insert(farRepeat.end(), repeated.begin(), repeated.end());
  const std::vector<Input> inputs = {{"nearAndFar", nearAndFar, false}, {"farRepeat", farRepeat, true}};
  const std::vector<std::vector<int>> sizeSets = {{6, 5, 4}, {4, 5, 6}, {5, 4, 6}, {6, 4}, {4, 6},
                                                  {5, 4},    {4},       {5},       {5, 5},    {}};

  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name);
    const auto matches = dcl::findMatches(input.bytes, 4096, 518, 256, dcl::TreeKey::hashOfThreeBytes);
    std::vector<std::vector<std::uint64_t>> bitsBySet;  // per set, the bits of 4, 5 and 6 (0: not asked)
    dcl::ParserMemory reused;
    for (const std::vector<int>& sizes : sizeSets) {
      std::string label = "sizes";
      for (const int bits : sizes) label += " " + std::to_string(bits);
      SCOPED_TRACE(label);
      std::vector<dcl::CostModel> costs;
      for (const int bits : sizes) costs.emplace_back(mpq::DclLiteralMode::binary, bits);
      const auto bits = dcl::parseTogether(input.bytes, matches, costs, 519, reused);
      if (costs.empty()) {
        EXPECT_EQ(bits, (std::array<std::uint64_t, 3>{})) << "no size: nothing parsed";
      }
      std::vector<std::uint64_t> bySize(3, 0);
      for (std::size_t k = 0; k < costs.size(); ++k) {
        const dcl::Parse items = dcl::parsedItems(reused, input.bytes.size(), costs.size(), k);
        EXPECT_EQ(items.bits, bits[k]);
        EXPECT_EQ(bitsOfItems(items, input.bytes, costs[k]), bits[k]);
        const std::uint64_t alone = dcl::parseOptimal(input.bytes, matches, costs[k], 519).bits;
        if (input.longCopies) {
          EXPECT_GE(bits[k], alone);
        } else {
          EXPECT_EQ(bits[k], alone);
        }
        std::uint64_t& same = bySize[static_cast<std::size_t>(sizes[k] - 4)];
        if (same != 0) {
          EXPECT_EQ(bits[k], same) << "a size asked twice";
        }
        same = bits[k];
      }
      bitsBySet.push_back(bySize);
    }
    // {6, 5, 4} in three orders, {6, 4} in two.
    EXPECT_EQ(bitsBySet[1], bitsBySet[0]);
    EXPECT_EQ(bitsBySet[2], bitsBySet[0]);
    EXPECT_EQ(bitsBySet[4], bitsBySet[3]);
  }
}

}  // namespace
