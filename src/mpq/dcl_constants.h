// The PKWare Data Compression Library ("DCL", "implode") stream format: its layout, limits and
// fixed code tables, shared by the decoder (explode.cpp) and the encoder (implode.cpp and the
// dcl_* helpers).
//
// Format notes:
//
// - A stream starts with two header bytes: the literal mode (0 = binary, 1 = ASCII) and the
//   dictionary size as a bit count (4, 5 or 6: a window of 1024, 2048 or 4096 bytes).
//
// - Then comes a bit stream, filled from the least significant bit of each byte upward. Every
//   field, the prefix codes included, is written least significant bit first, so a code is simply
//   the table value below sent in its table length. (The tables store the codes already in that
//   order: there is no bit reversal to do.)
//
// - Each item starts with one flag bit. 0: a literal byte follows. In binary mode it is the 8
//   bits of the byte; in ASCII mode it is the byte's code from the fixed ASCII table below (4 to
//   13 bits, short for common text characters, long for bytes above 0x7F).
//
// - Flag 1: a copy of earlier output. First the length: a code from the 16-symbol length table,
//   then that symbol's extra bits, and length = lenBase[symbol] + extra + 2. Lengths 2 to 518
//   are copies; the largest value, 519 (symbol 15 with all eight extra bits set), marks the end
//   of the stream.
//
// - After a copy's length comes its distance back into the output, minus one: the top bits as a
//   code from the 64-symbol distance table, then the low bits sent as they are. The low part is
//   2 bits for a copy of length 2 and dictionaryBits bits for every longer copy. So a length-2
//   copy reaches back at most 64 << 2 = 256 bytes, a longer one 64 << dictionaryBits bytes, the
//   whole window. A copy may overlap the bytes it produces (distance 1 repeats the last byte).
//
// - The end marker is followed by the unused bits of its last byte, which are zero. Anything
//   after that byte is not part of the stream.
//
// The tables are the ones every DCL implementation uses; they are part of the format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mpq::dcl {

inline constexpr std::size_t headerSize = 2;
inline constexpr int minDictionaryBits = 4;
inline constexpr int maxDictionaryBits = 6;
inline constexpr std::size_t maxWindowSize = std::size_t{64} << maxDictionaryBits;  // 4096

inline constexpr int minMatchLength = 2;
inline constexpr int maxMatchLength = 518;
inline constexpr int endOfStreamLength = 519;
// A length-2 copy keeps 2 low distance bits whatever the dictionary size.
inline constexpr int shortCopyLowBits = 2;
inline constexpr int maxShortCopyDistance = 64 << shortCopyLowBits;  // 256

// The decoder of the game's archive library refuses a stream of four bytes or fewer, so the
// encoder pads a shorter stream (only the stream of an empty input is that short: header and end
// marker) with a zero byte after the end marker, which every decoder ignores.
inline constexpr std::size_t minStreamSize = 5;

// The farthest a copy of `length` bytes may reach back with a `dictionaryBits` window.
constexpr int maxCopyDistance(int length, int dictionaryBits) {
  return length == minMatchLength ? maxShortCopyDistance : 64 << dictionaryBits;
}

// ---- Length codes: symbol s covers lengths lenBase[s] + 2 ... lenBase[s] + 2 + (1 << lenExtraBits[s]) - 1.
inline constexpr std::size_t lengthSymbols = 16;
inline constexpr std::array<std::uint8_t, lengthSymbols> lenCodeBits = {
    3, 2, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7};
inline constexpr std::array<std::uint8_t, lengthSymbols> lenCode = {
    0x05, 0x03, 0x01, 0x06, 0x0A, 0x02, 0x0C, 0x14, 0x04, 0x18, 0x08, 0x30, 0x10, 0x20, 0x40, 0x00};
inline constexpr std::array<std::uint8_t, lengthSymbols> lenExtraBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
inline constexpr std::array<std::uint16_t, lengthSymbols> lenBase = {
    0x000, 0x001, 0x002, 0x003, 0x004, 0x005, 0x006, 0x007,
    0x008, 0x00A, 0x00E, 0x016, 0x026, 0x046, 0x086, 0x106};

// ---- Distance codes: the top six bits of (distance - 1).
inline constexpr std::size_t distanceSymbols = 64;
inline constexpr std::array<std::uint8_t, distanceSymbols> distCodeBits = {
    2, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
inline constexpr std::array<std::uint8_t, distanceSymbols> distCode = {
    0x03, 0x0D, 0x05, 0x19, 0x09, 0x11, 0x01, 0x3E, 0x1E, 0x2E, 0x0E, 0x36, 0x16, 0x26, 0x06, 0x3A,
    0x1A, 0x2A, 0x0A, 0x32, 0x12, 0x22, 0x42, 0x02, 0x7C, 0x3C, 0x5C, 0x1C, 0x6C, 0x2C, 0x4C, 0x0C,
    0x74, 0x34, 0x54, 0x14, 0x64, 0x24, 0x44, 0x04, 0x78, 0x38, 0x58, 0x18, 0x68, 0x28, 0x48, 0x08,
    0xF0, 0x70, 0xB0, 0x30, 0xD0, 0x50, 0x90, 0x10, 0xE0, 0x60, 0xA0, 0x20, 0xC0, 0x40, 0x80, 0x00};

// ---- ASCII-mode literal codes, one per byte value.
inline constexpr std::size_t literalSymbols = 256;
inline constexpr std::array<std::uint8_t, literalSymbols> asciiCodeBits = {
    11, 12, 12, 12, 12, 12, 12, 12, 12, 8,  7,  12, 12, 7,  12, 12,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12, 12, 12, 12,
    4,  10, 8,  12, 10, 12, 10, 8,  7,  7,  8,  9,  7,  6,  7,  8,
    7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8,  12, 11, 7,  9,  11,
    12, 6,  7,  6,  6,  5,  7,  8,  8,  6,  11, 9,  6,  7,  6,  6,
    7,  11, 6,  6,  6,  7,  9,  8,  9,  9,  11, 8,  11, 9,  12, 8,
    12, 5,  6,  6,  6,  5,  6,  6,  6,  5,  11, 7,  5,  6,  5,  5,
    6,  10, 5,  5,  5,  5,  8,  7,  8,  8,  10, 11, 11, 12, 12, 12,
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13,
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13};
inline constexpr std::array<std::uint16_t, literalSymbols> asciiCode = {
    0x0490, 0x0FE0, 0x07E0, 0x0BE0, 0x03E0, 0x0DE0, 0x05E0, 0x09E0,
    0x01E0, 0x00B8, 0x0062, 0x0EE0, 0x06E0, 0x0022, 0x0AE0, 0x02E0,
    0x0CE0, 0x04E0, 0x08E0, 0x00E0, 0x0F60, 0x0760, 0x0B60, 0x0360,
    0x0D60, 0x0560, 0x1240, 0x0960, 0x0160, 0x0E60, 0x0660, 0x0A60,
    0x000F, 0x0250, 0x0038, 0x0260, 0x0050, 0x0C60, 0x0390, 0x00D8,
    0x0042, 0x0002, 0x0058, 0x01B0, 0x007C, 0x0029, 0x003C, 0x0098,
    0x005C, 0x0009, 0x001C, 0x006C, 0x002C, 0x004C, 0x0018, 0x000C,
    0x0074, 0x00E8, 0x0068, 0x0460, 0x0090, 0x0034, 0x00B0, 0x0710,
    0x0860, 0x0031, 0x0054, 0x0011, 0x0021, 0x0017, 0x0014, 0x00A8,
    0x0028, 0x0001, 0x0310, 0x0130, 0x003E, 0x0064, 0x001E, 0x002E,
    0x0024, 0x0510, 0x000E, 0x0036, 0x0016, 0x0044, 0x0030, 0x00C8,
    0x01D0, 0x00D0, 0x0110, 0x0048, 0x0610, 0x0150, 0x0060, 0x0088,
    0x0FA0, 0x0007, 0x0026, 0x0006, 0x003A, 0x001B, 0x001A, 0x002A,
    0x000A, 0x000B, 0x0210, 0x0004, 0x0013, 0x0032, 0x0003, 0x001D,
    0x0012, 0x0190, 0x000D, 0x0015, 0x0005, 0x0019, 0x0008, 0x0078,
    0x00F0, 0x0070, 0x0290, 0x0410, 0x0010, 0x07A0, 0x0BA0, 0x03A0,
    0x0240, 0x1C40, 0x0C40, 0x1440, 0x0440, 0x1840, 0x0840, 0x1040,
    0x0040, 0x1F80, 0x0F80, 0x1780, 0x0780, 0x1B80, 0x0B80, 0x1380,
    0x0380, 0x1D80, 0x0D80, 0x1580, 0x0580, 0x1980, 0x0980, 0x1180,
    0x0180, 0x1E80, 0x0E80, 0x1680, 0x0680, 0x1A80, 0x0A80, 0x1280,
    0x0280, 0x1C80, 0x0C80, 0x1480, 0x0480, 0x1880, 0x0880, 0x1080,
    0x0080, 0x1F00, 0x0F00, 0x1700, 0x0700, 0x1B00, 0x0B00, 0x1300,
    0x0DA0, 0x05A0, 0x09A0, 0x01A0, 0x0EA0, 0x06A0, 0x0AA0, 0x02A0,
    0x0CA0, 0x04A0, 0x08A0, 0x00A0, 0x0F20, 0x0720, 0x0B20, 0x0320,
    0x0D20, 0x0520, 0x0920, 0x0120, 0x0E20, 0x0620, 0x0A20, 0x0220,
    0x0C20, 0x0420, 0x0820, 0x0020, 0x0FC0, 0x07C0, 0x0BC0, 0x03C0,
    0x0DC0, 0x05C0, 0x09C0, 0x01C0, 0x0EC0, 0x06C0, 0x0AC0, 0x02C0,
    0x0CC0, 0x04C0, 0x08C0, 0x00C0, 0x0F40, 0x0740, 0x0B40, 0x0340,
    0x0300, 0x0D40, 0x1D00, 0x0D00, 0x1500, 0x0540, 0x0500, 0x1900,
    0x0900, 0x0940, 0x1100, 0x0100, 0x1E00, 0x0E00, 0x0140, 0x1600,
    0x0600, 0x1A00, 0x0E40, 0x0640, 0x0A40, 0x0A00, 0x1200, 0x0200,
    0x1C00, 0x0C00, 0x1400, 0x0400, 0x1800, 0x0800, 0x1000, 0x0000};

inline constexpr int maxLenCodeBits = 7;
inline constexpr int maxDistCodeBits = 8;
inline constexpr int maxAsciiCodeBits = 13;

// Whether a code table is a complete prefix code: the codes fill the code space exactly (Kraft sum
// of one) and no code is the start of another, so every bit pattern decodes to exactly one symbol.
template <std::size_t N, typename Code>
constexpr bool isCompletePrefixCode(const std::array<std::uint8_t, N>& bits, const std::array<Code, N>& codes,
                                    int maxBits) {
  std::uint64_t space = 0;
  for (std::size_t s = 0; s < N; ++s) {
    if (bits[s] == 0 || bits[s] > maxBits || (codes[s] >> bits[s]) != 0) return false;
    space += std::uint64_t{1} << (maxBits - bits[s]);
  }
  if (space != (std::uint64_t{1} << maxBits)) return false;
  // Codes are read least significant bit first, so code a is a prefix of code b when b's low
  // bits[a] bits equal a.
  for (std::size_t a = 0; a < N; ++a) {
    for (std::size_t b = 0; b < N; ++b) {
      if (a != b && bits[a] <= bits[b] && (codes[b] & ((1u << bits[a]) - 1)) == codes[a]) return false;
    }
  }
  return true;
}

// The lookup table a decoder uses for one code: indexed by the next maxBits bits of the stream,
// it gives the symbol whose code those bits start with and that code's length.
struct CodeEntry {
  std::uint8_t symbol = 0;
  std::uint8_t bits = 0;  // 0: no code starts with these bits (never for the complete tables here)
};

template <int MaxBits, std::size_t N, typename Code>
constexpr std::array<CodeEntry, (std::size_t{1} << MaxBits)> buildDecodeTable(const std::array<std::uint8_t, N>& bits,
                                                                               const std::array<Code, N>& codes) {
  std::array<CodeEntry, (std::size_t{1} << MaxBits)> table{};
  for (std::size_t s = 0; s < N; ++s) {
    // Every index whose low bits[s] bits are the code: the remaining high bits belong to what follows.
    for (std::size_t index = codes[s]; index < table.size(); index += std::size_t{1} << bits[s]) {
      table[index] = CodeEntry{static_cast<std::uint8_t>(s), bits[s]};
    }
  }
  return table;
}

}  // namespace mpq::dcl
