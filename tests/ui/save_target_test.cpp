// "&Save Map" checks the file the save dialog chose itself before it writes, with the command
// line's rules and words: a dialog does not always refuse a read-only file (Wine's does not), and
// one that did not ask before replacing a file gets the program's own question.
#include "ui_fixture.h"

#include "common/utf8_path.h"
#include "ui/main_window.h"

#include <filesystem>

namespace uitest {
namespace {

using namespace shrinko2;
using shrinko2::ui::mainWindow;

using SaveTargetTest = WindowTest;

TEST_F(SaveTargetTest, TheChosenFileIsCheckedBeforeTheSave) {
  openMap(sampleMap());
  ASSERT_TRUE(mainWindow.mapControlsCreated) << (dialogs.messages.empty() ? "" : dialogs.messages[0].text);
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
  struct Case {
    const char* name;
    bool readOnly;
    std::optional<bool> replace;  // the answer to the program's question, when it asks
    bool replaced;
    const char* says;             // in the error message, "" for none
  };
  const Case cases[] = {
      {"read-only", true, std::nullopt, false, "exists and is read-only: it is not replaced (make it writable first)"},
      {"existing, not replaced", false, false, false, ""},
      {"existing, replaced", false, true, true, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = temp / ("target" + std::to_string(n++) + ".scx");
    writeBytes(target, old);
    if (c.readOnly)
      std::filesystem::permissions(pathFromUtf8(target), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::remove);
    dialogs.messages.clear();
    dialogs.questions.clear();
    if (c.replace) dialogs.questionAnswers.push_back(*c.replace);
    dialogs.saveAnswers.push_back(target);
    click(mainWindow.saveButton);
    settle();
    ASSERT_EQ(dialogs.questions.size(), c.replace ? 1u : 0u);
    if (c.replace) {
      EXPECT_EQ(dialogs.questions[0].id, QuestionId::ReplaceExisting);
    }
    EXPECT_EQ(readBytes(target) != old, c.replaced);
    if (*c.says) {
      ASSERT_FALSE(dialogs.messages.empty());
      EXPECT_NE(dialogs.messages.back().text.find(c.says), std::string::npos) << dialogs.messages.back().text;
    }
    std::filesystem::permissions(pathFromUtf8(target), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
}

}  // namespace
}  // namespace uitest
