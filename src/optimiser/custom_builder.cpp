#include "gamedata/game_data.h"
#include "optimiser/custom_builder.h"
#include "common/little_endian.h"

#include "optimiser/build_mode.h"
#include "optimiser/forces_locations.h"
#include "optimiser/player_settings.h"
#include "optimiser/strings.h"
#include "optimiser/terrain.h"
#include "optimiser/triggers.h"
#include "optimiser/units.h"
#include "scenario/output_sections.h"
#include "scenario/scenario.h"

#include <algorithm>
#include <cstring>

namespace shrinko2 {

namespace {

// The version each custom-game build writes. Which sections it writes (the settings sets, the
// size of MRGN, COLR) is in the table of output sections.
struct ModeLayout {
  BuildMode mode;
  std::uint16_t version;  // "VER " written
};
constexpr ModeLayout kModeLayouts[] = {
    {BuildMode::CustomStarCraft, 59}, {BuildMode::CustomBoth, 59},      {BuildMode::CustomHybrid, 63},
    {BuildMode::CustomBroodWar, 205}, {BuildMode::CustomHybridBoth, 63},
};

constexpr std::uint8_t kOwnrComputer = 5;
constexpr std::uint8_t kOwnrHuman = 6;
constexpr std::uint8_t kOwnrInactive = 0;
constexpr int kForceNameOffset = 8;  // u16[4] force-name string numbers in FORC

std::uint8_t classOf(std::uint8_t ownr) {
  switch (ownr) {
    case kOwnrInactive: return kClassInactive;
    case kOwnrComputer: return kClassComputer;
    case kOwnrHuman: return kClassHuman;
    default: return kClassOther;
  }
}

void writeU16(std::uint8_t* at, std::uint16_t value) { std::memcpy(at, &value, sizeof value); }

}  // namespace

std::int32_t buildCustomScenario(Scenario& scenario, ChkImage& image, BuildMode mode, const GameData& data,
                                  const SaveOptions& options) {
  // 1. Version and location-table size. A mode outside the table is refused before anything
  // changes: it has no defined version or settings sets.
  const ModeLayout* layout = nullptr;
  for (const ModeLayout& candidate : kModeLayouts)
    if (candidate.mode == mode) layout = &candidate;
  if (layout == nullptr) return kBuildUnknownMode;
  scenario.ver = layout->version;
  scenario.mrgnExtended = buildsIn(kExtendedLocationBuilds, mode);
  const bool starCraftSet = buildsIn(kStarCraftSettingsBuilds, mode);
  const bool broodWarSet = buildsIn(kBroodWarSettingsBuilds, mode);

  // 2. Tileset.
  scenario.era &= 7;

  // 3. Players 1-8 keep their controller; a race only matters for a computer or human player.
  // Players 9-12 are never written as present.
  for (int p = 0; p < 8; ++p) {
    scenario.playerClass[p] = classOf(scenario.ownr[p]);
    if (scenario.playerClass[p] == kClassInactive || scenario.playerClass[p] == kClassOther) scenario.side[p] = 0;
  }
  for (int p = 8; p < 12; ++p) scenario.side[p] = scenario.ownr[p] = 0;

  // 4-11. The reductions, in the order their inputs require: forces before the string compaction
  // (names compared by old number, cleared names not kept), the compaction and the location
  // compaction before the triggers renumber through them.
  normaliseTerrain(scenario, data, options);
  reducePlayerUnits(scenario);
  reduceUnits(scenario, data, false);
  reduceDoodads(scenario, false);
  maskNonHumanPlayers(scenario);
  cleanUnitProperties(scenario);
  const bool randomStartUsed = reduceForces(scenario);
  compactStrings(scenario, false, options);
  compactLocations(scenario);
  reduceTriggers(scenario, options);
  reduceBriefings(scenario);

  // A trigger may name only locations the written table holds. The references counted for the
  // mode choice bound the kept locations, but a map can name locations past its own table.
  const int tableLocations = scenario.mrgnExtended ? kMaxLocations : kClassicLocations;
  const int keptLocations = *std::max_element(scenario.locationNewNumber.begin(), scenario.locationNewNumber.end());
  if (keptLocations > tableLocations) return kBuildTooManyLocations;

  // 12. Scenario properties.
  scenario.sprp.name = renumberedString(scenario, scenario.sprp.name);
  scenario.sprp.description = renumberedString(scenario, scenario.sprp.description);

  // 13. Verification seeds named by a player force are spared too.
  cleanVerificationCode(scenario, true);

  // 14-15. The settings sets this mode writes.
  if (starCraftSet) {
    reduceUpgradeLevels(scenario, false);
    reduceTechAvailability(scenario, false);
    reduceUnitSettings(scenario, data, false);
    reduceUpgradeCosts(scenario, false);
    reduceTechCosts(scenario, data, false);
  }
  if (broodWarSet) {
    reduceUpgradeLevels(scenario, true);
    reduceTechAvailability(scenario, true);
    reduceUnitSettings(scenario, data, true);
    reduceUpgradeCosts(scenario, true);
    reduceTechCosts(scenario, data, true);
  }

  // 16. Force names.
  for (int j = 0; j < 4; ++j) {
    std::uint8_t* const name = scenario.forc.data() + kForceNameOffset + 2 * j;
    writeU16(name, renumberedString(scenario, loadU16(name)));
  }

  // COLR of a Brood War build: without random start locations an inactive player's colour is
  // never seen, so it is made 0; with them any slot may be dealt any colour, so all stay.
  if (mode == BuildMode::CustomBroodWar && !randomStartUsed)
    for (int p = 0; p < 8; ++p)
      if (scenario.playerClass[p] == kClassInactive) scenario.colr[p] = 0;

  // 17. The sections, in their fixed order.
  image.position = 0;
  image.overflow = false;
  writeBuildSections(image, mode, scenario);

  // 18. A write that did not fit wrote nothing: the image is not a scenario, and saying so beats
  // handing back a cut one.
  if (image.overflow) return kBuildOverflow;
  return image.position;
}

}  // namespace shrinko2
