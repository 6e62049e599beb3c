// The melee scenario builder.
#pragma once

#include <cstdint>

#include "scenario/build_modes.h"
#include "scenario/chk_writer.h"

namespace shrinko2 {

struct GameData;
struct SaveOptions;
struct Scenario;

// Turns the scenario into a melee scenario and writes it into `image` from position 0.
//
// MeleeStarCraft: version 59; MeleeBroodWar: version 205, with the player colours (COLR);
// MeleeAny (and any other mode that reaches this builder): the version as read, no COLR. The scenario is reduced in place: only the version, verification code, player
// slots, tileset, dimensions, terrain, neutral critters and resources, start locations, sprites,
// neutral doodad units, scenario name and description remain. The players that own a start
// location take the first player slots, in their order.
//
// Returns the number of bytes written, or -1 when the image was too small (image.overflow).
std::int32_t buildMeleeScenario(Scenario& scenario, ChkImage& image, BuildMode mode, const GameData& data,
                                 const SaveOptions& options);

}  // namespace shrinko2
