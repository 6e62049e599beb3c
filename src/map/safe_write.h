// Writing a file so that what was there is never lost: the new content is written beside the
// target under a temporary name and moved over it only when complete. A target that is a
// symbolic link is written through: the link stays, its target gets the new content (as editors
// do). Temporary files being written are remembered, so that a signal handler can remove them
// before the program ends (Ctrl-C leaves nothing behind).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace shrinko2 {

// The file a write to `path` must replace: the end of its chain of symbolic links (followed
// from the folder each link lives in), or `path` itself when it is no link. A chain that loops or
// runs longer than the system allows gives `path` back; the write then fails there.
std::filesystem::path writeTarget(const std::filesystem::path& path);

// A name beside `target` that does not exist yet, for the new file while it is written.
std::optional<std::filesystem::path> temporaryBeside(const std::filesystem::path& target);

// Why a file operation failed, in words a user acts on: "the folder does not exist",
// "permission denied", "the disk is full", ...; `error` is an errno value.
std::string writeFailureCause(int error);

// The temporary files being written right now. A path is registered before the file is created
// and forgotten once it has been moved into place or removed. removeRegisteredTemporaries()
// uses only unlink(), so a signal handler may call it.
void registerTemporary(const std::filesystem::path& path);
void forgetTemporary(const std::filesystem::path& path);
void removeRegisteredTemporaries();

// Writes `bytes` to `path` as described above. False with `error` set ("cannot write X: the disk
// is full") when it fails; what was at `path` is then left as it was.
bool replaceFileWith(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace shrinko2
