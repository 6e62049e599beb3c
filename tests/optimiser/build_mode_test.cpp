// The BuildMode a save asks for, from game type, compatibility, opened version and references.
#include <gtest/gtest.h>

#include <string>

#include "optimiser/build_mode.h"
#include "optimiser/detection.h"

namespace shrinko2 {
namespace {

// Checks the choice of build mode against a table, and the test for custom modes against a range
// of integers. A row of the table holds the four inputs and the expected mode; the parametrised
// test passes the inputs to chooseBuildMode and compares the result. Rows run as separate tests
// named after their first field, so names must be unique and contain only characters GoogleTest
// accepts.
struct ModeCase {
  std::string name;
  GameType gameType;
  Compatibility compatibility;
  int version;
  std::uint32_t references;
  BuildMode expected;
};

class BuildModeTable : public ::testing::TestWithParam<ModeCase> {};

TEST_P(BuildModeTable, Chooses) {
  const ModeCase& c = GetParam();
  EXPECT_EQ(chooseBuildMode(c.gameType, c.compatibility, c.version, c.references), c.expected);
}

// The reference count decides only in the version 63 rows for StarCraft and Both: 63 references
// keep the plain mode, 64 switch to the hybrid one. At version 59 even 200 references change
// nothing. Melee rows depend on the version only for Brood War, where 205 has a mode of its own
// and 63 falls to MeleeAny.
INSTANTIATE_TEST_SUITE_P(
    Modes, BuildModeTable,
    ::testing::Values(
        ModeCase{"MeleeStarCraftAnyVersion", GameType::Melee, Compatibility::StarCraft, 206, 0, BuildMode::MeleeStarCraft},
        ModeCase{"MeleeBothAnyVersion", GameType::Melee, Compatibility::Both, 59, 500, BuildMode::MeleeStarCraft},
        ModeCase{"MeleeBroodWar205", GameType::Melee, Compatibility::BroodWar, 205, 0, BuildMode::MeleeBroodWar},
        ModeCase{"MeleeBroodWarOtherVersion", GameType::Melee, Compatibility::BroodWar, 63, 0, BuildMode::MeleeAny},
        ModeCase{"CustomStarCraft59", GameType::UseMapSettings, Compatibility::StarCraft, 59, 200, BuildMode::CustomStarCraft},
        ModeCase{"CustomStarCraft63With63References", GameType::UseMapSettings, Compatibility::StarCraft, 63, 63, BuildMode::CustomStarCraft},
        ModeCase{"CustomStarCraft63With64References", GameType::UseMapSettings, Compatibility::StarCraft, 63, 64, BuildMode::CustomHybrid},
        ModeCase{"CustomBroodWar63", GameType::UseMapSettings, Compatibility::BroodWar, 63, 0, BuildMode::CustomBroodWar},
        ModeCase{"CustomBroodWar205", GameType::UseMapSettings, Compatibility::BroodWar, 205, 0, BuildMode::CustomBroodWar},
        ModeCase{"CustomBoth59", GameType::UseMapSettings, Compatibility::Both, 59, 100, BuildMode::CustomStarCraft},
        ModeCase{"CustomBoth63With63References", GameType::UseMapSettings, Compatibility::Both, 63, 63, BuildMode::CustomBoth},
        ModeCase{"CustomBoth63With64References", GameType::UseMapSettings, Compatibility::Both, 63, 64, BuildMode::CustomHybridBoth},
        // Use Map Settings pairs no custom-game mode serves: a melee build would drop the
        // triggers, so no build is chosen.
        ModeCase{"CustomStarCraft205", GameType::UseMapSettings, Compatibility::StarCraft, 205, 0, BuildMode::None},
        ModeCase{"CustomBroodWar59", GameType::UseMapSettings, Compatibility::BroodWar, 59, 0, BuildMode::None},
        ModeCase{"CustomBoth205", GameType::UseMapSettings, Compatibility::Both, 205, 0, BuildMode::None},
        ModeCase{"CustomNewerVersion", GameType::UseMapSettings, Compatibility::BroodWar, 206, 0, BuildMode::None},
        ModeCase{"CustomNoVersion", GameType::UseMapSettings, Compatibility::StarCraft, 0, 0, BuildMode::None}),
    [](const auto& info) { return info.param.name; });

TEST(BuildMode, CustomModesAreExactlyTheFive) {
  // Walks through the values between the modes as well, because they are powers of two and a bit
  // test would accept too much: 12 is 4 | 8 but must not count as custom.
  for (int mode = -2; mode <= 64; ++mode) {
    const bool custom = mode == 4 || mode == 8 || mode == 16 || mode == 32 || mode == 64;
    EXPECT_EQ(isCustomBuildMode(static_cast<BuildMode>(mode)), custom) << mode;
  }
}

}  // namespace
}  // namespace shrinko2
