// The Desktop of the windowed program: real message boxes and common dialogs. Paths come from
// the wide-character dialogs and are handed to the core as UTF-8, so a map name in any language
// opens and saves.
#pragma once

#include "ui/desktop.h"

#include <optional>
#include <string>

namespace shrinko2::ui {

class Win32Desktop final : public Desktop {
public:
  MessageAnswer showMessage(const Message& message) override;
  // A Yes/No message box; Yes is the only answer that goes on. The question whether to replace
  // an existing save target is answered yes without a box when the save dialog just asked it.
  bool askYesNo(const Question& question) override;
  std::optional<OpenFileAnswer> chooseFileToOpen(const OpenFileRequest& request) override;
  std::optional<std::string> chooseFileToSave(const SaveFileRequest& request) override;
  std::optional<std::string> chooseFolder(const FolderRequest& request) override;

private:
  // The save dialog asked to replace the file it answered with (it existed when the dialog
  // closed): the save's own question is then not asked twice.
  bool replaceConfirmed_ = false;
};

// The "type\0pattern\0...\0\0" list the common dialogs take.
std::wstring dialogFilterList(const std::vector<FileFilter>& filters);

}  // namespace shrinko2::ui
