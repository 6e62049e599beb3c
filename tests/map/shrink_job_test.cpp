// One map's shrink job as every face runs it: file choices given by name, the report's header and
// the words of each status.
#include "map/shrink_job.h"

#include "map/map_files.h"
#include "map/save_map.h"
#include "optimiser/detection.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace shrinko2 {
namespace {

// A scenario, a sound and a file the map could not give back.
class FileChoicesByName : public ::testing::Test {
protected:
  void SetUp() override {
    MapFile scenarioFile;
    scenarioFile.name = "staredit\\scenario.chk";
    scenarioFile.saveFlags = kSaveScenario | kSaveType2;
    MapFile sound;
    sound.name = "staredit\\wav\\a.wav";
    sound.saveFlags = kSaveSound | 2;
    sound.waveConvert = kWaveConvert;
    MapFile broken;
    broken.name = "broken.txt";
    broken.saveFlags = kSaveType1;
    broken.unreadable = true;
    map.files.entries = {scenarioFile, sound, broken};
    map.files.count = 3;
  }

  OpenMap map;
};

TEST_F(FileChoicesByName, SetTheChoiceKeepTheKindAndMarkItTheUsers) {
  ASSERT_TRUE(applyFileChoices(map, {"STAREDIT/Scenario.chk=Type 1", "staredit/wav/a.wav=LOW", "staredit\\wav\\a.wav=keep"}));
  EXPECT_EQ(map.files.entries[0].saveFlags, kSaveScenario | kSaveType1);
  EXPECT_TRUE(map.files.entries[0].explicitChoice);
  EXPECT_EQ(map.files.entries[1].saveFlags, kSaveSound | 3u);  // "Low"
  EXPECT_EQ(map.files.entries[1].waveConvert, kWaveKeep);
  EXPECT_TRUE(map.files.entries[1].explicitChoice);
  // Leaving out a file that could not be read is the one choice it takes.
  EXPECT_TRUE(applyFileChoices(map, {"broken.txt=skip"}));
  EXPECT_EQ(map.files.entries[2].saveFlags, kSaveDoNotAdd);
}

TEST_F(FileChoicesByName, RefusalsSayWhatIsWrong) {
  struct Case {
    const char* entry;
    const char* says;
  };
  const Case cases[] = {
      {"staredit\\scenario.chk", "takes NAME=CHOICE"},
      {"=low", "takes NAME=CHOICE"},
      {"staredit\\scenario.chk=loud", "unknown choice \"loud\""},
      {"staredit\\scenario.chk=high", "\"high\" does not suit staredit\\scenario.chk"},
      {"staredit\\wav\\a.wav=type2", "\"type2\" does not suit staredit\\wav\\a.wav"},
      {"broken.txt=none", "broken.txt could not be read from the map"},
      {"missing.wav=low", "the map has no file named missing.wav"},
  };
  for (const Case& c : cases) {
    const Status problem = applyFileChoices(map, {c.entry});
    ASSERT_FALSE(problem) << c.entry;
    EXPECT_NE(problem.message().find(c.says), std::string::npos) << c.entry << ": " << problem.message();
  }
}

TEST(ShrinkJob, ReportHeaderStatusWordsAndNames) {
  EXPECT_EQ(reportHeader("in.scx", "out.scx", GameType::UseMapSettings, true, Compatibility::BroodWar, BuildMode::CustomBroodWar),
            "Map:           in.scx\nSaved as:      out.scx\nGame type:     Use Map Settings (detected)\n"
            "Compatibility: Brood War\nBuild mode:    32\n");
  EXPECT_EQ(reportHeader("a.chk", "a.scx", GameType::Melee, false, Compatibility::Both, BuildMode::MeleeAny).find("Game type:     Melee\n"),
            std::string("Map:           a.chk\nSaved as:      a.scx\n").size());
  EXPECT_EQ(withLineFeeds("a\r\nb\r\n"), "a\nb\n");
  // Only a rebuilt scenario shows the build it was rebuilt with; whatever kept the scenario as
  // the map stored it, the report says "kept".
  EXPECT_EQ(reportedBuildMode(BuildMode::CustomBroodWar, ScenarioKept::No), BuildMode::CustomBroodWar);
  for (ScenarioKept kept : {ScenarioKept::Asked, ScenarioKept::EudTriggers, ScenarioKept::NoBuild, ScenarioKept::NotSmaller})
    EXPECT_EQ(reportedBuildMode(BuildMode::MeleeAny, kept), BuildMode::None) << static_cast<int>(kept);
  std::set<std::string> meanings;
  for (int status : {kExitOk, kExitUsage, kExitUnreadable, kExitUnknownFiles, kExitRefused, kExitSameFile,
                     kExitWriteFailed, kExitBuildFailed, kExitNoGameData, kExitSomeFailed, kExitInterrupted})
    meanings.insert(exitStatusMeaning(status));
  EXPECT_EQ(meanings.size(), 11u);  // each status says something of its own
  EXPECT_TRUE(isBareScenarioPath("maps/MAP.CHK"));
  EXPECT_FALSE(isBareScenarioPath("map.chk.scx"));
}

}  // namespace
}  // namespace shrinko2
