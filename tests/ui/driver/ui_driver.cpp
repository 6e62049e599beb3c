// Drives the real desktop program from outside, as a person at the screen would: finds its
// windows by class, clicks buttons by caption, fills the save dialog, reads message boxes.
// scripts/test.sh runs it under Wine beside Shrinko2.exe and takes the screenshots.
//
//   ui_driver wait CLASS WIDTH HEIGHT      waits (20 s at most) for a shown window of CLASS whose
//                                          client area is WIDTH x HEIGHT; prints its screen
//                                          rectangle as "X Y WIDTH HEIGHT"
//   ui_driver click CLASS CAPTION          clicks the button CAPTION of the window of CLASS
//   ui_driver save PATH                    clicks "&Save Map" and answers the save dialog with PATH
//   ui_driver close CLASS                  closes the window of CLASS
//   ui_driver probe-save PATH              saves as `save` does, then, until the save has ended
//                                          (its button is enabled again), sends the main window
//                                          a message every 10 ms (SendMessageTimeout) and times
//                                          each answer: fails when one takes longer than 100 ms,
//                                          when a control is enabled while the save runs, or when
//                                          the save ended before the first probe. Prints the
//                                          number of probes and the slowest answer.
//   ui_driver wait-progress CAPTION        waits for the progress strip whose text begins with
//                                          CAPTION, once it has counted a second, with no
//                                          dialog open; prints the main window's screen rectangle
//   ui_driver close-during-save PATH       saves as `save` does and closes the main window
//                                          while the save runs
//   ui_driver no-data PROGRAM              starts PROGRAM, expects the "Could not load Data.mpq"
//                                          box and no main window, presses OK and expects exit 1
//
// Exit status 0 when the step did what it says, 1 otherwise (with a line on standard error).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kWaitMs = 20000;
constexpr DWORD kPollMs = 50;

int fail(const std::string& text) {
  std::fprintf(stderr, "ui_driver: %s\n", text.c_str());
  return 1;
}

std::string textOf(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

HWND findShown(const char* windowClass) {
  HWND window = FindWindowA(windowClass, nullptr);
  return window && IsWindowVisible(window) ? window : nullptr;
}

// The child of `parent` whose caption is `caption`.
HWND findChild(HWND parent, const std::string& caption) {
  struct Search {
    const std::string* caption;
    HWND found;
  } search{&caption, nullptr};
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (textOf(child) != *s->caption) return TRUE;
        s->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A dialog box ("#32770") titled `title` that belongs to process `process` (any when 0).
HWND findDialog(const char* title, DWORD process) {
  for (HWND w = FindWindowExA(nullptr, nullptr, "#32770", nullptr); w; w = FindWindowExA(nullptr, w, "#32770", nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if ((process == 0 || owner == process) && (!title || textOf(w) == title) && IsWindowVisible(w)) return w;
  }
  return nullptr;
}

template <typename Found>
auto waitFor(Found found) -> decltype(found()) {
  for (DWORD waited = 0; waited < kWaitMs; waited += kPollMs) {
    if (auto result = found()) return result;
    Sleep(kPollMs);
  }
  return found();
}

int waitLayout(const char* windowClass, int width, int height) {
  HWND window = waitFor([&]() -> HWND {
    HWND w = findShown(windowClass);
    RECT client{};
    if (!w || !GetClientRect(w, &client) || client.right != width || client.bottom != height) return nullptr;
    return w;
  });
  if (!window) {
    HWND w = findShown(windowClass);
    RECT client{};
    if (w) GetClientRect(w, &client);
    return fail(std::string("no window of class ") + windowClass + " with a client area of " + std::to_string(width) +
                "x" + std::to_string(height) + (w ? " (it has " + std::to_string(client.right) + "x" +
                                                        std::to_string(client.bottom) + ")"
                                                  : " (none found)"));
  }
  Sleep(300);  // the last step painted
  RECT rect{};
  GetWindowRect(window, &rect);
  std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  return 0;
}

int click(const char* windowClass, const std::string& caption) {
  HWND window = waitFor([&] { return findShown(windowClass); });
  if (!window) return fail(std::string("no window of class ") + windowClass);
  HWND button = findChild(window, caption);
  if (!button) return fail("no control \"" + caption + "\" in " + windowClass);
  // Posted: a click that opens a modal window does not return until that window closes.
  PostMessageA(button, BM_CLICK, 0, 0);
  return 0;
}

int save(const std::string& path) {
  if (click("Shrinko2", "&Save Map") != 0) return 1;
  HWND main = findShown("Shrinko2");
  DWORD process = 0;
  GetWindowThreadProcessId(main, &process);
  HWND dialog = waitFor([&] { return findDialog(nullptr, process); });
  if (!dialog) return fail("no save dialog");
  Sleep(500);
  // The file name box of the common dialog (cmb13, or edt1 in the older layout).
  if (!SetDlgItemTextA(dialog, 0x47C, path.c_str()) && !SetDlgItemTextA(dialog, 0x480, path.c_str()))
    return fail("the save dialog has no file name box");
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  // The dialog is gone when its window no longer exists, not when it is hidden: Wine, without a
  // window manager on the virtual display, waits up to 2 s after hiding a dialog for a withdrawal
  // no one confirms, on the program's window thread and before the dialog returns its answer. That
  // wait belongs to the dialog, not to the save that starts after it.
  if (!waitFor([&] { return findDialog(nullptr, process) == nullptr && !IsWindow(dialog) ? main : nullptr; }))
    return fail("the save dialog stayed open");
  return 0;
}

// The progress strip of the main window: the static control whose text begins with `caption`.
HWND findStrip(HWND main, const std::string& caption) {
  struct Search {
    const std::string* caption;
    HWND found;
  } search{&caption, nullptr};
  EnumChildWindows(
      main,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (textOf(child).rfind(*s->caption, 0) != 0 || !IsWindowVisible(child)) return TRUE;
        s->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The enabled children of `main` other than the progress strip (the one control a job shows).
std::string enabledControls(HWND main) {
  std::string names;
  EnumChildWindows(
      main,
      [](HWND child, LPARAM data) -> BOOL {
        const std::string text = textOf(child);
        if (IsWindowEnabled(child) && text.rfind("Saving map", 0) != 0) *reinterpret_cast<std::string*>(data) += " \"" + text + "\"";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&names));
  return names;
}

double millisecondsSince(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// One probe: the time the main window takes to answer WM_GETTEXT, in milliseconds; negative when
// it did not answer within 5 s.
double probe(HWND main) {
  char title[64] = {};
  DWORD_PTR answer = 0;
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  const LRESULT sent =
      SendMessageTimeoutA(main, WM_GETTEXT, sizeof title, reinterpret_cast<LPARAM>(title), SMTO_NORMAL, 5000, &answer);
  return sent ? millisecondsSince(start) : -1;
}

int probeSave(const std::string& path) {
  constexpr double kLimitMs = 100;
  HWND main = findShown("Shrinko2");
  HWND button = main ? findChild(main, "&Save Map") : nullptr;
  if (!main || !button) return fail("no main window with its save button");
  // The same probes with nothing running, for comparison: what the system itself takes.
  double idleWorst = 0;
  for (int i = 0; i < 100; ++i, Sleep(10)) idleWorst = std::max(idleWorst, probe(main));
  if (save(path) != 0) return 1;
  unsigned probes = 0, slow = 0, worstAt = 0;
  double worst = 0;
  int result = 0;
  while (!IsWindowEnabled(button)) {
    if (probes == 0) {
      const std::string enabled = enabledControls(main);
      if (!enabled.empty()) result = fail("controls enabled while the save runs:" + enabled);
    }
    const double took = probe(main);
    if (took < 0) return fail("the main window did not answer within 5 s");
    ++probes;
    slow += took > kLimitMs / 2 ? 1 : 0;
    if (took > worst) worstAt = probes;
    worst = std::max(worst, took);
    Sleep(10);
  }
  std::printf("probes: %u during the save, slowest answer %.1f ms (probe %u), %u over %.0f ms (idle, before the save: "
              "slowest %.1f ms)\n",
              probes, worst, worstAt, slow, kLimitMs / 2, idleWorst);
  if (probes == 0) result = fail("the save ended before the first probe: the map is too small to show anything");
  if (worst > kLimitMs) result = fail("an answer took " + std::to_string(worst) + " ms");
  if (!IsWindowEnabled(findChild(main, "&Open Map"))) result = fail("the controls were not enabled after the save");
  return result;
}

int waitProgress(const std::string& caption) {
  HWND main = waitFor([] { return findShown("Shrinko2"); });
  if (!main) return fail("no main window");
  DWORD process = 0;
  GetWindowThreadProcessId(main, &process);
  // The strip shows from the click on, before the save dialog appears: a strip that has counted a
  // second, with no dialog, is the save at work after the dialog.
  const auto stripAlone = [&]() -> HWND {
    HWND strip = findDialog(nullptr, process) == nullptr ? findStrip(main, caption) : nullptr;
    return strip && textOf(strip).find("  0 s") == std::string::npos ? strip : nullptr;
  };
  if (!waitFor(stripAlone)) return fail("no progress strip \"" + caption + "\"");
  Sleep(400);  // the bar has moved
  if (HWND dialog = findDialog(nullptr, process)) return fail("a dialog \"" + textOf(dialog) + "\" came up during the save");
  if (!findStrip(main, caption)) return fail("the progress strip \"" + caption + "\" went away within 0.4 s");
  RECT rect{};
  GetWindowRect(main, &rect);
  std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  return 0;
}

int closeDuringSave(const std::string& path) {
  if (save(path) != 0) return 1;
  HWND main = findShown("Shrinko2");
  HWND button = findChild(main, "&Save Map");
  if (!button || IsWindowEnabled(button)) return fail("the save was not running when the window was closed");
  PostMessageA(main, WM_CLOSE, 0, 0);
  return 0;
}

int close(const char* windowClass) {
  HWND window = findShown(windowClass);
  if (!window) return fail(std::string("no window of class ") + windowClass);
  PostMessageA(window, WM_CLOSE, 0, 0);
  return 0;
}

int noData(const std::string& program) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string commandLine = "\"" + program + "\"";
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return fail("cannot start " + program);
  HWND box = waitFor([&] { return findDialog("Error!", process.dwProcessId); });
  int result = 0;
  if (!box) {
    result = fail("no \"Error!\" message box");
  } else {
    std::string text;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM data) -> BOOL {
          char name[32] = {};
          GetClassNameA(child, name, sizeof name);
          if (_stricmp(name, "Static") == 0) *reinterpret_cast<std::string*>(data) += textOf(child);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    std::printf("message: %s\n", text.c_str());
    if (text.find("Could not load Data.mpq.") == std::string::npos ||
        text.find("Please make sure that Data.mpq is present.") == std::string::npos)
      result = fail("unexpected message text");
    if (FindWindowA("Shrinko2", nullptr)) result = fail("a main window was created");
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }
  if (WaitForSingleObject(process.hProcess, kWaitMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 99);
    result = fail("the program did not end");
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  std::printf("exit code: %lu\n", code);
  if (code != 1) result = fail("exit code " + std::to_string(code) + ", expected 1");
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "wait" && argc == 5) return waitLayout(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (command == "click" && argc == 4) return click(argv[2], argv[3]);
  if (command == "save" && argc == 3) return save(argv[2]);
  if (command == "close" && argc == 3) return close(argv[2]);
  if (command == "no-data" && argc == 3) return noData(argv[2]);
  if (command == "probe-save" && argc == 3) return probeSave(argv[2]);
  if (command == "wait-progress" && argc == 3) return waitProgress(argv[2]);
  if (command == "close-during-save" && argc == 3) return closeDuringSave(argv[2]);
  return fail("usage: ui_driver wait CLASS WIDTH HEIGHT | click CLASS CAPTION | save PATH | close CLASS | no-data PROGRAM"
              " | probe-save PATH | wait-progress CAPTION | close-during-save PATH");
}
