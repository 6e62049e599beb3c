#include "optimiser/strings.h"
#include "common/little_endian.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "optimiser/build_options.h"
#include "scenario/scenario.h"
#include "scenario/trigger.h"

namespace shrinko2 {
namespace {

// Decisions for string numbers the table cannot answer:
// - A number beyond the table as read (any u16 or u32 field may hold one) is never marked and
//   renumbers to 0: the game shows nothing for it either.
// - A marked string whose text is absent (its offset lay beyond the section) is dropped and
//   renumbers to 0, so nothing reads text that does not exist.
// - The u16 offsets of the STR section reach 65535 at most. When the compacted strings would
//   start past that, the table keeps only the strings that start within reach and the rest
//   renumber to 0; the map loses those texts rather than pointing its references at wrong ones.

void mark(Scenario& scenario, std::uint32_t number) {
  StringTable& table = scenario.str;
  if (number >= 1 && number < table.used.size()) table.used[number] = 1;
}

// The trigger or briefing record at `index` of `records`.
TriggerRecord loadTrigger(const std::vector<std::uint8_t>& records, std::size_t index) {
  TriggerRecord record;
  std::memcpy(&record, records.data() + index * sizeof(TriggerRecord), sizeof(TriggerRecord));
  return record;
}

std::size_t recordCount(std::int32_t count, const std::vector<std::uint8_t>& records) {
  if (count <= 0) return 0;
  return std::min(static_cast<std::size_t>(count), records.size() / sizeof(TriggerRecord));
}

bool anyCondition(const TriggerRecord& record, bool (*accepts)(std::uint8_t type)) {
  for (const TriggerCondition& condition : record.conditions) {
    if (condition.enabled() && accepts(condition.type)) return true;
  }
  return false;
}

bool anyAction(const TriggerRecord& record, bool (*accepts)(std::uint8_t type)) {
  for (const TriggerAction& action : record.actions) {
    if (action.enabled() && accepts(action.type)) return true;
  }
  return false;
}

// Players 1-8, all players, and forces 1-4.
bool runsForSomePlayer(const TriggerRecord& record) {
  for (int i = 0; i <= 7; ++i) {
    if (record.players[i]) return true;
  }
  for (int i = 17; i <= 21; ++i) {
    if (record.players[i]) return true;
  }
  return false;
}

bool isTriggerCondition(std::uint8_t type) { return type <= 22; }  // an empty slot counts
bool isTriggerAction(std::uint8_t type) { return type >= 1 && type <= 59; }
bool isBriefingCondition(std::uint8_t type) { return type == 13; }
bool isBriefingAction(std::uint8_t type) { return type >= 1 && type <= 9; }

bool triggerActionHasText(std::uint8_t type) {
  return type == 7 || type == 9 || type == 12 || (type >= 17 && type <= 21) ||
         (type >= 33 && type <= 37);
}

// Texts and sounds of the triggers that can run; every action of such a trigger counts, the
// disabled ones included.
void markTriggers(Scenario& scenario, const SaveOptions& options) {
  const std::size_t count = recordCount(scenario.trigCount, scenario.trig);
  for (std::size_t i = 0; i < count; ++i) {
    const TriggerRecord record = loadTrigger(scenario.trig, i);
    if (!anyCondition(record, isTriggerCondition) || !anyAction(record, isTriggerAction) ||
        !runsForSomePlayer(record)) {
      continue;
    }
    for (const TriggerAction& action : record.actions) {
      if (action.type == 7 || action.type == 8) mark(scenario, action.sound);
      if (triggerActionHasText(action.type)) mark(scenario, action.text);
      // Type 41 actions are removed with their texts under DelSPActs.
      if (action.type == 41 && !options.DelSPActs) mark(scenario, action.text);
    }
  }
}

void markBriefings(Scenario& scenario) {
  const std::size_t count = recordCount(scenario.mbrfCount, scenario.mbrf);
  for (std::size_t i = 0; i < count; ++i) {
    const TriggerRecord record = loadTrigger(scenario.mbrf, i);
    if (!anyCondition(record, isBriefingCondition) || !anyAction(record, isBriefingAction) ||
        !runsForSomePlayer(record)) {
      continue;
    }
    for (const TriggerAction& action : record.actions) {
      if (action.type == 2 || action.type == 8) mark(scenario, action.sound);
      if (action.type == 3 || action.type == 4 || action.type == 8) mark(scenario, action.text);
    }
  }
}

void markScenarioProperties(Scenario& scenario, const SaveOptions& options) {
  if (options.DelName) {
    scenario.sprp.name = 0;
  } else {
    mark(scenario, scenario.sprp.name);
  }
  mark(scenario, scenario.sprp.description);
}


void markForceNames(Scenario& scenario) {
  for (int i = 0; i < 4; ++i) mark(scenario, loadU16(scenario.forc.data() + 8 + 2 * i));
}

// A unit type's name string counts when the type does not use the default settings.
template <std::size_t N>
void markUnitNames(Scenario& scenario, const std::array<std::uint8_t, N>& settings) {
  constexpr std::size_t kNames = 3192;  // u16[228] name string numbers
  for (std::size_t type = 0; type < 228; ++type) {
    if (settings[type] == 0) mark(scenario, loadU16(settings.data() + kNames + 2 * type));
  }
}

}  // namespace

void compactStrings(Scenario& scenario, bool melee, const SaveOptions& options) {
  StringTable& table = scenario.str;
  const std::size_t count = table.count;
  table.used.assign(count + 1, 0);
  table.newNumber.assign(count + 1, 0);
  // The reader keeps one entry per string; a shorter list (never made by the reader) would
  // leave the last strings absent.
  table.strings.resize(count);

  if (melee) {
    markScenarioProperties(scenario, options);
  } else {
    markTriggers(scenario, options);
    markBriefings(scenario);
    markScenarioProperties(scenario, options);
    markForceNames(scenario);
    markUnitNames(scenario, scenario.unis);
    markUnitNames(scenario, scenario.unixSection);
  }

  // Renumber: each marked string that has no number yet opens a group with every later string
  // of the same text, marked or not.
  std::vector<std::size_t> leaders;  // old number of the first member of each group
  for (std::size_t j = 1; j <= count; ++j) {
    if (!table.used[j] || table.newNumber[j] != 0) continue;
    const std::optional<std::string>& text = table.strings[j - 1];
    if (!text) continue;
    leaders.push_back(j);
    const auto number = static_cast<std::uint16_t>(leaders.size());
    table.newNumber[j] = number;
    for (std::size_t k = j + 1; k <= count; ++k) {
      if (table.strings[k - 1] && *table.strings[k - 1] == *text) table.newNumber[k] = number;
    }
  }

  // Keep as many groups as can start at a u16 offset: string v starts at 2m + 2 plus the bytes
  // of the strings before it, m being the number kept.
  std::size_t kept = 0;
  std::size_t before = 0;  // bytes of the kept strings so far
  for (std::size_t v = 0; v < leaders.size(); ++v) {
    const std::size_t candidate = v + 1;
    if (2 * candidate + 2 + before > 0xFFFF) break;
    kept = candidate;
    before += table.strings[leaders[v] - 1]->size() + 1;
  }
  if (kept < leaders.size()) {
    for (std::uint16_t& number : table.newNumber) {
      if (number > kept) number = 0;
    }
  }

  std::vector<std::optional<std::string>> strings;
  std::vector<std::uint16_t> offsets;
  strings.reserve(kept);
  offsets.reserve(kept);
  std::size_t offset = 2 * kept + 2;
  for (std::size_t v = 0; v < kept; ++v) {
    strings.push_back(table.strings[leaders[v] - 1]);
    offsets.push_back(static_cast<std::uint16_t>(offset));
    offset += strings.back()->size() + 1;
  }
  table.strings = std::move(strings);
  table.offsets = std::move(offsets);
  table.count = static_cast<std::uint16_t>(kept);
}

std::uint16_t renumberedString(const Scenario& scenario, std::uint32_t number) {
  const std::vector<std::uint16_t>& newNumber = scenario.str.newNumber;
  return number < newNumber.size() ? newNumber[number] : 0;
}

}  // namespace shrinko2
