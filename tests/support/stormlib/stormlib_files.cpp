#include "support/stormlib/stormlib_files.h"

#include "support/shared_data.h"

#include <StormLib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace testsupport {
namespace {

// Reads an open file whole; nothing when its size is unknown, too large or the read comes short.
std::optional<std::vector<std::uint8_t>> readOpenFile(HANDLE file, std::uint32_t maxSize) {
  const DWORD size = SFileGetFileSize(file, nullptr);
  if (size == SFILE_INVALID_SIZE || size > maxSize) return std::nullopt;
  std::vector<std::uint8_t> bytes(size);
  DWORD read = 0;
  if (size > 0 && (!SFileReadFile(file, bytes.data(), size, &read, nullptr) || read != size)) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> stormReadFile(const std::filesystem::path& archive,
                                                       const std::string& name) {
  HANDLE mpq = nullptr;
  if (!SFileOpenArchive(archive.c_str(), 0, MPQ_OPEN_READ_ONLY, &mpq)) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes;
  HANDLE file = nullptr;
  if (SFileOpenFileEx(mpq, name.c_str(), SFILE_OPEN_FROM_MPQ, &file)) {
    bytes = readOpenFile(file, 0xFFFFFFFEu);
    SFileCloseFile(file);
  }
  SFileCloseArchive(mpq);
  return bytes;
}

std::vector<std::uint8_t> stormScenario(const std::filesystem::path& archive) {
  return stormReadFile(archive, "staredit\\scenario.chk").value_or(std::vector<std::uint8_t>{});
}

std::vector<std::uint8_t> scenarioOfMap(const std::filesystem::path& map) {
  std::string ext = map.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".chk" ? readFileBytes(map) : stormScenario(map);
}

StormFile largestSharedScenario() {
  StormFile best;
  for (const std::filesystem::path& map : sharedMaps({".chk", ".scm", ".scx"})) {
    std::vector<std::uint8_t> bytes = scenarioOfMap(map);
    if (bytes.size() > best.bytes.size()) best = {map.lexically_relative(sharedDir() / "maps").string(), std::move(bytes)};
  }
  return best;
}

std::vector<StormFile> stormReadAll(const std::filesystem::path& archive, std::uint32_t maxSize) {
  std::vector<StormFile> files;
  HANDLE mpq = nullptr;
  if (!SFileOpenArchive(archive.c_str(), 0, MPQ_OPEN_READ_ONLY, &mpq)) return files;
  SFILE_FIND_DATA found;
  HANDLE find = SFileFindFirstFile(mpq, "*", &found, nullptr);
  for (bool more = find != nullptr; more; more = SFileFindNextFile(find, &found)) {
    HANDLE file = nullptr;
    if (!SFileOpenFileEx(mpq, found.cFileName, SFILE_OPEN_FROM_MPQ, &file)) continue;
    auto bytes = readOpenFile(file, maxSize);
    SFileCloseFile(file);
    if (bytes && !bytes->empty()) files.push_back({found.cFileName, std::move(*bytes)});
  }
  if (find != nullptr) SFileFindClose(find);
  SFileCloseArchive(mpq);
  return files;
}

void writeStormArchive(const std::filesystem::path& path, const std::vector<StormArchiveFile>& files,
                       bool withListfile) {
  HANDLE mpq = nullptr;
  if (withListfile) {
    ASSERT_TRUE(SFileCreateArchive(path.c_str(), MPQ_CREATE_LISTFILE, 16, &mpq));
  } else {
    // StormLib adds a "(listfile)" unless its creation flags for that file are cleared.
    SFILE_CREATE_MPQ info{};
    info.cbSize = sizeof info;
    info.dwMpqVersion = MPQ_FORMAT_VERSION_1;
    info.dwSectorSize = 4096;
    info.dwMaxFileCount = 16;
    ASSERT_TRUE(SFileCreateArchive2(path.c_str(), &info, &mpq));
  }
  for (const StormArchiveFile& f : files) {
    HANDLE h = nullptr;
    ASSERT_TRUE(SFileCreateFile(mpq, f.name.c_str(), 0, static_cast<DWORD>(f.data.size()), 0,
                                MPQ_FILE_COMPRESS | MPQ_FILE_REPLACEEXISTING, &h));
    ASSERT_TRUE(SFileWriteFile(h, f.data.data(), static_cast<DWORD>(f.data.size()), f.compression));
    ASSERT_TRUE(SFileFinishFile(h));
  }
  ASSERT_TRUE(SFileCloseArchive(mpq));
}

}  // namespace testsupport
