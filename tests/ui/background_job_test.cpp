// Opening and saving run on a background job: while it runs the window's controls are disabled
// and a progress strip shows; what the job asks is answered on the window's thread; a close waits
// for the job; the file list shows every file as the program can handle it.
#include "ui_fixture.h"

#include "map/map_files.h"
#include "mpq/reader.h"
#include "optimiser/detection.h"
#include "ui/background_job.h"
#include "ui/file_manager.h"
#include "ui/main_window.h"
#include "ui/wide_text.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>

namespace uitest {
namespace {

using namespace shrinko2;
using shrinko2::ui::mainWindow;

using BackgroundJobTest = WindowTest;

// Every child of the main window and whether it is enabled.
std::map<HWND, bool> childStates() {
  std::map<HWND, bool> states;
  EnumChildWindows(
      mainWindow.window,
      [](HWND child, LPARAM data) -> BOOL {
        (*reinterpret_cast<std::map<HWND, bool>*>(data))[child] = IsWindowEnabled(child) != 0;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&states));
  return states;
}

// A job's work that runs until the test lets it end: the test sees the window while it runs.
class HeldWork {
public:
  HeldWork() : release_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~HeldWork() {
    release();
    CloseHandle(release_);
  }
  HeldWork(const HeldWork&) = delete;
  HeldWork& operator=(const HeldWork&) = delete;
  std::function<void()> work() {
    return [this] { WaitForSingleObject(release_, 60000); };
  }
  void release() { SetEvent(release_); }

private:
  HANDLE release_;
};

TEST_F(BackgroundJobTest, ControlsAreDisabledWhileAJobRunsAndComeBackAsTheyWere) {
  openMap(sampleMap());
  click(mainWindow.advancedButton);
  settle();
  const std::map<HWND, bool> before = childStates();
  ASSERT_TRUE(before.at(mainWindow.saveButton));
  ASSERT_FALSE(before.at(mainWindow.compressionCombo)) << "created disabled: it must stay so afterwards";

  dialogs.openRequests.clear();
  HeldWork held;
  ui::WindowThreadDesktop toWindow(dialogs, mainWindow.window);
  int shown = 0;
  ASSERT_TRUE(ui::startJob(ui::JobKind::Save, toWindow, held.work(), [&] { ++shown; }));
  pumpMessages();
  for (const auto& [control, enabled] : childStates()) {
    if (control == ui::jobProgressStrip()) continue;
    EXPECT_FALSE(enabled) << "a control stays enabled during the job: " << windowText(control);
  }
  ASSERT_NE(ui::jobProgressStrip(), nullptr);
  EXPECT_TRUE(isVisible(ui::jobProgressStrip()));
  EXPECT_EQ(windowText(ui::jobProgressStrip()).rfind("Saving map...", 0), 0u) << windowText(ui::jobProgressStrip());
  EXPECT_FALSE(isVisible(mainWindow.fileSizeLabel)) << "the strip takes the file size label's place";

  // What the user (or another program) does meanwhile is not run: no second job, no dialog, no
  // change of the choices.
  const GameType gameType = ui::session.choices.game.gameType;
  SendMessageA(mainWindow.saveButton, BM_CLICK, 0, 0);
  SendMessageA(mainWindow.window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(mainWindow.openButton));
  SendMessageA(mainWindow.window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED),
               reinterpret_cast<LPARAM>(gameType == GameType::Melee ? mainWindow.useMapSettingsRadio : mainWindow.meleeRadio));
  pumpMessages();
  EXPECT_TRUE(dialogs.openRequests.empty());
  EXPECT_TRUE(dialogs.saveRequests.empty());
  EXPECT_EQ(ui::session.choices.game.gameType, gameType);
  EXPECT_FALSE(ui::startJob(ui::JobKind::Open, toWindow, [] {}, [] {})) << "one job at a time";
  EXPECT_EQ(shown, 0);

  held.release();
  ui::waitForJob();
  EXPECT_FALSE(ui::jobRunning());
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(ui::jobProgressStrip(), nullptr);
  EXPECT_TRUE(isVisible(mainWindow.fileSizeLabel));
  EXPECT_EQ(childStates(), before);
}

TEST_F(BackgroundJobTest, TheStripCoversTheStartButtonsWhenNoMapIsOpen) {
  HeldWork held;
  ui::WindowThreadDesktop toWindow(dialogs, mainWindow.window);
  ASSERT_TRUE(ui::startJob(ui::JobKind::Open, toWindow, held.work(), [] {}));
  EXPECT_FALSE(isVisible(mainWindow.openButton));
  EXPECT_FALSE(isVisible(mainWindow.optionsButton));
  EXPECT_FALSE(isEnabled(mainWindow.openButton));
  const RECT strip = controlRect(ui::jobProgressStrip());
  EXPECT_EQ(strip.left, 8);
  EXPECT_EQ(strip.top, 8);
  EXPECT_EQ(windowText(ui::jobProgressStrip()).rfind("Opening map...", 0), 0u);
  held.release();
  ui::waitForJob();
  EXPECT_TRUE(isVisible(mainWindow.openButton));
  EXPECT_TRUE(isEnabled(mainWindow.openButton));
  EXPECT_TRUE(isEnabled(mainWindow.optionsButton));
}

// A desktop that notes the thread each call came on.
class ThreadNotingDesktop final : public Desktop {
public:
  std::vector<DWORD> threads;
  MessageAnswer showMessage(const Message&) override { return note(MessageAnswer::Ok); }
  bool askYesNo(const Question&) override { return note(true); }
  std::optional<OpenFileAnswer> chooseFileToOpen(const OpenFileRequest&) override {
    return note(std::optional<OpenFileAnswer>(OpenFileAnswer{"C:\\in.scx", 1}));
  }
  std::optional<std::string> chooseFileToSave(const SaveFileRequest&) override {
    return note(std::optional<std::string>("C:\\out.scx"));
  }
  std::optional<std::string> chooseFolder(const FolderRequest&) override {
    return note(std::optional<std::string>("C:\\folder"));
  }

private:
  template <typename T>
  T note(T answer) {
    threads.push_back(GetCurrentThreadId());
    return answer;
  }
};

TEST_F(BackgroundJobTest, WhatTheJobAsksIsAnsweredOnTheWindowThread) {
  ThreadNotingDesktop user;
  ui::WindowThreadDesktop toWindow(user, mainWindow.window);
  DWORD jobThread = 0;
  bool yes = false;
  std::optional<OpenFileAnswer> opened;
  std::optional<std::string> saved, folder;
  MessageAnswer answer = MessageAnswer::Cancel;
  ASSERT_TRUE(ui::startJob(
      ui::JobKind::Save, toWindow,
      [&] {
        // The work talks to the process's desktop, as the core does.
        jobThread = GetCurrentThreadId();
        answer = showMessage("note", "caption");
        yes = desktop().askYesNo(Question{});
        opened = desktop().chooseFileToOpen(OpenFileRequest{});
        saved = desktop().chooseFileToSave(SaveFileRequest{});
        folder = desktop().chooseFolder(FolderRequest{});
      },
      [] {}));
  ui::waitForJob();
  EXPECT_NE(jobThread, 0u);
  EXPECT_NE(jobThread, GetCurrentThreadId());
  ASSERT_EQ(user.threads.size(), 5u);
  for (DWORD thread : user.threads) EXPECT_EQ(thread, GetCurrentThreadId());
  EXPECT_EQ(answer, MessageAnswer::Ok);
  EXPECT_TRUE(yes);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->path, "C:\\in.scx");
  EXPECT_EQ(opened->filter, 1);
  EXPECT_EQ(saved, std::optional<std::string>("C:\\out.scx"));
  EXPECT_EQ(folder, std::optional<std::string>("C:\\folder"));
  EXPECT_EQ(&desktop(), &dialogs) << "the job's desktop is taken away again";
}

TEST_F(BackgroundJobTest, AJobThatFailsSaysSoAndGivesTheWindowBack) {
  ui::WindowThreadDesktop toWindow(dialogs, mainWindow.window);
  bool shown = false;
  ASSERT_TRUE(ui::startJob(
      ui::JobKind::Open, toWindow, [] { throw std::runtime_error("out of memory"); }, [&] { shown = true; }));
  ui::waitForJob();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "The map could not be opened: out of memory.");
  EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::Error);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(isEnabled(mainWindow.openButton));
}

// Closing the window while a save runs: the window stays until the save has ended, the map is
// saved whole, and no temporary file is left beside it.
TEST_F(BackgroundJobTest, ClosingDuringASaveWaitsForItThenCloses) {
  openMap(sampleMap());
  const std::string target = temp / "closed.scx";
  dialogs.saveAnswers.push_back(target);
  SendMessageA(mainWindow.saveButton, BM_CLICK, 0, 0);  // starts the job, does not wait for it
  ASSERT_TRUE(ui::jobRunning());
  SendMessageA(mainWindow.window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(mainWindow.window)) << "closed while the job ran";
  EXPECT_NE(windowText(ui::jobProgressStrip()).find("then closing"), std::string::npos);
  ui::waitForJob();
  EXPECT_FALSE(IsWindow(mainWindow.window)) << "the close asked for was not carried out";
  pumpMessages();

  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
    left.push_back(ui::narrow(entry.path().filename().wstring()));
  for (const std::string& name : left) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  const std::vector<std::uint8_t> saved = readBytes(target);
  ASSERT_GE(saved.size(), 32u);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 3), "MPQ");
  std::string error;
  EXPECT_TRUE(mpq::Archive::open(saved, error)) << "the saved map is no whole archive: " << error;
}

TEST_F(BackgroundJobTest, TheReportIsShownFromItsFirstLineAndColumn) {
  openMap(sampleMap());
  for (int save = 0; save < 2; ++save) {
    SCOPED_TRACE(save);
    dialogs.saveAnswers.push_back(temp / ("report-" + std::to_string(save) + ".scx"));
    click(mainWindow.saveButton);
    settle();
    ASSERT_EQ(mainWindow.statsPanelState, ui::kPanelShown);
    EXPECT_EQ(windowText(mainWindow.reportBox).rfind(" Type   Init Size", 0), 0u);
    EXPECT_EQ(SendMessageA(mainWindow.reportBox, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    EXPECT_EQ(GetScrollPos(mainWindow.reportBox, SB_HORZ), 0);
    EXPECT_TRUE(isVisible(mainWindow.reportBox));
  }
}

std::string itemText(int item) {
  const LRESULT length = SendMessageA(mainWindow.fileList, LB_GETTEXTLEN, static_cast<WPARAM>(item), 0);
  std::string text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, '\0');
  SendMessageA(mainWindow.fileList, LB_GETTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(std::max<LRESULT>(length, 0)));
  return text;
}

LONG listClientWidth() {
  RECT client{};
  GetClientRect(mainWindow.fileList, &client);
  return client.right;
}

TEST_F(BackgroundJobTest, TheFileListScrollsSidewaysAsFarAsItsLongestName) {
  openMap(sampleMap());
  click(mainWindow.advancedButton);
  settle();
  const LRESULT shortExtent = SendMessageA(mainWindow.fileList, LB_GETHORIZONTALEXTENT, 0, 0);
  EXPECT_GT(shortExtent, 0);
  EXPECT_LE(shortExtent, listClientWidth()) << "the sample's short names need no scrolling";

  // A name far wider than the list.
  ui::session.map->files.entries.front().name = "staredit\\" + std::string(120, 'w') + ".wav";
  ui::fillFileList();
  EXPECT_GT(SendMessageA(mainWindow.fileList, LB_GETHORIZONTALEXTENT, 0, 0), 2 * listClientWidth());
  EXPECT_TRUE(GetWindowLongA(mainWindow.fileList, GWL_STYLE) & WS_HSCROLL) << "the list shows its scroll bar";
}

TEST_F(BackgroundJobTest, FilesThatCannotBeReadAreMarkedInTheList) {
  MapFile plain;
  plain.name = "staredit\\wav\\a.wav";
  MapFile lost = plain;
  lost.unreadable = true;
  MapFile stored = plain;
  stored.unreadable = true;
  stored.storedForm = mpq::StoredFile{};
  EXPECT_EQ(ui::fileListText(plain), "staredit\\wav\\a.wav");
  EXPECT_EQ(ui::fileListText(lost), "staredit\\wav\\a.wav  (cannot be read: not saved)");
  EXPECT_EQ(ui::fileListText(stored), "staredit\\wav\\a.wav  (cannot be read: saved as stored)");

  openMap(sampleMap());
  click(mainWindow.advancedButton);
  settle();
  ASSERT_GE(ui::session.map->files.entries.size(), 2u);
  ui::session.map->files.entries[1].unreadable = true;
  const std::string expected = ui::fileListText(ui::session.map->files.entries[1]);
  ui::fillFileList();
  bool found = false;
  for (int item = 0; item < SendMessageA(mainWindow.fileList, LB_GETCOUNT, 0, 0); ++item) {
    if (SendMessageA(mainWindow.fileList, LB_GETITEMDATA, static_cast<WPARAM>(item), 0) != 1) continue;
    EXPECT_EQ(itemText(item), expected);
    found = true;
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace uitest
