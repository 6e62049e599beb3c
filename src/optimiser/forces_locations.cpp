#include "optimiser/forces_locations.h"
#include "common/little_endian.h"

#include "scenario/scenario.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace shrinko2 {


namespace {

// FORC: u8[8] force of players 1-8 (0-3), u16[4] force-name string numbers at 8, u8[4] flags at 16.
constexpr int kForceNameOffset = 8;
constexpr int kForceFlagsOffset = 16;
constexpr int kForces = 4;
// A player whose force byte names no force is stored with this byte.
constexpr std::uint8_t kNoForce = 5;

// MRGN record: u32 left, top, right, bottom (16 bytes), u16 name string number, u16 elevation flags.
constexpr int kLocationNameOffset = 16;
constexpr int kLocationElevationOffset = 18;
constexpr std::uint16_t kElevationBits = 0x3F;

// UPRP slot: u16 valid properties, u16 valid fields, u8 owner, u8 hit-point %, u8 shield %,
// u8 energy %, u32 resource amount, u16 hangar count, u16 property flags, u32 reserved.
constexpr int kPropertySlots = 64;
constexpr int kPropertySlotSize = 20;
constexpr int kOwnrHuman = 6;

void writeU16(std::uint8_t* at, std::uint16_t value) { std::memcpy(at, &value, sizeof value); }

// True when string s of `table` holds exactly the default name of force j ("Force 1" .. "Force 4"). A number
// beyond the table, or a string whose text is missing, is no default name: the force keeps it and
// the string renumbering later turns a number beyond the table into 0.
bool isDefaultForceName(const StringTable& table, std::uint16_t s, int j) {
  if (s == 0 || s > table.count || s > table.strings.size()) return false;
  const auto& text = table.strings[s - 1];
  if (!text) return false;
  char name[] = "Force 0";
  name[6] = static_cast<char>('1' + j);
  return std::string_view(*text) == std::string_view(name);
}

}  // namespace

bool reduceForces(Scenario& scenario) {
  bool randomStart = false;
  std::uint8_t* const forc = scenario.forc.data();
  bool hasMember[kForces] = {};
  bool hasActiveMember[kForces] = {};
  for (int p = 0; p < 8; ++p) {
    const std::uint8_t f = forc[p];
    if (f >= kForces) {
      forc[p] = kNoForce;
      continue;
    }
    hasMember[f] = true;
    const std::uint8_t kind = scenario.playerClass[p];
    if (kind == kClassComputer || kind == kClassHuman) hasActiveMember[f] = true;
  }
  for (int j = 0; j < kForces; ++j) {
    std::uint8_t* const name = forc + kForceNameOffset + 2 * j;
    std::uint8_t& flags = forc[kForceFlagsOffset + j];
    if (!hasActiveMember[j]) writeU16(name, 0);
    if (hasMember[j] && (flags & kForceRandomStart)) randomStart = true;
    // String number 0 stands for the default name.
    if (isDefaultForceName(scenario.str, loadU16(name), j)) writeU16(name, 0);
    if (hasActiveMember[j]) {
      // Allied victory means nothing without allies; random start and shared vision stay. The
      // upper four bits are never used.
      flags &= (flags & kForceAllies) ? 0x0F : (kForceRandomStart | kForceSharedVision);
    } else {
      flags &= kForceRandomStart;
    }
  }
  return randomStart;
}

void compactLocations(Scenario& scenario) {
  std::uint8_t* const mrgn = scenario.mrgn.data();
  int k = 0;
  for (int j = 0; j < kMaxLocations; ++j) {
    if (scenario.locationUsed[j + 1] != 1) continue;
    // k never exceeds j, so the copy works in place; memmove keeps the j == k case well defined.
    std::uint8_t* const to = mrgn + k * kLocationRecordSize;
    const std::uint8_t* const from = mrgn + j * kLocationRecordSize;
    const std::uint16_t elevation = loadU16(from + kLocationElevationOffset) & kElevationBits;
    std::memmove(to, from, kLocationNameOffset);
    writeU16(to + kLocationNameOffset, 0);
    writeU16(to + kLocationElevationOffset, elevation);
    scenario.locationNewNumber[j + 1] = static_cast<std::uint8_t>(k + 1);
    ++k;
  }
  std::fill(mrgn + k * kLocationRecordSize, mrgn + kMrgnSize, std::uint8_t{0});
}

void cleanUnitProperties(Scenario& scenario) {
  for (int i = 0; i < kPropertySlots; ++i) {
    std::uint8_t* const slot = scenario.uprp.data() + i * kPropertySlotSize;
    writeU16(slot + 0, loadU16(slot + 0) & 0x001F);    // valid properties
    writeU16(slot + 2, loadU16(slot + 2) & 0x003F);    // valid fields
    slot[4] = 0;                                        // owner
    writeU16(slot + 14, loadU16(slot + 14) & 0x001F);  // property flags
    std::memset(slot + 16, 0, 4);                       // reserved
  }
}

void maskNonHumanPlayers(Scenario& scenario) {
  std::uint8_t fogged = 0;
  for (int i = 0; i < 8; ++i)
    if (scenario.ownr[i] != kOwnrHuman) fogged |= static_cast<std::uint8_t>(1u << i);
  // Only the bytes the map stores are changed; a byte the mask lacks already counts as fogged.
  const std::size_t stored =
      std::min<std::size_t>(scenario.mask.size(), static_cast<std::size_t>(std::max(scenario.maskSize, 0)));
  const std::size_t bytes = std::min<std::size_t>(scenario.dimArea, stored);
  for (std::size_t i = 0; i < bytes; ++i) scenario.mask[i] |= fogged;
}

std::uint8_t newLocationNumber(const Scenario& scenario, std::uint32_t oldNumber) {
  return oldNumber < scenario.locationNewNumber.size() ? scenario.locationNewNumber[oldNumber] : 0;
}

}  // namespace shrinko2
