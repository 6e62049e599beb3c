// Trigger and briefing reduction: keep tests, the field tables, packing and renumbering.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "custom_fixtures.h"
#include "optimiser/build_options.h"
#include "optimiser/triggers.h"

namespace shrinko2 {
namespace {

using customtest::addBriefing;
using customtest::addTrigger;
using customtest::briefing;
using customtest::emptyRecord;
using customtest::trigger;

// Renumbering used throughout: location 5 -> 2, 9 -> 3; string 3 -> 1, 4 -> 2; others dropped.
void resetWithRenumbering(Scenario& scenario) {
  scenario = Scenario{};
  scenario.locationNewNumber[5] = 2;
  scenario.locationNewNumber[9] = 3;
  customtest::setStrings(scenario, {"a", "b", "c", "d"});
  // The list is indexed by old string number, with entry 0 for "no string". Old 3 becomes 1 and
  // old 4 becomes 2, while 1 and 2 map to 0. Four strings are set, so 5 is the first number past
  // the table, which OutOfRangeNumbersBecomeNone relies on.
  customtest::setNewNumbers(scenario, {0, 0, 0, 1, 2});
}

// A record that passes the trigger keep test: one live victory action, runs for player 1.
TriggerRecord liveTrigger() {
  // No condition is set, so the record also shows that a trigger needs none to survive. The keep
  // cases each change this base, and the field tests overwrite parts of it.
  TriggerRecord record = emptyRecord();
  record.actions[0].type = 1;
  record.players[0] = 1;
  return record;
}

// ---- Keep test -----------------------------------------------------------------------------

struct KeepCase {
  std::string name;
  std::function<void(TriggerRecord&)> change;  // applied to liveTrigger()
  bool survives;
};

class TriggerKeep : public ::testing::TestWithParam<KeepCase> {};

// Adds one changed record and reduces it, so the final count of 1 or 0 is the keep decision
// itself. A new Scenario per case keeps records from leaking between cases.
TEST_P(TriggerKeep, Decides) {
  SaveOptions saveOptions;
  Scenario scenario;
  const KeepCase& c = GetParam();
  resetWithRenumbering(scenario);
  TriggerRecord record = liveTrigger();
  // The change has to be made before the record is added, because the reduction works on the
  // scenario and not on this local.
  c.change(record);
  addTrigger(scenario, record);
  reduceTriggers(scenario, saveOptions);
  EXPECT_EQ(scenario.trigCount, c.survives ? 1 : 0);
}

// Each row breaks or restores one requirement of the keep test. Types 59 and 60 mark the upper
// edge of the action types that count as live.
INSTANTIATE_TEST_SUITE_P(
    Keep, TriggerKeep,
    ::testing::Values(
        KeepCase{"LiveTriggerSurvives", [](TriggerRecord&) {}, true},
        KeepCase{"EnabledNeverConditionDrops", [](TriggerRecord& r) { r.conditions[9].type = 23; }, false},
        KeepCase{"DisabledNeverConditionSurvives",
                 [](TriggerRecord& r) {
                   // Slot 9 rather than slot 0 shows that the search for a never condition covers
                   // later slots and does not stop at the empty ones before it.
                   r.conditions[9].type = 23;
                   // Flag 0x02 disables a condition. A disabled never no longer blocks the
                   // trigger, so the record survives despite type 23.
                   r.conditions[9].flags = 0x02;
                 },
                 true},
        KeepCase{"NoActionDrops", [](TriggerRecord& r) { r.actions[0].type = 0; }, false},
        KeepCase{"DisabledActionDrops", [](TriggerRecord& r) { r.actions[0].flags = 0x02; }, false},
        KeepCase{"ActionType59Survives", [](TriggerRecord& r) { r.actions[0].type = 59; }, true},
        KeepCase{"ActionType60Drops", [](TriggerRecord& r) { r.actions[0].type = 60; }, false},
        KeepCase{"OnlyPlayers9To12Drops",
                 [](TriggerRecord& r) {
                   // Player 1 is switched off first, otherwise it alone would keep the record.
                   // Indexes are zero based, so 8 to 11 are players 9 to 12.
                   r.players[0] = 0;
                   for (int i = 8; i <= 11; ++i) r.players[i] = 1;
                 },
                 false},
        KeepCase{"OnlyOtherGroupsDrops",
                 [](TriggerRecord& r) {
                   r.players[0] = 0;
                   // These are the group entries outside players 1 to 12 that do not count as a
                   // reason to run. Index 17 and the forces at 18 to 21 are left out because they
                   // do count.
                   for (int i : {12, 13, 14, 15, 16, 22, 23, 24, 25, 26, 27}) r.players[i] = 1;
                 },
                 false},
        KeepCase{"AllPlayersSurvives",
                 [](TriggerRecord& r) {
                   r.players[0] = 0;
                   // Index 17 is the all players entry. It is enough by itself, with no single
                   // player set.
                   r.players[17] = 1;
                 },
                 true},
        KeepCase{"Force4Survives",
                 [](TriggerRecord& r) {
                   r.players[0] = 0;
                   // Index 21 is the last of the four force entries, so this row guards the upper
                   // end of that range.
                   r.players[21] = 1;
                 },
                 true},
        KeepCase{"Player8Survives",
                 [](TriggerRecord& r) {
                   r.players[0] = 0;
                   // Index 7 is the last player that counts. The value 3 shows that any nonzero
                   // byte means "runs", not just 1.
                   r.players[7] = 3;
                 },
                 true}),
    [](const auto& info) { return info.param.name; });

// ---- Condition field table -----------------------------------------------------------------

struct ConditionFieldCase {
  // Condition type number, which also names the generated test, so it must be unique within the
  // table.
  int type;
  std::string kept;  // L location, G group, Q quantity, U unit type, C comparison, R resource type
};

class ConditionFields : public ::testing::TestWithParam<ConditionFieldCase> {};

// Fills every field of one condition, reduces the trigger, and checks that the fields named in the
// row survive while the rest become 0. A field kept by mistake therefore fails as surely as one
// lost.
TEST_P(ConditionFields, KeepExactlyTheirFields) {
  SaveOptions saveOptions;
  Scenario scenario;
  const ConditionFieldCase& c = GetParam();
  resetWithRenumbering(scenario);
  TriggerRecord record = liveTrigger();
  // The values are in member order: location 5, group 6, quantity 77, unit type 33, comparison 8,
  // type, resource type 9, flags 0x01, reserved 0xBEEF. All are nonzero so that clearing shows,
  // and flag 0x02 is absent so that the condition stays live.
  TriggerCondition& in = record.conditions[0];
  in = {5, 6, 77, 33, 8, static_cast<std::uint8_t>(c.type), 9, 0x01, 0xBEEF};
  addTrigger(scenario, record);
  reduceTriggers(scenario, saveOptions);
  // A fatal check, because reading record 0 makes sense only if the trigger was kept.
  ASSERT_EQ(scenario.trigCount, 1);
  const TriggerCondition out = trigger(scenario, 0).conditions[0];
  auto has = [&](char f) { return c.kept.find(f) != std::string::npos; };
  EXPECT_EQ(out.type, c.type);
  // A kept location comes out as 2, not 5, since it is renumbered on the way. For type 3 ("LGUCQ")
  // the result is location 2, group 6, quantity 77, unit 33, comparison 8 and resource type 0.
  EXPECT_EQ(out.location, has('L') ? 2u : 0u);
  EXPECT_EQ(out.group, has('G') ? 6u : 0u);
  EXPECT_EQ(out.quantity, has('Q') ? 77u : 0u);
  EXPECT_EQ(out.unitType, has('U') ? 33 : 0);
  EXPECT_EQ(out.comparison, has('C') ? 8 : 0);
  EXPECT_EQ(out.resourceType, has('R') ? 9 : 0);
  // Flags and reserved are expected to be 0 for every type in the table, so the stray 0x01 and
  // 0xBEEF must go whatever the row keeps.
  EXPECT_EQ(out.flags, 0);
  EXPECT_EQ(out.reserved, 0);
}

// One row per condition type from 1 to 21. Type 13 keeps nothing but its type. Types 22 and above
// are covered by the test below, and never (23) by the keep cases.
INSTANTIATE_TEST_SUITE_P(
    Conditions, ConditionFields,
    ::testing::Values(ConditionFieldCase{1, "CQ"}, ConditionFieldCase{2, "GUCQ"}, ConditionFieldCase{3, "LGUCQ"},
                      ConditionFieldCase{4, "GQCR"}, ConditionFieldCase{5, "GUCQ"}, ConditionFieldCase{6, "U"},
                      ConditionFieldCase{7, "LU"}, ConditionFieldCase{8, "U"}, ConditionFieldCase{9, "R"},
                      ConditionFieldCase{10, "R"}, ConditionFieldCase{11, "CR"}, ConditionFieldCase{12, "CQ"},
                      ConditionFieldCase{13, ""}, ConditionFieldCase{14, "GCQ"}, ConditionFieldCase{15, "GUCQ"},
                      ConditionFieldCase{16, "U"}, ConditionFieldCase{17, "LU"}, ConditionFieldCase{18, "U"},
                      ConditionFieldCase{19, "R"}, ConditionFieldCase{20, "R"}, ConditionFieldCase{21, "GQCR"}),
    [](const auto& info) { return "Type" + std::to_string(info.param.type); });

// Conditions that add nothing are removed without costing the trigger its life: always holds
// anyway, and types past the table are treated as absent.
TEST(ConditionFields, AlwaysAndUnknownTypesVanish) {
  SaveOptions saveOptions;
  Scenario scenario;
  resetWithRenumbering(scenario);
  TriggerRecord record = liveTrigger();
  record.conditions[0].type = 22;  // always
  // 24 is the first type after never and 255 the largest a byte can hold, so both ends of the
  // unknown range are tried.
  record.conditions[1].type = 24;
  record.conditions[2].type = 255;
  addTrigger(scenario, record);
  reduceTriggers(scenario, saveOptions);
  ASSERT_EQ(scenario.trigCount, 1);
  const TriggerRecord out = trigger(scenario, 0);
  for (const TriggerCondition& condition : out.conditions) EXPECT_EQ(condition.type, 0);
}

// ---- Action field tables -------------------------------------------------------------------

struct ActionFieldCase {
  int type;
  // L location, T text, S sound, t time, G group, N number, D number as a destination location,
  // U unit type, M modifier, F flag 0x04
  std::string kept;
};

// Source action: every field set, location 5 (-> 2), text 3 (-> 1), sound 4 (-> 2), number 5
// (-> 2 when it is a destination location), flags 0x04 plus stray bits, reserved bytes set.
TriggerAction fullAction(int type) {
  TriggerAction a;
  // The local starts out uninitialised. Zeroing it first gives every byte a defined value before
  // the fields are filled in.
  std::memset(&a, 0, sizeof a);
  a.location = 5;
  a.text = 3;
  a.sound = 4;
  a.time = 77;
  a.group = 6;
  // The same 5 serves two readings. As a plain number it must come out as 5, and as a destination
  // location it must come out as 2, so the result tells which way the field was treated.
  a.number = 5;
  a.unitType = 33;
  a.type = static_cast<std::uint8_t>(type);
  a.modifier = 9;
  // Only 0x04 may survive, and only for types marked F. Bit 0x02 is left out on purpose: it would
  // disable the action and the slot would be dropped.
  a.flags = 0x04 | 0x01 | 0x08 | 0x10;
  a.reserved[0] = a.reserved[1] = a.reserved[2] = 0xEE;
  return a;
}

// Shared by the trigger and briefing tests. It relies on the values of fullAction() and on the
// renumbering of resetWithRenumbering(), so a change to either has to be repeated here.
void expectFields(const TriggerAction& out, int type, const std::string& kept) {
  auto has = [&](char f) { return kept.find(f) != std::string::npos; };
  EXPECT_EQ(out.type, type);
  EXPECT_EQ(out.location, has('L') ? 2u : 0u);
  EXPECT_EQ(out.text, has('T') ? 1u : 0u);
  EXPECT_EQ(out.sound, has('S') ? 2u : 0u);
  EXPECT_EQ(out.time, has('t') ? 77u : 0u);
  EXPECT_EQ(out.group, has('G') ? 6u : 0u);
  // A row should carry N or D, not both, since N is tested first. With neither letter the number
  // has to be cleared.
  EXPECT_EQ(out.number, has('N') ? 5u : has('D') ? 2u : 0u);
  EXPECT_EQ(out.unitType, has('U') ? 33 : 0);
  EXPECT_EQ(out.modifier, has('M') ? 9 : 0);
  EXPECT_EQ(out.flags, has('F') ? 0x04 : 0);
  // ORing the three bytes gives 0 only if each of them was cleared.
  EXPECT_EQ(out.reserved[0] | out.reserved[1] | out.reserved[2], 0);
}

class TriggerActionFields : public ::testing::TestWithParam<ActionFieldCase> {};

// The action under test replaces the live one in slot 0, so it also has to carry the trigger
// through the keep test. The rows for types 5, 6 and 41 hold only while DelSPActs is off.
TEST_P(TriggerActionFields, KeepExactlyTheirFields) {
  SaveOptions saveOptions;
  Scenario scenario;
  const ActionFieldCase& c = GetParam();
  resetWithRenumbering(scenario);
  TriggerRecord record = liveTrigger();
  record.actions[0] = fullAction(c.type);
  addTrigger(scenario, record);
  reduceTriggers(scenario, saveOptions);
  ASSERT_EQ(scenario.trigCount, 1);
  expectFields(trigger(scenario, 0).actions[0], c.type, c.kept);
}

// One row per action type from 1 to 57. Type 38 ("LGUD") traces as location 5 to 2, group 6, unit
// 33 and number 5 to 2, with text, sound, time, modifier and flags all 0. Type 59 passes the keep
// test but has no row here.
INSTANTIATE_TEST_SUITE_P(
    Actions, TriggerActionFields,
    ::testing::Values(
        ActionFieldCase{1, ""}, ActionFieldCase{2, ""}, ActionFieldCase{3, ""}, ActionFieldCase{4, "t"},
        ActionFieldCase{5, ""}, ActionFieldCase{6, ""}, ActionFieldCase{7, "LTSNUMF"}, ActionFieldCase{8, "S"},
        ActionFieldCase{9, "TF"}, ActionFieldCase{10, "L"}, ActionFieldCase{11, "LGUNM"}, ActionFieldCase{12, "T"},
        ActionFieldCase{13, "NM"}, ActionFieldCase{14, "tM"}, ActionFieldCase{15, "N"}, ActionFieldCase{16, "LN"},
        ActionFieldCase{17, "UT"}, ActionFieldCase{18, "LUT"}, ActionFieldCase{19, "UT"}, ActionFieldCase{20, "UT"},
        ActionFieldCase{21, "UT"}, ActionFieldCase{22, "GU"}, ActionFieldCase{23, "LGUM"}, ActionFieldCase{24, "GU"},
        ActionFieldCase{25, "LGUM"}, ActionFieldCase{26, "GUNM"}, ActionFieldCase{27, "GUNM"},
        ActionFieldCase{28, "L"}, ActionFieldCase{29, "tU"}, ActionFieldCase{30, ""}, ActionFieldCase{31, ""},
        ActionFieldCase{32, "M"}, ActionFieldCase{33, "UNT"}, ActionFieldCase{34, "LUNT"}, ActionFieldCase{35, "UNT"},
        ActionFieldCase{36, "UNT"}, ActionFieldCase{37, "UNT"}, ActionFieldCase{38, "LGUD"},
        ActionFieldCase{39, "LGUDM"}, ActionFieldCase{40, "N"}, ActionFieldCase{41, "T"}, ActionFieldCase{42, "LGUM"},
        ActionFieldCase{43, "LGUM"}, ActionFieldCase{44, "LGUM"}, ActionFieldCase{45, "GUNM"},
        ActionFieldCase{46, "LGUDM"}, ActionFieldCase{47, ""}, ActionFieldCase{48, "LGUNM"},
        ActionFieldCase{49, "LGUNM"}, ActionFieldCase{50, "LGUNM"}, ActionFieldCase{51, "LGUNM"},
        ActionFieldCase{52, "LGNM"}, ActionFieldCase{53, "LGUNM"}, ActionFieldCase{54, ""}, ActionFieldCase{55, ""},
        ActionFieldCase{56, ""}, ActionFieldCase{57, "GU"}),
    [](const auto& info) { return "Type" + std::to_string(info.param.type); });

// Briefing actions use a field table of their own: type 1 keeps no field in a trigger but keeps
// its time in a briefing. The case struct and checks are shared with the trigger suite.
class BriefingActionFields : public ::testing::TestWithParam<ActionFieldCase> {};

TriggerRecord liveBriefing() {
  TriggerRecord record = emptyRecord();
  // Condition 13 is what a briefing must have enabled to be kept; a trigger has no such
  // requirement. The action and player are needed as in liveTrigger().
  record.conditions[0].type = 13;
  record.actions[0].type = 1;
  record.players[0] = 1;
  return record;
}

// Follows the trigger version step by step, but goes through the briefing buffer and its own
// count.
TEST_P(BriefingActionFields, KeepExactlyTheirFields) {
  Scenario scenario;
  const ActionFieldCase& c = GetParam();
  resetWithRenumbering(scenario);
  TriggerRecord record = liveBriefing();
  record.actions[0] = fullAction(c.type);
  addBriefing(scenario, record);
  reduceBriefings(scenario);
  ASSERT_EQ(scenario.mbrfCount, 1);
  expectFields(briefing(scenario, 0).actions[0], c.type, c.kept);
}

// Types 1 to 8 are the briefing actions that are kept. Type 9 is dropped, as the later briefing
// tests show.
INSTANTIATE_TEST_SUITE_P(
    Briefing, BriefingActionFields,
    ::testing::Values(ActionFieldCase{1, "t"}, ActionFieldCase{2, "St"}, ActionFieldCase{3, "Tt"},
                      ActionFieldCase{4, "T"}, ActionFieldCase{5, "GU"}, ActionFieldCase{6, "G"},
                      ActionFieldCase{7, "Gt"}, ActionFieldCase{8, "TStGM"}),
    [](const auto& info) { return "Type" + std::to_string(info.param.type); });

// ---- Packing, options, players ---------------------------------------------------------------

TEST(TriggerReduction, LiveSlotsMoveToTheFrontInOrder) {
  SaveOptions saveOptions;
  Scenario scenario;
  resetWithRenumbering(scenario);
  TriggerRecord record = liveTrigger();
  // Fills slots 0 to 5 with quantities 100 to 105 as tags and disables the odd ones. The live ones
  // are then 100, 102 and 104, and they must close up in that order.
  for (int slot = 0; slot < 6; ++slot) {
    record.conditions[slot].type = 12;
    record.conditions[slot].quantity = static_cast<std::uint32_t>(100 + slot);
    if (slot % 2 == 1) record.conditions[slot].flags = 0x02;
  }
  // Empties the slot that liveTrigger() filled, so that the first live action has to move down
  // from slot 10.
  record.actions[0].type = 0;
  record.actions[10] = fullAction(4);
  record.actions[10].time = 1;
  record.actions[11] = fullAction(4);
  // Slot 11 is disabled and must not take a place between the actions from slots 10 and 63.
  record.actions[11].flags = 0x02;
  // 63 is the last action slot, so a scan that stopped early would lose it.
  record.actions[63] = fullAction(4);
  record.actions[63].time = 3;
  addTrigger(scenario, record);
  reduceTriggers(scenario, saveOptions);
  ASSERT_EQ(scenario.trigCount, 1);
  const TriggerRecord out = trigger(scenario, 0);
  EXPECT_EQ(out.conditions[0].quantity, 100u);
  EXPECT_EQ(out.conditions[1].quantity, 102u);
  EXPECT_EQ(out.conditions[2].quantity, 104u);
  // Slots behind the packed ones must be emptied. Otherwise the old copies of 102 and 104 would
  // remain as extra conditions.
  for (int slot = 3; slot < 16; ++slot) EXPECT_EQ(out.conditions[slot].type, 0) << slot;
  EXPECT_EQ(out.actions[0].time, 1u);
  EXPECT_EQ(out.actions[1].time, 3u);
  for (int slot = 2; slot < 64; ++slot) EXPECT_EQ(out.actions[slot].type, 0) << slot;
}

// The option is given as an int because it is assigned straight to DelSPActs.
struct SinglePlayerCase {
  std::string name;
  int delSPActs;
  int type;
  bool kept;
};

class SinglePlayerActions : public ::testing::TestWithParam<SinglePlayerCase> {};

// Runs the same full action with the option on or off and looks only at whether its type remains
// in slot 0.
TEST_P(SinglePlayerActions, RemovedOnlyUnderTheOption) {
  SaveOptions saveOptions;
  Scenario scenario;
  const SinglePlayerCase& c = GetParam();
  resetWithRenumbering(scenario);
  saveOptions.DelSPActs = c.delSPActs;
  TriggerRecord record = liveTrigger();
  record.actions[0] = fullAction(c.type);
  addTrigger(scenario, record);
  reduceTriggers(scenario, saveOptions);
  // The trigger itself survives the keep test either way.
  ASSERT_EQ(scenario.trigCount, 1);
  // Type 0 marks an empty slot. The keep test counts the action before the option removes it, so
  // the result can be a trigger without actions.
  EXPECT_EQ(trigger(scenario, 0).actions[0].type, c.kept ? c.type : 0);
}

// Types 5, 6 and 41 are the ones the option removes. Victory is the control: it stays although the
// option is on.
INSTANTIATE_TEST_SUITE_P(Options, SinglePlayerActions,
                         ::testing::Values(SinglePlayerCase{"PauseOff", 0, 5, true},
                                           SinglePlayerCase{"PauseOn", 1, 5, false},
                                           SinglePlayerCase{"UnpauseOn", 1, 6, false},
                                           SinglePlayerCase{"NextScenarioOff", 0, 41, true},
                                           SinglePlayerCase{"NextScenarioOn", 1, 41, false},
                                           SinglePlayerCase{"VictoryOn", 1, 1, true}),
                         [](const auto& info) { return info.param.name; });

TEST(TriggerReduction, PlayerEntriesBecomeFlagsAndOtherGroupsVanish) {
  SaveOptions saveOptions;
  Scenario scenario;
  resetWithRenumbering(scenario);
  TriggerRecord record = liveTrigger();
  record.players[0] = 0;
  // Values other than 0 and 1 are used so that the normalising shows: 7 and 255 must both become
  // 1.
  record.players[5] = 7;
  record.players[17] = 255;
  // Entries 13, 9 and 27 are set but do not count as a reason to run, so they are written as 0
  // even though the trigger survives through 5 and 17.
  record.players[13] = 1;
  record.players[9] = 4;
  record.players[27] = 2;
  record.executionFlags = 0xFFFFFFFF;
  addTrigger(scenario, record);
  reduceTriggers(scenario, saveOptions);
  ASSERT_EQ(scenario.trigCount, 1);
  const TriggerRecord out = trigger(scenario, 0);
  for (int i = 0; i < kTriggerPlayers; ++i) EXPECT_EQ(out.players[i], i == 5 || i == 17 ? 1 : 0) << i;
  EXPECT_EQ(out.executionFlags, 0u);
}

TEST(TriggerReduction, MoveUnitRenumbersBothLocations) {
  SaveOptions saveOptions;
  Scenario scenario;
  resetWithRenumbering(scenario);
  TriggerRecord record = liveTrigger();
  // Type 39 has both a source and a destination location. fullAction() gives both the value 5, so
  // they are set apart here: 5 must become 2 and 9 must become 3, which would expose a mix-up of
  // the two.
  record.actions[0] = fullAction(39);
  record.actions[0].location = 5;
  record.actions[0].number = 9;
  addTrigger(scenario, record);
  reduceTriggers(scenario, saveOptions);
  EXPECT_EQ(trigger(scenario, 0).actions[0].location, 2u);
  EXPECT_EQ(trigger(scenario, 0).actions[0].number, 3u);
}

TEST(TriggerReduction, OutOfRangeNumbersBecomeNone) {
  SaveOptions saveOptions;
  Scenario scenario;
  // Maps hold location numbers past 255 and string numbers past their table: neither indexes a
  // table, both are written as 0 (none).
  resetWithRenumbering(scenario);
  TriggerRecord record = liveTrigger();
  record.conditions[0].type = 3;
  // 256 is one past the last location number, and type 3 is a condition that keeps its location,
  // so the 0 must come from the range check and not from the field table.
  record.conditions[0].location = 256;
  record.actions[0] = fullAction(7);
  // Type 7 keeps location, text and sound, so all three reach the lookup. The largest 32-bit value
  // would also expose a signed comparison.
  record.actions[0].location = 0xFFFFFFFF;
  record.actions[0].text = 5;           // count is 4
  record.actions[0].sound = 0x10000;
  record.actions[1] = fullAction(46);
  // In type 46 the number is a destination location, so it needs the same range check as the
  // location field.
  record.actions[1].number = 1000;
  addTrigger(scenario, record);
  reduceTriggers(scenario, saveOptions);
  const TriggerRecord out = trigger(scenario, 0);
  EXPECT_EQ(out.conditions[0].location, 0u);
  EXPECT_EQ(out.actions[0].location, 0u);
  EXPECT_EQ(out.actions[0].text, 0u);
  EXPECT_EQ(out.actions[0].sound, 0u);
  EXPECT_EQ(out.actions[1].number, 0u);
}

TEST(TriggerReduction, SurvivorsKeepTheirOrderInPlace) {
  SaveOptions saveOptions;
  Scenario scenario;
  resetWithRenumbering(scenario);
  for (int i = 0; i < 5; ++i) {
    TriggerRecord record = liveTrigger();
    record.actions[0] = fullAction(4);
    // The index is stored as the time, which type 4 keeps, so each survivor can be recognised
    // afterwards. Records 1 and 3 are dropped, leaving 0, 2 and 4.
    record.actions[0].time = static_cast<std::uint32_t>(i);
    if (i == 1 || i == 3) record.conditions[0].type = 23;  // never
    addTrigger(scenario, record);
  }
  reduceTriggers(scenario, saveOptions);
  ASSERT_EQ(scenario.trigCount, 3);
  EXPECT_EQ(trigger(scenario, 0).actions[0].time, 0u);
  EXPECT_EQ(trigger(scenario, 1).actions[0].time, 2u);
  EXPECT_EQ(trigger(scenario, 2).actions[0].time, 4u);
}

TEST(TriggerReduction, CountBeyondTheBufferReadsOnlyHeldRecords) {
  SaveOptions saveOptions;
  Scenario scenario;
  resetWithRenumbering(scenario);
  addTrigger(scenario, liveTrigger());
  // The count is raised after adding one record, so it claims 49 that the buffer does not hold.
  // The reduction must stop at the end of the buffer and write back the true number, 1.
  scenario.trigCount = 50;
  reduceTriggers(scenario, saveOptions);
  EXPECT_EQ(scenario.trigCount, 1);
}

TEST(TriggerReduction, NoRecordsLeavesEverythingAlone) {
  SaveOptions saveOptions;
  Scenario scenario;
  resetWithRenumbering(scenario);
  // Both reductions run on empty buffers with a count of 0 and must leave the counts at 0.
  reduceTriggers(scenario, saveOptions);
  reduceBriefings(scenario);
  EXPECT_EQ(scenario.trigCount, 0);
  EXPECT_EQ(scenario.mbrfCount, 0);
}

// ---- Briefings ------------------------------------------------------------------------------

TEST(BriefingReduction, KeepsOnlyTheBriefingCondition) {
  Scenario scenario;
  resetWithRenumbering(scenario);
  TriggerRecord record = liveBriefing();
  // The group and flag 0x01 are leftovers on the required condition, and slot 3 holds a live
  // condition of another type. Neither may remain.
  record.conditions[0].group = 4;
  record.conditions[0].flags = 0x01;
  record.conditions[3].type = 12;
  record.actions[0] = fullAction(3);
  addBriefing(scenario, record);
  reduceBriefings(scenario);
  ASSERT_EQ(scenario.mbrfCount, 1);
  const TriggerRecord out = briefing(scenario, 0);
  TriggerCondition expected;
  // The whole struct is compared with memcmp, so the expected one has to be zero in every byte,
  // padding included, before its type is set.
  std::memset(&expected, 0, sizeof expected);
  expected.type = 13;
  EXPECT_EQ(std::memcmp(&out.conditions[0], &expected, sizeof expected), 0);
  for (int slot = 1; slot < 16; ++slot) EXPECT_EQ(out.conditions[slot].type, 0);
  EXPECT_EQ(out.actions[0].type, 3);
}

struct BriefingKeepCase {
  std::string name;
  std::function<void(TriggerRecord&)> change;
  bool survives;
};

class BriefingKeep : public ::testing::TestWithParam<BriefingKeepCase> {};

// Same scheme as TriggerKeep: change one thing in a live briefing, reduce, and read the decision
// from the count.
TEST_P(BriefingKeep, Decides) {
  Scenario scenario;
  const BriefingKeepCase& c = GetParam();
  resetWithRenumbering(scenario);
  TriggerRecord record = liveBriefing();
  c.change(record);
  addBriefing(scenario, record);
  reduceBriefings(scenario);
  EXPECT_EQ(scenario.mbrfCount, c.survives ? 1 : 0);
}

// Unlike a trigger, a briefing is dropped when its condition is missing or disabled. Action type 9
// does not count as live here, though the trigger keep test accepts it.
INSTANTIATE_TEST_SUITE_P(
    Keep, BriefingKeep,
    ::testing::Values(
        BriefingKeepCase{"LiveBriefingSurvives", [](TriggerRecord&) {}, true},
        BriefingKeepCase{"WithoutBriefingConditionDrops", [](TriggerRecord& r) { r.conditions[0].type = 12; }, false},
        BriefingKeepCase{"DisabledBriefingConditionDrops", [](TriggerRecord& r) { r.conditions[0].flags = 0x02; },
                         false},
        BriefingKeepCase{"OnlyActionType9Drops", [](TriggerRecord& r) { r.actions[0].type = 9; }, false},
        BriefingKeepCase{"NoPlayerDrops", [](TriggerRecord& r) { r.players[0] = 0; }, false},
        BriefingKeepCase{"ForceSurvives",
                         [](TriggerRecord& r) {
                           r.players[0] = 0;
                           // Index 18 is the first force entry, the opposite end of the range from
                           // the trigger case with Force 4.
                           r.players[18] = 1;
                         },
                         true}),
    [](const auto& info) { return info.param.name; });

TEST(BriefingReduction, DropsActionType9AndIgnoresTheOption) {
  SaveOptions saveOptions;
  Scenario scenario;
  resetWithRenumbering(scenario);
  saveOptions.DelSPActs = 1;
  TriggerRecord record = liveBriefing();
  record.actions[0] = fullAction(9);
  // The type 8 action keeps the record alive, since type 9 alone would have it dropped. Once type
  // 9 is gone, type 8 moves from slot 1 to slot 0 and slot 1 ends up empty.
  record.actions[1] = fullAction(8);
  addBriefing(scenario, record);
  reduceBriefings(scenario);
  ASSERT_EQ(scenario.mbrfCount, 1);
  const TriggerRecord out = briefing(scenario, 0);
  EXPECT_EQ(out.actions[0].type, 8);
  EXPECT_EQ(out.actions[1].type, 0);
}

}  // namespace
}  // namespace shrinko2
