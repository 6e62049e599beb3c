// The command line's desktop: messages go to standard error, one line each, and the dialogs are
// answered from the command's arguments, set before the core runs a command.
#pragma once

#include "desktop/desktop.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shrinko2::cli {

class CliDesktop final : public Desktop {
public:
  // Messages are written to `out` (standard error by default); nullptr keeps them silent but
  // still recorded.
  explicit CliDesktop(std::FILE* out = stderr) : out_(out) {}

  // The answer the next dialog of each kind gives; each answer is used once, after which the
  // dialog is cancelled again.
  void answerNextOpen(std::string path, int filter) { open_ = OpenFileAnswer{std::move(path), filter}; }
  void answerNextSave(std::string path) { save_ = std::move(path); }
  void answerNextFolder(std::string path) { folder_ = std::move(path); }

  // The answer every later question with this id gets (No until set).
  void answerQuestions(QuestionId id, bool yes) { answers_[static_cast<std::size_t>(id)] = yes; }

  // Every message shown, oldest first; the command turns them into its exit status. A question
  // is recorded here too, as a message whose text ends with the answer given.
  const std::vector<Message>& messages() const { return messages_; }
  void clearMessages() { messages_.clear(); }

  MessageAnswer showMessage(const Message& message) override;
  bool askYesNo(const Question& question) override;
  std::optional<OpenFileAnswer> chooseFileToOpen(const OpenFileRequest& request) override;
  std::optional<std::string> chooseFileToSave(const SaveFileRequest& request) override;
  std::optional<std::string> chooseFolder(const FolderRequest& request) override;

  // The one-line form of a message as printed: "shrinko2: <caption>: <text>", line breaks of the
  // text turned into blanks.
  static std::string formatLine(const Message& message);

private:
  std::FILE* out_;
  std::vector<Message> messages_;
  std::array<bool, 3> answers_{};  // by QuestionId
  std::optional<OpenFileAnswer> open_;
  std::optional<std::string> save_;
  std::optional<std::string> folder_;
};

}  // namespace shrinko2::cli
