#include "optimiser/build_mode.h"

#include "optimiser/detection.h"

namespace shrinko2 {

int chooseBuildMode(int gameType, int compatibility, int openedVersion, std::uint32_t locationRefCount) {
  // The hybrid modes keep a 255-entry location table only when the triggers need more than a
  // classic table holds; the counted references are an upper bound on the locations used.
  const bool manyLocations = locationRefCount > kClassicLocationRefs;
  if (gameType == kGameMelee) {
    if (compatibility == kCompatStarCraft || compatibility == kCompatBoth) return kBuildMeleeStarCraft;
    if (compatibility == kCompatBroodWar && openedVersion == kVersionBroodWar) return kBuildMeleeBroodWar;
    return kBuildMeleeAny;
  }
  if (gameType == kGameUseMapSettings) {
    switch (compatibility) {
      case kCompatStarCraft:
        if (openedVersion == kVersionStarCraft) return kBuildCustomStarCraft;
        if (openedVersion == kVersionHybrid) return manyLocations ? kBuildCustomHybrid : kBuildCustomStarCraft;
        break;
      case kCompatBroodWar:
        if (openedVersion == kVersionHybrid || openedVersion == kVersionBroodWar) return kBuildCustomBroodWar;
        break;
      case kCompatBoth:
        if (openedVersion == kVersionStarCraft) return kBuildCustomStarCraft;
        if (openedVersion == kVersionHybrid) return manyLocations ? kBuildCustomHybridBoth : kBuildCustomBoth;
        break;
      default:
        break;
    }
  }
  // Every remaining Use Map Settings pair (and a game type outside 0-1) has no custom-game mode.
  return kBuildNone;
}

bool isCustomBuildMode(int mode) {
  return mode == kBuildCustomStarCraft || mode == kBuildCustomBoth || mode == kBuildCustomHybrid ||
         mode == kBuildCustomBroodWar || mode == kBuildCustomHybridBoth;
}

}  // namespace shrinko2
