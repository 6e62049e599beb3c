// A desktop for tests: records every message and dialog request, answers from a script.
//
//   RecordingDesktop ui;
//   ScopedDesktop installed(ui);
//   ui.openAnswers.push_back(OpenFileAnswer{"/tmp/map.scx", 0});
//   ... run the command ...
//   EXPECT_EQ(ui.messages.at(0).text, "Could not open file!");
#pragma once

#include "ui/desktop.h"

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class RecordingDesktop final : public shrinko2::Desktop {
public:
  // Every call, oldest first.
  std::vector<shrinko2::Message> messages;
  std::vector<shrinko2::Question> questions;
  std::vector<shrinko2::OpenFileRequest> openRequests;
  std::vector<shrinko2::SaveFileRequest> saveRequests;
  std::vector<shrinko2::FolderRequest> folderRequests;

  // Scripted answers, used front first. An empty queue answers a message with Ok (or Cancel /
  // No for a question) and cancels a dialog.
  std::deque<shrinko2::MessageAnswer> messageAnswers;
  std::deque<bool> questionAnswers;  // an empty queue answers No
  std::deque<std::optional<shrinko2::OpenFileAnswer>> openAnswers;
  std::deque<std::optional<std::string>> saveAnswers;
  std::deque<std::optional<std::string>> folderAnswers;

  shrinko2::MessageAnswer showMessage(const shrinko2::Message& message) override {
    messages.push_back(message);
    if (!messageAnswers.empty()) return take(messageAnswers);
    switch (message.buttons) {
      case shrinko2::MessageButtons::OkCancel: return shrinko2::MessageAnswer::Cancel;
      case shrinko2::MessageButtons::YesNo: return shrinko2::MessageAnswer::No;
      case shrinko2::MessageButtons::Ok: break;
    }
    return shrinko2::MessageAnswer::Ok;
  }

  bool askYesNo(const shrinko2::Question& question) override {
    questions.push_back(question);
    return !questionAnswers.empty() && take(questionAnswers);
  }

  std::optional<shrinko2::OpenFileAnswer> chooseFileToOpen(const shrinko2::OpenFileRequest& request) override {
    openRequests.push_back(request);
    return openAnswers.empty() ? std::nullopt : take(openAnswers);
  }

  std::optional<std::string> chooseFileToSave(const shrinko2::SaveFileRequest& request) override {
    saveRequests.push_back(request);
    return saveAnswers.empty() ? std::nullopt : take(saveAnswers);
  }

  std::optional<std::string> chooseFolder(const shrinko2::FolderRequest& request) override {
    folderRequests.push_back(request);
    return folderAnswers.empty() ? std::nullopt : take(folderAnswers);
  }

  // The texts of the messages shown, oldest first: the easiest thing to compare in a test.
  std::vector<std::string> messageTexts() const {
    std::vector<std::string> texts;
    for (const auto& m : messages) texts.push_back(m.text);
    return texts;
  }

private:
  template <typename T>
  static T take(std::deque<T>& queue) {
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
  }
};

}  // namespace testsupport
