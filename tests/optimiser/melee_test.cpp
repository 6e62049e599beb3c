// The melee scenario builder: its rules on small scenarios, and every scenario of the shared
// maps rebuilt in every melee mode, checked against the size estimate and against bw-chk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "gamedata/game_data.h"
#include "mpq/reader.h"
#include "optimiser/build_options.h"
#include "optimiser/melee_builder.h"
#include "optimiser/units.h"
#include "scenario/chk_reader.h"
#include "scenario/chk_writer.h"
#include "scenario/output_sections.h"
#include "scenario/scenario.h"
#include "support/shared_data.h"
#include "support/stormlib/stormlib_files.h"

namespace shrinko2 {
namespace {

// The game tables the reductions of these tests read; each test sets what it needs.
GameData gameData;

// One section of a written image. The id keeps its padding, so look-ups need "VER " or "STR " with
// the trailing space.
struct Section {
  std::string id;
  std::vector<std::uint8_t> body;
};

// Splits a written image into its sections; fails the test when the framing does not add up to
// exactly the image.
std::vector<Section> sectionsOf(const std::vector<std::uint8_t>& bytes, std::size_t length) {
  std::vector<Section> sections;
  std::size_t at = 0;
  while (at < length) {
    // A header is 8 bytes, four of id and four of body length. This check must come before the
    // length is read and also keeps the subtraction below from wrapping.
    if (length - at < 8) {
      ADD_FAILURE() << "a section header is cut short at " << at;
      break;
    }
    std::uint32_t size;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    // Compares with what is left after the header. On a failure the loop ends and the sections
    // found so far are returned, so the caller's other checks still run.
    if (size > length - at - 8) {
      ADD_FAILURE() << "a section body runs past the written length at " << at;
      break;
    }
    Section section;
    section.id.assign(reinterpret_cast<const char*>(bytes.data() + at), 4);
    section.body.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
    sections.push_back(std::move(section));
    at += 8 + size;
  }
  return sections;
}

std::vector<std::string> idsOf(const std::vector<Section>& sections) {
  std::vector<std::string> ids;
  for (const Section& s : sections) ids.push_back(s.id);
  return ids;
}

// Returns the first section with the id, or null when there is none. The pointer leads into the
// given vector and is good only as long as that vector is unchanged.
const Section* find(const std::vector<Section>& sections, const std::string& id) {
  for (const Section& s : sections) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// The full list is compared, so a missing, extra or moved section fails. Sections without content
// are still written with an empty body and belong in the list.
const std::vector<std::string> kMeleeOrder = {"VER ", "VCOD", "OWNR", "ERA ", "DIM ", "SIDE",
                                              "MTXM", "UNIT", "THG2", "STR ", "SPRP", "FORC"};

std::vector<std::string> expectedOrder(int mode) {
  std::vector<std::string> ids = kMeleeOrder;
  // Mode 2 is the one mode here that writes the colour table, and it comes last.
  if (mode == 2) ids.push_back("COLR");
  return ids;
}

// Result of one run of the builder. With a negative length, bytes and sections stay empty, so
// tests check length before looking into them.
struct Build {
  std::uint32_t estimate = 0;
  std::int32_t length = 0;
  std::vector<std::uint8_t> bytes;  // the written image, cut to its length
  std::vector<Section> sections;
};

// Runs the melee builder on the scenario as it stands, into an image of the estimated size.
Build buildMelee(SaveOptions& saveOptions, Scenario& scenario, int mode) {
  Build build;
  // The estimate is taken before the build, because the build reduces the scenario in place and a
  // later estimate would describe the reduced one.
  build.estimate = estimateBuildSize(static_cast<BuildMode>(mode), scenario);
  ChkImage image;
  // The image is exactly as large as the estimate, so an estimate that is too low makes the build
  // fail. The nonzero filler keeps a skipped byte from passing as a written zero.
  image.bytes.assign(build.estimate, 0xCD);
  build.length = buildMeleeScenario(scenario, image, static_cast<BuildMode>(mode), gameData, saveOptions);
  if (build.length >= 0) {
    build.bytes.assign(image.bytes.begin(), image.bytes.begin() + build.length);
    // The image may be longer than what was written; the length keeps the filler behind it from
    // being read as sections.
    build.sections = sectionsOf(image.bytes, static_cast<std::size_t>(build.length));
  }
  return build;
}

std::vector<UnitRecord> unitsOf(const Section& section) {
  // A trailing part of a record is left out by the division. The copy relies on UnitRecord being
  // exactly the 36 bytes of a stored unit.
  std::vector<UnitRecord> units(section.body.size() / sizeof(UnitRecord));
  if (!units.empty()) std::memcpy(units.data(), section.body.data(), units.size() * 36);
  return units;
}

// Reads a little-endian value without a range check; at + 1 must lie inside the vector.
std::uint16_t u16At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// A unit for the tests, identified in the output by its x position, since its owner may be
// renumbered.
UnitRecord unit(std::uint16_t type, std::uint8_t owner, std::uint16_t x) {
  UnitRecord u{};
  u.x = x;
  u.y = 32;
  u.unitType = type;
  u.owner = owner;
  u.hitPoints = 100;
  u.validFields = 0x1F;
  return u;
}

// Keeps the raw records and unitCount in step, as the scenario stores them separately. An empty
// list skips the copy, because memcpy must not be given a null pointer.
void setUnits(Scenario& scenario, const std::vector<UnitRecord>& units) {
  scenario.unit.resize(units.size() * sizeof(UnitRecord));
  if (!units.empty()) std::memcpy(scenario.unit.data(), units.data(), scenario.unit.size());
  scenario.unitCount = static_cast<std::int32_t>(units.size());
}

void setStrings(Scenario& scenario, const std::vector<std::string>& texts) {
  StringTable& table = scenario.str;
  table.count = static_cast<std::uint16_t>(texts.size());
  table.strings.assign(texts.begin(), texts.end());
  table.offsets.assign(texts.size(), 0);
  // String numbers start at 1 and 0 means no string, so the tables indexed by number need one
  // entry more than there are texts.
  table.used.assign(texts.size() + 1, 0);
  table.newNumber.assign(texts.size() + 1, 0);
}

// A small Brood War scenario with something of everything the melee build keeps or drops.
void smallScenario(Scenario& scenario) {
  scenario = Scenario{};
  scenario.ver = 205;
  scenario.era = 4;
  scenario.dim = {4, 4};
  scenario.dimArea = 16;
  // The pattern leaves none of the 256 seeds zero, so a seed that is zero after the build was
  // cleared by it.
  for (int i = 0; i < 1040; ++i) scenario.vcod[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + 1);
  scenario.ownr = {6, 6, 5, 6, 0, 0, 0, 0, 7, 7, 7, 7};
  scenario.side = {0, 1, 2, 6, 0, 0, 0, 0, 7, 7, 7, 4};
  // Neither the default order nor zeros, so a colour table that is replaced or reordered shows.
  scenario.colr = {7, 6, 5, 4, 3, 2, 1, 0};
  std::vector<std::uint16_t> tiles(16);
  for (std::size_t i = 0; i < tiles.size(); ++i) tiles[i] = static_cast<std::uint16_t>(0x100 + i);
  // The last tile is zero so that the build has a trailing tile to cut.
  tiles[15] = 0;
  scenario.mtxm.resize(32);
  std::memcpy(scenario.mtxm.data(), tiles.data(), 32);
  scenario.mtxmTileCount = 16;
  // Owners 3 and 1 have start locations, in that order, with gaps between them, so both the
  // renumbering of players and the order of the units become visible.
  setUnits(scenario, {unit(214, 3, 10), unit(0, 0, 20), unit(176, 11, 30), unit(214, 1, 40),
            unit(89, 11, 50)});
  scenario.thg2.resize(20);
  const DoodadRecord doodads[2] = {{5, 1, 2, 4, 0, kDoodadSprite}, {6, 3, 4, 2, 0, 0}};
  std::memcpy(scenario.thg2.data(), doodads, 20);
  scenario.thg2Count = 2;
  setStrings(scenario, {"unused", "Desc", "Name"});
  // The name is string 3 and the description string 2; string 1 has no user and must disappear,
  // which forces new numbers for the other two.
  scenario.sprp = {3, 2};
}

// Gives each test a fresh scenario and fresh options. The game tables are one object shared by the
// whole file, so SetUp saves the tileset tables and empties them, and TearDown puts them back;
// without that, a table filled by one test would alter the tiles of the next.
class MeleeTest : public ::testing::Test {
protected:
  Scenario scenario;
  SaveOptions saveOptions;

  void SetUp() override {
    savedTables_ = gameData.tilesetMap;
    for (auto& table : gameData.tilesetMap) table = TilesetMap{};
  }
  void TearDown() override {
    gameData.tilesetMap = savedTables_;
  }

private:
  std::array<TilesetMap, kTilesetCount> savedTables_;
};

// The input version is 205; mode 1 writes 59 and the other three write 205. FORC must be present
// with an empty body.
TEST_F(MeleeTest, SectionOrderVersionAndColoursPerMode) {
  struct Case {
    int mode;
    std::uint16_t version;
  };
  for (const Case& c : {Case{0, 205}, Case{1, 59}, Case{2, 205}, Case{7, 205}}) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    // The scenario is set up again for each mode, since the previous build has already reduced it.
    smallScenario(scenario);
    const Build build = buildMelee(saveOptions, scenario, c.mode);
    ASSERT_GE(build.length, 0);
    EXPECT_LE(static_cast<std::uint32_t>(build.length), build.estimate);
    EXPECT_EQ(idsOf(build.sections), expectedOrder(c.mode));
    EXPECT_EQ(u16At(build.sections[0].body, 0), c.version);
    EXPECT_TRUE(find(build.sections, "FORC")->body.empty());
    if (c.mode == 2) {
      // The colours are written as read, not moved with the renumbered players.
      EXPECT_EQ(build.sections.back().body, (std::vector<std::uint8_t>{7, 6, 5, 4, 3, 2, 1, 0}));
    }
  }
}

// The version follows the mode and not the input: mode 2 writes 205 for a scenario that was read
// as 59.
TEST_F(MeleeTest, ScenarioVersion59GainsBroodWarVersionInModeTwo) {
  smallScenario(scenario);
  scenario.ver = 59;
  std::memset(scenario.colr.data(), 0, 8);  // no COLR in the input: written as zeros
  const Build build = buildMelee(saveOptions, scenario, 2);
  EXPECT_EQ(u16At(build.sections[0].body, 0), 205);
  EXPECT_EQ(build.sections.back().id, "COLR");
  EXPECT_EQ(build.sections.back().body, std::vector<std::uint8_t>(8, 0));
}

// Owners below 8 with a start location are sorted and take slots from 0 upwards. For owners 7 and
// 2, owner 2 takes slot 0 and owner 7 slot 1, so the written start locations, still in input
// order, show 1 and 0. Taken slots get 5 in OWNR and the rest 0.
TEST_F(MeleeTest, PlayersOwningStartLocationsTakeTheFirstSlots) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> startOwners;
    std::vector<std::uint8_t> ownr;          // all twelve
    std::vector<std::uint8_t> writtenOwners; // of the written start locations, in order
  };
  const std::vector<Case> cases = {
      {"players 1, 2 and 4", {0, 1, 3}, {5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2}},
      {"players 2 and 4", {1, 3}, {5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1}},
      {"order of the units does not matter", {7, 2}, {5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0}},
      {"two start locations of one player count once", {2, 2}, {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 0}},
      {"player 9 takes no slot but keeps its start location", {8, 4},
       {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {8, 0}},
      {"all eight", {7, 6, 5, 4, 3, 2, 1, 0}, {5, 5, 5, 5, 5, 5, 5, 5, 0, 0, 0, 0},
       {7, 6, 5, 4, 3, 2, 1, 0}},
      {"none", {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    smallScenario(scenario);
    std::vector<UnitRecord> units;
    std::uint16_t x = 0;
    // Stepping x by 32 gives every start location its own position, even when two belong to one
    // player.
    for (std::uint8_t owner : c.startOwners) units.push_back(unit(214, owner, x += 32));
    units.push_back(unit(0, 5, 500));  // a player unit: dropped, takes no slot
    setUnits(scenario, units);
    const Build build = buildMelee(saveOptions, scenario, 1);
    ASSERT_GE(build.length, 0);
    EXPECT_EQ(find(build.sections, "OWNR")->body, c.ownr);
    // SIDE is 5 in all twelve slots, whatever races the scenario held.
    EXPECT_EQ(find(build.sections, "SIDE")->body, std::vector<std::uint8_t>(12, 5));
    std::vector<std::uint8_t> owners;
    for (const UnitRecord& u : unitsOf(*find(build.sections, "UNIT"))) owners.push_back(u.owner);
    EXPECT_EQ(owners, c.writtenOwners);
  }
}

TEST_F(MeleeTest, VerificationCodeKeepsOnlySeedsZeroAndFive) {
  smallScenario(scenario);
  setUnits(scenario, {});
  const Build build = buildMelee(saveOptions, scenario, 1);
  const std::vector<std::uint8_t>& vcod = find(build.sections, "VCOD")->body;
  ASSERT_EQ(vcod.size(), 1040u);
  // The seeds fill the first 1024 of the 1040 bytes as 256 values of four bytes.
  for (int i = 0; i < 256; ++i) {
    std::uint32_t seed;
    std::memcpy(&seed, vcod.data() + 4 * i, 4);
    if (i == 0 || i == 5) {
      EXPECT_NE(seed, 0u) << i;
    } else {
      EXPECT_EQ(seed, 0u) << i;
    }
  }
}

TEST_F(MeleeTest, TilesetIsWrittenWithItsLowThreeBits) {
  smallScenario(scenario);
  // 0x0104 & 7 = 4, so table 4 is the one that must be used and 4 the value written.
  scenario.era = 0x0104;
  // The substitution uses the same masked tileset.
  gameData.tilesetMap[4].bytes = {0, 0};
  // The size counts bytes, not entries: this table has a single entry, for tile value 0. Tiles
  // beyond it have no substitute.
  gameData.tilesetMap[4].size = 2;
  const Build build = buildMelee(saveOptions, scenario, 1);
  EXPECT_EQ(u16At(find(build.sections, "ERA ")->body, 0), 4);
}

TEST_F(MeleeTest, TerrainUnitsDoodadsAndStringsAreReduced) {
  smallScenario(scenario);
  const Build build = buildMelee(saveOptions, scenario, 1);
  // 15 tiles: the trailing zero tile goes.
  EXPECT_EQ(find(build.sections, "MTXM")->body.size(), 30u);
  EXPECT_EQ(find(build.sections, "DIM ")->body, (std::vector<std::uint8_t>{4, 0, 4, 0}));
  // Start locations of players 4 and 2, then the mineral and the critter; the marine is gone.
  const std::vector<UnitRecord> units = unitsOf(*find(build.sections, "UNIT"));
  // The input order is kept: the units at 10, 30, 40 and 50 remain and the one at 20 is gone.
  // Start location owners 3 and 1 become 1 and 0, the lower old number getting the lower slot.
  ASSERT_EQ(units.size(), 4u);
  EXPECT_EQ(units[0].x, 10);
  EXPECT_EQ(units[0].owner, 1);
  EXPECT_EQ(units[1].x, 30);
  EXPECT_EQ(units[2].x, 40);
  EXPECT_EQ(units[2].owner, 0);
  EXPECT_EQ(units[3].x, 50);
  // The sprite stays, the player's doodad unit goes.
  EXPECT_EQ(find(build.sections, "THG2")->body.size(), 10u);
  // Strings: "Desc" (old 2) then "Name" (old 3); SPRP rewritten to match.
  const std::vector<std::uint8_t> str = {2, 0, 6, 0, 11, 0, 'D', 'e', 's', 'c', 0,
                                         'N', 'a', 'm', 'e', 0};
  // The count word and two offset words take 6 bytes, so the first text starts at 6; "Desc" with
  // its final zero takes 5 more, which puts the second at 11.
  EXPECT_EQ(find(build.sections, "STR ")->body, str);
  // The name number comes first: name 2, description 1, both little-endian.
  EXPECT_EQ(find(build.sections, "SPRP")->body, (std::vector<std::uint8_t>{2, 0, 1, 0}));
}

TEST_F(MeleeTest, DelNameLeavesOnlyTheDescription) {
  smallScenario(scenario);
  saveOptions.DelName = 1;
  const Build build = buildMelee(saveOptions, scenario, 1);
  // The name number becomes 0 and its text leaves the table as well. With one offset word the
  // description starts at byte 4.
  EXPECT_EQ(find(build.sections, "SPRP")->body, (std::vector<std::uint8_t>{0, 0, 1, 0}));
  EXPECT_EQ(find(build.sections, "STR ")->body,
            (std::vector<std::uint8_t>{1, 0, 4, 0, 'D', 'e', 's', 'c', 0}));
}

// Builds the same scenario twice, the second time with triggers, briefing, locations, settings,
// forces and fog filled in. Comparing the whole images shows that nothing from those sections gets
// into a melee build.
TEST_F(MeleeTest, TriggersLocationsAndSettingsDoNotChangeTheOutput) {
  smallScenario(scenario);
  const Build plain = buildMelee(saveOptions, scenario, 2);

  // A new start, because the first build has changed the scenario; otherwise the two runs would
  // not have the same input.
  smallScenario(scenario);
  scenario.trig.assign(2 * 2400, 0x11);
  scenario.trigCount = 2;
  scenario.mbrf.assign(2400, 0x22);
  scenario.mbrfCount = 1;
  scenario.mrgn.fill(0x33);
  scenario.mrgnExtended = true;
  scenario.uprp.fill(0x44);
  scenario.puni.fill(1);
  scenario.unis.fill(0);
  scenario.unixSection.fill(0);
  scenario.upgr.fill(2);
  scenario.ptec.fill(3);
  scenario.forc = {0, 1, 2, 3, 0, 1, 2, 3, 1, 0, 2, 0, 3, 0, 0, 0, 1, 2, 3, 4};
  scenario.mask.assign(16, 0xFF);
  scenario.maskSize = 16;
  const Build busy = buildMelee(saveOptions, scenario, 2);
  EXPECT_EQ(busy.bytes, plain.bytes);
}

// The smallest scenario: one terrain tile and nothing else. The estimate allows 10 bytes for
// STR, which the empty table takes: its count word, which validators require, and no strings.
TEST_F(MeleeTest, SmallestScenarioFillsItsEstimateExactly) {
  scenario.mtxm = {1, 0};
  scenario.mtxmTileCount = 1;
  const Build build = buildMelee(saveOptions, scenario, 1);
  // Twelve headers make 96 bytes. The bodies are VER 2, VCOD 1040, OWNR 12, ERA 2, DIM 4, SIDE 12,
  // MTXM 2, STR 2 and SPRP 4, which is 1080, with UNIT, THG2 and FORC empty. Together that is
  // 1176.
  EXPECT_EQ(build.estimate, 1176u);
  EXPECT_EQ(build.length, 1176);
  EXPECT_EQ(find(build.sections, "STR ")->body, (std::vector<std::uint8_t>{0, 0}));
}

TEST_F(MeleeTest, TooSmallAnImageIsAFailureNotACutScenario) {
  smallScenario(scenario);
  ChkImage image;
  image.bytes.resize(1100);  // VCOD and the headers alone need more
  // Running out of room is reported both by the result -1 and by the overflow flag of the image.
  EXPECT_EQ(buildMeleeScenario(scenario, image, BuildMode::MeleeStarCraft, gameData, saveOptions), -1);
  EXPECT_TRUE(image.overflow);
}

// The scenario is deliberately not set up again between the builds. The second one starts from
// renumbered players and strings, and must find nothing more to change.
TEST_F(MeleeTest, BuildingTheReducedScenarioAgainGivesTheSameImage) {
  smallScenario(scenario);
  const Build first = buildMelee(saveOptions, scenario, 2);
  const Build second = buildMelee(saveOptions, scenario, 2);
  EXPECT_EQ(second.bytes, first.bytes);
  EXPECT_LE(static_cast<std::uint32_t>(second.length), second.estimate);
}

// --- Every scenario of the shared maps ---------------------------------------------------------

struct CorpusScenario {
  std::string name;  // path below the maps folder
  std::vector<std::uint8_t> bytes;
};

// The scenario as this program's own reader finds it, for the archives StormLib refuses (the
// protected maps the game reads all the same).
std::vector<std::uint8_t> scenarioFromArchiveOurWay(const std::filesystem::path& path) {
  // An archive that cannot be opened and one without a readable scenario both give an empty
  // result; the error text is dropped, since the caller just passes over such maps.
  std::string error;
  auto archive = mpq::Archive::open(testsupport::readFileBytes(path), error);
  if (!archive) return {};
  auto bytes = archive->read("staredit\\scenario.chk", error);
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// Every bare scenario, and the scenario of every archive StormLib or our reader can read.
const std::vector<CorpusScenario>& corpus() {
  // Filled on the first call and kept for the whole run, so the tests share one reading of the
  // maps and may hold pointers to its elements.
  static const std::vector<CorpusScenario> scenarios = [] {
    std::vector<CorpusScenario> out;
    const std::filesystem::path root = testsupport::sharedDir() / "maps";
    for (const auto& path : testsupport::sharedMaps({".chk", ".scm", ".scx"})) {
      CorpusScenario s;
      s.name = std::filesystem::relative(path, root).string();
      std::string extension = path.extension().string();
      // The extension is compared in lower case. The cast to unsigned char is needed because
      // tolower is undefined for negative values.
      for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const bool bare = extension == ".chk";
      s.bytes = bare ? testsupport::readFileBytes(path) : testsupport::stormScenario(path);
      // Our own reader is a second try for archives alone; a bare file that comes back empty has
      // no other way to be read.
      if (s.bytes.empty() && !bare) s.bytes = scenarioFromArchiveOurWay(path);
      if (!s.bytes.empty()) out.push_back(std::move(s));
    }
    return out;
  }();
  return scenarios;
}

// Tileset tables for the corpus: every tile value becomes the first tile of its group, which
// changes most tiles of a real map.
class MeleeCorpusTest : public MeleeTest {
protected:
  void SetUp() override {
    // The base version must run first: it saves the tables that TearDown restores, and it would
    // empty these if it ran afterwards.
    MeleeTest::SetUp();
    for (auto& table : gameData.tilesetMap) {
      table.bytes.resize(2 * 4096);
      for (std::uint16_t v = 0; v < 4096; ++v) {
        // Clears the low four bits, the place within a group of 16 tiles: 0x0123 becomes 0x0120.
        const std::uint16_t substitute = v & 0xFFF0;
        std::memcpy(table.bytes.data() + 2 * v, &substitute, 2);
      }
      table.size = static_cast<std::uint16_t>(table.bytes.size());
    }
  }
};

TEST_F(MeleeCorpusTest, EveryScenarioFitsItsEstimateInEveryMeleeMode) {
  if (corpus().empty()) GTEST_SKIP() << testsupport::mapsMissingMessage();
  RecordProperty("scenarios", static_cast<int>(corpus().size()));
  for (const CorpusScenario& s : corpus()) {
    // Mode 2 also with both options on: the largest output and the most cutting.
    for (auto [mode, trim] : {std::pair{0, 0}, {1, 0}, {2, 0}, {2, 1}}) {
      {
        SCOPED_TRACE(s.name + " mode " + std::to_string(mode) + " trim " + std::to_string(trim));
        // The one trim value switches both options, so the pair {2, 1} means mode 2 with both on.
        saveOptions.TrimMTXM = trim;
        saveOptions.DelName = trim;
        // The scenario is read again for each mode, as the last build left it reduced.
        readScenario(scenario, s.bytes);
        const Build build = buildMelee(saveOptions, scenario, mode);
        ASSERT_GE(build.length, 0);
        EXPECT_LE(static_cast<std::uint32_t>(build.length), build.estimate);
        // Headers and bodies must add up to the reported length, which also catches an image where
        // the splitting stopped early.
        std::size_t sum = 0;
        for (const Section& section : build.sections) sum += 8 + section.body.size();
        EXPECT_EQ(sum, static_cast<std::size_t>(build.length));
        EXPECT_EQ(idsOf(build.sections), expectedOrder(mode));
      }
    }
  }
}

// What bw-chk reads from a scenario, as the oracle script prints it.
using Summary = nlohmann::json;

// Positions are compared without owners, because the build renumbers players. A multiset ignores
// order but still counts two start locations on the same spot. The highest player is zero based
// and included.
std::multiset<std::tuple<int, int>> startPositions(const Summary& summary, int highestPlayer) {
  std::multiset<std::tuple<int, int>> out;
  for (const auto& s : summary["startLocations"]) {
    if (s["player"].get<int>() <= highestPlayer) out.insert({s["x"].get<int>(), s["y"].get<int>()});
  }
  return out;
}

std::multiset<std::tuple<int, int, int, long long>> resources(const Summary& summary) {
  // Position, unit type and amount together identify a resource. The amount is held in 64 bits so
  // that a large unsigned 32-bit value does not turn negative.
  std::multiset<std::tuple<int, int, int, long long>> out;
  for (const auto& r : summary["resources"]) {
    out.insert({r["x"].get<int>(), r["y"].get<int>(), r["unitId"].get<int>(),
                r["amount"].get<long long>()});
  }
  return out;
}

TEST_F(MeleeCorpusTest, BwChkAcceptsEveryRebuiltScenarioAndSeesTheSameMap) {
  if (corpus().empty()) GTEST_SKIP() << testsupport::mapsMissingMessage();
  if (!testsupport::nodeOraclesAvailable()) GTEST_SKIP() << "node oracles are not installed";

  // Write each original and its mode 1 and mode 2 rebuilds, then ask bw-chk about all at once.
  testsupport::TempDir dir;
  // Ties a map to the files written for it. The source points into the list from corpus(), which
  // lives until the program ends.
  struct Entry {
    const CorpusScenario* source;
    std::string original;
    std::string rebuilt[2];
    Dimensions dim;
    int tileset = 0;
  };
  std::vector<Entry> entries;
  std::vector<std::string> files;
  for (const CorpusScenario& s : corpus()) {
    Entry e;
    e.source = &s;
    // A running number as file name avoids clashes between maps of the same name in different
    // folders.
    const std::string stem = std::to_string(entries.size());
    e.original = (dir / (stem + ".chk")).string();
    testsupport::writeFileBytes(e.original, s.bytes);
    files.push_back(e.original);
    for (int mode : {1, 2}) {
      readScenario(scenario, s.bytes);
      // Size and tileset come from our own reading, before the build, so they can be checked even
      // when bw-chk refuses the original.
      e.dim = scenario.dim;
      e.tileset = scenario.era & 7;
      const Build build = buildMelee(saveOptions, scenario, mode);
      ASSERT_GE(build.length, 0) << s.name;
      // Modes 1 and 2 go to elements 0 and 1.
      e.rebuilt[mode - 1] = (dir / (stem + "-" + std::to_string(mode) + ".chk")).string();
      testsupport::writeFileBytes(e.rebuilt[mode - 1], build.bytes);
      files.push_back(e.rebuilt[mode - 1]);
    }
    entries.push_back(e);
  }

  const testsupport::CommandResult run = testsupport::runNodeOracle("bw_chk_validate.js", files);
  // Exit code -1 ends the test here; with another code the output itself decides, through the
  // checks below.
  ASSERT_NE(run.exitCode, -1) << run.output;
  // The summary is the last line the script prints.
  std::string lastLine = run.output;
  while (!lastLine.empty() && lastLine.back() == '\n') lastLine.pop_back();
  // Everything after the last line break, or the whole output when there is none.
  lastLine = lastLine.substr(lastLine.rfind('\n') == std::string::npos ? 0 : lastLine.rfind('\n') + 1);
  // Parsing without exceptions gives a value that is not an array when the text is malformed, so
  // the next check fails and shows the output.
  const Summary all = Summary::parse(lastLine, nullptr, false);
  ASSERT_TRUE(all.is_array()) << run.output.substr(0, 2000);
  std::map<std::string, Summary> byFile;
  // Summaries are found by file path, not by position, so the script has to report each path as it
  // was passed.
  for (const auto& summary : all) byFile[summary["file"].get<std::string>()] = summary;

  int originalsRefused = 0;
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.source->name);
    const Summary& original = byFile.at(e.original);
    for (const std::string& rebuiltFile : e.rebuilt) {
      const Summary& rebuilt = byFile.at(rebuiltFile);
      // A rebuilt scenario must be accepted even if its original was refused; the comparisons
      // further down need both.
      ASSERT_TRUE(rebuilt["ok"].get<bool>()) << rebuilt.dump();
      EXPECT_EQ(rebuilt["width"].get<int>(), e.dim.width);
      EXPECT_EQ(rebuilt["height"].get<int>(), e.dim.height);
      EXPECT_EQ(rebuilt["tileset"].get<int>(), e.tileset);
      if (!original["ok"].get<bool>()) continue;  // compared with our own reading only
      EXPECT_EQ(rebuilt["title"], original["title"]);
      EXPECT_EQ(rebuilt["description"], original["description"]);
      // Start locations of players 1-9 stay where they were; resources stay with their amounts.
      EXPECT_EQ(startPositions(rebuilt, 11), startPositions(original, 8));
      EXPECT_EQ(resources(rebuilt), resources(original));
      std::set<int> startPlayers;
      for (const auto& s : original["startLocations"]) {
        if (s["player"].get<int>() <= 7) startPlayers.insert(s["player"].get<int>());
      }
      // Several start locations of one player count once, and player 9 and above are left out,
      // matching the way the builder hands out slots.
      EXPECT_EQ(rebuilt["meleePlayers"].get<std::size_t>(), startPlayers.size());
    }
    if (!original["ok"].get<bool>()) ++originalsRefused;
  }
  RecordProperty("originals_refused_by_bw_chk", originalsRefused);
}

// --- The command line ---------------------------------------------------------------------------

TEST_F(MeleeTest, CommandLineRebuildsAFileAndReportsBothSizes) {
  testsupport::TempDir dir;
  // A scenario image made by the builder itself, with its player units and strings.
  smallScenario(scenario);
  ChkImage input;
  input.bytes.resize(estimateBuildSize(BuildMode::MeleeAny, scenario));
  ASSERT_GE(buildMeleeScenario(scenario, input, BuildMode::MeleeAny, gameData, saveOptions), 0);
  // Cuts the image to the bytes actually written; the unused rest of the estimate would otherwise
  // end up in the input file.
  input.bytes.resize(static_cast<std::size_t>(input.position));
  testsupport::writeFileBytes(dir / "in.chk", input.bytes);

  // Without game data the melee build still runs (no tile is substituted) and says so.
  const auto run = testsupport::runCommand(
      {testsupport::cliPath(), "chk", "rebuild", (dir / "in.chk").string(),
       (dir / "out.chk").string(), "--mode", "2", "--del-name", "--trim-mtxm", "--game-data",
       (dir / "no-such-archive.mpq").string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("not substituted"), std::string::npos) << run.output;
  const std::vector<std::uint8_t> out = testsupport::readFileBytes(dir / "out.chk");
  // The size that is printed must match the file on disk, not the estimate.
  EXPECT_NE(run.output.find("written: " + std::to_string(out.size())), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("estimate: "), std::string::npos) << run.output;
  const std::vector<Section> sections = sectionsOf(out, out.size());
  EXPECT_EQ(idsOf(sections), expectedOrder(2));
  // The input already went through one build, which made the description string 1; removing the
  // name leaves that number unchanged.
  EXPECT_EQ(find(sections, "SPRP")->body, (std::vector<std::uint8_t>{0, 0, 1, 0}));
  // 4 x 4 with the bottom row and five more tiles cut: 7 tiles.
  EXPECT_EQ(find(sections, "MTXM")->body.size(), 14u);

  // Modes outside the accepted set must end with an error and must not leave an output file
  // behind.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--mode", "3"},
           {"--mode", "-1"},
       }) {
    std::vector<std::string> argv = {testsupport::cliPath(), "chk", "rebuild",
                                     (dir / "in.chk").string(), (dir / "bad.chk").string(),
                                     "--game-data", (dir / "no-such-archive.mpq").string()};
    argv.insert(argv.end(), bad.begin(), bad.end());
    const auto refused = testsupport::runCommand(argv);
    EXPECT_NE(refused.exitCode, 0) << bad[1];
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.chk")) << bad[1];
  }
  // With a valid mode, the missing input file is the only reason left for the command to fail.
  const auto missing = testsupport::runCommand({testsupport::cliPath(), "chk", "rebuild",
                                                (dir / "nothing.chk").string(),
                                                (dir / "bad.chk").string(), "--mode", "1",
                                                "--game-data",
                                                (dir / "no-such-archive.mpq").string()});
  EXPECT_NE(missing.exitCode, 0);
}

}  // namespace
}  // namespace shrinko2
