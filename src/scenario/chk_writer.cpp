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

std::uint64_t stringTableBound(const StringTable& table) {
  // The offset table and every string, or what a table with 16-bit offsets can hold at most
  // when that is less: every string starts below 65536, so the body is at most 65536 bytes plus
  // its longest string. A 60 MB table of text so costs 64 KB, not 60 MB.
  std::uint64_t strings = 2 * std::uint64_t{table.count};
  std::uint64_t longest = 0;
  for (std::uint32_t i = 0; i < table.count; ++i) {
    const auto& text = i < table.strings.size() ? table.strings[i] : std::optional<std::string>{};
    strings += writtenLength(text) + 1;
    longest = std::max<std::uint64_t>(longest, writtenLength(text) + 1);
  }
  return 2 + std::min<std::uint64_t>(strings, 0x10000 + longest);
}

}  // namespace shrinko2
