/*
 * Turns file problems into messages for the user and lines up text in terminal columns. A command
 * is stopped by throwing: fail prints the reason and exitWith throws CLI11's RuntimeError, so the
 * stack unwinds and locals are destroyed on the way. The checks that return an optional string
 * leave stopping to the caller, and an empty optional means no objection was found. Padding rests
 * on displayWidth, which decodes UTF-8 itself and sorts code points by fixed ranges. No state is
 * kept between calls.
 */
#include "cli/cli_common.h"

#include "common/executable_path.h"
#include "common/safe_write.h"
#include "common/utf8_path.h"
#include "gamedata/game_data.h"
#include "map/map_files.h"
#include "mpq/format.h"
#include "scenario/chk_reader.h"
#include "settings/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace shrinko2::cli {

namespace fs = std::filesystem;

CLI::Option* oneValueEach(CLI::Option* option) {
  return option->allow_extra_args(false)->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void exitWith(int status) { throw CLI::RuntimeError(status); }

void fail(const std::string& message) {
  std::cerr << "shrinko2: " << message << '\n';
  exitWith(1);
}

std::optional<std::string> outputRefusal(const std::string& path, bool force) {
  const std::optional<WriteRefusal> refusal =
      writeRefusal(pathFromUtf8(path), force ? WriteMode::Replace : WriteMode::New);
  if (!refusal) return std::nullopt;
  switch (refusal->problem) {
    // The one refusal that passing force can lift, so only here does the message offer it.
    case WriteProblem::Exists: return refusal->text + ": give --force to replace it";
    case WriteProblem::ReadOnly: return refusal->text + "; --force does not change that";
    default: return refusal->text;
  }
}

std::vector<std::uint8_t> readScenarioFileOrFail(const std::string& path) {
  InputFile file = readInputFile(path, kMaxMapFileSize);
  if (!file.problem.empty()) fail("cannot read " + path + ": " + file.problem);
  // The header alone does not condemn the file: bytes that still read as a scenario holding the
  // first required section are returned as usual.
  if (holdsArchiveHeader(file.bytes)) {
    // A header where an archive would have one, and no scenario version: a map, not a scenario.
    std::vector<SectionReport> walk;
    Scenario scenario;
    readScenario(scenario, file.bytes, &walk);
    const std::vector<RequiredSection> missing = missingRequiredSections(walk);
    // The empty test must come first, because front() on an empty vector is undefined.
    if (!missing.empty() && missing.front().id == kRequiredSections.front().id)
      fail(path + " is an MPQ archive (a map), not a bare scenario: `shrinko2 mpq extract " + path +
           " staredit\\scenario.chk -o FILE.chk` gives its scenario");
  }
  // file.bytes is a member rather than a whole local, so without std::move the return would copy
  // the buffer.
  return std::move(file.bytes);
}

namespace {

// East Asian wide and fullwidth ranges (the blocks map names use: Hangul, CJK, kana, fullwidth
// forms), and the combining marks that take no column of their own.
bool isWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

bool isCombining(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200B || c == 0x200D;
}

}  // namespace

std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length, 0 for a stray continuation byte or
    // anything from 0xF8 up. For ED 95 9C the length is 3 and c goes 0x0D, 0x355, 0xD55C, a Hangul
    // syllable, which adds two columns.
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    // The end of the text is tested here, before the loop below reads any continuation byte.
    bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    // Stepping a single byte lets decoding resume at the next lead byte. A three-byte character
    // cut after two bytes therefore counts as two columns.
    if (!valid) {
      width += 1;
      i += 1;
      continue;
    }
    width += isCombining(c) ? 0 : isWide(c) ? 2 : 1;
    i += static_cast<std::size_t>(length);
  }
  return width;
}

std::string padded(const std::string& text, std::size_t width) {
  const std::size_t shown = displayWidth(text);
  // Text already at or past the width comes back uncut, and the test keeps the unsigned
  // subtraction from wrapping.
  return shown >= width ? text : text + std::string(width - shown, ' ');
}

std::string gameDataAdvice(GameDataFailure failure) {
  // Every failure other than NoArchive is worded as damage.
  const bool missing = failure == GameDataFailure::NoArchive;
  const std::string path = executablePath();
#if defined(_WIN32)
  const std::string what = "Download Shrinko2 again and unpack it whole: the game data travels inside "
                           "shrinko2.exe itself, and a copy made by another tool may have lost it.";
#else
  const std::string what = "Reinstall the program (the Debian package, or `cmake --install` of a build): the "
                           "game data travels inside the executable, in a section of its own.";
#endif
  return std::string(missing ? "the program's game data is missing from " : "the program's game data in ") +
         (path.empty() ? std::string("this program") : path) + (missing ? "" : " is damaged") + ". " + what;
}

std::optional<std::string> unreadableOptionFile(const std::string& option, const std::string& path) {
  // Only opened, not read: the file is read later by whoever uses it.
  std::error_code ec;
  // The error_code overload reports failure without throwing. It follows symbolic links, so a link
  // to a regular file passes.
  const fs::file_status status = fs::status(pathFromUtf8(path), ec);
  std::string problem;
  if (!fs::exists(status)) {
    problem = "no such file";
  } else if (fs::is_directory(status)) {
    problem = "it is a folder";
  } else if (!fs::is_regular_file(status)) {
    problem = "it is not a regular file";  // never opened: opening a FIFO waits for a writer
  } else if (std::FILE* in = openFile(path, "rb")) {
    std::fclose(in);
  } else {
    // errno must be read before any other call can overwrite it.
    problem = errno == EACCES || errno == EPERM ? "permission denied" : std::strerror(errno);
  }
  if (problem.empty()) return std::nullopt;
  return option + " " + path + ": " + problem;
}

}  // namespace shrinko2::cli
