// Encoder of PKWare DCL ("implode") streams: the choice of literal mode and dictionary size, and
// the writing of the stream. The format is described in dcl_constants.h; the copies come from
// dcl_match_finder, the choice of items from dcl_parser.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "mpq/dcl_bit_writer.h"
#include "mpq/dcl_constants.h"
#include "mpq/dcl_match_finder.h"
#include "mpq/dcl_parser.h"
#include "mpq/implode.h"

namespace mpq {

struct ImplodeMemory::Buffers {
  dcl::MatchTable matches;
  dcl::MatchFinderMemory finder;
  dcl::ParserMemory parser;
};

ImplodeMemory::ImplodeMemory() : buffers_(std::make_unique<Buffers>()) {}
ImplodeMemory::ImplodeMemory(ImplodeMemory&&) noexcept = default;
ImplodeMemory& ImplodeMemory::operator=(ImplodeMemory&&) noexcept = default;
ImplodeMemory::~ImplodeMemory() = default;

namespace {

using namespace dcl;

// Candidates examined per position by the match finder; as large as the window, so no search is
// ever cut short and the parse is optimal for the lists it gets.
constexpr int searchDepth = static_cast<int>(maxWindowSize);

// The fast encoder's search: trees keyed by three bytes, at most this many candidates per position.
// Mostly-zero sectors (scenario sections, silence) make deep trees, and a shallower search there
// misses the long far copies that make those sectors small: 64 costs about 0.13 % on map data,
// 256 about 0.04 %.
constexpr int fastSearchDepth = 256;

// The fast encoder's search of a position ends at the first copy this long (see findMatches):
// inside long repeats a search otherwise walks every earlier repeat, each a little longer, and deep
// inside a copy the parser only takes the longest anyway. On map data: about a tenth of the
// search's time, for five bytes in a hundred thousand (a dozen of the shared maps' 36,832 sectors,
// data that repeats with a short period, then come out a few bytes larger than StormLib's).
constexpr int fastEnoughLength = 128;

// The low `count` bits set.
constexpr std::uint32_t lowMask(int count) { return (std::uint32_t{1} << count) - 1; }

// Writes the header, the items and the end marker.
std::vector<std::uint8_t> writeStream(std::span<const std::uint8_t> input, const Parse& parse,
                                      const CostModel& costs) {
  std::vector<std::uint8_t> out;
  out.reserve(headerSize + parse.bits / 8 + 4);
  out.push_back(static_cast<std::uint8_t>(costs.mode));
  out.push_back(static_cast<std::uint8_t>(costs.dictionaryBits));
  BitWriter writer(out);

  // The copy flag, the length code of `length` (2 to 519) and its extra bits, in one field (at
  // most 16 bits); the symbols come from a table (a search per copy was a tenth of the writing).
  static const std::array<std::uint8_t, maxMatchLength + 2> lengthSymbol = [] {
    std::array<std::uint8_t, maxMatchLength + 2> table{};
    for (int length = minMatchLength; length <= maxMatchLength + 1; ++length) {
      std::size_t symbol = lengthSymbols - 1;
      while (lenBase[symbol] > length - minMatchLength) --symbol;
      table[static_cast<std::size_t>(length)] = static_cast<std::uint8_t>(symbol);
    }
    return table;
  }();
  const auto putLength = [&](int length) {
    const int value = length - minMatchLength;
    const std::size_t symbol = lengthSymbol[static_cast<std::size_t>(length)];
    const int codeBits = lenCodeBits[symbol];
    writer.put(1u | ((lenCode[symbol] & lowMask(codeBits)) << 1) |
                   (static_cast<std::uint32_t>(value - lenBase[symbol]) << (1 + codeBits)),
               1 + codeBits + lenExtraBits[symbol]);
  };

  std::size_t at = 0;
  for (const Item& item : parse.items) {
    if (item.length == 0) {
      // The literal flag (0) and the literal's code in one field.
      const std::uint8_t byte = input[at++];
      if (costs.mode == DclLiteralMode::binary) {
        writer.put(std::uint32_t{byte} << 1, 9);
      } else {
        writer.put((asciiCode[byte] & lowMask(asciiCodeBits[byte])) << 1, 1 + asciiCodeBits[byte]);
      }
      continue;
    }
    putLength(item.length);
    const int lowBits = item.length == minMatchLength ? shortCopyLowBits : costs.dictionaryBits;
    const std::uint32_t distance = item.distance - 1u;
    const std::size_t high = distance >> lowBits;
    writer.put((distCode[high] & lowMask(distCodeBits[high])) | ((distance & lowMask(lowBits)) << distCodeBits[high]),
               distCodeBits[high] + lowBits);
    at += item.length;
  }
  putLength(endOfStreamLength);
  writer.flush();
  while (out.size() < minStreamSize) out.push_back(0);
  return out;
}

// The size in bytes of a stream holding `itemBits` bits of items: header, items, end marker (flag,
// 7-bit length code, 8 extra bits) rounded up to whole bytes, padded to the minimum size.
std::size_t streamSize(std::uint64_t itemBits) {
  const std::uint64_t endMarkerBits = 1 + lenCodeBits[lengthSymbols - 1] + lenExtraBits[lengthSymbols - 1];
  const std::size_t size = headerSize + static_cast<std::size_t>((itemBits + endMarkerBits + 7) / 8);
  return size < minStreamSize ? minStreamSize : size;
}

// Whether parsing with `other` literal codes could beat `best` (parsed with `bestCosts`): true when
// the literals of that parse are cheaper in the other mode. The copies cost the same in both modes,
// so a mode whose codes make the best parse's own literals dearer rarely wins on other items; the
// fast encoder skips its parses then (ASCII codes are long for the zeros and high bytes of map
// data, and short for text).
bool otherLiteralsMayPay(std::span<const std::uint8_t> input, const Parse& best, const CostModel& bestCosts,
                         const CostModel& other) {
  std::int64_t change = 0;
  std::size_t at = 0;
  for (const Item& item : best.items) {
    if (item.length == 0) {
      change += std::int64_t{other.literal[input[at]]} - bestCosts.literal[input[at]];
      ++at;
    } else {
      at += item.length;
    }
  }
  return change < 0;
}

// The exact encoder: every combination parsed on its own from lists found with an unbounded search.
std::vector<std::uint8_t> implodeExact(std::span<const std::uint8_t> input, const std::vector<DclLiteralMode>& modes,
                                       const std::vector<int>& dictionaries, int niceLength) {
  const MatchTable matches = findMatches(input, 64 << dictionaries.front(), maxMatchLength, searchDepth);
  bool haveBest = false;
  std::size_t bestSize = 0;
  Parse best;
  CostModel bestCosts(modes.front(), dictionaries.front());
  for (const DclLiteralMode mode : modes) {
    for (const int dictionaryBits : dictionaries) {
      const CostModel costs(mode, dictionaryBits);
      Parse parse = parseOptimal(input, matches, costs, niceLength);
      const std::size_t size = streamSize(parse.bits);
      if (!haveBest || size < bestSize) {
        haveBest = true;
        bestSize = size;
        best = std::move(parse);
        bestCosts = costs;
      }
    }
  }
  return writeStream(input, best, bestCosts);
}

// The fast encoder: one bounded search, every dictionary size parsed in one pass per literal mode,
// and the second literal mode only when it could pay off.
std::vector<std::uint8_t> implodeFast(std::span<const std::uint8_t> input, const std::vector<DclLiteralMode>& modes,
                                      const std::vector<int>& dictionaries, int niceLength,
                                      ImplodeMemory::Buffers& memory) {
  findMatches(input, 64 << dictionaries.front(), maxMatchLength, fastSearchDepth, TreeKey::hashOfThreeBytes,
              fastEnoughLength, memory.matches, memory.finder);

  bool haveBest = false;
  std::size_t bestSize = 0;
  Parse best;
  const CostModel* bestCosts = nullptr;
  for (const DclLiteralMode mode : modes) {
    // The models of this mode for the sizes asked for: all three (6, 5, 4 bits) or one.
    std::span<const CostModel> costs = costModels(mode);
    if (dictionaries.size() == 1) costs = costs.subspan(static_cast<std::size_t>(maxDictionaryBits - dictionaries.front()), 1);
    if (haveBest && !otherLiteralsMayPay(input, best, *bestCosts, costs.front())) break;
    const auto bits = parseTogether(input, memory.matches, costs, niceLength, memory.parser);
    std::size_t chosen = costs.size();
    for (std::size_t k = 0; k < costs.size(); ++k) {
      const std::size_t size = streamSize(bits[k]);
      if (!haveBest || size < bestSize) {
        haveBest = true;
        bestSize = size;
        chosen = k;
      }
    }
    if (chosen < costs.size()) {
      best = parsedItems(memory.parser, input.size(), costs.size(), chosen);
      bestCosts = &costs[chosen];
    }
  }
  return writeStream(input, best, *bestCosts);
}

}  // namespace

// Every combination of literal mode and dictionary size the options allow is parsed optimally, and
// the smallest stream is written. The copies are found once, with the largest window, and serve
// every dictionary size (a smaller window just ignores the farther copies); the fast encoder
// finds them with a bounded search and may leave out the second literal mode. Ties keep the first
// combination tried: the literal mode of the options before the other one, and larger dictionaries
// before smaller ones.
std::vector<std::uint8_t> implode(std::span<const std::uint8_t> input, const ImplodeOptions& options) {
  ImplodeMemory memory;
  return implode(input, options, memory);
}

std::vector<std::uint8_t> implode(std::span<const std::uint8_t> input, const ImplodeOptions& options,
                                  ImplodeMemory& memory) {
  std::vector<DclLiteralMode> modes{options.literalMode};
  if (options.chooseLiteralMode) {
    modes.push_back(options.literalMode == DclLiteralMode::binary ? DclLiteralMode::ascii : DclLiteralMode::binary);
  }
  std::vector<int> dictionaries;
  if (options.dictionaryBits >= minDictionaryBits && options.dictionaryBits <= maxDictionaryBits) {
    dictionaries.push_back(options.dictionaryBits);
  } else {
    // Left to the encoder: a dictionary size outside 4..6 other than 0 is treated as 0 (try all),
    // rather than writing a header no decoder accepts.
    dictionaries = {maxDictionaryBits, maxDictionaryBits - 1, minDictionaryBits};
  }

  // A nice length below 3 would pass over positions that only a literal or a length-2 copy can
  // leave, and a length-2 copy may be out of reach: 3 is the smallest that keeps every parse whole.
  const int niceLength = options.niceLength < 3 ? 3 : options.niceLength;
  return options.exactParse ? implodeExact(input, modes, dictionaries, niceLength)
                            : implodeFast(input, modes, dictionaries, niceLength, memory.buffers());
}

}  // namespace mpq
