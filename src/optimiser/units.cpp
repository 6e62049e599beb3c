#include "optimiser/units.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gamedata/game_data.h"
#include "scenario/scenario.h"

namespace shrinko2 {
namespace {

// Number of whole records a count may walk: never more than the buffer holds, never negative.
std::size_t recordsInBuffer(std::int32_t count, const std::vector<std::uint8_t>& buffer,
                            std::size_t recordSize) {
  if (count <= 0) return 0;
  return std::min(static_cast<std::size_t>(count), buffer.size() / recordSize);
}

template <typename Record>
Record loadRecord(const std::vector<std::uint8_t>& buffer, std::size_t index) {
  Record record;
  std::memcpy(&record, buffer.data() + index * sizeof(Record), sizeof(Record));
  return record;
}

template <typename Record>
void storeRecord(std::vector<std::uint8_t>& buffer, std::size_t index, const Record& record) {
  std::memcpy(buffer.data() + index * sizeof(Record), &record, sizeof(Record));
}

// --- Melee form -------------------------------------------------------------------------------

enum class MeleeKind { Dropped, Critter, Resource, StartLocation };

bool isCritter(std::uint16_t type) {
  // Rhynadon, Bengalaas, then Scantid, Kakaru, Ragnasaur, Ursadon. 91 (a critter the melee
  // game does not place) is not one of them.
  return type == 89 || type == 90 || (type >= 92 && type <= 96);
}

bool isResource(std::uint16_t type) {
  return (type >= 176 && type <= 178) || type == 188;  // three mineral fields, vespene geyser
}

MeleeKind meleeKind(const UnitRecord& unit) {
  if (unit.owner == kNeutralPlayer && isCritter(unit.unitType)) return MeleeKind::Critter;
  if (unit.owner == kNeutralPlayer && isResource(unit.unitType)) return MeleeKind::Resource;
  // Owner 8 (player 9) keeps its start location even though it takes no player slot.
  if (unit.unitType == kStartLocationType && unit.owner <= 8) return MeleeKind::StartLocation;
  return MeleeKind::Dropped;
}

// The record a melee scenario holds for `unit` (owner already renumbered): position, type and
// owner, plus hit points, resources and the hallucinated/invincible bits where they differ from
// the game's defaults; everything else zero.
//
// A value counts only when the input marks it valid: maps written by the usual editors store
// resources with hit points 0 and only the resource bit valid, and taking that 0 at face value
// would place them at 0 % hit points. Such a value is treated as the game's default instead
// (100 % hit points, no resource amount of its own).
UnitRecord meleeUnit(const UnitRecord& unit, MeleeKind kind) {
  UnitRecord out{};
  out.x = unit.x;
  out.y = unit.y;
  out.unitType = unit.unitType;
  out.owner = kind == MeleeKind::StartLocation ? unit.owner : kNeutralPlayer;

  const std::uint16_t keptProperties =
      kind == MeleeKind::Resource ? kPropertyHallucinated
                                  : kPropertyHallucinated | kPropertyInvincible;
  out.propertyFlags = unit.propertyFlags & keptProperties;
  out.validProperties = unit.validProperties & out.propertyFlags;

  const bool hitPointsValid = (unit.validFields & kFieldHitPoints) != 0;
  const std::uint8_t hitPoints = hitPointsValid ? unit.hitPoints : 100;
  if (hitPoints != 100) {
    out.hitPoints = hitPoints;
    out.validFields |= kFieldHitPoints;
  }

  if (kind != MeleeKind::Critter) out.resourceAmount = unit.resourceAmount;
  if (kind == MeleeKind::Resource && unit.resourceAmount != 0 &&
      (unit.validFields & kFieldResources) != 0) {
    out.validFields |= kFieldResources;
  }
  return out;
}

void reduceUnitsMelee(Scenario& scenario) {
  const std::size_t count = recordsInBuffer(scenario.unitCount, scenario.unit, sizeof(UnitRecord));
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    UnitRecord unit = loadRecord<UnitRecord>(scenario.unit, i);
    if (unit.owner <= 7) unit.owner = scenario.playerNewNumber[unit.owner];
    const MeleeKind kind = meleeKind(unit);
    if (kind == MeleeKind::Dropped) continue;
    storeRecord(scenario.unit, kept++, meleeUnit(unit, kind));
  }
  scenario.unitCount = static_cast<std::int32_t>(kept);
}

void reduceDoodadsMelee(Scenario& scenario) {
  const std::size_t count =
      recordsInBuffer(scenario.thg2Count, scenario.thg2, sizeof(DoodadRecord));
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const DoodadRecord doodad = loadRecord<DoodadRecord>(scenario.thg2, i);
    DoodadRecord out{};
    out.number = doodad.number;
    out.x = doodad.x;
    out.y = doodad.y;
    if (doodad.doodadFlags & kDoodadSprite) {
      out.doodadFlags = kDoodadSprite;
    } else if (doodad.owner == kNeutralPlayer && doodad.reserved == 0) {
      out.owner = kNeutralPlayer;
      out.doodadFlags = doodad.doodadFlags & kDoodadDisabled;
    } else {
      continue;
    }
    storeRecord(scenario.thg2, kept++, out);
  }
  scenario.thg2Count = static_cast<std::int32_t>(kept);
}

// --- Custom form ------------------------------------------------------------------------------

std::uint32_t abilities(const GameData& data, std::uint16_t type) { return unitFlags(data, type); }

bool hasShields(const GameData& data, std::uint16_t type) { return unitShields(data, type) != 0; }

// A link word survives only on the units that can carry one: the nydus canal (134) with its
// exit, and the Terran buildings that take add-ons with their add-ons.
bool keepsLink(std::uint16_t type, std::uint16_t linkFlags) {
  if ((linkFlags & 0x0400) != 0) return type == 134;
  if ((linkFlags & 0x0200) != 0) {
    return (type >= 106 && type <= 108) || (type >= 113 && type <= 118) || type == 120;
  }
  return false;
}

void reduceUnitCustom(const GameData& data, UnitRecord& unit) {
  const std::uint16_t type = unit.unitType;
  if (type >= kUnitTypeCount) return;  // unknown type: the record is left exactly as it is
  const std::uint32_t ability = abilities(data, type);

  if (!keepsLink(type, unit.linkFlags)) unit.linkFlags = 0;
  if (unit.linkFlags == 0) {
    unit.instance = 0;
    unit.linkedInstance = 0;
  }

  std::uint16_t allowedProperties = kPropertyHallucinated;
  if (ability & kUnitFlagCanCloak) allowedProperties |= kPropertyCloaked;
  if (ability & kUnitFlagCanBurrow) allowedProperties |= kPropertyBurrowed;
  if (ability & kUnitFlagCanLiftOff) allowedProperties |= kPropertyLifted;
  if (!(ability & kUnitFlagInvincible)) allowedProperties |= kPropertyInvincible;

  std::uint16_t allowedFields = 0;  // the owner field is never allowed
  if (unit.hitPoints != 100) {
    allowedFields |= kFieldHitPoints;
  } else {
    unit.hitPoints = 0;
  }
  if (unit.shields != 100 && hasShields(data, type)) {
    allowedFields |= kFieldShields;
  } else {
    unit.shields = 0;
  }
  if (unit.energy != 100 && (ability & kUnitFlagHasEnergy)) {
    allowedFields |= kFieldEnergy;
  } else {
    unit.energy = 0;
  }
  if (unit.resourceAmount != 0 && (ability & kUnitFlagHoldsResources)) {
    allowedFields |= kFieldResources;
  } else {
    unit.resourceAmount = 0;
  }
  // Scourge and interceptor hangars of 81-83 count even when empty; a carrier's only when set.
  if ((type >= 81 && type <= 83) || (type == 72 && unit.hangarCount != 0)) {
    allowedFields |= kFieldHangar;
  } else {
    unit.hangarCount = 0;
  }

  unit.propertyFlags &= allowedProperties;
  unit.validProperties &= unit.propertyFlags;
  unit.validFields &= allowedFields;
  unit.reserved = 0;
}

void reduceUnitsCustom(Scenario& scenario, const GameData& data) {
  const std::size_t count = recordsInBuffer(scenario.unitCount, scenario.unit, sizeof(UnitRecord));
  for (std::size_t i = 0; i < count; ++i) {
    UnitRecord unit = loadRecord<UnitRecord>(scenario.unit, i);
    reduceUnitCustom(data, unit);
    storeRecord(scenario.unit, i, unit);
  }
}

// Sprites 0-129 and 320-480 are drawn the same for every owner, so their owner is cleared.
bool spriteIgnoresOwner(std::uint16_t number) {
  return number <= 129 || (number >= 320 && number <= 480);
}

void reduceDoodadsCustom(Scenario& scenario) {
  const std::size_t count =
      recordsInBuffer(scenario.thg2Count, scenario.thg2, sizeof(DoodadRecord));
  for (std::size_t i = 0; i < count; ++i) {
    DoodadRecord doodad = loadRecord<DoodadRecord>(scenario.thg2, i);
    if (doodad.doodadFlags & kDoodadSprite) {
      if (spriteIgnoresOwner(doodad.number)) {
        doodad.owner = 0;
        doodad.reserved = 0;
      }
      doodad.doodadFlags = kDoodadSprite;
    } else {
      doodad.reserved = 0;
      doodad.doodadFlags &= kDoodadDisabled;
    }
    storeRecord(scenario.thg2, i, doodad);
  }
}

}  // namespace

void reduceUnits(Scenario& scenario, const GameData& data, bool melee) {
  if (melee) {
    reduceUnitsMelee(scenario);
  } else {
    reduceUnitsCustom(scenario, data);
  }
}

void reduceDoodads(Scenario& scenario, bool melee) {
  if (melee) {
    reduceDoodadsMelee(scenario);
  } else {
    reduceDoodadsCustom(scenario);
  }
}

}  // namespace shrinko2
