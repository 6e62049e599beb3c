#include "gamedata/game_data.h"

#include "common/executable_path.h"
#include "common/read_file.h"
#include "mpq/archive_file.h"
#include "mpq/format.h"
#include "mpq/reader.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

namespace shrinko2 {

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

// No file of the data archive is larger than this; a larger size is not believed.
constexpr std::uint32_t kMaxDataFileBytes = 1u << 20;

// The file the data archive is in, the program's own, is read whole; no program comes near this.
constexpr std::uint64_t kMaxProgramFileBytes = std::uint64_t{1} << 30;

// One file of the data archive, whole, or nothing when it is not there or cannot be read.
using FileSource = std::function<std::optional<std::vector<std::uint8_t>>(const char* name)>;

// Loads one of the four ".dat" files into `field`, whose size is the size the file must have.
// Nothing is stored unless the whole file was read.
template <std::size_t N>
bool loadDatFile(const FileSource& source, const char* name, std::array<std::uint8_t, N>& field) {
  const std::optional<std::vector<std::uint8_t>> bytes = source(name);
  if (!bytes || bytes->size() != N) return false;
  std::copy(bytes->begin(), bytes->end(), field.begin());
  return true;
}

// Loads one tileset table. A missing table keeps size 0, which the caller refuses; so is a table
// the u16 size cannot describe (65536 bytes or more) and one that cannot be read whole.
bool loadTilesetTable(const FileSource& source, const char* name, TilesetMap& table) {
  table.bytes.clear();
  table.size = 0;
  std::optional<std::vector<std::uint8_t>> bytes = source(name);
  if (!bytes || bytes->empty() || bytes->size() > static_cast<std::size_t>(kMaxTilesetTableBytes)) return false;
  table.size = static_cast<std::uint16_t>(bytes->size());
  table.bytes = std::move(*bytes);
  return true;
}

GameDataStatus failed(GameDataFailure failure) { return {failure, gameDataLoadMessage(failure)}; }

// The worse of two failures: a damaged file says more than a missing archive.
GameDataStatus worse(const GameDataStatus& a, const GameDataStatus& b) {
  return a.kind() == GameDataFailure::DamagedFile ? a : b;
}

// The twelve files in order; stops at the first failure.
GameDataStatus loadFiles(const FileSource& source, GameData& data) {
  bool ok = loadDatFile(source, kDatFileNames[0], data.units) && loadDatFile(source, kDatFileNames[1], data.weapons) &&
            loadDatFile(source, kDatFileNames[2], data.upgrades) && loadDatFile(source, kDatFileNames[3], data.techdata);
  for (std::size_t t = 0; ok && t < kTilesetCount; ++t)
    ok = loadTilesetTable(source, kTilesetTableFileNames[t], data.tilesetMap[t]);
  return ok ? GameDataStatus::ok() : failed(GameDataFailure::DamagedFile);
}

// The archive readers take the first 512-byte boundary that holds an archive header. A program
// file may hold those bytes before its data archive by chance (the header's signature is a
// constant the program's own code compares with, and an instruction holding it can fall on a
// boundary). When the first header gives no data, every later header of the file is tried in
// turn.
GameDataStatus loadFromLaterHeaders(const std::string& path, GameData& data) {
  GameDataStatus result = failed(GameDataFailure::NoArchive);
  const Result<std::vector<std::uint8_t>> read = readWholeFile(path, kMaxProgramFileBytes);
  if (!read) return result;
  const std::vector<std::uint8_t>& file = *read;
  bool skippedFirst = false;
  for (std::size_t at = 0; at + mpq::kHeaderSize <= file.size(); at += mpq::kHeaderAlignment) {
    if (mpq::loadU32(&file[at]) != mpq::kSignature) continue;
    if (!skippedFirst) {
      skippedFirst = true;  // the one already tried
      continue;
    }
    std::string error;
    const std::optional<mpq::Archive> archive =
        mpq::Archive::open(std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(at), file.end()), error);
    if (!archive) continue;
    result = loadFiles([&](const char* name) { return archive->read(name, error); }, data);
    if (result) return result;
  }
  return result;
}

}  // namespace

GameDataStatus loadGameDataFrom(const std::string& path, GameData& data) {
  if (path.empty()) return failed(GameDataFailure::NoArchive);
  GameDataStatus result = failed(GameDataFailure::NoArchive);
  std::string error;
  // Every file comes from this archive alone (the loading stops at the first failure).
  if (const std::optional<mpq::Archive> archive = mpq::openArchiveFile(path, kMaxProgramFileBytes, error))
    result = loadFiles([&](const char* name) { return mpq::readFileWhole(*archive, name, kMaxDataFileBytes); }, data);
  if (result) return result;
  GameDataStatus later = loadFromLaterHeaders(path, data);
  return later ? later : worse(result, later);
}

const char* gameDataLoadMessage(GameDataFailure failure) {
  switch (failure) {
    case GameDataFailure::NoArchive: return "Could not load Data.mpq.\nPlease make sure that Data.mpq is present.";
    case GameDataFailure::DamagedFile: break;
  }
  return "Could not load data file.\nPlease replace Data.mpq with the original copy.";
}

// The data archive is the program's own file, found through the platform, so the program works
// whatever the current folder and whatever its file is called.
GameDataStatus loadGameData(GameData& data) {
  std::string path = executablePath();
#if defined(__linux__)
  // An unreadable link (a restricted /proc): the link itself still opens the running program.
  if (path.empty()) path = "/proc/self/exe";
#endif
  return loadGameDataFrom(path, data);
}

// ---------------------------------------------------------------------------------------------
// Lookups

std::uint8_t unitShields(const GameData& data, int unitType) {
  if (unitType < 0 || unitType >= kUnitTypeCount) return 0;
  return data.units[static_cast<std::size_t>(kUnitsShieldsOffset + unitType)];
}

std::uint8_t unitGroundWeapon(const GameData& data, int unitType) {
  if (unitType < 0 || unitType >= kUnitTypeCount) return 0;
  return data.units[static_cast<std::size_t>(kUnitsGroundWeaponOffset + unitType)];
}

std::uint8_t unitAirWeapon(const GameData& data, int unitType) {
  if (unitType < 0 || unitType >= kUnitTypeCount) return 0;
  return data.units[static_cast<std::size_t>(kUnitsAirWeaponOffset + unitType)];
}

std::uint32_t unitFlags(const GameData& data, int unitType) {
  if (unitType < 0 || unitType >= kUnitTypeCount) return 0;
  const std::size_t at = static_cast<std::size_t>(kUnitsFlagsOffset + 4 * unitType);
  return static_cast<std::uint32_t>(data.units[at]) | static_cast<std::uint32_t>(data.units[at + 1]) << 8 |
         static_cast<std::uint32_t>(data.units[at + 2]) << 16 | static_cast<std::uint32_t>(data.units[at + 3]) << 24;
}

std::uint8_t techNeedsNoResearch(const GameData& data, int tech) {
  if (tech < 0 || tech >= kTechCount) return 0;
  return data.techdata[static_cast<std::size_t>(kTechdataNoResearchOffset + tech)];
}

int tilesetEntryCount(const GameData& data, int tileset) {
  if (tileset < 0 || tileset >= kTilesetCount) return 0;
  const TilesetMap& table = data.tilesetMap[static_cast<std::size_t>(tileset)];
  // The size field is what counts, but never read beyond the buffer should the two disagree.
  return static_cast<int>(std::min<std::size_t>(table.size, table.bytes.size()) / 2);
}

std::uint16_t tileSubstitute(const GameData& data, int tileset, std::uint16_t value) {
  if (value >= tilesetEntryCount(data, tileset)) return value;
  const auto& bytes = data.tilesetMap[static_cast<std::size_t>(tileset)].bytes;
  const std::size_t at = 2 * static_cast<std::size_t>(value);
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace shrinko2
