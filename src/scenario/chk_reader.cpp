#include "scenario/chk_reader.h"
#include "scenario/section_sizes.h"
#include "common/little_endian.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "scenario/scenario.h"

namespace shrinko2 {

namespace {

using Body = std::span<const std::uint8_t>;

std::int32_t getI32(const std::uint8_t* at) { return static_cast<std::int32_t>(loadU32(at)); }

// What the walk carries between sections: the scenario being filled, and the raw "STR " body,
// parsed once the walk is over (later "STR " sections lay themselves over the start of earlier
// ones, see storeStringBody).
struct ReadState {
  Scenario& scenario;
  std::vector<std::uint8_t> stringBody{};
  bool haveStrings = false;
  std::vector<std::uint8_t> extendedStringBody{};  // "STRx", laid over each other the same way
  bool haveExtendedStrings = false;
};

// ---------------------------------------------------------------------------------------------
// Size tests. A section is kept only when its body size passes its test; the size tested is
// the number of body bytes actually present (see the walk for bodies that run past the end).

enum class Test : std::uint8_t { exactly, atMost, eitherOf, multipleOf, atLeast, any };

struct SizeTest {
  Test test;
  std::uint32_t a = 0;
  std::uint32_t b = 0;

  bool passes(std::int64_t size) const {
    switch (test) {
      case Test::exactly: return size == a;
      case Test::atMost: return size >= 0 && size <= a;
      case Test::eitherOf: return size == a || size == b;
      case Test::multipleOf: return size >= 0 && size % a == 0;
      case Test::atLeast: return size >= a;
      case Test::any: return size >= 0;
    }
    return false;
  }
};

// ---------------------------------------------------------------------------------------------
// Stores. Each takes a body that passed its test and puts it into the Scenario; the result says
// whether the body was laid over the start of an earlier, longer section (reported by chk info).

// Fixed-size slot (a scalar, a small record or a byte table): the body bytes over the start of
// the field. For the exact-size sections that is the whole field; "FORC" (0 to 20 bytes) and a
// 1280-byte "MRGN" cover only the start, and the rest keeps what it held.
template <auto Field>
bool copyInto(ReadState& state, Body body) {
  auto& field = state.scenario.*Field;
  std::memcpy(&field, body.data(), std::min(body.size(), sizeof field));
  return false;
}

bool storeDimensions(ReadState& state, Body body) {
  Scenario& scenario = state.scenario;
  copyInto<&Scenario::dim>(state, body);
  scenario.dimArea = static_cast<std::uint32_t>(scenario.dim.width) * scenario.dim.height;
  return false;
}

bool storeLocations(ReadState& state, Body body) {
  copyInto<&Scenario::mrgn>(state, body);
  state.scenario.mrgnExtended = body.size() == kMrgnSize;
  return false;
}

// Record lists: the records of a repeated "UNIT", "THG2", "TRIG" or "MBRF" section are appended
// to those of the sections before it, as the game reads them: maps end with an empty "TRIG"
// section after the full one, and protected maps split their triggers over several sections.
// Taking only the last section would lose every record before it.
template <auto Buffer, auto Count, int RecordSize>
bool storeRecords(ReadState& state, Body body) {
  Scenario& scenario = state.scenario;
  std::vector<std::uint8_t>& records = scenario.*Buffer;
  records.insert(records.end(), body.begin(), body.end());
  scenario.*Count = static_cast<std::int32_t>(records.size() / RecordSize);
  return false;
}

// Terrain, fog and strings: a later section lays its bytes over the start of an earlier, longer
// one and the earlier tail stays; a longer (or first) section replaces the buffer. This is how the
// game builds the terrain from repeated "MTXM" sections, and protected maps rely on it: a full
// terrain followed by short sections that change only its first rows (some end with a 1-byte
// one). Taking only the last section would lose the rest of the terrain. "MASK" and "STR " are
// repeated the same way in such maps and follow the same rule, so a short repeat never costs
// the fog or the strings of the full section before it.
bool overlay(std::vector<std::uint8_t>& buffer, Body body) {
  if (body.size() >= buffer.size()) {
    buffer.assign(body.begin(), body.end());
    return false;
  }
  std::copy(body.begin(), body.end(), buffer.begin());
  return true;
}

bool storeTerrain(ReadState& state, Body body) {
  Scenario& scenario = state.scenario;
  const bool overlaid = overlay(scenario.mtxm, body);
  scenario.mtxmTileCount = static_cast<std::int32_t>(scenario.mtxm.size() / 2);
  return overlaid;
}

bool storeMask(ReadState& state, Body body) {
  Scenario& scenario = state.scenario;
  const bool overlaid = overlay(scenario.mask, body);
  scenario.maskSize = static_cast<std::int32_t>(scenario.mask.size());
  return overlaid;
}

// The string table is parsed once, after the walk, from the "STR " bodies laid over each other
// as for the terrain. A body shorter than the 2-byte count never reaches here (its test).
bool storeStringBody(ReadState& state, Body body) {
  state.haveStrings = true;
  return overlay(state.stringBody, body);
}

// The extended string table of the remastered editors ("STRx": u32 count and offsets), kept the
// same way. It is read only when the scenario has no "STR " section (see readScenario).
bool storeExtendedStringBody(ReadState& state, Body body) {
  state.haveExtendedStrings = true;
  return overlay(state.extendedStringBody, body);
}

// ---------------------------------------------------------------------------------------------
// The acceptance table: id -> accepted when -> what is stored.

struct SectionRule {
  char id[5];                 // 4 id bytes as stored, plus a terminator for readability
  SizeTest size;
  std::string_view accepted;  // the test in words, shown by chk info
  bool (*store)(ReadState&, Body);
};

constexpr SizeTest exactly(std::uint32_t n) { return {Test::exactly, n}; }

const SectionRule kSectionRules[] = {
    {"VER ", exactly(2), "size = 2", &copyInto<&Scenario::ver>},
    {"ERA ", exactly(2), "size = 2", &copyInto<&Scenario::era>},
    {"DIM ", exactly(4), "size = 4", &storeDimensions},
    {"VCOD", exactly(kVcodSize), "size = 1040", &copyInto<&Scenario::vcod>},
    {"OWNR", exactly(12), "size = 12", &copyInto<&Scenario::ownr>},
    {"SIDE", exactly(12), "size = 12", &copyInto<&Scenario::side>},
    {"COLR", exactly(8), "size = 8", &copyInto<&Scenario::colr>},
    {"FORC", {Test::atMost, kForcSize}, "0 <= size <= 20", &copyInto<&Scenario::forc>},
    {"SPRP", exactly(4), "size = 4", &copyInto<&Scenario::sprp>},
    {"MRGN", {Test::eitherOf, kMrgnClassicSize, kMrgnSize}, "size = 1280 or 5100",
     &storeLocations},
    {"UPRP", exactly(kUprpSize), "size = 1280", &copyInto<&Scenario::uprp>},
    {"PUNI", exactly(kPuniSize), "size = 5700", &copyInto<&Scenario::puni>},
    {"UPGR", exactly(kUpgrSize), "size = 1748", &copyInto<&Scenario::upgr>},
    {"PTEC", exactly(kPtecSize), "size = 912", &copyInto<&Scenario::ptec>},
    {"UNIS", exactly(kUnisSize), "size = 4048", &copyInto<&Scenario::unis>},
    {"UPGS", exactly(kUpgsSize), "size = 598", &copyInto<&Scenario::upgs>},
    {"TECS", exactly(kTecsSize), "size = 216", &copyInto<&Scenario::tecs>},
    {"PUPx", exactly(kPupxSize), "size = 2318", &copyInto<&Scenario::pupx>},
    {"PTEx", exactly(kPtexSize), "size = 1672", &copyInto<&Scenario::ptex>},
    {"UNIx", exactly(kUnixSize), "size = 4168", &copyInto<&Scenario::unixSection>},
    {"UPGx", exactly(kUpgxSize), "size = 794", &copyInto<&Scenario::upgx>},
    {"TECx", exactly(kTecxSize), "size = 396", &copyInto<&Scenario::tecx>},
    {"MTXM", {Test::any}, "any size", &storeTerrain},
    {"MASK", {Test::any}, "any size", &storeMask},
    {"UNIT", {Test::multipleOf, kUnitRecordSize}, "size is a multiple of 36",
     &storeRecords<&Scenario::unit, &Scenario::unitCount, kUnitRecordSize>},
    {"THG2", {Test::multipleOf, kDoodadRecordSize}, "size is a multiple of 10",
     &storeRecords<&Scenario::thg2, &Scenario::thg2Count, kDoodadRecordSize>},
    {"TRIG", {Test::multipleOf, kTriggerRecordSize}, "size is a multiple of 2400",
     &storeRecords<&Scenario::trig, &Scenario::trigCount, kTriggerRecordSize>},
    {"MBRF", {Test::multipleOf, kTriggerRecordSize}, "size is a multiple of 2400",
     &storeRecords<&Scenario::mbrf, &Scenario::mbrfCount, kTriggerRecordSize>},
    // A body shorter than the count word holds no table: it is skipped and an earlier table
    // stays in force (real maps follow a full table with a 1-byte "STR " section).
    {"STR ", {Test::atLeast, 2}, "size >= 2", &storeStringBody},
    // The same for the extended table, whose count is 4 bytes.
    {"STRx", {Test::atLeast, 4}, "size >= 4", &storeExtendedStringBody},
};

static_assert(sizeof(Dimensions) == 4 && sizeof(ScenarioProperties) == 4,
              "DIM and SPRP bodies are copied straight into these records");

const SectionRule* findRule(const std::uint8_t* id) {
  for (const SectionRule& rule : kSectionRules)
    if (std::memcmp(rule.id, id, 4) == 0) return &rule;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The string table.

// Fills the table's texts, strings and work tables for `count` strings; `textOf(i)` gives string
// i's offset and the end of its text. An offset beyond the body leaves the string absent; texts
// are copied within kStringTextBudget bytes in all.
template <typename TextOf>
void copyTexts(StringTable& table, Body body, std::size_t count, const TextOf& textOf) {
  table.strings.assign(count, std::nullopt);
  std::size_t budget = kStringTextBudget;
  for (std::size_t i = 0; i < count; ++i) {
    const auto [offset, end] = textOf(i);
    if (offset > body.size()) continue;
    const std::size_t length = end - offset;
    if (length > budget) continue;
    budget -= length;
    table.strings[i].emplace(reinterpret_cast<const char*>(body.data()) + offset, length);
  }
  // Filled by the string compaction; allocated here, one entry per string number 0..count.
  table.used.assign(count + 1, 0);
  table.newNumber.assign(count + 1, 0);
}

// The classic table ("STR "):
//
//   offset 0        u16 count
//   offset 2        u16 offsets[count], each from the first byte of the body
//   offset 2+2count the texts, each ending in a zero byte
//
// Decisions for malformed tables:
// - A body too short for all `count` offsets keeps the offsets that are there: the count becomes
//   the number of whole offsets present, so every kept string number has its offset.
// - An offset is taken as stored, also one that points into the count or offset table: the text
//   is then read from those bytes, as the game shows it. It never leaves the body.
// - A text that runs to the end of the body ends there (as if one zero byte followed).
// - An offset beyond the body leaves the string absent; an offset equal to the body size gives
//   an empty string.
// - Strings that share text each get their own copy, within kStringTextBudget bytes in all.
void buildStringTable(Scenario& scenario, Body body) {
  StringTable& table = scenario.str;
  const std::size_t size = body.size();
  const std::size_t stored = loadU16(body.data());
  const std::size_t count = std::min(stored, (size - 2) / 2);
  table.count = static_cast<std::uint16_t>(count);
  table.offsets.resize(count);
  for (std::size_t i = 0; i < count; ++i) table.offsets[i] = loadU16(body.data() + 2 + 2 * i);

  // Offsets are u16, so texts start below 65536. The end of the text starting at each such
  // position is found by one backward pass, which keeps the cost linear however many strings
  // share one long text.
  const std::size_t reach = std::min<std::size_t>(size, 0x10000);
  std::vector<std::uint32_t> textEnd(reach + 1);
  {
    const void* zero = reach < size ? std::memchr(body.data() + reach, 0, size - reach) : nullptr;
    std::size_t end = zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) -
                                                      body.data())
                           : size;
    textEnd[reach] = static_cast<std::uint32_t>(reach < size ? end : size);
    for (std::size_t i = reach; i-- > 0;) {
      if (body[i] == 0) end = i;
      textEnd[i] = static_cast<std::uint32_t>(end);
    }
  }

  // (An offset beyond the body is looked up within the table and then dropped by copyTexts.)
  copyTexts(table, body, count, [&](std::size_t i) {
    const std::size_t offset = table.offsets[i];
    return std::pair<std::size_t, std::size_t>(offset, textEnd[std::min(offset, reach)]);
  });
}

// The extended string table ("STRx"), written by the remastered editors instead of "STR ":
//
//   offset 0        u32 count
//   offset 4        u32 offsets[count], each from the first byte of the body
//   offset 4+4count the texts, each ending in a zero byte
//
// It becomes the same StringTable as "STR ", and the rebuild writes it back as a "STR " table,
// keeping the strings it needs as far as 16-bit offsets reach (the string compaction's rule).
// Decisions beyond those of the classic table:
// - String numbers are 16-bit everywhere the rebuild reads them (SPRP, FORC, unit names) and the
//   table's count is 16-bit: strings past number 65535 are not read.
// - `offsets` holds each offset as stored, cut to 65535 when larger; nothing reads it before the
//   compaction replaces it with the offsets of the table it writes.
// - The end of each text is found once per distinct offset, in offset order, so the work stays
//   linear in the body however the offsets are arranged.
void buildExtendedStringTable(Scenario& scenario, Body body) {
  StringTable& table = scenario.str;
  const std::size_t size = body.size();
  const std::size_t count = std::min<std::size_t>({loadU32(body.data()), (size - 4) / 4, 0xFFFF});
  table.count = static_cast<std::uint16_t>(count);
  std::vector<std::uint32_t> offsets(count);
  table.offsets.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    offsets[i] = loadU32(body.data() + 4 + 4 * i);
    table.offsets[i] = static_cast<std::uint16_t>(std::min<std::uint32_t>(offsets[i], 0xFFFF));
  }

  // Where the text at each offset ends: the first zero byte at or after it, or the body's end.
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return offsets[a] != offsets[b] ? offsets[a] < offsets[b] : a < b; });
  std::vector<std::size_t> textEnd(count, size);
  std::size_t zeroAt = 0;     // the first zero at or after the last offset looked at
  bool zeroKnown = false;
  for (const std::size_t i : order) {
    const std::size_t offset = offsets[i];
    if (offset > size) continue;
    if (!zeroKnown || offset > zeroAt) {
      const void* zero = offset < size ? std::memchr(body.data() + offset, 0, size - offset) : nullptr;
      zeroAt = zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - body.data()) : size;
      zeroKnown = true;
    }
    textEnd[i] = zeroAt;
  }

  copyTexts(table, body, count,
            [&](std::size_t i) { return std::pair<std::size_t, std::size_t>(offsets[i], textEnd[i]); });
}

}  // namespace

std::string_view sectionFateName(SectionFate fate) {
  switch (fate) {
    case SectionFate::kept: return "kept";
    case SectionFate::unknownId: return "unknown id";
    case SectionFate::sizeRejected: return "size fails the test";
    case SectionFate::negativeSize: return "negative size: walk stopped";
    case SectionFate::shortHeader: return "header cut short: walk stopped";
  }
  return "?";
}

// The section walk.
//
// Decisions for malformed images (nothing is read outside the image, the walk always ends):
// - Fewer than 8 bytes left for a header (an image shorter than 8 bytes included): the walk
//   stops; the bytes are reported and ignored.
// - A body that runs past the end of the image is clipped to the bytes present, and the size
//   test sees the clipped size: a terrain or string table cut short keeps what is there, a
//   fixed-size section that lost bytes is skipped. The walk then ends, since the next section
//   would start past the end. Real maps end in a junk section whose size is nonsense; it costs
//   nothing of the sections before it.
// - A negative size stops the walk: the next section would start at or before this one, and a
//   walk that may go backwards can loop forever. Everything read so far is kept. (Real maps
//   carry such a section last.)
// - Positions are 64-bit, so no size can wrap them.
// - Memory: every buffer is at most the size of the image (bodies are clipped to it, and appended
//   record lists add up to at most the image) and the
//   string texts are capped by kStringTextBudget, so a hostile size cannot ask for more. A failed
//   allocation is not caught: it ends the program rather than leave a half-read scenario that a
//   save could write out as if it were whole.
void readScenario(Scenario& scenario, std::span<const std::uint8_t> image, std::vector<SectionReport>* walk) {
  scenario = Scenario{};
  if (walk) walk->clear();
  ReadState state{scenario};
  const auto total = static_cast<std::int64_t>(image.size());
  std::int64_t position = 0;
  while (position < total) {
    SectionReport report;
    report.offset = position;
    const std::uint8_t* header = image.data() + position;
    if (total - position < 8) {
      report.idLength = static_cast<int>(std::min<std::int64_t>(total - position, 4));
      std::memcpy(report.id.data(), header, static_cast<std::size_t>(report.idLength));
      report.fate = SectionFate::shortHeader;
      if (walk) walk->push_back(report);
      break;
    }
    std::memcpy(report.id.data(), header, 4);
    const std::int32_t size = getI32(header + 4);
    report.declaredSize = size;
    if (size < 0) {
      report.fate = SectionFate::negativeSize;
      if (walk) walk->push_back(report);
      break;
    }
    const std::int64_t present = std::min<std::int64_t>(size, total - position - 8);
    report.bodySize = present;
    report.clipped = present < size;
    const Body body = image.subspan(static_cast<std::size_t>(position + 8),
                                    static_cast<std::size_t>(present));
    if (const SectionRule* rule = findRule(header)) {
      report.rule = rule->accepted;
      if (rule->size.passes(present)) {
        report.fate = SectionFate::kept;
        report.overlaid = rule->store(state, body);
      } else {
        report.fate = SectionFate::sizeRejected;
      }
    } else {
      report.fate = SectionFate::unknownId;
    }
    if (walk) walk->push_back(report);
    position += 8 + static_cast<std::int64_t>(size);
  }
  // A scenario with both tables is read from "STR ", the table every version of the game
  // reads; "STRx" serves the scenarios that have only it.
  if (state.haveStrings) {
    buildStringTable(scenario, state.stringBody);
  } else if (state.haveExtendedStrings) {
    buildExtendedStringTable(scenario, state.extendedStringBody);
  } else {
    // No table: still one mark and one new number, for string number 0 ("no string"), so the
    // string compaction can index every number a section may hold up to the count.
    scenario.str.used.assign(1, 0);
    scenario.str.newNumber.assign(1, 0);
  }
}

bool declaredSizeFits(const SectionReport& section) {
  const SectionRule* rule = section.idLength == 4 ? findRule(section.id.data()) : nullptr;
  return rule && rule->size.passes(section.declaredSize);
}

}  // namespace shrinko2
