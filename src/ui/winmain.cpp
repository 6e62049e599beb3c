// The desktop program: loads the game data and the settings, opens the main window and runs it;
// at the end stores the choices the settings say to remember.
#include "ui/desktop.h"
#include "gamedata/game_data.h"
#include "settings/settings.h"
#include "ui/background_job.h"
#include "ui/main_window.h"
#include "ui/wide_text.h"
#include "ui/win32_desktop.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  using namespace shrinko2;

  if (const GameDataStatus loaded = loadGameData(ui::gameData); !loaded) {
    MessageBoxW(nullptr, ui::widen(loaded.message()).c_str(), L"Error!", MB_ICONERROR);
    return 1;
  }
  std::vector<std::string> settingsProblems;
  ui::session.settingsPath = defaultSettingsPath();
  ui::session.settings = loadSettings(ui::session.settingsPath, settingsProblems);
  ui::session.choices = defaultChoices(ui::session.settings);

  ui::Win32Desktop win32Desktop;
  ScopedDesktop installed(win32Desktop);

  // A value of the settings file that means nothing is said at start; its key has its default.
  if (!settingsProblems.empty()) {
    std::string text;
    for (const std::string& problem : settingsProblems) text += problem + "\n";
    showMessage(text + "The default is used for each of these keys.", "Settings", MessageIcon::Warning);
  }

  if (!ui::registerWindowClasses(instance)) return 0;
  if (!ui::createMainWindow(instance, showCommand)) return 0;

  // A map dropped on the program's icon arrives as the first argument.
  int argumentCount = 0;
  if (LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &argumentCount)) {
    if (argumentCount > 1) ui::openMapFile(ui::narrow(arguments[1]));
    LocalFree(arguments);
  }

  MSG message;
  int got;
  while ((got = GetMessageA(&message, nullptr, 0, 0)) != 0) {
    if (got == -1) break;  // an invalid call: ending beats spinning on it
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  // The window closes only after its job has ended; a loop ended otherwise still lets it end
  // before the settings are written.
  ui::waitForJob();
  ui::waitForAnimation();
  // The program ends either way; an unwritable file keeps its old defaults.
  (void)writeExitSettings(ui::session.settingsPath, ui::session.settings, ui::session.choices);
  // The open map is closed here, while the program is whole: left to the end of the process, it
  // would go among the static objects, after others it may still need.
  ui::session.map.reset();
  return static_cast<int>(message.wParam);
}
