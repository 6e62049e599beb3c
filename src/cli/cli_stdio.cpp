/*
 * Reads standard input into memory, writes a byte vector to standard output, and makes and removes
 * a scratch folder. Both stream functions first switch their stream to binary on Windows, where
 * text mode would change line ends, and do not switch it back. Failures come back to the caller as
 * text.
 */
#include "cli/cli_stdio.h"

#include "common/safe_write.h"
#include "common/utf8_path.h"

#include <cerrno>
#include <cstdio>
#include <random>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace shrinko2::cli {

namespace fs = std::filesystem;

StagingFolder::StagingFolder() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) {
    problem_ = "no temporary folder: " + ec.message();
    return;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "shrinko2-%08x", static_cast<unsigned>(random()));
    const fs::path candidate = base / name;
    // create_directory is false for a folder already there: another name is drawn.
    if (fs::create_directory(candidate, ec)) {
      fs::permissions(candidate, fs::perms::owner_all, ec);
      path_ = candidate;
      return;
    }
    if (ec) break;
  }
  // ec is clear here when all 16 names were taken and set when a create failed; only then is a
  // cause added.
  problem_ = "no folder could be made in " + utf8FromPath(base) + (ec ? ": " + writeFailureCause(ec.value()) : "");
}

StagingFolder::~StagingFolder() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

InputFile readStandardInput(std::uint64_t maxBytes) {
  InputFile file;
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  char buffer[65536];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
    file.bytes.insert(file.bytes.end(), buffer, buffer + got);
    // Checked after each block, so an endless stream is refused with at most 65536 bytes held past
    // the limit; exactly maxBytes passes.
    if (file.bytes.size() > maxBytes) {
      file.bytes.clear();
      file.problem = "standard input holds more than " + std::to_string(maxBytes) + " bytes, more than a map may";
      return file;
    }
    // A short count means the end or an error; ferror below tells them apart.
    if (got < sizeof buffer) break;
  }
  if (std::ferror(stdin)) {
    file.bytes.clear();
    file.problem = "standard input could not be read: " + writeFailureCause(errno);
  } else if (file.bytes.empty()) {
    file.problem = "standard input is empty";
  }
  return file;
}

bool writeStandardOutput(const std::vector<std::uint8_t>& bytes, std::string& error) {
  std::fflush(stdout);
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  // fwrite may only fill the buffer, so the flush brings out a late failure such as a full disk.
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    error = "standard output could not be written: " + writeFailureCause(errno);
    return false;
  }
  return true;
}

bool standardOutputIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdout)) != 0;
#else
  return isatty(STDOUT_FILENO) != 0;
#endif
}

}  // namespace shrinko2::cli
