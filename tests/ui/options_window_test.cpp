// The Options window: its working copies, "Save" and "Cancel", and the settings file they leave.
#include "ui_fixture.h"

#include "settings/settings.h"
#include "ui/controls.h"
#include "ui/main_window.h"
#include "ui/options_window.h"

#include <set>
#include <sstream>

namespace uitest {
namespace {

using namespace shrinko2;
using shrinko2::ui::checkState;
using shrinko2::ui::optionsWindow;

// Drives the real Options window through the global optionsWindow and compares three things: the
// controls, ui::session.settings and the settings file. Each test writes its file first, opens the
// window, changes controls, then closes with one of the two buttons.
class OptionsWindowTest : public WindowTest {
protected:
  void open() {
    ASSERT_NE(ui::openOptionsWindow(), nullptr);
    pumpMessages();
  }
  // "Save" or "Cancel": the window closes and the main window is enabled again.
  void close(HWND button) {
    click(button);
    ui::closeOptionsWindow();
    pumpMessages();
    EXPECT_EQ(optionsWindow.window, nullptr);
    EXPECT_TRUE(isEnabled(ui::mainWindow.window));
  }
  // LB_SETCURSEL moves the selection without notifying the parent, so the LBN_SELCHANGE that a
  // user's click would produce is sent by hand. The list is identified by its handle in lParam;
  // the control id is left at 0.
  void selectKind(int kind) {
    SendMessageA(optionsWindow.kindList, LB_SETCURSEL, static_cast<WPARAM>(kind), 0);
    SendMessageA(optionsWindow.window, WM_COMMAND, MAKEWPARAM(0, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(optionsWindow.kindList));
  }
  // Replaces the file and reloads the session from it, so that the file and ui::session.settings
  // agree before the window opens. Call it before open().
  void writeSettings(const std::string& text) {
    writeBytes(settingsFile, std::vector<std::uint8_t>(text.begin(), text.end()));
    reloadSettings();
  }
  std::string settingsText() {
    const std::vector<std::uint8_t> bytes = readBytes(settingsFile);
    return std::string(bytes.begin(), bytes.end());
  }
  // "Section/key" of every key line of the settings file.
  std::set<std::string> settingsKeys() {
    // A set drops order and repeats, so a comparison checks which keys exist, not how often or
    // where they stand.
    std::set<std::string> keys;
    std::istringstream lines(settingsText());
    std::string line, section;
    while (std::getline(lines, line)) {
      // The file is read in binary and getline splits at '\n' only, so the '\r' of a Windows line
      // ending is still there and would end up in the text.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // For "[Mine]" the bracket is found at 5, so substr(1, 4) gives "Mine". A later line "Key=1"
      // then becomes "Mine/Key"; the name ends at the first '=', so a value may contain more of
      // them.
      if (line.size() > 2 && line.front() == '[') section = line.substr(1, line.find(']') - 1);
      else if (line.find('=') != std::string::npos) keys.insert(section + "/" + line.substr(0, line.find('=')));
    }
    return keys;
  }
};

TEST_F(OptionsWindowTest, IsACentredModalWindowOfItsOwnClass) {
  open();
  char className[32] = {};
  GetClassNameA(optionsWindow.window, className, sizeof className);
  EXPECT_STREQ(className, "Shrinko2Opt");
  EXPECT_EQ(windowText(optionsWindow.window), "Options");
  const SIZE size = clientSize(optionsWindow.window);
  EXPECT_EQ(size.cx, 504);
  EXPECT_EQ(size.cy, 344);
  EXPECT_EQ(GetWindow(optionsWindow.window, GW_OWNER), ui::mainWindow.window);
  // Modality shows as the owner being disabled while the window is open; close() checks that it is
  // enabled again.
  EXPECT_FALSE(isEnabled(ui::mainWindow.window));
  close(optionsWindow.cancelButton);
}

TEST_F(OptionsWindowTest, EveryCaptionAndLabelIsShownWhole) {
  open();
  // Comparing with an empty vector, instead of testing empty(), makes a failure print each clipped
  // text with its measurements.
  EXPECT_EQ(clippedTexts(optionsWindow.window), std::vector<std::string>{});
  close(optionsWindow.cancelButton);
}

TEST_F(OptionsWindowTest, TheKindOfFileDecidesTheChoicesOffered) {
  struct Case {
    int kind;
    LRESULT entries;
    LRESULT selected;  // the default of that kind
    bool waveEnabled;
  };
  // Kind 2 comes twice: after it, kind 3 must disable and clear the conversion box, and returning
  // to kind 2 must bring back five entries, entry 4 selected and the box checked.
  const Case cases[] = {{0, 4, 0, false}, {1, 4, 3, false}, {2, 5, 4, true}, {3, 4, 0, false}, {2, 5, 4, true}};
  open();
  // Until a kind is selected there is nothing for the combo box to apply to, so it starts
  // disabled.
  EXPECT_FALSE(isEnabled(optionsWindow.choiceCombo));
  for (const Case& c : cases) {
    SCOPED_TRACE(ui::kFileKindNames[static_cast<std::size_t>(c.kind)]);
    selectKind(c.kind);
    EXPECT_TRUE(isEnabled(optionsWindow.choiceCombo));
    EXPECT_EQ(SendMessageA(optionsWindow.choiceCombo, CB_GETCOUNT, 0, 0), c.entries);
    EXPECT_EQ(SendMessageA(optionsWindow.choiceCombo, CB_GETCURSEL, 0, 0), c.selected);
    EXPECT_EQ(isEnabled(optionsWindow.waveConvertCheck), c.waveEnabled);
    EXPECT_EQ(checkState(optionsWindow.waveConvertCheck), c.waveEnabled ? BST_CHECKED : BST_UNCHECKED);
  }
  close(optionsWindow.cancelButton);
}

TEST_F(OptionsWindowTest, SaveWritesExactlyTheSettingsKeys) {
  // HandMade and the section Mine are absent from the expected set below, so saving must drop keys
  // the program does not know. SaveLast=0 differs from the default of 1, which shows that the
  // window started from the file.
  writeSettings("[Settings]\r\nSaveLast=0\r\nHandMade=7\r\n[Mine]\r\nKey=1\r\n");
  open();
  // Choices made in the window: a file default through the kind list, a sound conversion.
  selectKind(1);
  // CB_SETCURSEL does not notify the parent either, so CBN_SELCHANGE follows by hand; without it
  // the window would not learn of the new choice.
  SendMessageA(optionsWindow.choiceCombo, CB_SETCURSEL, 2, 0);
  SendMessageA(optionsWindow.window, WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(optionsWindow.choiceCombo));
  selectKind(2);
  // The box is checked by default for kind 2, so one click clears it and wavcomp is saved as 0.
  click(optionsWindow.waveConvertCheck);
  click(optionsWindow.autoDetectCheck);
  close(optionsWindow.saveButton);

  // No listfile was added, so Count is the only key expected under Listfiles.
  const std::set<std::string> expected = {
      "Settings/SaveLast",      "Settings/AutoDetect", "Settings/SaveLastDir", "Settings/StartDir",
      "Defaults/GameType",      "Defaults/Compatability", "Defaults/DelName",  "Defaults/TrimMTXM",
      "Defaults/DelSPActs",     "Defaults/listfile",   "Defaults/chk",         "Defaults/wav",
      "Defaults/other",         "Defaults/wavcomp",    "Listfiles/Count"};
  EXPECT_EQ(settingsKeys(), expected) << settingsText();
  EXPECT_EQ(ui::session.settings.chk, 2);
  EXPECT_EQ(ui::session.settings.wavcomp, 0);
  EXPECT_EQ(ui::session.settings.AutoDetect, 0);
  EXPECT_EQ(ui::session.settings.SaveLast, 0) << "the box showed the file's value";
  // The checks above read the session in memory; reloading proves that the same values reached the
  // file.
  reloadSettings();
  EXPECT_EQ(ui::session.settings.chk, 2);
  EXPECT_EQ(ui::session.settings.wavcomp, 0);
}

// "Do Not Add" for the scenario ("Raw CHK") is refused with a message: the choice stays as it was
// and is what "Save" writes.
TEST_F(OptionsWindowTest, TheScenarioCannotBeLeftOut) {
  open();
  selectKind(1);
  SendMessageA(optionsWindow.choiceCombo, CB_SETCURSEL, 0, 0);
  SendMessageA(optionsWindow.window, WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(optionsWindow.choiceCombo));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_NE(dialogs.messages[0].text.find("cannot be left out"), std::string::npos) << dialogs.messages[0].text;
  // The refused entry 0 must not stay selected: the combo box goes back to 3, the default for this
  // kind, and the same 3 is saved below.
  EXPECT_EQ(SendMessageA(optionsWindow.choiceCombo, CB_GETCURSEL, 0, 0), 3);
  close(optionsWindow.saveButton);
  EXPECT_EQ(ui::session.settings.chk, 3);
}

TEST_F(OptionsWindowTest, CancelLeavesTheSettingsFileAndTheSettingsAsTheyWere) {
  writeSettings("[Settings]\r\nStartDir=C:\\maps\r\nHandMade=7\r\n[Defaults]\r\nwav=2\r\n");
  const std::string before = settingsText();
  // The answers are queued before the clicks because the scripted desktop has to have them ready
  // when the buttons ask for a file and a folder.
  dialogs.openAnswers.push_back(OpenFileAnswer{"C:\\lists\\a.txt", 0});
  dialogs.folderAnswers.push_back(std::string("C:\\elsewhere"));
  open();
  click(optionsWindow.addButton);
  click(optionsWindow.browseButton);
  selectKind(2);
  SendMessageA(optionsWindow.choiceCombo, CB_SETCURSEL, 0, 0);
  SendMessageA(optionsWindow.window, WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(optionsWindow.choiceCombo));
  click(optionsWindow.saveLastCheck);
  close(optionsWindow.cancelButton);

  // The whole text is compared, so even a rewrite with equal values would show, for example by
  // losing HandMade=7.
  EXPECT_EQ(settingsText(), before);
  EXPECT_EQ(ui::session.settings.StartDir, "C:\\maps");
  EXPECT_EQ(ui::session.settings.wav, 2);
  EXPECT_EQ(ui::session.settings.SaveLast, 1);
  EXPECT_TRUE(ui::session.settings.listfilePaths.empty());
  // Opened again, the window starts from the settings, not from the cancelled copies.
  open();
  selectKind(2);
  // The file's wav=2 is expected here. The cancelled choice was 0 and the default for this kind is
  // 4, so either mistake would give a different number.
  EXPECT_EQ(SendMessageA(optionsWindow.choiceCombo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(windowText(optionsWindow.startDirEdit), "C:\\maps");
  close(optionsWindow.cancelButton);
}

TEST_F(OptionsWindowTest, ListfilesAreKeptInOrderDuplicatesIncluded) {
  // Three answers serve the first three clicks on "Add"; the fourth click finds none left and
  // counts as a cancelled dialog.
  for (const char* path : {"C:\\lists\\a.txt", "C:\\lists\\b.lst", "C:\\lists\\a.txt"})
    dialogs.openAnswers.push_back(OpenFileAnswer{path, 0});
  open();
  for (int i = 0; i < 3; ++i) click(optionsWindow.addButton);
  // A cancelled dialog adds nothing and says so.
  click(optionsWindow.addButton);
  // Exactly one message means that the three successful additions, the repeated path among them,
  // raised none.
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Could not open file!");
  EXPECT_EQ(dialogs.messages[0].caption, "Error");
  EXPECT_EQ(dialogs.openRequests[0].filters.at(0).description, "Listfiles (*.lst;*.txt)");
  // "Remove" with nothing selected removes nothing; then the second entry goes.
  click(optionsWindow.removeButton);
  EXPECT_EQ(SendMessageA(optionsWindow.listfileList, LB_GETCOUNT, 0, 0), 3);
  // Index 1 is b.lst, so removing it leaves a.txt twice. Adding b.lst again puts it at the end,
  // giving a, a, b: removal goes by position and additions are appended.
  SendMessageA(optionsWindow.listfileList, LB_SETCURSEL, 1, 0);
  click(optionsWindow.removeButton);
  dialogs.openAnswers.push_back(OpenFileAnswer{"C:\\lists\\b.lst", 0});
  click(optionsWindow.addButton);
  close(optionsWindow.saveButton);

  const std::vector<std::string> expected = {"C:\\lists\\a.txt", "C:\\lists\\a.txt", "C:\\lists\\b.lst"};
  EXPECT_EQ(ui::session.settings.listfilePaths, expected);
  // The same list is also kept as one string, with '\n' between the paths and none after the last.
  EXPECT_EQ(ui::session.settings.listfileString, "C:\\lists\\a.txt\nC:\\lists\\a.txt\nC:\\lists\\b.lst");
  const std::string text = settingsText();
  EXPECT_NE(text.find("Count=3"), std::string::npos) << text;
  EXPECT_NE(text.find("1=C:\\lists\\a.txt"), std::string::npos) << text;
}

TEST_F(OptionsWindowTest, OnlyAPickedStartDirectoryIsStored) {
  writeSettings("[Settings]\r\nStartDir=C:\\maps\r\n");
  open();
  // The text is set directly in the edit control without using "Browse", and the saved directory
  // must stay the one from the file.
  SetWindowTextA(optionsWindow.startDirEdit, "C:\\typed");
  close(optionsWindow.saveButton);
  EXPECT_EQ(ui::session.settings.StartDir, "C:\\maps");

  dialogs.folderAnswers.push_back(std::string("C:\\picked"));
  open();
  click(optionsWindow.browseButton);
  ASSERT_EQ(dialogs.folderRequests.size(), 1u);
  EXPECT_EQ(dialogs.folderRequests[0].title, "Pick a Directory...");
  EXPECT_EQ(dialogs.folderRequests[0].owner, DialogOwner::OptionsWindow);
  EXPECT_EQ(windowText(optionsWindow.startDirEdit), "C:\\picked");
  // Typing over a picked folder must not count either: what is saved is the folder the dialog
  // returned, not the text the edit control shows at the time of saving.
  SetWindowTextA(optionsWindow.startDirEdit, "C:\\typed again");
  close(optionsWindow.saveButton);
  EXPECT_EQ(ui::session.settings.StartDir, "C:\\picked");
}

}  // namespace
}  // namespace uitest
