// The file manager of the Advanced Options panel: selections in the list, choices in the combo
// box and the check box, and what they do to the file table.
#include "ui_fixture.h"

#include "map/map_files.h"
#include "mpq/writer.h"
#include "cli/sample_map.h"
#include "scenario/sample_scenario.h"
#include "settings/settings.h"
#include "ui/controls.h"
#include "ui/file_manager.h"
#include "ui/main_window.h"

namespace uitest {
namespace {

using namespace shrinko2;
using shrinko2::ui::checkState;
using shrinko2::ui::mainWindow;

constexpr const char* kScenario = "staredit\\scenario.chk";
constexpr const char* kPlayed = "staredit\\wav\\sample.wav";  // a trigger of the sample plays it
constexpr const char* kUnnamed = "staredit\\wav\\extra.wav";  // no string names it
constexpr const char* kOther = "notes.txt";

class FileManagerTest : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The sample scenario with two sounds and a text file, all stored uncompressed.
    const std::string path = temp / "files.scx";
    const std::vector<std::uint8_t> chk = makeSampleScenario();
    const std::vector<std::uint8_t> sound = cli::makeSampleSound();
    const std::vector<std::uint8_t> text = {'h', 'i'};
    mpq::Writer writer(8);
    std::string error;
    const std::pair<const char*, const std::vector<std::uint8_t>*> files[] = {
        {kScenario, &chk}, {kPlayed, &sound}, {kUnnamed, &sound}, {kOther, &text}};
    for (const auto& [name, data] : files) ASSERT_TRUE(writer.add(name, *data, {}, error)) << name << ": " << error;
    writeBytes(path, writer.finish());
    // The map's own names: no listfile in the archive names them otherwise.
    const std::string listfile = temp / "names.txt";
    const std::string names = std::string(kScenario) + "\n" + kPlayed + "\n" + kUnnamed + "\n" + kOther + "\n";
    writeBytes(listfile, std::vector<std::uint8_t>(names.begin(), names.end()));
    ui::session.settings.listfilePaths = {listfile};
    ui::session.settings.listfileString = listfile;
    openMap(path);
    ASSERT_EQ(ui::session.map->files.count, 4u);
    click(mainWindow.advancedButton);
    settle();
  }

  int item(const char* name) {
    return static_cast<int>(SendMessageA(mainWindow.fileList, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(name)));
  }

  MapFile& file(const char* name) {
    for (MapFile& f : ui::session.map->files.entries)
      if (f.name == name) return f;
    ADD_FAILURE() << name << " is not in the table";
    return ui::session.map->files.entries.front();
  }

  // Selects `names` (and nothing else) and puts the focus on `focus`, as a user's clicks with
  // Ctrl held do; the list tells the window its selection changed.
  void select(std::initializer_list<const char*> names, const char* focus) {
    SendMessageA(mainWindow.fileList, LB_SETSEL, FALSE, -1);
    for (const char* name : names) SendMessageA(mainWindow.fileList, LB_SETSEL, TRUE, item(name));
    SendMessageA(mainWindow.fileList, LB_SETCARETINDEX, static_cast<WPARAM>(item(focus)), FALSE);
    notify(mainWindow.fileList, LBN_SELCHANGE);
  }

  void choose(int position) {
    SendMessageA(mainWindow.compressionCombo, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
    notify(mainWindow.compressionCombo, CBN_SELCHANGE);
  }

  static void notify(HWND control, WORD code) {
    SendMessageA(mainWindow.window, WM_COMMAND, MAKEWPARAM(0, code), reinterpret_cast<LPARAM>(control));
    pumpMessages();
  }

  std::vector<std::string> comboEntries() {
    std::vector<std::string> entries;
    const LRESULT count = SendMessageA(mainWindow.compressionCombo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      char text[64] = {};
      SendMessageA(mainWindow.compressionCombo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      entries.push_back(text);
    }
    return entries;
  }

  LRESULT comboSelection() { return SendMessageA(mainWindow.compressionCombo, CB_GETCURSEL, 0, 0); }
};

TEST_F(FileManagerTest, ListsEveryFileSortedWithItsTableIndex) {
  ASSERT_EQ(SendMessageA(mainWindow.fileList, LB_GETCOUNT, 0, 0), 4);
  std::vector<std::string> shown;
  for (int i = 0; i < 4; ++i) {
    char text[MAX_PATH] = {};
    SendMessageA(mainWindow.fileList, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    shown.push_back(text);
    const LRESULT index = SendMessageA(mainWindow.fileList, LB_GETITEMDATA, static_cast<WPARAM>(i), 0);
    ASSERT_GE(index, 0);
    ASSERT_LT(index, 4);
    EXPECT_EQ(ui::session.map->files.entries[static_cast<std::size_t>(index)].name, text);
  }
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(), [](const std::string& a, const std::string& b) {
    return _stricmp(a.c_str(), b.c_str()) < 0;
  }));
  // Before any selection the choices are disabled.
  EXPECT_FALSE(isEnabled(mainWindow.compressionCombo));
  EXPECT_FALSE(isEnabled(mainWindow.waveConvertCheck));
}

TEST_F(FileManagerTest, TheFocusedFileDecidesTheEntriesAndTheBoxTitle) {
  struct Case {
    const char* focus;
    std::vector<std::string> entries;
    LRESULT selected;
    const char* title;
    bool waveEnabled;
    LRESULT waveChecked;
  };
  // Defaults: the scenario at Type 2, sounds at High and converted, other files not added; the
  // sound that a trigger plays counts one trigger, the one no string names none.
  const Case cases[] = {
      {kScenario, {"Do Not Add", "None", "Type 1", "Type 2"}, 3, "File Properties", false, BST_UNCHECKED},
      {kPlayed, {"Do Not Add", "None", "Low", "Medium", "High"}, 4, "File Properties (MBRF = 0, TRIG = 1)", true,
       BST_CHECKED},
      {kUnnamed, {"Do Not Add", "None", "Low", "Medium", "High"}, 4, "File Properties (MBRF = 0, TRIG = 0)", true,
       BST_CHECKED},
      {kOther, {"Do Not Add", "None", "Type 1", "Type 2"}, 0, "File Properties", false, BST_UNCHECKED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.focus);
    select({c.focus}, c.focus);
    EXPECT_TRUE(isEnabled(mainWindow.compressionCombo));
    EXPECT_EQ(comboEntries(), c.entries);
    EXPECT_EQ(comboSelection(), c.selected);
    EXPECT_EQ(windowText(mainWindow.filePropertiesGroup), c.title);
    EXPECT_EQ(isEnabled(mainWindow.waveConvertCheck), c.waveEnabled);
    EXPECT_EQ(checkState(mainWindow.waveConvertCheck), c.waveChecked);
  }
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(FileManagerTest, AChoiceChangesOnlyTheSelectedFilesOfTheFocusedKind) {
  const std::uint32_t soundsBefore = file(kPlayed).saveFlags;
  select({kScenario, kPlayed, kUnnamed}, kScenario);
  choose(1);  // "None"
  EXPECT_EQ(file(kScenario).saveFlags, kSaveScenario);
  EXPECT_EQ(file(kPlayed).saveFlags, soundsBefore);
  EXPECT_EQ(file(kUnnamed).saveFlags, soundsBefore);

  select({kScenario, kPlayed, kUnnamed}, kPlayed);
  choose(2);  // "Low"
  EXPECT_EQ(file(kPlayed).saveFlags, kSaveSound | 3);
  EXPECT_EQ(file(kUnnamed).saveFlags, kSaveSound | 3);
  EXPECT_EQ(file(kScenario).saveFlags, kSaveScenario);
  // A file that is not selected keeps its choice.
  EXPECT_EQ(file(kOther).saveFlags, kSaveDoNotAdd);
}

TEST_F(FileManagerTest, DoNotAddForgetsTheLevel) {
  select({kPlayed}, kPlayed);
  choose(0);  // "Do Not Add"
  EXPECT_EQ(file(kPlayed).saveFlags, kSaveDoNotAdd | kSaveSound);
  select({kPlayed}, kPlayed);
  EXPECT_EQ(comboSelection(), 0);
  choose(3);  // "Medium", from the kind bits alone
  EXPECT_EQ(file(kPlayed).saveFlags, kSaveSound | 1);
}

// The scenario cannot be left out: "Do Not Add" for it is refused with a message, and the list
// shows the choice that stands.
TEST_F(FileManagerTest, DoNotAddForTheScenarioIsRefused) {
  const std::uint32_t before = file(kScenario).saveFlags;
  select({kScenario}, kScenario);
  choose(0);  // "Do Not Add"
  EXPECT_EQ(file(kScenario).saveFlags, before);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_NE(dialogs.messages[0].text.find("cannot be left out"), std::string::npos) << dialogs.messages[0].text;
  EXPECT_EQ(comboSelection(), 3);  // "Type 2", the default
}

TEST_F(FileManagerTest, AChoiceShowsAgainWhenItsFileGetsTheFocus) {
  struct Case {
    const char* name;
    int position;
    std::uint32_t flags;
  };
  const Case cases[] = {{kOther, 2, 0x200}, {kOther, 3, 0x100}, {kScenario, 2, kSaveScenario | 0x200},
                        {kPlayed, 4, kSaveSound | 2}, {kPlayed, 1, kSaveSound}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.position));
    select({c.name}, c.name);
    choose(c.position);
    EXPECT_EQ(file(c.name).saveFlags, c.flags);
    select({kUnnamed}, kUnnamed);
    select({c.name}, c.name);
    EXPECT_EQ(comboSelection(), c.position);
  }
}

TEST_F(FileManagerTest, AFlagValueNoEntryStandsForSaysSo) {
  file(kPlayed).saveFlags = kSaveSound | 0x300;
  select({kPlayed}, kPlayed);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Something happan!==wut");
  EXPECT_EQ(dialogs.messages[0].caption, "wut");
  EXPECT_EQ(comboSelection(), CB_ERR);
}

TEST_F(FileManagerTest, CompressWavFileChangesOnlyTheSelectedSounds) {
  ASSERT_EQ(file(kPlayed).waveConvert, kWaveConvert);
  select({kScenario, kPlayed, kOther}, kPlayed);
  click(mainWindow.waveConvertCheck);  // ticked -> unticked
  EXPECT_EQ(file(kPlayed).waveConvert, kWaveKeep);
  EXPECT_EQ(file(kUnnamed).waveConvert, kWaveConvert) << "not selected";
  EXPECT_EQ(file(kScenario).waveConvert, kWaveKeep);
  EXPECT_EQ(file(kOther).waveConvert, kWaveKeep);
  click(mainWindow.waveConvertCheck);
  EXPECT_EQ(file(kPlayed).waveConvert, kWaveConvert);
  EXPECT_EQ(file(kScenario).waveConvert, kWaveKeep) << "never for a file that is no sound";
}

}  // namespace
}  // namespace uitest
