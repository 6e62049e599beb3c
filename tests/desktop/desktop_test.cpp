/*
 * Swaps the current desktop for recording ones and looks at where calls land and what comes back.
 * A ScopedDesktop puts its argument in place for its own scope, so showMessage and desktop() reach
 * the innermost one, and leaving the scope brings back the one before.
 */
#include "ui/desktop.h"

#include "support/recording_desktop.h"

#include <gtest/gtest.h>

namespace shrinko2 {
namespace {

TEST(Desktop, ScopedInstallRoutesCallsAndRestoresThePreviousOne) {
  testsupport::RecordingDesktop outer, inner;
  {
    ScopedDesktop a(outer);
    showMessage("first", "A", MessageIcon::Error, DialogOwner::MainWindow);
    {
      ScopedDesktop b(inner);
      showMessage("second", "B");
      inner.saveAnswers.push_back(std::string("/tmp/x.scx"));
      EXPECT_EQ(desktop().chooseFileToSave(SaveFileRequest{}), std::optional<std::string>("/tmp/x.scx"));
      // The scripted answer was used up: the next dialog is cancelled.
      EXPECT_EQ(desktop().chooseFileToSave(SaveFileRequest{}), std::nullopt);
    }
    showMessage("third", "A");
  }
  EXPECT_EQ(outer.messageTexts(), (std::vector<std::string>{"first", "third"}));
  EXPECT_EQ(inner.messageTexts(), (std::vector<std::string>{"second"}));
  EXPECT_EQ(outer.messages[0].icon, MessageIcon::Error);
  EXPECT_EQ(outer.messages[0].owner, DialogOwner::MainWindow);
  // The answered dialog and the cancelled one were both recorded, so a request is logged whether
  // or not a scripted answer waits for it.
  EXPECT_EQ(inner.saveRequests.size(), 2u);
}

TEST(Desktop, HeadlessDefaultCancelsDialogsAndQuestions) {
  // Nothing installed here: the default must never invent a path or a "yes".
  EXPECT_EQ(desktop().chooseFileToOpen(OpenFileRequest{}), std::nullopt);
  EXPECT_EQ(desktop().chooseFolder(FolderRequest{}), std::nullopt);
  Message question{"Overwrite?", "Q", MessageIcon::Warning, MessageButtons::YesNo, DialogOwner::None};
  // With no window to show it in, the question's text goes to stderr, which is captured here to be
  // searched.
  testing::internal::CaptureStderr();
  EXPECT_EQ(desktop().showMessage(question), MessageAnswer::No);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Overwrite?"), std::string::npos);
}

}  // namespace
}  // namespace shrinko2
