// Player and technology settings reductions: one table of cases per reduction, each case a
// small fixture of a few bytes in an otherwise zero section.
#include <gtest/gtest.h>

#include <string>

#include "gamedata/game_data.h"
#include "custom_fixtures.h"
#include "optimiser/forces_locations.h"
#include "optimiser/player_settings.h"

namespace shrinko2 {
namespace {

// The game tables the reductions of these tests read; each test sets what it needs.
GameData gameData;

using customtest::setU16;
using customtest::setU32;
using customtest::u16At;
using customtest::u32At;

// The human class serves as the active one in nearly all the tables. OtherKindIsNotInactive passes
// kClassOther instead and still expects uses-default 1, so being active does not depend on being
// human.
constexpr std::uint8_t kActive = kClassHuman;
constexpr std::uint8_t kInactive = kClassInactive;

// Players 1-8 active unless a case says otherwise.
void resetWithPlayer(Scenario& scenario, int player, std::uint8_t playerClass) {
  // Replacing the whole scenario discards whatever a test wrote before, so this has to run before
  // the test fills in its section bytes.
  scenario = Scenario{};
  scenario.playerClass.fill(kActive);
  // The class applies to players 0-7. For a case with player 8-11 it is not stored, so the class
  // given in such a row has no effect on the reduction.
  if (player < 8) scenario.playerClass[player] = playerClass;
}

// ---- PUNI ----------------------------------------------------------------------------------

struct PuniCase {
  std::string name;
  int type;
  int player;  // 0-11
  std::uint8_t playerClass;
  // Rows are filled by position. Here the global value comes before the player's own, whereas
  // UpgradeCase and TechCase put the globals last, so rows cannot be copied between the tables
  // without reordering.
  std::uint8_t global, value, usesDefault;
  std::uint8_t expectedGlobal, expectedValue, expectedUsesDefault;
};

class PlayerUnits : public ::testing::TestWithParam<PuniCase> {};

TEST_P(PlayerUnits, Reduce) {
  Scenario scenario;
  const PuniCase& c = GetParam();
  resetWithPlayer(scenario, c.player, c.playerClass);
  std::uint8_t* puni = scenario.puni.data();
  // The section holds 12 players of 228 availability bytes (12 * 228 = 2736), then 228 global
  // bytes, then from 2964 the uses-default bytes, again 228 for each player. Player 1, type 0 is
  // therefore at 228, with its flag at 3192.
  puni[c.player * 228 + c.type] = c.value;
  puni[2736 + c.type] = c.global;
  puni[2964 + c.player * 228 + c.type] = c.usesDefault;
  reducePlayerUnits(scenario);
  EXPECT_EQ(puni[2736 + c.type], c.expectedGlobal);
  EXPECT_EQ(puni[c.player * 228 + c.type], c.expectedValue);
  EXPECT_EQ(puni[2964 + c.player * 228 + c.type], c.expectedUsesDefault);
}

// The first row has global 7, value 1 and flag 0. The global becomes 1 before the comparison, the
// player's 1 then equals it, and the result is value 0 with flag 1. A player value of 5 is left
// alone and stays an exception. A flag of 2 does not count as uses-default: it becomes 1 when the
// values agree and stays 2 when they differ. Players 8-11 end as zeros whatever they held. Row
// names become test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Puni, PlayerUnits,
    ::testing::Values(
        PuniCase{"GlobalSevenBecomesOneAndEqualPlayerUsesDefault", 0, 1, kActive, 7, 1, 0, 1, 0, 1},
        PuniCase{"PlayerExceptionKeepsBoth", 0, 1, kActive, 1, 0, 0, 1, 0, 0},
        PuniCase{"UsesDefaultTwoEqualToGlobal", 0, 2, kActive, 1, 1, 2, 1, 0, 1},
        PuniCase{"UsesDefaultTwoDifferentKeepsAll", 0, 2, kActive, 1, 0, 2, 1, 0, 2},
        PuniCase{"UsesDefaultOneClearsValue", 5, 0, kActive, 0, 1, 1, 0, 0, 1},
        PuniCase{"ValueAboveOneIsNotNormalised", 5, 7, kActive, 1, 5, 0, 1, 5, 0},
        PuniCase{"InactivePlayerZeroed", 5, 3, kInactive, 1, 1, 1, 1, 0, 0},
        PuniCase{"OtherKindIsNotInactive", 5, 3, kClassOther, 1, 1, 0, 1, 0, 1},
        PuniCase{"ExcludedTypeTenZeroed", 10, 0, kActive, 1, 1, 1, 0, 0, 0},
        PuniCase{"ExcludedTypeLastOfList", 168, 4, kActive, 1, 0, 0, 0, 0, 0},
        PuniCase{"PlayerNineZeroed", 0, 8, kActive, 1, 1, 1, 1, 0, 0},
        PuniCase{"PlayerTwelveZeroed", 0, 11, kActive, 1, 0, 0, 1, 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST(PlayerUnits, InactivePlayerEndsWithZerosEverywhere) {
  Scenario scenario;
  resetWithPlayer(scenario, 3, kInactive);
  // Ones everywhere, rather than in a single entry, make the loop below prove the clearing for
  // each of the 228 types, including the excluded ones.
  scenario.puni.fill(1);
  reducePlayerUnits(scenario);
  for (int t = 0; t < 228; ++t) {
    EXPECT_EQ(scenario.puni[3 * 228 + t], 0) << t;
    EXPECT_EQ(scenario.puni[2964 + 3 * 228 + t], 0) << t;
  }
}

// ---- UPGR / PUPx ---------------------------------------------------------------------------

struct UpgradeCase {
  std::string name;
  bool extended;
  int upgrade;
  int player;
  std::uint8_t playerClass;
  // Each row lists the five inputs as player maximum, player starting, uses-default, global
  // maximum, global starting; the five expected values follow in the same order.
  std::uint8_t maximum, starting, usesDefault, globalMaximum, globalStarting;
  std::uint8_t expMaximum, expStarting, expUsesDefault, expGlobalMaximum, expGlobalStarting;
};

class UpgradeLevels : public ::testing::TestWithParam<UpgradeCase> {};

TEST_P(UpgradeLevels, Reduce) {
  Scenario scenario;
  const UpgradeCase& c = GetParam();
  resetWithPlayer(scenario, c.player, c.playerClass);
  // The number of upgrades is the stride of each table, so all the offsets below follow from it
  // and one test body serves both section variants.
  const int n = c.extended ? 61 : 46;
  std::uint8_t* body = c.extended ? scenario.pupx.data() : scenario.upgr.data();
  const int t = c.upgrade, p = c.player;
  // In units of n bytes, the player maximums take blocks 0-11, the player starting levels 12-23,
  // the global maximum 24, the global starting level 25 and the uses-default flags 26-37. For
  // upgrade 2 of player 1 with n = 46, the maximum is at 48, the starting level at 600 and the
  // flag at 1244.
  body[p * n + t] = c.maximum;
  body[12 * n + p * n + t] = c.starting;
  body[24 * n + t] = c.globalMaximum;
  body[25 * n + t] = c.globalStarting;
  body[26 * n + p * n + t] = c.usesDefault;
  reduceUpgradeLevels(scenario, c.extended);
  EXPECT_EQ(body[p * n + t], c.expMaximum);
  EXPECT_EQ(body[12 * n + p * n + t], c.expStarting);
  EXPECT_EQ(body[26 * n + p * n + t], c.expUsesDefault);
  EXPECT_EQ(body[24 * n + t], c.expGlobalMaximum);
  EXPECT_EQ(body[25 * n + t], c.expGlobalStarting);
}

// A maximum that is not above its starting level is cleared, for players and globals alike: 3/3
// becomes 0/3. A player pair equal to the global pair becomes 0/0 with flag 1, as 3/1 against 3/1
// does. Here a non-zero flag such as 9 counts as uses-default, unlike in PUNI. An inactive player
// loses its own entries while the globals stay, but an excluded upgrade loses both. Upgrade 60
// drops both maximums and compares starting levels alone, so 4/1 against 3/1 still ends as
// uses-default.
INSTANTIATE_TEST_SUITE_P(
    Upgrades, UpgradeLevels,
    ::testing::Values(
        UpgradeCase{"MaximumNotAboveStartingIsCleared", false, 0, 1, kActive, 3, 3, 0, 5, 0, 0, 3, 0, 5, 0},
        UpgradeCase{"MaximumAboveStartingStays", false, 0, 1, kActive, 3, 1, 0, 5, 0, 3, 1, 0, 5, 0},
        UpgradeCase{"EqualToGlobalPairUsesDefault", false, 2, 0, kActive, 3, 1, 0, 3, 1, 0, 0, 1, 3, 1},
        UpgradeCase{"GlobalMaximumNotAboveStartingIsCleared", false, 2, 0, kActive, 2, 2, 0, 2, 2, 0, 0, 1, 0, 2},
        UpgradeCase{"UsesDefaultNonZeroClears", false, 4, 5, kActive, 7, 2, 9, 1, 0, 0, 0, 1, 1, 0},
        UpgradeCase{"InactivePlayerZeroed", false, 4, 5, kInactive, 7, 2, 1, 3, 0, 0, 0, 0, 3, 0},
        UpgradeCase{"LevelsAreNotForcedToFlags", true, 1, 0, kActive, 9, 4, 0, 3, 0, 9, 4, 0, 3, 0},
        UpgradeCase{"PlayerTenIsNeverInactive", false, 3, 9, kActive, 3, 0, 0, 3, 0, 0, 0, 1, 3, 0},
        UpgradeCase{"ExcludedUpgradeZeroed", false, 18, 0, kActive, 3, 1, 1, 3, 1, 0, 0, 0, 0, 0},
        UpgradeCase{"ExcludedUpgrade45", false, 45, 2, kActive, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
        UpgradeCase{"ExtendedExcludedUpgrade46", true, 46, 0, kActive, 3, 1, 0, 3, 1, 0, 0, 0, 0, 0},
        UpgradeCase{"ExtendedExcludedUpgrade59", true, 59, 0, kActive, 3, 1, 0, 3, 1, 0, 0, 0, 0, 0},
        UpgradeCase{"ExtendedUpgrade47IsNotExcluded", true, 47, 0, kActive, 3, 1, 0, 5, 0, 3, 1, 0, 5, 0},
        UpgradeCase{"Upgrade60EqualStartingUsesDefault", true, 60, 0, kActive, 4, 1, 0, 3, 1, 0, 0, 1, 0, 1},
        UpgradeCase{"Upgrade60OtherStartingStays", true, 60, 0, kActive, 4, 2, 0, 3, 1, 0, 2, 0, 0, 1},
        UpgradeCase{"Upgrade60UsesDefault", true, 60, 0, kActive, 4, 2, 3, 3, 1, 0, 0, 1, 0, 1},
        UpgradeCase{"Upgrade60Inactive", true, 60, 0, kInactive, 4, 2, 3, 3, 1, 0, 0, 0, 0, 1}),
    [](const auto& info) { return info.param.name; });

// ---- PTEC / PTEx ---------------------------------------------------------------------------

struct TechCase {
  std::string name;
  bool extended;
  int tech;
  int player;
  std::uint8_t playerClass;
  // The order matches UpgradeCase, with available in place of the maximum and researched in place
  // of the starting level.
  std::uint8_t available, researched, usesDefault, globalAvailable, globalResearched;
  std::uint8_t expAvailable, expResearched, expUsesDefault, expGlobalAvailable, expGlobalResearched;
};

class TechAvailability : public ::testing::TestWithParam<TechCase> {};

TEST_P(TechAvailability, Reduce) {
  Scenario scenario;
  const TechCase& c = GetParam();
  resetWithPlayer(scenario, c.player, c.playerClass);
  // Only the stride differs from the upgrade sections; the order of the blocks is the same, so the
  // uses-default flags again begin at 26 * n.
  const int n = c.extended ? 44 : 24;
  std::uint8_t* body = c.extended ? scenario.ptex.data() : scenario.ptec.data();
  const int t = c.tech, p = c.player;
  body[p * n + t] = c.available;
  body[12 * n + p * n + t] = c.researched;
  body[24 * n + t] = c.globalAvailable;
  body[25 * n + t] = c.globalResearched;
  body[26 * n + p * n + t] = c.usesDefault;
  reduceTechAvailability(scenario, c.extended);
  EXPECT_EQ(body[p * n + t], c.expAvailable);
  EXPECT_EQ(body[12 * n + p * n + t], c.expResearched);
  EXPECT_EQ(body[26 * n + p * n + t], c.expUsesDefault);
  EXPECT_EQ(body[24 * n + t], c.expGlobalAvailable);
  EXPECT_EQ(body[25 * n + t], c.expGlobalResearched);
}

// Unlike upgrade levels, both bytes are flags and become 0 or 1 before the comparison. Researched
// 5 turns into 1, so the player's 1/1 equals the global 1/1 and ends as 0/0 with uses-default 1.
// Available 7 against global 0 is still an exception after normalising and is stored as 1. Globals
// 4/9 become 1/1. Player index 10 is treated as active and so gets the flag.
INSTANTIATE_TEST_SUITE_P(
    Techs, TechAvailability,
    ::testing::Values(
        TechCase{"ResearchedFiveBecomesOneBeforeComparing", false, 2, 1, kActive, 1, 5, 0, 1, 1, 0, 0, 1, 1, 1},
        TechCase{"GlobalsAboveOneBecomeOne", false, 2, 1, kActive, 0, 0, 0, 4, 9, 0, 0, 0, 1, 1},
        TechCase{"ExceptionIsNormalisedAndKept", false, 3, 0, kActive, 7, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        TechCase{"UsesDefaultNonZeroClears", false, 3, 0, kActive, 1, 1, 4, 0, 0, 0, 0, 1, 0, 0},
        TechCase{"InactivePlayerZeroed", false, 3, 6, kInactive, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
        TechCase{"PlayerElevenNeverInactive", false, 3, 10, kActive, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0},
        TechCase{"LastStarCraftTech", false, 23, 0, kActive, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        TechCase{"ExtendedExcluded26", true, 26, 0, kActive, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
        TechCase{"ExtendedExcluded33", true, 33, 2, kActive, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0},
        TechCase{"ExtendedExcluded43", true, 43, 0, kActive, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0},
        TechCase{"ExtendedTech34IsNotExcluded", true, 34, 0, kActive, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}),
    [](const auto& info) { return info.param.name; });

// ---- UNIS / UNIx ---------------------------------------------------------------------------

// Section offsets of the unit-settings layout.
struct UnitSettingsLayout {
  // The number of weapons is the sole difference between the two variants: 100 for UNIS and 130
  // for UNIx. It moves the bonus table but none of the unit tables, which all cover 228 types.
  int weapons;
  // The offsets follow from the entry sizes. After 228 flag bytes come hit points at 4 bytes each
  // (228 + 912 = 1140), shields at 2 bytes (1140 + 456 = 1596), armour at 1 byte (1824), and then
  // four 2-byte tables up to 3648.
  static constexpr int hitPoints = 228, shields = 1140, armour = 1596, buildTime = 1824,
                       mineral = 2280, gas = 2736, name = 3192, damage = 3648;
  // Damage is a 2-byte table with one entry per weapon, so the bonus table begins at 3848 with 100
  // weapons and at 3908 with 130.
  int bonus() const { return damage + 2 * weapons; }
};

void setUnitData(int unitType, std::uint8_t shields, std::uint32_t flags, std::uint8_t ground, std::uint8_t air) {
  // The unit table is raw bytes with one sub-table per property. Shields and weapon numbers take
  // one byte per unit type, the flags four, which is why only the flags offset is scaled by the
  // type.
  gameData.units[2472 + unitType] = shields;
  setU32(gameData.units.data(), 7032 + 4 * unitType, flags);
  gameData.units[5892 + unitType] = ground;
  gameData.units[6348 + unitType] = air;
}

// Every unit type has shields and no weapon ("none" is 130) unless a test says otherwise.
void resetUnitData() {
  // Clearing alone would not do: a zero weapon byte names weapon 0, so each type would appear to
  // carry it. This also wipes earlier setUnitData calls, so tests call it first and then override
  // single types.
  gameData = GameData{};
  for (int t = 0; t < 228; ++t) setUnitData(t, 1, 0, 130, 130);
}

struct UnitCase {
  std::string name;
  int unitType;
  std::uint8_t usesDefault;
  // Zero here means the type has no shields in the game data, and custom shields of 200 are then
  // expected to be reduced to 0.
  std::uint8_t dataShields;
  // The one non-zero value used, 0x20000000, marks the type as invincible and makes its custom
  // armour pointless.
  std::uint32_t dataFlags;
  std::uint16_t nameString;
  std::uint8_t expUsesDefault;
  std::uint32_t expHitPoints;
  std::uint16_t expShields;
  std::uint8_t expArmour;
  // One expected value covers all three tables, so a case cannot describe a reduction that clears
  // one of these costs and keeps another.
  std::uint16_t expCost;  // build time, mineral and gas cost (set to 50 each)
  std::uint16_t expName;
};

// The bool selects the section variant, so each unit case runs against both UNIS and UNIx.
class UnitSettings : public ::testing::TestWithParam<std::tuple<UnitCase, bool>> {};

TEST_P(UnitSettings, Reduce) {
  Scenario scenario;
  const auto& [c, extended] = GetParam();
  resetWithPlayer(scenario, 0, kActive);
  resetUnitData();
  // Both weapon numbers stay at 130, so this test leaves weapons out of play; WeaponDamage covers
  // them.
  setUnitData(c.unitType, c.dataShields, c.dataFlags, 130, 130);
  customtest::setStrings(scenario, {"a", "b", "c"});
  customtest::setNewNumbers(scenario, {0, 0, 2, 1});  // string 3 becomes 1, string 2 becomes 2
  const UnitSettingsLayout l{extended ? 130 : 100};
  std::uint8_t* body = extended ? scenario.unixSection.data() : scenario.unis.data();
  const int t = c.unitType;
  body[t] = c.usesDefault;
  // Each table gets its own non-zero value, so a cleared entry can be told apart from one that was
  // kept.
  setU32(body, l.hitPoints + 4 * t, 1000);
  setU16(body, l.shields + 2 * t, 200);
  body[l.armour + t] = 3;
  for (int table : {l.buildTime, l.mineral, l.gas}) setU16(body, table + 2 * t, 50);
  setU16(body, l.name + 2 * t, c.nameString);
  // These copies must be taken after the inputs are written and before the reduction runs, so that
  // any later difference comes from the reduction.
  const auto unisBefore = scenario.unis;
  const auto unixBefore = scenario.unixSection;

  reduceUnitSettings(scenario, gameData, extended);

  EXPECT_EQ(body[t], c.expUsesDefault);
  EXPECT_EQ(u32At(body, l.hitPoints + 4 * t), c.expHitPoints);
  EXPECT_EQ(u16At(body, l.shields + 2 * t), c.expShields);
  EXPECT_EQ(body[l.armour + t], c.expArmour);
  for (int table : {l.buildTime, l.mineral, l.gas}) EXPECT_EQ(u16At(body, table + 2 * t), c.expCost);
  EXPECT_EQ(u16At(body, l.name + 2 * t), c.expName);
  // Each variant changes only its own section.
  if (extended) {
    EXPECT_EQ(scenario.unis, unisBefore);
  } else {
    EXPECT_EQ(scenario.unixSection, unixBefore);
  }
}

// Ten cases times two variants give twenty tests. Clearing is selective for custom types: no
// shields in the data costs only the shields, invincibility only the armour, and types 14 and 85
// lose hit points and shields but keep armour, costs and name. Types 4 and 202 are forced to
// uses-default although their flag is 0, and then everything is cleared. Name 3 is renumbered to
// 1, while 99 has no entry among the new numbers and becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Units, UnitSettings,
    ::testing::Combine(
        ::testing::Values(
            UnitCase{"CustomKeepsStatisticsAndRenumbersName", 0, 0, 1, 0, 3, 0, 1000, 200, 3, 50, 1},
            UnitCase{"CustomWithoutShieldsLosesShields", 0, 0, 0, 0, 2, 0, 1000, 0, 3, 50, 2},
            UnitCase{"CustomInvincibleLosesArmour", 7, 0, 1, 0x20000000, 0, 0, 1000, 200, 0, 50, 0},
            UnitCase{"NameBeyondTableBecomesNone", 7, 0, 1, 0, 99, 0, 1000, 200, 3, 50, 0},
            UnitCase{"DefaultSettingsAreCleared", 7, 1, 1, 0, 3, 1, 0, 0, 0, 0, 0},
            UnitCase{"UsesDefaultAboveOneBecomesOne", 7, 9, 1, 0, 3, 1, 0, 0, 0, 0, 0},
            UnitCase{"ForcedDefaultType", 4, 0, 1, 0, 3, 1, 0, 0, 0, 0, 0},
            UnitCase{"ForcedDefaultTypeLastOfList", 202, 0, 1, 0, 3, 1, 0, 0, 0, 0, 0},
            UnitCase{"Type14LosesHitPointsAndShields", 14, 0, 1, 0, 3, 0, 0, 0, 3, 50, 1},
            UnitCase{"Type85LosesHitPointsAndShields", 85, 0, 1, 0, 3, 0, 0, 0, 3, 50, 1}),
        ::testing::Bool()),
    [](const auto& info) {
      // The suffix keeps names unique, since each case name occurs once for each variant.
      return std::get<0>(info.param).name + (std::get<1>(info.param) ? "_UNIx" : "_UNIS");
    });

struct WeaponCase {
  std::string name;
  bool extended;
  int weapon;
  bool carriedByCustomUnit;   // some unit type with custom settings carries the weapon
  // Read only when carriedByCustomUnit is set.
  bool carriedAsAirWeapon;    // ... as its air weapon rather than its ground weapon
  bool expectKept;
};

class WeaponDamage : public ::testing::TestWithParam<WeaponCase> {};

TEST_P(WeaponDamage, Reduce) {
  Scenario scenario;
  const WeaponCase& c = GetParam();
  resetWithPlayer(scenario, 0, kActive);
  resetUnitData();
  customtest::setStrings(scenario, {});
  const UnitSettingsLayout l{c.extended ? 130 : 100};
  std::uint8_t* body = c.extended ? scenario.unixSection.data() : scenario.unis.data();
  // Unit type 1 uses the defaults and carries the weapon; unit type 2 carries it when the case
  // says so and has custom settings.
  const auto w = static_cast<std::uint8_t>(c.weapon);
  // This carrier is present in all cases, so the rows expecting a cleared weapon show that a unit
  // on default settings does not keep it alive.
  setUnitData(1, 1, 0, w, 130);
  if (c.carriedByCustomUnit) setUnitData(2, 1, 0, c.carriedAsAirWeapon ? 130 : w, c.carriedAsAirWeapon ? w : 130);
  // All types start on the defaults and only type 2 is made custom, which leaves it as the single
  // unit able to keep a weapon's entries.
  for (int t = 0; t < 228; ++t) body[t] = 1;
  body[2] = 0;
  // Damage and bonus are set together because they share one fate. For weapon 5 in UNIS they lie
  // at 3658 and 3858.
  setU16(body, l.damage + 2 * c.weapon, 40);
  setU16(body, l.bonus() + 2 * c.weapon, 4);
  reduceUnitSettings(scenario, gameData, c.extended);
  EXPECT_EQ(u16At(body, l.damage + 2 * c.weapon), c.expectKept ? 40 : 0);
  EXPECT_EQ(u16At(body, l.bonus() + 2 * c.weapon), c.expectKept ? 4 : 0);
}

// Weapons 99 and 129 are the last entries of the two variants and check the upper end of each
// weapon loop. Weapon 120 exists only in UNIx.
INSTANTIATE_TEST_SUITE_P(
    Weapons, WeaponDamage,
    ::testing::Values(WeaponCase{"OnlyDefaultUnitsCarryIt", false, 5, false, false, false},
                      WeaponCase{"CustomUnitCarriesItOnTheGround", false, 5, true, false, true},
                      WeaponCase{"CustomUnitCarriesItInTheAir", false, 5, true, true, true},
                      WeaponCase{"LastStarCraftWeapon", false, 99, true, false, true},
                      WeaponCase{"ExtendedOnlyWeaponCarried", true, 120, true, false, true},
                      WeaponCase{"ExtendedOnlyWeaponNotCarried", true, 129, false, false, false}),
    [](const auto& info) { return info.param.name; });

TEST(WeaponDamage, WeaponNumbersBeyondTheSectionAreIgnored) {
  Scenario scenario;
  // A unit whose weapon number (120) lies beyond the 100 StarCraft weapons names no entry there.
  resetWithPlayer(scenario, 0, kActive);
  resetUnitData();
  customtest::setStrings(scenario, {});
  // Weapon 120 taken as an index would put its damage at 3648 + 240 = 3888, inside the bonus
  // table, and its bonus at 4088, past the end of the weapon tables at 4048. The 255 lies outside
  // the weapon range of both variants.
  setUnitData(0, 1, 0, 120, 255);
  // Zero flags mean custom settings, so unit type 0 really is considered as a carrier of its
  // weapons.
  scenario.unis.fill(0);
  reduceUnitSettings(scenario, gameData, false);
  const UnitSettingsLayout l{100};
  for (int w = 0; w < 100; ++w) EXPECT_EQ(u16At(scenario.unis.data(), l.damage + 2 * w), 0);
}

// ---- UPGS / UPGx ---------------------------------------------------------------------------

struct UpgradeCostCase {
  std::string name;
  bool extended;
  int upgrade;
  std::uint8_t usesDefault;
  std::uint8_t expUsesDefault;
  // Covers all six cost tables at once: they are kept or cleared together.
  bool expCostsKept;
};

class UpgradeCosts : public ::testing::TestWithParam<UpgradeCostCase> {};

TEST_P(UpgradeCosts, Reduce) {
  Scenario scenario;
  const UpgradeCostCase& c = GetParam();
  scenario = Scenario{};
  const int n = c.extended ? 61 : 46;
  std::uint8_t* body = c.extended ? scenario.upgx.data() : scenario.upgs.data();
  const int costs = c.extended ? 62 : 46;  // UPGx has one reserved byte after the flags
  // A non-zero marker in the reserved byte shows whether the reduction treats it as a 62nd flag or
  // as part of the first cost. It must come through unchanged.
  if (c.extended) body[61] = 0xAB;
  body[c.upgrade] = c.usesDefault;
  // Six 2-byte tables of n entries follow the flags. The values 100 to 105 differ per table, so
  // costs moved to a wrong table would be noticed. For upgrade 55 in UPGx, the first cost is at 62
  // + 110 = 172.
  for (int k = 0; k < 6; ++k) setU16(body, costs + 2 * (k * n + c.upgrade), static_cast<std::uint16_t>(100 + k));
  reduceUpgradeCosts(scenario, c.extended);
  EXPECT_EQ(body[c.upgrade], c.expUsesDefault);
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(u16At(body, costs + 2 * (k * n + c.upgrade)), c.expCostsKept ? 100 + k : 0) << k;
  if (c.extended) {
    EXPECT_EQ(body[61], 0xAB);
  }
}

// An excluded upgrade goes the opposite way to an excluded technology in TECx: its flag is turned
// from 1 to 0 and its costs stay, even though it was marked as using the defaults. For other
// upgrades a non-zero flag, such as 7, becomes 1 and clears the costs.
INSTANTIATE_TEST_SUITE_P(
    UpgradeCosts, UpgradeCosts,
    ::testing::Values(UpgradeCostCase{"DefaultClearsCosts", false, 0, 1, 1, false},
                      UpgradeCostCase{"DefaultAboveOneBecomesOne", false, 45 - 1, 7, 1, false},
                      UpgradeCostCase{"CustomKeepsCosts", false, 3, 0, 0, true},
                      UpgradeCostCase{"ExcludedBecomesCustomAndKeepsCosts", false, 18, 1, 0, true},
                      UpgradeCostCase{"ExtendedExcluded55", true, 55, 1, 0, true},
                      UpgradeCostCase{"ExtendedLastUpgradeDefault", true, 60, 1, 1, false},
                      UpgradeCostCase{"ExtendedCustomKeepsCosts", true, 47, 0, 0, true}),
    [](const auto& info) { return info.param.name; });

// ---- TECS / TECx ---------------------------------------------------------------------------

struct TechCostCase {
  std::string name;
  bool extended;
  int tech;
  std::uint8_t usesDefault;
  std::uint8_t noResearch;  // techdata.dat byte
  std::uint8_t expUsesDefault;
  bool expCostsKept;   // mineral, gas and time
  // Energy is judged apart from the other three because either side can be cleared while the other
  // remains.
  bool expEnergyKept;
};

class TechCosts : public ::testing::TestWithParam<TechCostCase> {};

TEST_P(TechCosts, Reduce) {
  Scenario scenario;
  const TechCostCase& c = GetParam();
  scenario = Scenario{};
  gameData = GameData{};
  // Set after gameData is cleared, so only the technology under test can have a non-zero byte
  // here.
  gameData.techdata[748 + c.tech] = c.noResearch;
  const int n = c.extended ? 44 : 24;
  std::uint8_t* body = c.extended ? scenario.tecx.data() : scenario.tecs.data();
  body[c.tech] = c.usesDefault;
  // The tables are mineral, gas, time and energy, in that order, and start directly after the n
  // flags in both variants, with no reserved byte. For tech 2 in TECS, energy is at 24 + 2 * 74 =
  // 172.
  for (int k = 0; k < 4; ++k) setU16(body, n + 2 * (k * n + c.tech), static_cast<std::uint16_t>(10 + k));
  reduceTechCosts(scenario, gameData, c.extended);
  EXPECT_EQ(body[c.tech], c.expUsesDefault);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(u16At(body, n + 2 * (k * n + c.tech)), c.expCostsKept ? 10 + k : 0) << k;
  EXPECT_EQ(u16At(body, n + 2 * (3 * n + c.tech)), c.expEnergyKept ? 13 : 0);
}

// With custom settings, techs 0 and 23 lose only their energy, while a no-research byte of exactly
// 1 clears mineral, gas and time but leaves energy 13; a byte of 2 has no effect. Tech 35 is
// excluded and forced from 0 to 1, which clears all four values, whereas its neighbour 34 keeps
// its custom settings.
INSTANTIATE_TEST_SUITE_P(
    TechCosts, TechCosts,
    ::testing::Values(TechCostCase{"DefaultClearsAll", false, 1, 1, 0, 1, false, false},
                      TechCostCase{"DefaultAboveOneBecomesOne", false, 1, 3, 0, 1, false, false},
                      TechCostCase{"CustomKeepsAll", false, 1, 0, 0, 0, true, true},
                      TechCostCase{"CustomTech0LosesEnergyOnly", false, 0, 0, 0, 0, true, false},
                      TechCostCase{"CustomTech23LosesEnergyOnly", false, 23, 0, 0, 0, true, false},
                      TechCostCase{"NoResearchClearsCostsKeepsEnergy", false, 2, 0, 1, 0, false, true},
                      TechCostCase{"NoResearchByteTwoIsNotOne", false, 2, 0, 2, 0, true, true},
                      TechCostCase{"ExtendedExcludedForcedToDefault", true, 35, 0, 0, 1, false, false},
                      TechCostCase{"ExtendedTech34Custom", true, 34, 0, 0, 0, true, true}),
    [](const auto& info) { return info.param.name; });

TEST(SettingsSections, AbsentSectionsGetUsesDefaultForActivePlayers) {
  Scenario scenario;
  // An absent PTEC reads as zeros: every active player compares equal to the zero globals and
  // gets uses-default 1 with value 0; an inactive player stays all zero.
  resetWithPlayer(scenario, 2, kInactive);
  reduceTechAvailability(scenario, false);
  for (int t = 0; t < 24; ++t) {
    EXPECT_EQ(scenario.ptec[26 * 24 + 0 * 24 + t], 1);
    EXPECT_EQ(scenario.ptec[26 * 24 + 2 * 24 + t], 0);
    // Player index 11 lies beyond the eight players whose class can be set, and is handled like an
    // active player here, in contrast to PUNI, where such players end as zeros.
    EXPECT_EQ(scenario.ptec[26 * 24 + 11 * 24 + t], 1);
  }
}

}  // namespace
}  // namespace shrinko2
