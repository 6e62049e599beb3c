#include "optimiser/triggers.h"

#include "optimiser/build_options.h"
#include "optimiser/forces_locations.h"
#include "optimiser/strings.h"
#include "scenario/scenario.h"
#include "scenario/trigger.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace shrinko2 {

namespace {

// Fields a rewritten condition keeps, by condition type. Every other field, the flags and the
// reserved bytes become 0.
enum ConditionField : std::uint8_t {
  cLocation = 0x01,    // renumbered through locationNewNumber
  cGroup = 0x02,
  cQuantity = 0x04,
  cUnitType = 0x08,
  cComparison = 0x10,
  cResourceType = 0x20,
};

constexpr int kLastConditionType = 21;
constexpr std::uint8_t kConditionMissionBriefing = 13;
constexpr std::uint8_t kConditionNever = 23;

constexpr std::array<std::uint8_t, kLastConditionType + 1> kConditionFields = {
    0,                                                 //  0 (empty)
    cComparison | cQuantity,                           //  1 countdown timer
    cGroup | cUnitType | cComparison | cQuantity,      //  2 command
    cLocation | cGroup | cUnitType | cComparison | cQuantity,  //  3 bring
    cGroup | cQuantity | cComparison | cResourceType,  //  4 accumulate
    cGroup | cUnitType | cComparison | cQuantity,      //  5 kill
    cUnitType,                                         //  6 command the most
    cLocation | cUnitType,                             //  7 command the most at
    cUnitType,                                         //  8 most kills
    cResourceType,                                     //  9 highest score
    cResourceType,                                     // 10 most resources
    cComparison | cResourceType,                       // 11 switch
    cComparison | cQuantity,                           // 12 elapsed time
    0,                                                 // 13 mission briefing
    cGroup | cComparison | cQuantity,                  // 14 opponents
    cGroup | cUnitType | cComparison | cQuantity,      // 15 deaths
    cUnitType,                                         // 16 command the least
    cLocation | cUnitType,                             // 17 command the least at
    cUnitType,                                         // 18 least kills
    cResourceType,                                     // 19 lowest score
    cResourceType,                                     // 20 least resources
    cGroup | cQuantity | cComparison | cResourceType,  // 21 score
};

// Fields a rewritten action keeps, by action type. Every other field, the reserved bytes and the
// flags become 0.
enum ActionField : std::uint16_t {
  aLocation = 0x001,        // renumbered through locationNewNumber
  aText = 0x002,            // renumbered through the string compaction
  aSound = 0x004,           // likewise
  aTime = 0x008,
  aGroup = 0x010,
  aNumber = 0x020,
  aNumberLocation = 0x040,  // number is a destination location, renumbered like location
  aUnitType = 0x080,
  aModifier = 0x100,
  aShowText = 0x200,        // flag bit 0x04 "always show the text" survives
};

constexpr int kLastTriggerActionType = 57;
constexpr int kLastKeptActionType = 59;  // actions up to this type let a trigger survive

constexpr std::array<std::uint16_t, kLastTriggerActionType + 1> kTriggerActionFields = {
    0,                                                      //  0 (empty)
    0,                                                      //  1 victory
    0,                                                      //  2 defeat
    0,                                                      //  3 preserve trigger
    aTime,                                                  //  4 wait
    0,                                                      //  5 pause game
    0,                                                      //  6 unpause game
    aLocation | aText | aSound | aNumber | aUnitType | aModifier | aShowText,  //  7 transmission
    aSound,                                                 //  8 play sound
    aText | aShowText,                                      //  9 display text message
    aLocation,                                              // 10 center view
    aLocation | aGroup | aUnitType | aNumber | aModifier,   // 11 create unit with properties
    aText,                                                  // 12 set mission objectives
    aNumber | aModifier,                                    // 13 set switch
    aTime | aModifier,                                      // 14 set countdown timer
    aNumber,                                                // 15 run AI script
    aLocation | aNumber,                                    // 16 run AI script at location
    aUnitType | aText,                                      // 17 leader board (control)
    aLocation | aUnitType | aText,                          // 18 leader board (control at location)
    aUnitType | aText,                                      // 19 leader board (resources)
    aUnitType | aText,                                      // 20 leader board (kills)
    aUnitType | aText,                                      // 21 leader board (points)
    aGroup | aUnitType,                                     // 22 kill unit
    aLocation | aGroup | aUnitType | aModifier,             // 23 kill unit at location
    aGroup | aUnitType,                                     // 24 remove unit
    aLocation | aGroup | aUnitType | aModifier,             // 25 remove unit at location
    aGroup | aUnitType | aNumber | aModifier,               // 26 set resources
    aGroup | aUnitType | aNumber | aModifier,               // 27 set score
    aLocation,                                              // 28 minimap ping
    aTime | aUnitType,                                      // 29 talking portrait
    0,                                                      // 30 mute unit speech
    0,                                                      // 31 unmute unit speech
    aModifier,                                              // 32 leader board computer players
    aUnitType | aNumber | aText,                            // 33 leader board goal (control)
    aLocation | aUnitType | aNumber | aText,                // 34 leader board goal (control at location)
    aUnitType | aNumber | aText,                            // 35 leader board goal (resources)
    aUnitType | aNumber | aText,                            // 36 leader board goal (kills)
    aUnitType | aNumber | aText,                            // 37 leader board goal (points)
    aLocation | aGroup | aUnitType | aNumberLocation,       // 38 move location
    aLocation | aGroup | aUnitType | aNumberLocation | aModifier,  // 39 move unit
    aNumber,                                                // 40 leader board greed
    aText,                                                  // 41 set next scenario
    aLocation | aGroup | aUnitType | aModifier,             // 42 set doodad state
    aLocation | aGroup | aUnitType | aModifier,             // 43 set invincibility
    aLocation | aGroup | aUnitType | aModifier,             // 44 create unit
    aGroup | aUnitType | aNumber | aModifier,               // 45 set deaths
    aLocation | aGroup | aUnitType | aNumberLocation | aModifier,  // 46 order
    0,                                                      // 47 comment (its text is dropped)
    aLocation | aGroup | aUnitType | aNumber | aModifier,   // 48 give units to player
    aLocation | aGroup | aUnitType | aNumber | aModifier,   // 49 modify unit hit points
    aLocation | aGroup | aUnitType | aNumber | aModifier,   // 50 modify unit energy
    aLocation | aGroup | aUnitType | aNumber | aModifier,   // 51 modify unit shield points
    aLocation | aGroup | aNumber | aModifier,               // 52 modify unit resource amount
    aLocation | aGroup | aUnitType | aNumber | aModifier,   // 53 modify unit hangar count
    0,                                                      // 54 pause timer
    0,                                                      // 55 unpause timer
    0,                                                      // 56 draw
    aGroup | aUnitType,                                     // 57 set alliance status
};

// Actions that only matter in single-player games, removed under DelSPActs.
constexpr bool isSinglePlayerAction(std::uint8_t type) { return type == 5 || type == 6 || type == 41; }

constexpr int kLastBriefingActionType = 8;
constexpr std::array<std::uint16_t, kLastBriefingActionType + 1> kBriefingActionFields = {
    0,                                        // 0 (empty)
    aTime,                                    // 1 wait
    aSound | aTime,                           // 2 play sound
    aText | aTime,                            // 3 text message
    aText,                                    // 4 mission objectives
    aGroup | aUnitType,                       // 5 show portrait (group = portrait slot)
    aGroup,                                   // 6 hide portrait
    aGroup | aTime,                           // 7 display speaking portrait
    aText | aSound | aTime | aGroup | aModifier,  // 8 transmission
};

constexpr std::uint8_t kShowTextFlag = 0x04;

// TriggerRecord::players entries that a reduced record keeps: players 1-8, all players, forces 1-4.
constexpr bool isKeptPlayerEntry(int i) { return i <= 7 || (i >= 17 && i <= 21); }

bool runsForSomeone(const TriggerRecord& record) {
  for (int i = 0; i < kTriggerPlayers; ++i)
    if (isKeptPlayerEntry(i) && record.players[i] != 0) return true;
  return false;
}

bool hasLiveAction(const TriggerRecord& record, int lastType) {
  for (const TriggerAction& action : record.actions)
    if (action.enabled() && action.type >= 1 && action.type <= lastType) return true;
  return false;
}

TriggerCondition rewriteCondition(const Scenario& scenario, const TriggerCondition& from) {
  TriggerCondition to;
  std::memset(&to, 0, sizeof to);
  const std::uint8_t fields = kConditionFields[from.type];
  to.type = from.type;
  if (fields & cLocation) to.location = newLocationNumber(scenario, from.location);
  if (fields & cGroup) to.group = from.group;
  if (fields & cQuantity) to.quantity = from.quantity;
  if (fields & cUnitType) to.unitType = from.unitType;
  if (fields & cComparison) to.comparison = from.comparison;
  if (fields & cResourceType) to.resourceType = from.resourceType;
  return to;
}

TriggerAction rewriteAction(const Scenario& scenario, const TriggerAction& from, std::uint16_t fields) {
  TriggerAction to;
  std::memset(&to, 0, sizeof to);
  to.type = from.type;
  if (fields & aLocation) to.location = newLocationNumber(scenario, from.location);
  if (fields & aText) to.text = renumberedString(scenario, from.text);
  if (fields & aSound) to.sound = renumberedString(scenario, from.sound);
  if (fields & aTime) to.time = from.time;
  if (fields & aGroup) to.group = from.group;
  if (fields & aNumber) to.number = from.number;
  if (fields & aNumberLocation) to.number = newLocationNumber(scenario, from.number);
  if (fields & aUnitType) to.unitType = from.unitType;
  if (fields & aModifier) to.modifier = from.modifier;
  if (fields & aShowText) to.flags = from.flags & kShowTextFlag;
  return to;
}

// Execution flags 0; players 1-8, all players and forces 1-4 as 0/1; every other group 0.
void finishRecord(const TriggerRecord& from, TriggerRecord& to) {
  to.executionFlags = 0;
  for (int i = 0; i < kTriggerPlayers; ++i)
    to.players[i] = isKeptPlayerEntry(i) && from.players[i] != 0 ? 1 : 0;
}

// The whole records held: the count comes from the section size, but never trust it past the
// buffer.
int heldRecords(const std::vector<std::uint8_t>& buffer, std::int32_t count) {
  const std::size_t held = buffer.size() / kTriggerRecordSize;
  if (count <= 0) return 0;
  return static_cast<int>(std::min<std::size_t>(held, static_cast<std::size_t>(count)));
}

// Walks the records of `buffer`, keeps those `keep` accepts, rewrites each with `rewrite` into the
// next output position and returns the number kept. Output record n is never after input record
// i, and each record is read whole into a local copy before anything is stored, so the rewrite
// works in place.
template <typename Keep, typename Rewrite>
std::int32_t reduceRecords(std::vector<std::uint8_t>& buffer, std::int32_t count, Keep keep, Rewrite rewrite) {
  const int records = heldRecords(buffer, count);
  std::int32_t n = 0;
  for (int i = 0; i < records; ++i) {
    TriggerRecord from;
    std::memcpy(&from, buffer.data() + static_cast<std::size_t>(i) * kTriggerRecordSize, sizeof from);
    if (!keep(from)) continue;
    TriggerRecord to;
    std::memset(&to, 0, sizeof to);
    rewrite(from, to);
    finishRecord(from, to);
    std::memcpy(buffer.data() + static_cast<std::size_t>(n) * kTriggerRecordSize, &to, sizeof to);
    ++n;
  }
  return n;
}

}  // namespace

void reduceTriggers(Scenario& scenario, const SaveOptions& options) {
  if (scenario.trigCount <= 0 || scenario.trig.empty()) return;
  const bool dropSinglePlayer = options.DelSPActs != 0;
  auto keep = [](const TriggerRecord& record) {
    for (const TriggerCondition& condition : record.conditions)
      if (condition.enabled() && condition.type == kConditionNever) return false;
    return hasLiveAction(record, kLastKeptActionType) && runsForSomeone(record);
  };
  auto rewrite = [&scenario, dropSinglePlayer](const TriggerRecord& from, TriggerRecord& to) {
    int k = 0;
    for (const TriggerCondition& condition : from.conditions)
      if (condition.enabled() && condition.type >= 1 && condition.type <= kLastConditionType)
        to.conditions[k++] = rewriteCondition(scenario, condition);
    k = 0;
    for (const TriggerAction& action : from.actions) {
      if (!action.enabled() || action.type < 1 || action.type > kLastTriggerActionType) continue;
      if (dropSinglePlayer && isSinglePlayerAction(action.type)) continue;
      to.actions[k++] = rewriteAction(scenario, action, kTriggerActionFields[action.type]);
    }
  };
  scenario.trigCount = reduceRecords(scenario.trig, scenario.trigCount, keep, rewrite);
}

void reduceBriefings(Scenario& scenario) {
  if (scenario.mbrfCount <= 0 || scenario.mbrf.empty()) return;
  auto keep = [](const TriggerRecord& record) {
    bool briefing = false;
    for (const TriggerCondition& condition : record.conditions)
      if (condition.enabled() && condition.type == kConditionMissionBriefing) briefing = true;
    return briefing && hasLiveAction(record, kLastBriefingActionType) && runsForSomeone(record);
  };
  auto rewrite = [&scenario](const TriggerRecord& from, TriggerRecord& to) {
    to.conditions[0].type = kConditionMissionBriefing;
    int k = 0;
    for (const TriggerAction& action : from.actions) {
      if (!action.enabled() || action.type < 1 || action.type > kLastBriefingActionType) continue;
      // Briefing actions keep no flags: aShowText is in none of their field sets.
      to.actions[k++] = rewriteAction(scenario, action, kBriefingActionFields[action.type]);
    }
  };
  scenario.mbrfCount = reduceRecords(scenario.mbrf, scenario.mbrfCount, keep, rewrite);
}

}  // namespace shrinko2
