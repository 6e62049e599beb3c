// The game's data tables the rebuild consults, loaded once at start-up from the MPQ archive
// appended to the program's own executable.
#pragma once

#include "common/result.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace shrinko2 {

inline constexpr int kUnitsDatSize = 19876;
inline constexpr int kWeaponsDatSize = 5460;
inline constexpr int kUpgradesDatSize = 1281;
inline constexpr int kTechdataDatSize = 836;
inline constexpr int kTilesetCount = 8;

struct TilesetMap {
  std::vector<std::uint8_t> bytes;  // u16 substitute per tile value
  std::uint16_t size = 0;           // byte size as loaded
};

struct GameData {
  std::array<std::uint8_t, kUnitsDatSize> units{};
  std::array<std::uint8_t, kWeaponsDatSize> weapons{};
  std::array<std::uint8_t, kUpgradesDatSize> upgrades{};
  std::array<std::uint8_t, kTechdataDatSize> techdata{};
  std::array<TilesetMap, kTilesetCount> tilesetMap;  // index = tileset number (era & 7)
};

// The twelve files of the data archive, in the order they are loaded.
inline constexpr std::array<const char*, 4> kDatFileNames = {"units.dat", "weapons.dat", "upgrades.dat",
                                                             "techdata.dat"};
inline constexpr std::array<int, 4> kDatFileSizes = {kUnitsDatSize, kWeaponsDatSize, kUpgradesDatSize,
                                                     kTechdataDatSize};
// Index = tileset number.
inline constexpr std::array<const char*, kTilesetCount> kTilesetNames = {
    "badlands", "platform", "install", "ashworld", "jungle", "desert", "ice", "twilight"};
inline constexpr std::array<const char*, kTilesetCount> kTilesetTableFileNames = {
    "badlands.bin", "platform.bin", "install.bin", "ashworld.bin",
    "jungle.bin",   "desert.bin",   "ice.bin",     "twilight.bin"};

// The fields of "units.dat" and "techdata.dat" the rebuild reads (all else is loaded unread).
inline constexpr int kUnitTypeCount = 228;
inline constexpr int kTechCount = 44;
inline constexpr int kUnitsShieldsOffset = 2472;       // u8[228], nonzero = has shields
inline constexpr int kUnitsGroundWeaponOffset = 5892;  // u8[228]
inline constexpr int kUnitsAirWeaponOffset = 6348;     // u8[228]
inline constexpr int kUnitsFlagsOffset = 7032;         // u32[228], ability flags
inline constexpr int kTechdataNoResearchOffset = 748;  // u8[44], 1 = needs no research
static_assert(kUnitsFlagsOffset + 4 * kUnitTypeCount <= kUnitsDatSize);
static_assert(kUnitsAirWeaponOffset + kUnitTypeCount <= kUnitsFlagsOffset);
static_assert(kTechdataNoResearchOffset + kTechCount <= kTechdataDatSize);

// Ability flag bits of "units.dat" that the rebuild tests.
inline constexpr std::uint32_t kUnitFlagCanLiftOff = 0x20;  // a building that can lift off
inline constexpr std::uint32_t kUnitFlagCanCloak = 0x200;
inline constexpr std::uint32_t kUnitFlagHoldsResources = 0x2000;
inline constexpr std::uint32_t kUnitFlagCanBurrow = 0x100000;
inline constexpr std::uint32_t kUnitFlagHasEnergy = 0x200000;
inline constexpr std::uint32_t kUnitFlagInvincible = 0x20000000;

// A tileset table's byte size is kept as a u16, so the largest table that can be described has
// 32767 entries; the loader refuses anything of 65536 bytes or more.
inline constexpr int kMaxTilesetTableBytes = 65535;

// Why the game data could not be loaded. The numbers are the codes the command line prints.
enum class GameDataFailure {
  NoArchive = 1,    // the data archive cannot be opened
  DamagedFile = 2,  // one of its files is missing or has the wrong size
};

// Success, or which failure it was; its message is gameDataLoadMessage's text for that failure.
using GameDataStatus = StatusOf<GameDataFailure>;

// Reads the game data the running program carries into `data`.
GameDataStatus loadGameData(GameData& data);

// The message the program shows (caption "Error!") before it ends when the game data could not
// be loaded.
const char* gameDataLoadMessage(GameDataFailure failure);

// The same, reading the archive at `path`: loadGameData passes the running program's own file.
// Fills `data` only as far as the loading got; on failure the caller ends the program anyway.
GameDataStatus loadGameDataFrom(const std::string& path, GameData& data);

// Lookups. Unit types outside 0-227 and technologies outside 0-43 read as zero.
std::uint8_t unitShields(const GameData& data, int unitType);
std::uint8_t unitGroundWeapon(const GameData& data, int unitType);
std::uint8_t unitAirWeapon(const GameData& data, int unitType);
std::uint32_t unitFlags(const GameData& data, int unitType);
std::uint8_t techNeedsNoResearch(const GameData& data, int tech);

// Number of u16 entries of a tileset's table (its byte size / 2); 0 for a tileset outside 0-7.
int tilesetEntryCount(const GameData& data, int tileset);
// The tile value that replaces `value` in the terrain of a tileset: entry `value` of its table
// when the table has that many entries, else `value` itself.
std::uint16_t tileSubstitute(const GameData& data, int tileset, std::uint16_t value);

}  // namespace shrinko2
