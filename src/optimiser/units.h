// The UNIT and THG2 records, and the reductions that cut both lists down before a builder writes
// them.
//
// A melee scenario keeps only the neutral critters, the neutral resources, the start locations,
// the sprites and the neutral doodad units, each cut down to the few fields the game reads for
// them. A custom-game scenario keeps every record, with each field that does not apply to the
// unit type, or that holds the game's default, cleared together with its validity bit, so that
// the archive compression finds long runs of equal bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace shrinko2 {

struct GameData;
struct Scenario;

// The records are block-copied to and from the little-endian file layout.
static_assert(std::endian::native == std::endian::little);

// One UNIT section entry: a unit placed on the map.
struct UnitRecord {
  std::uint32_t instance;         // the number a linked unit refers to this one by
  std::uint16_t x;
  std::uint16_t y;
  std::uint16_t unitType;         // 0-227
  std::uint16_t linkFlags;        // 0x0200 add-on link, 0x0400 nydus link
  std::uint16_t validProperties;  // which propertyFlags bits the game applies
  std::uint16_t validFields;      // which of the fields below the game applies (kField*)
  std::uint8_t owner;             // player 0-11, 11 = neutral
  std::uint8_t hitPoints;         // percent
  std::uint8_t shields;           // percent
  std::uint8_t energy;            // percent
  std::uint32_t resourceAmount;
  std::uint16_t hangarCount;
  std::uint16_t propertyFlags;    // kProperty*
  std::uint32_t reserved;         // always written as 0
  std::uint32_t linkedInstance;   // instance of the linked unit
};

static_assert(sizeof(UnitRecord) == 36);
static_assert(offsetof(UnitRecord, instance) == 0);
static_assert(offsetof(UnitRecord, x) == 4);
static_assert(offsetof(UnitRecord, y) == 6);
static_assert(offsetof(UnitRecord, unitType) == 8);
static_assert(offsetof(UnitRecord, linkFlags) == 10);
static_assert(offsetof(UnitRecord, validProperties) == 12);
static_assert(offsetof(UnitRecord, validFields) == 14);
static_assert(offsetof(UnitRecord, owner) == 16);
static_assert(offsetof(UnitRecord, hitPoints) == 17);
static_assert(offsetof(UnitRecord, shields) == 18);
static_assert(offsetof(UnitRecord, energy) == 19);
static_assert(offsetof(UnitRecord, resourceAmount) == 20);
static_assert(offsetof(UnitRecord, hangarCount) == 24);
static_assert(offsetof(UnitRecord, propertyFlags) == 26);
static_assert(offsetof(UnitRecord, reserved) == 28);
static_assert(offsetof(UnitRecord, linkedInstance) == 32);

// Bits of UnitRecord::validFields.
inline constexpr std::uint16_t kFieldOwner = 0x01;
inline constexpr std::uint16_t kFieldHitPoints = 0x02;
inline constexpr std::uint16_t kFieldShields = 0x04;
inline constexpr std::uint16_t kFieldEnergy = 0x08;
inline constexpr std::uint16_t kFieldResources = 0x10;
inline constexpr std::uint16_t kFieldHangar = 0x20;

// Bits of UnitRecord::propertyFlags and validProperties.
inline constexpr std::uint16_t kPropertyCloaked = 0x01;
inline constexpr std::uint16_t kPropertyBurrowed = 0x02;
inline constexpr std::uint16_t kPropertyLifted = 0x04;
inline constexpr std::uint16_t kPropertyHallucinated = 0x08;
inline constexpr std::uint16_t kPropertyInvincible = 0x10;

// One THG2 section entry: a sprite or a doodad unit.
struct DoodadRecord {
  std::uint16_t number;  // sprite number when doodadFlags has kDoodadSprite, else unit type
  std::uint16_t x;
  std::uint16_t y;
  std::uint8_t owner;
  std::uint8_t reserved;
  std::uint16_t doodadFlags;  // kDoodadSprite, kDoodadDisabled; no other bit survives a rebuild
};

static_assert(sizeof(DoodadRecord) == 10);
static_assert(offsetof(DoodadRecord, number) == 0);
static_assert(offsetof(DoodadRecord, x) == 2);
static_assert(offsetof(DoodadRecord, y) == 4);
static_assert(offsetof(DoodadRecord, owner) == 6);
static_assert(offsetof(DoodadRecord, reserved) == 7);
static_assert(offsetof(DoodadRecord, doodadFlags) == 8);

inline constexpr std::uint16_t kDoodadSprite = 0x1000;
inline constexpr std::uint16_t kDoodadDisabled = 0x8000;

inline constexpr std::uint16_t kStartLocationType = 214;
inline constexpr std::uint8_t kNeutralPlayer = 11;

// Rewrites the scenario's UNIT records. Melee form (melee true): keeps the neutral critters and
// resources and the start locations, packed to the front in their order, start locations moved
// to the players of the scenario's playerNewNumber table; lowers unitCount. Custom form: keeps
// every record in place and clears what does not apply to its unit type (reads data.units).
void reduceUnits(Scenario& scenario, const GameData& data, bool melee);

// Rewrites the scenario's THG2 records. Melee form: keeps the sprites and the neutral doodad
// units, packed to the front; lowers thg2Count. Custom form: keeps every record in place.
void reduceDoodads(Scenario& scenario, bool melee);

}  // namespace shrinko2
