// The 2400-byte record shared by the TRIG (triggers) and MBRF (mission briefing) sections.
#pragma once

#include <cstddef>
#include <cstdint>

namespace shrinko2 {

struct Scenario;

// One condition slot. A slot is enabled when bit 0x02 of its flags is clear; a disabled slot is
// treated exactly like an empty one (type 0) by every walk.
struct TriggerCondition {
  std::uint32_t location;      // 1-based location number, 0 = none
  std::uint32_t group;         // player or player group (an index as in TriggerRecord::players)
  std::uint32_t quantity;      // number compared against
  std::uint16_t unitType;
  std::uint8_t comparison;     // kind of comparison, or the switch state
  std::uint8_t type;           // condition type, 0 = empty slot
  std::uint8_t resourceType;   // resource, score type or switch number
  std::uint8_t flags;          // 0x02 = disabled
  std::uint16_t reserved;

  bool enabled() const { return (flags & 0x02) == 0; }
};

struct TriggerAction {
  std::uint32_t location;  // 1-based location number, 0 = none
  std::uint32_t text;      // string number of the text, 0 = none
  std::uint32_t sound;     // string number of the sound file name, 0 = none
  std::uint32_t time;
  std::uint32_t group;     // first player or group; in briefings the portrait slot
  std::uint32_t number;    // second value; the destination location for types 38, 39, 46
  std::uint16_t unitType;  // unit type, or resource type, score type or alliance status
  std::uint8_t type;       // action type, 0 = empty slot
  std::uint8_t modifier;
  std::uint8_t flags;      // 0x02 = disabled, 0x04 = always show the text
  std::uint8_t reserved[3];

  bool enabled() const { return (flags & 0x02) == 0; }
};

inline constexpr int kTriggerConditions = 16;
inline constexpr int kTriggerActions = 64;
inline constexpr int kTriggerPlayers = 28;

struct TriggerRecord {
  TriggerCondition conditions[kTriggerConditions];
  TriggerAction actions[kTriggerActions];
  std::uint32_t executionFlags;  // kept by the game while it runs the trigger; 0 in a reduced record
  // Non-zero = runs for it: 0-7 players 1-8, 8-11 players 9-12, 17 all players, 18-21 forces 1-4.
  std::uint8_t players[kTriggerPlayers];
};

// The records mirror the file byte for byte, so sections are read and written by block copies.
static_assert(sizeof(TriggerCondition) == 20);
static_assert(offsetof(TriggerCondition, location) == 0);
static_assert(offsetof(TriggerCondition, group) == 4);
static_assert(offsetof(TriggerCondition, quantity) == 8);
static_assert(offsetof(TriggerCondition, unitType) == 12);
static_assert(offsetof(TriggerCondition, comparison) == 14);
static_assert(offsetof(TriggerCondition, type) == 15);
static_assert(offsetof(TriggerCondition, resourceType) == 16);
static_assert(offsetof(TriggerCondition, flags) == 17);
static_assert(sizeof(TriggerAction) == 32);
static_assert(offsetof(TriggerAction, location) == 0);
static_assert(offsetof(TriggerAction, text) == 4);
static_assert(offsetof(TriggerAction, sound) == 8);
static_assert(offsetof(TriggerAction, time) == 12);
static_assert(offsetof(TriggerAction, group) == 16);
static_assert(offsetof(TriggerAction, number) == 20);
static_assert(offsetof(TriggerAction, unitType) == 24);
static_assert(offsetof(TriggerAction, type) == 26);
static_assert(offsetof(TriggerAction, modifier) == 27);
static_assert(offsetof(TriggerAction, flags) == 28);
static_assert(sizeof(TriggerRecord) == 2400);
static_assert(offsetof(TriggerRecord, actions) == 320);
static_assert(offsetof(TriggerRecord, executionFlags) == 2368);
static_assert(offsetof(TriggerRecord, players) == 2372);

// Records marked by markLocationRefs: the scenario's locationUsed and locationRefCount.
// Walks the triggers (not the briefing) and adds every location reference of an enabled
// condition or action to the marks already present.
void markLocationRefs(Scenario& scenario);

}  // namespace shrinko2
