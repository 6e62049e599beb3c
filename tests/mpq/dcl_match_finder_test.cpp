// The binary-tree match finder against a brute-force search of every earlier position.
#include "mpq/dcl_match_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "mpq/dcl_oracles.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using mpq::dcl::Match;

// For each length, the nearest earlier occurrence: walk back one distance at a time and note every
// distance that gives a longer common prefix than all nearer ones.
std::vector<Match> bruteForceMatches(const Bytes& in, std::size_t pos, int maxDistance, int maxLength) {
  std::vector<Match> out;
  const int longest = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(maxLength), in.size() - pos));
  int best = 1;  // copies are at least 2 long
  for (std::size_t distance = 1; distance <= pos && distance <= static_cast<std::size_t>(maxDistance); ++distance) {
    int len = 0;
    while (len < longest && in[pos - distance + static_cast<std::size_t>(len)] == in[pos + static_cast<std::size_t>(len)]) {
      ++len;
    }
    if (len > best) {
      best = len;
      out.push_back(Match{static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(distance)});
      if (len == longest) break;
    }
  }
  return out;
}

struct FinderCase {
  std::string name;
  Bytes input;
  int maxDistance;
  int maxLength;
};

// Failure messages name the case rather than dump its bytes.
void PrintTo(const FinderCase& c, std::ostream* os) { *os << c.name; }

std::vector<FinderCase> finderCases() {
  // Mostly a short period, broken every few dozen bytes: long copies at many distances.
  Bytes periodic;
  std::mt19937 rng(3);
  for (int i = 0; i < 1500; ++i) {
    periodic.push_back(rng() % 37 == 0 ? static_cast<std::uint8_t>(rng()) : static_cast<std::uint8_t>("ABCDE"[i % 5]));
  }
  // Runs of one to forty bytes of three values, and a few runs longer than a copy: every kind of
  // earlier run a run can copy from (longer, shorter, followed by the same byte or not).
  Bytes runs;
  while (runs.size() < 3000) {
    const std::size_t length = rng() % 50 == 0 ? 520 + rng() % 200 : 1 + rng() % 40;
    runs.insert(runs.end(), length, static_cast<std::uint8_t>(rng() % 3));
  }
  // Short runs of every byte value with anything after them: many (value, next byte) pairs share
  // a chain of the run index, which must tell them apart.
  Bytes everyValue;
  while (everyValue.size() < 3000) {
    everyValue.insert(everyValue.end(), 2 + rng() % 5, static_cast<std::uint8_t>(rng()));
    everyValue.push_back(static_cast<std::uint8_t>(rng() % 4));
  }
  return {
      {"runsOfEveryValue", everyValue, 4096, 518},
      {"runsOfManyLengths", runs, 4096, 518},
      {"runsWindow300", runs, 300, 518},
      {"runsShortLengths", runs, 4096, 20},
      {"binaryAlphabet", dcltest::randomBytes(2500, 21, 2), 4096, 518},
      {"fourSymbols", dcltest::randomBytes(2500, 22, 4), 4096, 518},
      {"allBytes", dcltest::randomBytes(2500, 23, 256), 4096, 518},
      {"fourSymbolsWindow1024", dcltest::randomBytes(3000, 24, 4), 1024, 518},
      {"periodicWindow1024", periodic, 1024, 518},
      {"periodicShortLengths", periodic, 4096, 20},
      {"zeros", Bytes(1200, 0), 4096, 518},
  };
}

class MatchFinderBruteForce : public testing::TestWithParam<FinderCase> {};

// A list of `input`'s position `pos` holds only real copies within `maxDistance`, each longer and
// farther than the one before.
void expectRealCopiesInListOrder(const Bytes& input, std::size_t pos, std::span<const Match> list, int maxDistance) {
  int lastLength = 1;
  int lastDistance = 0;
  for (const Match& m : list) {
    ASSERT_GT(m.length, lastLength) << "position " << pos;
    ASSERT_GT(m.distance, lastDistance) << "position " << pos;
    ASSERT_LE(m.distance, pos);
    ASSERT_LE(m.distance, maxDistance);
    ASSERT_LE(pos + m.length, input.size());
    EXPECT_TRUE(std::equal(input.begin() + static_cast<std::ptrdiff_t>(pos),
                           input.begin() + static_cast<std::ptrdiff_t>(pos + m.length),
                           input.begin() + static_cast<std::ptrdiff_t>(pos - m.distance)))
        << "position " << pos;
    lastLength = m.length;
    lastDistance = m.distance;
  }
}

// Away from the end of the input the lists are exactly the brute-force ones. In the last
// maxLength bytes copies are cut short by the end, and the tree gives up a little precision there
// for speed; its copies must still be real, longer and farther along each list.
void checkAgainstBruteForce(const FinderCase& c, const mpq::dcl::MatchTable& table) {
  ASSERT_EQ(table.first.size(), c.input.size() + 1);
  const std::size_t exactUpTo = c.input.size() > static_cast<std::size_t>(c.maxLength)
                                    ? c.input.size() - static_cast<std::size_t>(c.maxLength)
                                    : 0;
  for (std::size_t pos = 0; pos < c.input.size(); ++pos) {
    const auto found = table.at(pos);
    if (pos < exactUpTo) {
      const auto expected = bruteForceMatches(c.input, pos, c.maxDistance, c.maxLength);
      ASSERT_EQ(found.size(), expected.size()) << "position " << pos;
      for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(found[k].length, expected[k].length) << "position " << pos << " entry " << k;
        EXPECT_EQ(found[k].distance, expected[k].distance) << "position " << pos << " entry " << k;
      }
      continue;
    }
    expectRealCopiesInListOrder(c.input, pos, found, c.maxDistance);
  }
}

TEST_P(MatchFinderBruteForce, ListsTheNearestCopyOfEveryLength) {
  for (const auto key : {mpq::dcl::TreeKey::firstTwoBytes, mpq::dcl::TreeKey::hashOfThreeBytes}) {
    SCOPED_TRACE(key == mpq::dcl::TreeKey::firstTwoBytes ? "two-byte trees" : "three-byte trees");
    checkAgainstBruteForce(GetParam(), mpq::dcl::findMatches(GetParam().input, GetParam().maxDistance,
                                                             GetParam().maxLength, 1 << 20, key));
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, MatchFinderBruteForce, testing::ValuesIn(finderCases()),
                         [](const testing::TestParamInfo<FinderCase>& info) { return info.param.name; });

// A search that ends at the first copy of enoughLength bytes: the lists hold only real copies, in
// list order, and every position still has a copy at least as long as its longest, up to
// enoughLength (the position that ends a search takes the place of the candidate it dropped, and
// shares that many bytes with it).
TEST(MatchFinder, SearchEndingAtEnoughLengthKeepsTheLongestCopyUpToIt) {
  std::size_t shorterWithThree = 0;
  for (const FinderCase& c : finderCases()) {
    for (const auto key : {mpq::dcl::TreeKey::firstTwoBytes, mpq::dcl::TreeKey::hashOfThreeBytes}) {
      const auto exact = mpq::dcl::findMatches(c.input, c.maxDistance, c.maxLength, 1 << 20, key);
      for (const int enough : {3, 8, 16, 100}) {
        SCOPED_TRACE(c.name + (key == mpq::dcl::TreeKey::firstTwoBytes ? ", two-byte trees" : ", three-byte trees") +
                     ", enough " + std::to_string(enough));
        const auto table = mpq::dcl::findMatches(c.input, c.maxDistance, c.maxLength, 1 << 20, key, enough);
        ASSERT_EQ(table.first.size(), c.input.size() + 1);
        std::size_t shorter = 0;
        for (std::size_t pos = 0; pos < c.input.size(); ++pos) {
          expectRealCopiesInListOrder(c.input, pos, table.at(pos), c.maxDistance);
          const int longest = exact.at(pos).empty() ? 0 : exact.at(pos).back().length;
          const int found = table.at(pos).empty() ? 0 : table.at(pos).back().length;
          EXPECT_GE(found, std::min(longest, enough)) << "position " << pos;
          if (found < longest) ++shorter;
        }
        if (enough == 3) shorterWithThree += shorter;
      }
    }
  }
  // Not an equality in disguise: with the shortest search, positions do end up with a shorter
  // longest copy than the full search's.
  EXPECT_GT(shorterWithThree, 0u);
}

// A search cut short by the depth limit still only reports real copies, in list order.
TEST(MatchFinder, ShallowSearchReportsOnlyRealCopies) {
  const Bytes input = dcltest::randomBytes(3000, 31, 3);
  for (const auto key : {mpq::dcl::TreeKey::firstTwoBytes, mpq::dcl::TreeKey::hashOfThreeBytes}) {
    const auto table = mpq::dcl::findMatches(input, 4096, 518, 2, key);
    std::size_t total = 0;
    for (std::size_t pos = 0; pos < input.size(); ++pos) {
      expectRealCopiesInListOrder(input, pos, table.at(pos), 4096);
      total += table.at(pos).size();
    }
    EXPECT_GT(total, input.size());  // three symbols repeat everywhere: a depth of 2 still finds plenty
  }
}

TEST(MatchFinder, TinyInputsHaveNoCopies) {
  for (const Bytes& input : {Bytes{}, Bytes{7}, Bytes{7, 7}}) {
    const auto table = mpq::dcl::findMatches(input, 4096, 518, 4096);
    ASSERT_EQ(table.first.size(), input.size() + 1);
    EXPECT_TRUE(table.matches.empty());
  }
  // Three equal bytes: position 1 copies 2 bytes from distance 1.
  const auto table = mpq::dcl::findMatches(Bytes{7, 7, 7}, 4096, 518, 4096);
  ASSERT_EQ(table.at(1).size(), 1u);
  EXPECT_EQ(table.at(1)[0].length, 2);
  EXPECT_EQ(table.at(1)[0].distance, 1);
}

}  // namespace
