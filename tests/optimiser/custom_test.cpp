// The custom-game scenario builder: section order and sets per mode, the player, MASK and COLR
// rules, failures, and a corpus run over the shared maps (image size, bw-chk, what players meet).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gamedata/game_data.h"
#include "custom_fixtures.h"
#include "optimiser/build_mode.h"
#include "optimiser/build_options.h"
#include "optimiser/custom_builder.h"
#include "optimiser/detection.h"
#include "optimiser/melee_builder.h"
#include "scenario/chk_reader.h"
#include "scenario/chk_writer.h"
#include "scenario/output_sections.h"
#include "support/shared_data.h"
#include "support/stormlib/stormlib_files.h"

namespace shrinko2 {
namespace {

// The game tables the reductions of these tests read; each test sets what it needs.
GameData gameData;

using customtest::addTrigger;
using customtest::addUnit;
using customtest::emptyRecord;
using customtest::setU16;
using customtest::u16At;

// Holds positions in the image, not pointers; tests add the offset to the start of the image bytes
// to reach a body.
struct Section {
  std::string id;
  std::uint32_t offset;  // of the body
  std::uint32_t length;
};

// Splits a built image into its sections; fails the test unless they fill the image exactly.
std::vector<Section> sectionsOf(const std::vector<std::uint8_t>& bytes, std::int32_t length) {
  std::vector<Section> sections;
  std::uint32_t at = 0;
  const auto end = static_cast<std::uint32_t>(length);
  // Goes on only while a full 8-byte header fits. One to seven stray bytes, or a length that runs
  // past the end, leave the position different from the end, and the check after the loop reports
  // it.
  while (at + 8 <= end) {
    // A header is a 4-byte id and a 32-bit body length. A section at 0 with a length of 32 has its
    // body at 8 and the next header at 40.
    Section s{std::string(reinterpret_cast<const char*>(bytes.data() + at), 4), at + 8,
              customtest::u32At(bytes.data(), at + 4)};
    sections.push_back(s);
    at += 8 + s.length;
  }
  // EXPECT and not ASSERT, because gtest's ASSERT macros can be used only in functions that return
  // void.
  EXPECT_EQ(at, end) << "the sections must fill the returned length exactly";
  return sections;
}

// Gives the first section with this id, or null if there is none. The pointer leads into the
// caller's vector, so it is valid only while that vector lives unchanged.
const Section* find(const std::vector<Section>& sections, const std::string& id) {
  for (const Section& s : sections)
    if (s.id == id) return &s;
  return nullptr;
}

// A small custom-game scenario made in code: 4 x 4 tiles, players 1-2 human, 3 computer, the rest
// inactive; two forces with names; a trigger showing a text and naming location 2.
void makeSmallScenario(Scenario& scenario) {
  // Resets the scenario and the shared game tables, so a test can call this again in a loop and
  // nothing of an earlier build is left.
  scenario = Scenario{};
  gameData = GameData{};
  scenario.ver = 205;
  scenario.era = 4;
  scenario.dim = {4, 4};
  scenario.dimArea = 16;
  // Each tile is a 16-bit value, low byte first, so 16 tiles make the 32 bytes that the layout
  // test expects for MTXM.
  for (std::uint16_t tile = 1; tile <= 16; ++tile) {
    scenario.mtxm.push_back(static_cast<std::uint8_t>(tile));
    scenario.mtxm.push_back(0);
  }
  scenario.mtxmTileCount = 16;
  scenario.mask.assign(16, 0x00);
  scenario.maskSize = 16;
  scenario.ownr = {6, 6, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  scenario.side = {0, 1, 2, 1, 1, 1, 1, 1, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) scenario.colr[i] = static_cast<std::uint8_t>(i);
  // String numbers start at 1: the force names are 1 and 2, title and description 3 and 4, the
  // trigger text 5. Nothing refers to number 6, so a rebuild has to drop it.
  customtest::setStrings(scenario, {"Team A", "Force 2", "Title", "Desc", "Hello", "unused"});
  scenario.sprp = {3, 4};
  std::uint8_t* forc = scenario.forc.data();
  // The first eight bytes of FORC give each player's force, counted from 0: players 1 and 2 are in
  // the first force, the others in the second. The name numbers follow as 16-bit values from
  // offset 8.
  forc[0] = forc[1] = 0;
  forc[2] = 1;
  for (int p = 3; p < 8; ++p) forc[p] = 1;
  setU16(forc, 8, 1);
  setU16(forc, 10, 2);
  addUnit(scenario, 0, 0);
  addUnit(scenario, 214, 0);
  TriggerRecord record = emptyRecord();
  record.conditions[0].type = 3;
  record.conditions[0].location = 2;
  record.actions[0].type = 9;
  record.actions[0].text = 5;
  record.players[17] = 1;
  addTrigger(scenario, record);
  // A location takes 20 bytes and location n starts at (n - 1) * 20, so location 2 starts at byte
  // 20.
  customtest::setU32(scenario.mrgn.data(), 20, 64);  // location 2: left 64
  scenario.mrgnExtended = true;
  // Comes after the trigger is added, so that its reference to location 2 is among those counted.
  markLocationRefs(scenario);
}

// Sizes the image by the estimate for this mode and resets its position and overflow flag, so an
// image can be used again. The result is the length written or a kBuild failure code. The buffer
// keeps its estimated size, so callers must use the returned length as the end of the data.
std::int32_t build(SaveOptions& saveOptions, Scenario& scenario, ChkImage& image, int mode) {
  image.bytes.assign(estimateBuildSize(static_cast<BuildMode>(mode), scenario), 0);
  image.position = 0;
  image.overflow = false;
  return buildCustomScenario(scenario, image, static_cast<BuildMode>(mode), gameData, saveOptions);
}

// ---- Section order and sets -----------------------------------------------------------------

struct ModeCase {
  int mode;
  // Expected both in the written VER section and in the scenario itself after the build.
  int version;
  // At 20 bytes a location, 1280 is a table of 64 and 5100 a table of 255.
  std::uint32_t mrgnLength;
  std::vector<std::string> ids;
};

// Ids are compared as four characters, so the trailing spaces of the shorter ones matter.
const std::vector<std::string> kHead = {"VER ", "VCOD", "OWNR", "ERA ", "DIM ", "SIDE", "MTXM", "PUNI"};

// Puts together the expected order from the sections common to the five modes and the optional
// groups. The StarCraft group is split: UPGR and PTEC come before UNIT, while UNIS, UPGS and TECS
// follow FORC. Mode 64 takes both groups without COLR; mode 32 takes only the Brood War group,
// with COLR.
std::vector<std::string> idsFor(bool starCraft, bool broodWar, bool colr) {
  std::vector<std::string> ids = kHead;
  if (starCraft) ids.insert(ids.end(), {"UPGR", "PTEC"});
  ids.insert(ids.end(), {"UNIT", "THG2", "MASK", "STR ", "UPRP", "MRGN", "TRIG", "MBRF", "SPRP", "FORC"});
  if (starCraft) ids.insert(ids.end(), {"UNIS", "UPGS", "TECS"});
  if (colr) ids.push_back("COLR");
  if (broodWar) ids.insert(ids.end(), {"PUPx", "PTEx", "UNIx", "UPGx", "TECx"});
  return ids;
}

class ModeLayout : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeLayout, WritesItsSectionsInOrder) {
  SaveOptions saveOptions;
  Scenario scenario;
  const ModeCase& c = GetParam();
  makeSmallScenario(scenario);
  ChkImage image;
  const std::int32_t length = build(saveOptions, scenario, image, c.mode);
  ASSERT_GT(length, 0);
  EXPECT_LE(static_cast<std::size_t>(length), image.bytes.size());
  const auto sections = sectionsOf(image.bytes, length);
  std::vector<std::string> ids;
  for (const Section& s : sections) ids.push_back(s.id);
  // Comparing the whole list catches a missing, extra, repeated or misplaced section at once.
  EXPECT_EQ(ids, c.ids);
  EXPECT_EQ(u16At(image.bytes.data(), find(sections, "VER ")->offset), c.version);
  EXPECT_EQ(find(sections, "MRGN")->length, c.mrgnLength);
  // Some lengths follow from the small scenario: two units of 36 bytes make 72, one trigger makes
  // 2400, and empty THG2 and MBRF have 0. STR is left out because its length depends on the
  // surviving texts, and MRGN because it differs by mode and is checked above.
  const std::map<std::string, std::uint32_t> fixed = {
      {"VER ", 2},    {"VCOD", 1040}, {"OWNR", 12},   {"ERA ", 2},    {"DIM ", 4},    {"SIDE", 12},
      {"PUNI", 5700}, {"UPGR", 1748}, {"PTEC", 912},  {"UPRP", 1280}, {"SPRP", 4},    {"FORC", 20},
      {"UNIS", 4048}, {"UPGS", 598},  {"TECS", 216},  {"COLR", 8},    {"PUPx", 2318}, {"PTEx", 1672},
      {"UNIx", 4168}, {"UPGx", 794},  {"TECx", 396},  {"UNIT", 72},   {"THG2", 0},    {"TRIG", 2400},
      {"MBRF", 0},    {"MTXM", 32},   {"MASK", 16}};
  // Walks the written sections, not the table, so an id that this mode does not write is no
  // failure here; the order check covers presence.
  for (const Section& s : sections) {
    if (fixed.count(s.id)) {
      EXPECT_EQ(s.length, fixed.at(s.id)) << s.id;
    }
  }
  // The build also stores the new version in the scenario it was given, not just in the image.
  EXPECT_EQ(scenario.ver, c.version);
}

// The last argument names each case after its mode, so a failure shows up as Mode16 and not as a
// bare index.
INSTANTIATE_TEST_SUITE_P(Modes, ModeLayout,
                         ::testing::Values(ModeCase{4, 59, 1280, idsFor(true, false, false)},
                                           ModeCase{8, 59, 1280, idsFor(true, true, false)},
                                           ModeCase{16, 63, 5100, idsFor(true, false, false)},
                                           ModeCase{32, 205, 5100, idsFor(false, true, true)},
                                           ModeCase{64, 63, 5100, idsFor(true, true, false)}),
                         [](const auto& info) { return "Mode" + std::to_string(info.param.mode); });

// A section with no records must still appear, as an 8-byte header with length 0. Units and
// triggers are emptied here, buffer and count together; the fixture already has no THG2 or
// briefing entries.
TEST(CustomBuilder, EmptyListsAreWrittenAsBareHeaders) {
  SaveOptions saveOptions;
  Scenario scenario;
  makeSmallScenario(scenario);
  scenario.unit.clear();
  scenario.unitCount = 0;
  scenario.trig.clear();
  scenario.trigCount = 0;
  ChkImage image;
  const std::int32_t length = build(saveOptions, scenario, image, 32);
  ASSERT_GT(length, 0);
  const auto sections = sectionsOf(image.bytes, length);
  for (const char* id : {"UNIT", "THG2", "TRIG", "MBRF"}) {
    ASSERT_NE(find(sections, id), nullptr) << id;
    EXPECT_EQ(find(sections, id)->length, 0u) << id;
  }
}

// Removes each reference to a string so that the rebuilt table holds none, then expects a body of
// exactly two bytes with the count 0.
TEST(CustomBuilder, EmptyStringTableKeepsItsCountWord) {
  SaveOptions saveOptions;
  Scenario scenario;
  // No string survives: STR is written with the two count bytes that map readers require.
  makeSmallScenario(scenario);
  saveOptions.DelName = 1;
  // Clears the description as well as the title: DelName takes away only the name, so the
  // description would otherwise keep its text alive.
  scenario.sprp = {0, 0};
  scenario.forc = {};
  scenario.trig.clear();
  scenario.trigCount = 0;
  ChkImage image;
  const std::int32_t length = build(saveOptions, scenario, image, 4);
  ASSERT_GT(length, 0);
  const auto sections = sectionsOf(image.bytes, length);
  const Section* str = find(sections, "STR ");
  ASSERT_NE(str, nullptr);
  EXPECT_EQ(str->length, 2u);
  EXPECT_EQ(u16At(image.bytes.data(), str->offset), 0);
}

// Checks what is normalised for players: owner 3 is kept but loses its race, a slot after the
// eighth is cleared altogether, and a race survives for a human but not for an inactive player.
TEST(CustomBuilder, PlayersRacesAndTileset) {
  SaveOptions saveOptions;
  Scenario scenario;
  makeSmallScenario(scenario);
  scenario.ownr[2] = 3;   // player 3: neither computer nor human
  scenario.side[2] = 1;
  scenario.ownr[9] = 5;   // player 10
  scenario.side[9] = 2;
  // The high byte must not survive: 0x0104 is written as 4.
  scenario.era = 0x0104;
  ChkImage image;
  const std::int32_t length = build(saveOptions, scenario, image, 32);
  ASSERT_GT(length, 0);
  const auto sections = sectionsOf(image.bytes, length);
  const std::uint8_t* ownr = image.bytes.data() + find(sections, "OWNR")->offset;
  const std::uint8_t* side = image.bytes.data() + find(sections, "SIDE")->offset;
  EXPECT_EQ(ownr[2], 3);
  EXPECT_EQ(side[2], 0);
  EXPECT_EQ(ownr[9], 0);
  EXPECT_EQ(side[9], 0);
  EXPECT_EQ(ownr[0], 6);
  EXPECT_EQ(side[1], 1);  // a human keeps its race
  EXPECT_EQ(side[3], 0);  // an inactive player does not
  EXPECT_EQ(u16At(image.bytes.data(), find(sections, "ERA ")->offset), 4);
}

TEST(CustomBuilder, StringReferencesAreRenumbered) {
  SaveOptions saveOptions;
  Scenario scenario;
  makeSmallScenario(scenario);
  ChkImage image;
  const std::int32_t length = build(saveOptions, scenario, image, 32);
  ASSERT_GT(length, 0);
  const auto sections = sectionsOf(image.bytes, length);
  // Rebuilt string table: read it back and follow every reference to its text.
  readScenario(scenario, std::span<const std::uint8_t>(image.bytes.data(), static_cast<std::size_t>(length)));
  auto text = [&scenario](std::uint32_t number) -> std::string {
    if (number == 0 || number > scenario.str.count || !scenario.str.strings[number - 1]) return "<none>";
    return *scenario.str.strings[number - 1];
  };
  EXPECT_EQ(text(scenario.sprp.name), "Title");
  EXPECT_EQ(text(scenario.sprp.description), "Desc");
  EXPECT_EQ(text(u16At(scenario.forc.data(), 8)), "Team A");
  EXPECT_EQ(u16At(scenario.forc.data(), 10), 0) << "force 2 named Force 2 has the default name";
  // Must stop the test on failure, since the next checks read trigger 0 from the buffer.
  ASSERT_EQ(scenario.trigCount, 1);
  EXPECT_EQ(text(customtest::trigger(scenario, 0).actions[0].text), "Hello");
  // Location 2 was the only one in use, so compaction moves it to 1 and the trigger has to follow.
  EXPECT_EQ(customtest::trigger(scenario, 0).conditions[0].location, 1u);
  // A missing string compares unequal to the literal, so this fails only if the unreferenced text
  // itself is still there.
  for (std::uint16_t i = 0; i < scenario.str.count; ++i) EXPECT_NE(scenario.str.strings[i], "unused");
}

// SPRP holds two 16-bit string numbers, name first and description at offset 2. The option must
// zero the first and leave the second pointing at a text.
TEST(CustomBuilder, DelNameClearsTheScenarioName) {
  SaveOptions saveOptions;
  Scenario scenario;
  makeSmallScenario(scenario);
  saveOptions.DelName = 1;
  ChkImage image;
  const std::int32_t length = build(saveOptions, scenario, image, 4);
  ASSERT_GT(length, 0);
  const auto sections = sectionsOf(image.bytes, length);
  EXPECT_EQ(u16At(image.bytes.data(), find(sections, "SPRP")->offset), 0);
  EXPECT_NE(u16At(image.bytes.data(), find(sections, "SPRP")->offset + 2), 0);
}

TEST(CustomBuilder, ClassicModeWritesTheFirst64CompactedLocations) {
  SaveOptions saveOptions;
  Scenario scenario;
  makeSmallScenario(scenario);
  // Location 200 of a 255-location table, the only one referenced, becomes location 1.
  scenario = Scenario{};
  makeSmallScenario(scenario);
  // The helper returns a copy, so the changed record is copied back over the start of the trigger
  // buffer.
  TriggerRecord record = customtest::trigger(scenario, 0);
  record.conditions[0].location = 200;
  std::memcpy(scenario.trig.data(), &record, sizeof record);
  // The fixture has already marked location 2. Without clearing the marks and the count, 200 would
  // not be the only location in use and the expected new number 1 would not hold.
  scenario.locationUsed = {};
  scenario.locationRefCount = 0;
  // Location 200 starts at 199 * 20 = 3980, far beyond the 1280 bytes that mode 4 writes. Its left
  // edge 1234 can reach the output only by being moved down.
  customtest::setU32(scenario.mrgn.data(), 199 * 20, 1234);
  markLocationRefs(scenario);
  ChkImage image;
  const std::int32_t length = build(saveOptions, scenario, image, 4);
  ASSERT_GT(length, 0);
  const auto sections = sectionsOf(image.bytes, length);
  const Section* mrgn = find(sections, "MRGN");
  ASSERT_EQ(mrgn->length, 1280u);
  EXPECT_EQ(customtest::u32At(image.bytes.data(), mrgn->offset), 1234u);
  // The build renumbers the triggers of the scenario it was given, so the change is visible here
  // without reading the image back.
  EXPECT_EQ(customtest::trigger(scenario, 0).conditions[0].location, 1u);
}

TEST(CustomBuilder, RefusesWhenKeptLocationsDoNotFitTheTable) {
  SaveOptions saveOptions;
  Scenario scenario;
  // 70 distinct locations referenced, built in a 64-location mode: a trigger would name a
  // location the written table lacks.
  makeSmallScenario(scenario);
  // Each trigger names another location. The fixture's own trigger names 2, which is among them,
  // so the distinct total is 70 against the 64 that fit.
  for (int n = 1; n <= 70; ++n) {
    TriggerRecord record = emptyRecord();
    record.conditions[0].type = 3;
    record.conditions[0].location = static_cast<std::uint32_t>(n);
    record.actions[0].type = 1;
    record.players[0] = 1;
    addTrigger(scenario, record);
  }
  // Starts the marking afresh, now that all the triggers are in place.
  scenario.locationUsed = {};
  scenario.locationRefCount = 0;
  markLocationRefs(scenario);
  ChkImage image;
  EXPECT_EQ(build(saveOptions, scenario, image, 8), kBuildTooManyLocations);
}

// Tries numbers around and between the valid ones, such as 12, the sum of 4 and 8, and 0, which is
// a melee mode. One scenario serves all of them, so a change made by any attempt would still show
// in the later checks.
TEST(CustomBuilder, UnknownModeChangesNothing) {
  SaveOptions saveOptions;
  Scenario scenario;
  makeSmallScenario(scenario);
  ChkImage image;
  // Ample room, so that a lack of space cannot be the reason for the refusal.
  image.bytes.assign(100000, 0);
  for (int mode : {0, 1, 2, 3, 5, 12, 33, 128, -4}) {
    EXPECT_EQ(buildCustomScenario(scenario, image, static_cast<BuildMode>(mode), gameData, saveOptions), kBuildUnknownMode) << mode;
    EXPECT_EQ(scenario.ver, 205);
    EXPECT_EQ(scenario.trigCount, 1);
  }
}

// Calls the builder directly, since the build helper would size the image by the estimate. With
// this scenario the sections up to FORC take about 18,550 bytes, so the 4048-byte UNIS is the
// first that does not fit in 20000.
TEST(CustomBuilder, TooSmallImageIsReportedNotCut) {
  SaveOptions saveOptions;
  Scenario scenario;
  makeSmallScenario(scenario);
  ChkImage image;
  image.bytes.assign(20000, 0);  // room for the first sections only
  EXPECT_EQ(buildCustomScenario(scenario, image, BuildMode::CustomHybridBoth, gameData, saveOptions), kBuildOverflow);
  EXPECT_TRUE(image.overflow);
}

// ---- MASK ------------------------------------------------------------------------------------

struct MaskCase {
  std::string name;
  // Set apart from the map's width and height, which stay 4 by 4; the cases use it to choose how
  // many mask bytes count as map.
  std::uint32_t dimArea;
  std::vector<std::uint8_t> mask;
  std::vector<std::uint8_t> expected;  // the MASK body written (players 1-8 human)
};

class MaskTail : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskTail, IsCut) {
  SaveOptions saveOptions;
  Scenario scenario;
  const MaskCase& c = GetParam();
  makeSmallScenario(scenario);
  // The expected bytes of the cases hold for eight human players. Under that setting 0xFF counts
  // as fogged, while 0x01 and 0x03 must be kept.
  scenario.ownr = {6, 6, 6, 6, 6, 6, 6, 6, 0, 0, 0, 0};
  scenario.dimArea = c.dimArea;
  scenario.mask = c.mask;
  scenario.maskSize = static_cast<std::int32_t>(c.mask.size());
  ChkImage image;
  const std::int32_t length = build(saveOptions, scenario, image, 16);
  ASSERT_GT(length, 0);
  const auto sections = sectionsOf(image.bytes, length);
  const Section* mask = find(sections, "MASK");
  ASSERT_NE(mask, nullptr);
  // A section of length 0 gives an empty vector, which is what the fully fogged and missing masks
  // expect; the header itself must still be there.
  const std::vector<std::uint8_t> written(image.bytes.begin() + mask->offset,
                                          image.bytes.begin() + mask->offset + mask->length);
  EXPECT_EQ(written, c.expected);
}

std::vector<std::uint8_t> bytesOf(std::size_t count, std::uint8_t value) { return std::vector<std::uint8_t>(count, value); }
// Takes the first vector by value, because it is extended and returned.
std::vector<std::uint8_t> joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Only the fogged tail goes. For FF 00 FF FF the last byte worth keeping is at index 1, so two
// bytes are written and the leading FF stays. The map area is a second limit: with an area of 2, a
// four-byte mask gives two bytes. A mask shorter than the map is not padded, so 10 bytes for an
// area of 300 stay 10.
INSTANTIATE_TEST_SUITE_P(
    Mask, MaskTail,
    ::testing::Values(
        MaskCase{"Last100FoggedBytesAreCut", 300, joined(bytesOf(200, 0x01), bytesOf(100, 0xFF)), bytesOf(200, 0x01)},
        MaskCase{"AllFoggedWritesNothing", 16, bytesOf(16, 0xFF), {}},
        MaskCase{"InnerFoggedBytesStay", 4, {0xFF, 0x00, 0xFF, 0xFF}, {0xFF, 0x00}},
        MaskCase{"BytesPastTheMapAreNotWritten", 2, {0x00, 0x00, 0x00, 0x00}, {0x00, 0x00}},
        MaskCase{"ShortMaskCountsMissingBytesAsFogged", 300, bytesOf(10, 0x03), bytesOf(10, 0x03)},
        MaskCase{"MissingMaskWritesNothing", 300, {}, {}}),
    [](const auto& info) { return info.param.name; });

// ---- COLR ------------------------------------------------------------------------------------

TEST(CustomBuilder, ColoursOfInactivePlayersWithoutRandomStart) {
  SaveOptions saveOptions;
  Scenario scenario;
  // Both settings run in one test; the fixture rebuilds the scenario each time, so the second run
  // starts from unchanged colours.
  for (bool randomStart : {false, true}) {
    makeSmallScenario(scenario);
    scenario.ownr = {6, 6, 6, 6, 0, 0, 0, 0, 0, 0, 0, 0};
    scenario.colr = {7, 6, 5, 4, 3, 2, 1, 9};
    std::uint8_t* forc = scenario.forc.data();
    for (int p = 0; p < 8; ++p) forc[p] = 0;
    // Eight force bytes and four 16-bit names come first, which puts the flags of the first force
    // at offset 16. Its lowest bit is random start, and all eight players are in that force.
    forc[16] = randomStart ? 0x01 : 0x00;
    ChkImage image;
    // Mode 32 is the one mode whose section list has COLR.
    const std::int32_t length = build(saveOptions, scenario, image, 32);
    ASSERT_GT(length, 0);
    const auto sections = sectionsOf(image.bytes, length);
    const std::uint8_t* colr = image.bytes.data() + find(sections, "COLR")->offset;
    const std::vector<std::uint8_t> written(colr, colr + 8);
    // Players 5-8 are inactive: their colours become 0 without random start and stay as they were
    // with it, even the 9 of player 8.
    const std::vector<std::uint8_t> expected =
        randomStart ? std::vector<std::uint8_t>{7, 6, 5, 4, 3, 2, 1, 9} : std::vector<std::uint8_t>{7, 6, 5, 4, 0, 0, 0, 0};
    EXPECT_EQ(written, expected);
  }
}

// ---- Corpus ----------------------------------------------------------------------------------

struct CorpusMap {
  std::string name;
  std::vector<std::uint8_t> chk;
};

// Every distinct scenario of the shared maps (many archives share their scenario with a bare
// copy or with each other: each content is built once).
const std::vector<CorpusMap>& corpus() {
  // A static local is filled on the first call only, so both corpus tests share one load of the
  // maps.
  static const std::vector<CorpusMap> maps = [] {
    std::vector<CorpusMap> result;
    std::vector<std::size_t> seen;
    for (const auto& path : testsupport::sharedMaps({".chk", ".scm", ".scx"})) {
      auto bytes = testsupport::scenarioOfMap(path);
      if (bytes.empty()) continue;
      // The view carries the length, so zero bytes inside the scenario are hashed like the others.
      const std::size_t hash =
          std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      if (std::find(seen.begin(), seen.end(), hash) != seen.end()) continue;
      seen.push_back(hash);
      // The bytes are moved out here, so the hash above has to be taken first. The folder is part
      // of the name to tell apart files with equal names in failure messages.
      result.push_back({path.parent_path().filename().string() + "/" + path.filename().string(), std::move(bytes)});
    }
    return result;
  }();
  return maps;
}

// Marking has to follow reading, as it works on the references just read. The corpus tests call
// this before each build, because a build changes the scenario in place and the next mode would
// start from the altered one.
void readFresh(Scenario& scenario, const std::vector<std::uint8_t>& chk) {
  readScenario(scenario, std::span<const std::uint8_t>(chk.data(), chk.size()));
  markLocationRefs(scenario);
}

constexpr BuildMode kCustomModes[] = {BuildMode::CustomStarCraft, BuildMode::CustomBoth, BuildMode::CustomHybrid,
                                      BuildMode::CustomBroodWar, BuildMode::CustomHybridBoth};

TEST(CustomBuilderCorpus, ImageIsLargeEnoughInEveryMode) {
  Scenario scenario;
  if (corpus().empty()) GTEST_SKIP() << testsupport::mapsMissingMessage();
  gameData = GameData{};
  SaveOptions saveOptions;
  // Guards against a run that passes because each build was refused.
  int built = 0;
  for (const CorpusMap& map : corpus()) {
    for (BuildMode mode : kCustomModes) {
      // Two histories. Fresh: the scenario as read. After a melee build: a mode-0 melee build
      // with every option off leaves a build key of 0, so the next save builds from the scenario
      // that melee build left, without reading it again.
      for (const bool afterMelee : {false, true}) {
        readFresh(scenario, map.chk);
        if (afterMelee) {
          // This image is thrown away; only what the melee build does to the scenario matters
          // here.
          ChkImage melee;
          melee.bytes.assign(estimateBuildSize(BuildMode::MeleeAny, scenario), 0);
          ASSERT_GE(buildMeleeScenario(scenario, melee, BuildMode::MeleeAny, gameData, saveOptions), 0) << map.name;
        }
        const std::string where = map.name + " mode " + std::to_string(buildModeNumber(mode)) + (afterMelee ? " after melee" : " fresh");
        ChkImage image;
        // Taken after any melee build, so the estimate is tested against the scenario that is
        // really built.
        const std::uint32_t estimate = estimateBuildSize(mode, scenario);
        image.bytes.assign(estimate, 0);
        const std::int32_t length = buildCustomScenario(scenario, image, mode, gameData, saveOptions);
        ASSERT_NE(length, kBuildOverflow) << where;
        if (length == kBuildTooManyLocations) {
          // Only a classic table can be too small for the kept locations.
          EXPECT_TRUE(mode == BuildMode::CustomStarCraft || mode == BuildMode::CustomBoth) << where;
          continue;
        }
        ASSERT_GE(length, 0) << where;
        EXPECT_LE(static_cast<std::uint32_t>(length), estimate) << where;
        // Called for its own check that the sections fill the length; the returned list is not
        // needed.
        sectionsOf(image.bytes, length);
        ++built;
      }
    }
  }
  EXPECT_GT(built, 0);
}

// A trigger a player can meet: no enabled never condition, an enabled action the game knows,
// run for a player, all players or a force.
bool runnable(const TriggerRecord& record) {
  // One enabled condition of type 23 rules out the whole trigger, whatever its other conditions
  // are.
  for (const TriggerCondition& c : record.conditions)
    if (c.enabled() && c.type == 23) return false;
  bool action = false;
  for (const TriggerAction& a : record.actions)
    if (a.enabled() && a.type >= 1 && a.type <= 59) action = true;
  bool player = false;
  // Entries 0-7 are the single players, 17 is all players and 18-21 are the four forces. A trigger
  // set only for other entries does not count as one a player meets.
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 17, 18, 19, 20, 21})
    if (record.players[i] != 0) player = true;
  return action && player;
}

// Action types whose text a player reads: transmission, display text, mission objectives, the
// leader boards and their goals, next scenario.
bool showsText(int type) {
  return type == 7 || type == 9 || type == 12 || (type >= 17 && type <= 21) || (type >= 33 && type <= 37) ||
         type == 41;
}

// What a player of the map meets, read from the one scenario.
struct Meets {
  std::uint16_t width = 0, height = 0, tileset = 0;
  // An inactive player's race is recorded as 0, because the builder clears it and the raw value
  // would differ after a rebuild.
  std::vector<int> owners, races;  // players 1-8; the race only for computer and human players
  // A force byte above 3 is recorded as -1, so any such value before and after compares equal.
  std::vector<int> forceOfActive;  // force byte of each computer or human player
  std::vector<std::string> forceNames;  // name text of each force with such a member, "" default
  int units = 0;
  int triggers = 0;
  // Kept in trigger and action order and compared as a list, so reordered texts count as a
  // difference too.
  std::vector<std::string> shownTexts;  // texts the actions of the runnable triggers show
};

// Number 0, a number out of range and a missing string all read as "". A map whose reference led
// nowhere therefore compares equal to its rebuild with that reference cleared. The size of the
// vector is checked besides the count, so the lookup stays in range if the two differ.
std::string stringText(Scenario& scenario, std::uint32_t number) {
  if (number == 0 || number > scenario.str.count || number > scenario.str.strings.size() ||
      !scenario.str.strings[number - 1])
    return "";
  return *scenario.str.strings[number - 1];
}

Meets meets(Scenario& scenario) {
  Meets m;
  m.width = scenario.dim.width;
  m.height = scenario.dim.height;
  // Only the low three bits are compared: 0x0104 and a rewritten 4 both give 4.
  m.tileset = scenario.era & 7;
  std::vector<bool> activeForce(4, false);
  for (int p = 0; p < 8; ++p) {
    m.owners.push_back(scenario.ownr[p]);
    const bool active = scenario.ownr[p] == 5 || scenario.ownr[p] == 6;
    m.races.push_back(active ? scenario.side[p] : 0);
    if (active) {
      m.forceOfActive.push_back(scenario.forc[p] < 4 ? scenario.forc[p] : -1);
      if (scenario.forc[p] < 4) activeForce[scenario.forc[p]] = true;
    }
  }
  for (int j = 0; j < 4; ++j) {
    // Skips forces without a computer or human member, since their names may be lost without a
    // player noticing.
    if (!activeForce[j]) continue;
    std::string name = stringText(scenario, u16At(scenario.forc.data(), 8 + 2 * j));
    // A stored default name counts as no name, because the builder drops it: "Force 2" on the
    // second force reads the same as number 0.
    if (name == "Force " + std::to_string(j + 1)) name = "";
    m.forceNames.push_back(name);
  }
  m.units = scenario.unitCount;
  // Limits the count to the whole records in the buffer, so that reading a trigger cannot run past
  // its end: 4801 bytes hold two records, whatever the count says.
  const int records = std::min<int>(scenario.trigCount, static_cast<int>(scenario.trig.size() / 2400));
  for (int i = 0; i < records; ++i) {
    const TriggerRecord record = customtest::trigger(scenario, i);
    if (!runnable(record)) continue;
    ++m.triggers;
    for (const TriggerAction& a : record.actions)
      if (a.enabled() && showsText(a.type)) m.shownTexts.push_back(stringText(scenario, a.text));
  }
  return m;
}

TEST(CustomBuilderCorpus, RebuiltScenariosKeepWhatPlayersMeetAndPassBwChk) {
  Scenario scenario;
  if (corpus().empty()) GTEST_SKIP() << testsupport::mapsMissingMessage();
  gameData = GameData{};
  SaveOptions saveOptions;
  testsupport::TempDir dir;
  std::vector<std::string> files;
  for (const CorpusMap& map : corpus()) {
    readScenario(scenario, std::span<const std::uint8_t>(map.chk.data(), map.chk.size()));
    // Version and reference count are taken from the scenario as read, before any build, since a
    // build overwrites the version and renumbers locations. The choice of mode depends on both.
    const int version = scenario.ver;
    markLocationRefs(scenario);
    const std::uint32_t references = scenario.locationRefCount;
    // Every mode a Use Map Settings save of this version can choose.
    std::vector<BuildMode> modes;
    // Several compatibility settings can lead to the same mode; the search keeps each mode once,
    // and modes of other builders are passed over.
    for (Compatibility compatibility : kCompatibilities) {
      const BuildMode mode = chooseBuildMode(GameType::UseMapSettings, compatibility, version, references);
      if (isCustomBuildMode(mode) && std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(mode);
    }
    for (BuildMode mode : modes) {
      readFresh(scenario, map.chk);
      // Has to be taken before the build, because the same scenario object is changed by it and
      // then overwritten by the read-back.
      const Meets before = meets(scenario);
      ChkImage image;
      image.bytes.assign(estimateBuildSize(mode, scenario), 0);
      const std::int32_t length = buildCustomScenario(scenario, image, mode, gameData, saveOptions);
      ASSERT_GE(length, 0) << map.name << " mode " << buildModeNumber(mode);
      // Cuts off the unused rest of the estimate, so that neither the reader nor the saved file
      // sees trailing zeros as data.
      image.bytes.resize(static_cast<std::size_t>(length));
      readScenario(scenario, std::span<const std::uint8_t>(image.bytes.data(), image.bytes.size()));
      const Meets after = meets(scenario);
      const std::string where = map.name + " mode " + std::to_string(buildModeNumber(mode));
      EXPECT_EQ(after.width, before.width) << where;
      EXPECT_EQ(after.height, before.height) << where;
      EXPECT_EQ(after.tileset, before.tileset) << where;
      EXPECT_EQ(after.owners, before.owners) << where;
      EXPECT_EQ(after.races, before.races) << where;
      EXPECT_EQ(after.forceOfActive, before.forceOfActive) << where;
      EXPECT_EQ(after.forceNames, before.forceNames) << where;
      EXPECT_EQ(after.units, before.units) << where;
      EXPECT_EQ(after.triggers, before.triggers) << where;
      EXPECT_EQ(after.shownTexts, before.shownTexts) << where;
      // The number of files so far serves as the name, which keeps names unique across maps and
      // modes.
      const auto file = dir / (std::to_string(files.size()) + ".chk");
      testsupport::writeFileBytes(file, image.bytes);
      files.push_back(file.string());
    }
  }
  ASSERT_FALSE(files.empty());
  // The skip comes after the comparisons above, so their failures still count on a machine without
  // the oracles.
  if (!testsupport::nodeOraclesAvailable()) GTEST_SKIP() << "node oracles are not installed";
  const auto result = testsupport::runNodeOracle("bw_chk_validate.js", files);
  // With exceptions turned off, unreadable output gives a discarded value instead of a throw. The
  // array check then fails and shows the start of what the oracle printed.
  const auto summaries = nlohmann::json::parse(result.output, nullptr, false);
  ASSERT_TRUE(summaries.is_array()) << result.output.substr(0, 500);
  // A summary without an "ok" entry counts as failed.
  for (const auto& summary : summaries)
    EXPECT_TRUE(summary.value("ok", false)) << summary.dump();
  // Checked last, so that the summaries of the failing maps are reported first.
  EXPECT_EQ(result.exitCode, 0);
}

}  // namespace
}  // namespace shrinko2

namespace shrinko2 {
namespace {

// The command line: the project's own sample scenario, detected and rebuilt in every custom mode,
// read back by bw-chk with what it shows of the map intact.
TEST(RebuildCommand, BuildsEveryCustomModeOfTheSample) {
  testsupport::TempDir dir;
  const std::string sample = (dir / "sample.chk").string();
  // The program under test makes its own input, so this test needs none of the shared maps.
  const auto made = testsupport::runCommand({testsupport::cliPath(), "sample", sample});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  std::vector<std::string> outputs;
  for (int mode : {4, 8, 16, 32, 64}) {
    const std::string out = (dir / ("mode" + std::to_string(mode) + ".chk")).string();
    const auto result =
        testsupport::runCommand({testsupport::cliPath(), "chk", "rebuild", sample, out, "--mode", std::to_string(mode)});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("estimate: "), std::string::npos);
    EXPECT_NE(result.output.find("written: "), std::string::npos);
    const auto bytes = testsupport::readFileBytes(out);
    ASSERT_FALSE(bytes.empty());
    // Splitting the file also checks that its sections fill it exactly, with nothing left over
    // from the estimate.
    EXPECT_EQ(sectionsOf(bytes, static_cast<std::int32_t>(bytes.size())).front().id, "VER ");
    outputs.push_back(out);
  }
  if (!testsupport::nodeOraclesAvailable()) GTEST_SKIP() << "node oracles are not installed";
  // Put in front so that the first summary is that of the unbuilt sample, against which the others
  // are compared.
  outputs.insert(outputs.begin(), sample);
  const auto checked = testsupport::runNodeOracle("bw_chk_validate.js", outputs);
  ASSERT_EQ(checked.exitCode, 0) << checked.output;
  const auto summaries = nlohmann::json::parse(checked.output);
  const auto& original = summaries.front();
  // The loop includes the sample itself: its comparison is trivial, but it must pass the "ok"
  // check as well.
  for (const auto& summary : summaries) {
    EXPECT_TRUE(summary["ok"].get<bool>()) << summary.dump();
    for (const char* key : {"title", "description", "width", "height", "tileset", "startLocations", "units"})
      EXPECT_EQ(summary[key], original[key]) << key << " of " << summary["file"];
  }
}

// 5 is not among the custom modes, so the command must report failure by its exit code and leave
// no output file behind.
TEST(RebuildCommand, RefusesAModeWithoutABuilder) {
  testsupport::TempDir dir;
  const std::string sample = (dir / "sample.chk").string();
  ASSERT_EQ(testsupport::runCommand({testsupport::cliPath(), "sample", sample}).exitCode, 0);
  const std::string out = (dir / "out.chk").string();
  const auto result = testsupport::runCommand({testsupport::cliPath(), "chk", "rebuild", sample, out, "--mode", "5"});
  EXPECT_NE(result.exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace shrinko2
