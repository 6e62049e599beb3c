// String marking and string table compaction, on small hand-made tables.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "optimiser/build_options.h"
#include "optimiser/strings.h"
#include "scenario/chk_writer.h"
#include "scenario/output_sections.h"
#include "scenario/scenario.h"
#include "scenario/trigger.h"

namespace shrinko2 {
namespace {

using Texts = std::vector<std::optional<std::string>>;

// Fills the string table as the reader would: one entry per number, absent where the text is
// missing, work tables sized count + 1 and left dirty on purpose.
void setStrings(Scenario& scenario, const Texts& texts) {
  // The table is written directly, without the reader, so each test controls exactly which texts
  // exist and which are missing. Nothing else in the scenario is touched. A test that reuses one
  // scenario for several tables therefore has to reset or overwrite the references itself.
  StringTable& table = scenario.str;
  table.count = static_cast<std::uint16_t>(texts.size());
  table.strings = texts;
  // Every work value starts as garbage. A compaction that trusted old offsets, marks or numbers,
  // instead of setting them itself, would give wrong results here, for example 0x5555 where an
  // unused string should renumber to 0.
  table.offsets.assign(texts.size(), 0xBEEF);
  // String numbers start at 1 and 0 means no string, so the tables indexed by number need one slot
  // more than there are strings. With 4 strings the valid indexes are 0 to 4.
  table.used.assign(texts.size() + 1, 0xAA);
  table.newNumber.assign(texts.size() + 1, 0x5555);
}

// A missing text is shown as "<absent>" so that it differs from an existing empty string. The
// expected lists never contain it, so an absent entry left in the table fails the comparison.
std::vector<std::string> compactedTexts(Scenario& scenario) {
  std::vector<std::string> out;
  for (const auto& text : scenario.str.strings) out.push_back(text.value_or("<absent>"));
  return out;
}

// GoogleTest builds a new fixture object for each test, so options and references set in one test
// do not reach the next. Tests that loop over cases share one object, and they have to reset
// whatever a case could leave behind.
class StringsTest : public ::testing::Test {
protected:
  Scenario scenario;
  SaveOptions saveOptions;
};

// --- Melee form -------------------------------------------------------------------------------

TEST_F(StringsTest, MeleeKeepsNameAndDescriptionInOldNumberOrder) {
  // Name is 3 and description is 1, so strings 2 and 4 have no reference. The two kept strings are
  // numbered by their old position, not by field order: the description becomes 1 although the
  // name comes first in the properties.
  setStrings(scenario, {"Describe me", "unused", "The Name", "also unused"});
  scenario.sprp = {3, 1};
  compactStrings(scenario, true, saveOptions);

  EXPECT_EQ(compactedTexts(scenario), (std::vector<std::string>{"Describe me", "The Name"}));
  EXPECT_EQ(renumberedString(scenario, 1), 1);
  EXPECT_EQ(renumberedString(scenario, 3), 2);
  EXPECT_EQ(renumberedString(scenario, 2), 0);
  EXPECT_EQ(renumberedString(scenario, 4), 0);
  EXPECT_EQ(renumberedString(scenario, 0), 0);
  // Consecutive layout: 2 + 2 * count, then each string and its zero byte.
  EXPECT_EQ(scenario.str.offsets, (std::vector<std::uint16_t>{6, 6 + 11 + 1}));
  // The references themselves are the caller's to rewrite.
  EXPECT_EQ(scenario.sprp.name, 3);
}

// With DelName set, the name reference is cleared to 0 before it can mark anything, so string 1 is
// dropped and the description moves from 2 to 1. Here compaction does change the reference itself,
// unlike plain renumbering, which is left to the caller.
TEST_F(StringsTest, MeleeWithDelNameKeepsOnlyTheDescription) {
  saveOptions.DelName = 1;
  setStrings(scenario, {"The Name", "Describe me"});
  scenario.sprp = {1, 2};
  compactStrings(scenario, true, saveOptions);

  EXPECT_EQ(scenario.sprp.name, 0);
  EXPECT_EQ(compactedTexts(scenario), (std::vector<std::string>{"Describe me"}));
  EXPECT_EQ(renumberedString(scenario, 1), 0);
  EXPECT_EQ(renumberedString(scenario, 2), 1);
}

// Both references are marked, but strings 1 and 3 have equal text, so one copy is stored and both
// old numbers map to it. A caller can rewrite each field on its own without knowing about the
// merge.
TEST_F(StringsTest, MeleeNameAndDescriptionOfTheSameTextShareOneString) {
  setStrings(scenario, {"same", "x", "same"});
  scenario.sprp = {3, 1};
  compactStrings(scenario, true, saveOptions);
  EXPECT_EQ(compactedTexts(scenario), (std::vector<std::string>{"same"}));
  EXPECT_EQ(renumberedString(scenario, 1), 1);
  EXPECT_EQ(renumberedString(scenario, 3), 1);
}

TEST_F(StringsTest, ReferencesOfZeroMarkNothing) {
  setStrings(scenario, {"a", "b"});
  // Both references are 0, the value for no string. If 0 were treated as an index, a mark would
  // land in slot 0 or a string would be kept by mistake, and the count would not be 0.
  scenario.sprp = {0, 0};
  compactStrings(scenario, true, saveOptions);
  EXPECT_EQ(scenario.str.count, 0);
  EXPECT_TRUE(scenario.str.strings.empty());
  EXPECT_EQ(renumberedString(scenario, 1), 0);
  EXPECT_EQ(renumberedString(scenario, 2), 0);
}

TEST_F(StringsTest, EmptyTableCompactsToEmptyAndWritesNineBytes) {
  setStrings(scenario, {});
  scenario.sprp = {1, 2};  // point past the empty table
  compactStrings(scenario, true, saveOptions);
  EXPECT_EQ(scenario.str.count, 0);
  EXPECT_EQ(renumberedString(scenario, 1), 0);

  ChkImage image;
  // The image needs its bytes allocated before writing. 64 is more than the 9 bytes that the empty
  // table is expected to take.
  image.bytes.resize(64);
  writeStringTable(image, scenario.str);
  EXPECT_EQ(image.position, 9);
}

// Numbers beyond the table, and strings whose text is missing, are dropped: never marked, never
// read, renumbered to 0.
TEST_F(StringsTest, NumbersBeyondTheTableAndAbsentTextsRenumberToZero) {
  // Name 40000 lies past the two entries and description 2 has no text, so neither marks anything.
  // String 1 has a text but no reference, so it goes as well and the table ends up empty.
  setStrings(scenario, {"kept", std::nullopt});
  scenario.sprp = {40000, 2};
  compactStrings(scenario, true, saveOptions);
  EXPECT_EQ(scenario.str.count, 0);
  EXPECT_EQ(renumberedString(scenario, 40000), 0);
  EXPECT_EQ(renumberedString(scenario, 2), 0);
  // The largest 32-bit number checks that the range test works on the full value. Cutting it to 16
  // bits or adding 1 to it first could turn it into a number that looks valid.
  EXPECT_EQ(renumberedString(scenario, 0xFFFFFFFFu), 0);

  // The absent first entry takes no new number, so old number 2 becomes 1.
  setStrings(scenario, {std::nullopt, "kept", std::nullopt});
  scenario.sprp = {1, 2};
  compactStrings(scenario, true, saveOptions);
  EXPECT_EQ(compactedTexts(scenario), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(renumberedString(scenario, 1), 0);
  EXPECT_EQ(renumberedString(scenario, 2), 1);
}

// Strings of equal text join the group of the first marked one; earlier unmarked copies go.
TEST_F(StringsTest, DuplicatesJoinTheFirstMarkedStringOfTheirText) {
  struct Case {
    const char* name;
    Texts texts;
    ScenarioProperties sprp;
    std::vector<std::string> kept;
    std::vector<std::uint16_t> newNumbers;  // old numbers 1..count
  };
  // A copy gets the shared number only from the first marked string onwards. For x, y, x with only
  // 3 marked, number 1 maps to 0 and number 3 to 1. With only 1 marked, the later copy 3 also maps
  // to 1, although nothing refers to it.
  const std::vector<Case> cases = {
      {"unmarked copy before a marked one is dropped", {"x", "y", "x"}, {0, 3}, {"x"}, {0, 0, 1}},
      {"unmarked copy after a marked one shares its number", {"x", "y", "x"}, {0, 1}, {"x"},
       {1, 0, 1}},
      {"marked later copy keeps the first number", {"d", "n", "d"}, {3, 1}, {"d"}, {1, 0, 1}},
      {"empty texts are equal too", {"", "a", ""}, {1, 2}, {"", "a"}, {1, 2, 1}},
      {"a prefix is not equal", {"ab", "a"}, {1, 2}, {"ab", "a"}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces the table and both references, and no other string source is set in this
    // test, so the scenario needs no full reset between cases.
    setStrings(scenario, c.texts);
    scenario.sprp = c.sprp;
    compactStrings(scenario, true, saveOptions);
    EXPECT_EQ(compactedTexts(scenario), c.kept);
    for (std::size_t j = 0; j < c.newNumbers.size(); ++j) {
      EXPECT_EQ(renumberedString(scenario, static_cast<std::uint32_t>(j + 1)), c.newNumbers[j])
          << "old number " << j + 1;
    }
  }
}

// The u16 offsets reach 65535 at most: strings that would start beyond it are dropped.
TEST_F(StringsTest, StringsStartingPastOffset65535AreDropped) {
  const std::string big(40000, 'q');
  // The suffixes make the three texts differ, since equal texts would be merged into one and the
  // offset limit would never be reached.
  setStrings(scenario, {big, big + "r", big + "s"});
  // Mark all three through the force names (custom form).
  const std::uint16_t names[4] = {1, 2, 3, 0};
  // The force names are four 16-bit string numbers starting at byte 8 of the section, after its
  // eight player bytes. The 0 in the last place means that force 4 has no name.
  std::memcpy(scenario.forc.data() + 8, names, sizeof(names));
  compactStrings(scenario, false, saveOptions);

  // Two strings start at 6 and 40007; a third would start at 80011 even with 8 bytes of table.
  ASSERT_EQ(scenario.str.count, 2);
  // With two entries the table head takes 2 + 2 * 2 = 6 bytes, and the second string starts at 6 +
  // 40000 + 1 = 40007. It ends past 65535, which is allowed because only the start has to fit in
  // an offset.
  EXPECT_EQ(scenario.str.offsets, (std::vector<std::uint16_t>{6, 40007}));
  EXPECT_EQ(renumberedString(scenario, 3), 0);

  ChkImage image;
  // The image is sized after compaction, from the scenario as it now stands, so the checks below
  // also show that the estimate leaves enough room for this large table.
  image.bytes.resize(estimateBuildSize(BuildMode::MeleeStarCraft, scenario));
  writeStringTable(image, scenario.str);
  EXPECT_FALSE(image.overflow);
  EXPECT_FALSE(image.stringTableTooLarge);
}

// --- Custom form ------------------------------------------------------------------------------

TriggerRecord emptyRecord() {
  TriggerRecord record;
  // Records are later copied into the section buffers as raw bytes, so the whole object is
  // cleared, including any padding.
  std::memset(&record, 0, sizeof(record));
  return record;
}

// Stores the records back to back as the raw section would hold them and sets the matching count.
// Buffer and count have to agree, so tests change them together through this helper.
void setRecords(std::vector<std::uint8_t>& buffer, std::int32_t& count,
                const std::vector<TriggerRecord>& records) {
  buffer.resize(records.size() * sizeof(TriggerRecord));
  // An empty vector may return a null data pointer, which must not be passed to memcpy even for a
  // length of 0.
  if (!records.empty()) std::memcpy(buffer.data(), records.data(), buffer.size());
  count = static_cast<std::int32_t>(records.size());
}

// A trigger that passes all three tests: an enabled empty condition, an enabled action, player 1.
TriggerRecord runnableTrigger() {
  TriggerRecord record = emptyRecord();
  record.actions[0].type = 9;  // display text
  record.actions[0].text = 1;
  record.players[0] = 1;
  return record;
}

// Slot 0 stands for no string and is skipped, so element 0 of the result belongs to old number 1.
std::vector<std::uint16_t> newNumbers(Scenario& scenario) {
  const auto& n = scenario.str.newNumber;
  return std::vector<std::uint16_t>(n.begin() + 1, n.end());
}

TEST_F(StringsTest, CustomTriggerTestsDecideWhetherItsStringsCount) {
  struct Case {
    const char* name;
    void (*edit)(TriggerRecord&);
    bool counts;
  };
  // The cases sit on the edges of each test. A condition passes with type 22 but not 23, and only
  // while flag 0x02 is clear; one passing condition is enough. Actions left at type 0 do not count
  // as enabled actions. Player slots 0, 17 and 21 count, while 8, 11, 16 and 22 do not.
  const std::vector<Case> cases = {
      {"runnable", [](TriggerRecord&) {}, true},
      {"every condition disabled",
       [](TriggerRecord& r) {
         for (auto& c : r.conditions) c.flags = 0x02;
       },
       false},
      {"every condition of type 23 or above",
       [](TriggerRecord& r) {
         for (auto& c : r.conditions) c.type = 23;
       },
       false},
      {"one enabled condition of type 22 among 23s",
       [](TriggerRecord& r) {
         for (auto& c : r.conditions) c.type = 23;
         r.conditions[7].type = 22;
       },
       true},
      {"only action disabled",
       [](TriggerRecord& r) { r.actions[0].flags = 0x02; },
       false},
      {"only action of type 60",
       [](TriggerRecord& r) {
         r.actions[0].type = 60;
         r.actions[1].type = 9;  // would be marked, but is disabled
         r.actions[1].text = 1;
         r.actions[1].flags = 0x02;
       },
       false},
      {"no player",
       [](TriggerRecord& r) { r.players[0] = 0; },
       false},
      {"players 9-12 only",
       [](TriggerRecord& r) {
         r.players[0] = 0;
         r.players[8] = r.players[11] = 1;
         r.players[16] = r.players[22] = 1;
       },
       false},
      {"all players",
       [](TriggerRecord& r) {
         r.players[0] = 0;
         r.players[17] = 1;
       },
       true},
      {"force 4",
       [](TriggerRecord& r) {
         r.players[0] = 0;
         r.players[21] = 1;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The triggers are replaced in every case anyway, but a new scenario makes sure that the
    // trigger is the only source that can mark the string.
    scenario = Scenario{};
    setStrings(scenario, {"text"});
    TriggerRecord record = runnableTrigger();
    c.edit(record);
    setRecords(scenario.trig, scenario.trigCount, {record});
    compactStrings(scenario, false, saveOptions);
    EXPECT_EQ(renumberedString(scenario, 1), c.counts ? 1 : 0);
  }
}

TEST_F(StringsTest, CustomTriggerActionTypesMarkTheirTextAndSound) {
  // One runnable trigger whose action k uses text 2k+1 and sound 2k+2.
  const std::vector<std::uint8_t> types = {7, 8, 9, 12, 17, 21, 33, 37, 41, 10, 22, 38};
  Texts texts;
  // Every number has its own text, so no merge can hide a wrong mark: each surviving text names
  // the exact field that marked it.
  for (std::size_t i = 0; i < 2 * types.size(); ++i) texts.push_back("s" + std::to_string(i + 1));

  for (int delSinglePlayer : {0, 1}) {
    SCOPED_TRACE(delSinglePlayer ? "DelSPActs on" : "DelSPActs off");
    scenario = Scenario{};
    saveOptions.DelSPActs = delSinglePlayer;
    setStrings(scenario, texts);
    TriggerRecord record = runnableTrigger();
    for (std::size_t k = 0; k < types.size(); ++k) {
      record.actions[k].type = types[k];
      record.actions[k].text = static_cast<std::uint32_t>(2 * k + 1);
      record.actions[k].sound = static_cast<std::uint32_t>(2 * k + 2);
    }
    // The tests decide about the trigger as a whole. Once it counts, its actions are marked by
    // type without looking at their disabled flag, so s5 is kept.
    record.actions[2].flags = 0x02;  // a disabled action of a runnable trigger still counts
    setRecords(scenario.trig, scenario.trigCount, {record});
    compactStrings(scenario, false, saveOptions);

    // 7: text and sound; 8: sound; 9 (disabled), 12, 17, 21, 33, 37: text; 10, 22, 38: none.
    std::vector<std::string> expected = {"s1", "s2", "s4", "s5", "s7", "s9", "s11", "s13", "s15"};
    // Type 41 is at k = 8, so its text is 2 * 8 + 1 = 17. It is the highest number kept and
    // therefore comes last in old-number order.
    if (!delSinglePlayer) expected.push_back("s17");  // type 41's text
    EXPECT_EQ(compactedTexts(scenario), expected);
  }
}

TEST_F(StringsTest, CustomDroppedSinglePlayerTextSurvivesWhenAnotherFieldUsesIt) {
  saveOptions.DelSPActs = 1;
  // With DelSPActs on, the type 41 actions mark neither 3 nor 2. The description marks 1, and 3
  // then joins it as a later copy of the same text, so its reference still resolves to "shared".
  // String 2 has no other user and maps to 0.
  setStrings(scenario, {"shared", "only 41", "shared"});
  TriggerRecord record = runnableTrigger();
  record.actions[0].type = 41;
  record.actions[0].text = 3;
  record.actions[1].type = 41;
  record.actions[1].text = 2;
  setRecords(scenario.trig, scenario.trigCount, {record});
  scenario.sprp = {0, 1};
  compactStrings(scenario, false, saveOptions);
  EXPECT_EQ(compactedTexts(scenario), (std::vector<std::string>{"shared"}));
  EXPECT_EQ(newNumbers(scenario), (std::vector<std::uint16_t>{1, 0, 1}));
}

TEST_F(StringsTest, CustomBriefingsUseTheirOwnTests) {
  Texts texts;
  for (int i = 1; i <= 12; ++i) texts.push_back("b" + std::to_string(i));
  setStrings(scenario, texts);

  TriggerRecord briefing = emptyRecord();
  briefing.conditions[0].type = 13;
  briefing.players[18] = 1;  // force 1
  const std::uint8_t types[] = {2, 3, 4, 8, 9, 7};
  for (int k = 0; k < 6; ++k) {
    briefing.actions[k].type = types[k];
    briefing.actions[k].text = static_cast<std::uint32_t>(2 * k + 1);
    briefing.actions[k].sound = static_cast<std::uint32_t>(2 * k + 2);
  }
  // Briefings that fail a test: no enabled condition of type 13, an only action outside 1-9,
  // no player. Each names a string no other entry uses.
  TriggerRecord noStartCondition = briefing;
  noStartCondition.conditions[0].type = 12;
  noStartCondition.conditions[1].type = 13;
  noStartCondition.conditions[1].flags = 0x02;
  noStartCondition.actions[1].text = 10;
  TriggerRecord noAction = emptyRecord();
  noAction.conditions[0].type = 13;
  noAction.players[0] = 1;
  // Type 10 is just above the accepted range, and the type 3 action is disabled, so no action
  // passes.
  noAction.actions[0].type = 10;
  noAction.actions[1].type = 3;
  noAction.actions[1].text = 11;
  noAction.actions[1].flags = 0x02;
  TriggerRecord noPlayer = briefing;
  noPlayer.players[18] = 0;
  noPlayer.players[12] = 1;
  noPlayer.actions[1].text = 12;
  // The valid briefing stands between failing ones, so a record that fails must be skipped without
  // ending the scan. The failing records name 10, 11 and 12 in a type 3 action, whose text would
  // be marked if they counted, so one let through by mistake adds a text to the result.
  setRecords(scenario.mbrf, scenario.mbrfCount, {noStartCondition, briefing, noAction, noPlayer});
  compactStrings(scenario, false, saveOptions);
  // Sound of 2, texts of 3 and 4, text and sound of 8.
  EXPECT_EQ(compactedTexts(scenario), (std::vector<std::string>{"b2", "b3", "b5", "b7", "b8"}));
}

TEST_F(StringsTest, CustomMarksForceNamesAndChangedUnitNames) {
  setStrings(scenario, {"force", "unis name", "unix name", "default unis", "default unix", "unused"});
  const std::uint16_t forceNames[4] = {0, 1, 0, 40000};
  std::memcpy(scenario.forc.data() + 8, forceNames, sizeof(forceNames));

  // The flag for a unit type is the byte at its own index, and its name is a 16-bit number at 3192
  // + 2 * type. The parameter is generic because the same layout is used for both settings
  // sections.
  auto setName = [](auto& settings, int type, std::uint16_t number, std::uint8_t usesDefault) {
    settings[static_cast<std::size_t>(type)] = usesDefault;
    std::memcpy(settings.data() + 3192 + 2 * type, &number, 2);
  };
  scenario.unis.fill(0);
  scenario.unixSection.fill(0);
  // After the fill every flag is 0, which means changed settings. All 228 types are set back to
  // default so that only the names chosen below can count.
  for (int t = 0; t < 228; ++t) {
    setName(scenario.unis, t, 0, 1);
    setName(scenario.unixSection, t, 0, 1);
  }
  // Types 0 and 227 are the first and last, so a loop that stops short would miss a name. Strings
  // 4 and 5 belong to units that still use defaults and are dropped, although their numbers are
  // valid.
  setName(scenario.unis, 0, 2, 0);
  setName(scenario.unis, 227, 4, 1);
  setName(scenario.unixSection, 227, 3, 0);
  setName(scenario.unixSection, 5, 5, 1);
  compactStrings(scenario, false, saveOptions);
  EXPECT_EQ(compactedTexts(scenario), (std::vector<std::string>{"force", "unis name", "unix name"}));
}

TEST_F(StringsTest, CustomOrderFollowsOldNumbersAcrossAllSources) {
  // Marked from a trigger (4), the description (1) and a force name (3): numbering follows the
  // old numbers, not the marking order.
  setStrings(scenario, {"desc", "unused", "force", "trigger text"});
  TriggerRecord record = runnableTrigger();
  record.actions[0].text = 4;
  record.actions[1].type = 9;
  // Action texts are 32 bits wide, so a number can exceed anything a 16-bit reference could hold.
  // It has to be ignored without affecting the marks of the other actions.
  record.actions[1].text = 70000;  // beyond the table: ignored
  setRecords(scenario.trig, scenario.trigCount, {record});
  scenario.sprp = {0, 1};
  const std::uint16_t forceNames[4] = {3, 0, 0, 0};
  std::memcpy(scenario.forc.data() + 8, forceNames, sizeof(forceNames));
  compactStrings(scenario, false, saveOptions);
  EXPECT_EQ(compactedTexts(scenario), (std::vector<std::string>{"desc", "force", "trigger text"}));
  EXPECT_EQ(newNumbers(scenario), (std::vector<std::uint16_t>{1, 0, 2, 3}));
  EXPECT_EQ(renumberedString(scenario, 70000), 0);
}

}  // namespace
}  // namespace shrinko2
