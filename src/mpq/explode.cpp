// Decoder of PKWare DCL ("implode") streams. The stream layout and the code tables are described
// in dcl_constants.h; the rules each function applies are noted above it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "mpq/dcl_constants.h"
#include "mpq/implode.h"

namespace mpq {
namespace {

using namespace dcl;

static_assert(isCompletePrefixCode(lenCodeBits, lenCode, maxLenCodeBits));
static_assert(isCompletePrefixCode(distCodeBits, distCode, maxDistCodeBits));
static_assert(isCompletePrefixCode(asciiCodeBits, asciiCode, maxAsciiCodeBits));
// The end marker is the last value of the last length symbol.
static_assert(lenBase[lengthSymbols - 1] + (1 << lenExtraBits[lengthSymbols - 1]) - 1 + minMatchLength ==
              endOfStreamLength);

constexpr auto lenDecode = buildDecodeTable<maxLenCodeBits>(lenCodeBits, lenCode);
constexpr auto distDecode = buildDecodeTable<maxDistCodeBits>(distCodeBits, distCode);
constexpr auto asciiDecode = buildDecodeTable<maxAsciiCodeBits>(asciiCodeBits, asciiCode);

// Decoder state: the input and how far it has been read, the bits taken from the input but not
// used yet, and the output so far.
struct State {
  std::span<const std::uint8_t> in;
  std::size_t inPos = 0;
  std::uint32_t bitBuf = 0;  // unused bits, the next one in bit 0
  int bitCount = 0;          // number of unused bits in bitBuf (at most 7 + 24)
  std::vector<std::uint8_t> out;
  std::size_t maxOutput = 0;
};

// Loads whole bytes until `need` bits are buffered or the input ends; returns whether `need` bits
// are there.
bool fill(State& s, int need) {
  while (s.bitCount < need && s.inPos < s.in.size()) {
    s.bitBuf |= std::uint32_t{s.in[s.inPos++]} << s.bitCount;
    s.bitCount += 8;
  }
  return s.bitCount >= need;
}

// Returns the next `n` bits (n <= 16) as a number, first bit lowest; -1 when the input ends first.
int bits(State& s, int n) {
  if (!fill(s, n)) return -1;
  const int value = static_cast<int>(s.bitBuf & ((1u << n) - 1));
  s.bitBuf >>= n;
  s.bitCount -= n;
  return value;
}

// Returns the symbol of the next prefix code of a table built by buildDecodeTable; -1 when the
// input ends inside the code. Near the end of the input fewer than MaxBits bits may be left: the
// missing high bits are looked up as zeros, which is right as long as the code found is no longer
// than the bits that really are there.
template <int MaxBits, std::size_t Size>
int decode(State& s, const std::array<CodeEntry, Size>& table) {
  fill(s, MaxBits);
  const CodeEntry entry = table[s.bitBuf & ((1u << MaxBits) - 1)];
  if (entry.bits == 0 || entry.bits > s.bitCount) return -1;
  s.bitBuf >>= entry.bits;
  s.bitCount -= entry.bits;
  return entry.symbol;
}

// Format notes (a copy's length):
// - A length code, then lenExtraBits[symbol] bits added to lenBase[symbol]; the sum plus 2 is the
//   length, 2 to 518, or 519 for the end of the stream.
// Returns the length, or -1 when the input ends first.
int decodeLength(State& s) {
  const int symbol = decode<maxLenCodeBits>(s, lenDecode);
  if (symbol < 0) return -1;
  const int extra = bits(s, lenExtraBits[symbol]);
  if (extra < 0) return -1;
  return lenBase[symbol] + extra + minMatchLength;
}

// Format notes (a copy's distance):
// - A distance code gives the top six bits of distance - 1. The low bits follow as they are: two
//   for a length-2 copy, dictionaryBits for longer ones.
// Returns the distance (1 or more), or -1 when the input ends first.
int decodeDistance(State& s, int length, int dictionaryBits) {
  const int high = decode<maxDistCodeBits>(s, distDecode);
  if (high < 0) return -1;
  const int lowBits = length == minMatchLength ? shortCopyLowBits : dictionaryBits;
  const int low = bits(s, lowBits);
  if (low < 0) return -1;
  return ((high << lowBits) | low) + 1;
}

// Format notes (a literal):
// - Binary mode: the 8 bits of the byte. ASCII mode: the byte's code from the ASCII table.
// Returns the byte, or -1 when the input ends first.
int decodeLiteral(State& s, DclLiteralMode mode) {
  if (mode == DclLiteralMode::binary) return bits(s, 8);
  return decode<maxAsciiCodeBits>(s, asciiDecode);
}

// Decodes the items after the header until the end marker. Returns false for a stream that ends
// early, a copy that reaches back before the first output byte, or output beyond maxOutput.
bool decodeItems(State& s, DclLiteralMode mode, int dictionaryBits) {
  for (;;) {
    const int flag = bits(s, 1);
    if (flag < 0) return false;

    if (flag == 0) {
      const int literal = decodeLiteral(s, mode);
      if (literal < 0 || s.out.size() >= s.maxOutput) return false;
      s.out.push_back(static_cast<std::uint8_t>(literal));
      continue;
    }

    const int length = decodeLength(s);
    if (length < 0) return false;
    if (length == endOfStreamLength) return true;
    const int distance = decodeDistance(s, length, dictionaryBits);
    if (distance < 0) return false;
    // Left to the decoder: a copy from before the first byte of output. The format has no such
    // bytes (other decoders read whatever their buffer held), and no encoder writes one, so such
    // a stream is refused rather than given made-up bytes.
    if (static_cast<std::size_t>(distance) > s.out.size()) return false;
    if (static_cast<std::size_t>(length) > s.maxOutput - s.out.size()) return false;
    // Byte by byte: a copy may overlap the bytes it writes.
    std::size_t from = s.out.size() - static_cast<std::size_t>(distance);
    for (int i = 0; i < length; ++i) s.out.push_back(s.out[from++]);
  }
}

}  // namespace

// Format notes (the header): byte 0 is the literal mode (0 binary, 1 ASCII), byte 1 the
// dictionary size in bits (4, 5 or 6). Any other value makes the stream invalid.
std::optional<std::vector<std::uint8_t>> explode(std::span<const std::uint8_t> input, std::size_t maxOutput) {
  if (input.size() < headerSize) return std::nullopt;
  const std::uint8_t modeByte = input[0];
  const int dictionaryBits = input[1];
  if (modeByte > static_cast<std::uint8_t>(DclLiteralMode::ascii)) return std::nullopt;
  if (dictionaryBits < minDictionaryBits || dictionaryBits > maxDictionaryBits) return std::nullopt;

  State s;
  s.in = input.subspan(headerSize);
  s.maxOutput = maxOutput;
  // The typical caller knows the size exactly (an archive sector); reserve no more than the
  // stream could plausibly produce, so a hostile maxOutput cannot force a huge allocation.
  s.out.reserve(std::min(maxOutput, input.size() * 64));
  if (!decodeItems(s, static_cast<DclLiteralMode>(modeByte), dictionaryBits)) return std::nullopt;
  return std::move(s.out);
}

}  // namespace mpq
