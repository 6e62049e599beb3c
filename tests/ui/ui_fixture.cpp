#include "ui_fixture.h"

#include "cli/sample_map.h"
#include "map/map_files.h"
#include "optimiser/build_options.h"
#include "optimiser/detection.h"
#include "scenario/sample_scenario.h"
#include "scenario/scenario.h"
#include "settings/settings.h"
#include "ui/main_window.h"

#include <cstring>

namespace uitest {

using namespace shrinko2;

void WindowTest::SetUp() {
  previousDesktop_ = installDesktop(&dialogs);
  settingsFile = temp / "Shrinko2.ini";
  // No map open, the default settings (there is no file yet) and the choices they give.
  ui::session = ui::Session{};
  ui::session.settingsPath = settingsFile;
  reloadSettings();

  // The window classes, fonts and brushes are made once per run; the window and its controls
  // afresh for each test.
  ui::MainWindow kept = ui::mainWindow;
  ui::mainWindow = ui::MainWindow{};
  ui::mainWindow.controlFont = kept.controlFont;
  ui::mainWindow.reportFont = kept.reportFont;
  ui::mainWindow.formBrush = kept.formBrush;
  ui::mainWindow.inputBrush = kept.inputBrush;
  ASSERT_NE(ui::createMainWindow(GetModuleHandleA(nullptr), SW_SHOWNOACTIVATE), nullptr);
  settle();
}

void WindowTest::reloadSettings() {
  std::vector<std::string> problems;
  ui::session.settings = loadSettings(ui::session.settingsPath, problems);
  ui::session.choices = defaultChoices(ui::session.settings);
}

void WindowTest::TearDown() {
  settle();
  DestroyWindow(ui::mainWindow.window);
  pumpMessages();
  ui::mainWindow.window = nullptr;
  ui::session.map.reset();
  installDesktop(previousDesktop_);
}

void WindowTest::openMap(const std::string& path, int filter) {
  dialogs.openAnswers.push_back(OpenFileAnswer{path, filter});
  click(ui::mainWindow.openButton);
  settle();
}

std::string WindowTest::sampleMap() {
  const std::string path = temp / "sample.scx";
  writeBytes(path, cli::makeSampleArchive());
  return path;
}

std::string WindowTest::sampleScenario(std::uint16_t version) {
  std::vector<std::uint8_t> chk = makeSampleScenario();
  // The "VER " section: its 4-byte id, a 4-byte length of 2, the version.
  for (std::size_t at = 0; at + 10 <= chk.size();) {
    std::uint32_t length;
    std::memcpy(&length, chk.data() + at + 4, 4);
    if (std::memcmp(chk.data() + at, "VER ", 4) == 0) {
      chk[at + 8] = static_cast<std::uint8_t>(version);
      chk[at + 9] = static_cast<std::uint8_t>(version >> 8);
      break;
    }
    at += 8 + length;
  }
  const std::string path = temp / ("sample-" + std::to_string(version) + ".chk");
  writeBytes(path, chk);
  return path;
}

}  // namespace uitest
