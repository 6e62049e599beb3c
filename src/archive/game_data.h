// The game's data tables the rebuild consults, loaded once at start-up from the MPQ archive
// appended to the program's own executable.
#pragma once

#include <array>
#include <cstdint>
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

// The process-wide game data.
extern GameData gameData;

// Returns 0 on success, 1 when the data archive cannot be opened, 2 when a file is missing or
// has the wrong size.
int loadGameData();

}  // namespace shrinko2
