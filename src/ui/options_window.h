// The Options window (class "Shrinko2Opt", title "Options"): the three general switches, the
// start directory, the listfiles, the defaults of the rebuild choices and of each kind of file.
// Modal: the main window is disabled while it is open and it runs a message loop of its own.
// "Save" stores everything in the settings file; "Cancel" and the close box store nothing.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

namespace shrinko2::ui {

inline constexpr char kOptionsWindowClass[] = "Shrinko2Opt";
inline constexpr char kOptionsWindowTitle[] = "Options";
inline constexpr int kOptionsClientWidth = 504;
inline constexpr int kOptionsClientHeight = 344;

// The kinds of file in the "File Manager Defaults" list, in list order, and the settings they set.
inline constexpr std::array<const char*, 4> kFileKindNames = {"(listfile)", "Raw CHK", "WAV", "Other File"};
inline constexpr int kKindWav = 2;

// The window's controls and the copies it works on while open.
struct OptionsWindow {
  HWND window = nullptr;
  HWND saveLastCheck = nullptr, autoDetectCheck = nullptr, saveLastDirCheck = nullptr;
  HWND startDirEdit = nullptr, browseButton = nullptr;
  HWND listfileList = nullptr, addButton = nullptr, removeButton = nullptr;
  HWND gameTypeCombo = nullptr, compatibilityCombo = nullptr;
  HWND delNameCheck = nullptr, trimMtxmCheck = nullptr, delSpActsCheck = nullptr;
  HWND kindList = nullptr, choiceCombo = nullptr, waveConvertCheck = nullptr;
  HWND saveButton = nullptr, cancelButton = nullptr;

  std::string startDir;               // changed only by "..."
  std::array<std::int32_t, 4> choices{};  // "listfile", "chk", "wav", "other", in kFileKindNames order
  std::int32_t wavcomp = 0;
};

extern OptionsWindow optionsWindow;

// The about and thanks texts at the bottom of the window.
extern const char* const kAboutText;
extern const char* const kThanksText;

// Runs the window until it closes ("O&ptions").
void runOptionsWindow();

// The steps of runOptionsWindow, for a caller that drives the window itself (the tests): make
// the copies, create and show the window, disable the main window ...
HWND openOptionsWindow();
// ... and, once the window is gone, enable the main window again and give it the focus.
void closeOptionsWindow();

LRESULT CALLBACK optionsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace shrinko2::ui
