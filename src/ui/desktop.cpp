#include "ui/desktop.h"

#include <cstdio>

namespace shrinko2 {

namespace {

// Used until a real desktop is installed: a program or test that forgot to install one still
// shows every message, and no dialog pretends the user chose something. A question gets the
// answer that changes nothing (Cancel, No).
class HeadlessDesktop final : public Desktop {
public:
  MessageAnswer showMessage(const Message& message) override {
    std::fprintf(stderr, "%s: %s\n", message.caption.c_str(), message.text.c_str());
    switch (message.buttons) {
      case MessageButtons::Ok: return MessageAnswer::Ok;
      case MessageButtons::OkCancel: return MessageAnswer::Cancel;
      case MessageButtons::YesNo: return MessageAnswer::No;
    }
    return MessageAnswer::Ok;
  }
  bool askYesNo(const Question& question) override {
    std::fprintf(stderr, "%s: %s\n", question.caption.c_str(), question.text.c_str());
    return false;
  }
  std::optional<OpenFileAnswer> chooseFileToOpen(const OpenFileRequest&) override { return std::nullopt; }
  std::optional<std::string> chooseFileToSave(const SaveFileRequest&) override { return std::nullopt; }
  std::optional<std::string> chooseFolder(const FolderRequest&) override { return std::nullopt; }
};

HeadlessDesktop headless;
Desktop* installed = &headless;

}  // namespace

Desktop& desktop() { return *installed; }

Desktop* installDesktop(Desktop* implementation) {
  Desktop* previous = installed;
  installed = implementation ? implementation : &headless;
  return previous;
}

}  // namespace shrinko2
