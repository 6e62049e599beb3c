/*
 * Stands in for a user at the dialogs: answers are stored beforehand, then handed out when the
 * core asks. Messages and most questions pass through showMessage, which records them before
 * printing. File and folder answers are used up by one dialog, while yes/no answers stay.
 */
#include "cli/cli_desktop.h"

#include <utility>

namespace shrinko2::cli {

std::string CliDesktop::formatLine(const Message& message) {
  std::string line = "shrinko2: ";
  if (!message.caption.empty()) line += message.caption + ": ";
  for (char c : message.text) {
    // Dropping the carriage return makes a "\r\n" pair one blank, not two.
    if (c == '\r') continue;
    line += c == '\n' ? ' ' : c;
  }
  return line;
}

MessageAnswer CliDesktop::showMessage(const Message& message) {
  messages_.push_back(message);
  if (out_) std::fprintf(out_, "%s\n", formatLine(message).c_str());
  // Nobody is there to answer a question: take the answer that changes nothing.
  switch (message.buttons) {
    case MessageButtons::Ok: return MessageAnswer::Ok;
    case MessageButtons::OkCancel: return MessageAnswer::Cancel;
    case MessageButtons::YesNo: return MessageAnswer::No;
  }
  return MessageAnswer::Ok;
}

bool CliDesktop::askYesNo(const Question& question) {
  // The id is used directly as an index, so its value must stay below the size of answers_.
  const bool yes = answers_[static_cast<std::size_t>(question.id)];
  // Whether to replace an existing OUT is what --force says; nothing to report.
  if (question.id == QuestionId::ReplaceExisting) return yes;
  showMessage(Message{question.text + (yes ? " Yes." : " No."), question.caption, question.icon, MessageButtons::Ok,
                      question.owner});
  return yes;
}

std::optional<OpenFileAnswer> CliDesktop::chooseFileToOpen(const OpenFileRequest&) {
  // exchange also empties the stored answer; a plain move would leave the optional engaged, and
  // the next dialog would get a moved-from path.
  return std::exchange(open_, std::nullopt);
}

std::optional<std::string> CliDesktop::chooseFileToSave(const SaveFileRequest&) {
  return std::exchange(save_, std::nullopt);
}

std::optional<std::string> CliDesktop::chooseFolder(const FolderRequest&) {
  return std::exchange(folder_, std::nullopt);
}

}  // namespace shrinko2::cli
