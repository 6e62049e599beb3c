/*
 * Runs a modal settings dialog that edits a working copy and changes session.settings only on
 * Save, so Cancel has nothing to undo. runOptionsWindow opens the window, disables the main one
 * and pumps messages, while optionsWindowProc routes clicks and selection changes to the handlers.
 * Save, Cancel and the close box all end in DestroyWindow; its WM_DESTROY clears the stored
 * handle, which ends the loop, and closeOptionsWindow then hands control back to the main window.
 */
#include "ui/options_window.h"

#include "ui/desktop.h"
#include "settings/settings.h"
#include "ui/controls.h"
#include "ui/main_window.h"

#include <vector>

namespace shrinko2::ui {

// Control handles plus the values being edited: startDir, choices and wavcomp. A null `window`
// means the dialog is closed. openOptionsWindow resets the whole object, so nothing from a
// cancelled session carries over.
OptionsWindow optionsWindow;

const char* const kAboutText =
    "Shrinko v2.0\r\n"
    "Makes StarCraft and Brood War maps smaller: it rebuilds the scenario with only what the "
    "chosen game type needs and recompresses every file.\r\n"
    "Free software.";
const char* const kThanksText =
    "Thanks to every map maker who tests it and reports what it gets wrong, and to everyone who "
    "documented the map and archive formats in the open.";

namespace {

// No sizing border, so the fixed control positions always fit. AdjustWindowRect and
// CreateWindowExA must be given this same style, or the client area comes out at the wrong size.
constexpr DWORD kOptionsWindowStyle = WS_CAPTION | WS_SYSMENU;

// The file choice settings in kFileKindNames order.
std::array<std::int32_t*, 4> choiceSettings() {
  // These point into the live session, so one order serves for loading (openOptionsWindow),
  // storing (onSave) and recognising the scenario by address (onChoiceSelected). Index 1, for
  // example, is `chk` in all three.
  return {&session.settings.listfile, &session.settings.chk, &session.settings.wav, &session.settings.other};
}

HWND clicked(LPARAM lParam) { return reinterpret_cast<HWND>(lParam); }

// Settings hold flags as 0 or 1; a box in any state other than checked counts as 0.
int checkedAsFlag(HWND box) { return checkState(box) == BST_CHECKED ? 1 : 0; }

void addString(HWND control, UINT message, const char* text) {
  SendMessageA(control, message, 0, reinterpret_cast<LPARAM>(text));
}

// Reads one list entry of any length. LB_GETTEXTLEN leaves out the terminator, hence the extra
// byte: a 12-character path needs a 13-byte buffer. A bad index gives a negative length and so an
// empty string.
std::string itemText(HWND list, int item) {
  const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(item), 0);
  if (length < 0) return {};
  std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text.data()));
  return text.data();
}

// Needs o.window created and o.startDir filled, because the folder field takes its text from the
// latter. The lists carry no sort style on purpose: items keep the order they were added in, so an
// item's index can be used directly as a setting value or a file kind.
void createOptionsControls() {
  OptionsWindow& o = optionsWindow;
  // Frames and labels: created, never read again.
  HWND settingsGroup, listfilesGroup, defaultsGroup, gameTypeLabel, compatibilityLabel, fileDefaultsGroup,
      compressionLabel, separator, about, thanks;
  // The left-hand groups reach to 3 pixels of the right-hand one: "Auto-Detect Game Type and
  // Compatability" needs all but 4 pixels of its row.
  const ControlRow rows[] = {
      {"BUTTON", "Settings", BS_GROUPBOX, 8, 8, 245, 89, &settingsGroup},
      {"BUTTON", "Save Last Selected Options as Default", BS_AUTOCHECKBOX | WS_TABSTOP, 16, 24, 236, 17, &o.saveLastCheck},
      {"BUTTON", "Auto-Detect Game Type and Compatability", BS_AUTOCHECKBOX | WS_TABSTOP, 16, 40, 236, 17,
       &o.autoDetectCheck},
      {"BUTTON", "Save Last Directory", BS_AUTOCHECKBOX | WS_TABSTOP, 16, 56, 236, 17, &o.saveLastDirCheck},
      {"EDIT", o.startDir.c_str(), WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 30, 72, 193, 19, &o.startDirEdit},
      {"BUTTON", "...", WS_TABSTOP | BS_PUSHBUTTON, 223, 71, 16, 21, &o.browseButton},
      {"BUTTON", "Listfiles", BS_GROUPBOX, 8, 104, 245, 137, &listfilesGroup},
      {"LISTBOX", "", WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT, 16, 120,
       225, 82, &o.listfileList},
      {"BUTTON", "Add", WS_TABSTOP | BS_PUSHBUTTON, 40, 208, 65, 21, &o.addButton},
      {"BUTTON", "Remove", WS_TABSTOP | BS_PUSHBUTTON, 152, 208, 65, 21, &o.removeButton},
      {"BUTTON", "Defaults", BS_GROUPBOX, 256, 8, 241, 201, &defaultsGroup},
      {"STATIC", "Game Type:", 0, 264, 26, 73, 17, &gameTypeLabel},
      {"COMBOBOX", "", WS_TABSTOP | CBS_DROPDOWNLIST, 360, 22, 121, 92, &o.gameTypeCombo},
      {"STATIC", "Compatability:", 0, 264, 50, 73, 17, &compatibilityLabel},
      {"COMBOBOX", "", WS_TABSTOP | CBS_DROPDOWNLIST, 360, 46, 121, 92, &o.compatibilityCombo},
      {"BUTTON", "Remove Game Name with Filename", BS_AUTOCHECKBOX | WS_TABSTOP, 264, 70, 225, 17, &o.delNameCheck},
      {"BUTTON", "Remove Bottom Row of Terrain", BS_AUTOCHECKBOX | WS_TABSTOP, 264, 86, 225, 17, &o.trimMtxmCheck},
      {"BUTTON", "Remove Single Player Actions", BS_AUTOCHECKBOX | WS_TABSTOP, 264, 102, 225, 17, &o.delSpActsCheck},
      {"BUTTON", "File Manager Defaults", BS_GROUPBOX, 264, 120, 225, 81, &fileDefaultsGroup},
      {"LISTBOX", "", WS_BORDER | WS_TABSTOP | LBS_NOTIFY | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT, 272, 138, 73, 66,
       &o.kindList},
      {"STATIC", "MPQ Compression:", 0, 352, 136, 97, 17, &compressionLabel},
      {"COMBOBOX", "", WS_DISABLED | WS_TABSTOP | CBS_DROPDOWNLIST, 360, 152, 97, 92, &o.choiceCombo},
      {"BUTTON", "Compress WAV Files", BS_AUTOCHECKBOX | WS_DISABLED | WS_TABSTOP, 352, 176, 129, 17,
       &o.waveConvertCheck},
      {"BUTTON", "Save", WS_TABSTOP | BS_PUSHBUTTON, 280, 216, 81, 25, &o.saveButton},
      {"BUTTON", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, 392, 216, 81, 25, &o.cancelButton},
      {"BUTTON", "", BS_GROUPBOX, 8, 240, 489, 8, &separator},
      {"STATIC", kAboutText, 0, 16, 256, 241, 81, &about},
      {"STATIC", kThanksText, 0, 256, 256, 241, 81, &thanks},
  };
  // Has to come before the calls below, which use the handles the rows point to.
  createControls(o.window, rows, static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT)));

  setCheck(o.saveLastCheck, session.settings.SaveLast != 0);
  setCheck(o.autoDetectCheck, session.settings.AutoDetect != 0);
  setCheck(o.saveLastDirCheck, session.settings.SaveLastDir != 0);
  for (const std::string& path : session.settings.listfilePaths) addString(o.listfileList, LB_ADDSTRING, path.c_str());
  addString(o.gameTypeCombo, CB_ADDSTRING, "Melee");
  addString(o.gameTypeCombo, CB_ADDSTRING, "Use Map Settings");
  // The setting is the item index: 0 selects "Melee", 1 "Use Map Settings". Reordering the strings
  // would change the meaning of saved settings. The compatibility list works the same way, from 0
  // for "StarCraft" to 2 for "Both".
  SendMessageA(o.gameTypeCombo, CB_SETCURSEL, static_cast<WPARAM>(session.settings.GameType), 0);
  for (const char* name : {"StarCraft", "Brood War", "Both"}) addString(o.compatibilityCombo, CB_ADDSTRING, name);
  SendMessageA(o.compatibilityCombo, CB_SETCURSEL, static_cast<WPARAM>(session.settings.Compatability), 0);
  setCheck(o.delNameCheck, session.settings.DelName != 0);
  setCheck(o.trimMtxmCheck, session.settings.TrimMTXM != 0);
  setCheck(o.delSpActsCheck, session.settings.DelSPActs != 0);
  for (const char* kind : kFileKindNames) addString(o.kindList, LB_ADDSTRING, kind);
}

void onAddListfile() {
  OpenFileRequest request;
  request.filters = {{"Listfiles (*.lst;*.txt)", "*.lst;*.txt"}, {"All Files (*.*)", "*.*"}};
  request.initialFilter = 0;
  request.initialDir = session.settings.StartDir;
  request.owner = DialogOwner::None;
  std::optional<OpenFileAnswer> chosen = desktop().chooseFileToOpen(request);
  if (!chosen || chosen->path.empty()) {
    showMessage("Could not open file!", "Error");
    return;
  }
  // Only the list box changes here; onSave collects its entries into the settings. The path goes
  // to the end and is not compared with those already listed, so adding it twice gives two
  // entries.
  addString(optionsWindow.listfileList, LB_ADDSTRING, chosen->path.c_str());
}

void onRemoveListfile() {
  const LRESULT selected = SendMessageA(optionsWindow.listfileList, LB_GETCURSEL, 0, 0);
  // LB_GETCURSEL is negative when nothing is selected, and the click then does nothing.
  if (selected >= 0) SendMessageA(optionsWindow.listfileList, LB_DELETESTRING, static_cast<WPARAM>(selected), 0);
}

void onBrowse() {
  std::optional<std::string> folder = desktop().chooseFolder(FolderRequest{"Pick a Directory...", DialogOwner::OptionsWindow});
  // A cancelled folder browser leaves both the working value and the field as they were.
  if (!folder) return;
  optionsWindow.startDir = *folder;
  SetWindowTextA(optionsWindow.startDirEdit, folder->c_str());
}

// Index of the selected file kind, or -1 when none is selected. The bounds check lets callers
// index `choices` with any result that is not negative.
int selectedKind() {
  const LRESULT kind = SendMessageA(optionsWindow.kindList, LB_GETCURSEL, 0, 0);
  return kind >= 0 && kind < static_cast<LRESULT>(kFileKindNames.size()) ? static_cast<int>(kind) : -1;
}

// Rebuilds the choice list for the selected kind and shows that kind's working value. One combo
// box serves all the kinds, so `choices` holds what the user picked for the others.
void onKindSelected() {
  OptionsWindow& o = optionsWindow;
  const int kind = selectedKind();
  if (kind < 0) return;
  EnableWindow(o.choiceCombo, TRUE);
  // Without the reset, each change of kind would append another set of items and shift the meaning
  // of the indices.
  SendMessageA(o.choiceCombo, CB_RESETCONTENT, 0, 0);
  addString(o.choiceCombo, CB_ADDSTRING, "Do Not Add");
  addString(o.choiceCombo, CB_ADDSTRING, "None");
  // An item's position is the stored value. "Do Not Add" is 0 and "None" 1 for every kind; for
  // sounds 2 to 4 are "Low" to "High", for the rest 2 and 3 are "Type 1" and "Type 2".
  if (kind == kKindWav) {
    for (const char* level : {"Low", "Medium", "High"}) addString(o.choiceCombo, CB_ADDSTRING, level);
    EnableWindow(o.waveConvertCheck, TRUE);
    setCheck(o.waveConvertCheck, o.wavcomp == 1);
  } else {
    addString(o.choiceCombo, CB_ADDSTRING, "Type 1");
    addString(o.choiceCombo, CB_ADDSTRING, "Type 2");
    // Clears only the box on screen. o.wavcomp keeps its value, so going back to the sounds shows
    // the tick again.
    setCheck(o.waveConvertCheck, false);
    EnableWindow(o.waveConvertCheck, FALSE);
  }
  SendMessageA(o.choiceCombo, CB_SETCURSEL, static_cast<WPARAM>(o.choices[static_cast<std::size_t>(kind)]), 0);
}

// Stores the picked item for the selected kind in the working copy; the session is untouched until
// Save.
void onChoiceSelected() {
  const int kind = selectedKind();
  const LRESULT choice = SendMessageA(optionsWindow.choiceCombo, CB_GETCURSEL, 0, 0);
  if (kind < 0 || choice < 0) return;
  // The scenario ("Raw CHK", the "chk" setting) cannot be left out: a map without it does not load.
  if (choiceSettings()[static_cast<std::size_t>(kind)] == &session.settings.chk && choice == 0) {
    showMessage("The scenario cannot be left out: a map without its scenario does not load.", "Error!",
                MessageIcon::Error, DialogOwner::OptionsWindow);
    // Puts the combo box back on the value still held in `choices`. CB_SETCURSEL sends no
    // selection notification, so this handler is not entered again.
    SendMessageA(optionsWindow.choiceCombo, CB_SETCURSEL,
                 static_cast<WPARAM>(optionsWindow.choices[static_cast<std::size_t>(kind)]), 0);
    return;
  }
  optionsWindow.choices[static_cast<std::size_t>(kind)] = static_cast<std::int32_t>(choice);
}

// Copies the controls and working values into the session, writes the settings file and closes the
// dialog. If the write fails, the user is told, the new settings stay in force in memory and the
// dialog still closes.
void onSave() {
  OptionsWindow& o = optionsWindow;
  session.settings.SaveLast = checkedAsFlag(o.saveLastCheck);
  session.settings.AutoDetect = checkedAsFlag(o.autoDetectCheck);
  session.settings.SaveLastDir = checkedAsFlag(o.saveLastDirCheck);
  session.settings.StartDir = o.startDir;
  // A list with nothing selected (never the case: both start with the default selected) keeps
  // the setting as it was.
  if (LRESULT gameType = SendMessageA(o.gameTypeCombo, CB_GETCURSEL, 0, 0); gameType >= 0)
    session.settings.GameType = static_cast<std::int32_t>(gameType);
  if (LRESULT compatibility = SendMessageA(o.compatibilityCombo, CB_GETCURSEL, 0, 0); compatibility >= 0)
    session.settings.Compatability = static_cast<std::int32_t>(compatibility);
  session.settings.DelName = checkedAsFlag(o.delNameCheck);
  session.settings.TrimMTXM = checkedAsFlag(o.trimMtxmCheck);
  session.settings.DelSPActs = checkedAsFlag(o.delSpActsCheck);
  const std::array<std::int32_t*, 4> targets = choiceSettings();
  // Both arrays share the order of choiceSettings(), so k pairs each working value with its own
  // setting.
  for (std::size_t k = 0; k < targets.size(); ++k) *targets[k] = o.choices[k];
  session.settings.wavcomp = o.wavcomp;
  // Cleared first because the list box holds the full set, including the paths loaded at opening;
  // appending to the old ones would double them.
  session.settings.listfilePaths.clear();
  const LRESULT count = SendMessageA(o.listfileList, LB_GETCOUNT, 0, 0);
  for (int i = 0; i < count; ++i) session.settings.listfilePaths.push_back(itemText(o.listfileList, i));
  if (!writeSettingsFile(session.settingsPath, session.settings))
    showMessage("Could not write the settings file:\n" + session.settingsPath, "Error!", MessageIcon::Error,
                DialogOwner::OptionsWindow);
  // Sends WM_DESTROY before it returns, so optionsWindow.window is already null afterwards.
  DestroyWindow(o.window);
}

// Handles the buttons that act at once. The other check boxes toggle themselves and are read in
// onSave; the WAV box is tracked here because onKindSelected clears it for other kinds, so its
// state at Save may not be the user's choice.
void onClick(HWND control) {
  OptionsWindow& o = optionsWindow;
  // Menu and accelerator commands carry no control handle. Without this test a null one could
  // match a handle not yet filled in.
  if (!control) return;
  if (control == o.addButton) onAddListfile();
  else if (control == o.removeButton) onRemoveListfile();
  else if (control == o.browseButton) onBrowse();
  else if (control == o.waveConvertCheck) o.wavcomp = checkState(control) == BST_CHECKED ? 1 : 0;
  else if (control == o.saveButton) onSave();
  else if (control == o.cancelButton) DestroyWindow(o.window);
}

}  // namespace

HWND optionsWindowHandle() { return optionsWindow.window; }

// Returns null when the window cannot be created; the main window is then still enabled, so the
// caller has nothing to restore.
HWND openOptionsWindow() {
  OptionsWindow& o = optionsWindow;
  // The reset must precede the copying of settings below, which it would otherwise wipe out.
  o = OptionsWindow{};
  o.startDir = session.settings.StartDir;
  const std::array<std::int32_t*, 4> sources = choiceSettings();
  for (std::size_t k = 0; k < sources.size(); ++k) o.choices[k] = *sources[k];
  o.wavcomp = session.settings.wavcomp;

  RECT rect{0, 0, kOptionsClientWidth, kOptionsClientHeight};
  // Turns the wanted client size into the outer size that CreateWindowExA expects. The rectangle's
  // left and top become negative, so the size is taken as a difference.
  AdjustWindowRect(&rect, kOptionsWindowStyle, FALSE);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  // Centres the window on the primary screen: 1920 pixels across and a window 512 wide give x =
  // 704.
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  o.window = CreateWindowExA(0, kOptionsWindowClass, kOptionsWindowTitle, kOptionsWindowStyle, x, y, width, height,
                             mainWindow.window, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!o.window) return nullptr;
  createOptionsControls();
  ShowWindow(o.window, SW_SHOW);
  if (mainWindow.window) EnableWindow(mainWindow.window, FALSE);
  return o.window;
}

// Also copes with a dialog that is already gone, the usual case after Save or Cancel. The main
// window is enabled before SetFocus because a disabled window cannot take the focus.
void closeOptionsWindow() {
  if (optionsWindow.window) DestroyWindow(optionsWindow.window);
  if (mainWindow.window) {
    EnableWindow(mainWindow.window, TRUE);
    SetFocus(mainWindow.window);
  }
}

// Blocks until the dialog is closed. The loop takes messages for every window of the thread, so
// the main window goes on painting while it is disabled.
void runOptionsWindow() {
  if (!openOptionsWindow()) return;
  MSG message;
  // The handle is tested first: once the dialog is destroyed, GetMessageA could wait indefinitely
  // for a message that has no reason to come. A result of 0 (WM_QUIT) or -1 (an error) ends the
  // loop too.
  while (optionsWindow.window && GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  closeOptionsWindow();
}

LRESULT CALLBACK optionsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      // Clearing the handle is what stops the loop in runOptionsWindow. WM_CLOSE has no case here:
      // DefWindowProcA answers it by destroying the window, so the close box acts like Cancel.
      if (window == optionsWindow.window) optionsWindow.window = nullptr;
      return 0;
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        onClick(clicked(lParam));
        return 0;
      }
      // One test therefore covers the lists and the combo boxes, and the handle tells them apart.
      // Changes in the game type, compatibility and listfile controls need no action, since onSave
      // reads those directly.
      if (HIWORD(wParam) == LBN_SELCHANGE) {  // the same code as CBN_SELCHANGE
        if (clicked(lParam) == optionsWindow.kindList) onKindSelected();
        else if (clicked(lParam) == optionsWindow.choiceCombo) onChoiceSelected();
        return 0;
      }
      break;
    default: break;
  }
  if (LRESULT brush; answerColourRequest(message, wParam, brush)) return brush;
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace shrinko2::ui
