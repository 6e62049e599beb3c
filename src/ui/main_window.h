// The main window of the desktop program: class "Shrinko2", titled "Shrinko v2.0". It starts with
// two buttons, grows to show the compress options once a map is open, and shows one of two side
// panels at a time, "Advanced Options" (rebuild options and the file manager) and "Statistics"
// (the report of the last save). Every change of layout resizes the window in small steps.
//
// The window holds no map state: every click runs a command of the core (open, save, the choice
// rules) or of the file manager, and the controls are set from the core's state afterwards.
#pragma once

#include "gamedata/game_data.h"
#include "ui/map_commands.h"
#include <windows.h>

#include <array>
#include <atomic>
#include <string>

namespace shrinko2::ui {

inline constexpr char kMainWindowClass[] = "Shrinko2";
inline constexpr char kMainWindowTitle[] = "Shrinko v2.0";

// Client rectangles of the four layouts (all start at 0, 0). The widths differ by multiples of
// 8 pixels and the heights by multiples of 4, the animation's steps.
struct Layout {
  int width;
  int height;
};
inline constexpr Layout kStartupLayout{152, 40};
inline constexpr Layout kMapLayout{152, 272};
inline constexpr Layout kAdvancedLayout{416, 272};
inline constexpr Layout kStatisticsLayout{496, 272};

enum PanelState { kPanelNeverShown = 0, kPanelShown = 1, kPanelHidden = 2 };

enum AnimationState { kAnimationIdle = 0, kAnimationStarting = 1, kAnimationRunning = 2 };

// Posted to the main window when the newest animation has reached its layout: the window and
// its controls are then painted afresh. (WM_APP + 1 and + 2 are the background job's.)
inline constexpr UINT kAnimationEndedMessage = WM_APP + 3;

// Everything the window creates; made at start-up or on first use and never released.
struct MainWindow {
  HWND window = nullptr;
  HFONT controlFont = nullptr;  // ANSI_VAR_FONT, on every control
  HFONT reportFont = nullptr;   // ANSI_FIXED_FONT, on the statistics text box
  HBRUSH formBrush = nullptr;   // "FormBG": window, buttons, labels
  HBRUSH inputBrush = nullptr;  // "InputBG": edit fields and lists
  RECT frameOffsets{};          // the frame around a client area (AdjustWindowRect of an empty one)

  bool mapControlsCreated = false;
  int advancedPanelState = kPanelNeverShown;
  int statsPanelState = kPanelNeverShown;

  // Created at start-up.
  HWND openButton = nullptr;
  HWND optionsButton = nullptr;
  // Created when the first map is opened.
  HWND fileSizeLabel = nullptr;
  HWND advancedButton = nullptr;
  HWND saveButton = nullptr;
  HWND statsButton = nullptr;
  HWND compressGroup = nullptr;
  HWND gameTypeGroup = nullptr;
  HWND meleeRadio = nullptr;
  HWND useMapSettingsRadio = nullptr;
  HWND compatibilityGroup = nullptr;
  std::array<HWND, 3> compatibilityRadios{};  // StarCraft, Brood War, Both
  // The advanced panel's ten controls, created when it is first shown.
  HWND advancedGroup = nullptr;
  HWND delNameCheck = nullptr;
  HWND trimMtxmCheck = nullptr;
  HWND delSpActsCheck = nullptr;
  HWND fileManagerGroup = nullptr;
  HWND fileList = nullptr;
  HWND filePropertiesGroup = nullptr;
  HWND compressionLabel = nullptr;
  HWND waveConvertCheck = nullptr;
  HWND compressionCombo = nullptr;
  // The statistics panel, created when it is first shown.
  HWND statsGroup = nullptr;
  HWND reportBox = nullptr;
};

extern MainWindow mainWindow;

// The game data the program carries: loaded once at start, read by every save.
extern GameData gameData;

// The settings, the choices the window shows and the open map (ui/map_commands.h).
extern Session session;

// Shared with the animation thread.
extern std::atomic<int> animationState;

// Start-up steps 3 to 7: fonts and brushes from the settings' colours, the two window classes,
// the main window with its two buttons, shown with `showCommand`. False when a class cannot be
// registered.
bool registerWindowClasses(HINSTANCE instance);
HWND createMainWindow(HINSTANCE instance, int showCommand);

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// "&Open Map": asks for a map and opens it on a background job (ui/background_job.h); after a
// successful open the map controls are shown and the choice buttons follow the detected game
// type. A failure the core did not report gets a message of its own. Nothing while a job runs.
void openMapFromDialog();
// Opens `path` (UTF-8) as if it had been chosen in the open dialog: a dropped file, or the path
// the program was started with. A ".chk" name is read as a bare scenario.
void openMapFile(const std::string& path);
// "&Save Map": saves on a background job, then shows the report in the statistics panel.
void saveMapFromDialog();

void showMapControls();
void toggleAdvancedPanel();
void toggleStatsPanel();

// Checks the game type and compatibility buttons and enables the compatibilities the current
// game type and opened version allow.
void showGameChoices();

// The window size (outer) of a layout.
SIZE layoutWindowSize(Layout layout);

// Resizes the main window step by step to `layout`: on a thread of its own (growing to a panel)
// or in the calling thread (shrinking back). Starting one stops the one running and waits until
// it has ended, so that at most one animation ever resizes the window.
void animateWindowSize(Layout layout, bool onThread);
// Waits until the running animation thread, if any, has ended, handling the messages its resizing
// sends meanwhile.
void waitForAnimation();

// The Options window while it is open, else null (the folder browser's owner).
HWND optionsWindowHandle();

}  // namespace shrinko2::ui
