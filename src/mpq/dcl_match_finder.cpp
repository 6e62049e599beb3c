// Binary-tree match finder of the DCL encoder (see dcl_match_finder.h).
//
// Every earlier position is a node, keyed by the bytes that start there. One tree per value of the
// first bytes (the first two, or a hash of the first three), rooted at the newest position with
// those bytes. Each position is inserted by walking down from the root: the walk compares the
// current bytes with each node's, records a copy whenever a node shares a longer prefix than any
// node before it, and splits the tree around the current position, which becomes the new root. The
// nodes of every walk are older than their parents, so copies come out nearest first.
//
// Runs (with three-byte trees). Say position i starts r >= 2 bytes of value b before the first
// other byte (or the end). Any earlier position p then copies:
// - exactly r bytes when more than r bytes of b start at p (the copy stops where i's run ends);
// - fewer than r bytes when fewer than r start at p;
// - r + k bytes when exactly r bytes of b start at p, where k is how far the bytes after the two
//   runs agree.
// The nearest copy of every length up to r is therefore i - 1 (distance 1, the cheapest there
// is), and a longer copy can only come from a p exactly r bytes before the end of an earlier run
// of b at least r long. For all the positions of one run those candidates lie at the same
// distance (end of this run - end of that run) with the same k, so they are worked out once per
// run: the earlier runs of b are listed newest first, a run that is no longer and agrees for no
// more bytes after than a nearer one is dropped, and each position of the run keeps those at
// least r long. A position whose next byte differs from its own can only be copied from another
// such position, so the trees hold only those, and the lists of both kinds are the same as a
// search of every earlier position would give.
#include "mpq/dcl_match_finder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace mpq::dcl {
namespace {

constexpr std::int32_t none = -1;

// Trees keyed by three bytes: the number of roots (a hash of the three bytes picks one).
constexpr int tripleHashBits = 13;

std::uint32_t tripleHash(const std::uint8_t* p) {
  const std::uint32_t v = p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
  return (v * 0x9E3779B1u) >> (32 - tripleHashBits);
}

// The length of the common prefix of `a` and `b`, known to be at least `len`, counted up to `limit`.
// Eight bytes at a time where the byte order lets the first differing byte be found from the low bits.
int extend(const std::uint8_t* a, const std::uint8_t* b, int len, int limit) {
  if constexpr (std::endian::native == std::endian::little) {
    while (len + 8 <= limit) {
      std::uint64_t x = 0;
      std::uint64_t y = 0;
      std::memcpy(&x, a + len, 8);
      std::memcpy(&y, b + len, 8);
      if (x != y) return len + std::countr_zero(x ^ y) / 8;
      len += 8;
    }
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

// The copies of a position that starts `r` >= 2 equal bytes (see the top of this file), from the
// earlier runs listed for its run.
void addRunCopies(int r, int longest, std::span<const MatchFinderMemory::RunSource> sources,
                  std::vector<Match>& out) {
  out.push_back(Match{static_cast<std::uint16_t>(std::min(r, longest)), 1});
  if (r >= longest) return;
  int best = r;
  for (const MatchFinderMemory::RunSource& source : sources) {
    if (static_cast<int>(source.runLength) < r) continue;
    const int len = std::min(r + static_cast<int>(source.after), longest);
    if (len > best) {
      best = len;
      out.push_back(Match{static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(source.distance)});
      if (best >= longest) break;
    }
  }
}

// The tree walk takes as known the bytes that the previous position's copy from the same distance
// proved equal, when the longest of that position's copies is at least this long.
constexpr int knownWorthFollowing = 16;

// The most candidates the three-byte trees walk for a position inside a stretch of period two.
constexpr int periodicSearchDepth = 128;

// Runs are also chained by their byte value and the byte after them (hashed to this many bits):
// only a run followed by the same byte as the current one can give a copy longer than the current.
constexpr int followedHashBits = 10;

std::uint32_t followedHash(std::uint8_t value, std::uint8_t next) {
  return ((value | (std::uint32_t{next} << 8)) * 0x9E3779B1u) >> (32 - followedHashBits);
}

// The first position of a run of `end - start` >= 2 bytes. Its own copies come from the earlier
// runs of the same value (the byte before it differs): within an earlier run ending at e, the
// copy of L bytes nearest to `start` begins L bytes before e, and one exactly r bytes before e goes
// on into the bytes after both runs when those agree. Lists those copies, and the earlier runs that
// the later positions of the run can copy more than their own run from (a run no longer than a
// nearer one, and agreeing for no more bytes after, is left out). Then records the run for the
// later runs.
void startRun(std::size_t start, std::size_t end, int longest, int maxDistance, int maxLength, int maxDepth,
              std::span<const std::uint8_t> input, MatchFinderMemory& memory, std::vector<Match>& out) {
  const std::size_t n = input.size();
  const std::uint8_t* in = input.data();
  const std::uint8_t value = in[start];
  const std::uint32_t runLength = static_cast<std::uint32_t>(end - start);
  const int r = static_cast<int>(runLength);

  // `start`, up to r bytes: the nearest earlier run at least L long gives the copy of L bytes.
  int startBest = minMatchLength - 1;  // the longest copy listed for `start` so far
  const int within = std::min(r, longest);
  int examined = 0;
  for (std::int32_t index = memory.lastRun[value]; index != none && examined < maxDepth && startBest < within;
       index = memory.runs[static_cast<std::size_t>(index)].previous, ++examined) {
    const MatchFinderMemory::Run& run = memory.runs[static_cast<std::size_t>(index)];
    const std::size_t gap = start - run.end;  // the copy of L bytes for `start` is L + gap back
    for (int len = startBest + 1; len <= std::min(static_cast<int>(run.length), within); ++len) {
      if (gap + static_cast<std::size_t>(len) > static_cast<std::size_t>(maxDistance)) break;
      out.push_back(Match{static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(gap + static_cast<std::size_t>(len))});
      startBest = len;
    }
    if (gap + minMatchLength > static_cast<std::size_t>(maxDistance)) break;  // and older runs are farther
  }

  // Copies longer than the run: from earlier runs followed by the same byte.
  memory.sources.clear();
  const std::uint32_t followed = end < n ? followedHash(value, in[end]) : 0;
  if (end < n) {
    const int afterLimit = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(maxLength), n - end));
    examined = 0;
    for (std::int32_t index = memory.followedBy[followed]; index != none && examined < maxDepth;
         index = memory.runs[static_cast<std::size_t>(index)].previousFollowed, ++examined) {
      const MatchFinderMemory::Run& run = memory.runs[static_cast<std::size_t>(index)];
      const std::size_t distance = end - run.end;
      if (distance > static_cast<std::size_t>(maxDistance)) break;  // and older runs are farther
      if (in[run.end - 1] != value || in[run.end] != in[end]) continue;  // another pair with the same hash
      const int after = extend(in + run.end, in + end, 0, afterLimit);
      const int usable = std::min(static_cast<int>(run.length), r);
      if (usable == r && startBest >= r && startBest < longest) {
        const int len = std::min(r + after, longest);
        if (len > startBest) {
          // The copy of r bytes from this run, if listed above, simply goes on.
          if (out.back().distance == distance) {
            out.back().length = static_cast<std::uint16_t>(len);
          } else {
            out.push_back(Match{static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(distance)});
          }
          startBest = len;
        }
      }
      bool dominated = false;
      for (const MatchFinderMemory::RunSource& kept : memory.sources) {
        if (static_cast<int>(kept.runLength) >= usable && static_cast<int>(kept.after) >= after) {
          dominated = true;
          break;
        }
      }
      if (!dominated) {
        memory.sources.push_back(MatchFinderMemory::RunSource{static_cast<std::uint32_t>(distance),
                                                              static_cast<std::uint32_t>(usable),
                                                              static_cast<std::uint32_t>(after)});
        if (usable == r && after == afterLimit) break;  // nothing farther can be longer
      }
    }
  }

  const std::int32_t previousFollowed = end < n ? memory.followedBy[followed] : none;
  memory.runs.push_back(
      MatchFinderMemory::Run{static_cast<std::uint32_t>(end), runLength, memory.lastRun[value], previousFollowed});
  memory.lastRun[value] = static_cast<std::int32_t>(memory.runs.size() - 1);
  if (end < n) memory.followedBy[followed] = memory.lastRun[value];
}

}  // namespace

void findMatches(std::span<const std::uint8_t> input, int maxDistance, int maxLength, int maxDepth, TreeKey treeKey,
                 int enoughLength, MatchTable& table, MatchFinderMemory& memory) {
  const std::size_t n = input.size();
  // Every entry of `first`, and of the chains and subtrees below, is written before it is read (a
  // position's links when it is inserted), so they are only sized, not cleared: clearing them for
  // every sector cost more than some searches.
  table.first.resize(n + 1);
  table.matches.clear();
  if (n < 2) {
    std::fill(table.first.begin(), table.first.end(), 0u);
    return;
  }
  table.matches.reserve(n);

  const bool triples = treeKey == TreeKey::hashOfThreeBytes;
  // Trees keyed by three bytes hold copies of 3 or more; the nearest copy of two bytes is then
  // simply the newest earlier position with the same two bytes (of those that are no runs: see
  // below), kept per pair.
  std::vector<std::uint32_t>& root = memory.root;
  std::vector<std::uint32_t>& pairHead = memory.pairHead;
  const std::size_t roots = std::size_t{1} << (triples ? tripleHashBits : 16);
  const std::size_t pairs = triples ? std::size_t{1} << 16 : 0;
  if (root.size() != roots || pairHead.size() != pairs || memory.nextBase > 0xFFFFFFFFu - n - 1) {
    root.assign(roots, 0);
    pairHead.assign(pairs, 0);
    memory.nextBase = 1;
  }
  const std::uint32_t base = memory.nextBase;  // entries below it are none (see MatchFinderMemory)
  memory.nextBase += static_cast<std::uint32_t>(n) + 1;
  const auto newest = [base](std::uint32_t entry) {
    return entry >= base ? static_cast<std::int32_t>(entry - base) : none;
  };
  std::vector<std::int32_t>& smaller = memory.smaller;  // subtree of the strings that sort before a node's
  smaller.resize(n);
  std::vector<std::int32_t>& larger = memory.larger;  // subtree of the strings that sort after it
  larger.resize(n);
  const std::uint8_t* in = input.data();
  // The walks below go through these raw pointers: the vectors' own, read through `memory`, were
  // loaded again at every step.
  std::int32_t* const smallerOf = smaller.data();
  std::int32_t* const largerOf = larger.data();

  // Runs are taken apart with three-byte trees only; runEnd[i] is the first position after i
  // whose byte differs from in[i] (or n).
  std::vector<std::uint32_t>& runEnd = memory.runEnd;
  memory.runs.clear();
  memory.lastRun.assign(triples ? 256 : 0, none);
  memory.followedBy.assign(triples ? std::size_t{1} << followedHashBits : 0, none);
  memory.sources.clear();
  // evenEnd[i]: the first position j >= i whose byte differs from the one two further on (or
  // n - 2): the bytes from i repeat with period two up to evenEnd[i] + 2. Two positions with the
  // same evenEnd an even distance apart agree up to there, which the tree search below takes as
  // known instead of comparing (data of 16-bit values that repeat, such as tile maps, puts long
  // chains of such positions in the trees).
  std::vector<std::uint32_t>& evenEnd = memory.evenEnd;
  if (triples) {
    // Both in one pass from the end (n >= 2 here).
    runEnd.resize(n);
    evenEnd.resize(n);
    std::uint32_t* const run = runEnd.data();
    std::uint32_t* const even = evenEnd.data();
    run[n - 1] = static_cast<std::uint32_t>(n);
    run[n - 2] = in[n - 2] == in[n - 1] ? static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n - 1);
    even[n - 1] = even[n - 2] = static_cast<std::uint32_t>(n - 2);
    for (std::size_t i = n - 2; i-- > 0;) {
      run[i] = in[i] == in[i + 1] ? run[i + 1] : static_cast<std::uint32_t>(i + 1);
      even[i] = in[i] == in[i + 2] ? even[i + 1] : static_cast<std::uint32_t>(i);
    }
  }

  // A position whose next four bytes repeat with period two (the middle of a stretch of equal
  // 16-bit values) has the nearest copy of all that stretch two bytes back, and the trees hold
  // every earlier position of the stretch in one long chain that gives nothing longer: a bounded
  // search walks at most periodicSearchDepth candidates there (a few bytes in a million larger on
  // map data, and never larger than StormLib's there). A depth of the window's size or more keeps
  // every search whole.
  const bool bounded = maxDepth < static_cast<int>(maxWindowSize);
  const int periodicDepth = triples && bounded ? std::min(maxDepth, periodicSearchDepth) : maxDepth;

  for (std::size_t cur = 0; cur < n; ++cur) {
    // The previous position's copies, for the bytes they prove equal here.
    const std::uint32_t previousFirst = cur > 0 ? table.first[cur - 1] : 0;
    const std::uint32_t previousEnd = static_cast<std::uint32_t>(table.matches.size());
    table.first[cur] = previousEnd;
    if (cur + 2 > n) continue;  // the last byte starts no copy

    const int longest = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(maxLength), n - cur));
    if (triples && in[cur] == in[cur + 1]) {
      // A run starts here: the loop reaches no later position of a run before its first one, as
      // the byte before a run differs. Its first position, then, in one go, every later position
      // still followed by the same byte (the run's last position goes on below, as it is no run).
      const std::size_t end = runEnd[cur];
      startRun(cur, end, longest, maxDistance, maxLength, maxDepth, input, memory, table.matches);
      for (std::size_t p = cur + 1; p + 1 < end; ++p) {
        table.first[p] = static_cast<std::uint32_t>(table.matches.size());
        addRunCopies(static_cast<int>(end - p),
                     static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(maxLength), n - p)), memory.sources,
                     table.matches);
      }
      cur = end - 2;  // the next position is the run's last one
      continue;
    }

    int bestLen = minMatchLength - 1;
    std::int32_t node = none;
    std::size_t pairDistance = 0;  // of the nearest pair listed here, or 0
    if (triples) {
      const std::uint32_t pair = in[cur] | (std::uint32_t{in[cur + 1]} << 8);
      const std::int32_t p = newest(pairHead[pair]);
      pairHead[pair] = base + static_cast<std::uint32_t>(cur);
      if (p != none && cur - static_cast<std::size_t>(p) <= static_cast<std::size_t>(maxDistance)) {
        pairDistance = cur - static_cast<std::size_t>(p);
        table.matches.push_back(Match{static_cast<std::uint16_t>(minMatchLength),
                                      static_cast<std::uint16_t>(cur - static_cast<std::size_t>(p))});
      }
      if (cur + 3 > n) continue;  // no copy of three bytes starts here
      bestLen = minMatchLength;
      const std::uint32_t key = tripleHash(in + cur);
      node = newest(root[key]);
      root[key] = base + static_cast<std::uint32_t>(cur);
    } else {
      const std::uint32_t key = in[cur] | (std::uint32_t{in[cur + 1]} << 8);
      node = newest(root[key]);
      root[key] = base + static_cast<std::uint32_t>(cur);
    }
    // Where the next node that sorts before (after) the current position goes: the split keeps
    // the binary-tree order with the current position as the root.
    std::int32_t* pendingSmaller = &smallerOf[cur];
    std::int32_t* pendingLarger = &largerOf[cur];
    // Every node left in a subtree shares at least min(smallerLen, largerLen) bytes with cur.
    int smallerLen = 0;
    int largerLen = 0;

    // The previous position's copies not yet passed by the walk. Only a long one saves enough
    // comparing to pay for following the list at every step: when the longest is short (dense
    // data, where lists are short and walks branch at random), the list is left alone.
    const bool previousLong = previousEnd > previousFirst && table.matches[previousEnd - 1].length >= knownWorthFollowing;
    std::uint32_t previousAt = previousLong ? previousFirst : previousEnd;
    // Inside a stretch of period two (four bytes or more), the nodes of the same stretch are known
    // to agree up to its end.
    const bool periodic = triples && evenEnd[cur] >= cur + 2;
    const int depthLimit = periodic ? periodicDepth : maxDepth;
    const int enough = std::min(longest, enoughLength);  // a copy this long ends the search
    for (int depth = 0;; ++depth) {
      if (node == none || cur - static_cast<std::size_t>(node) > static_cast<std::size_t>(maxDistance) ||
          depth >= depthLimit) {
        *pendingSmaller = none;
        *pendingLarger = none;
        break;
      }
      const std::uint8_t* candidate = in + node;
      const std::uint8_t* current = in + cur;
      // A copy the previous position had from the same distance goes on here one byte shorter: that
      // many bytes are known to match without comparing them, which keeps long repeats cheap.
      int known = std::min(smallerLen, largerLen);
      const std::size_t distance = cur - static_cast<std::size_t>(node);
      if (periodic && distance % 2 == 0 && evenEnd[static_cast<std::size_t>(node)] == evenEnd[cur]) {
        known = std::max(known, std::min<int>(static_cast<int>(evenEnd[cur] + 2 - cur), longest));
      }
      // The walk meets ever farther nodes, and distances increase along the previous list too: one
      // cursor over that list serves the whole walk.
      while (previousAt < previousEnd && table.matches[previousAt].distance < distance) ++previousAt;
      if (previousAt < previousEnd && table.matches[previousAt].distance == distance) {
        known = std::max(known, std::min<int>(table.matches[previousAt].length - 1, longest));
      }
      const int len = extend(candidate, current, known, longest);

      if (len > bestLen) {
        // The nearest pair and the nearest longer copy may be one and the same (only the walk's
        // first copy can be): its entry then covers both.
        if (distance == pairDistance && bestLen == minMatchLength) {
          table.matches.back().length = static_cast<std::uint16_t>(len);
        } else {
          table.matches.push_back(Match{static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(distance)});
        }
        bestLen = len;
        if (len >= enough) {
          // The node equals the current position as far as copies go (or as far as the search
          // cares to look): the current position takes its place (and its subtrees), and the
          // node, farther and no better, leaves the tree.
          *pendingSmaller = smallerOf[node];
          *pendingLarger = largerOf[node];
          break;
        }
      }
      if (candidate[len] < current[len]) {
        *pendingSmaller = node;
        pendingSmaller = &largerOf[node];
        smallerLen = len;
        node = *pendingSmaller;
      } else {
        *pendingLarger = node;
        pendingLarger = &smallerOf[node];
        largerLen = len;
        node = *pendingLarger;
      }
    }
  }
  table.first[n] = static_cast<std::uint32_t>(table.matches.size());
}

MatchTable findMatches(std::span<const std::uint8_t> input, int maxDistance, int maxLength, int maxDepth,
                       TreeKey treeKey, int enoughLength) {
  MatchTable table;
  MatchFinderMemory memory;
  findMatches(input, maxDistance, maxLength, maxDepth, treeKey, enoughLength, table, memory);
  return table;
}

}  // namespace mpq::dcl
