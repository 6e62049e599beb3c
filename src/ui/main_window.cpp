#include "ui/main_window.h"

#include "ui/desktop.h"
#include "map/map_files.h"
#include "map/save_map.h"
#include "optimiser/build_options.h"
#include "optimiser/detection.h"
#include "settings/settings.h"
#include "ui/background_job.h"
#include "ui/controls.h"
#include "ui/file_manager.h"
#include "ui/map_commands.h"
#include "ui/options_window.h"
#include "ui/wide_text.h"

#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace shrinko2::ui {

MainWindow mainWindow;
GameData gameData;
Session session;
std::atomic<int> animationState{kAnimationIdle};

namespace {

// Each animation is numbered when it starts; one that sees a newer number stops, and only the
// newest sets the state back to idle.
std::atomic<unsigned> animationNumber{0};
HANDLE animationThread = nullptr;

// The frame's styles: a caption and a system menu, neither resizable nor minimisable.
constexpr DWORD kMainWindowStyle = WS_CAPTION | WS_SYSMENU;

constexpr int kHeightStep = 4;
constexpr int kWidthStep = 8;
constexpr int kStepPauseMs = 2;
// Far more steps than any two layouts are apart: an animation that cannot reach its target (a
// frame the system sized differently) still ends.
constexpr int kMaxAnimationSteps = 400;

// A way to an animation thread: its target in the low 32 bits (width, height), its number above.
struct AnimationTarget {
  int width;
  int height;
  unsigned number;
};

LPVOID packTarget(const AnimationTarget& target) {
  const std::uint64_t packed = (static_cast<std::uint64_t>(target.number) << 32) |
                               (static_cast<std::uint64_t>(target.height & 0xFFFF) << 16) |
                               static_cast<std::uint64_t>(target.width & 0xFFFF);
  return reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(packed));
}

AnimationTarget unpackTarget(LPVOID parameter) {
  const auto packed = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(parameter));
  return {static_cast<int>(packed & 0xFFFF), static_cast<int>((packed >> 16) & 0xFFFF),
          static_cast<unsigned>(packed >> 32)};
}

// One step of `size` toward `target`; the last step is shorter when the distance is no multiple
// of the step, so that a target is always reached.
int stepToward(int size, int target, int step) {
  if (size < target) return size + std::min(step, target - size);
  if (size > target) return size - std::min(step, size - target);
  return size;
}

void runAnimation(const AnimationTarget& target) {
  Sleep(kStepPauseMs);
  if (animationNumber.load() != target.number) return;  // a newer one has started meanwhile
  animationState.store(kAnimationRunning);
  for (int step = 0; step < kMaxAnimationSteps; ++step) {
    if (animationState.load() != kAnimationRunning || animationNumber.load() != target.number) return;
    RECT rect;
    GetWindowRect(mainWindow.window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width == target.width && height == target.height) break;
    SetWindowPos(mainWindow.window, nullptr, 0, 0, stepToward(width, target.width, kWidthStep),
                 stepToward(height, target.height, kHeightStep), SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER);
    Sleep(kStepPauseMs);
  }
  unsigned mine = target.number;
  // Only the newest animation goes back to idle; an older one leaves the state to the newer.
  if (animationNumber.load() == mine) {
    animationState.store(kAnimationIdle);
    PostMessageA(mainWindow.window, kAnimationEndedMessage, 0, 0);
  }
}

DWORD WINAPI animationThreadMain(LPVOID parameter) {
  runAnimation(unpackTarget(parameter));
  return 0;
}

HWND clicked(LPARAM lParam) { return reinterpret_cast<HWND>(lParam); }

void setText(HWND control, const std::string& text) { SetWindowTextA(control, text.c_str()); }

void invalidate() { RedrawWindow(mainWindow.window, nullptr, nullptr, RDW_INVALIDATE); }

// The whole window and every control painted afresh: after a resize that another thread made step
// by step, parts of a control exposed late may otherwise keep what was under them.
void redrawAll() {
  RedrawWindow(mainWindow.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

std::string fileSizeText() {
  char text[32];
  std::snprintf(text, sizeof text, "Filesize:  %u", static_cast<unsigned>(session.map ? session.map->totalSize : 0));
  return text;
}

// The controls every panel shows and hides together.
std::array<HWND, 10> advancedPanelControls() {
  const MainWindow& w = mainWindow;
  return {w.advancedGroup,       w.delNameCheck,     w.trimMtxmCheck,    w.delSpActsCheck,  w.fileManagerGroup,
          w.fileList,            w.filePropertiesGroup, w.compressionLabel, w.waveConvertCheck, w.compressionCombo};
}

std::array<HWND, 2> statsPanelControls() { return {mainWindow.statsGroup, mainWindow.reportBox}; }

template <std::size_t N>
void showAll(const std::array<HWND, N>& controls, int command) {
  for (HWND control : controls) ShowWindow(control, command);
}

void createMapControls() {
  MainWindow& w = mainWindow;
  const std::string size = fileSizeText();
  const ControlRow rows[] = {
      {"STATIC", size.c_str(), 0, 8, 40, 137, 17, &w.fileSizeLabel},
      {"BUTTON", "Ad&vanced Options >>", WS_TABSTOP | BS_PUSHBUTTON, 16, 208, 121, 17, &w.advancedButton},
      {"BUTTON", "&Save Map", WS_TABSTOP | BS_PUSHBUTTON, 8, 240, 65, 25, &w.saveButton},
      {"BUTTON", "S&tats >>", WS_TABSTOP | BS_PUSHBUTTON, 80, 240, 65, 25, &w.statsButton},
      {"BUTTON", "Compress Options", BS_GROUPBOX, 8, 56, 137, 177, &w.compressGroup},
      {"BUTTON", "Game Type", BS_GROUPBOX | WS_GROUP, 16, 72, 121, 57, &w.gameTypeGroup},
      {"BUTTON", "Melee", BS_AUTORADIOBUTTON | WS_TABSTOP, 24, 88, 105, 17, &w.meleeRadio},
      {"BUTTON", "Use Map Settings", BS_AUTORADIOBUTTON, 24, 104, 105, 17, &w.useMapSettingsRadio},
      {"BUTTON", "Compatability", BS_GROUPBOX | WS_GROUP, 16, 129, 121, 73, &w.compatibilityGroup},
      {"BUTTON", "StarCraft", BS_AUTORADIOBUTTON | WS_TABSTOP, 24, 145, 105, 17, &w.compatibilityRadios[0]},
      {"BUTTON", "Brood War", BS_AUTORADIOBUTTON, 24, 161, 105, 17, &w.compatibilityRadios[1]},
      {"BUTTON", "Both", BS_AUTORADIOBUTTON, 24, 177, 105, 17, &w.compatibilityRadios[2]},
  };
  createControls(w.window, rows, w.controlFont);
}

void createAdvancedPanel() {
  MainWindow& w = mainWindow;
  const ControlRow rows[] = {
      {"BUTTON", "Advanced Options", BS_GROUPBOX | WS_GROUP, 152, 8, 257, 257, &w.advancedGroup},
      {"BUTTON", "Replace Game Name with Filename", BS_AUTOCHECKBOX | WS_TABSTOP, 160, 24, 241, 17, &w.delNameCheck},
      {"BUTTON", "Remove Bottom Row of Terrain", BS_AUTOCHECKBOX | WS_TABSTOP, 160, 40, 241, 17, &w.trimMtxmCheck},
      {"BUTTON", "Remove Single Player Actions", BS_AUTOCHECKBOX | WS_TABSTOP, 160, 56, 241, 17, &w.delSpActsCheck},
      {"BUTTON", "File Manager", BS_GROUPBOX | WS_GROUP, 160, 72, 241, 185, &w.fileManagerGroup},
      {"LISTBOX", "",
       WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_SORT | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT |
           LBS_EXTENDEDSEL,
       168, 88, 225, 93, &w.fileList},
      {"BUTTON", "File Properties", BS_GROUPBOX | WS_GROUP, 168, 186, 225, 63, &w.filePropertiesGroup},
      {"STATIC", "MPQ Compression:", 0, 176, 202, 121, 17, &w.compressionLabel},
      {"BUTTON", "Compress WAV File", BS_AUTOCHECKBOX | WS_DISABLED | WS_TABSTOP, 176, 225, 209, 17,
       &w.waveConvertCheck},
      {"COMBOBOX", "", WS_DISABLED | WS_TABSTOP | CBS_DROPDOWNLIST, 304, 200, 81, 91, &w.compressionCombo},
  };
  createControls(w.window, rows, w.controlFont);
  setCheck(w.delNameCheck, session.choices.options.DelName == 1);
  setCheck(w.trimMtxmCheck, session.choices.options.TrimMTXM == 1);
  setCheck(w.delSpActsCheck, session.choices.options.DelSPActs == 1);
}

void createStatsPanel() {
  MainWindow& w = mainWindow;
  const ControlRow rows[] = {
      {"BUTTON", "Statistics", BS_GROUPBOX | WS_GROUP, 152, 8, 337, 257, &w.statsGroup},
      {"EDIT", "",
       WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_READONLY, 160, 24, 321, 233,
       &w.reportBox},
  };
  createControls(w.window, rows, w.controlFont);
  SendMessageA(w.reportBox, WM_SETFONT, reinterpret_cast<WPARAM>(w.reportFont), TRUE);
}

int checkedAsOption(HWND box) { return checkState(box) == BST_CHECKED ? 1 : 0; }

// The desktop of an open job: the open dialog was answered on the window's thread before the job
// started (`chosen`, none when it was cancelled); every other call goes on to the window's
// thread, and the messages are counted.
class OpenJobDesktop final : public Desktop {
public:
  OpenJobDesktop(Desktop& windowThread, std::optional<OpenFileAnswer> chosen)
      : inner_(windowThread), chosen_(std::move(chosen)) {}
  unsigned messages = 0;

  MessageAnswer showMessage(const Message& message) override {
    ++messages;
    return inner_.showMessage(message);
  }
  bool askYesNo(const Question& question) override {
    ++messages;
    return inner_.askYesNo(question);
  }
  std::optional<OpenFileAnswer> chooseFileToOpen(const OpenFileRequest&) override { return chosen_; }
  std::optional<std::string> chooseFileToSave(const SaveFileRequest& request) override {
    return inner_.chooseFileToSave(request);
  }
  std::optional<std::string> chooseFolder(const FolderRequest& request) override {
    return inner_.chooseFolder(request);
  }
  bool fileChosen() const { return chosen_.has_value(); }
  std::string chosenPath() const { return chosen_ ? chosen_->path : std::string(); }

private:
  Desktop& inner_;
  std::optional<OpenFileAnswer> chosen_;
};

// What an open job shares between the window's thread and its own: made on the window's thread,
// kept alive by both steps of the job.
struct OpenJob {
  explicit OpenJob(std::optional<OpenFileAnswer> chosen)
      : toWindow(desktop(), mainWindow.window), jobDesktop(toWindow, std::move(chosen)) {}
  WindowThreadDesktop toWindow;
  OpenJobDesktop jobDesktop;
  bool opened = false;
};

struct SaveJob {
  SaveJob() : toWindow(desktop(), mainWindow.window) {}
  WindowThreadDesktop toWindow;
  SaveOutcome outcome;
};

void showOpenOutcome(const OpenJob& job) {
  if (job.opened) {
    showMapControls();
  } else if (job.jobDesktop.fileChosen() && job.jobDesktop.messages == 0) {
    // The core stays silent about a file that is no map archive; the user still learns why
    // nothing opened.
    showMessage("Could not open " + job.jobDesktop.chosenPath() + ":\nit is not a map archive that can be read.", "Error!",
                MessageIcon::Error);
  }
  // Whether or not the new map opened, the previous one is gone: the list shows what is open now.
  if (mainWindow.advancedPanelState != kPanelNeverShown) fillFileList();
  if (mainWindow.mapControlsCreated) showGameChoices();
}

// `chosen` is the open dialog's answer, or none when it was cancelled (the core then says so).
void runOpenCommand(std::optional<OpenFileAnswer> chosen) {
  auto state = std::make_shared<OpenJob>(std::move(chosen));
  startJob(
      JobKind::Open, state->jobDesktop, [state] { state->opened = openMapCommand(session); },
      [state] { showOpenOutcome(*state); });
}

// Creates the statistics panel hidden, when it was never shown: a save does it before it starts,
// so that its outcome shows at once when it ends.
void prepareStatsPanel() {
  MainWindow& w = mainWindow;
  if (w.statsPanelState != kPanelNeverShown) return;
  createStatsPanel();
  showAll(statsPanelControls(), SW_HIDE);
  w.statsPanelState = kPanelHidden;
}

// The report goes into the statistics box before the panel is shown, so that the box paints it
// once and whole, from its first line and column.
void showSaveOutcome(const SaveOutcome& outcome) {
  MainWindow& w = mainWindow;
  if (outcome.result != SaveResult::Saved) return;  // the command has said why
  prepareStatsPanel();
  setText(w.reportBox, outcome.report);
  SendMessageA(w.reportBox, EM_SETSEL, 0, 0);
  SendMessageA(w.reportBox, EM_SCROLLCARET, 0, 0);
  if (w.statsPanelState != kPanelShown) toggleStatsPanel();
  else redrawAll();
}

void onClick(HWND control) {
  MainWindow& w = mainWindow;
  if (!control) return;
  if (control == w.meleeRadio || control == w.useMapSettingsRadio) {
    session.choices.game.gameType = control == w.meleeRadio ? GameType::Melee : GameType::UseMapSettings;
    applyChoiceRules(session.choices.game);
    showGameChoices();
  } else if (control == w.compatibilityRadios[0] || control == w.compatibilityRadios[1] ||
             control == w.compatibilityRadios[2]) {
    for (Compatibility c : kCompatibilities)
      if (control == w.compatibilityRadios[compatibilityIndex(c)]) session.choices.game.compatibility = c;
  } else if (control == w.openButton) {
    openMapFromDialog();
  } else if (control == w.optionsButton) {
    runOptionsWindow();
  } else if (control == w.saveButton) {
    saveMapFromDialog();
  } else if (control == w.advancedButton) {
    toggleAdvancedPanel();
  } else if (control == w.statsButton) {
    toggleStatsPanel();
  } else if (control == w.waveConvertCheck) {
    applyWaveConvertChoice();
  } else if (control == w.delNameCheck) {
    session.choices.options.DelName = checkedAsOption(control);
  } else if (control == w.trimMtxmCheck) {
    session.choices.options.TrimMTXM = checkedAsOption(control);
  } else if (control == w.delSpActsCheck) {
    session.choices.options.DelSPActs = checkedAsOption(control);
  }
}

void onDroppedFiles(HDROP drop) {
  // The first file dropped is opened; a map tool opens one map at a time.
  const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
  std::wstring path(length + 1, L'\0');
  const UINT copied = length > 0 ? DragQueryFileW(drop, 0, path.data(), length + 1) : 0;
  DragFinish(drop);
  if (copied == 0) return;
  path.resize(copied);
  openMapFile(narrow(path));
}

}  // namespace

bool answerColourRequest(UINT message, WPARAM deviceContext, LRESULT& brush) {
  const bool form = message == WM_CTLCOLORBTN || message == WM_CTLCOLORSTATIC;
  const bool input = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
  if (!form && !input) return false;
  HDC dc = reinterpret_cast<HDC>(deviceContext);
  SetBkColor(dc, form ? session.settings.FormBG : session.settings.InputBG);
  SetTextColor(dc, form ? session.settings.FormFG : session.settings.InputFG);
  brush = reinterpret_cast<LRESULT>(form ? mainWindow.formBrush : mainWindow.inputBrush);
  return true;
}

SIZE layoutWindowSize(Layout layout) {
  const RECT& frame = mainWindow.frameOffsets;
  return {layout.width + frame.right - frame.left, layout.height + frame.bottom - frame.top};
}

void waitForAnimation() {
  if (!animationThread) return;
  // The thread resizes a window this thread owns: its SetWindowPos waits until this thread
  // handles what it sends, so wait while handling sent messages.
  for (;;) {
    const DWORD woken = MsgWaitForMultipleObjects(1, &animationThread, FALSE, 10000, QS_SENDMESSAGE);
    if (woken != WAIT_OBJECT_0 + 1) break;  // ended, or (never expected) 10 s without a step
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  CloseHandle(animationThread);
  animationThread = nullptr;
}

void animateWindowSize(Layout layout, bool onThread) {
  const SIZE size = layoutWindowSize(layout);
  const unsigned number = animationNumber.fetch_add(1) + 1;
  animationState.store(kAnimationStarting);
  // The running animation sees the new number at its next step and ends; wait for it, so that
  // no late step of it lands after this one's.
  waitForAnimation();
  const AnimationTarget target{static_cast<int>(size.cx), static_cast<int>(size.cy), number};
  if (onThread) {
    animationThread = CreateThread(nullptr, 0, animationThreadMain, packTarget(target), 0, nullptr);
    if (animationThread) return;
  }
  runAnimation(target);  // shrinking, or no thread could be made
}

bool registerWindowClasses(HINSTANCE instance) {
  MainWindow& w = mainWindow;
  w.controlFont = static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT));
  w.reportFont = static_cast<HFONT>(GetStockObject(ANSI_FIXED_FONT));
  w.formBrush = CreateSolidBrush(session.settings.FormBG);
  w.inputBrush = CreateSolidBrush(session.settings.InputBG);

  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = mainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(100));
  windowClass.hIconSm = windowClass.hIcon;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = w.formBrush;
  windowClass.lpszClassName = kMainWindowClass;
  if (!RegisterClassExA(&windowClass)) return false;

  windowClass.lpfnWndProc = optionsWindowProc;
  windowClass.hIcon = nullptr;
  windowClass.hIconSm = nullptr;
  windowClass.lpszClassName = kOptionsWindowClass;
  return RegisterClassExA(&windowClass) != 0;
}

HWND createMainWindow(HINSTANCE instance, int showCommand) {
  MainWindow& w = mainWindow;
  RECT frame{0, 0, 0, 0};
  AdjustWindowRect(&frame, kMainWindowStyle, FALSE);
  w.frameOffsets = frame;
  const SIZE size = layoutWindowSize(kStartupLayout);
  // Placed where a window of the advanced layout would be centred.
  const int x = (GetSystemMetrics(SM_CXSCREEN) - kAdvancedLayout.width) / 2 + frame.left;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - kAdvancedLayout.height) / 2;
  w.window = CreateWindowExA(0, kMainWindowClass, kMainWindowTitle, kMainWindowStyle, x, y, size.cx, size.cy,
                             nullptr, nullptr, instance, nullptr);
  if (!w.window) return nullptr;
  ShowWindow(w.window, showCommand);
  const ControlRow rows[] = {
      {"BUTTON", "&Open Map", WS_TABSTOP | BS_PUSHBUTTON, 8, 8, 65, 25, &w.openButton},
      {"BUTTON", "O&ptions", WS_TABSTOP | BS_PUSHBUTTON, 80, 8, 65, 25, &w.optionsButton},
  };
  createControls(w.window, rows, w.controlFont);
  // Maps dropped on the window are opened as with "&Open Map".
  DragAcceptFiles(w.window, TRUE);
  return w.window;
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (LRESULT result; handleJobMessage(message, wParam, lParam, result)) return result;
  switch (message) {
    case WM_CLOSE:
      if (putOffCloseUntilJobEnds()) return 0;
      break;
    case WM_DESTROY:
      waitForJob();  // a window destroyed by other means than closing still lets its job end
      PostQuitMessage(0);
      return 0;
    case kAnimationEndedMessage:
      redrawAll();
      return 0;
    case WM_COMMAND:
      // While a job runs the controls are disabled; a command sent all the same (by another
      // program, say) must not touch the map the job is working on.
      if (jobRunning()) return 0;
      switch (HIWORD(wParam)) {
        case BN_CLICKED:
          onClick(clicked(lParam));
          return 0;
        case LBN_SELCHANGE:  // the same code as CBN_SELCHANGE
          if (clicked(lParam) && clicked(lParam) == mainWindow.fileList) showFileProperties();
          else if (clicked(lParam) && clicked(lParam) == mainWindow.compressionCombo) applyCompressionChoice();
          return 0;
        default: break;
      }
      break;
    case WM_DROPFILES:
      if (jobRunning()) {
        DragFinish(reinterpret_cast<HDROP>(wParam));
        return 0;
      }
      onDroppedFiles(reinterpret_cast<HDROP>(wParam));
      return 0;
    default: break;
  }
  if (LRESULT brush; answerColourRequest(message, wParam, brush)) return brush;
  return DefWindowProcA(window, message, wParam, lParam);
}

void openMapFromDialog() {
  if (jobRunning()) return;
  std::optional<OpenFileAnswer> chosen = desktop().chooseFileToOpen(openMapRequest(session.settings));
  if (chosen && chosen->path.empty()) chosen.reset();
  runOpenCommand(std::move(chosen));
}

void openMapFile(const std::string& path) {
  if (jobRunning()) return;
  const bool bare = path.size() >= 4 && _stricmp(path.c_str() + path.size() - 4, ".chk") == 0;
  runOpenCommand(OpenFileAnswer{path, bare ? 1 : 0});
}

void saveMapFromDialog() {
  if (jobRunning()) return;
  prepareStatsPanel();
  auto state = std::make_shared<SaveJob>();
  startJob(
      JobKind::Save, state->toWindow, [state] { state->outcome = saveMapCommand(session, gameData); },
      [state] { showSaveOutcome(state->outcome); });
}

void showMapControls() {
  MainWindow& w = mainWindow;
  if (w.mapControlsCreated) {
    setText(w.fileSizeLabel, fileSizeText());
  } else {
    createMapControls();
    animateWindowSize(kMapLayout, true);
    w.mapControlsCreated = true;
  }
  invalidate();
}

void showGameChoices() {
  MainWindow& w = mainWindow;
  if (!w.mapControlsCreated) return;
  setCheck(w.meleeRadio, session.choices.game.gameType == GameType::Melee);
  setCheck(w.useMapSettingsRadio, session.choices.game.gameType != GameType::Melee);
  for (Compatibility c : kCompatibilities) {
    setCheck(w.compatibilityRadios[compatibilityIndex(c)], session.choices.game.compatibility == c);
    EnableWindow(w.compatibilityRadios[compatibilityIndex(c)], session.choices.game.allowed[compatibilityIndex(c)] ? TRUE : FALSE);
  }
}

void toggleAdvancedPanel() {
  MainWindow& w = mainWindow;
  if (w.advancedPanelState == kPanelShown) {
    animateWindowSize(kMapLayout, false);
    showAll(advancedPanelControls(), SW_HIDE);
    setText(w.advancedButton, "Advanced Options >>");
    w.advancedPanelState = kPanelHidden;
    invalidate();
    return;
  }
  if (w.advancedPanelState == kPanelNeverShown) {
    createAdvancedPanel();
    w.advancedPanelState = kPanelShown;
    fillFileList();
  } else {
    showAll(advancedPanelControls(), SW_SHOWNA);
    w.advancedPanelState = kPanelShown;
  }
  if (w.statsPanelState == kPanelShown) toggleStatsPanel();
  setText(w.advancedButton, "Advanced Options <<");
  animateWindowSize(kAdvancedLayout, true);
  invalidate();
}

void toggleStatsPanel() {
  MainWindow& w = mainWindow;
  if (w.statsPanelState == kPanelShown) {
    animateWindowSize(kMapLayout, false);
    showAll(statsPanelControls(), SW_HIDE);
    setText(w.statsButton, "S&tats >>");
    w.statsPanelState = kPanelHidden;
    invalidate();
    return;
  }
  if (w.statsPanelState == kPanelNeverShown) {
    createStatsPanel();
  } else {
    showAll(statsPanelControls(), SW_SHOWNA);
  }
  w.statsPanelState = kPanelShown;
  if (w.advancedPanelState == kPanelShown) toggleAdvancedPanel();
  setText(w.statsButton, "S&tats <<");
  animateWindowSize(kStatisticsLayout, true);
  invalidate();
}

}  // namespace shrinko2::ui
