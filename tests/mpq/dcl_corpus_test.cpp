// The encoder on real map data: every file of the shared maps, cut into 4096-byte sectors as an
// archive stores them. A deterministic sample of the sectors keeps the run short under the
// sanitizers; bench_implode measures every sector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "mpq/dcl_oracles.h"
#include "mpq/implode.h"
#include "support/shared_data.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One sector in this many (and always a map's first, which holds the scenario's start).
constexpr std::size_t sampleStep = 250;

// How much larger the fast encoder's sectors may be, in total, than the exact optimum: 0.05 %.
constexpr double fastSizeBound = 0.0005;

// The fast encoder (what the archive writer uses) and the exact parse, on the same sectors: the
// fast streams decode with ours, StormLib's and the implode-decoder package's decoders, each is no
// larger than StormLib's stream, and all of them together are within fastSizeBound of the exact
// parse's, counted as an archive stores them (a sector that does not shrink is kept raw).
TEST(ImplodeCorpus, FastEncoderIsNearTheOptimumSmallerThanStormLibAndDecodable) {
  const auto maps = testsupport::sharedMaps({".scm", ".scx"});
  if (maps.empty()) GTEST_SKIP() << testsupport::mapsMissingMessage();

  mpq::ImplodeOptions fast;
  fast.dictionaryBits = 0;
  fast.chooseLiteralMode = true;
  mpq::ImplodeOptions exact = fast;
  exact.exactParse = true;
  std::size_t sectors = 0;
  std::size_t raw = 0;
  std::size_t fastStored = 0;
  std::size_t exactStored = 0;
  std::size_t stormStored = 0;
  testsupport::TempDir dir;
  std::vector<std::string> oracleArgs;
  std::vector<Bytes> oracleExpected;
  for (const auto& map : maps) {
    const auto all = dcltest::sectorsOf(dcltest::archiveFiles(map));
    for (std::size_t i = 0; i < all.size(); i += sampleStep) {
      const auto& sector = all[i];
      const auto stream = mpq::implode(sector, fast);
      const auto exactStream = mpq::implode(sector, exact);
      const auto stormStream = dcltest::stormImplode(sector);
      // StormLib's encoder picks one literal mode and dictionary; ours tries them all and parses
      // each for the fewest bits, so it does not lose on a single sector.
      EXPECT_LE(stream.size(), stormStream.size()) << map << " sector " << i;
      EXPECT_LE(exactStream.size(), stream.size()) << map << " sector " << i;
      const auto decoded = mpq::explode(stream, sector.size());
      ASSERT_TRUE(decoded.has_value()) << map << " sector " << i;
      ASSERT_EQ(*decoded, sector) << map << " sector " << i;
      const auto stormDecoded = dcltest::pklibExplode(stream);
      ASSERT_TRUE(stormDecoded.has_value()) << map << " sector " << i;
      ASSERT_EQ(*stormDecoded, sector) << map << " sector " << i;
      const std::string stem = (dir / std::to_string(sectors)).string();
      testsupport::writeFileBytes(stem + ".dcl", stream);
      oracleArgs.push_back(stem + ".dcl");
      oracleArgs.push_back(stem + ".out");
      oracleExpected.push_back(sector);
      ++sectors;
      raw += sector.size();
      fastStored += std::min(stream.size(), sector.size());
      exactStored += std::min(exactStream.size(), sector.size());
      stormStored += std::min(stormStream.size(), sector.size());
    }
  }
  ASSERT_GT(sectors, 0u);
  EXPECT_LE(static_cast<double>(fastStored), static_cast<double>(exactStored) * (1 + fastSizeBound));
  EXPECT_LE(fastStored, stormStored);
  RecordProperty("sectors", static_cast<int>(sectors));
  RecordProperty("raw", static_cast<int>(raw));
  RecordProperty("fast", static_cast<int>(fastStored));
  RecordProperty("exact", static_cast<int>(exactStored));
  RecordProperty("stormlib", static_cast<int>(stormStored));
  std::printf("%zu sectors, %zu bytes stored: fast %zu, exact %zu (+%.4f %%), StormLib %zu\n", sectors, raw,
              fastStored, exactStored, 100.0 * (static_cast<double>(fastStored) / static_cast<double>(exactStored) - 1),
              stormStored);

  if (!testsupport::nodeOraclesAvailable()) GTEST_SKIP() << "node oracles are not installed";
  const auto result = testsupport::runNodeOracle("implode_decode.js", oracleArgs);
  ASSERT_EQ(result.exitCode, 0) << result.output;
  for (std::size_t k = 0; k < oracleExpected.size(); ++k) {
    ASSERT_EQ(testsupport::readFileBytes(oracleArgs[2 * k + 1]), oracleExpected[k]) << "sector " << k << " of the sample";
  }
}

}  // namespace
