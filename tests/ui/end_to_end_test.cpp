// A real map from the shared folder, opened and saved through the window as a user would, gives
// the same bytes and the same report as the command-line program with the same choices.
#include "ui_fixture.h"

#include "map/map_files.h"
#include "ui/controls.h"
#include "ui/main_window.h"

namespace uitest {
namespace {

using namespace shrinko2;
using shrinko2::ui::mainWindow;

using EndToEndTest = WindowTest;

// A custom game of version 205 with two sounds.
constexpr const char* kMap = "TorchCraft+TorchCraftAI\\Vampire 1.0_iCCup.scx";

std::string withoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

TEST_F(EndToEndTest, SavingThroughTheWindowMatchesTheCommandLine) {
  const std::string maps = sharedMapsDir();
  if (maps.empty()) GTEST_SKIP() << "the shared maps folder is absent beside the checkout";
  // Under a Korean name: paths are taken as Unicode, whatever the system's code page.
  const std::string input = temp / "\xEB\xB1\x80\xED\x8C\x8C\xEC\x9D\xB4\xEC\x96\xB4.scx";
  writeBytes(input, readBytes(maps + "\\" + kMap));
  const std::string fromWindow = temp / "\xEC\xB0\xBD.scx";
  const std::string fromCli = temp / "cli.scx";
  // The command line takes the same bytes under a plain name (its own handling of names is its
  // tests' business).
  const std::string cliInput = temp / "cli-input.scx";
  writeBytes(cliInput, readBytes(input));

  openMap(input);
  ASSERT_TRUE(mainWindow.mapControlsCreated) << (dialogs.messages.empty() ? "" : dialogs.messages[0].text);
  click(mainWindow.useMapSettingsRadio);
  click(mainWindow.compatibilityRadios[1]);  // Brood War
  click(mainWindow.advancedButton);
  settle();
  click(mainWindow.trimMtxmCheck);  // "Remove Bottom Row of Terrain" on
  // Every sound at "Low" and kept as it is.
  std::vector<std::string> sounds;
  for (const MapFile& file : ui::session.map->files.entries)
    if (file.saveFlags & kSaveSound) sounds.push_back(file.name);
  ASSERT_FALSE(sounds.empty());
  SendMessageA(mainWindow.fileList, LB_SETSEL, FALSE, -1);
  for (const std::string& name : sounds) {
    const LRESULT item = SendMessageA(mainWindow.fileList, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(name.c_str()));
    SendMessageA(mainWindow.fileList, LB_SETSEL, TRUE, item);
    SendMessageA(mainWindow.fileList, LB_SETCARETINDEX, static_cast<WPARAM>(item), FALSE);
  }
  SendMessageA(mainWindow.window, WM_COMMAND, MAKEWPARAM(0, LBN_SELCHANGE), reinterpret_cast<LPARAM>(mainWindow.fileList));
  SendMessageA(mainWindow.compressionCombo, CB_SETCURSEL, 2, 0);
  SendMessageA(mainWindow.window, WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(mainWindow.compressionCombo));
  if (ui::checkState(mainWindow.waveConvertCheck) == BST_CHECKED) click(mainWindow.waveConvertCheck);

  dialogs.saveAnswers.push_back(fromWindow);
  click(mainWindow.saveButton);
  settle();
  ASSERT_EQ(mainWindow.statsPanelState, ui::kPanelShown);
  const std::string report = windowText(mainWindow.reportBox);
  ASSERT_NE(report.find("Mapfile"), std::string::npos) << report;

  std::vector<std::string> arguments = {"shrink", cliInput, fromCli, "--game-type", "ums", "--compat", "broodwar",
                                        "--trim-terrain", "--no-wav-convert", "--settings", settingsFile};
  for (const std::string& name : sounds) {
    arguments.push_back("--file");
    arguments.push_back(name + "=low");
  }
  // The same defaults as the window's: an empty settings file (the command line wants one).
  if (readBytes(settingsFile).empty()) writeBytes(settingsFile, {});
  const ProcessResult cli = runProgram(cliProgram(), arguments);
  ASSERT_EQ(cli.exitCode, 0) << cli.output;

  const std::vector<std::uint8_t> written = readBytes(fromWindow);
  ASSERT_FALSE(written.empty());
  EXPECT_TRUE(written == readBytes(fromCli)) << "the two programs wrote different maps";
  EXPECT_NE(withoutCarriageReturns(cli.output).find(withoutCarriageReturns(report)), std::string::npos)
      << "window:\n" << report << "\ncommand line:\n" << cli.output;
}

}  // namespace
}  // namespace uitest
