#include "common/read_file.h"

#include "common/utf8_path.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <system_error>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace shrinko2 {

namespace fs = std::filesystem;

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file for reading without ever waiting on what it is: a FIFO put in its place
// after it was looked at is opened without blocking and refused (errno EINVAL).
std::FILE* openRegularFile(std::string_view path) {
#if defined(_WIN32)
  return openFile(path, "rb");
#else
  const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  std::FILE* in = fdopen(fd, "rb");
  if (!in) ::close(fd);
  return in;
#endif
}

Failure tooLarge(std::uint64_t maxBytes) { return fail("it is larger than " + std::to_string(maxBytes) + " bytes"); }

}  // namespace

Result<std::vector<std::uint8_t>> readWholeFile(std::string_view path, std::uint64_t maxBytes) {
  const fs::path native = pathFromUtf8(path);
  std::error_code ec;
  const fs::file_status status = fs::status(native, ec);
  if (!fs::exists(status)) return fail("no such file");
  if (fs::is_directory(status)) return fail("it is a folder");
  if (!fs::is_regular_file(status)) return fail("it is not a regular file");
  const std::uintmax_t reported = fs::file_size(native, ec);
  if (!ec && reported > maxBytes) return tooLarge(maxBytes);

  const FilePtr in(openRegularFile(path));
  if (!in) {
    if (errno == EACCES || errno == EPERM) return fail("permission denied");
    if (errno == EINVAL) return fail("it is not a regular file");
    return fail(std::strerror(errno));
  }

  // At most one byte past the limit is ever read: that byte tells a file that grew beyond it.
  // Room for the size the file system reported is taken at once (the program's own file is read
  // at every start); a file that grew meanwhile gets more room, never past the limit.
  const std::uint64_t most = std::min<std::uint64_t>(maxBytes, std::numeric_limits<std::size_t>::max() - 1) + 1;
  std::vector<std::uint8_t> bytes;
  if (!ec) bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(reported, most)));
  std::uint8_t chunk[65536];
  for (;;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, most - bytes.size()));
    if (want == 0) return tooLarge(maxBytes);
    const std::size_t got = std::fread(chunk, 1, want, in.get());
    if (bytes.size() + got > bytes.capacity())
      bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
          std::max<std::uint64_t>(std::uint64_t{bytes.capacity()} * 2, bytes.size() + got), most)));
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < want) break;
  }
  if (std::ferror(in.get())) return fail(std::strerror(errno));
  if (bytes.size() > maxBytes) return tooLarge(maxBytes);
  return bytes;
}

}  // namespace shrinko2
