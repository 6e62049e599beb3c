// The custom-game ("Use Map Settings") scenario builder.
#pragma once

#include <cstdint>

#include "scenario/build_modes.h"
#include "scenario/chk_writer.h"

namespace shrinko2 {

struct GameData;
struct SaveOptions;
struct Scenario;

// Failures of buildCustomScenario (it returns a length of 0 or more on success).
inline constexpr std::int32_t kBuildOverflow = -1;       // the image was too small: nothing usable
inline constexpr std::int32_t kBuildUnknownMode = -2;    // not one of the custom-game modes
inline constexpr std::int32_t kBuildTooManyLocations = -3;  // more locations kept than the mode's table holds

// Rebuilds the scenario in place as a minimal custom-game scenario for BuildMode `mode` and
// writes it into `image` from position 0. Returns the number of bytes written, which is the length
// of the new CHK file, or one of the failures above; the image is then not a usable scenario.
//
// Needs locationUsed marked on the scenario being built (markLocationRefs); `data` is the game data.
// Reads the rebuild `options`. Leaves the scenario reduced: read the scenario again before another build.
std::int32_t buildCustomScenario(Scenario& scenario, ChkImage& image, BuildMode mode, const GameData& data,
                                  const SaveOptions& options);

}  // namespace shrinko2
