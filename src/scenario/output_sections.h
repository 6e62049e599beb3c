// The sections of a rebuilt scenario: one table of rows, in the order they are written, each with
// the builds that write it and where its body comes from. Both builders write through
// writeBuildSections, and estimateBuildSize bounds each body from the same rows, so a section
// added to a build is written and counted in one place.
#pragma once

#include <cstdint>

#include "scenario/build_modes.h"
#include "scenario/chk_writer.h"
#include "scenario/scenario.h"

namespace shrinko2 {

// A set of builds, one bit each.
using BuildModeSet = std::uint16_t;

constexpr BuildModeSet buildModeBit(BuildMode mode) {
  switch (mode) {
    case BuildMode::None: return 0;
    case BuildMode::MeleeAny: return 1u << 0;
    case BuildMode::MeleeStarCraft: return 1u << 1;
    case BuildMode::MeleeBroodWar: return 1u << 2;
    case BuildMode::CustomStarCraft: return 1u << 3;
    case BuildMode::CustomBoth: return 1u << 4;
    case BuildMode::CustomHybrid: return 1u << 5;
    case BuildMode::CustomBroodWar: return 1u << 6;
    case BuildMode::CustomHybridBoth: return 1u << 7;
  }
  return 0;
}

inline constexpr BuildModeSet kMeleeBuilds = buildModeBit(BuildMode::MeleeAny) |
                                             buildModeBit(BuildMode::MeleeStarCraft) |
                                             buildModeBit(BuildMode::MeleeBroodWar);
inline constexpr BuildModeSet kCustomBuilds =
    buildModeBit(BuildMode::CustomStarCraft) | buildModeBit(BuildMode::CustomBoth) |
    buildModeBit(BuildMode::CustomHybrid) | buildModeBit(BuildMode::CustomBroodWar) |
    buildModeBit(BuildMode::CustomHybridBoth);
inline constexpr BuildModeSet kEveryBuild = kMeleeBuilds | kCustomBuilds;
// The custom builds that write the StarCraft settings (UPGR, PTEC, UNIS, UPGS, TECS).
inline constexpr BuildModeSet kStarCraftSettingsBuilds =
    buildModeBit(BuildMode::CustomStarCraft) | buildModeBit(BuildMode::CustomBoth) |
    buildModeBit(BuildMode::CustomHybrid) | buildModeBit(BuildMode::CustomHybridBoth);
// The custom builds that write the Brood War settings (PUPx, PTEx, UNIx, UPGx, TECx).
inline constexpr BuildModeSet kBroodWarSettingsBuilds = buildModeBit(BuildMode::CustomBoth) |
                                                        buildModeBit(BuildMode::CustomBroodWar) |
                                                        buildModeBit(BuildMode::CustomHybridBoth);
// The custom builds whose MRGN holds 255 locations; the others hold 64.
inline constexpr BuildModeSet kExtendedLocationBuilds = buildModeBit(BuildMode::CustomHybrid) |
                                                        buildModeBit(BuildMode::CustomBroodWar) |
                                                        buildModeBit(BuildMode::CustomHybridBoth);
// The builds that write the player colours (COLR), which only Brood War reads.
inline constexpr BuildModeSet kColourBuilds =
    buildModeBit(BuildMode::MeleeBroodWar) | buildModeBit(BuildMode::CustomBroodWar);

constexpr bool buildsIn(BuildModeSet set, BuildMode mode) { return (set & buildModeBit(mode)) != 0; }

// Writes every section `mode` writes, in order, from `s` as the builder left it: the counted
// records the buffers really hold, MASK cut after its last byte that is not fully fogged, MRGN of
// the build's location count, and an empty string table as its bare count word. Same overflow
// rule as writeSection; a mode outside the table writes nothing.
void writeBuildSections(ChkImage& image, BuildMode mode, const Scenario& s);

// The bytes to allocate for the image before the builder for `mode` runs, computed from the one
// scenario `s` before any reduction: every section of the mode with its header and the largest
// body it can have (reductions only ever shrink a list). Always an upper bound of what that
// builder writes; a mode this program does not know is counted as the largest custom build. The
// result saturates at UINT32_MAX.
std::uint32_t estimateBuildSize(BuildMode mode, const Scenario& s);

}  // namespace shrinko2
