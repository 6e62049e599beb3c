/*
 * Shows the program's questions, messages and file or folder pickers as Windows dialogs and turns
 * the results into the program's own answer types. Text is widened to UTF-16 on the way in, and
 * chosen paths are narrowed to UTF-8 on the way out. Opening and saving share one routine and
 * differ in their flags and in the Windows call made. One piece of state outlives a call: saving
 * records whether the chosen file already existed, and the next yes/no question consumes that
 * record.
 */
#include "ui/win32_desktop.h"

#include "ui/main_window.h"
#include "ui/wide_text.h"

#include "common/utf8_path.h"

#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace shrinko2::ui {

namespace {

// The common dialogs' path buffers: 260 characters, as every path the program keeps.
constexpr std::size_t kPathChars = MAX_PATH;

HWND ownerWindow(DialogOwner owner) {
  switch (owner) {
    case DialogOwner::MainWindow: return mainWindow.window;
    case DialogOwner::OptionsWindow: return optionsWindowHandle();
    case DialogOwner::None: break;
  }
  // Without an owner the dialog disables no window while it is up.
  return nullptr;
}

UINT iconFlags(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error: return MB_ICONERROR;
    case MessageIcon::Warning: return MB_ICONWARNING;
    case MessageIcon::Information: return MB_ICONINFORMATION;
    case MessageIcon::None: break;
  }
  return 0;
}

UINT buttonFlags(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::OkCancel: return MB_OKCANCEL;
    case MessageButtons::YesNo: return MB_YESNO;
    case MessageButtons::Ok: break;
  }
  return MB_OK;
}

// Reads up to the first null, so the buffer must hold a terminator; the callers fill theirs with
// zeros beforehand.
std::string pathFromBuffer(const std::vector<wchar_t>& buffer) { return narrow(buffer.data()); }

}  // namespace

std::wstring dialogFilterList(const std::vector<FileFilter>& filters) {
  std::wstring list;
  for (const FileFilter& filter : filters) {
    list += widen(filter.description);
    list += L'\0';
    list += widen(filter.pattern);
    list += L'\0';
  }
  // A second null in a row ends the list: "Maps" with "*.scx" becomes Maps\0*.scx\0\0.
  list += L'\0';
  return list;
}

bool Win32Desktop::askYesNo(const Question& question) {
  // The confirmation is good for one question: it is cleared whichever question comes next, so it
  // cannot answer a later one.
  const bool confirmed = replaceConfirmed_;
  replaceConfirmed_ = false;
  if (question.id == QuestionId::ReplaceExisting && confirmed) return true;
  return showMessage(Message{question.text, question.caption, question.icon, MessageButtons::YesNo, question.owner}) ==
         MessageAnswer::Yes;
}

MessageAnswer Win32Desktop::showMessage(const Message& message) {
  const int answer = MessageBoxW(ownerWindow(message.owner), widen(message.text).c_str(),
                                 widen(message.caption).c_str(), iconFlags(message.icon) | buttonFlags(message.buttons));
  switch (answer) {
    // A box with just an OK button has no cancel answer to give, so being dismissed counts as Ok.
    case IDCANCEL: return message.buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
    case IDYES: return MessageAnswer::Yes;
    case IDNO: return MessageAnswer::No;
    default: return MessageAnswer::Ok;
  }
}

namespace {

// Runs the open (save false) or save dialog; the chosen path and the filter selected, or none.
std::optional<OpenFileAnswer> runFileDialog(const std::vector<FileFilter>& filterList, int initialFilter,
                                            const std::string& initialDirectory, DialogOwner owner, DWORD flags,
                                            bool save) {
  std::vector<wchar_t> path(kPathChars, L'\0');
  // The dialog structure keeps bare pointers into these strings, so they are named locals that
  // live until the call returns.
  const std::wstring filters = dialogFilterList(filterList);
  const std::wstring initialDir = widen(initialDirectory);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = ownerWindow(owner);
  dialog.lpstrFilter = filters.c_str();
  // Windows counts filters from 1 and the program from 0: initial filter 0 is passed as 1, and a
  // returned 2 becomes 1.
  dialog.nFilterIndex = static_cast<DWORD>(initialFilter + 1);
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
  dialog.Flags = OFN_EXPLORER | flags;
  // Cancelling and a dialog that fails both end here as no choice.
  if (!(save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog))) return std::nullopt;
  return OpenFileAnswer{pathFromBuffer(path), static_cast<int>(dialog.nFilterIndex) - 1};
}

}  // namespace

std::optional<OpenFileAnswer> Win32Desktop::chooseFileToOpen(const OpenFileRequest& request) {
  return runFileDialog(request.filters, request.initialFilter, request.initialDir, request.owner,
                       OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, false);
}

std::optional<std::string> Win32Desktop::chooseFileToSave(const SaveFileRequest& request) {
  // The folder must exist, a read-only file is refused, and overwriting is confirmed first.
  std::optional<OpenFileAnswer> chosen =
      runFileDialog(request.filters, request.initialFilter, request.initialDir, request.owner,
                    OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN, true);
  // Cleared before the cancel check, so a cancelled dialog leaves no earlier confirmation behind.
  replaceConfirmed_ = false;
  if (!chosen) return std::nullopt;
  // OFN_OVERWRITEPROMPT: a file there when the dialog closed was confirmed by the user.
  std::error_code ec;
  // If the check itself fails, exists gives false and the replace question is still asked.
  replaceConfirmed_ = std::filesystem::exists(pathFromUtf8(chosen->path), ec);
  return chosen->path;
}

std::optional<std::string> Win32Desktop::chooseFolder(const FolderRequest& request) {
  const std::wstring title = widen(request.title);
  BROWSEINFOW browse{};
  browse.hwndOwner = ownerWindow(request.owner);
  browse.lpszTitle = title.c_str();
  PIDLIST_ABSOLUTE picked = SHBrowseForFolderW(&browse);
  if (!picked) return std::nullopt;
  std::vector<wchar_t> path(kPathChars, L'\0');
  // Fails for a picked item that has no file system path.
  const bool ok = SHGetPathFromIDListW(picked, path.data());
  // The caller owns the returned item list; freeing it before testing the result covers both
  // outcomes.
  CoTaskMemFree(picked);
  if (!ok) return std::nullopt;
  return pathFromBuffer(path);
}

}  // namespace shrinko2::ui
