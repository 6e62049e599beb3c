#include "mpq/archive_file.h"

#include "common/utf8_path.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace mpq {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The most room taken at once on the file system's word (a larger file grows as it is read).
constexpr std::uintmax_t kMaxReadAhead = std::uintmax_t{1} << 30;

// The whole file at `path`; nullopt when it is no regular file or cannot be read. (Streams are
// avoided: reading a directory through one throws.)
std::optional<std::vector<std::uint8_t>> readWholeFile(std::string_view path) {
  std::error_code ec;
  const std::filesystem::path native = shrinko2::pathFromUtf8(path);
  if (!std::filesystem::is_regular_file(native, ec)) return std::nullopt;
  std::unique_ptr<std::FILE, FileCloser> in(shrinko2::openFile(path, "rb"));
  if (!in) return std::nullopt;
  // Room for the size the file system reports, taken at once instead of by doubling (the program's
  // own file, 2 MB, is read at every start); a file that grew meanwhile is still read to its end.
  const std::uintmax_t expected = std::filesystem::file_size(native, ec);
  std::vector<std::uint8_t> bytes;
  if (!ec) bytes.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(expected, kMaxReadAhead)));
  std::uint8_t chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  if (std::ferror(in.get())) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<Archive> openArchiveFile(std::string_view path, std::string& error) {
  std::optional<std::vector<std::uint8_t>> bytes = readWholeFile(path);
  if (!bytes) {
    error = "not a regular file that can be read";
    return std::nullopt;
  }
  return Archive::open(std::move(*bytes), error);
}

std::uint32_t archiveFileSize(const Archive& archive) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(archive.fileSize(), 0xFFFFFFFF));
}

std::optional<std::vector<std::uint8_t>> readFileWhole(const Archive& archive, std::string_view name,
                                                       std::uint32_t limit, std::optional<std::uint32_t> size) {
  const std::optional<std::uint32_t> slot = archive.findSlot(name);
  if (!slot) return std::nullopt;
  const std::uint32_t wanted = size ? *size : archive.slot(*slot).block.fileSize;
  if (wanted > limit) return std::nullopt;
  std::string error;
  const std::shared_ptr<const std::vector<std::uint8_t>> data = archive.readSlotShared(*slot, name, error);
  if (!data || data->size() < wanted) return std::nullopt;
  return std::vector<std::uint8_t>(data->begin(), data->begin() + static_cast<std::ptrdiff_t>(wanted));
}

}  // namespace mpq
