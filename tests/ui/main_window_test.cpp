// The main window driven as a user drives it: clicks on its buttons, with the dialogs answered
// by a script. Sizes are client rectangles once the resize animation has ended.
#include "ui_fixture.h"

#include "map/map_files.h"
#include "optimiser/detection.h"
#include "settings/settings.h"
#include "ui/controls.h"
#include "ui/main_window.h"
#include "ui/wide_text.h"

#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace uitest {
namespace {

using namespace shrinko2;
using shrinko2::ui::checkState;
using shrinko2::ui::mainWindow;

using MainWindowTest = WindowTest;

// The two sides are compared with EXPECT, so a wrong width still lets the height and the rest of
// the test be checked. The window changes size in steps, so call settle() first after a click that
// opens or closes a panel.
void expectClientSize(SIZE expected) {
  const SIZE size = clientSize(mainWindow.window);
  EXPECT_EQ(size.cx, expected.cx);
  EXPECT_EQ(size.cy, expected.cy);
}

// The handle is held by address and read only when the case is checked. The caption is a borrowed
// pointer, so a string built at run time must outlive the call.
struct ControlCase {
  HWND* handle;
  const char* caption;
  // The last two members are a size, not a corner: {8, 8, 65, 25} covers x from 8 up to 73.
  RECT rect;  // x, y, width, height
};

void expectControls(const std::vector<ControlCase>& cases) {
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.caption);
    // A null handle ends this helper at once, leaving the remaining cases unchecked, but the
    // calling test goes on after it.
    ASSERT_NE(*c.handle, nullptr);
    EXPECT_EQ(windowText(*c.handle), c.caption);
    const RECT rect = controlRect(*c.handle);
    EXPECT_EQ(rect.left, c.rect.left);
    EXPECT_EQ(rect.top, c.rect.top);
    EXPECT_EQ(rect.right, c.rect.right);
    EXPECT_EQ(rect.bottom, c.rect.bottom);
    EXPECT_TRUE(isVisible(*c.handle));
  }
}

TEST_F(MainWindowTest, StartsSmallWithItsTwoButtons) {
  char className[32] = {};
  GetClassNameA(mainWindow.window, className, sizeof className);
  EXPECT_STREQ(className, "Shrinko2");
  EXPECT_EQ(windowText(mainWindow.window), "Shrinko v2.0");
  // The second button ends at x = 80 + 65 = 145 and y = 8 + 25 = 33, which leaves 7 pixels to the
  // right and below.
  expectClientSize({152, 40});
  const LONG style = GetWindowLongA(mainWindow.window, GWL_STYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  // None of these bits may be set: the user can neither drag the window to another size nor
  // minimize or maximize it.
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  expectControls({{&mainWindow.openButton, "&Open Map", {8, 8, 65, 25}},
                  {&mainWindow.optionsButton, "O&ptions", {80, 8, 65, 25}}});
  // Before a map is opened the label does not exist at all, rather than being hidden.
  EXPECT_EQ(mainWindow.fileSizeLabel, nullptr);
}

TEST_F(MainWindowTest, OpeningAMapGrowsToTheMapLayoutWithItsControls) {
  const std::string map = sampleMap();
  openMap(map);
  expectClientSize({152, 272});
  // A named string, because the case below keeps only its c_str() pointer. The label has two
  // spaces after the colon.
  const std::string size = "Filesize:  " + std::to_string(ui::session.map->totalSize);
  expectControls({{&mainWindow.fileSizeLabel, size.c_str(), {8, 40, 137, 17}},
                  {&mainWindow.advancedButton, "Ad&vanced Options >>", {16, 208, 121, 17}},
                  {&mainWindow.saveButton, "&Save Map", {8, 240, 65, 25}},
                  {&mainWindow.statsButton, "S&tats >>", {80, 240, 65, 25}},
                  {&mainWindow.compressGroup, "Compress Options", {8, 56, 137, 177}},
                  {&mainWindow.gameTypeGroup, "Game Type", {16, 72, 121, 57}},
                  {&mainWindow.meleeRadio, "Melee", {24, 88, 105, 17}},
                  {&mainWindow.useMapSettingsRadio, "Use Map Settings", {24, 104, 105, 17}},
                  {&mainWindow.compatibilityGroup, "Compatability", {16, 129, 121, 73}},
                  {&mainWindow.compatibilityRadios[0], "StarCraft", {24, 145, 105, 17}},
                  {&mainWindow.compatibilityRadios[1], "Brood War", {24, 161, 105, 17}},
                  {&mainWindow.compatibilityRadios[2], "Both", {24, 177, 105, 17}}});
  // The sample is a custom game of version 205: Use Map Settings for Brood War, the only
  // compatibility such a map allows.
  EXPECT_EQ(checkState(mainWindow.useMapSettingsRadio), BST_CHECKED);
  EXPECT_EQ(checkState(mainWindow.compatibilityRadios[1]), BST_CHECKED);
  EXPECT_FALSE(isEnabled(mainWindow.compatibilityRadios[0]));
  EXPECT_FALSE(isEnabled(mainWindow.compatibilityRadios[2]));
}

TEST_F(MainWindowTest, EachPanelHasItsLayoutAndItsButtonSaysWhichWayItGoes) {
  openMap(sampleMap());
  struct Step {
    HWND* button;
    SIZE client;
    const char* advancedCaption;
    const char* statsCaption;
    bool advancedShown;
    bool statsShown;
  };
  // The steps run on one window, each starting from the layout the last one left: open and close
  // Advanced, open Stats, switch straight to Advanced and back, then close Stats. After a click
  // the advanced caption is expected without the ampersand it has when the map layout first
  // appears.
  const Step steps[] = {
      {&mainWindow.advancedButton, {416, 272}, "Advanced Options <<", "S&tats >>", true, false},
      {&mainWindow.advancedButton, {152, 272}, "Advanced Options >>", "S&tats >>", false, false},
      {&mainWindow.statsButton, {496, 272}, "Advanced Options >>", "S&tats <<", false, true},
      {&mainWindow.advancedButton, {416, 272}, "Advanced Options <<", "S&tats >>", true, false},
      {&mainWindow.statsButton, {496, 272}, "Advanced Options >>", "S&tats <<", false, true},
      {&mainWindow.statsButton, {152, 272}, "Advanced Options >>", "S&tats >>", false, false},
  };
  int n = 0;
  for (const Step& step : steps) {
    // The same button and layout occur more than once, so the number is what tells a failing step
    // from its twin.
    SCOPED_TRACE("step " + std::to_string(++n));
    click(*step.button);
    settle();
    expectClientSize(step.client);
    EXPECT_EQ(windowText(mainWindow.advancedButton), step.advancedCaption);
    EXPECT_EQ(windowText(mainWindow.statsButton), step.statsCaption);
    EXPECT_EQ(clippedTexts(mainWindow.window), std::vector<std::string>{});
    EXPECT_EQ(isVisible(mainWindow.fileList), step.advancedShown);
    EXPECT_EQ(isVisible(mainWindow.advancedGroup), step.advancedShown);
    // The report box may not exist yet while the statistics panel has never been opened; the panel
    // state below is compared either way.
    if (mainWindow.reportBox) {
      EXPECT_EQ(isVisible(mainWindow.reportBox), step.statsShown);
    }
    EXPECT_EQ(mainWindow.advancedPanelState == ui::kPanelShown, step.advancedShown);
    EXPECT_EQ(mainWindow.statsPanelState == ui::kPanelShown, step.statsShown);
    EXPECT_EQ(ui::animationState.load(), ui::kAnimationIdle);
  }
}

// The client widths the window passes through, recorded by a hook on its window procedure.
std::vector<int> recordedWidths;
// A window procedure is a plain function and cannot capture anything, so the replaced procedure
// and the widths live at namespace scope.
WNDPROC originalProc = nullptr;
LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // For WM_SIZE the low word of lParam is the new client width. The message is still passed on, so
  // the window behaves as it does without the hook.
  if (message == WM_SIZE) recordedWidths.push_back(LOWORD(lParam));
  return CallWindowProcA(originalProc, window, message, wParam, lParam);
}

TEST_F(MainWindowTest, SwitchingPanelsShrinksToTheMapLayoutAndThenGrows) {
  openMap(sampleMap());
  click(mainWindow.statsButton);
  settle();
  // The vector outlives a single run of the test, so widths from an earlier run in the same
  // process are dropped here.
  recordedWidths.clear();
  // Hooked only after the statistics panel has settled at 496, so its growth is not recorded; the
  // first width seen is 488.
  originalProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(mainWindow.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recordingProc)));
  click(mainWindow.advancedButton);
  // While the window is still shrinking back, the advanced panel is already visible.
  settle();
  // Unhooked before the first ASSERT, which could otherwise leave the test with the hook still in
  // place.
  SetWindowLongPtrA(mainWindow.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(originalProc));

  ASSERT_FALSE(recordedWidths.empty());
  // The first smallest width splits the record in two: the widths before it must not rise, and
  // those from it on must not fall. Equal neighbours would pass both checks, which the exact count
  // further down rules out.
  const auto narrowest = std::min_element(recordedWidths.begin(), recordedWidths.end());
  EXPECT_EQ(*narrowest, 152);
  EXPECT_TRUE(std::is_sorted(recordedWidths.begin(), narrowest, std::greater<int>())) << "shrinks first";
  EXPECT_TRUE(std::is_sorted(narrowest, recordedWidths.end())) << "then grows";
  EXPECT_EQ(recordedWidths.back(), 416);
  // 43 steps of 8 pixels down to the map layout, then 33 up to the advanced one.
  EXPECT_EQ(recordedWidths.size(), 43u + 33u);
  EXPECT_FALSE(isVisible(mainWindow.reportBox));
  EXPECT_TRUE(isVisible(mainWindow.fileList));
}

TEST_F(MainWindowTest, ASecondOpenKeepsTheLayoutAndChangesOnlyTheFileSize) {
  openMap(sampleMap());
  click(mainWindow.advancedButton);
  settle();
  const std::string firstSize = windowText(mainWindow.fileSizeLabel);
  // Kept to show that the second open reuses the same label instead of creating another.
  HWND label = mainWindow.fileSizeLabel;

  openMap(sampleScenario(), 1);
  expectClientSize({416, 272});
  EXPECT_EQ(mainWindow.fileSizeLabel, label);
  EXPECT_EQ(windowText(mainWindow.fileSizeLabel), "Filesize:  " + std::to_string(ui::session.map->totalSize));
  // Without this, two maps of equal size would let a label that was never updated pass.
  EXPECT_NE(windowText(mainWindow.fileSizeLabel), firstSize);
  EXPECT_TRUE(isVisible(mainWindow.fileList));
  EXPECT_EQ(windowText(mainWindow.advancedButton), "Advanced Options <<");
  // The list shows the map now open: a bare scenario is one file.
  ASSERT_EQ(SendMessageA(mainWindow.fileList, LB_GETCOUNT, 0, 0), 1);
}

TEST_F(MainWindowTest, GameTypeClicksRunTheChoiceRulesAndCompatibilityClicksNeverChangeTheGameType) {
  struct Case {
    std::uint16_t version;
    // The table is built before the loop opens its first map, so it holds the handle's address and
    // the handle is read at the click.
    HWND* click;
    int gameType;
    int compatibility;
    bool allowed[3];
  };
  // Starting from Use Map Settings / Both (the settings' defaults, detection off).
  const Case cases[] = {
      {205, &mainWindow.meleeRadio, 0, 1, {true, true, true}},
      {205, &mainWindow.useMapSettingsRadio, 1, 1, {false, true, false}},
      {59, &mainWindow.meleeRadio, 0, 2, {true, false, true}},
      {59, &mainWindow.compatibilityRadios[0], 1, 0, {true, false, true}},
      {63, &mainWindow.meleeRadio, 0, 2, {true, false, true}},
      {63, &mainWindow.compatibilityRadios[1], 1, 1, {true, true, true}},
  };
  // With detection on, opening a map could replace the choices that each case sets by hand.
  ui::session.settings.AutoDetect = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + ", " + windowText(*c.click));
    // The session carries over from case to case, so both choices are reset before each open. For
    // version 205, Both does not stand: a click on Use Map Settings ends at Brood War (1), the one
    // choice left enabled.
    ui::session.choices.game.gameType = GameType::UseMapSettings;
    ui::session.choices.game.compatibility = Compatibility::Both;
    openMap(sampleScenario(c.version), 1);
    ASSERT_EQ(ui::session.choices.game.openedVersion, c.version);
    click(*c.click);
    EXPECT_EQ(numberOf(ui::session.choices.game.gameType), c.gameType);
    EXPECT_EQ(numberOf(ui::session.choices.game.compatibility), c.compatibility);
    EXPECT_EQ(checkState(mainWindow.meleeRadio), c.gameType == 0 ? BST_CHECKED : BST_UNCHECKED);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(checkState(mainWindow.compatibilityRadios[k]), k == c.compatibility ? BST_CHECKED : BST_UNCHECKED);
      EXPECT_EQ(isEnabled(mainWindow.compatibilityRadios[k]), c.allowed[k]) << "compatibility " << k;
    }
  }
}

TEST_F(MainWindowTest, NoFailedOpenIsSilent) {
  // Cancelled: the core's own message; a file that is no map archive: the window's.
  click(mainWindow.openButton);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Could not open file!");
  EXPECT_EQ(dialogs.messages[0].caption, "Error");

  const std::string text = temp / "notes.scx";
  writeBytes(text, {'n', 'o', 't', ' ', 'a', ' ', 'm', 'a', 'p'});
  openMap(text);
  // Messages add up over the whole test, so the new one is at index 1, after that of the cancelled
  // dialog.
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_NE(dialogs.messages[1].text.find("notes.scx"), std::string::npos);
  EXPECT_EQ(dialogs.messages[1].icon, MessageIcon::Error);
  // A failed first open leaves the window at its starting size, without the map layout.
  expectClientSize({152, 40});
}

// A map dropped on the window opens as with "&Open Map"; here with a name in Korean.
TEST_F(MainWindowTest, AMapDroppedOnTheWindowOpens) {
  const std::string source = sampleMap();
  const std::string korean = temp / "\xEC\x8A\xA4\xED\x83\x80\xED\x81\xAC\xEB\x9E\x98\xED\x94\x84\xED\x8A\xB8.scx";
  writeBytes(korean, readBytes(source));
  const std::wstring wide = ui::widen(korean);

  // The shell's drop block: DROPFILES, then the wide path and a second terminating zero.
  const std::size_t bytes = sizeof(DROPFILES) + (wide.size() + 2) * sizeof(wchar_t);
  // The 2 makes room for the zero that ends the path and the zero that ends the list. GHND clears
  // the block, so both are already there and only the characters need copying.
  HGLOBAL block = GlobalAlloc(GHND, bytes);
  ASSERT_NE(block, nullptr);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
  // The offset in bytes from the start of the block to the first path, which follows the header
  // directly.
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), wide.c_str(), wide.size() * sizeof(wchar_t));
  GlobalUnlock(block);
  // The block is not freed here: by the shell's convention, whoever handles WM_DROPFILES releases
  // it with DragFinish.
  SendMessageW(mainWindow.window, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
  settle();

  EXPECT_TRUE(dialogs.openRequests.empty()) << "no dialog for a dropped file";
  EXPECT_TRUE(dialogs.messages.empty());
  // The path went in as wide text and must come back as the same UTF-8 bytes, so no character was
  // lost on the way.
  EXPECT_EQ(ui::session.map->path, korean);
  EXPECT_GT(ui::session.map->files.count, 1u);
  expectClientSize({152, 272});
}

}  // namespace
}  // namespace uitest
