// The encoder on real map data: every file of the shared maps, cut into 4096-byte sectors as an
// archive stores them. A deterministic sample of the sectors keeps the run short under the
// sanitizers; bench_implode measures every sector.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// One scenario sector in this many (and always a map's first, which holds the scenario's start);
// sounds and other files are a few percent of the sectors, so more of theirs are taken, enough
// for a total of their own.
constexpr std::size_t scenarioSampleStep = 250;
constexpr std::size_t otherSampleStep = 20;

// How much larger the fast encoder's sectors may be, in total, than the exact optimum: 0.05 %.
constexpr double fastSizeBound = 0.0005;

// The fast encoder (what the archive writer uses) and the exact parse, on the same sectors: the
// fast streams decode with ours, StormLib's and the implode-decoder package's decoders, each is no
// larger than StormLib's stream, and all of them together, and those of each kind of file
// (scenario, sound, other: see dcltest::fileKindOf), are within fastSizeBound of the exact
// parse's, counted as an archive stores them (a sector that does not shrink is kept raw).
TEST(ImplodeCorpus, FastEncoderIsNearTheOptimumSmallerThanStormLibAndDecodable) {
  const auto maps = testsupport::sharedMaps({".scm", ".scx"});
  if (maps.empty()) GTEST_SKIP() << testsupport::mapsMissingMessage();

  mpq::ImplodeOptions fast;
  fast.dictionaryBits = 0;
  fast.chooseLiteralMode = true;
  mpq::ImplodeOptions exact = fast;
  exact.exactParse = true;
  struct Stored {
    std::size_t sectors = 0;
    std::size_t raw = 0;
    std::size_t fast = 0;
    std::size_t exact = 0;
    std::size_t storm = 0;
  };
  std::array<Stored, dcltest::fileKinds + 1> stored{};  // per kind, then all of them
  Stored& all = stored[dcltest::fileKinds];
  testsupport::TempDir dir;
  std::vector<std::string> oracleArgs;
  std::vector<Bytes> oracleExpected;
  for (const auto& map : maps) {
    const dcltest::KindedSectors files = dcltest::archiveSectorsWithKinds(map);
    std::array<std::size_t, dcltest::fileKinds> seen{};
    for (std::size_t i = 0; i < files.sectors.size(); ++i) {
      const dcltest::FileKind kind = files.kinds[i];
      const std::size_t step = kind == dcltest::FileKind::scenario ? scenarioSampleStep : otherSampleStep;
      if (i != 0 && seen[static_cast<std::size_t>(kind)]++ % step != 0) continue;
      const auto& sector = files.sectors[i];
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
      const std::string stem = (dir / std::to_string(all.sectors)).string();
      testsupport::writeFileBytes(stem + ".dcl", stream);
      oracleArgs.push_back(stem + ".dcl");
      oracleArgs.push_back(stem + ".out");
      oracleExpected.push_back(sector);
      for (Stored* s : {&stored[static_cast<std::size_t>(kind)], &all}) {
        ++s->sectors;
        s->raw += sector.size();
        s->fast += std::min(stream.size(), sector.size());
        s->exact += std::min(exactStream.size(), sector.size());
        s->storm += std::min(stormStream.size(), sector.size());
      }
    }
  }
  ASSERT_GT(all.sectors, 0u);
  for (std::size_t k = 0; k < stored.size(); ++k) {
    const Stored& s = stored[k];
    const char* name = k == dcltest::fileKinds ? "all" : dcltest::fileKindName(static_cast<dcltest::FileKind>(k));
    EXPECT_LE(static_cast<double>(s.fast), static_cast<double>(s.exact) * (1 + fastSizeBound)) << name;
    EXPECT_LE(s.fast, s.storm) << name;
    std::printf("%s: %zu sectors, %zu bytes stored: fast %zu, exact %zu (+%.4f %%), StormLib %zu\n", name, s.sectors,
                s.raw, s.fast, s.exact,
                s.exact > 0 ? 100.0 * (static_cast<double>(s.fast) / static_cast<double>(s.exact) - 1) : 0.0, s.storm);
  }
  RecordProperty("sectors", static_cast<int>(all.sectors));
  RecordProperty("raw", static_cast<int>(all.raw));
  RecordProperty("fast", static_cast<int>(all.fast));
  RecordProperty("exact", static_cast<int>(all.exact));
  RecordProperty("stormlib", static_cast<int>(all.storm));

  if (!testsupport::nodeOraclesAvailable()) GTEST_SKIP() << "node oracles are not installed";
  const auto result = testsupport::runNodeOracle("implode_decode.js", oracleArgs);
  ASSERT_EQ(result.exitCode, 0) << result.output;
  for (std::size_t k = 0; k < oracleExpected.size(); ++k) {
    ASSERT_EQ(testsupport::readFileBytes(oracleArgs[2 * k + 1]), oracleExpected[k]) << "sector " << k << " of the sample";
  }
}

}  // namespace
