// The one small interface through which the desktop program's commands ask the user something:
// a message box, a file to open, a file to save to, a folder. The windowed program answers with
// real dialogs, the tests record every call and answer from a script. The core asks nothing: it
// takes what it needs as arguments and returns what it has to say (map/notice.h), which the
// commands (ui/map_commands.h) show through this interface.
//
// Nothing here includes <windows.h>: everything is plain data, and the Win32 program maps it to
// MessageBoxA, GetOpenFileNameA, GetSaveFileNameA and SHBrowseForFolderA.
#pragma once

#include "map/notice.h"

#include <optional>
#include <string>
#include <vector>

namespace shrinko2 {

// Which window a dialog or message box belongs to. A box with an owner is modal to that window.
enum class DialogOwner { None, MainWindow, OptionsWindow };

enum class MessageButtons { Ok, OkCancel, YesNo };

enum class MessageAnswer { Ok, Cancel, Yes, No };

struct Message {
  std::string text;     // may hold line feeds; shown as they are
  std::string caption;
  MessageIcon icon = MessageIcon::None;
  MessageButtons buttons = MessageButtons::Ok;
  DialogOwner owner = DialogOwner::None;
};

// A Yes/No question (its ids are the core's, map/notice.h). A desktop whose save dialog has just
// asked whether to replace the file answers QuestionId::ReplaceExisting yes without asking again.
struct Question {
  QuestionId id = QuestionId::KeepScenario;
  std::string text;  // may hold line feeds
  std::string caption;
  MessageIcon icon = MessageIcon::Warning;
  DialogOwner owner = DialogOwner::None;
};

// One entry of a file dialog's type list, for example {"Raw Scenario (*.chk)", "*.chk"}.
// A pattern may hold several globs separated by ';'.
struct FileFilter {
  std::string description;
  std::string pattern;
};

struct OpenFileRequest {
  std::vector<FileFilter> filters;
  int initialFilter = 0;        // index into filters of the preselected entry
  std::string initialDir;       // empty: the desktop's own choice
  DialogOwner owner = DialogOwner::None;
  // The file must exist (and so its folder); every open dialog of the program asks for this.
};

struct OpenFileAnswer {
  std::string path;  // full path of the chosen file
  int filter = 0;    // index of the filter that was selected when the user confirmed
};

struct SaveFileRequest {
  std::vector<FileFilter> filters;
  int initialFilter = 0;
  std::string initialDir;
  DialogOwner owner = DialogOwner::None;
  // The folder must exist, a read-only file is refused, and the user confirms overwriting an
  // existing file before the dialog answers, where the dialog can. The save checks the chosen
  // target itself all the same (not every dialog makes these checks).
};

struct FolderRequest {
  std::string title;
  DialogOwner owner = DialogOwner::None;
};

class Desktop {
public:
  virtual ~Desktop() = default;

  // Shows a message and waits for the answer; with MessageButtons::Ok the answer is Ok.
  virtual MessageAnswer showMessage(const Message& message) = 0;

  // Shows the question with Yes and No buttons; true for Yes. Closing the box means No.
  virtual bool askYesNo(const Question& question) = 0;

  // Each returns none when the user cancels or the dialog fails.
  virtual std::optional<OpenFileAnswer> chooseFileToOpen(const OpenFileRequest& request) = 0;
  virtual std::optional<std::string> chooseFileToSave(const SaveFileRequest& request) = 0;
  virtual std::optional<std::string> chooseFolder(const FolderRequest& request) = 0;
};

// The process-wide desktop. Until one is installed, a headless one is used that writes each
// message to standard error (so no failure goes unseen) and cancels every dialog.
Desktop& desktop();

// Installs `implementation` (not owned; it must outlive its use) and returns the one it
// replaces. Passing nullptr restores the headless default.
Desktop* installDesktop(Desktop* implementation);

// Installs a desktop for the lifetime of the object and puts the previous one back after.
class ScopedDesktop {
public:
  explicit ScopedDesktop(Desktop& implementation) : previous_(installDesktop(&implementation)) {}
  ~ScopedDesktop() { installDesktop(previous_); }
  ScopedDesktop(const ScopedDesktop&) = delete;
  ScopedDesktop& operator=(const ScopedDesktop&) = delete;

private:
  Desktop* previous_;
};

// Shorthand for the common case: a box with an OK button only.
inline MessageAnswer showMessage(const std::string& text, const std::string& caption,
                                 MessageIcon icon = MessageIcon::None,
                                 DialogOwner owner = DialogOwner::None) {
  return desktop().showMessage(Message{text, caption, icon, MessageButtons::Ok, owner});
}

}  // namespace shrinko2
