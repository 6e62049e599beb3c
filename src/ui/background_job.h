// Opening and saving a map run off the window's thread, so that the window keeps painting and
// answering while the core works. One job runs at a time:
//
//   - startJob disables every control of the main window, stops it taking dropped files and puts
//     a progress strip over the top row ("Saving map...  3 s", a bar sweeping across), then runs
//     the job's work on a thread of its own;
//   - whatever the core asks or says meanwhile goes to the job's desktop, a WindowThreadDesktop:
//     the window's thread shows the dialog and hands the answer back (the job's thread never
//     shows a window);
//   - when the work has returned, the window's thread takes the strip away, enables the controls
//     that were enabled before and runs the job's `shown` step, which shows the outcome.
//
// Closing the window while a job runs is put off until the job has ended: the work is never cut
// off in the middle of writing (a save writes a temporary file and moves it into place only when
// it is complete, so nothing half-written is ever left at the target). The window then closes
// without running `shown`.
#pragma once

#include "ui/desktop.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace shrinko2::ui {

// The main window's messages of a job.
inline constexpr UINT kJobEndedMessage = WM_APP + 1;    // the job's work has returned
inline constexpr UINT kJobRequestMessage = WM_APP + 2;  // the job's thread asks something (lParam)

// The progress strip: over the file size label once the map controls exist, else over the two
// start-up buttons. Its text is its window text, so a tool reading the window sees it too.
inline constexpr RECT kStripOverLabel{8, 40, 145, 57};
inline constexpr RECT kStripOverButtons{8, 8, 145, 33};
inline constexpr UINT kStripTickMs = 100;
inline constexpr char kProgressStripClass[] = "Shrinko2Progress";

// For tests only: a job whose work returns sooner than this many milliseconds (at most 60,000)
// keeps its strip until they have passed, so that a tool driving the window sees the job at work
// however fast the machine is.
inline constexpr char kTestJobMillisecondsVariable[] = "SHRINKO2_TEST_JOB_MILLISECONDS";

enum class JobKind { Open, Save };

// A desktop for the job's thread: every call is made on the window's thread (sent to `window`,
// whose procedure hands kJobRequestMessage to handleJobMessage) and answered to the caller. Called
// on the window's thread itself, it asks `inner` directly. When the window is gone, a message is
// answered Ok and every question and dialog as cancelled.
class WindowThreadDesktop final : public Desktop {
public:
  WindowThreadDesktop(Desktop& inner, HWND window);
  MessageAnswer showMessage(const Message& message) override;
  bool askYesNo(const Question& question) override;
  std::optional<OpenFileAnswer> chooseFileToOpen(const OpenFileRequest& request) override;
  std::optional<std::string> chooseFileToSave(const SaveFileRequest& request) override;
  std::optional<std::string> chooseFolder(const FolderRequest& request) override;

private:
  void onWindowThread(const std::function<void()>& call);
  Desktop& inner_;
  HWND window_;
  DWORD windowThread_;
};

// Starts `work` on a thread of its own, with `jobDesktop` installed as the process's desktop until
// the job has ended (it must outlive the job, and answer on the window's thread: a
// WindowThreadDesktop, or one that passes every call on to one). `shown` runs on the window's
// thread after the work, with the controls enabled again. False, and nothing started, while
// another job runs or when no thread can be made.
bool startJob(JobKind kind, Desktop& jobDesktop, std::function<void()> work, std::function<void()> shown);

bool jobRunning();

// Handles the window's messages until the running job, if any, has ended and its outcome has
// been shown.
void waitForJob();

// The job's messages to the main window: its end, its thread's requests and the strip's timer. True when `message` was one of them (its result in `result`).
bool handleJobMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

// A WM_CLOSE of the main window: true when a job runs and the close is put off until it has
// ended (the window then destroys itself).
bool putOffCloseUntilJobEnds();

// The progress strip while a job runs (else null) and the text it shows.
HWND jobProgressStrip();
std::string jobProgressText();

}  // namespace shrinko2::ui
