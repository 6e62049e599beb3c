// Helpers of the desktop program's tests: they run in-process, on real windows, under Wine or
// Windows, and drive the windows with the messages a user's clicks produce.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace uitest {

// Handles every message waiting for this thread; settle also waits until the window's background
// job (opening, saving) and its resize animation have ended.
void pumpMessages();
void settle();

SIZE clientSize(HWND window);
// A control's rectangle in its parent's client coordinates: x, y, width, height.
RECT controlRect(HWND control);
std::string windowText(HWND window);
bool isVisible(HWND window);
bool isEnabled(HWND window);

// The check boxes, radio buttons, push buttons and labels among `window`'s visible children whose
// text does not fit them in the font they are drawn with, each as "text (needs N, has M pixels)".
// A label may wrap its words onto several lines; a button shows one line.
std::vector<std::string> clippedTexts(HWND window);

// A user's click on a button, check box or radio button; a job it starts has ended on return.
void click(HWND button);

// A folder of its own for each test, removed afterwards.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The UTF-8 path of `name` inside the folder, as the program keeps paths.
  std::string operator/(const std::string& name) const;

private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> readBytes(const std::string& utf8Path);
void writeBytes(const std::string& utf8Path, const std::vector<std::uint8_t>& bytes);

// The shared maps folder beside the checkout, as a Windows path ("Z:\..." under Wine); empty
// when it is absent.
std::string sharedMapsDir();

// A path of the build machine ("/work/..."), as this process can open it.
std::string hostPath(const std::string& path);

struct ProcessResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error
};
// Runs a program with arguments (each quoted as needed) and collects what it prints.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments);

// The Windows command-line program built beside these tests.
std::string cliProgram();

}  // namespace uitest
