// Game type and compatibility detection: the decision table and the choice rules.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "custom_fixtures.h"
#include "support/shared_data.h"
#include "optimiser/detection.h"
#include "scenario/chk_reader.h"
#include "scenario/scenario.h"
#include "scenario/trigger.h"
#include "support/stormlib/stormlib_files.h"

namespace shrinko2 {
namespace {

using customtest::addTrigger;
using customtest::addUnit;
using customtest::emptyRecord;

constexpr std::array<std::uint8_t, 8> kDefaultColours = {0, 1, 2, 3, 4, 5, 6, 7};

struct DetectionCase {
  std::string name;
  int version;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> units;  // (unit type, owner)
  int triggers;            // triggers in TRIG
  int locationRefs;        // enabled "bring" conditions naming location 5, in the first trigger
  bool disabledRefs;       // the references are in disabled conditions
  std::array<std::uint8_t, 8> colours;
  int expectedGameType;
  int expectedCompatibility;
};

void buildScenario(Scenario& scenario, const DetectionCase& c) {
  scenario = Scenario{};
  scenario.ver = static_cast<std::uint16_t>(c.version);
  scenario.colr = c.colours;
  for (const auto& [type, owner] : c.units) addUnit(scenario, type, owner);
  for (int t = 0; t < c.triggers; ++t) {
    TriggerRecord record = emptyRecord();
    if (t == 0)
      for (int r = 0; r < c.locationRefs; ++r) {
        record.conditions[r].type = 3;
        record.conditions[r].location = 5;
        record.conditions[r].flags = c.disabledRefs ? 0x02 : 0;
      }
    addTrigger(scenario, record);
  }
}

class DetectionTable : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(DetectionTable, DecidesGameTypeAndCompatibility) {
  Scenario scenario;
  const DetectionCase& c = GetParam();
  buildScenario(scenario, c);
  GameChoices gameChoices;
  gameChoices.compatibility = Compatibility::StarCraft;
  detectGameType(scenario, gameChoices, true);
  EXPECT_EQ(gameChoices.openedVersion, c.version);
  EXPECT_EQ(numberOf(gameChoices.gameType), c.expectedGameType);
  EXPECT_EQ(numberOf(gameChoices.compatibility), c.expectedCompatibility);
}

const std::array<std::uint8_t, 8> kChangedColours = {0, 1, 2, 3, 4, 5, 7, 6};
const std::array<std::uint8_t, 8> kNoColourSection = {};

INSTANTIATE_TEST_SUITE_P(
    Detection, DetectionTable,
    ::testing::Values(
        DetectionCase{"EmptyStarCraftMapIsMelee", 59, {}, 0, 0, false, kDefaultColours, 0, 0},
        DetectionCase{"PlayerUnitMakesStarCraftCustom", 59, {{0, 0}}, 0, 0, false, kDefaultColours, 1, 0},
        DetectionCase{"PlayerUnitMakesHybridCustomBoth", 63, {{0, 7}}, 0, 0, false, kDefaultColours, 1, 2},
        DetectionCase{"PlayerUnitMakesBroodWarCustom", 205, {{37, 3}}, 0, 0, false, kDefaultColours, 1, 1},
        DetectionCase{"StartLocationsAndNeutralUnitsStayMelee", 205,
                      {{214, 0}, {214, 7}, {176, 11}, {0, 8}, {0, 11}}, 0, 0, false, kDefaultColours, 0, 0},
        DetectionCase{"OneReferenceAndThreeTriggersIsMelee", 59, {}, 3, 1, false, kDefaultColours, 0, 0},
        DetectionCase{"FourthTriggerMakesCustom", 59, {}, 4, 1, false, kDefaultColours, 1, 0},
        DetectionCase{"TwoReferencesToOneLocationMakeCustom", 205, {}, 1, 2, false, kDefaultColours, 1, 1},
        DetectionCase{"DisabledReferencesDoNotCount", 205, {}, 1, 5, true, kDefaultColours, 0, 0},
        DetectionCase{"BroodWarMeleeWithChangedColoursIsBroodWar", 205, {}, 0, 0, false, kChangedColours, 0, 1},
        DetectionCase{"BroodWarMeleeWithoutColourSectionIsBroodWar", 205, {}, 0, 0, false, kNoColourSection, 0, 1},
        DetectionCase{"BroodWarMeleeWithDefaultColoursIsStarCraft", 205, {}, 0, 0, false, kDefaultColours, 0, 0},
        DetectionCase{"StarCraftMeleeWithChangedColoursIsStarCraft", 59, {}, 0, 0, false, kChangedColours, 0, 0},
        DetectionCase{"HybridMeleeIsStarCraft", 63, {}, 0, 0, false, kChangedColours, 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST(Detection, UnknownVersionCustomMapKeepsUseMapSettingsAndCompatibility) {
  Scenario scenario;
  // A newer editor's version (206) on a custom map: the game type stays Use Map Settings and the
  // compatibility is not guessed; the rules then allow all three.
  scenario = Scenario{};
  scenario.ver = 206;
  addUnit(scenario, 0, 0);
  GameChoices gameChoices;
  gameChoices.compatibility = Compatibility::BroodWar;
  detectGameType(scenario, gameChoices, true);
  EXPECT_EQ(gameChoices.gameType, GameType::UseMapSettings);
  EXPECT_EQ(gameChoices.compatibility, Compatibility::BroodWar);
  EXPECT_EQ(gameChoices.allowed, (std::array<bool, 3>{true, true, true}));
}

TEST(Detection, OffStillSetsUseMapSettingsAndAppliesRules) {
  Scenario scenario;
  // A melee-looking version 59 map with detection off: Use Map Settings, and Brood War (not
  // allowed for a version 59 custom game) becomes Both. No references are marked.
  scenario = Scenario{};
  scenario.ver = 59;
  TriggerRecord record = emptyRecord();
  record.conditions[0].type = 3;
  record.conditions[0].location = 2;
  addTrigger(scenario, record);
  GameChoices gameChoices;
  gameChoices.gameType = GameType::Melee;
  gameChoices.compatibility = Compatibility::BroodWar;
  detectGameType(scenario, gameChoices, false);
  EXPECT_EQ(gameChoices.openedVersion, 59);
  EXPECT_EQ(gameChoices.gameType, GameType::UseMapSettings);
  EXPECT_EQ(gameChoices.compatibility, Compatibility::Both);
  EXPECT_EQ(scenario.locationRefCount, 0u);
}

TEST(Detection, MarksReferencesOnlyWhenNoneAreMarked) {
  GameChoices gameChoices;
  Scenario scenario;
  scenario = Scenario{};
  scenario.ver = 59;
  TriggerRecord record = emptyRecord();
  record.conditions[0].type = 3;
  record.conditions[0].location = 4;
  addTrigger(scenario, record);
  detectGameType(scenario, gameChoices, true);
  EXPECT_EQ(scenario.locationRefCount, 1u);
  EXPECT_EQ(scenario.locationUsed[4], 1);
  // A second detection on the same marks does not count them again.
  detectGameType(scenario, gameChoices, true);
  EXPECT_EQ(scenario.locationRefCount, 1u);
}

TEST(Detection, CountsPlayerUnitsWithoutStartLocations) {
  Scenario scenario;
  scenario = Scenario{};
  for (auto [type, owner] : std::vector<std::pair<std::uint16_t, std::uint8_t>>{
           {0, 0}, {214, 0}, {7, 7}, {7, 8}, {176, 11}, {214, 11}, {40, 255}})
    addUnit(scenario, type, owner);
  EXPECT_EQ(countPlayerUnits(scenario), 2);
  // A count larger than the buffer (never trusted) reads only the records held.
  scenario.unitCount = 1000;
  EXPECT_EQ(countPlayerUnits(scenario), 2);
}

struct ChoiceCase {
  std::string name;
  int gameType;
  int version;
  int compatibility;
  std::array<bool, 3> expectedAllowed;  // StarCraft, Brood War, Both
  int expectedCompatibility;
  int expectedGameType;
};

class ChoiceRules : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceRules, AllowAndReplace) {
  const ChoiceCase& c = GetParam();
  GameChoices gameChoices;
  // The numbers as the settings file holds them, read as the settings loader reads them.
  gameChoices.gameType = gameTypeFromNumber(c.gameType);
  gameChoices.openedVersion = c.version;
  gameChoices.compatibility = compatibilityFromNumber(c.compatibility);
  applyChoiceRules(gameChoices);
  EXPECT_EQ(gameChoices.allowed, c.expectedAllowed);
  EXPECT_EQ(numberOf(gameChoices.compatibility), c.expectedCompatibility);
  EXPECT_EQ(numberOf(gameChoices.gameType), c.expectedGameType);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ChoiceRules,
    ::testing::Values(
        ChoiceCase{"CustomStarCraftKeepsStarCraft", 1, 59, 0, {true, false, true}, 0, 1},
        ChoiceCase{"CustomStarCraftMovesBroodWarToBoth", 1, 59, 1, {true, false, true}, 2, 1},
        ChoiceCase{"CustomBroodWarMovesStarCraftToBroodWar", 1, 205, 0, {false, true, false}, 1, 1},
        ChoiceCase{"CustomBroodWarMovesBothToBroodWar", 1, 205, 2, {false, true, false}, 1, 1},
        ChoiceCase{"CustomHybridAllowsAll", 1, 63, 1, {true, true, true}, 1, 1},
        ChoiceCase{"CustomUnknownVersionAllowsAll", 1, 64, 0, {true, true, true}, 0, 1},
        ChoiceCase{"MeleeBroodWarAllowsAll", 0, 205, 1, {true, true, true}, 1, 0},
        ChoiceCase{"MeleeHybridMovesBroodWarToBoth", 0, 63, 1, {true, false, true}, 2, 0},
        ChoiceCase{"MeleeStarCraftKeepsStarCraft", 0, 59, 0, {true, false, true}, 0, 0},
        ChoiceCase{"MeleeBeforeAnyMapMovesBroodWarToBoth", 0, 0, 1, {true, false, true}, 2, 0},
        ChoiceCase{"CompatibilityAboveRangeIsReplaced", 1, 205, 7, {false, true, false}, 1, 1},
        ChoiceCase{"NegativeCompatibilityIsReplaced", 0, 59, -1, {true, false, true}, 2, 0},
        ChoiceCase{"StrayGameTypeShowsAsUseMapSettings", 5, 59, 1, {true, false, true}, 2, 1}),
    [](const auto& info) { return info.param.name; });

// Desert, Ice and Twilight (ERA & 7 = 5, 6, 7) came with Brood War: a map on one of them loads in
// Brood War only, so detection chooses Brood War and the rules allow nothing else, for either game
// type, with detection on or off, whatever the version and the colour table say. The high bits of
// ERA do not count; the five StarCraft tilesets change nothing.
struct TilesetCase {
  std::string name;
  std::uint16_t era;
  int version;
  bool playerUnit;  // a custom game; else a melee map with the default colours
  bool autoDetect;
  int expectedCompatibility;
  std::array<bool, 3> expectedAllowed;
};

class TilesetRules : public ::testing::TestWithParam<TilesetCase> {};

TEST_P(TilesetRules, BroodWarTilesetsNeedBroodWar) {
  Scenario scenario;
  const TilesetCase& c = GetParam();
  buildScenario(scenario, DetectionCase{c.name, c.version, {}, 0, 0, false, kDefaultColours, 0, 0});
  if (c.playerUnit) addUnit(scenario, 0, 0);
  scenario.era = c.era;
  GameChoices gameChoices;
  gameChoices.compatibility = Compatibility::Both;
  detectGameType(scenario, gameChoices, c.autoDetect);
  EXPECT_EQ(gameChoices.broodWarTileset, (c.era & 7) >= 5);
  EXPECT_EQ(numberOf(gameChoices.compatibility), c.expectedCompatibility);
  EXPECT_EQ(gameChoices.allowed, c.expectedAllowed);
  // On a Brood War tileset the same rule holds whatever game type the user picks afterwards.
  if (!gameChoices.broodWarTileset) return;
  for (GameType gameType : {GameType::Melee, GameType::UseMapSettings}) {
    gameChoices.gameType = gameType;
    gameChoices.compatibility = Compatibility::StarCraft;
    applyChoiceRules(gameChoices);
    EXPECT_EQ(gameChoices.allowed, c.expectedAllowed) << "game type " << numberOf(gameType);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tilesets, TilesetRules,
    ::testing::Values(
        TilesetCase{"DesertMelee205", 5, 205, false, true, 1, {false, true, false}},
        TilesetCase{"IceMelee205", 6, 205, false, true, 1, {false, true, false}},
        TilesetCase{"TwilightMelee205", 7, 205, false, true, 1, {false, true, false}},
        TilesetCase{"TwilightHighBitsMelee205", 0x0F, 205, false, true, 1, {false, true, false}},
        TilesetCase{"DesertCustomHybrid", 5, 63, true, true, 1, {false, true, false}},
        TilesetCase{"IceCustomStarCraftVersion", 6, 59, true, true, 1, {false, true, false}},
        TilesetCase{"DesertDetectionOff", 5, 205, false, false, 1, {false, true, false}},
        TilesetCase{"JungleMelee205StaysStarCraft", 4, 205, false, true, 0, {true, true, true}},
        TilesetCase{"BadlandsHighBitsMelee205", 8, 205, false, true, 0, {true, true, true}},
        TilesetCase{"InstallCustomHybrid", 3, 63, true, true, 2, {true, true, true}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace shrinko2

namespace shrinko2 {
namespace {

// A bare scenario: VER 59 and one UNIT record of player 1 (a custom game).
std::vector<std::uint8_t> smallCustomChk() {
  std::vector<std::uint8_t> chk;
  auto section = [&chk](const char* id, const std::vector<std::uint8_t>& body) {
    chk.insert(chk.end(), id, id + 4);
    const auto length = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) chk.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    chk.insert(chk.end(), body.begin(), body.end());
  };
  section("VER ", {59, 0});
  // What every map needs besides: verification code, player slots, tileset, a 64x64 map, races
  // and terrain.
  section("VCOD", std::vector<std::uint8_t>(1040, 0));
  std::vector<std::uint8_t> owners(12, 0);
  for (int i = 0; i < 8; ++i) owners[i] = 6;  // human
  section("OWNR", owners);
  section("ERA ", {4, 0});
  section("DIM ", {64, 0, 64, 0});
  section("SIDE", std::vector<std::uint8_t>(12, 5));
  section("MTXM", std::vector<std::uint8_t>(64 * 64 * 2, 0));
  std::vector<std::uint8_t> unit(36, 0);
  unit[8] = 7;  // unit type 7
  unit[16] = 0;  // player 1
  section("UNIT", unit);
  return chk;
}

TEST(DetectCommand, PrintsChoicesAsJson) {
  testsupport::TempDir dir;
  const auto file = dir / "custom.chk";
  testsupport::writeFileBytes(file, smallCustomChk());
  const auto result = testsupport::runCommand({testsupport::cliPath(), "chk", "detect", file.string(), "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const auto json = nlohmann::json::parse(result.output);
  EXPECT_EQ(json["openedVersion"], 59);
  EXPECT_EQ(json["gameType"], 1);
  EXPECT_EQ(json["compatibility"], 0);
  EXPECT_EQ(json["allowed"], nlohmann::json::array({"StarCraft", "Both"}));
  EXPECT_EQ(json["buildMode"], 4);
  ASSERT_EQ(json["choices"].size(), 6u);
  EXPECT_EQ(json["choices"][4]["buildMode"], nullptr);  // Use Map Settings, Brood War for VER 59
  EXPECT_FALSE(json["choices"][4]["allowed"]);
  EXPECT_EQ(json["eudTriggers"], false);
  EXPECT_EQ(json["broodWarTileset"], false);
}

// The command's JSON follows the tileset rule: a melee map on Ice (ERA 6) with the default colours
// is detected as Brood War, and Brood War is the only choice allowed for either game type.
TEST(DetectCommand, ABroodWarTilesetAllowsOnlyBroodWar) {
  std::vector<std::uint8_t> chk = smallCustomChk();
  // No player unit (a melee map), version 205, tileset Ice.
  chk.resize(chk.size() - (8 + 36));
  chk[8] = 205;
  const std::size_t era = 8 + 2 + 8 + 1040 + 8 + 12 + 8;
  ASSERT_EQ(std::string(chk.begin() + static_cast<std::ptrdiff_t>(era - 8), chk.begin() + static_cast<std::ptrdiff_t>(era - 4)), "ERA ");
  chk[era] = 6;
  testsupport::TempDir dir;
  const auto file = dir / "ice.chk";
  testsupport::writeFileBytes(file, chk);
  const auto result = testsupport::runCommand({testsupport::cliPath(), "chk", "detect", file.string(), "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const auto json = nlohmann::json::parse(result.output);
  EXPECT_EQ(json["gameType"], 0);
  EXPECT_EQ(json["compatibility"], 1);
  EXPECT_EQ(json["broodWarTileset"], true);
  EXPECT_EQ(json["allowed"], nlohmann::json::array({"Brood War"}));
  EXPECT_EQ(json["buildMode"], 2);
  for (const auto& choice : json["choices"]) EXPECT_EQ(choice["allowed"], choice["compatibility"] == 1) << choice;
}

TEST(DetectCommand, NoAutoKeepsTheDefaultCompatibility) {
  testsupport::TempDir dir;
  const auto file = dir / "custom.chk";
  testsupport::writeFileBytes(file, smallCustomChk());
  const auto result =
      testsupport::runCommand({testsupport::cliPath(), "chk", "detect", file.string(), "--no-auto", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const auto json = nlohmann::json::parse(result.output);
  EXPECT_EQ(json["gameType"], 1);
  EXPECT_EQ(json["compatibility"], 2);
  EXPECT_EQ(json["buildMode"], 4);
}

// --- EUD triggers ---------------------------------------------------------------------------

// One condition or action slot set in an otherwise empty trigger.
struct EudCase {
  const char* what;
  bool action;  // the slot is an action (else a condition)
  std::uint8_t type;
  std::uint32_t group;
  std::uint16_t unitType;
  std::uint8_t comparison;  // comparison of a condition, modifier of an action
  std::uint8_t flags;
  bool eud;
};

TEST(EudTriggers, DeathCountersOutsideTheTableAddressMemory) {
  Scenario scenario;
  const EudCase cases[] = {
      {"deaths of player 8, marines", false, 15, 7, 0, 0, 0, false},
      {"deaths of the current player, last unit type", false, 15, 13, 232, 10, 0, false},
      {"deaths of player 13 (no such slot)", false, 15, 12, 0, 0, 0, true},
      {"deaths of group 27", false, 15, 27, 0, 0, 0, true},
      {"deaths of a memory offset", false, 15, 0x00058A9C, 0, 0, 0, true},
      {"deaths of unit type 233", false, 15, 0, 233, 0, 0, true},
      {"a disabled EUD condition still counts", false, 15, 0xFFFFFFF0, 0, 0, 0x02, true},
      {"comparison 12 is not tested", false, 15, 27, 0, 12, 0, false},
      {"only the player's low byte is tested", false, 15, 0x100, 0, 0, 0, false},
      {"another condition type with a large player", false, 2, 200, 500, 0, 0, false},
      {"set deaths of group 27", true, 45, 27, 0, 7, 0, true},
      {"set deaths of unit type 1000", true, 45, 0, 1000, 8, 0, true},
      {"set deaths of player 1", true, 45, 0, 0, 7, 0, false},
      {"set deaths with modifier 12 is not tested", true, 45, 27, 0, 12, 0, false},
      {"another action with a large player", true, 44, 200, 500, 7, 0, false},
  };
  for (const EudCase& c : cases) {
    scenario = Scenario{};
    TriggerRecord record = emptyRecord();
    if (c.action) {
      TriggerAction& a = record.actions[5];
      a.type = c.type;
      a.group = c.group;
      a.unitType = c.unitType;
      a.modifier = c.comparison;
      a.flags = c.flags;
    } else {
      TriggerCondition& k = record.conditions[3];
      k.type = c.type;
      k.group = c.group;
      k.unitType = c.unitType;
      k.comparison = c.comparison;
      k.flags = c.flags;
    }
    addTrigger(scenario, emptyRecord());
    addTrigger(scenario, record);
    EXPECT_EQ(hasEudTriggers(scenario), c.eud) << c.what;
    GameChoices gameChoices;
    detectGameType(scenario, gameChoices, false);
    EXPECT_EQ(gameChoices.eudTriggers, c.eud) << c.what << " (recorded when the map is opened)";
  }
}

// bw-chk, which the StarCraft services use to accept uploaded maps, flags EUD maps with the game's
// own test: every shared scenario gets the same answer from both.
TEST(EudTriggers, AgreeWithBwChkOnEverySharedScenario) {
  Scenario scenario;
  const auto maps = testsupport::sharedMaps({".chk", ".scm", ".scx"});
  if (maps.empty()) GTEST_SKIP() << testsupport::mapsMissingMessage();
  if (!testsupport::nodeOraclesAvailable()) GTEST_SKIP() << "node oracles are not installed";
  testsupport::TempDir dir;
  std::vector<std::string> files, sources;
  std::vector<bool> ours;
  for (const auto& path : maps) {
    const std::vector<std::uint8_t> chk = testsupport::scenarioOfMap(path);
    if (chk.empty()) continue;
    const auto file = dir / (std::to_string(files.size()) + ".chk");
    testsupport::writeFileBytes(file, chk);
    files.push_back(file.string());
    sources.push_back(path.string());
    std::vector<SectionReport> walk;
    readScenario(scenario, chk, &walk);
    ours.push_back(hasEudTriggers(chk, walk));
  }
  const auto result = testsupport::runNodeOracle("bw_chk_eud.js", files);
  const auto json = nlohmann::json::parse(result.output.substr(0, result.output.find('\n')), nullptr, false);
  ASSERT_TRUE(json.is_array()) << result.output.substr(0, 2000);
  ASSERT_EQ(json.size(), files.size());
  int eudMaps = 0, compared = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!json[i].value("ok", false)) continue;  // bw-chk refuses the scenario as a whole
    ++compared;
    eudMaps += ours[i];
    EXPECT_EQ(ours[i], json[i]["eud"].get<bool>()) << sources[i];
  }
  RecordProperty("eudMaps", eudMaps);
  RecordProperty("compared", compared);
  EXPECT_GT(eudMaps, 0) << "the shared maps hold EUD maps (BulletFight, Missile Warfare)";
}

TEST(DetectCommand, MissingFileFails) {
  const auto result = testsupport::runCommand({testsupport::cliPath(), "chk", "detect", "/nonexistent/x.chk"});
  EXPECT_NE(result.exitCode, 0);
}

}  // namespace
}  // namespace shrinko2
