// Terrain trimming and substitution, and verification code cleaning.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gamedata/game_data.h"
#include "optimiser/build_options.h"
#include "optimiser/terrain.h"
#include "scenario/scenario.h"

namespace shrinko2 {
namespace {

// The game tables the reductions of these tests read; each test sets what it needs.
GameData gameData;

using Tiles = std::vector<std::uint16_t>;

// Tile values are copied in the machine's byte order, two bytes each, which is also how terrain()
// reads them back.
std::vector<std::uint8_t> bytesOf(const Tiles& tiles) {
  std::vector<std::uint8_t> bytes(tiles.size() * 2);
  if (!tiles.empty()) std::memcpy(bytes.data(), tiles.data(), bytes.size());
  return bytes;
}

// Reads the result back through the tile count and also checks that the buffer was cut to match
// it. Every test that uses this helper therefore checks that both agree.
Tiles terrain(Scenario& scenario) {
  Tiles tiles(static_cast<std::size_t>(scenario.mtxmTileCount));
  EXPECT_EQ(scenario.mtxm.size(), tiles.size() * 2) << "the buffer is cut to the kept tiles";
  if (!tiles.empty()) std::memcpy(tiles.data(), scenario.mtxm.data(), tiles.size() * 2);
  return tiles;
}

void setTable(int tileset, const Tiles& table) {
  gameData.tilesetMap[static_cast<std::size_t>(tileset)].bytes = bytesOf(table);
  // The size is in bytes, not entries: a table of 3 values has size 6 and covers tile values 0 to
  // 2.
  gameData.tilesetMap[static_cast<std::size_t>(tileset)].size =
      static_cast<std::uint16_t>(table.size() * 2);
}

class TerrainTest : public ::testing::Test {
protected:
  Scenario scenario;
  SaveOptions saveOptions;

  // The game tables are shared by all tests in this file, so each test starts with them empty and
  // the earlier state is put back afterwards. With an empty table no value is replaced, so tests
  // that set none see their tiles unchanged.
  void SetUp() override {
    saved_ = gameData.tilesetMap;
    for (auto& table : gameData.tilesetMap) table = TilesetMap{};
  }
  void TearDown() override {
    gameData.tilesetMap = saved_;
  }

private:
  std::array<TilesetMap, kTilesetCount> saved_;
};

struct TerrainCase {
  const char* name;
  Tiles tiles;
  std::uint16_t width, height;
  bool trim;
  Tiles table;  // tileset 0's table
  Tiles expected;
};

TEST_F(TerrainTest, TrimsSubstitutesAndDropsTrailingZeros) {
  // A value is replaced only if it is below the table's entry count: with {7, 8, 9}, values 0 to 2
  // change and 3 stays. Trailing zeros are dropped after trimming and substitution, so {1, 2, 5},
  // whose 5 becomes 0, ends as {1, 2}.
  const std::vector<TerrainCase> cases = {
      {"trailing zeros go", {1, 2, 0, 3, 0, 0}, 3, 2, false, {}, {1, 2, 0, 3}},
      {"a terrain ending in a tile keeps its length", {0, 0, 5}, 3, 1, false, {}, {0, 0, 5}},
      {"all zeros leave no terrain", {0, 0, 0, 0}, 2, 2, false, {}, {}},
      {"no terrain stays none", {}, 2, 2, false, {}, {}},
      {"substitution", {0, 1, 2, 3}, 4, 1, false, {7, 8, 9}, {7, 8, 9, 3}},
      {"a two-byte table replaces value 0 only", {0, 1, 0}, 3, 1, false, {4}, {4, 1, 4}},
      {"a value the table turns into 0 at the end is dropped", {1, 2, 5}, 3, 1, false,
       {0, 1, 2, 3, 4, 0}, {1, 2}},
      {"a value equal to the entry count stays", {3, 2}, 2, 1, false, {9, 9, 9}, {3, 9}},
      // 4 x 3 = 12 tiles: the last row (4) and the five before it go, 3 remain.
      {"trim cuts the bottom row and five tiles more", Tiles(12, 1), 4, 3, true, {}, {1, 1, 1}},
      {"trim leaves a shorter terrain alone", {1, 2}, 4, 3, true, {}, {1, 2}},
      {"trim then drops zeros that end up last", {1, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 4}, 4, 3, true,
       {}, {1}},
      {"trim before substitution", {1, 1, 1, 6, 6, 6, 6, 6, 6, 6, 6, 6}, 4, 3, true,
       {0, 0, 0, 0, 0, 0, 2}, {}},
      {"trim of a one-row map leaves nothing", {1, 2, 3}, 3, 1, true, {}, {}},
      {"trim with no dimensions leaves nothing", {1, 2, 3}, 0, 0, true, {}, {}},
  };
  // The trim limit is area minus width minus 5. For 3 x 1 that is 3 - 3 - 5, below zero, and for a
  // map without dimensions it is -5, so the limit has to stop at 0 and not wrap to a huge unsigned
  // count.
  for (const TerrainCase& c : cases) {
    SCOPED_TRACE(c.name);
    scenario = Scenario{};
    scenario.mtxm = bytesOf(c.tiles);
    scenario.mtxmTileCount = static_cast<std::int32_t>(c.tiles.size());
    scenario.dim = {c.width, c.height};
    // The area is stored separately from the dimensions and has to match them, because the cases
    // set both by hand.
    scenario.dimArea = static_cast<std::uint32_t>(c.width) * c.height;
    saveOptions.TrimMTXM = c.trim ? 1 : 0;
    // Sets the table even when the case has none, which clears the one left by the case before.
    setTable(0, c.table);
    normaliseTerrain(scenario, gameData, saveOptions);
    EXPECT_EQ(terrain(scenario), c.expected);
  }
}

TEST_F(TerrainTest, FullSixtyFourSquareMapWithTrimKeeps4027Tiles) {
  saveOptions.TrimMTXM = 1;
  scenario.dim = {64, 64};
  scenario.dimArea = 64 * 64;
  // The tile value is not 0 and no table is set, so nothing is lost as a trailing zero and the
  // count shows the trim alone: 4096 - 64 - 5 = 4027.
  scenario.mtxm = bytesOf(Tiles(64 * 64, 0x10));
  scenario.mtxmTileCount = 64 * 64;
  normaliseTerrain(scenario, gameData, saveOptions);
  EXPECT_EQ(scenario.mtxmTileCount, 64 * 64 - 64 - 5);
}

TEST_F(TerrainTest, UsesTheTableOfTheLowThreeBitsOfTheTileset) {
  setTable(4, {0, 40});
  setTable(3, {0, 30});
  // 0x0104 has 4 in its low three bits, so tile 1 becomes 40. Table 3 holds a different value to
  // expose a wrong choice, and using the full number as an index would run past the tables.
  scenario.era = 0x0104;
  scenario.mtxm = bytesOf({1});
  scenario.mtxmTileCount = 1;
  normaliseTerrain(scenario, gameData, saveOptions);
  EXPECT_EQ(terrain(scenario), Tiles{40});
}

TEST_F(TerrainTest, IgnoresAnOddTrailingByteAndACountPastTheBuffer) {
  scenario.mtxm = {1, 0, 2, 0, 3, 0, 9};  // 7 bytes: 3 tiles and a stray byte
  scenario.mtxmTileCount = 3;
  normaliseTerrain(scenario, gameData, saveOptions);
  EXPECT_EQ(terrain(scenario), (Tiles{1, 2, 3}));

  scenario.mtxm = bytesOf({5, 6});
  // The count claims 1000 tiles but the buffer holds 2. The buffer decides, so the count comes
  // down to 2 and nothing is read past the end.
  scenario.mtxmTileCount = 1000;
  normaliseTerrain(scenario, gameData, saveOptions);
  EXPECT_EQ(terrain(scenario), (Tiles{5, 6}));
}

// --- Verification code ------------------------------------------------------------------------

std::uint32_t seed(Scenario& scenario, int i) {
  std::uint32_t value;
  std::memcpy(&value, scenario.vcod.data() + 4 * i, 4);
  return value;
}

// Gives every seed a different value that is not 0, so a cleared seed can be told from a kept one.
// The last product, for i = 255, wraps to 0x01010100 and is still not 0.
void fillSeeds(Scenario& scenario) {
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t value = 0x01010101u * static_cast<std::uint32_t>(i + 1);
    std::memcpy(scenario.vcod.data() + 4 * i, &value, 4);
  }
}

std::vector<int> keptSeeds(Scenario& scenario) {
  std::vector<int> kept;
  for (int i = 0; i < 256; ++i) {
    if (seed(scenario, i) != 0) kept.push_back(i);
  }
  return kept;
}

TEST_F(TerrainTest, VerificationSeedsStayOnlyForPlayerBytes) {
  struct Case {
    const char* name;
    std::array<std::uint8_t, 12> ownr, side;
    std::array<std::uint8_t, 8> forces;
    bool withForces;
    std::vector<int> kept;
  };
  // A seed stays if its index appears as a byte in OWNR or SIDE, or in the eight force bytes when
  // these are asked for. Seed 0 stays in any case. In the first case the force bytes 1, 2 and 3
  // are ignored, so only 0 and 5 remain.
  const std::vector<Case> cases = {
      {"melee slots", {5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
       {0, 1, 2, 3, 0, 0, 0, 0}, false, {0, 5}},
      {"seed 0 is kept without a 0 byte", {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
       {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6}, {6, 6, 6, 6, 6, 6, 6, 6}, false, {0, 6}},
      {"forces count only when asked", {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
       {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6}, {1, 2, 3, 6, 6, 6, 6, 200}, true, {0, 1, 2, 3, 6, 200}},
      {"bytes 9-12 of OWNR and SIDE count", {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 255},
       {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7}, {6, 6, 6, 6, 6, 6, 6, 6}, false, {0, 6, 7, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scenario = Scenario{};
    fillSeeds(scenario);
    scenario.ownr = c.ownr;
    scenario.side = c.side;
    std::memcpy(scenario.forc.data(), c.forces.data(), 8);
    // If more than the first eight bytes of the section were read, seeds 9 and 10 would be kept
    // and the comparison below would fail.
    scenario.forc[8] = 9;  // force names and flags are not player bytes
    scenario.forc[16] = 10;
    cleanVerificationCode(scenario, c.withForces);
    EXPECT_EQ(keptSeeds(scenario), c.kept);
    // Kept seeds must also be unchanged, not merely different from 0.
    for (int i : c.kept) EXPECT_EQ(seed(scenario, i), 0x01010101u * static_cast<std::uint32_t>(i + 1));
  }
}

TEST_F(TerrainTest, VerificationOperationsThreeToFiveBecomeThree) {
  const std::uint8_t operations[16] = {0, 1, 2, 3, 4, 5, 6, 7, 255, 5, 4, 3, 2, 1, 0, 8};
  const std::uint8_t expected[16] = {0, 1, 2, 3, 3, 3, 6, 7, 255, 3, 3, 3, 2, 1, 0, 8};
  // The 16 operation bytes follow the 256 seeds of 4 bytes each, at 256 * 4 = 1024. Their
  // neighbours 2 and 6 are included to show that the range 3 to 5 is exact at both ends.
  std::memcpy(scenario.vcod.data() + 1024, operations, 16);
  cleanVerificationCode(scenario, false);
  EXPECT_EQ(std::memcmp(scenario.vcod.data() + 1024, expected, 16), 0);
}

}  // namespace
}  // namespace shrinko2
