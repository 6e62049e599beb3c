// The sections without which no version of the game loads a map, whatever its game type:
// StarCraft 1.00 to Brood War read the format version, check the verification code, and need the
// player slots and races, the tileset, the dimensions and the terrain to lay out the map. The
// rebuilds write every other section a map must have (units, doodads, strings, scenario
// properties, forces) even when the map had none; these seven they can only copy, so a scenario
// that lacks one cannot be made into a map.
#pragma once

#include "scenario/chk_reader.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace shrinko2 {

struct RequiredSection {
  std::string_view id;    // as stored, e.g. "VER " with its blank
  std::string_view what;  // what it holds, in a few words
};

inline constexpr std::array<RequiredSection, 7> kRequiredSections{{
    {"VER ", "format version"},
    {"VCOD", "verification code"},
    {"OWNR", "player slots"},
    {"ERA ", "tileset"},
    {"DIM ", "dimensions"},
    {"SIDE", "player races"},
    {"MTXM", "terrain"},
}};

// The required sections that `walk` (the reader's account of one scenario) did not keep, in the
// order of kRequiredSections. A section present but refused for its size counts as missing.
std::vector<RequiredSection> missingRequiredSections(const std::vector<SectionReport>& walk);

// "VCOD (verification code), MTXM (terrain)": the ids without their trailing blanks.
std::string describeSections(const std::vector<RequiredSection>& sections);

}  // namespace shrinko2
