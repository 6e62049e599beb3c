#include "ui/background_job.h"

#include "settings/settings.h"
#include "ui/main_window.h"

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace shrinko2::ui {

namespace {

constexpr UINT_PTR kStripTimer = 1;
// How fast the bar sweeps across the strip, in pixels a second.
constexpr DWORD kSweepPixelsPerSecond = 100;

struct Job {
  JobKind kind = JobKind::Open;
  HWND window = nullptr;
  std::function<void()> work;
  std::function<void()> shown;
  Desktop* previousDesktop = nullptr;
  HANDLE ended = nullptr;  // set by the job's thread when its work has returned
  std::thread thread;
  std::vector<HWND> disabled;  // the controls the job disabled, to enable again
  std::vector<HWND> covered;   // the controls under the strip, hidden meanwhile
  HWND focus = nullptr;
  HWND strip = nullptr;
  DWORD startTick = 0;
  int windowPriority = THREAD_PRIORITY_NORMAL;  // of the window's thread before the job
  bool closeRequested = false;
  std::string failure;  // what the work threw, if it did
};

std::unique_ptr<Job> job;

// The request the job's thread is sending, if any. The window answers only this one: a
// kJobRequestMessage from anywhere else (another program can send any message) is ignored.
std::atomic<const std::function<void()>*> pendingRequest{nullptr};

const char* jobCaption(JobKind kind) { return kind == JobKind::Save ? "Saving map" : "Opening map"; }

std::string stripText(const Job& j) {
  const DWORD seconds = (GetTickCount() - j.startTick) / 1000;
  return std::string(jobCaption(j.kind)) + (j.closeRequested ? ", then closing" : "") + "...  " +
         std::to_string(seconds) + " s";
}

void updateStrip() {
  if (!job || !job->strip) return;
  SetWindowTextA(job->strip, stripText(*job).c_str());
}

// The strip: the input colours, a bar that sweeps from left to right (the work's length is not
// known beforehand), a frame, and the text centred, in the highlight's text colour over the bar.
void paintStrip(HWND strip, HDC dc) {
  RECT area{};
  GetClientRect(strip, &area);
  FillRect(dc, &area, mainWindow.inputBrush);
  const int width = area.right - area.left;
  const int block = std::max(8, width / 4);
  const DWORD elapsed = job ? GetTickCount() - job->startTick : 0;
  const int offset = static_cast<int>((elapsed * kSweepPixelsPerSecond / 1000) % static_cast<DWORD>(width + block));
  const RECT bar{std::max(area.left, area.left - block + offset), area.top,
                 std::min(area.right, area.left + offset), area.bottom};
  if (bar.right > bar.left) FillRect(dc, &bar, GetSysColorBrush(COLOR_HIGHLIGHT));

  char text[128] = {};
  GetWindowTextA(strip, text, sizeof text);
  RECT textArea = area;
  const int saved = SaveDC(dc);
  SelectObject(dc, mainWindow.controlFont);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, session.settings.InputFG);
  ExcludeClipRect(dc, bar.left, bar.top, bar.right, bar.bottom);
  DrawTextA(dc, text, -1, &textArea, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  RestoreDC(dc, saved);
  if (bar.right > bar.left) {
    const int again = SaveDC(dc);
    SelectObject(dc, mainWindow.controlFont);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    IntersectClipRect(dc, bar.left, bar.top, bar.right, bar.bottom);
    DrawTextA(dc, text, -1, &textArea, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    RestoreDC(dc, again);
  }
  FrameRect(dc, &area, GetSysColorBrush(COLOR_WINDOWFRAME));
}

LRESULT CALLBACK stripProc(HWND strip, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(strip, &paint);
      paintStrip(strip, dc);
      EndPaint(strip, &paint);
      return 0;
    }
    case WM_ERASEBKGND: return 1;  // the paint covers every pixel
    case WM_SETTEXT: {
      const LRESULT result = DefWindowProcA(strip, message, wParam, lParam);
      InvalidateRect(strip, nullptr, FALSE);
      return result;
    }
    default: return DefWindowProcA(strip, message, wParam, lParam);
  }
}

// The strip's window class, registered on first use.
bool registerStripClass() {
  static bool registered = false;
  if (registered) return true;
  WNDCLASSEXA stripClass{};
  stripClass.cbSize = sizeof stripClass;
  stripClass.lpfnWndProc = stripProc;
  stripClass.hInstance = GetModuleHandleA(nullptr);
  stripClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  stripClass.lpszClassName = kProgressStripClass;
  registered = RegisterClassExA(&stripClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  return registered;
}

// For tests only: the least time a job takes, from kTestJobMillisecondsVariable (0 when unset or
// not a number), so that what a tool checks while a job runs does not hang on the machine's speed.
DWORD testJobMilliseconds() {
  const char* text = std::getenv(kTestJobMillisecondsVariable);
  if (!text) return 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  return end != text && *end == '\0' ? static_cast<DWORD>(std::min(value, 60000UL)) : 0;
}

void runWork(Job& j) {
  // The work yields to the window's thread: on a busy machine the work waits, not the window.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  const DWORD began = GetTickCount();
  try {
    j.work();
  } catch (const std::exception& e) {
    j.failure = e.what();
  } catch (...) {
    j.failure = "an unexpected error";
  }
  const DWORD least = testJobMilliseconds();
  if (const DWORD took = GetTickCount() - began; took < least) Sleep(least - took);
  SetEvent(j.ended);
  PostMessageA(j.window, kJobEndedMessage, 0, 0);
}

// The window's side of a job's end: the thread is joined, the window is as before the job, and
// the outcome is shown, or a close asked for meanwhile is carried out.
void finishJob() {
  std::unique_ptr<Job> ending = std::move(job);
  if (ending->thread.joinable()) ending->thread.join();
  CloseHandle(ending->ended);
  installDesktop(ending->previousDesktop);
  SetThreadPriority(GetCurrentThread(), ending->windowPriority);
  KillTimer(ending->window, kStripTimer);
  if (ending->strip) DestroyWindow(ending->strip);
  for (HWND control : ending->covered) ShowWindow(control, SW_SHOWNA);
  for (HWND control : ending->disabled)
    if (IsWindow(control)) EnableWindow(control, TRUE);
  DragAcceptFiles(ending->window, TRUE);
  if (ending->focus && IsWindow(ending->focus)) SetFocus(ending->focus);
  if (!ending->failure.empty())
    showMessage(std::string(ending->kind == JobKind::Save ? "The map could not be saved: " : "The map could not be opened: ") +
                    ending->failure + ".",
                "Error!", MessageIcon::Error, DialogOwner::MainWindow);
  // A window that was asked to close meanwhile closes now: there is nobody to show the outcome
  // to (what went wrong was said while the job ran).
  if (ending->closeRequested) DestroyWindow(ending->window);
  else if (ending->shown) ending->shown();
}

}  // namespace

WindowThreadDesktop::WindowThreadDesktop(Desktop& inner, HWND window)
    : inner_(inner), window_(window), windowThread_(GetWindowThreadProcessId(window, nullptr)) {}

void WindowThreadDesktop::onWindowThread(const std::function<void()>& call) {
  if (GetCurrentThreadId() == windowThread_) {
    call();
    return;
  }
  pendingRequest.store(&call);
  SendMessageA(window_, kJobRequestMessage, 0, reinterpret_cast<LPARAM>(&call));
  pendingRequest.store(nullptr);
}

MessageAnswer WindowThreadDesktop::showMessage(const Message& message) {
  MessageAnswer answer = MessageAnswer::Ok;
  onWindowThread([&] { answer = inner_.showMessage(message); });
  return answer;
}

bool WindowThreadDesktop::askYesNo(const Question& question) {
  bool yes = false;
  onWindowThread([&] { yes = inner_.askYesNo(question); });
  return yes;
}

std::optional<OpenFileAnswer> WindowThreadDesktop::chooseFileToOpen(const OpenFileRequest& request) {
  std::optional<OpenFileAnswer> answer;
  onWindowThread([&] { answer = inner_.chooseFileToOpen(request); });
  return answer;
}

std::optional<std::string> WindowThreadDesktop::chooseFileToSave(const SaveFileRequest& request) {
  std::optional<std::string> answer;
  onWindowThread([&] { answer = inner_.chooseFileToSave(request); });
  return answer;
}

std::optional<std::string> WindowThreadDesktop::chooseFolder(const FolderRequest& request) {
  std::optional<std::string> answer;
  onWindowThread([&] { answer = inner_.chooseFolder(request); });
  return answer;
}

bool startJob(JobKind kind, Desktop& jobDesktop, std::function<void()> work, std::function<void()> shown) {
  HWND window = mainWindow.window;
  if (job || !window) return false;
  auto started = std::make_unique<Job>();
  Job& j = *started;
  j.kind = kind;
  j.window = window;
  j.work = std::move(work);
  j.shown = std::move(shown);
  j.ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!j.ended) return false;
  j.startTick = GetTickCount();

  // Every control is disabled (the keyboard focus, if one had it, goes back to it afterwards).
  HWND focus = GetFocus();
  if (focus && IsChild(window, focus)) j.focus = focus;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM list) -> BOOL {
        if (IsWindowEnabled(child)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&j.disabled));
  for (HWND control : j.disabled) EnableWindow(control, FALSE);
  DragAcceptFiles(window, FALSE);

  const RECT place = mainWindow.mapControlsCreated ? kStripOverLabel : kStripOverButtons;
  if (mainWindow.mapControlsCreated) j.covered = {mainWindow.fileSizeLabel};
  else j.covered = {mainWindow.openButton, mainWindow.optionsButton};
  for (HWND control : j.covered) ShowWindow(control, SW_HIDE);
  registerStripClass();
  j.strip = CreateWindowExA(0, kProgressStripClass, stripText(j).c_str(), WS_CHILD | WS_VISIBLE, place.left,
                            place.top, place.right - place.left, place.bottom - place.top, window, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
  SetTimer(window, kStripTimer, kStripTickMs, nullptr);
  j.previousDesktop = installDesktop(&jobDesktop);
  // The save compresses on every core: while it does, the window's thread is served first, so
  // that a busy machine makes the work wait, not the window.
  j.windowPriority = GetThreadPriority(GetCurrentThread());
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);

  job = std::move(started);
  try {
    j.thread = std::thread([&j] { runWork(j); });
  } catch (const std::system_error&) {
    // No thread: the window goes back to what it was, and nothing was done.
    SetEvent(j.ended);
    j.shown = nullptr;
    finishJob();
    return false;
  }
  return true;
}

bool jobRunning() { return job != nullptr; }

void waitForJob() {
  bool quit = false;
  WPARAM quitCode = 0;
  while (job) {
    HANDLE ended = job->ended;
    const DWORD woken = MsgWaitForMultipleObjects(1, &ended, FALSE, INFINITE, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0) {
      finishJob();
      break;
    }
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        quitCode = message.wParam;
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
}

bool handleJobMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case kJobEndedMessage:
      // A late copy (the job already finished by waitForJob) finds no job or another one.
      if (job && WaitForSingleObject(job->ended, 0) == WAIT_OBJECT_0) finishJob();
      result = 0;
      return true;
    case kJobRequestMessage: {
      const auto* call = reinterpret_cast<const std::function<void()>*>(lParam);
      if (job && call && call == pendingRequest.load()) (*call)();
      result = 0;
      return true;
    }
    case WM_TIMER:
      if (wParam != kStripTimer) return false;
      updateStrip();
      result = 0;
      return true;
    default: return false;
  }
}

bool putOffCloseUntilJobEnds() {
  if (!job) return false;
  job->closeRequested = true;
  updateStrip();
  return true;
}

HWND jobProgressStrip() { return job ? job->strip : nullptr; }

std::string jobProgressText() { return job ? stripText(*job) : std::string(); }

}  // namespace shrinko2::ui
