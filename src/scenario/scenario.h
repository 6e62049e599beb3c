// The in-memory scenario: one value per map being worked on, passed to whatever reads or changes it.
//
// Every kept CHK section has a slot here in the section's own little-endian layout, so sections
// are read and written with block copies. Player-major tables hold player 1's entries first.
// A section that was absent shows as zero-filled storage, a zero count and an empty buffer;
// the scenario keeps no record of which sections were present.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shrinko2 {

// The STR section as the reader builds it. String numbers are 1-based: string n is entry n-1;
// number 0 means "no string".
struct StringTable {
  std::uint16_t count = 0;
  std::vector<std::uint16_t> offsets;                 // exactly as stored in the section
  std::vector<std::optional<std::string>> strings;    // none when the offset lies beyond the section
  std::vector<std::uint8_t> used;                     // indexed by string number 0..count
  std::vector<std::uint16_t> newNumber;               // indexed by old string number 0..count
};

struct Dimensions {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

struct ScenarioProperties {
  std::uint16_t name = 0;         // string number of the scenario name
  std::uint16_t description = 0;  // string number of the description
};

// "DIM " and "SPRP" bodies are copied straight into these records.
static_assert(sizeof(Dimensions) == 4 && offsetof(Dimensions, height) == 2);
static_assert(sizeof(ScenarioProperties) == 4 && offsetof(ScenarioProperties, description) == 2);

// Fixed section body sizes.
inline constexpr int kVcodSize = 1040;
inline constexpr int kForcSize = 20;
inline constexpr int kLocationRecordSize = 20;
inline constexpr int kMaxLocations = 255;
inline constexpr int kClassicLocations = 64;
inline constexpr int kMrgnSize = kMaxLocations * kLocationRecordSize;          // 5100
inline constexpr int kMrgnClassicSize = kClassicLocations * kLocationRecordSize;  // 1280
inline constexpr int kUprpSize = 1280;
inline constexpr int kPuniSize = 5700;
inline constexpr int kUpgrSize = 1748;
inline constexpr int kPupxSize = 2318;
inline constexpr int kPtecSize = 912;
inline constexpr int kPtexSize = 1672;
inline constexpr int kUnisSize = 4048;
inline constexpr int kUnixSize = 4168;
inline constexpr int kUpgsSize = 598;
inline constexpr int kUpgxSize = 794;
inline constexpr int kTecsSize = 216;
inline constexpr int kTecxSize = 396;
inline constexpr int kUnitRecordSize = 36;
inline constexpr int kDoodadRecordSize = 10;
inline constexpr int kTriggerRecordSize = 2400;

struct Scenario {
  // Scalars and small fixed records.
  std::uint16_t ver = 0;   // "VER ": 59 StarCraft, 63 hybrid, 205 Brood War
  std::uint16_t era = 0;   // "ERA ": tileset, low 3 bits index the tileset tables
  Dimensions dim;          // "DIM "
  std::uint32_t dimArea = 0;  // width * height, computed when "DIM " is read
  std::array<std::uint8_t, kVcodSize> vcod{};
  std::array<std::uint8_t, 12> ownr{};
  std::array<std::uint8_t, 12> side{};
  std::array<std::uint8_t, 8> colr{};
  std::array<std::uint8_t, kForcSize> forc{};  // u8[8] force per player, u16[4] names, u8[4] flags
  ScenarioProperties sprp;

  // Terrain, units and doodads.
  std::vector<std::uint8_t> mtxm;  // exactly the section's bytes
  std::int32_t mtxmTileCount = 0;  // size / 2
  std::vector<std::uint8_t> mask;  // exactly the section's bytes
  std::int32_t maskSize = 0;
  std::vector<std::uint8_t> unit;  // 36-byte UNIT records
  std::int32_t unitCount = 0;
  std::vector<std::uint8_t> thg2;  // 10-byte THG2 records
  std::int32_t thg2Count = 0;

  // Locations, triggers and strings.
  std::array<std::uint8_t, kMrgnSize> mrgn{};
  bool mrgnExtended = false;
  std::array<std::uint8_t, kUprpSize> uprp{};
  std::vector<std::uint8_t> trig;  // 2400-byte TriggerRecords
  std::int32_t trigCount = 0;
  std::vector<std::uint8_t> mbrf;  // 2400-byte TriggerRecords (briefing)
  std::int32_t mbrfCount = 0;
  StringTable str;

  // Player and technology settings.
  std::array<std::uint8_t, kPuniSize> puni{};
  std::array<std::uint8_t, kUpgrSize> upgr{};
  std::array<std::uint8_t, kPupxSize> pupx{};
  std::array<std::uint8_t, kPtecSize> ptec{};
  std::array<std::uint8_t, kPtexSize> ptex{};
  std::array<std::uint8_t, kUnisSize> unis{};
  std::array<std::uint8_t, kUnixSize> unixSection{};  // "UNIx": unit settings of Brood War
  std::array<std::uint8_t, kUpgsSize> upgs{};
  std::array<std::uint8_t, kUpgxSize> upgx{};
  std::array<std::uint8_t, kTecsSize> tecs{};
  std::array<std::uint8_t, kTecxSize> tecx{};

  // Per-scenario work tables of the optimiser; the reset clears them.
  std::array<std::uint8_t, 256> locationUsed{};
  std::uint32_t locationRefCount = 0;
  std::array<std::uint8_t, 256> locationNewNumber{};
  std::array<std::uint8_t, 8> playerNewNumber{};
  std::array<std::uint8_t, 8> playerClass{};
};

}  // namespace shrinko2
