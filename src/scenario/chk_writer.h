// Writing a rebuilt scenario: sections appended one after another to one image.
//
// A CHK image is a plain sequence of sections with nothing before, between or after them:
//
//   offset 0  4 bytes  identifier, four characters in file order ("VER " ends in a blank)
//   offset 4  u32      body length (the 8 header bytes are not counted)
//   offset 8  length   body
//
// The image is allocated once, at the size estimateBuildSize (output_sections.h) gives, and never grown. Every write
// checks the room left: a write that does not fit writes nothing and marks the image, so a
// builder that ran out of room can never hand back a silently cut or corrupted scenario.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "scenario/scenario.h"

namespace shrinko2 {

struct ChkImage {                     // one output image, allocated once, never grown
  std::vector<std::uint8_t> bytes;    // sized by the caller (estimateBuildSize)
  std::int32_t position = 0;          // bytes written so far
  bool overflow = false;              // a write would have passed the end: nothing was written
  // Set together with `overflow` when writeStringTable met a table whose strings start past
  // offset 65535, which the u16 offsets cannot express. A larger image does not help here.
  bool stringTableTooLarge = false;
};

// Appends a section; returns its start position. On overflow writes nothing, sets image.overflow.
// `id` must be exactly 4 characters and `body` may be null only when `length` is 0; a call that
// breaks either rule is treated like an overflow (nothing written, image.overflow set), as is a
// call on an image whose position is already outside its bytes.
std::int32_t writeSection(ChkImage& image, std::string_view id /*4 chars*/, const void* body,
                          std::uint32_t length);

// Appends the "STR " section of `table`:
//   u16 count, u16 offsets[count] (from the start of the body), then each string's bytes and
//   its terminating zero, in string-number order, with no gaps and no sharing.
// An empty table (count 0) is the 9 bytes "STR " 01 00 00 00 00: a body of one zero byte.
// The offsets written are those of this layout, computed while writing; after the compaction
// they equal table.offsets. An absent string is written as an empty one (its zero byte alone).
// When a string would start past offset 65535 nothing is written and both image.overflow and
// image.stringTableTooLarge are set: the table cannot be expressed, and writing it anyway
// would point strings at the wrong text. Same overflow rule as writeSection otherwise.
void writeStringTable(ChkImage& image, const StringTable& table);

// The most bytes the body of a "STR " section written from `table` (or from what a reduction
// leaves of it) can take: the count word, the offsets and every string, or what 16-bit offsets
// can reach when that is less. An absent string counts as empty.
std::uint64_t stringTableBound(const StringTable& table);

}  // namespace shrinko2
