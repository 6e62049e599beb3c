#include "scenario/output_sections.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

namespace shrinko2 {

namespace {

using Body = std::span<const std::uint8_t>;

constexpr std::uint8_t kFullyFogged = 0xFF;
constexpr std::uint64_t kSectionHeaderSize = 8;

// DIM and SPRP are written straight from their records.
static_assert(sizeof(Dimensions) == 4 && sizeof(ScenarioProperties) == 4);

template <typename T>
Body bytesOf(const T& value) {
  return {reinterpret_cast<const std::uint8_t*>(&value), sizeof value};
}

template <std::size_t N>
Body bytesOf(const std::array<std::uint8_t, N>& array) {
  return {array.data(), N};
}

// Records of a counted list that the buffer really holds: never more than it.
std::uint64_t heldRecords(std::int32_t count, const std::vector<std::uint8_t>& buffer, std::size_t recordSize) {
  return std::min<std::uint64_t>(count > 0 ? static_cast<std::uint64_t>(count) : 0, buffer.size() / recordSize);
}

Body records(const std::vector<std::uint8_t>& buffer, std::int32_t count, std::size_t recordSize) {
  return {buffer.data(), static_cast<std::size_t>(heldRecords(count, buffer, recordSize)) * recordSize};
}

// MASK as written: the map's tiles, cut after the last byte that is not fully fogged. A mask
// shorter than the map (or none at all) counts its missing bytes as fully fogged, as the mask of
// a new map is; since those bytes are all at the end they fall to the same cut, so only stored
// bytes are ever read or written.
Body maskBody(const Scenario& s) {
  std::size_t m = std::min<std::size_t>(s.dimArea, s.mask.size());
  m = std::min<std::size_t>(m, static_cast<std::size_t>(std::max(s.maskSize, 0)));
  while (m > 0 && s.mask[m - 1] == kFullyFogged) --m;
  return {s.mask.data(), m};
}

// One row of the table. A row of a fixed size has no bound of its own: its body is always that
// size. The string table (no body function) is written by writeStringTable.
struct OutputSection {
  std::string_view id;
  BuildModeSet modes;
  Body (*body)(const Scenario&);
  std::int64_t fixedSize;                       // -1: the body's size depends on the scenario
  std::uint64_t (*bound)(const Scenario&);      // the largest body, from the scenario as read
};

constexpr std::int64_t kVaries = -1;

// The sections in the order every build writes them; a build writes the rows that name it.
constexpr OutputSection kOutputSections[] = {
    {"VER ", kEveryBuild, [](const Scenario& s) { return bytesOf(s.ver); }, 2, nullptr},
    {"VCOD", kEveryBuild, [](const Scenario& s) { return bytesOf(s.vcod); }, kVcodSize, nullptr},
    {"OWNR", kEveryBuild, [](const Scenario& s) { return bytesOf(s.ownr); }, 12, nullptr},
    {"ERA ", kEveryBuild, [](const Scenario& s) { return bytesOf(s.era); }, 2, nullptr},
    {"DIM ", kEveryBuild, [](const Scenario& s) { return bytesOf(s.dim); }, 4, nullptr},
    {"SIDE", kEveryBuild, [](const Scenario& s) { return bytesOf(s.side); }, 12, nullptr},
    {"MTXM", kEveryBuild, [](const Scenario& s) { return records(s.mtxm, s.mtxmTileCount, 2); }, kVaries,
     [](const Scenario& s) { return 2 * heldRecords(s.mtxmTileCount, s.mtxm, 2); }},
    {"PUNI", kCustomBuilds, [](const Scenario& s) { return bytesOf(s.puni); }, kPuniSize, nullptr},
    {"UPGR", kStarCraftSettingsBuilds, [](const Scenario& s) { return bytesOf(s.upgr); }, kUpgrSize, nullptr},
    {"PTEC", kStarCraftSettingsBuilds, [](const Scenario& s) { return bytesOf(s.ptec); }, kPtecSize, nullptr},
    {"UNIT", kEveryBuild, [](const Scenario& s) { return records(s.unit, s.unitCount, kUnitRecordSize); }, kVaries,
     [](const Scenario& s) { return kUnitRecordSize * heldRecords(s.unitCount, s.unit, kUnitRecordSize); }},
    {"THG2", kEveryBuild, [](const Scenario& s) { return records(s.thg2, s.thg2Count, kDoodadRecordSize); },
     kVaries, [](const Scenario& s) { return kDoodadRecordSize * heldRecords(s.thg2Count, s.thg2, kDoodadRecordSize); }},
    {"MASK", kCustomBuilds, maskBody, kVaries,
     [](const Scenario& s) { return std::min<std::uint64_t>(s.dimArea, s.mask.size()); }},
    {"STR ", kEveryBuild, nullptr, kVaries, [](const Scenario& s) { return stringTableBound(s.str); }},
    {"UPRP", kCustomBuilds, [](const Scenario& s) { return bytesOf(s.uprp); }, kUprpSize, nullptr},
    {"MRGN", kCustomBuilds & ~kExtendedLocationBuilds,
     [](const Scenario& s) { return Body(s.mrgn.data(), static_cast<std::size_t>(kMrgnClassicSize)); }, kMrgnClassicSize, nullptr},
    {"MRGN", kExtendedLocationBuilds, [](const Scenario& s) { return bytesOf(s.mrgn); }, kMrgnSize, nullptr},
    {"TRIG", kCustomBuilds, [](const Scenario& s) { return records(s.trig, s.trigCount, kTriggerRecordSize); },
     kVaries, [](const Scenario& s) { return kTriggerRecordSize * heldRecords(s.trigCount, s.trig, kTriggerRecordSize); }},
    {"MBRF", kCustomBuilds, [](const Scenario& s) { return records(s.mbrf, s.mbrfCount, kTriggerRecordSize); },
     kVaries, [](const Scenario& s) { return kTriggerRecordSize * heldRecords(s.mbrfCount, s.mbrf, kTriggerRecordSize); }},
    {"SPRP", kEveryBuild, [](const Scenario& s) { return bytesOf(s.sprp); }, 4, nullptr},
    // A melee map has no forces of its own: the lobby makes them.
    {"FORC", kMeleeBuilds, [](const Scenario&) { return Body(); }, 0, nullptr},
    {"FORC", kCustomBuilds, [](const Scenario& s) { return bytesOf(s.forc); }, kForcSize, nullptr},
    {"UNIS", kStarCraftSettingsBuilds, [](const Scenario& s) { return bytesOf(s.unis); }, kUnisSize, nullptr},
    {"UPGS", kStarCraftSettingsBuilds, [](const Scenario& s) { return bytesOf(s.upgs); }, kUpgsSize, nullptr},
    {"TECS", kStarCraftSettingsBuilds, [](const Scenario& s) { return bytesOf(s.tecs); }, kTecsSize, nullptr},
    // The colours stay with the slot numbers: a melee build does not move them with the players.
    {"COLR", kColourBuilds, [](const Scenario& s) { return bytesOf(s.colr); }, 8, nullptr},
    {"PUPx", kBroodWarSettingsBuilds, [](const Scenario& s) { return bytesOf(s.pupx); }, kPupxSize, nullptr},
    {"PTEx", kBroodWarSettingsBuilds, [](const Scenario& s) { return bytesOf(s.ptex); }, kPtexSize, nullptr},
    {"UNIx", kBroodWarSettingsBuilds, [](const Scenario& s) { return bytesOf(s.unixSection); }, kUnixSize, nullptr},
    {"UPGx", kBroodWarSettingsBuilds, [](const Scenario& s) { return bytesOf(s.upgx); }, kUpgxSize, nullptr},
    {"TECx", kBroodWarSettingsBuilds, [](const Scenario& s) { return bytesOf(s.tecx); }, kTecxSize, nullptr},
};

// An empty string table is written as a body holding only its count word, 0. The one-byte body
// of the shortest form saves a byte, but map validators that check the count word (bw-chk, which
// a map hosting service runs on every upload) refuse the whole map when it is missing. The
// estimate counts the count word, so this form always fits.
void writeStrings(ChkImage& image, const StringTable& table) {
  if (table.count != 0) {
    writeStringTable(image, table);
    return;
  }
  const std::uint8_t emptyTable[2] = {0, 0};
  writeSection(image, "STR ", emptyTable, sizeof emptyTable);
}

}  // namespace

void writeBuildSections(ChkImage& image, BuildMode mode, const Scenario& s) {
  for (const OutputSection& section : kOutputSections) {
    if (!buildsIn(section.modes, mode)) continue;
    if (!section.body) {
      writeStrings(image, s.str);
      continue;
    }
    const Body body = section.body(s);
    writeSection(image, section.id, body.data(), static_cast<std::uint32_t>(body.size()));
  }
}

std::uint32_t estimateBuildSize(BuildMode mode, const Scenario& s) {
  if (buildModeBit(mode) == 0) mode = BuildMode::CustomHybridBoth;
  std::uint64_t size = 0;
  for (const OutputSection& section : kOutputSections) {
    if (!buildsIn(section.modes, mode)) continue;
    size += kSectionHeaderSize +
            (section.fixedSize != kVaries ? static_cast<std::uint64_t>(section.fixedSize) : section.bound(s));
  }
  return size > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                           : static_cast<std::uint32_t>(size);
}

}  // namespace shrinko2
