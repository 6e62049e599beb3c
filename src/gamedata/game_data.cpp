#include "gamedata/game_data.h"

#include "mpq/mpq_library.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#if defined(_WIN32)
// Declared here rather than through <windows.h>, which the core never includes.
extern "C" __declspec(dllimport) unsigned long __stdcall GetModuleFileNameA(void* module, char* name,
                                                                            unsigned long size);
#endif

namespace shrinko2 {

GameData gameData;

std::string executablePath() {
#if defined(_WIN32)
  // A path longer than the buffer comes back cut short (and unusable): say so by returning empty.
  std::string path(32768, '\0');
  unsigned long length = GetModuleFileNameA(nullptr, path.data(), static_cast<unsigned long>(path.size()));
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  return path;
#elif defined(__linux__)
  std::error_code ec;
  std::filesystem::path target = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Unreadable link (a restricted /proc): the link itself still opens the running program.
  return ec ? std::string("/proc/self/exe") : target.string();
#else
  return {};
#endif
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

// The archive is searched at this priority, as every archive the program opens.
constexpr std::uint32_t kDataArchivePriority = 10;

// Reads the whole of an open file. Empty when the size is unknown or the read comes up short.
std::optional<std::vector<std::uint8_t>> readWholeFile(ArchiveFileHandle file, std::uint32_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t read = 0;
  if (size != 0 && (!ArchiveFileRead(file, bytes.data(), size, &read, nullptr) || read != size)) return std::nullopt;
  return bytes;
}

// Loads one of the four ".dat" files into `field`, whose size is the size the file must have.
// Nothing is stored unless the whole file was read.
template <std::size_t N>
bool loadDatFile(const char* name, std::array<std::uint8_t, N>& field) {
  ArchiveFileHandle file;
  if (!ArchiveFileOpen(name, file)) return false;
  const std::uint32_t size = ArchiveFileSize(file, nullptr);
  std::optional<std::vector<std::uint8_t>> bytes;
  if (size == N) bytes = readWholeFile(file, size);
  ArchiveFileClose(file);
  if (!bytes) return false;
  std::copy(bytes->begin(), bytes->end(), field.begin());
  return true;
}

// Loads one tileset table. A missing table keeps size 0, which the caller refuses; so is a table
// the u16 size cannot describe (65536 bytes or more) and one that cannot be read whole.
bool loadTilesetTable(const char* name, TilesetMap& table) {
  ArchiveFileHandle file;
  table.bytes.clear();
  table.size = 0;
  if (!ArchiveFileOpen(name, file)) return false;
  const std::uint32_t size = ArchiveFileSize(file, nullptr);
  std::optional<std::vector<std::uint8_t>> bytes;
  if (size > 0 && size <= static_cast<std::uint32_t>(kMaxTilesetTableBytes)) bytes = readWholeFile(file, size);
  ArchiveFileClose(file);
  if (!bytes) return false;
  table.bytes = std::move(*bytes);
  table.size = static_cast<std::uint16_t>(size);
  return true;
}

}  // namespace

int loadGameDataFrom(const std::string& path, GameData& data) {
  ArchiveHandle archive;
  if (path.empty() || !ArchiveOpen(path, kDataArchivePriority, 0, archive)) return 1;

  // The loading stops at the first failure. The archive is closed on every way out, so a failed
  // attempt leaves no archive behind for the next file search to find.
  bool ok = loadDatFile(kDatFileNames[0], data.units) && loadDatFile(kDatFileNames[1], data.weapons) &&
            loadDatFile(kDatFileNames[2], data.upgrades) && loadDatFile(kDatFileNames[3], data.techdata);
  for (std::size_t t = 0; ok && t < kTilesetCount; ++t) ok = loadTilesetTable(kTilesetTableFileNames[t], data.tilesetMap[t]);
  ArchiveClose(archive);
  return ok ? 0 : 2;
}

const char* gameDataLoadMessage(int result) {
  switch (result) {
    case 0: return nullptr;
    case 1: return "Could not load Data.mpq.\nPlease make sure that Data.mpq is present.";
    default: return "Could not load data file.\nPlease replace Data.mpq with the original copy.";
  }
}

// The data archive is the program's own file, found through the platform, so the program works
// whatever the current folder and whatever its file is called.
int loadGameData() { return loadGameDataFrom(executablePath(), gameData); }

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
