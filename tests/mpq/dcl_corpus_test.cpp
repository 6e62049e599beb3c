// The encoder on real map data: every file of the shared maps, cut into 4096-byte sectors as an
// archive stores them. A deterministic sample of the sectors keeps the run short under the
// sanitizers; bench_implode measures every sector.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "mpq/dcl_oracles.h"
#include "mpq/implode.h"
#include "support/shared_data.h"

namespace {

// One sector in this many (and always a map's first, which holds the scenario's start).
constexpr std::size_t sampleStep = 250;

TEST(ImplodeCorpus, SmallerThanStormLibAndDecodable) {
  const auto maps = testsupport::sharedMaps({".scm", ".scx"});
  if (maps.empty()) GTEST_SKIP() << testsupport::mapsMissingMessage();

  mpq::ImplodeOptions best;
  best.dictionaryBits = 0;
  best.chooseLiteralMode = true;
  std::size_t sectors = 0;
  std::size_t raw = 0;
  std::size_t ours = 0;
  std::size_t storm = 0;
  for (const auto& map : maps) {
    const auto all = dcltest::sectorsOf(dcltest::archiveFiles(map));
    for (std::size_t i = 0; i < all.size(); i += sampleStep) {
      const auto& sector = all[i];
      const auto stream = mpq::implode(sector, best);
      const auto stormStream = dcltest::stormImplode(sector);
      // StormLib's encoder picks one literal mode and dictionary; ours tries them all and parses
      // each optimally, so it never loses on a single sector.
      EXPECT_LE(stream.size(), stormStream.size()) << map << " sector " << i;
      const auto decoded = mpq::explode(stream, sector.size());
      ASSERT_TRUE(decoded.has_value()) << map << " sector " << i;
      ASSERT_EQ(*decoded, sector) << map << " sector " << i;
      const auto stormDecoded = dcltest::pklibExplode(stream);
      ASSERT_TRUE(stormDecoded.has_value()) << map << " sector " << i;
      ASSERT_EQ(*stormDecoded, sector) << map << " sector " << i;
      ++sectors;
      raw += sector.size();
      ours += stream.size();
      storm += stormStream.size();
    }
  }
  ASSERT_GT(sectors, 0u);
  EXPECT_LE(ours, storm);
  RecordProperty("sectors", static_cast<int>(sectors));
  RecordProperty("raw", static_cast<int>(raw));
  RecordProperty("ours", static_cast<int>(ours));
  RecordProperty("stormlib", static_cast<int>(storm));
  std::printf("%zu sectors, %zu bytes: ours %zu, StormLib %zu\n", sectors, raw, ours, storm);
}

}  // namespace
