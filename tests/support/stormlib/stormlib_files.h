// Reading archives through StormLib, the independent MPQ reader the tests and benchmarks compare
// this program's archives against.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct StormFile {
  std::string name;  // as StormLib lists it (a made-up "File0000…" name for files no listfile names)
  std::vector<std::uint8_t> bytes;
};

// One file of `archive`, read whole; nothing when the archive or the file cannot be read.
std::optional<std::vector<std::uint8_t>> stormReadFile(const std::filesystem::path& archive,
                                                       const std::string& name);

// The scenario ("staredit\scenario.chk") of an archive; empty when it cannot be read.
std::vector<std::uint8_t> stormScenario(const std::filesystem::path& archive);

// The scenario of a shared map: a bare ".chk" as it is, an archive's through StormLib; empty when
// it cannot be read.
std::vector<std::uint8_t> scenarioOfMap(const std::filesystem::path& map);

// The largest scenario among the shared maps (bare or in an archive) and the map it came from;
// empty when the folder is absent.
StormFile largestSharedScenario();

// Every file StormLib finds in `archive`, in its order, files without a known name included.
// Files that fail to read, are empty or are larger than `maxSize` are left out.
std::vector<StormFile> stormReadAll(const std::filesystem::path& archive,
                                    std::uint32_t maxSize = 64u << 20);

// One file of an archive written by writeStormArchive, compressed with `compression` (StormLib's
// MPQ_COMPRESSION_* bits; 0x08 is PKWARE implode).
struct StormArchiveFile {
  std::string name;
  std::vector<std::uint8_t> data;
  unsigned compression = 0x08;
};

// Writes an MPQ archive of `files` with StormLib (a test fails when StormLib refuses). Without
// `withListfile` the archive holds no "(listfile)", so only the always-known names and the
// listfiles given to a listing (or a scenario's strings) name its files.
void writeStormArchive(const std::filesystem::path& path, const std::vector<StormArchiveFile>& files,
                       bool withListfile);

}  // namespace testsupport
