// Optimal parsing for DCL streams.
//
// Every DCL code is fixed by the format: a literal costs the same wherever it stands, and a copy's
// cost depends only on its length and distance. The cheapest stream for an input is therefore a
// shortest path: node i is "the first i bytes are written", a literal is an edge from i to i + 1,
// a copy of length L an edge from i to i + L, and the weight of an edge is its exact size in bits.
// Edges only go forward, so one pass in position order settles every node (the classic
// dynamic program of optimal LZ parsing, as in libdeflate's and LZMA's "optimal" levels; unlike
// those, there are no adaptive statistics to guess, so the result is the true optimum).
//
// Which copies to try: at a position, a copy of length L may use any earlier occurrence of the
// next L bytes, and the nearest occurrence is never dearer (the distance code grows with the
// distance). The match finder lists, for every length, that nearest occurrence; the parser tries
// every length from 2 to the longest at that nearest distance. A length-2 copy can only reach 256
// bytes back, and longer copies only the window, so the lengths whose nearest occurrence is too
// far are skipped (a farther occurrence of the same length does not exist nearer, by definition).
//
// Long copies: a position inside a run of several hundred equal bytes has a copy of every length
// up to 518, and trying them all at every position is most of the work on such data. With a
// `niceLength` below 519, a position whose longest copy reaches it is still tried in full, but
// the positions that copy covers are then passed over: the path may only leave the stretch at
// its end (or through items that began before it). That is the "nice length" shortcut of
// libdeflate and LZMA, and the only place parseOptimal can miss the optimum (parseTogether, the
// fast encoder's parse, has shortcuts of its own inside long copies: see dcl_parser.h).
//
// Copies that continue a copy from the previous position: inside a long repeat, position i has a
// copy from distance d of length L exactly when position i - 1 has one of length L + 1, and both
// reach the same end i + L. When i - 1 took its copy from d too (its nearest for L + 1), the one
// from i can only be cheaper if cost[i] - cost[i - 1] is less than the rise in length code from
// L to L + 1, which is zero for all but a dozen lengths. Those dozen are tried and the rest are
// skipped; the skipped ones could not have changed anything, so the parse is the same as trying
// them all, at a fraction of the work on long repeats.
//
// Ties keep the earlier candidate tried (a literal before copies, shorter copies before longer
// ones), which makes the parse, and so the stream, a pure function of the input and the options.
#include "mpq/dcl_parser.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace mpq::dcl {

CostModel::CostModel(DclLiteralMode literalMode, int bits)
    : mode(literalMode), dictionaryBits(bits), window(64 << bits) {
  for (std::size_t byte = 0; byte < literal.size(); ++byte) {
    literal[byte] = static_cast<std::uint16_t>(1 + (mode == DclLiteralMode::binary ? 8 : asciiCodeBits[byte]));
  }
  for (std::size_t symbol = 0; symbol < lengthSymbols; ++symbol) {
    const int count = 1 << lenExtraBits[symbol];
    for (int extra = 0; extra < count; ++extra) {
      const int copyLength = lenBase[symbol] + extra + minMatchLength;
      if (copyLength > maxMatchLength) break;  // the end marker
      length[static_cast<std::size_t>(copyLength)] =
          static_cast<std::uint16_t>(1 + lenCodeBits[symbol] + lenExtraBits[symbol]);
    }
  }
}

std::span<const CostModel> costModels(DclLiteralMode mode) {
  static const std::array<std::array<CostModel, 3>, 2> models = {
      std::array<CostModel, 3>{CostModel(DclLiteralMode::binary, maxDictionaryBits),
                               CostModel(DclLiteralMode::binary, maxDictionaryBits - 1),
                               CostModel(DclLiteralMode::binary, minDictionaryBits)},
      std::array<CostModel, 3>{CostModel(DclLiteralMode::ascii, maxDictionaryBits),
                               CostModel(DclLiteralMode::ascii, maxDictionaryBits - 1),
                               CostModel(DclLiteralMode::ascii, minDictionaryBits)}};
  static_assert(maxDictionaryBits - minDictionaryBits == 2, "one model per dictionary size");
  return models[mode == DclLiteralMode::binary ? 0 : 1];
}

namespace {

// The bits of the length code and extra bits of a copy of `length` bytes (2 to 518).
constexpr int lengthCodeBits(int length) {
  std::size_t symbol = lengthSymbols - 1;
  while (lenBase[symbol] > length - minMatchLength) --symbol;
  return lenCodeBits[symbol] + lenExtraBits[symbol];
}

// The most bits the length code of L + 1 takes over that of L.
constexpr int largestLengthRise() {
  int largest = 0;
  for (int l = minMatchLength; l < maxMatchLength; ++l) largest = std::max(largest, lengthCodeBits(l + 1) - lengthCodeBits(l));
  return largest;
}

// The lengths L (3 to 517) whose length code is shorter than that of L + 1 by more than a given
// amount: next[d][l] is the first such L >= l for the amount d, or more than any copy's length.
// The codes rise by two bits at most (the same in every literal mode and dictionary size), so an
// amount of two or more leaves none.
struct LengthSteps {
  static constexpr int largestRise = largestLengthRise();
  static_assert(largestRise == 2, "a table row per amount below the largest rise");
  static constexpr std::uint16_t none = maxMatchLength + 1;
  std::array<std::array<std::uint16_t, maxMatchLength + 2>, largestRise> next{};
};

const LengthSteps& lengthSteps() {
  static const LengthSteps steps = [] {
    const CostModel& costs = costModels(DclLiteralMode::binary).front();
    LengthSteps t{};
    for (int d = 0; d < LengthSteps::largestRise; ++d) {
      auto& next = t.next[static_cast<std::size_t>(d)];
      std::uint16_t following = LengthSteps::none;
      for (int l = maxMatchLength + 1; l >= 0; --l) {
        if (l > minMatchLength && l < maxMatchLength) {
          const int rise = costs.length[static_cast<std::size_t>(l) + 1] - costs.length[static_cast<std::size_t>(l)];
          if (rise > d) following = static_cast<std::uint16_t>(l);
        }
        next[static_cast<std::size_t>(l)] = following;
      }
    }
    return t;
  }();
  return steps;
}

// The longest length L such that the previous position's copies of lengths copyLength + 1 ... L + 1
// were all tried from `distance` (0 when none was), with copies up to `window` back.
int sameCopyFromPrevious(const MatchTable& matches, std::size_t i, int copyLength, int distance, int window) {
  int covered = minMatchLength - 1;
  for (const Match& m : matches.at(i - 1)) {
    if (m.distance > window) break;
    if (m.length >= copyLength + 1 && covered < copyLength + 1) return m.distance == distance ? m.length - 1 : 0;
    covered = m.length;
  }
  return 0;
}

// sameCopyFromPrevious for the lengths of one position, asked in increasing order: one pass over the
// previous position's copies instead of one per question.
class PreviousCopies {
 public:
  PreviousCopies(std::span<const Match> previous, int window) : previous_(previous), window_(window) {}

  int sameCopy(int copyLength, int distance) {
    while (at_ < previous_.size() && previous_[at_].distance <= window_ && previous_[at_].length < copyLength + 1) ++at_;
    if (at_ == previous_.size() || previous_[at_].distance > window_) return 0;
    return previous_[at_].distance == distance ? previous_[at_].length - 1 : 0;
  }

 private:
  std::span<const Match> previous_;
  int window_;
  std::size_t at_ = 0;
};

// A position counts as inside a long copy once this many positions in a row have gone on with
// the longest copy of the position before, and its own longest copy is longer than this.
constexpr int deepInsideCopy = 32;

// The fast parse leaves out the lengths of a copy that the previous position's copy from the same
// distance already reaches only when the copy is at least this long: for shorter ones (most of the
// copies in dense data) looking them up costs more than trying them.
constexpr int continuedCopyWorthChecking = 16;

// Deep inside a long copy, where the positions ahead go on with it, only one position in this many
// starts items; each of them also takes the copy of this many bytes to the next one. It divides
// the longest length, so that inside a run longer than a copy can be, a chain of longest copies
// from one of them lands on others.
constexpr int copyStride = 37;
static_assert(maxMatchLength % copyStride == 0, "longest copies from one stride position land on others");

// Whether a position's longest copy goes on with the previous position's longest (same distance,
// at most one byte shorter; the same length when both are cut at the longest a copy may be). A
// position without copies (the input's last byte) goes on with nothing.
bool continuesPreviousCopy(std::span<const Match> previous, std::span<const Match> copies) {
  return !previous.empty() && !copies.empty() && previous.back().distance == copies.back().distance &&
         previous.back().length >= copies.back().length;
}

// Tries the lengths first..last of a copy that the previous position also had from the same
// distance, one byte longer: all of them when this position is cheaper than the previous one
// (delta, this position's cost minus the previous one's, below 0), otherwise only the lengths whose
// code is shorter than the next length's by more than delta, the only ones that can beat the
// previous position's copy to the same end.
template <typename RelaxLength>
void relaxContinuedCopy(int first, int last, std::int64_t delta, const LengthSteps& steps, RelaxLength&& relaxLength) {
  if (delta < 0) {
    for (int l = first; l <= last; ++l) relaxLength(l);
    return;
  }
  if (delta >= LengthSteps::largestRise) return;  // no code rises by that much
  const auto& next = steps.next[static_cast<std::size_t>(delta)];
  for (int l = next[static_cast<std::size_t>(first)]; l <= last; l = next[static_cast<std::size_t>(l) + 1]) relaxLength(l);
}

// The items of the cheapest way, read back from the end.
Parse traceBack(std::span<const std::uint32_t> cost, std::span<const Item> how, std::size_t n, std::size_t stride,
                std::size_t lane) {
  Parse parse;
  parse.bits = cost[n * stride + lane];
  // Written from the back into room for the most items there can be, then moved to the front: one
  // pass over the way back.
  parse.items.resize(n);
  std::size_t first = n;
  for (std::size_t at = n; at > 0;) {
    const Item item = how[at * stride + lane];
    parse.items[--first] = item;
    at -= item.length == 0 ? 1 : item.length;
  }
  parse.items.erase(parse.items.begin(), parse.items.begin() + static_cast<std::ptrdiff_t>(first));
  return parse;
}

}  // namespace

Parse parseOptimal(std::span<const std::uint8_t> input, const MatchTable& matches, const CostModel& costs,
                   int niceLength) {
  const std::size_t n = input.size();
  constexpr std::uint32_t unreached = std::numeric_limits<std::uint32_t>::max();
  // cost[i]: fewest bits that write the first i bytes; how[i]: the last item of that cheapest way.
  std::vector<std::uint32_t> cost(n + 1, unreached);
  std::vector<Item> how(n + 1);
  cost[0] = 0;

  const LengthSteps& steps = lengthSteps();

  std::size_t passOverUntil = 0;  // positions before this one lie inside a nice copy
  bool previousTried = false;     // whether the previous position's items were tried
  for (std::size_t i = 0; i < n; ++i) {
    if (i < passOverUntil) {
      previousTried = false;
      continue;
    }
    const std::uint32_t here = cost[i];  // reached: from a literal, or from the copy passed over
    const auto relax = [&](std::size_t to, std::uint32_t bits, Item item) {
      if (here + bits < cost[to]) {
        cost[to] = here + bits;
        how[to] = item;
      }
    };
    relax(i + 1, costs.literal[input[i]], Item{});

    int covered = minMatchLength - 1;  // lengths up to this one are done
    for (const Match& m : matches.at(i)) {
      const int distance = m.distance;
      if (distance > costs.window) break;  // and every later entry is farther still
      int copyLength = covered + 1;
      if (copyLength == minMatchLength) {
        if (distance <= maxShortCopyDistance) {
          relax(i + minMatchLength, static_cast<std::uint32_t>(costs.copy(minMatchLength, distance)),
                Item{static_cast<std::uint16_t>(minMatchLength), m.distance});
        }
        ++copyLength;
      }
      if (copyLength <= m.length) {
        // Longer copies at one distance differ only in their length code.
        const int distanceBits = costs.copy(copyLength, distance) - costs.length[static_cast<std::size_t>(copyLength)];
        const auto relaxLength = [&](int l) {
          relax(i + static_cast<std::size_t>(l),
                static_cast<std::uint32_t>(costs.length[static_cast<std::size_t>(l)] + distanceBits),
                Item{static_cast<std::uint16_t>(l), m.distance});
        };
        const int sharedUpTo =
            previousTried ? sameCopyFromPrevious(matches, i, copyLength, distance, costs.window) : 0;
        if (sharedUpTo >= copyLength) {
          const std::int64_t delta = std::int64_t{here} - cost[i - 1];
          const int last = std::min<int>(m.length, sharedUpTo);
          relaxContinuedCopy(copyLength, last, delta, steps, relaxLength);
          copyLength = last + 1;
        }
        for (; copyLength <= m.length; ++copyLength) relaxLength(copyLength);
      }
      covered = m.length;
    }
    if (covered >= niceLength) passOverUntil = i + static_cast<std::size_t>(covered);
    previousTried = true;
  }

  return traceBack(cost, how, n, 1, 0);
}

namespace {

// The costs (or items) of one position in every size side by side: four 32-bit lanes, one per size
// and one left over, so that an edge is relaxed in every size by a few vector operations instead
// of a compare and branch per size (which branch is as good as random on dense data). A single
// size keeps one lane.
using LaneBlock = std::uint32_t __attribute__((vector_size(16)));
// The same lanes compared as signed numbers, which the baseline vector instructions compare in one
// step (unsigned lanes take more). The blocks rest on real costs staying below farBits (2^30, see
// LaneParse), so every total they compare is below 2^31.
using SignedLaneBlock = std::int32_t __attribute__((vector_size(16)));
constexpr std::size_t blockLanes = sizeof(LaneBlock) / sizeof(std::uint32_t);
static_assert(blockLanes >= maxDictionarySizes, "a lane for every size");
static_assert(sizeof(Item) == sizeof(std::uint32_t) && std::is_trivially_copyable_v<Item>, "an item fills a lane");

constexpr std::size_t laneStride(std::size_t sizes) { return sizes == 1 ? 1 : blockLanes; }

// The lane of a dictionary size in a block: 6, 5 and 4 bits in lanes 0, 1 and 2, whichever sizes a
// parse asks for and in whatever order, so that one table gives every parse a distance's bits.
constexpr std::size_t laneOf(int dictionaryBits) { return static_cast<std::size_t>(maxDictionaryBits - dictionaryBits); }
static_assert(laneOf(minDictionaryBits) < maxDictionarySizes, "a lane for every size");

// A copy out of a size's window costs this many bits (see LaneParse).
constexpr std::uint32_t farBits = std::uint32_t{1} << 30;

// A position no item has reached yet: above any total a parse compares (see farBits), and still
// positive when compared as a signed lane.
constexpr std::uint32_t unreachedBits = 0x7FFFFFFFu;

// The bits of a copy of two bytes from every distance (the same in every literal mode and
// dictionary size), farBits beyond its reach.
const std::array<std::uint32_t, maxWindowSize + 1>& pairCopyBits() {
  static const std::array<std::uint32_t, maxWindowSize + 1> bits = [] {
    const CostModel& costs = costModels(DclLiteralMode::binary).front();
    std::array<std::uint32_t, maxWindowSize + 1> t{};
    for (int distance = 0; distance <= static_cast<int>(maxWindowSize); ++distance) {
      t[static_cast<std::size_t>(distance)] =
          distance >= 1 && distance <= maxShortCopyDistance ? static_cast<std::uint32_t>(costs.copy(minMatchLength, distance))
                                                            : farBits;
    }
    return t;
  }();
  return bits;
}

// The bits of the distance of a copy of 3 or more bytes (its length code left out) from every
// distance, each dictionary size in its lane (laneOf), farBits beyond the size's window and 0 in
// the spare lane: one load gives a distance's bits in every size. Constants of the format, built
// once.
using DistanceBlocks = std::array<LaneBlock, maxWindowSize + 1>;

const DistanceBlocks& distanceBlocks() {
  static const DistanceBlocks blocks = [] {
    DistanceBlocks t{};
    for (int bits = minDictionaryBits; bits <= maxDictionaryBits; ++bits) {
      const CostModel model(DclLiteralMode::binary, bits);  // a copy's distance bits do not depend on the mode
      for (int distance = 0; distance <= static_cast<int>(maxWindowSize); ++distance) {
        t[static_cast<std::size_t>(distance)][laneOf(bits)] =
            distance >= 1 && distance <= model.window
                ? static_cast<std::uint32_t>(model.copy(maxMatchLength, distance) - model.length[maxMatchLength])
                : farBits;
      }
    }
    return t;
  }();
  return blocks;
}

// One parse of parseTogether for `lanes` sizes (a constant, so that the loops over them unroll):
// its state and its steps, each trying the items of one kind from the position the parse stands
// at. parseLanes walks the positions.
//
// Every position the parse works from is reached in every size: by the literal from the position
// before, or, past a nice copy or a stride, by that copy, which every size can take. The bits are
// added up in 32 bits, and a copy out of a size's window costs farBits: its total, above any real
// cost (a stream of 4096 bytes takes well under 2^17 bits), may stand for a position that no real
// item has reached yet, but by the time the parse works from a position a real item has reached
// it, which always costs less. So no relaxation needs to test whether a size can take a copy. In
// blocks, the lanes of the sizes not asked for, and the spare lane, are added up too: their sums
// mean nothing and are never read. A single size never looks up a distance beyond its window (the
// copies from there are not tried).
template <std::size_t lanes>
struct LaneParse {
  static constexpr std::size_t stride = laneStride(lanes);
  static constexpr bool blocks = stride == blockLanes;
  // The bits of an item in every lane, or in the single size's.
  using Bits = std::conditional_t<blocks, LaneBlock, std::uint32_t>;

  LaneParse(std::span<const std::uint8_t> in, const MatchTable& copies, std::span<const CostModel> costs, int nice,
            ParserMemory& memory)
      : input(in), matches(copies), shared(costs[0]), niceLength(nice) {
    for (std::size_t k = 0; k < lanes; ++k) {
      farthest = std::max(farthest, costs[k].window);
      nearest = std::min(nearest, costs[k].window);
      column[k] = laneOf(costs[k].dictionaryBits);
      memory.lane[k] = static_cast<std::uint8_t>(blocks ? column[k] : 0);
    }
    // The entries of position 0 cost nothing; `how` is read only where `cost` was set in this parse.
    memory.cost.assign((input.size() + 1) * stride, unreachedBits);
    memory.how.resize((input.size() + 1) * stride);
    std::fill_n(memory.cost.begin(), stride, 0u);
    cost = memory.cost.data();
    how = memory.how.data();
  }

  // Where size k's cost and item lie among a position's entries.
  std::size_t entryOf(std::size_t k) const { return blocks ? column[k] : 0; }

  // Makes `i` the position the items are tried from.
  [[gnu::always_inline]] void standAt(std::size_t i) {
    if constexpr (blocks) {
      std::memcpy(&here, &cost[i * stride], sizeof here);
    } else {
      here = cost[i];
    }
  }

  // Relaxes the edge from the current position to `to`, an item of `bits`, in every size at once.
  [[gnu::always_inline]] void relax(std::size_t to, Item item, Bits bits) {
    if constexpr (blocks) {
      std::uint32_t* target = &cost[to * stride];
      Item* way = &how[to * stride];
      LaneBlock total = here + bits;
      LaneBlock old;
      std::memcpy(&old, target, sizeof old);
      // All ones where the edge is cheaper.
      const LaneBlock better = (LaneBlock)((SignedLaneBlock)total < (SignedLaneBlock)old);
      total = (total & better) | (old & ~better);
      std::memcpy(target, &total, sizeof total);
      std::uint32_t packed = 0;
      std::memcpy(&packed, &item, sizeof packed);
      LaneBlock ways;
      std::memcpy(&ways, way, sizeof ways);
      ways = ((LaneBlock{} + packed) & better) | (ways & ~better);
      std::memcpy(static_cast<void*>(way), &ways, sizeof ways);  // items are trivially copyable
    } else {
      const std::uint32_t total = here + bits;
      if (total < cost[to]) {
        cost[to] = total;
        how[to] = item;
      }
    }
  }

  // An item that costs the same in every size: a literal, or the copy of two bytes (whose
  // distance always has two low bits).
  [[gnu::always_inline]] void relaxSame(std::size_t to, std::uint32_t bits, Item item) { relax(to, item, Bits{} + bits); }

  // The bits of a copy of 3 or more from `distance`, its length code left out.
  [[gnu::always_inline]] Bits distanceBits(int distance) const {
    const LaneBlock& block = distanceTable[static_cast<std::size_t>(distance)];
    if constexpr (blocks) {
      return block;
    } else {
      return block[column[0]];
    }
  }

  // A copy of `copyLength` >= 3 bytes from the current position `from`, whose distance costs `bits`.
  [[gnu::always_inline]] void relaxCopy(std::size_t from, int copyLength, int distance, Bits bits) {
    relax(from + static_cast<std::size_t>(copyLength),
          Item{static_cast<std::uint16_t>(copyLength), static_cast<std::uint16_t>(distance)},
          bits + std::uint32_t{shared.length[static_cast<std::size_t>(copyLength)]});
  }

  // The literal from `i`.
  [[gnu::always_inline]] void tryLiteral(std::size_t i) { relaxSame(i + 1, shared.literal[input[i]], Item{}); }

  // Whether each of the copyStride positions after `from` goes on with the longest copy of the
  // position before (`from`'s longest copy is longer than copyStride, so they are all inside it).
  bool copyGoesOn(std::size_t from) const {
    for (std::size_t j = from + 1; j <= from + copyStride; ++j) {
      if (!continuesPreviousCopy(matches.at(j - 1), matches.at(j))) return false;
    }
    return true;
  }

  // Deep inside a long copy (see parseTogether's comment in dcl_parser.h): the longest copy any
  // size can take from `i`, and when every size can take it, the pass over the positions inside a
  // nice one, or the stride (see copyStride). Returns the next position to work from.
  [[gnu::always_inline]] std::size_t tryLongestCopy(std::size_t i, std::span<const Match> copies) {
    const Match* longestCopy = nullptr;
    for (const Match& m : copies) {
      if (m.distance > farthest) break;
      longestCopy = &m;
    }
    if (longestCopy == nullptr || longestCopy->length <= minMatchLength) return i + 1;
    const int length = longestCopy->length;
    const int distance = longestCopy->distance;
    const Bits bits = distanceBits(distance);
    relaxCopy(i, length, distance, bits);
    if (distance > nearest) return i + 1;
    if (length >= niceLength) return i + static_cast<std::size_t>(length);
    if (length > copyStride && copyGoesOn(i)) {
      // Every size can take the copy to the next stride position, which keeps every position
      // the parse works from reached.
      relaxCopy(i, copyStride, distance, bits);
      return i + copyStride;
    }
    return i + 1;
  }

  // The copy of two bytes from `distance` back, from `i`.
  [[gnu::always_inline]] void tryPair(std::size_t i, int distance) {
    const Item pair{static_cast<std::uint16_t>(minMatchLength), static_cast<std::uint16_t>(distance)};
    if constexpr (blocks) {
      // Out of a copy of two bytes' reach it costs farBits, which no real cost takes (see
      // above): one relaxation instead of a branch as good as random on dense data.
      relaxSame(i + minMatchLength, pairBits[static_cast<std::size_t>(distance)], pair);
    } else if (distance <= maxShortCopyDistance) {
      relaxSame(i + minMatchLength, static_cast<std::uint32_t>(shared.copy(minMatchLength, distance)), pair);
    }
  }

  // How much more `i` costs than the position before, the least over the sizes that can take a
  // copy whose distance costs `bits`: what relaxContinuedCopy weighs the length codes against.
  std::int64_t costRise(std::size_t i, Bits bits) const {
    std::int64_t rise = std::numeric_limits<std::int64_t>::max();
    for (std::size_t k = 0; k < lanes; ++k) {
      const std::size_t entry = entryOf(k);
      if constexpr (blocks) {
        if (bits[entry] == farBits) continue;
      }
      rise = std::min(rise, std::int64_t{cost[i * stride + entry]} - cost[(i - 1) * stride + entry]);
    }
    return rise;
  }

  // The lengths `copyLength` to m.length of the copy from m.distance, from `i`, as parseOptimal
  // tries them per size; a length is tried when it may pay in any size. `previous` (null when the
  // previous position was not tried) tells which of them the previous position's copy from the
  // same distance already reaches, one byte longer; only a long copy has enough lengths to leave
  // out to pay for that look (trying them all gives the same parse).
  [[gnu::always_inline]] void tryLengths(std::size_t i, int copyLength, const Match& m, PreviousCopies* previous) {
    const int distance = m.distance;
    const Bits bits = distanceBits(distance);
    const auto relaxLength = [&](int l) { relaxCopy(i, l, distance, bits); };
    const int sharedUpTo =
        previous != nullptr && m.length >= continuedCopyWorthChecking ? previous->sameCopy(copyLength, distance) : 0;
    if (sharedUpTo >= copyLength) {
      const int last = std::min<int>(m.length, sharedUpTo);
      relaxContinuedCopy(copyLength, last, costRise(i, bits), steps, relaxLength);
      copyLength = last + 1;
    }
    for (; copyLength <= m.length; ++copyLength) relaxLength(copyLength);
  }

  // Every copy from `i`: each length at the nearest distance that has it, as far as any size's
  // window reaches. Returns the next position to work from: past the longest copy when it is a
  // nice one that every size can take (in a size whose window it is out of, nothing would reach
  // the positions inside it).
  [[gnu::always_inline]] std::size_t tryEveryCopy(std::size_t i, std::span<const Match> copies, bool previousTried) {
    int covered = minMatchLength - 1;  // lengths up to this one are done
    int coveredDistance = 0;
    PreviousCopies previous(previousTried ? matches.at(i - 1) : std::span<const Match>(), farthest);
    for (const Match& m : copies) {
      if (m.distance > farthest) break;  // and every later entry is farther still
      int copyLength = covered + 1;
      if (copyLength == minMatchLength) {
        tryPair(i, m.distance);
        ++copyLength;
      }
      if (copyLength <= m.length) tryLengths(i, copyLength, m, previousTried ? &previous : nullptr);
      covered = m.length;
      coveredDistance = m.distance;
    }
    if (covered >= niceLength && coveredDistance <= nearest) return i + static_cast<std::size_t>(covered);
    return i + 1;
  }

  // The bits of the whole input in each size.
  std::array<std::uint64_t, maxDictionarySizes> totals() const {
    std::array<std::uint64_t, maxDictionarySizes> total{};
    for (std::size_t k = 0; k < lanes; ++k) total[k] = cost[input.size() * stride + entryOf(k)];
    return total;
  }

  std::span<const std::uint8_t> input;
  const MatchTable& matches;
  const CostModel& shared;  // literal and length codes are the same for every size
  int niceLength;
  int farthest = 0;                               // the largest window: no size takes a copy beyond it
  int nearest = std::numeric_limits<int>::max();  // the smallest window: copies every size can take
  std::array<std::size_t, lanes> column{};        // each size's lane in distanceBlocks()
  // The tables, looked up once: each call of their functions tests whether they are built yet.
  const LengthSteps& steps = lengthSteps();
  const DistanceBlocks& distanceTable = distanceBlocks();
  const std::array<std::uint32_t, maxWindowSize + 1>& pairBits = pairCopyBits();
  std::uint32_t* cost = nullptr;  // per position, its entries (see entryOf)
  Item* how = nullptr;
  Bits here{};  // the costs of the position the items are tried from
};

// parseTogether for `lanes` sizes. Each position works out, in every size at once, where its
// literal and its copies lead (see LaneParse), and the next position to work from.
template <std::size_t lanes>
std::array<std::uint64_t, maxDictionarySizes> parseLanes(std::span<const std::uint8_t> input, const MatchTable& matches,
                                                         std::span<const CostModel> costs, int niceLength,
                                                         ParserMemory& memory) {
  LaneParse<lanes> parse(input, matches, costs, niceLength, memory);
  bool previousTried = false;  // whether the items of the position before were tried
  int insideCopy = 0;  // how many positions in a row have gone on with the previous one's longest copy
  for (std::size_t i = 0; i < input.size();) {
    parse.standAt(i);
    parse.tryLiteral(i);
    const std::span<const Match> copies = matches.at(i);
    std::size_t next = i + 1;
    if (copies.empty()) {
      insideCopy = 0;  // only the literal (most positions of sound and other dense data)
    } else {
      insideCopy = i > 0 && continuesPreviousCopy(matches.at(i - 1), copies) ? insideCopy + 1 : 0;
      const bool deepInside = insideCopy > deepInsideCopy && copies.back().length > deepInsideCopy;
      next = deepInside ? parse.tryLongestCopy(i, copies) : parse.tryEveryCopy(i, copies, previousTried);
    }
    previousTried = next == i + 1;
    i = next;
  }
  return parse.totals();
}

}  // namespace

std::array<std::uint64_t, maxDictionarySizes> parseTogether(std::span<const std::uint8_t> input,
                                                            const MatchTable& matches,
                                                            std::span<const CostModel> costs, int niceLength,
                                                            ParserMemory& memory) {
  switch (costs.size()) {
    case 0:
      return {};  // no size asked for: nothing parsed
    case 1:
      return parseLanes<1>(input, matches, costs, niceLength, memory);
    case 2:
      return parseLanes<2>(input, matches, costs, niceLength, memory);
    default:
      return parseLanes<3>(input, matches, costs.first(3), niceLength, memory);
  }
}

Parse parsedItems(const ParserMemory& memory, std::size_t inputSize, std::size_t sizes, std::size_t which) {
  return traceBack(memory.cost, memory.how, inputSize, laneStride(sizes), memory.lane[which]);
}

}  // namespace mpq::dcl
