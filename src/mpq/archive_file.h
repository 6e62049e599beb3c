// Archives in files on disk, as the program opens them (the map being shrunk, a written map read
// back for its check, the game data in the program's own file, the `mpq list` command), and a
// file of an archive read whole with a limit on its size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mpq/reader.h"

namespace mpq {

// Opens the archive in the file at `path` (UTF-8), which is read whole. nullopt with a message
// when the path is no regular file, cannot be read, is larger than `maxBytes` (refused before it
// is read), or holds no usable archive.
std::optional<Archive> openArchiveFile(std::string_view path, std::uint64_t maxBytes, std::string& error);

// The size of the whole file the archive was opened from, junk before the header included (the
// archive size in the header is unreliable in protected maps), as the u32 sizes are counted in;
// a file of 4 GiB or more gives the largest u32.
std::uint32_t archiveFileSize(const Archive& archive);

// The first `size` bytes of the file stored under `name` (`size` none: its size as the block
// table declares it). nullopt when no slot holds the name, when that size is above `limit`, when
// the file cannot be decoded, and when it decodes to fewer bytes. The size comes from the block
// table, so it is checked before anything is decoded or allocated: a forged size costs nothing.
std::optional<std::vector<std::uint8_t>> readFileWhole(const Archive& archive, std::string_view name,
                                                       std::uint32_t limit,
                                                       std::optional<std::uint32_t> size = std::nullopt);

}  // namespace mpq
