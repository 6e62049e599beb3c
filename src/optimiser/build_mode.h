// The build a save asks of the builders, chosen from the game type, the compatibility, the opened
// version and the number of location references. The save pipeline and the command line share it.
#pragma once

#include "optimiser/detection.h"
#include "scenario/build_modes.h"

#include <cstdint>

namespace shrinko2 {

// Locations a classic (64-entry) location table can hold; more references need the 255-entry table.
inline constexpr std::uint32_t kClassicLocationRefs = 63;

// The BuildMode for these choices (BuildMode::None when a custom game cannot be built for them).
BuildMode chooseBuildMode(GameType gameType, Compatibility compatibility, int openedVersion,
                          std::uint32_t locationRefCount);

// True for the modes buildCustomScenario handles.
bool isCustomBuildMode(BuildMode mode);

}  // namespace shrinko2
