// The BuildMode a save asks for, from game type, compatibility, opened version and references.
#include <gtest/gtest.h>

#include <string>

#include "optimiser/build_mode.h"
#include "optimiser/detection.h"

namespace shrinko2 {
namespace {

struct ModeCase {
  std::string name;
  int gameType;
  int compatibility;
  int version;
  std::uint32_t references;
  int expected;
};

class BuildModeTable : public ::testing::TestWithParam<ModeCase> {};

TEST_P(BuildModeTable, Chooses) {
  const ModeCase& c = GetParam();
  EXPECT_EQ(chooseBuildMode(c.gameType, c.compatibility, c.version, c.references), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BuildModeTable,
    ::testing::Values(
        ModeCase{"MeleeStarCraftAnyVersion", 0, 0, 206, 0, 1},
        ModeCase{"MeleeBothAnyVersion", 0, 2, 59, 500, 1},
        ModeCase{"MeleeBroodWar205", 0, 1, 205, 0, 2},
        ModeCase{"MeleeBroodWarOtherVersion", 0, 1, 63, 0, 0},
        ModeCase{"CustomStarCraft59", 1, 0, 59, 200, 4},
        ModeCase{"CustomStarCraft63With63References", 1, 0, 63, 63, 4},
        ModeCase{"CustomStarCraft63With64References", 1, 0, 63, 64, 16},
        ModeCase{"CustomBroodWar63", 1, 1, 63, 0, 32},
        ModeCase{"CustomBroodWar205", 1, 1, 205, 0, 32},
        ModeCase{"CustomBoth59", 1, 2, 59, 100, 4},
        ModeCase{"CustomBoth63With63References", 1, 2, 63, 63, 8},
        ModeCase{"CustomBoth63With64References", 1, 2, 63, 64, 64},
        // Use Map Settings pairs no custom-game mode serves: a melee build would drop the
        // triggers, so no build is chosen.
        ModeCase{"CustomStarCraft205", 1, 0, 205, 0, kBuildNone},
        ModeCase{"CustomBroodWar59", 1, 1, 59, 0, kBuildNone},
        ModeCase{"CustomBoth205", 1, 2, 205, 0, kBuildNone},
        ModeCase{"CustomNewerVersion", 1, 1, 206, 0, kBuildNone},
        ModeCase{"CustomNoVersion", 1, 0, 0, 0, kBuildNone},
        ModeCase{"CustomCompatibilityOutOfRange", 1, 3, 59, 0, kBuildNone},
        ModeCase{"GameTypeOutOfRange", 2, 0, 59, 0, kBuildNone}),
    [](const auto& info) { return info.param.name; });

TEST(BuildMode, CustomModesAreExactlyTheFive) {
  for (int mode = -2; mode <= 130; ++mode) {
    const bool custom = mode == 4 || mode == 8 || mode == 16 || mode == 32 || mode == 64;
    EXPECT_EQ(isCustomBuildMode(mode), custom) << mode;
  }
}

}  // namespace
}  // namespace shrinko2
