// Small scenario fixtures for the custom-game tests: records and string tables made in code.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "optimiser/units.h"
#include "scenario/scenario.h"
#include "scenario/trigger.h"

namespace customtest {

// Zeroes the whole record, padding included, so a test sets only the fields it needs and the bytes
// later copied into the scenario are predictable.
inline shrinko2::TriggerRecord emptyRecord() {
  shrinko2::TriggerRecord record;
  std::memset(&record, 0, sizeof record);
  return record;
}

// Grows the byte buffer by one record, copies the raw bytes in at the old end and raises the
// count. Buffer and count are stored apart and must move together: with one 2400-byte trigger
// present, the next lands at offset 2400 and the count becomes 2.
inline void appendRecord(std::vector<std::uint8_t>& buffer, std::int32_t& count, const shrinko2::TriggerRecord& record) {
  const std::size_t at = buffer.size();
  buffer.resize(at + sizeof record);
  std::memcpy(buffer.data() + at, &record, sizeof record);
  ++count;
}
inline void addTrigger(shrinko2::Scenario& scenario, const shrinko2::TriggerRecord& record) {
  appendRecord(scenario.trig, scenario.trigCount, record);
}
inline void addBriefing(shrinko2::Scenario& scenario, const shrinko2::TriggerRecord& record) {
  appendRecord(scenario.mbrf, scenario.mbrfCount, record);
}

// Returns a copy, so an edit reaches the scenario only once the caller copies the record back. The
// index starts at 0 and must be below the number of stored records.
inline shrinko2::TriggerRecord trigger(shrinko2::Scenario& scenario, int i) {
  shrinko2::TriggerRecord record;
  std::memcpy(&record, scenario.trig.data() + static_cast<std::size_t>(i) * sizeof record, sizeof record);
  return record;
}
inline shrinko2::TriggerRecord briefing(shrinko2::Scenario& scenario, int i) {
  shrinko2::TriggerRecord record;
  std::memcpy(&record, scenario.mbrf.data() + static_cast<std::size_t>(i) * sizeof record, sizeof record);
  return record;
}

inline void addUnit(shrinko2::Scenario& scenario, std::uint16_t unitType, std::uint8_t owner) {
  shrinko2::UnitRecord unit;
  std::memset(&unit, 0, sizeof unit);
  unit.unitType = unitType;
  unit.owner = owner;
  auto& buffer = scenario.unit;
  const std::size_t at = buffer.size();
  buffer.resize(at + sizeof unit);
  std::memcpy(buffer.data() + at, &unit, sizeof unit);
  ++scenario.unitCount;
}

// A string table as the reader leaves it: offsets in the consecutive layout, the work tables
// allocated with count + 1 entries. std::nullopt stands for a string whose offset lay past the
// section.
inline void setStrings(shrinko2::Scenario& scenario, const std::vector<std::optional<std::string>>& texts) {
  shrinko2::StringTable& table = scenario.str;
  table = {};
  table.count = static_cast<std::uint16_t>(texts.size());
  // The count word and one 16-bit offset per string come first: six texts put the first string at
  // 2 + 12 = 14.
  std::uint16_t offset = static_cast<std::uint16_t>(2 + 2 * texts.size());
  for (const auto& text : texts) {
    table.offsets.push_back(offset);
    table.strings.push_back(text);
    // The extra 1 is the terminating byte: "Team A" at 14 puts the next string at 21. A missing
    // string advances the offset by 1, as an empty one does.
    offset = static_cast<std::uint16_t>(offset + (text ? text->size() : 0) + 1);
  }
  table.used.assign(texts.size() + 1, 0);
  table.newNumber.assign(texts.size() + 1, 0);
}

// The new-number table as a compaction would leave it (index = old number).
inline void setNewNumbers(shrinko2::Scenario& scenario, const std::vector<std::uint16_t>& newNumbers) {
  // Replaces the whole table, so the caller supplies entry 0 too; string 1 is looked up at index
  // 1.
  scenario.str.newNumber = newNumbers;
}

// Copying instead of casting the pointer lets the offset be odd or unaligned.
inline std::uint16_t u16At(const std::uint8_t* bytes, std::size_t offset) {
  std::uint16_t value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}
inline std::uint32_t u32At(const std::uint8_t* bytes, std::size_t offset) {
  std::uint32_t value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}
inline void setU16(std::uint8_t* bytes, std::size_t offset, std::uint16_t value) {
  std::memcpy(bytes + offset, &value, sizeof value);
}
inline void setU32(std::uint8_t* bytes, std::size_t offset, std::uint32_t value) {
  std::memcpy(bytes + offset, &value, sizeof value);
}

}  // namespace customtest
