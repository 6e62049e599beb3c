#include "optimiser/build_mode.h"

#include "optimiser/detection.h"

namespace shrinko2 {

BuildMode chooseBuildMode(GameType gameType, Compatibility compatibility, int openedVersion,
                          std::uint32_t locationRefCount) {
  // The hybrid modes keep a 255-entry location table only when the triggers need more than a
  // classic table holds; the counted references are an upper bound on the locations used.
  const bool manyLocations = locationRefCount > kClassicLocationRefs;
  if (gameType == GameType::Melee) {
    if (compatibility == Compatibility::StarCraft || compatibility == Compatibility::Both) return BuildMode::MeleeStarCraft;
    if (compatibility == Compatibility::BroodWar && openedVersion == kVersionBroodWar) return BuildMode::MeleeBroodWar;
    return BuildMode::MeleeAny;
  }
  if (gameType == GameType::UseMapSettings) {
    switch (compatibility) {
      case Compatibility::StarCraft:
        if (openedVersion == kVersionStarCraft) return BuildMode::CustomStarCraft;
        if (openedVersion == kVersionHybrid) return manyLocations ? BuildMode::CustomHybrid : BuildMode::CustomStarCraft;
        break;
      case Compatibility::BroodWar:
        if (openedVersion == kVersionHybrid || openedVersion == kVersionBroodWar) return BuildMode::CustomBroodWar;
        break;
      case Compatibility::Both:
        if (openedVersion == kVersionStarCraft) return BuildMode::CustomStarCraft;
        if (openedVersion == kVersionHybrid) return manyLocations ? BuildMode::CustomHybridBoth : BuildMode::CustomBoth;
        break;
    }
  }
  // Every remaining Use Map Settings pair has no custom-game mode.
  return BuildMode::None;
}

bool isCustomBuildMode(BuildMode mode) {
  return mode == BuildMode::CustomStarCraft || mode == BuildMode::CustomBoth || mode == BuildMode::CustomHybrid ||
         mode == BuildMode::CustomBroodWar || mode == BuildMode::CustomHybridBoth;
}

}  // namespace shrinko2
