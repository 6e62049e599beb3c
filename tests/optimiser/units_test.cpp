// The melee and custom forms of the unit and doodad list reductions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamedata/game_data.h"
#include "optimiser/units.h"
#include "scenario/scenario.h"

namespace shrinko2 {

// Found by argument lookup, so they live in the records' namespace; static keeps them to this file.
static bool operator==(const UnitRecord& a, const UnitRecord& b) {
  // Compares every byte, so a reserved or link field that was not cleared fails the test just like
  // a wrong owner. Records to be compared should start from a zeroed value.
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}
static bool operator==(const DoodadRecord& a, const DoodadRecord& b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// GoogleTest calls this to describe a record when a comparison fails. The byte fields are cast to
// int because a stream would print them as characters, and std::dec follows each hex field so that
// later numbers are not shown in hex.
static void PrintTo(const UnitRecord& u, std::ostream* os) {
  *os << "{instance " << u.instance << ", x " << u.x << ", y " << u.y << ", type " << u.unitType
      << ", link 0x" << std::hex << u.linkFlags << ", validProperties 0x" << u.validProperties
      << ", validFields 0x" << u.validFields << std::dec << ", owner " << int(u.owner) << ", hp "
      << int(u.hitPoints) << ", shields " << int(u.shields) << ", energy " << int(u.energy)
      << ", resources " << u.resourceAmount << ", hangar " << u.hangarCount
      << ", properties 0x" << std::hex << u.propertyFlags << std::dec << ", reserved "
      << u.reserved << ", linked " << u.linkedInstance << "}";
}
static void PrintTo(const DoodadRecord& d, std::ostream* os) {
  *os << "{number " << d.number << ", x " << d.x << ", y " << d.y << ", owner " << int(d.owner)
      << ", reserved " << int(d.reserved) << ", flags 0x" << std::hex << d.doodadFlags << std::dec
      << "}";
}

namespace {

// The game tables the reductions of these tests read; each test sets what it needs.
GameData gameData;

// Sizes the buffer to exactly the given records and sets the count to match. Tests that want a
// count that disagrees with the buffer change it afterwards. An empty list skips the copy, as
// data() may then be null.
void setUnits(Scenario& scenario, const std::vector<UnitRecord>& units) {
  scenario.unit.resize(units.size() * sizeof(UnitRecord));
  if (!units.empty()) std::memcpy(scenario.unit.data(), units.data(), scenario.unit.size());
  scenario.unitCount = static_cast<std::int32_t>(units.size());
}

// Takes the count at its word, so it must not exceed the records in the buffer, or the copy would
// read past the end. The tests check the count first.
std::vector<UnitRecord> units(Scenario& scenario) {
  std::vector<UnitRecord> out(static_cast<std::size_t>(scenario.unitCount));
  if (!out.empty()) std::memcpy(out.data(), scenario.unit.data(), out.size() * sizeof(UnitRecord));
  return out;
}

// The doodad counterpart of setUnits(), with the same exact sizing of buffer and count.
void setDoodads(Scenario& scenario, const std::vector<DoodadRecord>& doodads) {
  scenario.thg2.resize(doodads.size() * sizeof(DoodadRecord));
  if (!doodads.empty()) std::memcpy(scenario.thg2.data(), doodads.data(), scenario.thg2.size());
  scenario.thg2Count = static_cast<std::int32_t>(doodads.size());
}

std::vector<DoodadRecord> doodads(Scenario& scenario) {
  // As in units(), the count has to be valid before this is called. A negative one would turn into
  // a huge size.
  std::vector<DoodadRecord> out(static_cast<std::size_t>(scenario.thg2Count));
  if (!out.empty()) {
    std::memcpy(out.data(), scenario.thg2.data(), out.size() * sizeof(DoodadRecord));
  }
  return out;
}

// A unit as a map editor writes it: every field filled in, all of them valid, link data set.
UnitRecord editorUnit(std::uint16_t type, std::uint8_t owner) {
  UnitRecord u{};
  u.instance = 0x1234;
  u.x = 100;
  u.y = 200;
  u.unitType = type;
  u.linkFlags = 0;
  // All five property bits and all six field bits are marked valid, so every valid bit in a result
  // is one the reduction chose to leave.
  u.validProperties = 0x1F;
  u.validFields = 0x3F;
  u.owner = owner;
  // 100 percent is the default strength. The reductions write it as 0 and drop its valid bit, so
  // cases that want a value kept set another one, such as 50.
  u.hitPoints = 100;
  u.shields = 100;
  u.energy = 100;
  u.resourceAmount = 0;
  u.hangarCount = 0;
  u.propertyFlags = 0;
  // Reserved and link data are nonzero so that a record which failed to clear them is noticed.
  u.reserved = 0xDEADBEEF;
  u.linkedInstance = 0x99;
  return u;
}

// Takes the record by value, changes the copy and returns it. This lets a table row state a base
// record and its differences in one expression.
template <typename Edit>
UnitRecord edited(UnitRecord u, Edit edit) {
  edit(u);
  return u;
}

// The melee record: position, type and owner, the rest as the test says.
UnitRecord meleeRecord(std::uint16_t type, std::uint8_t owner) {
  UnitRecord u{};
  // The position must equal that of editorUnit(), because the comparison covers it.
  u.x = 100;
  u.y = 200;
  u.unitType = type;
  u.owner = owner;
  return u;
}

// The reductions read the file-wide gameData, so the fixture saves its unit table before each test
// and puts it back afterwards. Each test also gets a new scenario of its own.
class UnitsTest : public ::testing::Test {
protected:
  Scenario scenario;

  void SetUp() override {
    saved_ = gameData.units;
    // With the table zeroed, a type has no flags and no shields unless the test sets them. This is
    // why the marine in the custom cases has no ability at all.
    gameData.units.fill(0);
  }
  void TearDown() override {
    gameData.units = saved_;
  }

  static void setFlags(int type, std::uint32_t flags) {
    // Flags take four bytes per unit type, so type 72 lies 288 bytes into that block. memcpy is
    // used because the table is a byte array and the address need not be aligned.
    std::memcpy(gameData.units.data() + kUnitsFlagsOffset + 4 * type, &flags, 4);
  }
  // Shields take one byte per type, and 1 means the type has them.
  static void setShields(int type) { gameData.units[kUnitsShieldsOffset + type] = 1; }

private:
  std::array<std::uint8_t, kUnitsDatSize> saved_{};
};

// --- Melee form -------------------------------------------------------------------------------

struct MeleeCase {
  const char* name;
  UnitRecord input;
  bool kept;
  // Ignored when kept is false, so those rows leave it empty.
  UnitRecord expected;
};

// Runs one record at a time through the melee form. It should keep neutral critters and resources
// and the start locations of players 1 to 9, with every other record dropped.
TEST_F(UnitsTest, MeleeKeepsCrittersResourcesAndStartLocationsCutDown) {
  const std::vector<MeleeCase> cases = {
      {"a player's marine is dropped", editorUnit(0, 0), false, {}},
      {"a critter owned by player 1 is dropped", editorUnit(89, 0), false, {}},
      {"critter 91 is dropped even when neutral", editorUnit(91, 11), false, {}},
      {"a resource owned by player 2 is dropped", editorUnit(176, 1), false, {}},
      {"an unknown unit type is dropped", editorUnit(300, 11), false, {}},
      {"a start location owned by player 10 is dropped", editorUnit(214, 9), false, {}},
      {"a neutral critter keeps only position and type", edited(editorUnit(96, 11), [](auto& u) {
         // Neither value means anything on a critter, so both are expected to be 0 in the result.
         u.resourceAmount = 77;
         u.hangarCount = 3;
       }),
       true, meleeRecord(96, 11)},
      {"a critter at 50 % hit points keeps them",
       edited(editorUnit(89, 11), [](auto& u) { u.hitPoints = 50; }), true,
       edited(meleeRecord(89, 11), [](auto& u) {
         u.hitPoints = 50;
         // The valid bits are worked out anew: 50 is not the default and was marked valid, so only
         // the hit point bit stays out of 0x3F.
         u.validFields = kFieldHitPoints;
       })},
      {"an invincible critter stays invincible, a cloak goes",
       edited(editorUnit(90, 11), [](auto& u) { u.propertyFlags = 0x11; }), true,
       edited(meleeRecord(90, 11), [](auto& u) {
         // Of 0x11, the cloak bit 0x01 goes and the invincible bit 0x10 stays. The valid bits
         // shrink from 0x1F to match what is left.
         u.propertyFlags = 0x10;
         u.validProperties = 0x10;
       })},
      {"a property not marked valid stays set but not valid",
       edited(editorUnit(93, 11), [](auto& u) {
         u.propertyFlags = 0x18;
         u.validProperties = 0x08;
       }),
       true, edited(meleeRecord(93, 11), [](auto& u) {
         // The property bits and the valid bits are reduced separately. Both 0x08 and 0x10 stay
         // set, but 0x10 was not valid before and must not become so.
         u.propertyFlags = 0x18;
         u.validProperties = 0x08;
       })},
      {"a mineral field with 1500 resources", edited(editorUnit(176, 11), [](auto& u) {
         u.resourceAmount = 1500;
       }),
       true, edited(meleeRecord(176, 11), [](auto& u) {
         u.resourceAmount = 1500;
         // A nonzero amount keeps its valid bit. The next row has an amount of 0 and loses it.
         u.validFields = kFieldResources;
       })},
      {"a mineral field with no resources", editorUnit(177, 11), true, meleeRecord(177, 11)},
      {"a hallucinated mineral field stays so, an invincible one does not",
       edited(editorUnit(178, 11), [](auto& u) { u.propertyFlags = 0x18; }), true,
       edited(meleeRecord(178, 11), [](auto& u) {
         // On a resource only 0x08 is kept, whereas the critter above was allowed to keep 0x10.
         u.propertyFlags = 0x08;
         u.validProperties = 0x08;
       })},
      // Editors store resources with hit points 0 and only the resource field valid.
      {"hit points that are not valid count as the default",
       edited(editorUnit(188, 11), [](auto& u) {
         u.hitPoints = 0;
         u.resourceAmount = 5000;
         u.validFields = kFieldResources;
       }),
       true, edited(meleeRecord(188, 11), [](auto& u) {
         u.resourceAmount = 5000;
         // The input 0 for hit points is not marked valid, so it is treated as full strength and
         // adds no hit point bit.
         u.validFields = kFieldResources;
       })},
      {"a resource amount that is not valid is kept but stays not valid",
       edited(editorUnit(176, 11), [](auto& u) {
         u.resourceAmount = 900;
         // Only hit points are valid here, and at 100 percent they lose their bit. The resource
         // bit was missing and is not added, so no valid field remains although the amount of 900
         // does.
         u.validFields = kFieldHitPoints;
       }),
       true, edited(meleeRecord(176, 11), [](auto& u) { u.resourceAmount = 900; })},
      {"a start location of player 9 keeps owner 8",
       edited(editorUnit(214, 8), [](auto& u) { u.resourceAmount = 7; }), true,
       edited(meleeRecord(214, 8), [](auto& u) { u.resourceAmount = 7; })},
      {"a start location moves to its new player", editorUnit(214, 3), true,
       meleeRecord(214, 1)},
  };
  for (const MeleeCase& c : cases) {
    SCOPED_TRACE(c.name);
    scenario = Scenario{};
    // Each of the eight players keeps its number, except that index 3 becomes 1 for the last row.
    // Owner 8 has no entry in this loop and is expected to come through as it is.
    for (std::uint8_t p = 0; p < 8; ++p) scenario.playerNewNumber[p] = p;
    scenario.playerNewNumber[3] = 1;
    setUnits(scenario, {c.input});
    reduceUnits(scenario, gameData, true);
    if (c.kept) {
      // A fatal check, because units() returns nothing to index when the record was dropped. It
      // ends the test, so later rows do not run after such a failure.
      ASSERT_EQ(scenario.unitCount, 1);
      EXPECT_EQ(units(scenario)[0], c.expected);
    } else {
      EXPECT_EQ(scenario.unitCount, 0);
    }
  }
}

TEST_F(UnitsTest, MeleePacksKeptRecordsToTheFrontInOrder) {
  for (std::uint8_t p = 0; p < 8; ++p) scenario.playerNewNumber[p] = p;
  scenario.playerNewNumber[5] = 0;
  const UnitRecord mineral = edited(editorUnit(176, 11), [](auto& u) {
    // The positions 1, 2 and 3 serve as tags to recognise the three kept records after they have
    // moved.
    u.x = 1;
    u.hitPoints = 40;
    u.resourceAmount = 1500;
  });
  const UnitRecord start = edited(editorUnit(214, 5), [](auto& u) { u.x = 2; });
  const UnitRecord geyser = edited(editorUnit(188, 11), [](auto& u) {
    u.x = 3;
    u.resourceAmount = 5000;
  });
  // Dropped and kept records are mixed, so the kept ones move from slots 1, 4 and 5 to 0, 1 and 2.
  // The three dropped are a marine, a critter owned by a player, and a neutral unit that is
  // neither critter nor resource.
  setUnits(scenario, {editorUnit(0, 0), mineral, editorUnit(89, 2), editorUnit(7, 11), start, geyser});
  // Taken before the reduction so that the check below can show that only the count shrinks, not
  // the buffer.
  const std::size_t bufferSize = scenario.unit.size();
  reduceUnits(scenario, gameData, true);

  ASSERT_EQ(scenario.unitCount, 3);
  EXPECT_EQ(scenario.unit.size(), bufferSize) << "the buffer is not reallocated";
  const std::vector<UnitRecord> kept = units(scenario);
  EXPECT_EQ(kept[0].x, 1);
  EXPECT_EQ(kept[0].hitPoints, 40);
  EXPECT_EQ(kept[0].resourceAmount, 1500u);
  // Hit points of 40 and a nonzero amount were both valid, so two bits remain together.
  EXPECT_EQ(kept[0].validFields, kFieldHitPoints | kFieldResources);
  EXPECT_EQ(kept[1].x, 2);
  // The start location belonged to index 5, which is renumbered to 0 above.
  EXPECT_EQ(kept[1].owner, 0);
  EXPECT_EQ(kept[2].x, 3);
  EXPECT_EQ(kept[2].resourceAmount, 5000u);
}

TEST_F(UnitsTest, CountsLargerThanTheBufferAreNotWalkedPast) {
  for (std::uint8_t p = 0; p < 8; ++p) scenario.playerNewNumber[p] = p;
  setUnits(scenario, {editorUnit(176, 11), editorUnit(176, 11)});
  // The buffer holds two records but the count claims 50. Both are kept by the melee form, so the
  // corrected count is 2.
  scenario.unitCount = 50;
  reduceUnits(scenario, gameData, true);
  EXPECT_EQ(scenario.unitCount, 2);

  setUnits(scenario, {editorUnit(0, 0)});
  scenario.unitCount = 9;
  reduceUnits(scenario, gameData, false);  // custom form: walks the one record, leaves the count alone
  EXPECT_EQ(scenario.unitCount, 9);

  setDoodads(scenario, {DoodadRecord{1, 2, 3, 0, 0, kDoodadSprite}});
  // One sprite is held while the count says 4, and the melee form writes back 1.
  scenario.thg2Count = 4;
  reduceDoodads(scenario, true);
  EXPECT_EQ(scenario.thg2Count, 1);
  // A negative count has to be treated as no records and come out as 0, although the buffer still
  // holds one.
  scenario.thg2Count = -3;
  reduceDoodads(scenario, true);
  EXPECT_EQ(scenario.thg2Count, 0);
}

// --- Custom form ------------------------------------------------------------------------------

TEST_F(UnitsTest, CustomClearsWhatTheUnitTypeCannotUse) {
  // Abilities are set only for the types that need them. The other types in the cases, such as 0,
  // 107 and 134, keep the zeros from SetUp().
  setFlags(1, kUnitFlagCanCloak | kUnitFlagHasEnergy);       // ghost
  setFlags(72, 0);                                           // carrier
  setShields(72);
  setFlags(83, 0);                                           // reaver
  setFlags(103, kUnitFlagCanBurrow);                         // a burrowing type
  setFlags(111, kUnitFlagCanLiftOff);                        // a building that lifts off
  setFlags(176, kUnitFlagHoldsResources | kUnitFlagInvincible);  // mineral field

  struct Case {
    const char* name;
    UnitRecord input;
    UnitRecord expected;
  };
  // What every record of type 0-227 loses: link data (unless linked), reserved, the owner bit.
  auto base = [](std::uint16_t type) {
    // The expected records are built from the same editor record with owner 1, so position, type
    // and owner match without being repeated. Rows then add back what the type is allowed to keep.
    return edited(editorUnit(type, 1), [](auto& u) {
      u.instance = 0;
      u.linkedInstance = 0;
      u.reserved = 0;
      u.hitPoints = u.shields = u.energy = 0;
      u.validFields = 0;
      u.validProperties = 0;
    });
  };
  // Each row pairs an editor record with what the custom form should leave of it. Nothing is
  // dropped here; unusable values are cleared instead.
  const std::vector<Case> cases = {
      {"a marine at full strength keeps no percentages", editorUnit(0, 1), base(0)},
      {"a marine at 50 % hit points keeps them",
       edited(editorUnit(0, 1), [](auto& u) { u.hitPoints = 50; }),
       edited(base(0), [](auto& u) {
         u.hitPoints = 50;
         u.validFields = kFieldHitPoints;
       })},
      {"hit points not marked valid gain no bit",
       edited(editorUnit(0, 1), [](auto& u) {
         // The value and its valid bit are handled separately: 50 stays in the record, but a bit
         // that was not set is not added.
         u.hitPoints = 50;
         u.validFields = 0;
       }),
       edited(base(0), [](auto& u) { u.hitPoints = 50; })},
      {"shields on a type without shields go",
       edited(editorUnit(0, 1), [](auto& u) { u.shields = 30; }), base(0)},
      {"a carrier's shields stay",
       edited(editorUnit(72, 1), [](auto& u) {
         u.shields = 30;
         u.hangarCount = 4;
       }),
       edited(base(72), [](auto& u) {
         u.shields = 30;
         u.hangarCount = 4;
         // Type 72 was given shields above and has four units in its hangar, so both bits stay.
         // With a count of 0 the next row loses the hangar bit, while a reaver keeps it even when
         // empty.
         u.validFields = kFieldShields | kFieldHangar;
       })},
      {"an empty carrier loses its hangar bit", editorUnit(72, 1), base(72)},
      {"an empty reaver keeps its hangar bit", editorUnit(83, 1),
       edited(base(83), [](auto& u) { u.validFields = kFieldHangar; })},
      {"a ghost keeps energy and its cloak, not a burrow",
       edited(editorUnit(1, 1), [](auto& u) {
         u.energy = 20;
         u.propertyFlags = kPropertyCloaked | kPropertyBurrowed | kPropertyLifted;
       }),
       edited(base(1), [](auto& u) {
         u.energy = 20;
         u.validFields = kFieldEnergy;
         // The type has the cloak and energy flags but neither burrow nor lift-off, so one of the
         // three property bits remains.
         u.propertyFlags = kPropertyCloaked;
         u.validProperties = kPropertyCloaked;
       })},
      {"burrow and lift-off where the type can",
       edited(editorUnit(103, 1), [](auto& u) { u.propertyFlags = 0x1F; }),
       edited(base(103), [](auto& u) {
         // Of 0x1F, cloaked and lifted go because type 103 has only the burrow flag. Hallucinated
         // and invincible need no ability of the type.
         u.propertyFlags = kPropertyBurrowed | kPropertyHallucinated | kPropertyInvincible;
         u.validProperties = u.propertyFlags;
       })},
      {"lift-off on a building that lifts off",
       edited(editorUnit(111, 1), [](auto& u) { u.propertyFlags = kPropertyLifted; }),
       edited(base(111), [](auto& u) {
         u.propertyFlags = kPropertyLifted;
         u.validProperties = kPropertyLifted;
       })},
      {"an invincible type loses the invincible property; resources stay",
       edited(editorUnit(176, 11), [](auto& u) {
         u.propertyFlags = kPropertyInvincible | kPropertyHallucinated;
         u.resourceAmount = 1500;
       }),
       edited(base(176), [](auto& u) {
         // base() assumes owner 1, while this input is neutral, so the owner has to be set again.
         u.owner = 11;
         // The type is already invincible by its own flags, which makes the property redundant;
         // hallucinated stays.
         u.propertyFlags = kPropertyHallucinated;
         u.validProperties = kPropertyHallucinated;
         u.resourceAmount = 1500;
         u.validFields = kFieldResources;
       })},
      {"resources on a type that holds none go",
       edited(editorUnit(0, 1), [](auto& u) { u.resourceAmount = 10; }), base(0)},
      {"a comsat station keeps its add-on link",
       edited(editorUnit(107, 1), [](auto& u) { u.linkFlags = 0x0200; }),
       edited(base(107), [](auto& u) {
         // Bit 0x0200 on an add-on is a link the type can use, so the instance and linked instance
         // that base() clears are kept. The later row with 0x0600 on the same type loses all
         // three.
         u.linkFlags = 0x0200;
         u.instance = 0x1234;
         u.linkedInstance = 0x99;
       })},
      {"a nydus canal keeps its link", edited(editorUnit(134, 1), [](auto& u) {
         u.linkFlags = 0x0400;
       }),
       edited(base(134), [](auto& u) {
         // Bit 0x0400 is the link a nydus canal can use, so here too both instance numbers stay.
         u.linkFlags = 0x0400;
         u.instance = 0x1234;
         u.linkedInstance = 0x99;
       })},
      {"a nydus link on a comsat station goes",
       edited(editorUnit(107, 1), [](auto& u) { u.linkFlags = 0x0600; }), base(107)},
      {"a marine loses link bits and its instance",
       edited(editorUnit(0, 1), [](auto& u) { u.linkFlags = 0x0200; }), base(0)},
      {"an unknown unit type is left exactly as it is", editorUnit(228, 1), editorUnit(228, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces both the buffer and the count, so one scenario can serve all rows.
    setUnits(scenario, {c.input});
    reduceUnits(scenario, gameData, false);
    ASSERT_EQ(scenario.unitCount, 1);
    EXPECT_EQ(units(scenario)[0], c.expected);
  }
}

// --- Doodads ----------------------------------------------------------------------------------

TEST_F(UnitsTest, MeleeDoodadsKeepSpritesAndNeutralDoodadUnits) {
  // Fields are number, x, y, owner, reserved and flags. Sprites are kept whoever owns them, while
  // doodad units need owner 11 and a reserved byte of 0. Bit 0x2000 is a stray flag that must
  // vanish from the kept records.
  setDoodads(scenario, {
      {10, 1, 1, 3, 0, kDoodadSprite | 0x2000},    // sprite of player 4: kept, owner 0
      {20, 2, 2, 3, 0, 0},                         // doodad unit of player 4: dropped
      {30, 3, 3, 11, 0, kDoodadDisabled | 0x2000}, // neutral doodad unit: kept, disabled only
      {40, 4, 4, 11, 1, 0},                        // neutral but reserved byte set: dropped
      {50, 5, 5, 11, 7, kDoodadSprite},            // sprite: owner and reserved cleared
  });
  reduceDoodads(scenario, true);
  const std::vector<DoodadRecord> expected = {
      {10, 1, 1, 0, 0, kDoodadSprite},
      {30, 3, 3, 11, 0, kDoodadDisabled},
      {50, 5, 5, 0, 0, kDoodadSprite},
  };
  // Has to hold before the loop, which indexes the result by the length of the expected list.
  ASSERT_EQ(scenario.thg2Count, 3);
  const std::vector<DoodadRecord> kept = doodads(scenario);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(kept[i], expected[i]) << i;
}

TEST_F(UnitsTest, CustomDoodadsKeepEveryRecord) {
  // The numbers sit on the edges of the owner-free sprite ranges: 129 is inside and 130 outside,
  // 319 outside and 320 inside, 480 inside and 481 outside. Inside, owner and reserved byte are
  // cleared; outside, both stay. The doodad unit keeps owner 3 but loses its reserved byte and
  // flags 0x0201.
  setDoodads(scenario, {
      {100, 1, 1, 3, 9, kDoodadSprite | 0x2000},   // owner-free sprite range: owner cleared
      {129, 1, 1, 3, 9, kDoodadSprite},
      {130, 1, 1, 3, 9, kDoodadSprite},            // outside the ranges: owner stays
      {319, 1, 1, 3, 9, kDoodadSprite},
      {320, 1, 1, 3, 9, kDoodadSprite},
      {480, 1, 1, 3, 9, kDoodadSprite},
      {481, 1, 1, 3, 9, kDoodadSprite},
      {20, 2, 2, 3, 9, kDoodadDisabled | 0x0201},  // doodad unit: owner stays, flags cut
  });
  reduceDoodads(scenario, false);
  const std::vector<DoodadRecord> expected = {
      {100, 1, 1, 0, 0, kDoodadSprite}, {129, 1, 1, 0, 0, kDoodadSprite},
      {130, 1, 1, 3, 9, kDoodadSprite}, {319, 1, 1, 3, 9, kDoodadSprite},
      {320, 1, 1, 0, 0, kDoodadSprite}, {480, 1, 1, 0, 0, kDoodadSprite},
      {481, 1, 1, 3, 9, kDoodadSprite}, {20, 2, 2, 3, 0, kDoodadDisabled},
  };
  // All eight records must remain in their order, as the custom form trims doodads without
  // dropping any.
  ASSERT_EQ(scenario.thg2Count, 8);
  const std::vector<DoodadRecord> kept = doodads(scenario);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(kept[i], expected[i]) << i;
}

}  // namespace
}  // namespace shrinko2
