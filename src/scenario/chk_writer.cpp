#include "scenario/chk_writer.h"
#include "common/little_endian.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace shrinko2 {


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
// write (reductions only ever shrink a list) plus every fixed section of the mode:
//
//   base = 2 * (5 * doodads + 18 * units + tiles + strings + 10 * F) + 1174
//   + (length + 1) for every string (an absent string counts as empty)
//   + the mode's term: melee 0 and 1 nothing, melee 2 the 16-byte COLR section; custom modes
//     2400 * (triggers + briefings) + mask bytes + the fixed sections of the mode.
//
// 1174 is the melee fixed part: 12 section headers and the bodies VER 2, VCOD 1040, OWNR 12,
// ERA 2, DIM 4, SIDE 12, SPRP 4 and the STR count word 2. Two changes make it a bound in every
// case: F (a 20-byte FORC body) is counted whenever the mode being built writes one, not only
// when the previous build did; and the constants of modes 8 and 64 include all five Brood War
// sections (40 bytes more than the sum of their bodies alone would give). A mode this program
// does not know gets the largest custom constant.
//
// Every count is of what the scenario holds, never of what a section declares: the records,
// tiles and fog bytes the builders can copy out of their buffers (the fog at most one byte a
// tile of the declared area), and the string table as a table with 16-bit offsets can hold it
// (every string starts below 65536, so the table is at most 65536 bytes plus its longest
// string). A 12-byte scenario that declares a 65535 x 65535 map so costs a few kilobytes, not
// the 4 GiB of its declared area.
std::uint32_t estimateBuildSize(BuildMode mode) {
  struct ModeTerm {
    BuildMode mode;
    bool custom;             // writes TRIG, MBRF, MASK and a 20-byte FORC body
    std::uint64_t constant;  // the mode's other fixed sections, headers included
  };
  // Custom constants: 15870 = PUNI, UPGR, PTEC, UPRP, 64-location MRGN, UNIS, UPGS, TECS with
  // their headers and the headers of MASK, TRIG, MBRF. 5100-byte MRGN adds 3820; the Brood War
  // set (PUPx, PTEx, UNIx, UPGx, TECx with headers) adds 9388; COLR adds 16.
  static constexpr ModeTerm kModeTerms[] = {
      {BuildMode::MeleeAny, false, 0},
      {BuildMode::MeleeStarCraft, false, 0},
      {BuildMode::MeleeBroodWar, false, 16},
      {BuildMode::CustomStarCraft, true, 15870},
      {BuildMode::CustomBoth, true, 25258},
      {BuildMode::CustomHybrid, true, 19690},
      {BuildMode::CustomBroodWar, true, 24168},
      {BuildMode::CustomHybridBoth, true, 29078},
  };
  ModeTerm term{mode, true, 29078};
  for (const ModeTerm& t : kModeTerms)
    if (t.mode == mode) term = t;

  const Scenario& s = scenario;
  // Records and tiles the builders can copy: the counts, never more than the buffers hold.
  const auto held = [](std::int32_t count, const std::vector<std::uint8_t>& buffer, std::size_t recordSize) {
    return std::min<std::uint64_t>(count > 0 ? static_cast<std::uint64_t>(count) : 0, buffer.size() / recordSize);
  };
  const std::uint64_t forces = term.custom ? 1 : 0;  // a melee build writes an empty FORC
  std::uint64_t size = 2 * (5 * held(s.thg2Count, s.thg2, 10) + 18 * held(s.unitCount, s.unit, 36) +
                            held(s.mtxmTileCount, s.mtxm, 2) + 10 * forces) +
                       1174;
  // The string table: the offset table and every string, or what a table with 16-bit offsets can
  // hold at most when that is less.
  std::uint64_t strings = 2 * std::uint64_t{s.str.count};
  std::uint64_t longest = 0;
  for (std::uint32_t i = 0; i < s.str.count; ++i) {
    const auto& text = i < s.str.strings.size() ? s.str.strings[i] : std::optional<std::string>{};
    strings += writtenLength(text) + 1;
    longest = std::max<std::uint64_t>(longest, writtenLength(text) + 1);
  }
  size += std::min<std::uint64_t>(strings, 0x10000 + longest);
  if (term.custom) {
    const std::uint64_t records = held(s.trigCount, s.trig, 2400) + held(s.mbrfCount, s.mbrf, 2400);
    const std::uint64_t mask = std::min<std::uint64_t>(s.dimArea, s.mask.size());
    size += 2400 * records + mask;
  }
  size += term.constant;
  return size > std::numeric_limits<std::uint32_t>::max()
             ? std::numeric_limits<std::uint32_t>::max()
             : static_cast<std::uint32_t>(size);
}

}  // namespace shrinko2
