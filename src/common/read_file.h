// Reading a whole file from disk: the map being opened (an archive or a bare scenario), the
// program's own file that carries the game data, a map just written and read back, any file the
// command line is given. Only a regular file is read, and never more than a limit the caller sets.
#pragma once

#include "common/result.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace shrinko2 {

// The whole content of the regular file at `path` (UTF-8), or why it cannot be had, in a few
// words: "no such file", "it is a folder", "it is not a regular file", "it is larger than N
// bytes", "permission denied", or the system's words for a failed open or read. An empty file is
// no failure: it gives no bytes.
//
// A file whose size is above `maxBytes` is refused before anything is read; one that grows while
// it is read is refused as soon as more than `maxBytes` came, so what is held never exceeds the
// limit by more than a byte. A FIFO or device put in the file's place after it was looked at is
// refused without waiting on it.
Result<std::vector<std::uint8_t>> readWholeFile(std::string_view path, std::uint64_t maxBytes);

}  // namespace shrinko2
