#include "optimiser/terrain.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gamedata/game_data.h"
#include "optimiser/build_options.h"
#include "scenario/scenario.h"

namespace shrinko2 {
namespace {

std::uint16_t tileAt(const std::vector<std::uint8_t>& tiles, std::int64_t index) {
  return static_cast<std::uint16_t>(tiles[2 * index] | (tiles[2 * index + 1] << 8));
}

}  // namespace

// The verification code is 256 u32 seeds followed by 16 operation bytes.
constexpr int kVcodSeeds = 256;
constexpr int kVcodOperations = 1024;
constexpr int kVcodOperationCount = 16;

void normaliseTerrain(Scenario& scenario, const GameData& data, const SaveOptions& options) {
  // Never walk past the buffer, whatever the count says; a trailing odd byte is not a tile.
  std::int64_t n = std::clamp<std::int64_t>(scenario.mtxmTileCount, 0,
                                            static_cast<std::int64_t>(scenario.mtxm.size() / 2));

  // The bottom row is cut together with the five tiles before it. A limit of 0 or below (a map
  // of one row, or an absent "DIM ") leaves no tiles at all.
  if (options.TrimMTXM) {
    const std::int64_t limit =
        static_cast<std::int64_t>(scenario.dimArea) - scenario.dim.width - 5;
    if (limit < n) n = std::max<std::int64_t>(limit, 0);
  }

  // Tile value v becomes entry v of the tileset's table; values past the table stay.
  const int tileset = scenario.era & 7;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::uint16_t value = tileSubstitute(data, tileset, tileAt(scenario.mtxm, i));
    scenario.mtxm[2 * i] = static_cast<std::uint8_t>(value);
    scenario.mtxm[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }

  // The game reads missing tiles as 0, so trailing zero tiles need not be stored. A terrain
  // that is all zeros empties completely; the builders still write its MTXM section, with no
  // body, so that readers that require the section find it.
  while (n > 0 && tileAt(scenario.mtxm, n - 1) == 0) --n;

  std::vector<std::uint8_t> kept(scenario.mtxm.begin(), scenario.mtxm.begin() + 2 * n);
  scenario.mtxm = std::move(kept);
  scenario.mtxmTileCount = static_cast<std::int32_t>(n);
}

void cleanVerificationCode(Scenario& scenario, bool withForces) {
  auto isPlayerByte = [&scenario, withForces](int value) {
    const auto& ownr = scenario.ownr;
    const auto& side = scenario.side;
    if (std::find(ownr.begin(), ownr.end(), value) != ownr.end()) return true;
    if (std::find(side.begin(), side.end(), value) != side.end()) return true;
    return withForces &&
           std::find(scenario.forc.begin(), scenario.forc.begin() + 8, value) !=
               scenario.forc.begin() + 8;
  };
  // Seed 0 is always kept.
  for (int i = 1; i < kVcodSeeds; ++i) {
    if (!isPlayerByte(i)) std::memset(scenario.vcod.data() + 4 * i, 0, 4);
  }
  for (int i = 0; i < kVcodOperationCount; ++i) {
    std::uint8_t& operation = scenario.vcod[kVcodOperations + i];
    if (operation == 4 || operation == 5) operation = 3;
  }
}

}  // namespace shrinko2
