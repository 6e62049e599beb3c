// The builds a save can ask for: which scenario layout the builders write. Reports and the JSON
// show a build by its number (buildModeNumber).
#pragma once

#include <cstdint>

namespace shrinko2 {

enum class BuildMode : std::int8_t {
  None = -1,              // no build: a Use Map Settings choice no custom-game layout serves
  MeleeAny = 0,           // melee of a version without its own layout: the version as read
  MeleeStarCraft = 1,     // melee, VER 59
  MeleeBroodWar = 2,      // melee, VER 205, with the player colours
  CustomStarCraft = 4,    // VER 59, 64 locations, StarCraft settings
  CustomBoth = 8,         // VER 59, 64 locations, both settings sets
  CustomHybrid = 16,      // VER 63, 255 locations, StarCraft settings
  CustomBroodWar = 32,    // VER 205, 255 locations, Brood War settings, COLR
  CustomHybridBoth = 64,  // VER 63, 255 locations, both settings sets
};

// The number a build is shown by ("Build mode: 32"); -1 for None.
constexpr int buildModeNumber(BuildMode mode) { return static_cast<int>(mode); }

}  // namespace shrinko2
