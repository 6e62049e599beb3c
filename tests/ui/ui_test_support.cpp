/*
 * Lets tests drive and measure real windows, handle files by UTF-8 path and run another program
 * while capturing its output. The tests run on the thread that owns the windows, so nothing posted
 * to them is handled until a helper pumps the queue; click and settle therefore wait for
 * background work first and pump last. Paths and arguments are widened before they reach the file
 * system or a new process, which keeps them independent of the ANSI code page.
 */
#include "ui_test_support.h"

#include "ui/background_job.h"
#include "ui/main_window.h"
#include "ui/wide_text.h"

#include <fstream>
#include <random>

namespace uitest {

using shrinko2::ui::narrow;
using shrinko2::ui::widen;

void pumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    // Skipping instead of stopping removes the quit message from the queue and still handles
    // whatever is waiting behind it.
    if (message.message == WM_QUIT) continue;  // from a test window's destruction
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// The job is waited for before the animation, so that a resize following from the job is covered
// too; the pump then handles what both left in the queue.
void settle() {
  shrinko2::ui::waitForJob();
  shrinko2::ui::waitForAnimation();
  pumpMessages();
}

SIZE clientSize(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

RECT controlRect(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  // GetWindowRect answers in screen coordinates. The rectangle is converted as two points, its
  // corners, from the screen (null) to the parent.
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

std::string windowText(HWND window) {
  const int length = GetWindowTextLengthA(window);
  // The extra character is room for the terminating null, which the resize drops again: "Options"
  // needs 8 characters and returns 7.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  GetWindowTextA(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::vector<std::string> clippedTexts(HWND window) {
  std::vector<std::string> clipped;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!isVisible(child)) continue;
    char className[32] = {};
    GetClassNameA(child, className, sizeof className);
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    const LONG kind = style & BS_TYPEMASK;
    const bool label = lstrcmpiA(className, "Static") == 0;
    const bool box = lstrcmpiA(className, "Button") == 0 &&
                     (kind == BS_AUTOCHECKBOX || kind == BS_CHECKBOX || kind == BS_AUTORADIOBUTTON ||
                      kind == BS_RADIOBUTTON);
    const bool push = lstrcmpiA(className, "Button") == 0 && (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON);
    const std::string text = windowText(child);
    // Other button styles, such as group boxes, and other classes are not measured.
    if ((!label && !box && !push) || text.empty()) continue;
    RECT client{};
    GetClientRect(child, &client);
    HDC dc = GetDC(child);
    // A fresh device context has the system font selected, so the control's own font must be
    // selected or the measurement would be of the wrong text size.
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(child, WM_GETFONT, 0, 0)));
    // The room the text has: a box's text starts after its square and a gap; a push button keeps
    // a margin of a few pixels on each side.
    const LONG room = client.right - (box ? GetSystemMetrics(SM_CXMENUCHECK) + 4 : push ? 6 : 0);
    // DT_CALCRECT draws nothing and only adjusts this rectangle. A wrapped label grows in height,
    // and in width only for a word wider than the room; a single line grows in width.
    RECT needed{0, 0, room, 0};
    DrawTextA(dc, text.c_str(), -1, &needed, DT_CALCRECT | (label ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, previous);
    ReleaseDC(child, dc);
    if (needed.right > room || needed.bottom > client.bottom)
      clipped.push_back(text + " (needs " + std::to_string(needed.right) + "x" + std::to_string(needed.bottom) +
                        ", has " + std::to_string(room) + "x" + std::to_string(client.bottom) + " pixels)");
  }
  return clipped;
}

// Reads the window's own style bit, where IsWindowVisible would also require every parent to be
// visible.
bool isVisible(HWND window) { return (GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE) != 0; }
bool isEnabled(HWND window) { return IsWindowEnabled(window) != 0; }

// BM_CLICK is sent, so the click's handler has run before the wait begins. Unlike settle, this
// does not wait for the resize animation.
void click(HWND button) {
  SendMessageA(button, BM_CLICK, 0, 0);
  shrinko2::ui::waitForJob();
  pumpMessages();
}

TempDir::TempDir() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() / ("shrinko2-ui-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a file that is still open from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::operator/(const std::string& name) const {
  return narrow((path_ / std::filesystem::path(widen(name))).wstring());
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<std::uint8_t> readBytes(const std::string& utf8Path) {
  std::ifstream in(std::filesystem::path(widen(utf8Path)), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& utf8Path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(std::filesystem::path(widen(utf8Path)), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string hostPath(const std::string& path) {
  // "/work/maps" becomes "Z:\work\maps"; a path without a leading slash is returned unchanged.
  if (path.empty() || path[0] != '/') return path;
  std::string windows = "Z:" + path;  // Wine shows the Unix root as drive Z:
  for (char& c : windows)
    if (c == '/') c = '\\';
  return windows;
}

std::string sharedMapsDir() {
  const std::string maps = hostPath(SHRINKO2_SHARED_DIR "/maps");
  const DWORD attributes = GetFileAttributesW(widen(maps).c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so it would pass the directory test if it were not
  // checked for separately.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  return maps;
}

std::string cliProgram() { return hostPath(SHRINKO2_CLI_EXE); }

namespace {

// Quotes one argument the way the C runtime splits a command line.
std::wstring quoted(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows: then each is doubled and one more escapes
    // the quote, so one backslash before a quote becomes three.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // Trailing backslashes are doubled, or the last one would escape the closing quote.
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments) {
  std::wstring commandLine = quoted(widen(program));
  for (const std::string& argument : arguments) commandLine += L" " + quoted(widen(argument));

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ProcessResult result;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
  // Only the write end is meant for the child, so the read end is made non-inheritable.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                      nullptr, &startup, &process);
  // The parent's copy must be closed before reading: while any write handle is open, ReadFile
  // would wait for more instead of reporting the end.
  CloseHandle(writeEnd);
  if (started) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) result.output.append(buffer, got);
    // Waiting comes after the output has been drained, since a child writing to a full pipe blocks
    // and would never exit. The limit is ten minutes.
    WaitForSingleObject(process.hProcess, 600000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.exitCode = static_cast<int>(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(readEnd);
  return result;
}

}  // namespace uitest
