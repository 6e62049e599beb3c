// markLocationRefs: which condition and action slots name locations, and how they are counted.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "scenario/scenario.h"
#include "scenario/trigger.h"

namespace shrinko2 {
namespace {

TriggerRecord emptyRecord() {
  TriggerRecord r;
  std::memset(&r, 0, sizeof r);
  return r;
}

void useTriggers(Scenario& scenario, const std::vector<TriggerRecord>& records) {
  scenario = Scenario{};
  scenario.trig.resize(records.size() * sizeof(TriggerRecord));
  std::memcpy(scenario.trig.data(), records.data(), scenario.trig.size());
  scenario.trigCount = static_cast<std::int32_t>(records.size());
}

std::vector<int> marked(Scenario& scenario) {
  std::vector<int> m;
  for (int i = 0; i < 256; ++i)
    if (scenario.locationUsed[static_cast<std::size_t>(i)]) m.push_back(i);
  return m;
}

// One slot per case: a condition or an action of a given type, enabled or not.
struct SlotCase {
  const char* name;
  bool isAction;
  std::uint8_t type;
  std::uint8_t flags;
  std::uint32_t location;
  std::uint32_t number;  // actions only
  std::vector<int> marked;
  std::uint32_t count;
};

const SlotCase kSlotCases[] = {
    {"BringCondition", false, 3, 0, 5, 0, {5}, 1},
    {"CommandTheMostAtCondition", false, 7, 0, 6, 0, {6}, 1},
    {"CommandTheLeastAtCondition", false, 17, 0, 7, 0, {7}, 1},
    {"CommandConditionNamesNoLocation", false, 2, 0, 5, 0, {}, 0},
    {"DisabledBringCondition", false, 3, 0x02, 5, 0, {}, 0},
    {"ConditionOtherFlagBitsDoNotDisable", false, 3, 0x01 | 0x04, 5, 0, {5}, 1},
    {"ConditionNamingLocationZero", false, 3, 0, 0, 0, {0}, 1},
    {"MoveUnitMarksBothLocations", true, 39, 0, 5, 9, {5, 9}, 2},
    {"OrderMarksBothLocations", true, 46, 0, 3, 4, {3, 4}, 2},
    {"MoveLocationMarksBothLocations", true, 38, 0, 2, 8, {2, 8}, 2},
    {"DisabledMoveUnit", true, 39, 0x02, 5, 9, {}, 0},
    {"CreateUnitAction", true, 44, 0, 11, 0, {11}, 1},
    {"CenterViewAction", true, 10, 0, 12, 0, {12}, 1},
    {"LastListedActionType", true, 53, 0, 13, 0, {13}, 1},
    {"DisplayTextNamesNoLocation", true, 9, 0, 14, 3, {}, 0},
    {"SetSwitchNamesNoLocation", true, 13, 0, 14, 3, {}, 0},
    {"SameLocationTwiceCountsTwice", true, 39, 0, 6, 6, {6}, 2},
    {"LocationPastTheTableCountsButMarksNothing", true, 44, 0, 256, 0, {}, 1},
    {"HugeLocationNumber", true, 39, 0, 0xFFFFFFFF, 255, {255}, 2},
};

class SlotTest : public ::testing::TestWithParam<SlotCase> {};

TEST_P(SlotTest, MarksAndCounts) {
  Scenario scenario;
  const SlotCase& c = GetParam();
  TriggerRecord r = emptyRecord();
  if (c.isAction) {
    r.actions[5].type = c.type;
    r.actions[5].flags = c.flags;
    r.actions[5].location = c.location;
    r.actions[5].number = c.number;
  } else {
    r.conditions[3].type = c.type;
    r.conditions[3].flags = c.flags;
    r.conditions[3].location = c.location;
  }
  useTriggers(scenario, {r});
  markLocationRefs(scenario);
  EXPECT_EQ(marked(scenario), c.marked);
  EXPECT_EQ(scenario.locationRefCount, c.count);
}

INSTANTIATE_TEST_SUITE_P(Slots, SlotTest, ::testing::ValuesIn(kSlotCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MarkLocationRefs, EveryReferenceCountsAcrossRecords) {
  Scenario scenario;
  TriggerRecord a = emptyRecord(), b = emptyRecord();
  a.conditions[0].type = 3;
  a.conditions[0].location = 5;
  a.conditions[15].type = 3;  // the last condition slot
  a.conditions[15].location = 5;
  a.actions[63].type = 44;  // the last action slot
  a.actions[63].location = 2;
  b.actions[0].type = 39;
  b.actions[0].location = 1;
  b.actions[0].number = 2;
  useTriggers(scenario, {a, b});
  markLocationRefs(scenario);
  EXPECT_EQ(marked(scenario), (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(scenario.locationRefCount, 5u);
}

TEST(MarkLocationRefs, BriefingReferencesAreNeverMarked) {
  Scenario scenario;
  TriggerRecord r = emptyRecord();
  r.actions[0].type = 44;
  r.actions[0].location = 7;
  scenario = Scenario{};
  scenario.mbrf.resize(sizeof r);
  std::memcpy(scenario.mbrf.data(), &r, sizeof r);
  scenario.mbrfCount = 1;
  markLocationRefs(scenario);
  EXPECT_EQ(scenario.locationRefCount, 0u);
  EXPECT_TRUE(marked(scenario).empty());
}

TEST(MarkLocationRefs, SecondCallAddsToTheMarks) {
  Scenario scenario;
  TriggerRecord r = emptyRecord();
  r.conditions[0].type = 3;
  r.conditions[0].location = 5;
  useTriggers(scenario, {r});
  markLocationRefs(scenario);
  markLocationRefs(scenario);
  EXPECT_EQ(scenario.locationRefCount, 2u);
  EXPECT_EQ(marked(scenario), (std::vector<int>{5}));
}

TEST(MarkLocationRefs, NoTriggersNoMarks) {
  Scenario scenario;
  scenario = Scenario{};
  markLocationRefs(scenario);
  EXPECT_EQ(scenario.locationRefCount, 0u);
  EXPECT_TRUE(marked(scenario).empty());
}

TEST(MarkLocationRefs, CountLargerThanTheBufferReadsOnlyTheBuffer) {
  Scenario scenario;
  TriggerRecord r = emptyRecord();
  r.conditions[0].type = 3;
  r.conditions[0].location = 4;
  useTriggers(scenario, {r});
  scenario.trigCount = 3;  // a count that disagrees with the buffer must not read past it
  markLocationRefs(scenario);
  EXPECT_EQ(scenario.locationRefCount, 1u);
}

}  // namespace
}  // namespace shrinko2
