#include "map/safe_write.h"

#include "common/utf8_path.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#define SHRINKO2_UNLINK _unlink
#else
#include <unistd.h>
#define SHRINKO2_UNLINK ::unlink
#endif

namespace shrinko2 {

namespace fs = std::filesystem;

namespace {

constexpr int kTempNameTries = 100;
constexpr int kMaxLinkHops = 40;  // as the system's own limit on a chain of links

// The registry a signal handler reads: fixed slots of plain characters, each published by its
// flag only once its path is complete, so the handler never sees half a path. One save writes
// one temporary file at a time; a few slots leave room for more.
struct TemporarySlot {
  char path[4096];
  volatile std::sig_atomic_t used;
};
TemporarySlot temporarySlots[8];

}  // namespace

fs::path writeTarget(const fs::path& path) {
  fs::path current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
    const fs::path next = fs::read_symlink(current, ec);
    if (ec) return path;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return path;
}

std::optional<fs::path> temporaryBeside(const fs::path& target) {
  const fs::path folder = target.parent_path();
  for (int i = 0; i < kTempNameTries; ++i) {
    const fs::path candidate = folder / ("." + utf8FromPath(target.filename()) + ".shrinko2-" + std::to_string(i) + ".tmp");
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
  return std::nullopt;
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
    default: return std::strerror(error);
  }
}

void registerTemporary(const fs::path& path) {
  const std::string text = utf8FromPath(path);
  for (TemporarySlot& slot : temporarySlots) {
    if (slot.used) continue;
    // A path too long for a slot is not registered: it is then only removed by the save itself.
    if (text.size() >= sizeof slot.path) return;
    std::memcpy(slot.path, text.c_str(), text.size() + 1);
    slot.used = 1;
    return;
  }
}

void forgetTemporary(const fs::path& path) {
  const std::string text = utf8FromPath(path);
  for (TemporarySlot& slot : temporarySlots)
    if (slot.used && text == slot.path) slot.used = 0;
}

void removeRegisteredTemporaries() {
  for (TemporarySlot& slot : temporarySlots)
    if (slot.used) SHRINKO2_UNLINK(slot.path);
}

bool replaceFileWith(const fs::path& path, std::span<const std::uint8_t> bytes, std::string& error) {
  const fs::path target = writeTarget(path);
  std::error_code ec;
  if (fs::is_directory(target, ec)) {
    error = "cannot write " + utf8FromPath(path) + ": it is a folder";
    return false;
  }
  const std::optional<fs::path> temp = temporaryBeside(target);
  if (!temp) {
    error = "cannot write " + utf8FromPath(path) + ": no free temporary name beside it";
    return false;
  }
  registerTemporary(*temp);
  int cause = 0;
  {
    // "x": the temporary name must be new; never write into a file someone else just made.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(openFile(utf8FromPath(*temp), "wbx"), std::fclose);
    if (!out) {
      cause = errno;
    } else {
      if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size()) cause = errno;
      if (!cause && std::fflush(out.get()) != 0) cause = errno;
      if (std::fclose(out.release()) != 0 && !cause) cause = errno;
    }
  }
  if (cause == 0) {
    // The new file keeps the permissions of the one it replaces.
    if (fs::exists(target, ec)) fs::permissions(*temp, fs::status(target, ec).permissions(), ec);
    fs::rename(*temp, target, ec);
    if (ec) cause = ec.value();
  }
  if (cause != 0) {
    fs::remove(*temp, ec);
    forgetTemporary(*temp);
    error = "cannot write " + utf8FromPath(path) + ": " + writeFailureCause(cause);
    return false;
  }
  forgetTemporary(*temp);
  return true;
}

}  // namespace shrinko2
