#include "gamedata/game_data.h"
#include "optimiser/melee_builder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "optimiser/strings.h"
#include "optimiser/terrain.h"
#include "optimiser/units.h"
#include "scenario/output_sections.h"
#include "scenario/scenario.h"

namespace shrinko2 {
namespace {

constexpr std::uint8_t kEmptySlot = 0xFF;
constexpr std::uint8_t kComputer = 5;     // OWNR: a computer slot, which a melee lobby opens
constexpr std::uint8_t kInactive = 0;     // OWNR: no player
constexpr std::uint8_t kUserSelect = 5;   // SIDE: the player picks the race

// Gives the players that own a start location the first slots, in increasing order, and fills
// the scenario's OWNR, SIDE and playerNewNumber (old player -> new player) to match.
void packStartSlots(Scenario& scenario) {
  std::array<std::uint8_t, 8>& slots = scenario.playerClass;  // the start-slot list
  slots.fill(kEmptySlot);
  for (std::uint8_t p = 0; p < 8; ++p) scenario.playerNewNumber[p] = p;

  const std::size_t units = std::min<std::size_t>(
      scenario.unitCount > 0 ? static_cast<std::size_t>(scenario.unitCount) : 0,
      scenario.unit.size() / sizeof(UnitRecord));
  for (std::size_t i = 0; i < units; ++i) {
    UnitRecord unit;
    std::memcpy(&unit, scenario.unit.data() + i * sizeof(UnitRecord), sizeof(unit));
    if (unit.unitType == kStartLocationType && unit.owner <= 7) slots[unit.owner] = unit.owner;
  }

  // Pack the owners to the front, keeping their order.
  std::stable_partition(slots.begin(), slots.end(),
                        [](std::uint8_t slot) { return slot != kEmptySlot; });

  for (std::uint8_t j = 0; j < 8; ++j) {
    scenario.side[j] = kUserSelect;
    if (slots[j] == kEmptySlot) {
      scenario.ownr[j] = kInactive;
    } else {
      scenario.ownr[j] = kComputer;
      scenario.playerNewNumber[slots[j]] = j;
    }
  }
  for (int j = 8; j < 12; ++j) {
    scenario.side[j] = kUserSelect;
    scenario.ownr[j] = kInactive;
  }
}

}  // namespace

std::int32_t buildMeleeScenario(Scenario& scenario, ChkImage& image, BuildMode mode, const GameData& data,
                                 const SaveOptions& options) {
  image.position = 0;
  image.overflow = false;

  if (mode == BuildMode::MeleeStarCraft) scenario.ver = 59;
  if (mode == BuildMode::MeleeBroodWar) scenario.ver = 205;
  scenario.era &= 7;
  packStartSlots(scenario);

  cleanVerificationCode(scenario, false);
  normaliseTerrain(scenario, data, options);
  reduceUnits(scenario, data, true);
  reduceDoodads(scenario, true);
  compactStrings(scenario, true, options);
  scenario.sprp.name = renumberedString(scenario, scenario.sprp.name);
  scenario.sprp.description = renumberedString(scenario, scenario.sprp.description);

  // A mode the table has no melee row for is built as a melee map that keeps its version.
  writeBuildSections(image, buildsIn(kMeleeBuilds, mode) ? mode : BuildMode::MeleeAny, scenario);
  return image.overflow ? -1 : image.position;
}

}  // namespace shrinko2
