#include "common/safe_write.h"

#include "common/utf8_path.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace shrinko2 {

namespace fs = std::filesystem;

namespace {

constexpr int kTempNameTries = 100;
constexpr int kMaxLinkHops = 40;  // as the system's own limit on a chain of links
constexpr std::string_view kTempPrefix = ".shrinko2-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTagDigits = 16;
constexpr std::size_t kRandomDigits = 8;

// The registry a signal handler reads: fixed slots of plain characters, each published by its
// flag only once its path is complete, so the handler never sees half a path. One save writes
// one temporary file at a time; a few slots leave room for more.
struct TemporarySlot {
  char path[4096];
  volatile std::sig_atomic_t used;
};
TemporarySlot temporarySlots[8];

// What every thread that writes shares: the temporary files being written (all of them, where the
// slots above may run out), and whether writing was stopped (stopWriting). Creating, registering,
// publishing and stopping take the lock, so a stop never falls between a check and a rename.
struct WriteGate {
  std::mutex lock;
  bool stopped = false;
  std::set<fs::path> temporaries;
};

WriteGate& writeGate() {
  static WriteGate gate;
  return gate;
}

// The count the calling thread's publishes go to (PublishedCount), or none.
thread_local std::atomic<int>* publishedCount = nullptr;

void registerLocked(WriteGate& gate, const fs::path& path) {
  gate.temporaries.insert(path);
  const std::string text = utf8FromPath(path);
  for (TemporarySlot& slot : temporarySlots) {
    if (slot.used) continue;
    // A path too long for a slot is left out of the slots: a signal handler then misses it.
    if (text.size() >= sizeof slot.path) return;
    std::memcpy(slot.path, text.c_str(), text.size() + 1);
    slot.used = 1;
    return;
  }
}

void forgetLocked(WriteGate& gate, const fs::path& path) {
  gate.temporaries.erase(path);
  const std::string text = utf8FromPath(path);
  for (TemporarySlot& slot : temporarySlots)
    if (slot.used && text == slot.path) slot.used = 0;
}

Failure stoppedFailure(const fs::path& path) {
  return shrinko2::fail("cannot write " + utf8FromPath(path) + ": interrupted");
}

std::string randomHex(std::size_t digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device source;
  std::string text;
  while (text.size() < digits) {
    std::uint32_t bits = source();
    for (int i = 0; i < 8 && text.size() < digits; ++i, bits >>= 4) text += kHex[bits & 0xF];
  }
  return text;
}

// What is at a path, links followed.
struct Found {
  enum class Kind { Missing, Regular, Folder, Device, Fifo, Socket, Other, DanglingLink, LinkLoop, Unknown };
  Kind kind = Kind::Missing;
  fs::path where;     // the end of the links
  fs::path linkedTo;  // DanglingLink: what the last link names
  unsigned permissions = 0;
};

Found::Kind kindOf(fs::file_type type) {
  switch (type) {
    case fs::file_type::not_found: return Found::Kind::Missing;
    case fs::file_type::regular: return Found::Kind::Regular;
    case fs::file_type::directory: return Found::Kind::Folder;
    case fs::file_type::block:
    case fs::file_type::character: return Found::Kind::Device;
    case fs::file_type::fifo: return Found::Kind::Fifo;
    case fs::file_type::socket: return Found::Kind::Socket;
    case fs::file_type::none: return Found::Kind::Unknown;
    default: return Found::Kind::Other;
  }
}

Found inspect(const fs::path& path) {
  Found found;
  fs::path current = path;
  bool viaLink = false;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(current, ec);
    found.where = current;
    if (status.type() == fs::file_type::symlink) {
      const fs::path next = fs::read_symlink(current, ec);
      if (ec) {
        found.kind = Found::Kind::Unknown;
        return found;
      }
      current = next.is_absolute() ? next : current.parent_path() / next;
      viaLink = true;
      continue;
    }
    if (status.type() == fs::file_type::not_found) {
      found.kind = viaLink ? Found::Kind::DanglingLink : Found::Kind::Missing;
      found.linkedTo = current;
      if (viaLink) found.where = path;
      return found;
    }
    found.kind = kindOf(status.type());
    found.permissions = static_cast<unsigned>(status.permissions()) & 07777;
    return found;
  }
  found.kind = Found::Kind::LinkLoop;
  found.where = path;
  return found;
}

// Whether this user may write the regular file at `where`, by the rights the system applies.
// Root may write any file: for root a file without a write permission bit counts as read-only.
bool userMayWrite(const Found& found) {
#if defined(_WIN32)
  return _waccess(found.where.c_str(), 2) == 0;
#else
  if (geteuid() == 0) return (found.permissions & 0222) != 0;
  return faccessat(AT_FDCWD, found.where.c_str(), W_OK, AT_EACCESS) == 0;
#endif
}

std::string kindText(Found::Kind kind) {
  switch (kind) {
    case Found::Kind::Folder: return "a folder";
    case Found::Kind::Device: return "a device";
    case Found::Kind::Fifo: return "a FIFO (named pipe)";
    case Found::Kind::Socket: return "a socket";
    default: return "not a regular file";
  }
}

std::optional<WriteRefusal> refusalFor(const fs::path& path, const Found& found, WriteMode mode) {
  const std::string name = utf8FromPath(path);
  switch (found.kind) {
    case Found::Kind::Missing:
    case Found::Kind::Unknown: return std::nullopt;  // the write itself says what is wrong
    case Found::Kind::DanglingLink:
      return WriteRefusal{WriteProblem::DanglingLink,
                          name + " is a symbolic link to " + utf8FromPath(found.linkedTo) +
                              ", which does not exist: nothing is written through it"};
    case Found::Kind::LinkLoop:
      return WriteRefusal{WriteProblem::DanglingLink,
                          name + " is a symbolic link that leads to no file (its links go round in a circle)"};
    case Found::Kind::Regular:
      if (!userMayWrite(found))
        return WriteRefusal{WriteProblem::ReadOnly,
                            name + " exists and is read-only: it is not replaced (make it writable first)"};
      if (mode == WriteMode::New) return WriteRefusal{WriteProblem::Exists, name + " exists"};
      return std::nullopt;
    case Found::Kind::Folder:
      return WriteRefusal{WriteProblem::NotRegular, name + " is a folder"};
    default:
      return WriteRefusal{WriteProblem::NotRegular,
                          name + " is " + kindText(found.kind) + (found.kind == Found::Kind::Other ? "" : ", not a regular file") +
                              ": it is not replaced"};
  }
}

#if !defined(_WIN32)
// SIGINT and SIGTERM held back while a temporary file is created and registered, so that a
// signal handler never misses one this process made, nor removes one it did not make.
class HeldSignals {
public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

private:
  sigset_t before_;
};
#else
struct HeldSignals {
  HeldSignals() {}  // nothing to hold back: Windows has no signal masks
};
#endif

int createExclusive(const fs::path& path) {
#if defined(_WIN32)
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
}

int removeFile(const fs::path& path) {
#if defined(_WIN32)
  return _wunlink(path.c_str());
#else
  return ::unlink(path.c_str());
#endif
}

// The longest name the folder takes, or 255 when it does not say.
long longestName(const fs::path& folder) {
#if defined(_WIN32)
  (void)folder;
  return 255;
#else
  errno = 0;
  const long most = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return most > 0 ? most : 255;
#endif
}

// Moves `from` to `to` unless something is at `to`; 0, or an errno value (EEXIST when something is).
int renameNoReplace(const fs::path& from, const fs::path& to) {
#if defined(_WIN32)
  // The C runtime's rename moves without MOVEFILE_REPLACE_EXISTING: it never replaces.
  if (_wrename(from.c_str(), to.c_str()) == 0) return 0;
  const int cause = errno;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec))) return EEXIST;
  return cause;
#else
#if defined(RENAME_NOREPLACE)
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
#endif
  // A file system without the flag, or a C library without renameat2 (the web build's): a hard
  // link is made only where no name is.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK) return errno;
  // Nor hard links (FAT): the last resort looks first, then renames.
  struct stat there;
  if (::lstat(to.c_str(), &there) == 0) return EEXIST;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
#endif
}

// Test-only (see kTestStallBeforePublishVariable in the header): a write that never ends, as
// the save of a large map still compressing when the run is stopped.
void testStallBeforePublish(const fs::path& target) {
  const char* text = std::getenv(kTestStallBeforePublishVariable);
  if (!text || !*text || utf8FromPath(target.filename()).find(text) == std::string::npos) return;
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Test-only (see kTestFileAtTargetVariable and the two after it in the header): what another
// process might do at the moment a finished file is moved into place.
void testHooksBeforePublish(const fs::path& target) {
  if (const char* text = std::getenv(kTestFileAtTargetVariable)) {
    const int fd = createExclusive(target);
    if (fd >= 0) {
      const std::size_t length = std::strlen(text);
#if defined(_WIN32)
      (void)!_write(fd, text, static_cast<unsigned>(length));
      _close(fd);
#else
      (void)!::write(fd, text, length);
      ::close(fd);
#endif
    }
  }
#if !defined(_WIN32)
  if (const char* to = std::getenv(kTestLinkAtTargetVariable)) (void)!::symlink(to, target.c_str());
#endif
  if (const char* signal = std::getenv(kTestSignalBeforePublishVariable)) std::raise(std::atoi(signal));
}

}  // namespace

std::optional<WriteRefusal> writeRefusal(const fs::path& path, WriteMode mode) {
  return refusalFor(path, inspect(path), mode);
}

fs::path writeTarget(const fs::path& path) {
  const Found found = inspect(path);
  return found.kind == Found::Kind::DanglingLink || found.kind == Found::Kind::LinkLoop ? path : found.where;
}

std::string writeFailureCause(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return "the folder does not exist";
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "the file system is read-only";
    case ENOSPC:
#if defined(EDQUOT)
    case EDQUOT:
#endif
      return "the disk is full";
    case EISDIR: return "it is a folder";
    case ENAMETOOLONG: return "the name is too long";
    case EEXIST: return "it exists";
#if defined(ELOOP)
    case ELOOP: return "a symbolic link leads round in a circle";
#endif
    default: return std::strerror(error);
  }
}

const std::string& temporaryTag() {
  static const std::string tag = randomHex(kTagDigits);
  return tag;
}

void registerTemporary(const fs::path& path) {
  WriteGate& gate = writeGate();
  const std::lock_guard<std::mutex> held(gate.lock);
  registerLocked(gate, path);
}

void forgetTemporary(const fs::path& path) {
  WriteGate& gate = writeGate();
  const std::lock_guard<std::mutex> held(gate.lock);
  forgetLocked(gate, path);
}

void stopWriting() {
  WriteGate& gate = writeGate();
  const std::lock_guard<std::mutex> held(gate.lock);
  gate.stopped = true;
  for (const fs::path& temporary : gate.temporaries) removeFile(temporary);
  for (TemporarySlot& slot : temporarySlots) slot.used = 0;
  gate.temporaries.clear();
}

PublishedCount::PublishedCount(std::atomic<int>& count) : before_(publishedCount) { publishedCount = &count; }
PublishedCount::~PublishedCount() { publishedCount = before_; }

void removeRegisteredTemporaries() {
  for (TemporarySlot& slot : temporarySlots) {
    if (!slot.used) continue;
#if defined(_WIN32)
    _unlink(slot.path);
#else
    ::unlink(slot.path);
#endif
  }
}

// --- PendingFile ---------------------------------------------------------------------------------

PendingFile::~PendingFile() { abandon(); }

Failure PendingFile::failWith(int cause) {
  abandon();
  return shrinko2::fail("cannot write " + utf8FromPath(path_) + ": " + writeFailureCause(cause));
}

Status PendingFile::open(const fs::path& path, WriteMode mode) {
  abandon();
  refusal_.reset();
  path_ = path;
  const Found found = inspect(path);
  if (std::optional<WriteRefusal> refused = refusalFor(path, found, mode)) {
    refusal_ = refused->problem;
    return shrinko2::fail(refused->text);
  }
  // Only what is there now is replaced: with nothing there the write must not replace anything.
  target_ = found.where;
  mode_ = found.kind == Found::Kind::Regular ? mode : WriteMode::New;
  mode_bits_ = found.permissions;

  fs::path folder = target_.parent_path();
  const long most = longestName(folder);
  const std::size_t fixed = kTempPrefix.size() + kTagDigits + 1 + kTempSuffix.size();
  if (most < static_cast<long>(fixed + 4)) return failWith(ENAMETOOLONG);
  const std::size_t digits = std::min<std::size_t>(kRandomDigits, static_cast<std::size_t>(most) - fixed);
  int cause = EEXIST;
  for (int i = 0; i < kTempNameTries && cause == EEXIST; ++i) {
    const fs::path candidate = folder / pathFromUtf8(std::string(kTempPrefix) + temporaryTag() + "-" + randomHex(digits) +
                                                     std::string(kTempSuffix));
    HeldSignals held;
    WriteGate& gate = writeGate();
    const std::lock_guard<std::mutex> gateHeld(gate.lock);
    if (gate.stopped) return stoppedFailure(path_);
    fd_ = createExclusive(candidate);
    if (fd_ >= 0) {
      temporary_ = candidate;
      registerLocked(gate, temporary_);
      return Status::ok();
    }
    cause = errno;
  }
  return failWith(cause);
}

Status PendingFile::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return failWith(EBADF);
  std::size_t done = 0;
  while (done < bytes.size()) {
#if defined(_WIN32)
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    errno = 0;
    const int n = _write(fd_, bytes.data() + done, chunk);
#else
    errno = 0;
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
#endif
    // A write that stops short without a cause ran out of room.
    if (n <= 0) return failWith(errno ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  return Status::ok();
}

Status PendingFile::closeFile() {
  if (fd_ < 0) return Status::ok();
  const int fd = fd_;
  fd_ = -1;
#if defined(_WIN32)
  if (_commit(fd) != 0) {
    const int cause = errno;
    _close(fd);
    return failWith(cause);
  }
  if (_close(fd) != 0) return failWith(errno ? errno : EIO);
#else
  // The new file keeps the permissions of the one it replaces; it is on the disk before its
  // name replaces anything.
  if (mode_ == WriteMode::Replace) (void)fchmod(fd, static_cast<mode_t>(mode_bits_));
  if (fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    const int cause = errno;
    ::close(fd);
    return failWith(cause);
  }
  if (::close(fd) != 0 && errno != EINTR) return failWith(errno ? errno : EIO);
#endif
  return Status::ok();
}

Status PendingFile::publish() {
  if (temporary_.empty()) return failWith(EBADF);
  if (Status closed = closeFile(); !closed) return closed;
  testStallBeforePublish(target_);
  // Held until the file is in place and counted: a stop comes before or after, never between.
  WriteGate& gate = writeGate();
  std::unique_lock<std::mutex> gateHeld(gate.lock);
  if (gate.stopped) {
    gateHeld.unlock();
    abandon();
    return stoppedFailure(path_);
  }
  testHooksBeforePublish(target_);
  int cause = 0;
  if (mode_ == WriteMode::New) {
    cause = renameNoReplace(temporary_, target_);
    if (cause == EEXIST) {
      refusal_ = WriteProblem::Exists;
      gateHeld.unlock();
      abandon();
      return shrinko2::fail("cannot write " + utf8FromPath(path_) + ": " + utf8FromPath(target_) +
                            " exists (it appeared while the new file was written); it was kept");
    }
  } else {
    // What is there now must still be what may be replaced: a regular file the user may write.
    const Found now = inspect(target_);
    if (now.kind != Found::Kind::Missing) {
      if (std::optional<WriteRefusal> refused = refusalFor(target_, now, WriteMode::Replace);
          refused || now.where != target_) {
        refusal_ = refused ? refused->problem : WriteProblem::NotRegular;
        gateHeld.unlock();
        abandon();
        return shrinko2::fail("cannot write " + utf8FromPath(path_) + ": " +
                              (refused ? refused->text : utf8FromPath(target_) + " changed while the new file was written"));
      }
    }
    std::error_code ec;
    fs::rename(temporary_, target_, ec);
    if (ec) cause = ec.value();
  }
  if (cause != 0) {
    gateHeld.unlock();
    return failWith(cause);
  }
  forgetLocked(gate, temporary_);
  temporary_.clear();
  if (publishedCount) ++*publishedCount;
  return Status::ok();
}

void PendingFile::abandon() {
  if (fd_ >= 0) {
#if defined(_WIN32)
    _close(fd_);
#else
    ::close(fd_);
#endif
    fd_ = -1;
  }
  if (temporary_.empty()) return;
  removeFile(temporary_);
  forgetTemporary(temporary_);
  temporary_.clear();
}

Status writeFileSafely(const fs::path& path, std::span<const std::uint8_t> bytes, WriteMode mode,
                       std::optional<WriteProblem>* refusal) {
  PendingFile file;
  Status written = file.open(path, mode);
  if (written) written = file.write(bytes);
  if (written) written = file.publish();
  if (refusal) *refusal = file.refusal();
  return written;
}

}  // namespace shrinko2
