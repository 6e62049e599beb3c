#include "settings/settings.h"

#include "optimiser/build_options.h"
#include "optimiser/detection.h"
#include "settings/ini_file.h"
#include "support/shared_data.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace shrinko2 {
namespace {

std::string readText(const std::string& path) {
  std::vector<std::uint8_t> bytes = testsupport::readFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void writeText(const std::string& path, const std::string& text) {
  testsupport::writeFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Each test gets its own settings file and starts from values unlike the defaults, so that a
// value the loader forgets to set shows.
class SettingsFile : public testing::Test {
protected:
  void SetUp() override {
    path = (dir / "Shrinko2.ini").string();
    settings.wav = 99;
    settings.listfilePaths = {"stale"};
    settings.listfileString = "stale";
    gameChoices.gameType = GameType::Melee;
    gameChoices.compatibility = Compatibility::StarCraft;
    saveOptions = SaveOptions{7, 7, 7};
  }

  // Loads the file at `path` into `settings` and takes the choices of its defaults, as the
  // programs do at start; returns the problems found.
  std::vector<std::string> load() {
    std::vector<std::string> problems;
    settings = loadSettings(path, problems);
    choices = defaultChoices(settings);
    return problems;
  }
  Status writeSettings() { return writeSettingsFile(path, settings); }
  Status writeExit() { return writeExitSettings(path, settings, choices); }

  testsupport::TempDir dir;
  std::string path;
  Settings settings;
  Choices choices;
  GameChoices& gameChoices = choices.game;
  SaveOptions& saveOptions = choices.options;
};

TEST_F(SettingsFile, NoFileGivesTheDefaultsAndSetsTheCurrentChoices) {
  load();
  EXPECT_EQ(settings.SaveLast, 1);
  EXPECT_EQ(settings.AutoDetect, 1);
  EXPECT_EQ(settings.SaveLastDir, 1);
  EXPECT_EQ(settings.StartDir, "");
  EXPECT_EQ(settings.GameType, 1);
  EXPECT_EQ(settings.Compatability, 2);
  EXPECT_EQ(settings.DelName, 0);
  EXPECT_EQ(settings.TrimMTXM, 0);
  EXPECT_EQ(settings.DelSPActs, 1);
  EXPECT_EQ(settings.listfile, 0);
  EXPECT_EQ(settings.chk, 3);
  EXPECT_EQ(settings.wav, 4);
  EXPECT_EQ(settings.other, 0);
  EXPECT_EQ(settings.wavcomp, 1);
  EXPECT_EQ(settings.FormBG, 0xDFD3CCu);
  EXPECT_EQ(settings.FormFG, 0u);
  EXPECT_EQ(settings.InputBG, 0xFFFFFFu);
  EXPECT_EQ(settings.InputFG, 0u);
  EXPECT_TRUE(settings.listfilePaths.empty());
  EXPECT_EQ(settings.listfileString, "");

  EXPECT_EQ(gameChoices.gameType, GameType::UseMapSettings);
  EXPECT_EQ(gameChoices.compatibility, Compatibility::Both);
  EXPECT_EQ(saveOptions.DelName, 0);
  EXPECT_EQ(saveOptions.TrimMTXM, 0);
  EXPECT_EQ(saveOptions.DelSPActs, 1);
  EXPECT_FALSE(std::filesystem::exists(path)) << "reading never creates the file";
}

TEST_F(SettingsFile, ReadsEveryKey) {
  writeText(path,
            "[Settings]\nSaveLast=0\nAutoDetect=0\nSaveLastDir=0\nStartDir=C:\\maps\n"
            "[Defaults]\nGameType=0\nCompatability=1\nDelName=1\nTrimMTXM=1\nDelSPActs=0\n"
            "listfile=1\nchk=2\nwav=3\nother=2\nwavcomp=0\n"
            "[Skin]\nFormBG=0x10\nFormFG=0xABCDEF\nInputBG=7\nInputFG=0x1\n"
            "[Listfiles]\nCount=2\n0=C:\\a.txt\n1=/b.lst\n");
  load();
  EXPECT_EQ(settings.SaveLast, 0);
  EXPECT_EQ(settings.AutoDetect, 0);
  EXPECT_EQ(settings.SaveLastDir, 0);
  EXPECT_EQ(settings.StartDir, "C:\\maps");
  EXPECT_EQ(settings.GameType, 0);
  EXPECT_EQ(settings.Compatability, 1);
  EXPECT_EQ(settings.DelName, 1);
  EXPECT_EQ(settings.TrimMTXM, 1);
  EXPECT_EQ(settings.DelSPActs, 0);
  EXPECT_EQ(settings.listfile, 1);
  EXPECT_EQ(settings.chk, 2);
  EXPECT_EQ(settings.wav, 3);
  EXPECT_EQ(settings.other, 2);
  EXPECT_EQ(settings.wavcomp, 0);
  EXPECT_EQ(settings.FormBG, 0x10u);
  EXPECT_EQ(settings.FormFG, 0xABCDEFu);
  EXPECT_EQ(settings.InputBG, 7u);
  EXPECT_EQ(settings.InputFG, 1u);
  EXPECT_EQ(settings.listfilePaths, (std::vector<std::string>{"C:\\a.txt", "/b.lst"}));
  EXPECT_EQ(settings.listfileString, "C:\\a.txt\n/b.lst");
  EXPECT_EQ(gameChoices.gameType, GameType::Melee);
  EXPECT_EQ(gameChoices.compatibility, Compatibility::BroodWar);
  EXPECT_EQ(saveOptions.DelName, 1);
  EXPECT_EQ(saveOptions.TrimMTXM, 1);
  EXPECT_EQ(saveOptions.DelSPActs, 0);
}

struct ListfileCase {
  const char* what;
  std::string section;
  std::vector<std::string> paths;
  std::string joined;
};

class SettingsListfiles : public SettingsFile, public testing::WithParamInterface<ListfileCase> {};

TEST_P(SettingsListfiles, BuildsThePathsAndTheString) {
  writeText(path, GetParam().section);
  load();
  EXPECT_EQ(settings.listfilePaths, GetParam().paths);
  EXPECT_EQ(settings.listfileString, GetParam().joined);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsListfiles,
    testing::Values(ListfileCase{"count 0", "[Listfiles]\nCount=0\n0=ignored\n", {}, ""},
                    ListfileCase{"no count", "[Listfiles]\n0=ignored\n", {}, ""},
                    ListfileCase{"negative count", "[Listfiles]\nCount=-3\n0=a\n", {}, ""},
                    ListfileCase{"one", "[Listfiles]\nCount=1\n0=a\n1=b\n", {"a"}, "a"},
                    ListfileCase{"count beyond the keys", "[Listfiles]\nCount=3\n0=a\n2=c\n", {"a", "", "c"}, "a\n\nc"},
                    ListfileCase{"keys in any order", "[Listfiles]\n1=b\nCount=2\n0=a\n", {"a", "b"}, "a\nb"}),
    [](const testing::TestParamInfo<ListfileCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST_F(SettingsFile, AHugeCountIsCut) {
  writeText(path, "[Listfiles]\nCount=2000000000\n0=a\n");
  load();
  ASSERT_EQ(settings.listfilePaths.size(), static_cast<std::size_t>(kMaxListfiles));
  EXPECT_EQ(settings.listfilePaths[0], "a");
}

TEST_F(SettingsFile, NumbersOutOfRangeOfKeysThatAreNoChoiceAreTakenAsRead) {
  writeText(path, "[Defaults]\nCompatability=5\nGameType=9\nwavcomp=7\n");
  EXPECT_TRUE(load().empty());
  EXPECT_EQ(settings.Compatability, 5);
  EXPECT_EQ(settings.wavcomp, 7);
  // The choices read them as the window shows them: any game type but 0 is Use Map Settings, and
  // a compatibility out of range is Both until the choice rules move it.
  EXPECT_EQ(gameChoices.compatibility, Compatibility::Both);
  EXPECT_EQ(gameChoices.gameType, GameType::UseMapSettings);
}

// The choice keys take their numbers and the words --file takes, in any case and spacing. Any
// other value (a word of another key, a number out of range, the scenario left out, text after a
// number) is refused: the key gets its default and the problem names the file, the key, the value
// and what is allowed. A word read as a number would be 0, "do not add".
struct ChoiceValueCase {
  const char* line;
  std::int32_t Settings::*field;
  std::int32_t expected;  // the value, or the key's default when refused
  const char* allowed;    // part of the problem text; nullptr when the value is taken
};

class SettingsChoiceValues : public SettingsFile, public testing::WithParamInterface<ChoiceValueCase> {};

TEST_P(SettingsChoiceValues, AreNumbersOrWords) {
  const ChoiceValueCase& c = GetParam();
  writeText(path, std::string("[Defaults]\n") + c.line + "\n");
  const std::vector<std::string> problems = load();
  EXPECT_EQ(settings.*c.field, c.expected) << c.line;
  if (!c.allowed) {
    EXPECT_TRUE(problems.empty()) << c.line << ": " << (problems.empty() ? "" : problems.front());
    return;
  }
  ASSERT_EQ(problems.size(), 1u) << c.line;
  const std::string& text = problems.front();
  const std::string line = c.line;
  const std::string key = line.substr(0, line.find('='));
  const std::string value = line.substr(line.find('=') + 1);
  for (const std::string& part : {path, key, value, std::string(c.allowed)})
    EXPECT_NE(text.find(part), std::string::npos) << "\"" << part << "\" not in: " << text;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsChoiceValues,
    testing::Values(ChoiceValueCase{"chk=type2", &Settings::chk, 3, nullptr},
                    ChoiceValueCase{"chk=Type 1", &Settings::chk, 2, nullptr},
                    ChoiceValueCase{"chk=NONE", &Settings::chk, 1, nullptr},
                    ChoiceValueCase{"chk=2", &Settings::chk, 2, nullptr},
                    ChoiceValueCase{"chk=skip", &Settings::chk, 3, "the scenario cannot be left out"},
                    ChoiceValueCase{"chk=0", &Settings::chk, 3, "1-3 or none, type1, type2"},
                    ChoiceValueCase{"chk=low", &Settings::chk, 3, "1-3 or none, type1, type2"},
                    ChoiceValueCase{"chk=4", &Settings::chk, 3, "1-3"},
                    ChoiceValueCase{"wav=low", &Settings::wav, 2, nullptr},
                    ChoiceValueCase{"wav= Medium ", &Settings::wav, 3, nullptr},
                    ChoiceValueCase{"wav=HIGH", &Settings::wav, 4, nullptr},
                    ChoiceValueCase{"wav=skip", &Settings::wav, 0, nullptr},
                    ChoiceValueCase{"wav=0", &Settings::wav, 0, nullptr},
                    ChoiceValueCase{"wav=type2", &Settings::wav, 4, "0-4 or skip, none, low, medium, high"},
                    ChoiceValueCase{"wav=-1", &Settings::wav, 4, "0-4"},
                    ChoiceValueCase{"wav=3 loud", &Settings::wav, 4, "0-4"},
                    ChoiceValueCase{"other=Type-2", &Settings::other, 3, nullptr},
                    ChoiceValueCase{"other=keep", &Settings::other, 0, "0-3 or skip, none, type1, type2"},
                    ChoiceValueCase{"listfile=type_1", &Settings::listfile, 2, nullptr},
                    ChoiceValueCase{"listfile=5", &Settings::listfile, 0, "0-3"},
                    ChoiceValueCase{"wavcomp=keep", &Settings::wavcomp, 0, nullptr},
                    ChoiceValueCase{"wavcomp=Convert", &Settings::wavcomp, 1, nullptr},
                    ChoiceValueCase{"wavcomp=0x1", &Settings::wavcomp, 1, nullptr},
                    ChoiceValueCase{"wavcomp=yes", &Settings::wavcomp, 1, "keep, convert"}),
    [](const auto& info) {
      std::string name;
      for (const char* p = info.param.line; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name + "_" + std::to_string(info.index);
    });

TEST_F(SettingsFile, EveryRefusedKeyIsSaidAndTheOthersAreRead) {
  writeText(path, "[Defaults]\nchk=skip\nwav=low\nother=loud\nlistfile=type1\n");
  const std::vector<std::string> problems = load();
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("chk=skip"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("other=loud"), std::string::npos) << problems[1];
  EXPECT_EQ(settings.chk, 3);
  EXPECT_EQ(settings.wav, 2);
  EXPECT_EQ(settings.other, 0);
  EXPECT_EQ(settings.listfile, 2);
}

TEST_F(SettingsFile, PathsAreCutAt259Characters) {
  std::string longPath(300, 'd');
  writeText(path, "[Settings]\nStartDir=" + longPath + "\n[Listfiles]\nCount=1\n0=" + longPath + "\n");
  load();
  EXPECT_EQ(settings.StartDir, longPath.substr(0, 259));
  EXPECT_EQ(settings.listfilePaths.at(0), longPath.substr(0, 259));
}

TEST_F(SettingsFile, OptionsSaveWritesTheWholeFile) {
  writeText(path, "[Settings]\nHandMade=1\n[Mine]\nx=1\n");
  load();
  settings.StartDir = "C:\\maps";
  settings.wav = 2;
  settings.listfilePaths = {"C:\\one.txt", "two.lst"};
  ASSERT_TRUE(writeSettings());
  EXPECT_EQ(readText(path),
            "[Settings]\r\nSaveLast=1\r\nAutoDetect=1\r\nSaveLastDir=1\r\nStartDir=C:\\maps\r\n\r\n"
            "[Defaults]\r\nGameType=1\r\nCompatability=2\r\nDelName=0\r\nTrimMTXM=0\r\nDelSPActs=1\r\n"
            "listfile=0\r\nchk=3\r\nwav=2\r\nother=0\r\nwavcomp=1\r\n\r\n"
            "[Listfiles]\r\nCount=2\r\n0=C:\\one.txt\r\n1=two.lst\r\n");
  EXPECT_EQ(settings.listfileString, "C:\\one.txt\ntwo.lst");
}

TEST_F(SettingsFile, OnlyColoursThatDifferFromTheirDefaultsAreWritten) {
  load();
  settings.InputFG = 0xABCDEF;
  settings.FormBG = 0x1;
  ASSERT_TRUE(writeSettings());
  std::string text = readText(path);
  EXPECT_NE(text.find("\r\n[Skin]\r\nFormBG=0x1\r\nInputFG=0xABCDEF\r\n"), std::string::npos) << text;

  // Read back as the same values.
  settings = Settings{};
  load();
  EXPECT_EQ(settings.InputFG, 0xABCDEFu);
  EXPECT_EQ(settings.FormBG, 0x1u);
  EXPECT_EQ(settings.InputBG, 0xFFFFFFu);
}

TEST_F(SettingsFile, ColourWithTheTopBitSurvivesARoundTrip) {
  load();
  settings.FormBG = 0xFF000001u;
  ASSERT_TRUE(writeSettings());
  load();
  EXPECT_EQ(settings.FormBG, 0xFF000001u);
}

TEST_F(SettingsFile, DefaultColoursLeaveNoSkinSection) {
  writeText(path, "[Skin]\nFormBG=0xDFD3CC\n");
  load();
  ASSERT_TRUE(writeSettings());
  EXPECT_EQ(readText(path).find("Skin"), std::string::npos);
}

TEST_F(SettingsFile, ExitWithSaveLastOffChangesOnlyStartDir) {
  const std::string before = "; notes\r\n[Settings]\r\nSaveLast=0\r\nStartDir=old\r\nHandMade=1\r\n\r\n"
                             "[Defaults]\r\nGameType=1\r\nCompatability=2\r\n";
  writeText(path, before);
  load();
  gameChoices.gameType = GameType::Melee;
  gameChoices.compatibility = Compatibility::StarCraft;
  saveOptions.DelName = 1;
  settings.StartDir = "/new/dir";
  ASSERT_TRUE(writeExit());
  std::string expected = before;
  expected.replace(expected.find("StartDir=old"), 12, "StartDir=/new/dir");
  EXPECT_EQ(readText(path), expected);
}

TEST_F(SettingsFile, ExitWithSaveLastStoresTheCurrentChoicesAndKeepsHandMadeKeys) {
  writeText(path, "[Settings]\r\nSaveLastDir=0\r\nHandMade=1\r\n[Defaults]\r\nwav=2\r\nDelName=1\r\n");
  load();
  gameChoices.gameType = GameType::Melee;
  gameChoices.compatibility = Compatibility::BroodWar;
  saveOptions = SaveOptions{0, 1, 0};
  settings.StartDir = "not stored";
  ASSERT_TRUE(writeExit());
  EXPECT_EQ(readText(path),
            "[Settings]\r\nSaveLastDir=0\r\nHandMade=1\r\n[Defaults]\r\nwav=2\r\nDelName=0\r\n"
            "GameType=0\r\nCompatability=1\r\nTrimMTXM=1\r\nDelSPActs=0\r\n");
  // Stored, not taken as the defaults of this run.
  EXPECT_EQ(settings.GameType, 1);
  EXPECT_EQ(settings.DelName, 1);
}

TEST_F(SettingsFile, ExitWithBothOffWritesNothing) {
  writeText(path, "[Settings]\nSaveLast=0\nSaveLastDir=0\n");
  load();
  settings.StartDir = "x";
  ASSERT_TRUE(writeExit());
  EXPECT_EQ(readText(path), "[Settings]\nSaveLast=0\nSaveLastDir=0\n");
}

TEST_F(SettingsFile, ExitWithoutAFileCreatesOne) {
  load();
  settings.StartDir = "C:\\x";
  ASSERT_TRUE(writeExit());
  load();
  EXPECT_EQ(settings.StartDir, "C:\\x");
  EXPECT_EQ(settings.GameType, 1);
}

TEST(SettingsPath, LivesInTheUsersConfigurationFolder) {
  struct Case {
    const char* configHome;
    const char* home;
    const char* path;
  };
  const Case cases[] = {
      {"/x/conf", "/home/u", "/x/conf/shrinko2/Shrinko2.ini"},
      {nullptr, "/home/u", "/home/u/.config/shrinko2/Shrinko2.ini"},
      {"", "/home/u", "/home/u/.config/shrinko2/Shrinko2.ini"},
      {"relative/conf", "/home/u", "/home/u/.config/shrinko2/Shrinko2.ini"},  // not absolute: ignored
      {nullptr, nullptr, "Shrinko2.ini"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(settingsPathUnder(c.configHome, c.home), c.path) << (c.configHome ? c.configHome : "(unset)");
  EXPECT_FALSE(defaultSettingsPath().starts_with(std::filesystem::canonical("/proc/self/exe").parent_path().string()));
}

TEST_F(SettingsFile, AFolderThatIsNotThereIsMadeWhenTheFileIsFirstWritten) {
  path = (std::filesystem::path(path).parent_path() / "conf" / "shrinko2" / "Shrinko2.ini").string();
  load();
  settings.StartDir = "/maps";
  ASSERT_TRUE(writeExit());
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

}  // namespace
}  // namespace shrinko2
