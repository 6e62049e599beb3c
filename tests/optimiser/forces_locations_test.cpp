// Force, location, unit-property and fog reductions.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "custom_fixtures.h"
#include "optimiser/forces_locations.h"

namespace shrinko2 {
namespace {

using customtest::setU16;
using customtest::setU32;
using customtest::u16At;
using customtest::u32At;

// ---- FORC ----------------------------------------------------------------------------------

struct ForceCase {
  // One row of the FORC table: the input force bytes, player kinds, names and flags, then what
  // they must be after the reduction. All arrays are zero based, so forceOfPlayer[0] is player 1
  // and names[0] belongs to the force with number 0.
  std::string name;
  std::array<std::uint8_t, 8> forceOfPlayer;
  std::array<std::uint8_t, 8> playerClass;
  std::array<std::uint16_t, 4> names;  // string numbers
  std::array<std::uint8_t, 4> flags;
  std::array<std::uint8_t, 8> expForceOfPlayer;
  std::array<std::uint16_t, 4> expNames;
  std::array<std::uint8_t, 4> expFlags;
  // The return value of reduceForces, not a byte of the section.
  bool expRandomStart;
};

// One letter per player lets a playerClass row be read beside the force bytes above it, player 1
// first.
constexpr std::uint8_t H = kClassHuman, C = kClassComputer, I = kClassInactive, O = kClassOther;

class Forces : public ::testing::TestWithParam<ForceCase> {};

// Writes the section byte by byte, runs reduceForces and reads the result back through the same
// pointer, because the reduction works in place. Bytes 0 to 7 hold each player's force, 8 to 15
// four 16-bit string numbers, and 16 to 19 the flags of the four forces.
TEST_P(Forces, Reduce) {
  Scenario scenario;
  const ForceCase& c = GetParam();
  scenario = Scenario{};
  // Strings: 1 "Force 2", 2 "force 2", 3 "Alpha", 4 missing text, 5 "Force 1".
  customtest::setStrings(scenario, {"Force 2", "force 2", "Alpha", std::nullopt, "Force 1"});
  // The player kinds are set directly, so a row can combine any kinds without an OWNR section to
  // derive them from.
  scenario.playerClass = c.playerClass;
  std::uint8_t* forc = scenario.forc.data();
  for (int p = 0; p < 8; ++p) forc[p] = c.forceOfPlayer[p];
  for (int j = 0; j < 4; ++j) {
    setU16(forc, 8 + 2 * j, c.names[j]);
    forc[16 + j] = c.flags[j];
  }
  const bool randomStart = reduceForces(scenario);
  for (int p = 0; p < 8; ++p) EXPECT_EQ(forc[p], c.expForceOfPlayer[p]) << "player " << p + 1;
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(u16At(forc, 8 + 2 * j), c.expNames[j]) << "force " << j + 1;
    EXPECT_EQ(forc[16 + j], c.expFlags[j]) << "force " << j + 1;
  }
  EXPECT_EQ(randomStart, c.expRandomStart);
}

// Flags of a force with an active member lose the high four bits, and also lose 0x04 when 0x02 is
// clear: 0xFD becomes 0x0D and then 0x09, while 0x0F stays. A force without an active member keeps
// just 0x01, so 0x0F becomes 0x01 and 0x0A becomes 0. A default name goes only on the force it
// names: string 1, "Force 2", is dropped from the second force but kept on the first, and "force
// 2" stays because case counts. Force bytes above 3 become 5, as 4 and 200 show.
INSTANTIATE_TEST_SUITE_P(
    Forc, Forces,
    ::testing::Values(
        ForceCase{"StrayForceBytesBecomeFive",
                  {0, 4, 200, 3, 0, 0, 0, 0}, {H, H, H, H, I, I, I, I}, {3, 0, 0, 3}, {0, 0, 0, 0},
                  {0, 5, 5, 3, 0, 0, 0, 0}, {3, 0, 0, 3}, {0, 0, 0, 0}, false},
        ForceCase{"InactiveOnlyForceLosesNameKeepsRandomStart",
                  {0, 1, 1, 1, 1, 1, 1, 1}, {H, I, I, I, I, I, I, I}, {3, 3, 3, 3}, {0x0F, 0x0F, 0x0F, 0x0F},
                  {0, 1, 1, 1, 1, 1, 1, 1}, {3, 0, 0, 0}, {0x0F, 0x01, 0x01, 0x01}, true},
        ForceCase{"MemberlessForceDoesNotSetRandomStart",
                  {0, 0, 0, 0, 0, 0, 0, 0}, {H, H, H, H, H, H, H, H}, {3, 3, 3, 3}, {0x00, 0x0F, 0x0F, 0x0F},
                  {0, 0, 0, 0, 0, 0, 0, 0}, {3, 0, 0, 0}, {0x00, 0x01, 0x01, 0x01}, false},
        ForceCase{"OtherKindIsNotAnActiveMember",
                  {0, 1, 1, 1, 1, 1, 1, 1}, {O, C, C, C, C, C, C, C}, {3, 3, 3, 3}, {0x0A, 0x0A, 0, 0},
                  {0, 1, 1, 1, 1, 1, 1, 1}, {0, 3, 0, 0}, {0x00, 0x0A, 0, 0}, false},
        ForceCase{"DefaultNameOnlyForItsOwnForce",
                  {0, 1, 0, 1, 0, 1, 0, 1}, {H, H, H, H, H, H, H, H}, {1, 1, 5, 2}, {0, 0, 0, 0},
                  {0, 1, 0, 1, 0, 1, 0, 1}, {1, 0, 0, 0}, {0, 0, 0, 0}, false},
        ForceCase{"LowerCaseDefaultNameIsKept",
                  {1, 1, 1, 1, 1, 1, 1, 1}, {H, H, H, H, H, H, H, H}, {0, 2, 0, 0}, {0, 0, 0, 0},
                  {1, 1, 1, 1, 1, 1, 1, 1}, {0, 2, 0, 0}, {0, 0, 0, 0}, false},
        ForceCase{"NamesBeyondOrWithoutTextAreNoDefaultName",
                  {0, 1, 2, 3, 0, 0, 0, 0}, {H, H, H, H, H, H, H, H}, {4, 99, 0xFFFF, 3}, {0, 0, 0, 0},
                  {0, 1, 2, 3, 0, 0, 0, 0}, {4, 99, 0xFFFF, 3}, {0, 0, 0, 0}, false},
        ForceCase{"FlagsWithAndWithoutAllies",
                  {0, 1, 2, 3, 0, 1, 2, 3}, {H, C, H, C, I, I, I, I}, {0, 0, 0, 0}, {0x0F, 0x0C, 0xF3, 0xFD},
                  {0, 1, 2, 3, 0, 1, 2, 3}, {0, 0, 0, 0}, {0x0F, 0x08, 0x03, 0x09}, true}),
    [](const auto& info) { return info.param.name; });


// ---- MRGN ----------------------------------------------------------------------------------

void setLocation(Scenario& scenario, int number, std::uint32_t left, std::uint16_t nameString, std::uint16_t elevation) {
  // Location numbers start at 1 and records at 0, so location 7 lies at byte 120 and number must
  // be at least 1. The four edges get consecutive values, so an edge copied to the wrong place
  // shows.
  std::uint8_t* record = scenario.mrgn.data() + (number - 1) * 20;
  setU32(record, 0, left);
  setU32(record, 4, left + 1);
  setU32(record, 8, left + 2);
  setU32(record, 12, left + 3);
  setU16(record, 16, nameString);
  setU16(record, 18, elevation);
}

TEST(Locations, KeepsMarkedLocationsPackedWithoutNames) {
  Scenario scenario;
  scenario = Scenario{};
  for (int n = 1; n <= 255; ++n) setLocation(scenario, n, 1000u * n, static_cast<std::uint16_t>(n), 0x0001);
  // Replaces the record the loop wrote, with every elevation bit set so that the masking shows.
  // Location 3 keeps 0x0001 and shows that valid bits survive.
  setLocation(scenario, 7, 7000, 12, 0xFFFF);
  scenario.locationUsed[3] = 1;
  scenario.locationUsed[7] = 1;
  compactLocations(scenario);
  const std::uint8_t* mrgn = scenario.mrgn.data();
  // The marked records move to the front in their old order: location 3 becomes record 0 and
  // location 7 becomes record 1.
  for (int k = 0; k < 2; ++k) {
    const std::uint32_t left = k == 0 ? 3000 : 7000;
    for (int f = 0; f < 4; ++f) EXPECT_EQ(u32At(mrgn, k * 20 + 4 * f), left + f);
    EXPECT_EQ(u16At(mrgn, k * 20 + 16), 0) << "name";
  }
  EXPECT_EQ(u16At(mrgn, 18), 0x0001);
  EXPECT_EQ(u16At(mrgn, 20 + 18), 0x003F);  // stray elevation bits dropped
  // Two records of 20 bytes are kept, so everything from byte 40 on must be zero, including the
  // old places of locations 3 and 7.
  for (std::size_t i = 40; i < scenario.mrgn.size(); ++i) ASSERT_EQ(mrgn[i], 0) << i;
  // The renumbering table is indexed by old number and holds the new one; 0 means the location was
  // dropped.
  for (int n = 0; n < 256; ++n) {
    const int expected = n == 3 ? 1 : n == 7 ? 2 : 0;
    EXPECT_EQ(scenario.locationNewNumber[n], expected) << n;
  }
}

TEST(Locations, NoMarksClearsEveryRecord) {
  Scenario scenario;
  scenario = Scenario{};
  // Nonzero filler proves that the records are really cleared and were not zero from the start.
  scenario.mrgn.fill(0x5A);
  scenario.locationUsed[0] = 1;  // location 0 (none) is never a record
  compactLocations(scenario);
  for (std::uint8_t b : scenario.mrgn) ASSERT_EQ(b, 0);
  for (std::uint8_t n : scenario.locationNewNumber) ASSERT_EQ(n, 0);
}

// The upper limit: with no gaps to close, packing moves nothing, and the highest new number, 255,
// still fits the table's byte entries.
TEST(Locations, EveryLocationMarkedKeepsItsNumber) {
  Scenario scenario;
  scenario = Scenario{};
  for (int n = 1; n <= 255; ++n) {
    setLocation(scenario, n, static_cast<std::uint32_t>(n), 1, 0);
    scenario.locationUsed[n] = 1;
  }
  compactLocations(scenario);
  for (int n = 1; n <= 255; ++n) {
    EXPECT_EQ(scenario.locationNewNumber[n], n);
    EXPECT_EQ(u32At(scenario.mrgn.data(), (n - 1) * 20), static_cast<std::uint32_t>(n));
  }
}

// The table ends at entry 255. Larger numbers, up to the highest 32-bit value, must give 0, the
// same answer as for a dropped location, instead of reading past the end.
TEST(Locations, NewNumberLookUpIsRangeChecked) {
  Scenario scenario;
  scenario = Scenario{};
  scenario.locationNewNumber[255] = 9;
  EXPECT_EQ(newLocationNumber(scenario, 255), 9);
  EXPECT_EQ(newLocationNumber(scenario, 256), 0);
  EXPECT_EQ(newLocationNumber(scenario, 0xFFFFFFFFu), 0);
}

// ---- UPRP ----------------------------------------------------------------------------------

TEST(UnitProperties, ClearStrayBitsOwnerAndReserved) {
  // Slot 0 and slot 63, at byte 1260, are both filled, so a loop that stops early is noticed.
  // Bytes 5 to 13 hold values that must survive; the 16-bit fields at 0, 2 and 14 are masked to
  // 0x1F, 0x3F and 0x1F.
  Scenario scenario;
  scenario = Scenario{};
  for (int slot : {0, 63}) {
    std::uint8_t* s = scenario.uprp.data() + slot * 20;
    setU16(s, 0, 0xFFFF);
    setU16(s, 2, 0xFFFF);
    s[4] = 3;
    s[5] = 50;
    s[6] = 60;
    s[7] = 70;
    setU32(s, 8, 12345);
    setU16(s, 12, 4);
    setU16(s, 14, 0xFFFF);
    setU32(s, 16, 0xDEADBEEF);
  }
  cleanUnitProperties(scenario);
  for (int slot : {0, 63}) {
    const std::uint8_t* s = scenario.uprp.data() + slot * 20;
    EXPECT_EQ(u16At(s, 0), 0x001F);
    EXPECT_EQ(u16At(s, 2), 0x003F);
    EXPECT_EQ(s[4], 0);
    EXPECT_EQ(s[5], 50);
    EXPECT_EQ(s[6], 60);
    EXPECT_EQ(s[7], 70);
    EXPECT_EQ(u32At(s, 8), 12345u);
    EXPECT_EQ(u16At(s, 12), 4);
    EXPECT_EQ(u16At(s, 14), 0x001F);
    EXPECT_EQ(u32At(s, 16), 0u);
  }
}

// ---- MASK ----------------------------------------------------------------------------------

struct MaskCase {
  std::string name;
  std::array<std::uint8_t, 12> ownr;
  // Number of map tiles; together with the stored mask size it limits how many bytes may change.
  std::uint32_t dimArea;
  std::vector<std::uint8_t> mask;
  std::vector<std::uint8_t> expected;
};

class Mask : public ::testing::TestWithParam<MaskCase> {};

// Each mask byte is one tile and bit p belongs to player p + 1. Bits are added for the first eight
// players whose OWNR byte is not 6; bits already set stay.
TEST_P(Mask, FogsNonHumanPlayers) {
  Scenario scenario;
  const MaskCase& c = GetParam();
  scenario = Scenario{};
  scenario.ownr = c.ownr;
  scenario.dimArea = c.dimArea;
  scenario.mask = c.mask;
  // The size is kept apart from the vector, so both must be set to agree.
  scenario.maskSize = static_cast<std::int32_t>(c.mask.size());
  maskNonHumanPlayers(scenario);
  EXPECT_EQ(scenario.mask, c.expected);
}

// In the first row players 3, 4 and 5 are not human, which gives 0x04 + 0x08 + 0x10 = 0x1C; 0x01
// then becomes 0x1D and 0xE3 becomes 0xFF. Slots 9 to 12 add nothing, as the second row shows. A
// mask longer than the map keeps its tail, and a shorter one is not extended.
INSTANTIATE_TEST_SUITE_P(
    Fog, Mask,
    ::testing::Values(
        MaskCase{"ComputerInactiveAndOtherGetFogged", {6, 6, 5, 0, 7, 6, 6, 6, 6, 6, 6, 6}, 3,
                 {0x00, 0x01, 0xE3}, {0x1C, 0x1D, 0xFF}},
        MaskCase{"AllHumanChangesNothing", {6, 6, 6, 6, 6, 6, 6, 6, 0, 0, 0, 0}, 2, {0x00, 0x42}, {0x00, 0x42}},
        MaskCase{"OnlyTheMapsBytesAreChanged", {0, 6, 6, 6, 6, 6, 6, 6}, 2, {0x00, 0x00, 0x00}, {0x01, 0x01, 0x00}},
        MaskCase{"ShortMaskChangesOnlyStoredBytes", {0, 6, 6, 6, 6, 6, 6, 6}, 100, {0x00, 0x02}, {0x01, 0x03}},
        MaskCase{"NoMask", {0, 0, 0, 0, 0, 0, 0, 0}, 100, {}, {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace shrinko2
