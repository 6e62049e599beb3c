#include "scenario/chk_writer.h"
#include "common/little_endian.h"

#include <cstring>
#include <limits>

namespace shrinko2 {

int buildForcesFlag = 0;

namespace {

constexpr std::int64_t kSectionHeaderSize = 8;

// Room left in the image, or -1 when its position is already outside its bytes (a caller that
// moved the position by hand); such an image takes no more writes.
std::int64_t roomLeft(const ChkImage& image) {
  const auto size = static_cast<std::int64_t>(image.bytes.size());
  if (image.position < 0 || image.position > size) return -1;
  return size - image.position;
}


// Length of a string as written: the bytes before its first zero; an absent string is empty.
std::size_t writtenLength(const std::optional<std::string>& text) {
  if (!text) return 0;
  const std::size_t zero = text->find('\0');
  return zero == std::string::npos ? text->size() : zero;
}

}  // namespace

std::int32_t writeSection(ChkImage& image, std::string_view id, const void* body,
                          std::uint32_t length) {
  const std::int32_t start = image.position;
  const std::int64_t room = roomLeft(image);
  const std::int64_t needed = kSectionHeaderSize + static_cast<std::int64_t>(length);
  // The position is an i32, so an image can never grow past 2 GiB either.
  const bool fits = room >= needed &&
                    image.position + needed <= std::numeric_limits<std::int32_t>::max();
  if (id.size() != 4 || (body == nullptr && length != 0) || !fits) {
    image.overflow = true;
    return start;
  }
  std::uint8_t* out = image.bytes.data() + image.position;
  std::memcpy(out, id.data(), 4);
  storeU32(out + 4, length);
  // memmove: a builder may hand in a body that already lies in the image (a section moved down).
  if (length != 0) std::memmove(out + kSectionHeaderSize, body, length);
  image.position = static_cast<std::int32_t>(image.position + needed);
  return start;
}

void writeStringTable(ChkImage& image, const StringTable& table) {
  const std::int64_t room = roomLeft(image);
  const std::uint32_t count = table.count;

  // An empty table is a body of one zero byte, not the 2-byte count word.
  if (count == 0) {
    const std::uint8_t zero = 0;
    writeSection(image, "STR ", &zero, 1);
    return;
  }

  // First pass: where each string starts, and whether all of them can be addressed. A string may
  // run past 65535 as long as it starts at or below it.
  std::int64_t bodyLength = 2 + 2 * static_cast<std::int64_t>(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (bodyLength > 0xFFFF) {
      image.overflow = true;
      image.stringTableTooLarge = true;
      return;
    }
    const auto& text = i < table.strings.size() ? table.strings[i] : std::optional<std::string>{};
    bodyLength += static_cast<std::int64_t>(writtenLength(text)) + 1;
  }
  const std::int64_t needed = kSectionHeaderSize + bodyLength;
  if (room < needed || image.position + needed > std::numeric_limits<std::int32_t>::max()) {
    image.overflow = true;
    return;
  }

  // Second pass: header, count, offsets, then the texts in number order with no gaps.
  std::uint8_t* out = image.bytes.data() + image.position;
  std::memcpy(out, "STR ", 4);
  storeU32(out + 4, static_cast<std::uint32_t>(bodyLength));
  std::uint8_t* body = out + kSectionHeaderSize;
  storeU16(body, count);
  std::uint32_t offset = 2 + 2 * count;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto& text = i < table.strings.size() ? table.strings[i] : std::optional<std::string>{};
    const std::size_t length = writtenLength(text);
    storeU16(body + 2 + 2 * i, offset);
    if (length != 0) std::memcpy(body + offset, text->data(), length);
    body[offset + length] = 0;
    offset += static_cast<std::uint32_t>(length) + 1;
  }
  image.position = static_cast<std::int32_t>(image.position + needed);
}

// The estimate counts, from the scenario as read, the largest body each section of a build can
// have (reductions only ever shrink a list) plus every fixed section of the mode:
//
//   base = 2 * (5 * doodads + 18 * units + tiles + strings + 10 * F) + 1174
//   + (length + 1) for every string (an absent string counts as empty)
//   + the mode's term: melee 1 nothing, melee 2 the 16-byte COLR section; custom modes
//     2400 * (triggers + briefings) + mask bytes (one per tile) + the fixed sections of the mode.
//
// 1174 is the melee fixed part: 12 section headers and the bodies VER 2, VCOD 1040, OWNR 12,
// ERA 2, DIM 4, SIDE 12, SPRP 4 and the STR count word 2. Two changes make it a bound in every
// case: F (a 20-byte FORC body) is counted whenever the mode being built writes one, not only
// when the previous build did; and the constants of modes 8 and 64 include all five Brood War
// sections (40 bytes more than the sum of their bodies alone would give). A mode this program
// does not know gets the largest custom constant.
std::uint32_t estimateBuildSize(int mode) {
  struct ModeTerm {
    int mode;
    bool custom;             // writes TRIG, MBRF, MASK and a 20-byte FORC body
    std::uint64_t constant;  // the mode's other fixed sections, headers included
  };
  // Custom constants: 15870 = PUNI, UPGR, PTEC, UPRP, 64-location MRGN, UNIS, UPGS, TECS with
  // their headers and the headers of MASK, TRIG, MBRF. 5100-byte MRGN adds 3820; the Brood War
  // set (PUPx, PTEx, UNIx, UPGx, TECx with headers) adds 9388; COLR adds 16.
  static constexpr ModeTerm kModeTerms[] = {
      {1, false, 0},
      {2, false, 16},
      {4, true, 15870},
      {8, true, 25258},
      {16, true, 19690},
      {32, true, 24168},
      {64, true, 29078},
  };
  ModeTerm term{mode, true, 29078};
  for (const ModeTerm& t : kModeTerms)
    if (t.mode == mode) term = t;

  const Scenario& s = scenario;
  const std::uint64_t forces = (buildForcesFlag != 0 || term.custom) ? 1 : 0;
  std::uint64_t size =
      2 * (5 * static_cast<std::uint64_t>(s.thg2Count > 0 ? s.thg2Count : 0) +
           18 * static_cast<std::uint64_t>(s.unitCount > 0 ? s.unitCount : 0) +
           static_cast<std::uint64_t>(s.mtxmTileCount > 0 ? s.mtxmTileCount : 0) + s.str.count +
           10 * forces) +
      1174;
  for (std::uint32_t i = 0; i < s.str.count; ++i) {
    const auto& text = i < s.str.strings.size() ? s.str.strings[i] : std::optional<std::string>{};
    size += writtenLength(text) + 1;
  }
  if (term.custom) {
    const auto records = static_cast<std::uint64_t>(s.trigCount > 0 ? s.trigCount : 0) +
                         static_cast<std::uint64_t>(s.mbrfCount > 0 ? s.mbrfCount : 0);
    size += 2400 * records + s.dimArea;
  }
  size += term.constant;
  return size > std::numeric_limits<std::uint32_t>::max()
             ? std::numeric_limits<std::uint32_t>::max()
             : static_cast<std::uint32_t>(size);
}

}  // namespace shrinko2
