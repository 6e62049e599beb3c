// The build a save asks of the builders, chosen from the game type, the compatibility, the opened
// version and the number of location references. The save pipeline and the command line share it.
#pragma once

#include <cstdint>

namespace shrinko2 {

// BuildMode values: 0-2 melee builds, 4-64 custom-game builds.
inline constexpr int kBuildMeleeAny = 0;        // melee of a version without its own mode
inline constexpr int kBuildMeleeStarCraft = 1;
inline constexpr int kBuildMeleeBroodWar = 2;
inline constexpr int kBuildCustomStarCraft = 4;        // VER 59, 64 locations, StarCraft settings
inline constexpr int kBuildCustomBoth = 8;             // VER 59, 64 locations, both settings sets
inline constexpr int kBuildCustomHybrid = 16;          // VER 63, 255 locations, StarCraft settings
inline constexpr int kBuildCustomBroodWar = 32;        // VER 205, 255 locations, Brood War settings, COLR
inline constexpr int kBuildCustomHybridBoth = 64;      // VER 63, 255 locations, both settings sets
// No build: a Use Map Settings choice that no custom-game mode serves. A melee build of such a
// map would silently drop its triggers, so the caller refuses the save instead.
inline constexpr int kBuildNone = -1;

// Locations a classic (64-entry) location table can hold; more references need the 255-entry table.
inline constexpr std::uint32_t kClassicLocationRefs = 63;

// The BuildMode for these choices (kBuildNone when a custom game cannot be built for them).
int chooseBuildMode(int gameType, int compatibility, int openedVersion, std::uint32_t locationRefCount);

// True for the modes buildCustomScenario handles.
bool isCustomBuildMode(int mode);

}  // namespace shrinko2
