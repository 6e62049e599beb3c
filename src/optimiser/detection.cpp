#include "optimiser/detection.h"

#include "optimiser/units.h"
#include "scenario/scenario.h"
#include "scenario/trigger.h"
#include "scenario/chk_reader.h"

#include <algorithm>
#include <cstring>

namespace shrinko2 {


namespace {

constexpr std::uint16_t kStartLocation = 214;

// A map that has any of these is built for custom games.
constexpr int kCustomPlayerUnits = 0;     // more player units than this
constexpr std::uint32_t kCustomRefs = 1;  // more location references than this
constexpr int kCustomTriggers = 3;        // more triggers than this

// Triggers that read or write the game's memory ("EUD" triggers, after Extended Unit Deaths): the
// Deaths condition and the Set Deaths action index the death counters by player and unit type,
// and the game does not bound either, so a player or unit beyond the table addresses any memory
// the map author wants. The game switches to its EUD mode on exactly this test of the raw bytes.
constexpr std::uint8_t kConditionDeaths = 15;
constexpr std::uint8_t kActionSetDeaths = 45;
constexpr std::uint8_t kComparisonsAndModifiers = 12;  // comparison / modifier values the test looks at
constexpr std::uint8_t kPlayerUnused = 12;             // player 13, no slot of the table
constexpr std::uint8_t kLastPlayerGroup = 26;          // the last player or group the table holds
constexpr std::uint16_t kLastUnitType = 232;           // the last unit type the table holds

// The player byte (the group's low byte: only it is tested) or the unit type lies beyond the table.
bool addressesMemory(std::uint32_t group, std::uint16_t unitType) {
  const std::uint8_t player = static_cast<std::uint8_t>(group & 0xFF);
  return player == kPlayerUnused || player > kLastPlayerGroup || unitType > kLastUnitType;
}

bool hasDefaultColours(const Scenario& scenario) {
  for (int i = 0; i < 8; ++i)
    if (scenario.colr[i] != i) return false;
  return true;
}

}  // namespace

bool isBroodWarTileset(std::uint16_t era) {
  const int tileset = era & 7;
  return tileset == kTilesetDesert || tileset == kTilesetIce || tileset == kTilesetTwilight;
}

int countPlayerUnits(const Scenario& scenario) {
  // The count of records comes from the section size, but a caller may have shrunk the buffer:
  // never walk past the bytes actually held.
  const std::size_t held = scenario.unit.size() / kUnitRecordSize;
  const std::size_t records =
      scenario.unitCount < 0 ? 0 : std::min<std::size_t>(held, static_cast<std::size_t>(scenario.unitCount));
  int count = 0;
  for (std::size_t i = 0; i < records; ++i) {
    UnitRecord record;
    std::memcpy(&record, scenario.unit.data() + i * kUnitRecordSize, sizeof record);
    if (record.owner <= 7 && record.unitType != kStartLocation) ++count;
  }
  return count;
}

namespace {

// Whether any whole trigger record of `bytes` has an EUD condition or action.
bool recordsAddressMemory(std::span<const std::uint8_t> bytes) {
  // Every slot counts, enabled or not, whoever runs the trigger: the game tests them all.
  for (std::size_t at = 0; at + sizeof(TriggerRecord) <= bytes.size(); at += sizeof(TriggerRecord)) {
    TriggerRecord record;
    std::memcpy(&record, bytes.data() + at, sizeof record);
    for (const TriggerCondition& c : record.conditions)
      if (c.type == kConditionDeaths && c.comparison < kComparisonsAndModifiers && addressesMemory(c.group, c.unitType))
        return true;
    for (const TriggerAction& a : record.actions)
      if (a.type == kActionSetDeaths && a.modifier < kComparisonsAndModifiers && addressesMemory(a.group, a.unitType))
        return true;
  }
  return false;
}

}  // namespace

bool hasEudTriggers(const Scenario& scenario) {
  const std::size_t records = std::min<std::size_t>(scenario.trig.size() / sizeof(TriggerRecord),
                                                    static_cast<std::size_t>(std::max(scenario.trigCount, 0)));
  return recordsAddressMemory(std::span(scenario.trig).first(records * sizeof(TriggerRecord)));
}

bool hasEudTriggers(std::span<const std::uint8_t> image, std::span<const SectionReport> walk) {
  for (const SectionReport& section : walk) {
    if (std::memcmp(section.id.data(), "TRIG", 4) != 0 || section.idLength != 4 || section.bodySize <= 0) continue;
    const auto start = static_cast<std::size_t>(section.offset) + 8;
    if (start > image.size()) continue;
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(section.bodySize), image.size() - start);
    if (recordsAddressMemory(image.subspan(start, length))) return true;
  }
  return false;
}

void detectGameType(Scenario& scenario, GameChoices& choices, bool autoDetect) {
  choices.openedVersion = scenario.ver;
  choices.eudTriggers = hasEudTriggers(scenario);
  choices.broodWarTileset = isBroodWarTileset(scenario.era);
  choices.gameType = GameType::UseMapSettings;
  if (autoDetect) {
    const int playerUnits = countPlayerUnits(scenario);
    if (scenario.locationRefCount == 0) markLocationRefs(scenario);
    const bool custom = playerUnits > kCustomPlayerUnits || scenario.locationRefCount > kCustomRefs ||
                        scenario.trigCount > kCustomTriggers;
    if (custom) {
      switch (choices.openedVersion) {
        case kVersionStarCraft: choices.compatibility = Compatibility::StarCraft; break;
        case kVersionHybrid: choices.compatibility = Compatibility::Both; break;
        case kVersionBroodWar: choices.compatibility = Compatibility::BroodWar; break;
        default:
          // A version the builders do not know (newer editors write 64 and 206): the game type
          // stays Use Map Settings and the compatibility is left as it was. No custom-game build
          // mode exists for such a version, so a save refuses rather than guess.
          break;
      }
    } else {
      choices.gameType = GameType::Melee;
      // An absent COLR reads as all zeros, which is not the default table.
      choices.compatibility =
          choices.openedVersion == kVersionBroodWar && !hasDefaultColours(scenario) ? Compatibility::BroodWar
                                                                                : Compatibility::StarCraft;
    }
    // Whatever its version and colours say, a map on a Brood War tileset needs Brood War.
    if (choices.broodWarTileset) choices.compatibility = Compatibility::BroodWar;
  }
  applyChoiceRules(choices);
}

void applyChoiceRules(GameChoices& choices) {
  // Allowed compatibilities {StarCraft, Brood War, Both} per game type and opened version.
  const int version = choices.openedVersion;
  std::array<bool, 3>& allowed = choices.allowed;
  if (choices.gameType == GameType::UseMapSettings) {
    if (version == kVersionStarCraft)
      allowed = {true, false, true};
    else if (version == kVersionBroodWar)
      allowed = {false, true, false};
    else
      allowed = {true, true, true};
  } else {
    if (version == kVersionBroodWar)
      allowed = {true, true, true};
    else
      allowed = {true, false, true};
  }
  // A map on a Brood War tileset loads in Brood War only: a StarCraft or "Both" build of it would
  // claim a map StarCraft cannot load.
  if (choices.broodWarTileset) allowed = {false, true, false};
  if (allowed[compatibilityIndex(choices.compatibility)]) return;
  for (Compatibility choice : {Compatibility::Both, Compatibility::BroodWar, Compatibility::StarCraft}) {
    if (allowed[compatibilityIndex(choice)]) {
      choices.compatibility = choice;
      return;
    }
  }
}

}  // namespace shrinko2
