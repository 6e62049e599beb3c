#include "optimiser/player_settings.h"
#include "common/little_endian.h"

#include "gamedata/game_data.h"
#include "optimiser/forces_locations.h"
#include "optimiser/strings.h"
#include "scenario/scenario.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace shrinko2 {

namespace {

constexpr int kPlayers = 12;
constexpr int kActivePlayers = 8;  // players 1-8 can be inactive; 9-12 never are
constexpr int kUnitTypes = 228;

// Fixed type lists: the same numbers in every build.

// Unit types no player may be given in PUNI.
constexpr std::array<int, 20> kExcludedUnitTypes = {4,  6,  10, 31, 33,  35,  36,  40,  48,  49,
                                                    63, 68, 119, 121, 145, 147, 148, 158, 161, 168};
// Unit types whose statistics always use the defaults (UNIS, UNIx).
constexpr std::array<int, 26> kDefaultSettingsUnitTypes = {4,   6,   18,  24,  26,  31,  33,  105, 119,
                                                           121, 145, 153, 158, 161, 179, 180, 181, 182,
                                                           183, 185, 186, 187, 191, 192, 193, 202};
// Unit types whose hit points and shields are always cleared (UNIS, UNIx).
constexpr std::array<int, 2> kNoHitPointUnitTypes = {14, 85};
// Upgrades that are cleared (UPGR, UPGS / PUPx, UPGx).
constexpr std::array<int, 2> kExcludedUpgrades = {18, 45};
constexpr std::array<int, 10> kExcludedUpgradesExtended = {18, 45, 46, 48, 50, 55, 56, 57, 58, 59};
// The Brood War upgrade with levels but no maximum (PUPx).
constexpr int kUpgradeWithoutMaximum = 60;
// Technologies that are cleared (PTEx, TECx).
constexpr std::array<int, 11> kExcludedTechsExtended = {26, 33, 35, 36, 37, 38, 39, 40, 41, 42, 43};
// Technologies whose energy cost is cleared (TECS, TECx).
constexpr std::array<int, 7> kNoEnergyCostTechs = {0, 3, 5, 11, 12, 16, 23};

template <std::size_t N>
bool contains(const std::array<int, N>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool inactive(const Scenario& scenario, int player) {  // player 0-11
  return player < kActivePlayers && scenario.playerClass[player] == kClassInactive;
}

void writeU16(std::uint8_t* at, std::uint16_t value) { std::memcpy(at, &value, sizeof value); }
void writeU32(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, sizeof value); }

// UPGR and PUPx, PTEC and PTEx share one layout with n types:
//   u8[12][n] first per-player table, u8[12][n] second per-player table,
//   u8[n] first global, u8[n] second global, u8[12][n] player uses default.
struct LevelTables {
  std::uint8_t* body;
  int n;
  std::uint8_t& first(int player, int t) const { return body[player * n + t]; }
  std::uint8_t& second(int player, int t) const { return body[12 * n + player * n + t]; }
  std::uint8_t& firstGlobal(int t) const { return body[24 * n + t]; }
  std::uint8_t& secondGlobal(int t) const { return body[25 * n + t]; }
  std::uint8_t& usesDefault(int player, int t) const { return body[26 * n + player * n + t]; }
};
static_assert(38 * 46 == kUpgrSize && 38 * 61 == kPupxSize);
static_assert(38 * 24 == kPtecSize && 38 * 44 == kPtexSize);

}  // namespace

void reducePlayerUnits(Scenario& scenario) {
  // PUNI: u8[12][228] available, u8[228] global availability, u8[12][228] player uses default.
  static_assert(12 * kUnitTypes * 2 + kUnitTypes == kPuniSize);
  std::uint8_t* const available = scenario.puni.data();
  std::uint8_t* const global = available + kPlayers * kUnitTypes;
  std::uint8_t* const usesDefault = global + kUnitTypes;
  for (int t = 0; t < kUnitTypes; ++t) {
    if (contains(kExcludedUnitTypes, t)) {
      global[t] = 0;
      for (int p = 0; p < kPlayers; ++p) available[p * kUnitTypes + t] = usesDefault[p * kUnitTypes + t] = 0;
      continue;
    }
    if (global[t] != 0) global[t] = 1;
    for (int p = 0; p < kActivePlayers; ++p) {
      std::uint8_t& value = available[p * kUnitTypes + t];
      std::uint8_t& useDefault = usesDefault[p * kUnitTypes + t];
      if (inactive(scenario, p)) {
        value = useDefault = 0;
      } else if (useDefault == 1) {
        value = 0;
      } else if (value == global[t]) {
        value = 0;
        useDefault = 1;
      }
      // Otherwise a real exception for that player: both stay, a value above 1 included.
    }
    for (int p = kActivePlayers; p < kPlayers; ++p) available[p * kUnitTypes + t] = usesDefault[p * kUnitTypes + t] = 0;
  }
}

void reduceUpgradeLevels(Scenario& scenario, bool extended) {
  // Tables: maximum level, starting level; globals: maximum, starting level.
  const LevelTables u{extended ? scenario.pupx.data() : scenario.upgr.data(), extended ? 61 : 46};
  for (int t = 0; t < u.n; ++t) {
    const bool excluded = extended ? contains(kExcludedUpgradesExtended, t) : contains(kExcludedUpgrades, t);
    if (excluded) {
      for (int p = 0; p < kPlayers; ++p) u.first(p, t) = u.second(p, t) = u.usesDefault(p, t) = 0;
      u.firstGlobal(t) = u.secondGlobal(t) = 0;
      continue;
    }
    if (extended && t == kUpgradeWithoutMaximum) {
      for (int p = 0; p < kPlayers; ++p) {
        u.first(p, t) = 0;
        if (inactive(scenario, p)) {
          u.second(p, t) = u.usesDefault(p, t) = 0;
        } else if (u.usesDefault(p, t) != 0 || u.second(p, t) == u.secondGlobal(t)) {
          u.second(p, t) = 0;
          u.usesDefault(p, t) = 1;
        }
      }
      u.firstGlobal(t) = 0;  // the global starting level stays
      continue;
    }
    for (int p = 0; p < kPlayers; ++p) {
      if (inactive(scenario, p)) {
        u.first(p, t) = u.second(p, t) = u.usesDefault(p, t) = 0;
      } else if (u.usesDefault(p, t) != 0 ||
                 (u.first(p, t) == u.firstGlobal(t) && u.second(p, t) == u.secondGlobal(t))) {
        u.first(p, t) = u.second(p, t) = 0;
        u.usesDefault(p, t) = 1;
      } else if (u.first(p, t) <= u.second(p, t)) {
        // A maximum no higher than the starting level adds nothing. Levels are counts: nothing is
        // forced to 0 or 1 here.
        u.first(p, t) = 0;
      }
    }
    if (u.firstGlobal(t) <= u.secondGlobal(t)) u.firstGlobal(t) = 0;
  }
}

void reduceTechAvailability(Scenario& scenario, bool extended) {
  // Tables: available, researched; globals likewise.
  const LevelTables u{extended ? scenario.ptex.data() : scenario.ptec.data(), extended ? 44 : 24};
  auto toFlag = [](std::uint8_t& value) {
    if (value > 1) value = 1;
  };
  for (int t = 0; t < u.n; ++t) {
    if (extended && contains(kExcludedTechsExtended, t)) {
      u.firstGlobal(t) = u.secondGlobal(t) = 0;
      for (int p = 0; p < kPlayers; ++p) u.first(p, t) = u.second(p, t) = u.usesDefault(p, t) = 0;
      continue;
    }
    toFlag(u.firstGlobal(t));
    toFlag(u.secondGlobal(t));
    for (int p = 0; p < kPlayers; ++p) {
      if (inactive(scenario, p)) {
        u.first(p, t) = u.second(p, t) = u.usesDefault(p, t) = 0;
        continue;
      }
      toFlag(u.first(p, t));
      toFlag(u.second(p, t));
      if (u.usesDefault(p, t) != 0 ||
          (u.first(p, t) == u.firstGlobal(t) && u.second(p, t) == u.secondGlobal(t))) {
        u.first(p, t) = u.second(p, t) = 0;
        u.usesDefault(p, t) = 1;
      }
    }
  }
}

void reduceUnitSettings(Scenario& scenario, const GameData& data, bool extended) {
  // UNIS / UNIx: u8[228] uses default; u32[228] hit points; u16[228] shields; u8[228] armour;
  // u16[228] build time, mineral cost, gas cost, name string number; u16[W] weapon base damage;
  // u16[W] weapon upgrade bonus, with W = 100 or 130 weapons.
  std::uint8_t* const body = extended ? scenario.unixSection.data() : scenario.unis.data();
  const int weapons = extended ? 130 : 100;
  std::uint8_t* const usesDefault = body;
  std::uint8_t* const hitPoints = usesDefault + kUnitTypes;
  std::uint8_t* const shields = hitPoints + 4 * kUnitTypes;
  std::uint8_t* const armour = shields + 2 * kUnitTypes;
  std::uint8_t* const buildTime = armour + kUnitTypes;
  std::uint8_t* const mineralCost = buildTime + 2 * kUnitTypes;
  std::uint8_t* const gasCost = mineralCost + 2 * kUnitTypes;
  std::uint8_t* const nameString = gasCost + 2 * kUnitTypes;
  std::uint8_t* const weaponDamage = nameString + 2 * kUnitTypes;
  std::uint8_t* const weaponBonus = weaponDamage + 2 * weapons;
  static_assert(228 * 16 + 2 * 2 * 100 == kUnisSize && 228 * 16 + 2 * 2 * 130 == kUnixSize);

  for (int t = 0; t < kUnitTypes; ++t) {
    if (contains(kDefaultSettingsUnitTypes, t)) usesDefault[t] = 1;
    if (contains(kNoHitPointUnitTypes, t)) {
      writeU32(hitPoints + 4 * t, 0);
      writeU16(shields + 2 * t, 0);
    }
    if (usesDefault[t] != 0) {
      usesDefault[t] = 1;
      writeU32(hitPoints + 4 * t, 0);
      writeU16(shields + 2 * t, 0);
      armour[t] = 0;
      writeU16(buildTime + 2 * t, 0);
      writeU16(mineralCost + 2 * t, 0);
      writeU16(gasCost + 2 * t, 0);
      writeU16(nameString + 2 * t, 0);
    } else {
      if (unitShields(data, t) == 0) writeU16(shields + 2 * t, 0);
      if (unitFlags(data, t) & kUnitFlagInvincible) armour[t] = 0;
      writeU16(nameString + 2 * t, renumberedString(scenario, loadU16(nameString + 2 * t)));
    }
  }

  // A weapon that only unit types with default settings carry keeps no custom damage. Weapon
  // numbers come from units.dat; one beyond this section's weapon count (130 means "none") names
  // no entry here.
  std::array<bool, 130> carried{};
  for (int t = 0; t < kUnitTypes; ++t) {
    if (usesDefault[t] != 0) continue;
    for (const int w : {unitGroundWeapon(data, t), unitAirWeapon(data, t)})
      if (w < weapons) carried[static_cast<std::size_t>(w)] = true;
  }
  for (int w = 0; w < weapons; ++w) {
    if (carried[w]) continue;
    writeU16(weaponDamage + 2 * w, 0);
    writeU16(weaponBonus + 2 * w, 0);
  }
}

void reduceUpgradeCosts(Scenario& scenario, bool extended) {
  // UPGS: u8[46] uses default, then six u16[46] tables. UPGx: u8[61] uses default, one reserved
  // byte, then six u16[61] tables. The six tables follow each other, so the costs of upgrade t are
  // at costs + 2 * (k * n + t) for table k.
  const int n = extended ? 61 : 46;
  std::uint8_t* const usesDefault = extended ? scenario.upgx.data() : scenario.upgs.data();
  std::uint8_t* const costs = usesDefault + n + (extended ? 1 : 0);
  static_assert(46 + 12 * 46 == kUpgsSize && 61 + 1 + 12 * 61 == kUpgxSize);
  for (int t = 0; t < n; ++t) {
    const bool excluded = extended ? contains(kExcludedUpgradesExtended, t) : contains(kExcludedUpgrades, t);
    // An excluded upgrade is marked custom (0), so its six cost values are left as they are.
    if (excluded) usesDefault[t] = 0;
    if (usesDefault[t] == 0) continue;
    usesDefault[t] = 1;
    for (int k = 0; k < 6; ++k) writeU16(costs + 2 * (k * n + t), 0);
  }
}

void reduceTechCosts(Scenario& scenario, const GameData& data, bool extended) {
  // TECS / TECx: u8[n] uses default, then u16[n] each: mineral cost, gas cost, research time,
  // energy cost.
  const int n = extended ? 44 : 24;
  std::uint8_t* const usesDefault = extended ? scenario.tecx.data() : scenario.tecs.data();
  std::uint8_t* const mineral = usesDefault + n;
  std::uint8_t* const gas = mineral + 2 * n;
  std::uint8_t* const time = gas + 2 * n;
  std::uint8_t* const energy = time + 2 * n;
  static_assert(24 * 9 == kTecsSize && 44 * 9 == kTecxSize);
  for (int t = 0; t < n; ++t) {
    if (extended && contains(kExcludedTechsExtended, t)) usesDefault[t] = 1;
    if (usesDefault[t] != 0) {
      usesDefault[t] = 1;
      for (std::uint8_t* table : {mineral, gas, time, energy}) writeU16(table + 2 * t, 0);
      continue;
    }
    if (techNeedsNoResearch(data, t) == 1)
      for (std::uint8_t* table : {mineral, gas, time}) writeU16(table + 2 * t, 0);
    if (contains(kNoEnergyCostTechs, t)) writeU16(energy + 2 * t, 0);
  }
}

}  // namespace shrinko2
