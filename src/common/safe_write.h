// Making a file so that nothing the user has is lost and nothing is written where it was not
// asked for. Every file the program makes goes through here: the maps the shrink and the desktop
// save, the copy --out-dir keeps, the sample, extracted and packed files, rebuilt scenarios, the
// exported game data and the settings file.
//
// The new content is written to a temporary file in the folder of the file it becomes and moved
// into place only when complete, so a failed write leaves what was there:
//   - The temporary file is named ".shrinko2-TAG-RANDOM.tmp": TAG is the writing process's own
//     16 hex digits (so that only this run's files are ever removed), RANDOM 8 hex digits drawn
//     anew for each file. The name is created with
//     O_CREAT | O_EXCL | O_NOFOLLOW (on Windows an exclusive create, CREATE_NEW), so no file or
//     link that is already there is ever opened. Its length does not depend on the target's
//     name: every name the folder accepts can be written.
//   - WriteMode::New never replaces anything: the file is moved into place by a rename that does
//     not replace (renameat2 with RENAME_NOREPLACE, link() + unlink() where the file system lacks
//     it; on Windows a move without MOVEFILE_REPLACE_EXISTING). A file that appeared at the
//     target while the new one was written is kept, and the write fails with "exists".
//   - WriteMode::Replace replaces a regular file the user may write (judged by the user's real
//     rights; for root, a file without any write permission bit counts as read-only), or writes
//     through a symbolic link that leads to one (the link stays). It replaces what was there when
//     the write began: when nothing was, it writes as WriteMode::New does.
//   - In both modes a folder, device, FIFO or socket is refused with its kind named, and so is a
//     symbolic link that leads nowhere, saying where it points.
#pragma once

#include "common/result.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shrinko2 {

enum class WriteMode {
  New,      // never replace anything
  Replace,  // replace a regular file the user may write (--force, or the user agreed)
};

// Why a target must not be written.
enum class WriteProblem {
  Exists,        // a file is there (WriteMode::New)
  ReadOnly,      // a regular file the user may not write
  NotRegular,    // a folder, device, FIFO, socket
  DanglingLink,  // a symbolic link leading to nothing, or round in a circle
};

struct WriteRefusal {
  WriteProblem problem;
  std::string text;  // names the path and the cause: "x.scx exists and is read-only: ..."
};

// Why `path` must not be written in `mode`, or nothing when it may. Only what is at `path` is
// judged; a folder that is missing or may not be written makes the write itself fail.
std::optional<WriteRefusal> writeRefusal(const std::filesystem::path& path, WriteMode mode);

// The file a write to `path` must replace: the end of its chain of symbolic links (followed
// from the folder each link lives in), or `path` itself when it is no link. A chain that loops or
// runs longer than the system allows gives `path` back.
std::filesystem::path writeTarget(const std::filesystem::path& path);

// Why a file operation failed, in words a user acts on: "the folder does not exist",
// "permission denied", "the disk is full", ...; `error` is an errno value.
std::string writeFailureCause(int error);

// One file being written. open() checks the target and creates the temporary file, write()
// appends to it, publish() moves it into place. A PendingFile not published removes its
// temporary file when it goes. Every failure is one line: "cannot write x.scx: the disk is
// full".
class PendingFile {
public:
  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  Status open(const std::filesystem::path& path, WriteMode mode);
  Status write(std::span<const std::uint8_t> bytes);
  Status publish();
  // Removes the temporary file (nothing when none is left).
  void abandon();

  // The temporary file, to read back what was written before it is published.
  const std::filesystem::path& temporaryPath() const { return temporary_; }
  // Why the last failure happened, when it was a refusal (a file appeared at the target: Exists).
  std::optional<WriteProblem> refusal() const { return refusal_; }

private:
  Failure failWith(int cause);
  Status closeFile();

  std::filesystem::path path_;       // as the user named it
  std::filesystem::path target_;     // where the file lands (the end of path_'s links)
  std::filesystem::path temporary_;  // empty when there is none
  WriteMode mode_ = WriteMode::New;
  unsigned mode_bits_ = 0;           // the permissions of the file replaced
  int fd_ = -1;
  std::optional<WriteProblem> refusal_;
};

// The whole of `bytes` written to `path` as above. When it fails, what
// was at `path` is then left as it was. `refusal`, when given, gets the refusal's kind.
Status writeFileSafely(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, WriteMode mode,
                       std::optional<WriteProblem>* refusal = nullptr);

// The tag in the temporary names of this process (see above), drawn at random once.
const std::string& temporaryTag();

// The temporary files being written right now, for a signal handler: removeRegisteredTemporaries()
// uses only unlink(). PendingFile registers and forgets its own; any thread may.
void registerTemporary(const std::filesystem::path& path);
void forgetTemporary(const std::filesystem::path& path);
void removeRegisteredTemporaries();

// Stops every write of this process for good, for a run that was interrupted while other
// threads still write: when it returns, no file is being moved into place, every temporary file
// being written has been removed, and every later PendingFile::open() or publish() fails
// ("interrupted") and leaves nothing. A file published before is in place.
void stopWriting();

// While it lives, every file the calling thread publishes adds one to `count`: a batch learns so
// whether a map it stopped had been written.
class PublishedCount {
public:
  explicit PublishedCount(std::atomic<int>& count);
  ~PublishedCount();
  PublishedCount(const PublishedCount&) = delete;
  PublishedCount& operator=(const PublishedCount&) = delete;

private:
  std::atomic<int>* before_;
};

// Test-only hooks, read from the environment just before a finished file is moved into place,
// so that the tests show without any timing what happens when another process acts at that
// moment: SHRINKO2_TEST_FILE_AT_TARGET=TEXT creates a file holding TEXT at the target (when
// nothing is there), as a second run writing the same name would; SHRINKO2_TEST_LINK_AT_TARGET=P
// plants a symbolic link to P there; SHRINKO2_TEST_SIGNAL_BEFORE_PUBLISH=N raises signal N in the
// writing thread (2 as Ctrl-C, 9 as a kill). SHRINKO2_TEST_STALL_BEFORE_PUBLISH=TEXT makes the
// write of every file whose name holds TEXT wait for ever before it is moved into place, as a
// large map still being compressed when a batch is stopped. Not for users.
inline constexpr const char* kTestFileAtTargetVariable = "SHRINKO2_TEST_FILE_AT_TARGET";
inline constexpr const char* kTestLinkAtTargetVariable = "SHRINKO2_TEST_LINK_AT_TARGET";
inline constexpr const char* kTestSignalBeforePublishVariable = "SHRINKO2_TEST_SIGNAL_BEFORE_PUBLISH";
inline constexpr const char* kTestStallBeforePublishVariable = "SHRINKO2_TEST_STALL_BEFORE_PUBLISH";

}  // namespace shrinko2
