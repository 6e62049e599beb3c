/*
 * Turns disk reads and archive lookups into optional results: opening reports why it failed
 * through `error`, while reading a stored file gives only nullopt.
 */
#include "mpq/archive_file.h"

#include "common/read_file.h"

#include <algorithm>
#include <memory>

namespace mpq {

std::optional<Archive> openArchiveFile(std::string_view path, std::uint64_t maxBytes, std::string& error) {
  shrinko2::Result<std::vector<std::uint8_t>> bytes = shrinko2::readWholeFile(path, maxBytes);
  if (!bytes) {
    error = bytes.message();
    return std::nullopt;
  }
  return Archive::open(std::move(bytes).value(), error);
}

std::uint32_t archiveFileSize(const Archive& archive) {
  // Clamped while still 64 bits wide, since the cast alone would wrap: 0x100000005 would become 5.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(archive.fileSize(), 0xFFFFFFFF));
}

std::optional<std::vector<std::uint8_t>> readFileWhole(const Archive& archive, std::string_view name,
                                                       std::uint32_t limit, std::optional<std::uint32_t> size) {
  const std::optional<std::uint32_t> slot = archive.findSlot(name);
  if (!slot) return std::nullopt;
  const std::uint32_t wanted = size ? *size : archive.slot(*slot).block.fileSize;
  if (wanted > limit) return std::nullopt;
  std::string error;
  // The message stays in this local and is dropped.
  const std::shared_ptr<const std::vector<std::uint8_t>> data = archive.readSlotShared(*slot, name, error);
  if (!data || data->size() < wanted) return std::nullopt;
  // Copies because the decoded data is shared and const; with `size` 4 and 10 decoded bytes, the
  // first 4 are returned.
  return std::vector<std::uint8_t>(data->begin(), data->begin() + static_cast<std::ptrdiff_t>(wanted));
}

}  // namespace mpq
