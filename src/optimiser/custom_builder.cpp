#include "gamedata/game_data.h"
#include "optimiser/custom_builder.h"
#include "common/little_endian.h"

#include "optimiser/build_mode.h"
#include "optimiser/forces_locations.h"
#include "optimiser/player_settings.h"
#include "optimiser/strings.h"
#include "optimiser/terrain.h"
#include "optimiser/triggers.h"
#include "optimiser/units.h"
#include "scenario/scenario.h"

#include <algorithm>
#include <cstring>

namespace shrinko2 {

namespace {

// What each custom-game mode writes: the StarCraft settings set (UPGR, PTEC, UNIS, UPGS, TECS),
// the Brood War set (PUPx, PTEx, UNIx, UPGx, TECx), or both; COLR for the Brood War mode only.
struct ModeLayout {
  BuildMode mode;
  std::uint16_t version;     // "VER " written
  bool extendedLocations;    // MRGN of 255 records (5100 bytes) rather than 64 (1280 bytes)
  bool starCraftSet;
  bool broodWarSet;
};
constexpr ModeLayout kModeLayouts[] = {
    {BuildMode::CustomStarCraft, 59, false, true, false},
    {BuildMode::CustomBoth, 59, false, true, true},
    {BuildMode::CustomHybrid, 63, true, true, false},
    {BuildMode::CustomBroodWar, 205, true, false, true},
    {BuildMode::CustomHybridBoth, 63, true, true, true},
};

constexpr std::uint8_t kOwnrComputer = 5;
constexpr std::uint8_t kOwnrHuman = 6;
constexpr std::uint8_t kOwnrInactive = 0;
constexpr int kForceNameOffset = 8;  // u16[4] force-name string numbers in FORC
constexpr std::uint8_t kFullyFogged = 0xFF;

std::uint8_t classOf(std::uint8_t ownr) {
  switch (ownr) {
    case kOwnrInactive: return kClassInactive;
    case kOwnrComputer: return kClassComputer;
    case kOwnrHuman: return kClassHuman;
    default: return kClassOther;
  }
}

// Bytes of a counted record list that are really held: never more than the buffer.
std::uint32_t recordBytes(const std::vector<std::uint8_t>& buffer, std::int32_t count, std::uint32_t size) {
  if (count <= 0) return 0;
  const std::size_t held = buffer.size() / size;
  return static_cast<std::uint32_t>(std::min<std::size_t>(held, static_cast<std::size_t>(count)) * size);
}

// MASK bytes written: the map's tiles, cut after the last byte that is not fully fogged. A mask
// shorter than the map (or none at all) counts its missing bytes as fully fogged, as the mask of a
// new map is; since those bytes are all at the end they fall to the same cut, so only stored bytes
// are ever read or written.
std::uint32_t maskLength() {
  std::size_t m = std::min<std::size_t>(scenario.dimArea, scenario.mask.size());
  m = std::min<std::size_t>(m, static_cast<std::size_t>(std::max(scenario.maskSize, 0)));
  while (m > 0 && scenario.mask[m - 1] == kFullyFogged) --m;
  return static_cast<std::uint32_t>(m);
}

// DIM and SPRP are written straight from their records.
static_assert(sizeof(Dimensions) == 4 && sizeof(ScenarioProperties) == 4);

void writeU16(std::uint8_t* at, std::uint16_t value) { std::memcpy(at, &value, sizeof value); }

// STR. An empty table is written as a bare count word (count 0, no offsets, no text): map readers
// demand at least the two count bytes and refuse a scenario whose STR is shorter, which the
// one-byte form of an empty table is. A custom game always carries a string table.
void writeStrings(ChkImage& image) {
  if (scenario.str.count != 0) {
    writeStringTable(image, scenario.str);
    return;
  }
  const std::uint16_t noStrings = 0;
  writeSection(image, "STR ", &noStrings, sizeof noStrings);
}

}  // namespace

std::int32_t buildCustomScenario(ChkImage& image, BuildMode mode, const GameData& data) {
  // 1. Version and location-table size. A mode outside the table is refused before anything
  // changes: it has no defined version or settings sets.
  const ModeLayout* layout = nullptr;
  for (const ModeLayout& candidate : kModeLayouts)
    if (candidate.mode == mode) layout = &candidate;
  if (layout == nullptr) return kBuildUnknownMode;
  scenario.ver = layout->version;
  scenario.mrgnExtended = layout->extendedLocations;
  const bool starCraftSet = layout->starCraftSet;
  const bool broodWarSet = layout->broodWarSet;

  // 2. Tileset.
  scenario.era &= 7;

  // 3. Players 1-8 keep their controller; a race only matters for a computer or human player.
  // Players 9-12 are never written as present.
  for (int p = 0; p < 8; ++p) {
    scenario.playerClass[p] = classOf(scenario.ownr[p]);
    if (scenario.playerClass[p] == kClassInactive || scenario.playerClass[p] == kClassOther) scenario.side[p] = 0;
  }
  for (int p = 8; p < 12; ++p) scenario.side[p] = scenario.ownr[p] = 0;

  // 4-11. The reductions, in the order their inputs require: forces before the string compaction
  // (names compared by old number, cleared names not kept), the compaction and the location
  // compaction before the triggers renumber through them.
  normaliseTerrain(data);
  reducePlayerUnits();
  reduceUnits(data, false);
  reduceDoodads(false);
  maskNonHumanPlayers();
  cleanUnitProperties();
  const bool randomStartUsed = reduceForces();
  compactStrings(false);
  compactLocations();
  reduceTriggers();
  reduceBriefings();

  // A trigger may name only locations the written table holds. The references counted for the
  // mode choice bound the kept locations, but a map can name locations past its own table.
  const int tableLocations = scenario.mrgnExtended ? kMaxLocations : kClassicLocations;
  const int keptLocations = *std::max_element(scenario.locationNewNumber.begin(), scenario.locationNewNumber.end());
  if (keptLocations > tableLocations) return kBuildTooManyLocations;

  // 12. Scenario properties.
  scenario.sprp.name = renumberedString(scenario.sprp.name);
  scenario.sprp.description = renumberedString(scenario.sprp.description);

  // 13. Verification seeds named by a player force are spared too.
  cleanVerificationCode(true);

  // 14-15. The settings sets this mode writes.
  if (starCraftSet) {
    reduceUpgradeLevels(false);
    reduceTechAvailability(false);
    reduceUnitSettings(data, false);
    reduceUpgradeCosts(false);
    reduceTechCosts(data, false);
  }
  if (broodWarSet) {
    reduceUpgradeLevels(true);
    reduceTechAvailability(true);
    reduceUnitSettings(data, true);
    reduceUpgradeCosts(true);
    reduceTechCosts(data, true);
  }

  // 16. Force names.
  for (int j = 0; j < 4; ++j) {
    std::uint8_t* const name = scenario.forc.data() + kForceNameOffset + 2 * j;
    writeU16(name, renumberedString(loadU16(name)));
  }

  // COLR of a Brood War build: without random start locations an inactive player's colour is
  // never seen, so it is made 0; with them any slot may be dealt any colour, so all stay.
  if (mode == BuildMode::CustomBroodWar && !randomStartUsed)
    for (int p = 0; p < 8; ++p)
      if (scenario.playerClass[p] == kClassInactive) scenario.colr[p] = 0;

  // 17. The sections, in their fixed order.
  image.position = 0;
  image.overflow = false;
  const std::uint32_t mtxmBytes = static_cast<std::uint32_t>(std::min<std::size_t>(
      static_cast<std::size_t>(std::max(scenario.mtxmTileCount, 0)) * 2, scenario.mtxm.size()));
  writeSection(image, "VER ", &scenario.ver, 2);
  writeSection(image, "VCOD", scenario.vcod.data(), kVcodSize);
  writeSection(image, "OWNR", scenario.ownr.data(), 12);
  writeSection(image, "ERA ", &scenario.era, 2);
  writeSection(image, "DIM ", &scenario.dim, 4);
  writeSection(image, "SIDE", scenario.side.data(), 12);
  writeSection(image, "MTXM", scenario.mtxm.data(), mtxmBytes);
  writeSection(image, "PUNI", scenario.puni.data(), kPuniSize);
  if (starCraftSet) {
    writeSection(image, "UPGR", scenario.upgr.data(), kUpgrSize);
    writeSection(image, "PTEC", scenario.ptec.data(), kPtecSize);
  }
  writeSection(image, "UNIT", scenario.unit.data(), recordBytes(scenario.unit, scenario.unitCount, kUnitRecordSize));
  writeSection(image, "THG2", scenario.thg2.data(), recordBytes(scenario.thg2, scenario.thg2Count, kDoodadRecordSize));
  writeSection(image, "MASK", scenario.mask.data(), maskLength());
  writeStrings(image);
  writeSection(image, "UPRP", scenario.uprp.data(), kUprpSize);
  writeSection(image, "MRGN", scenario.mrgn.data(), scenario.mrgnExtended ? kMrgnSize : kMrgnClassicSize);
  writeSection(image, "TRIG", scenario.trig.data(), recordBytes(scenario.trig, scenario.trigCount, kTriggerRecordSize));
  writeSection(image, "MBRF", scenario.mbrf.data(), recordBytes(scenario.mbrf, scenario.mbrfCount, kTriggerRecordSize));
  writeSection(image, "SPRP", &scenario.sprp, 4);
  writeSection(image, "FORC", scenario.forc.data(), kForcSize);
  if (starCraftSet) {
    writeSection(image, "UNIS", scenario.unis.data(), kUnisSize);
    writeSection(image, "UPGS", scenario.upgs.data(), kUpgsSize);
    writeSection(image, "TECS", scenario.tecs.data(), kTecsSize);
  }
  if (mode == BuildMode::CustomBroodWar) writeSection(image, "COLR", scenario.colr.data(), 8);
  if (broodWarSet) {
    writeSection(image, "PUPx", scenario.pupx.data(), kPupxSize);
    writeSection(image, "PTEx", scenario.ptex.data(), kPtexSize);
    writeSection(image, "UNIx", scenario.unixSection.data(), kUnixSize);
    writeSection(image, "UPGx", scenario.upgx.data(), kUpgxSize);
    writeSection(image, "TECx", scenario.tecx.data(), kTecxSize);
  }

  // 18. A write that did not fit wrote nothing: the image is not a scenario, and saying so beats
  // handing back a cut one.
  if (image.overflow) return kBuildOverflow;
  return image.position;
}

}  // namespace shrinko2
