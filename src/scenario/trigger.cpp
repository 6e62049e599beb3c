#include "scenario/trigger.h"

#include <algorithm>
#include <cstring>

#include "scenario/scenario.h"

namespace shrinko2 {

namespace {

// Condition types that name a location in TriggerCondition.location: bring (3), command the
// most at (7) and command the least at (17).
constexpr std::uint8_t kLocationConditions[] = {3, 7, 17};

// Action types that name a location in TriggerAction.location.
constexpr std::uint8_t kLocationActions[] = {7,  10, 11, 16, 18, 23, 25, 28, 34,
                                             42, 43, 44, 48, 49, 50, 51, 52, 53};

// Action types that name two locations: the destination in TriggerAction.number, then the
// source in TriggerAction.location (move unit, order, move location).
constexpr std::uint8_t kTwoLocationActions[] = {38, 39, 46};

template <std::size_t N>
bool isOneOf(std::uint8_t type, const std::uint8_t (&types)[N]) {
  return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

// Every reference counts, repeated ones too. The table has entries 0-255 only: a reference to
// location 256 or beyond still counts but marks nothing, since no MRGN record can hold it.
void markLocation(Scenario& scenario, std::uint32_t location) {
  scenario.locationRefCount += 1;
  if (location < scenario.locationUsed.size()) scenario.locationUsed[location] = 1;
}

}  // namespace

void markLocationRefs(Scenario& scenario) {
  const std::size_t records =
      std::min(static_cast<std::size_t>(std::max(scenario.trigCount, 0)),
               scenario.trig.size() / sizeof(TriggerRecord));
  TriggerRecord record;
  for (std::size_t r = 0; r < records; ++r) {
    // The buffer holds bytes; a copy gives a properly aligned record to read from.
    std::memcpy(&record, scenario.trig.data() + r * sizeof(TriggerRecord), sizeof record);
    for (const TriggerCondition& condition : record.conditions) {
      if (!condition.enabled()) continue;
      if (isOneOf(condition.type, kLocationConditions)) markLocation(scenario, condition.location);
    }
    for (const TriggerAction& action : record.actions) {
      if (!action.enabled()) continue;
      if (isOneOf(action.type, kTwoLocationActions)) {
        markLocation(scenario, action.number);
        markLocation(scenario, action.location);
      } else if (isOneOf(action.type, kLocationActions)) {
        markLocation(scenario, action.location);
      }
    }
  }
}

}  // namespace shrinko2
