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

// One search: the input, the options, and the buffers of the memory it works in. The buffers the
// walks go through are plain pointers, and the walks copy what they read from here into locals:
// read through `memory` or through this struct, they were loaded again at every step (a store
// into a subtree link may, for all the compiler knows, change an int field).
struct Search {
  std::span<const std::uint8_t> input;
  int maxDistance;
  int maxLength;
  int maxDepth;
  int enoughLength;
  bool triples;       // three-byte trees, runs taken apart
  int periodicDepth;  // the most candidates walked inside a stretch of period two
  std::uint32_t base;  // head entries below it are none (see MatchFinderMemory)
  std::uint32_t* root;
  std::uint32_t* pairHead;
  std::int32_t* smallerOf;  // per position, its subtree of the strings that sort before its own
  std::int32_t* largerOf;   // per position, its subtree of the strings that sort after its own
  const std::uint32_t* runEnd;
  const std::uint32_t* evenEnd;
  MatchTable& table;
  MatchFinderMemory& memory;

  std::size_t size() const { return input.size(); }
  // The longest copy a position may have: maxLength, or as far as the input goes.
  int longestAt(std::size_t position) const {
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(maxLength), input.size() - position));
  }
  // The position a head entry names, or none when an earlier search left it.
  std::int32_t newest(std::uint32_t entry) const {
    return entry >= base ? static_cast<std::int32_t>(entry - base) : none;
  }
};

// Sizes the tree roots and the pair heads for the key, and returns the base of a search of `n`
// positions. The heads are cleared only when the key changes or the bases run out: any other time,
// a base above every entry an earlier search left makes those entries none.
std::uint32_t startSearch(MatchFinderMemory& memory, bool triples, std::size_t n) {
  const std::size_t roots = std::size_t{1} << (triples ? tripleHashBits : 16);
  const std::size_t pairs = triples ? std::size_t{1} << 16 : 0;
  if (memory.root.size() != roots || memory.pairHead.size() != pairs || memory.nextBase > 0xFFFFFFFFu - n - 1) {
    memory.root.assign(roots, 0);
    memory.pairHead.assign(pairs, 0);
    memory.nextBase = 1;
  }
  const std::uint32_t base = memory.nextBase;
  memory.nextBase += static_cast<std::uint32_t>(n) + 1;
  return base;
}

// Marks, for three-byte trees, where each position's run and stretch of period two end (n >= 2):
// runEnd[i] is the first position after i whose byte differs from in[i] (or n); evenEnd[i] the
// first position j >= i whose byte differs from the one two further on (or n - 2), so the bytes
// from i repeat with period two up to evenEnd[i] + 2. Two positions with the same evenEnd an even
// distance apart agree up to there, which the tree walk takes as known instead of comparing (data
// of 16-bit values that repeat, such as tile maps, puts long chains of such positions in the
// trees). Both in one pass from the end.
void markRunsAndPeriods(std::span<const std::uint8_t> input, std::vector<std::uint32_t>& runEnd,
                        std::vector<std::uint32_t>& evenEnd) {
  const std::size_t n = input.size();
  const std::uint8_t* in = input.data();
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

// The copies of up to r bytes of the first position `start` of a run of r bytes: the copy of L
// bytes nearest to `start` begins L bytes before the end of the nearest earlier run of the same
// value at least L long (the byte before `start` differs, so it can begin nowhere else). Returns
// the longest copy listed (1 when none).
int listCopiesWithinRun(const Search& search, std::size_t start, int r, int longest, std::vector<Match>& out) {
  const MatchFinderMemory& memory = search.memory;
  const std::uint8_t value = search.input[start];
  int startBest = minMatchLength - 1;
  const int within = std::min(r, longest);
  int examined = 0;
  for (std::int32_t index = memory.lastRun[value]; index != none && examined < search.maxDepth && startBest < within;
       index = memory.runs[static_cast<std::size_t>(index)].previous, ++examined) {
    const MatchFinderMemory::Run& run = memory.runs[static_cast<std::size_t>(index)];
    const std::size_t gap = start - run.end;  // the copy of L bytes for `start` is L + gap back
    for (int len = startBest + 1; len <= std::min(static_cast<int>(run.length), within); ++len) {
      if (gap + static_cast<std::size_t>(len) > static_cast<std::size_t>(search.maxDistance)) break;
      out.push_back(Match{static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(gap + static_cast<std::size_t>(len))});
      startBest = len;
    }
    if (gap + minMatchLength > static_cast<std::size_t>(search.maxDistance)) break;  // and older runs are farther
  }
  return startBest;
}

// The earlier runs followed by the same byte as the run from `start` to `end`, newest first: one
// exactly r bytes before its end goes on past both runs for as long as the bytes after them agree.
// Lists the copy of the run's first position that is longer than its run (after `startBest`, the
// longest listed so far), and keeps in memory.sources the runs the later positions of the run can
// copy more than their own run from (a run no longer than a nearer one, and agreeing for no more
// bytes after, is left out).
void listSourcesBeyondRun(Search& search, std::size_t start, std::size_t end, int longest, int startBest,
                          std::vector<Match>& out) {
  MatchFinderMemory& memory = search.memory;
  const std::size_t n = search.size();
  const std::uint8_t* in = search.input.data();
  const std::uint8_t value = in[start];
  const int r = static_cast<int>(end - start);
  memory.sources.clear();
  if (end == n) return;  // nothing follows the run
  const int afterLimit = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(search.maxLength), n - end));
  int examined = 0;
  for (std::int32_t index = memory.followedBy[followedHash(value, in[end])]; index != none && examined < search.maxDepth;
       index = memory.runs[static_cast<std::size_t>(index)].previousFollowed, ++examined) {
    const MatchFinderMemory::Run& run = memory.runs[static_cast<std::size_t>(index)];
    const std::size_t distance = end - run.end;
    if (distance > static_cast<std::size_t>(search.maxDistance)) break;  // and older runs are farther
    if (in[run.end - 1] != value || in[run.end] != in[end]) continue;  // another pair with the same hash
    const int after = extend(in + run.end, in + end, 0, afterLimit);
    const int usable = std::min(static_cast<int>(run.length), r);
    if (usable == r && startBest >= r && startBest < longest) {
      const int len = std::min(r + after, longest);
      if (len > startBest) {
        // The copy of r bytes from this run, if listed already, simply goes on.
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

// Records the run from `start` to `end` as the newest of its byte value, and of its value and the
// byte after it, for the runs still to come.
void recordRun(Search& search, std::size_t start, std::size_t end) {
  MatchFinderMemory& memory = search.memory;
  const std::uint8_t value = search.input[start];
  const bool followed = end < search.size();
  std::int32_t* const followedHead = followed ? &memory.followedBy[followedHash(value, search.input[end])] : nullptr;
  memory.runs.push_back(MatchFinderMemory::Run{static_cast<std::uint32_t>(end), static_cast<std::uint32_t>(end - start),
                                               memory.lastRun[value], followed ? *followedHead : none});
  memory.lastRun[value] = static_cast<std::int32_t>(memory.runs.size() - 1);
  if (followed) *followedHead = memory.lastRun[value];
}

// Lists the copies of every position of the run that starts at `start` but its last (which, followed
// by another byte, is no run, and takes the tree walk), and returns that last position. The first
// position's copies come from the earlier runs one by one; the later positions', worked out once for
// the whole run, from the runs listSourcesBeyondRun keeps.
std::size_t listRun(Search& search, std::size_t start) {
  MatchTable& table = search.table;
  const std::size_t end = search.runEnd[start];
  table.first[start] = static_cast<std::uint32_t>(table.matches.size());
  const int longest = search.longestAt(start);
  const int startBest = listCopiesWithinRun(search, start, static_cast<int>(end - start), longest, table.matches);
  listSourcesBeyondRun(search, start, end, longest, startBest, table.matches);
  recordRun(search, start, end);
  for (std::size_t p = start + 1; p + 1 < end; ++p) {
    table.first[p] = static_cast<std::uint32_t>(table.matches.size());
    addRunCopies(static_cast<int>(end - p), search.longestAt(p), search.memory.sources, table.matches);
  }
  return end - 1;
}

// Lists the copy of two bytes from the newest earlier position with the same two bytes (three-byte
// trees hold copies of 3 or more only), and makes the current position the newest. Returns that
// copy's distance, or 0 when there is none within reach.
std::size_t listNearestPair(Search& search, std::size_t cur) {
  const std::uint8_t* in = search.input.data();
  const std::uint32_t pair = in[cur] | (std::uint32_t{in[cur + 1]} << 8);
  const std::int32_t p = search.newest(search.pairHead[pair]);
  search.pairHead[pair] = search.base + static_cast<std::uint32_t>(cur);
  if (p == none || cur - static_cast<std::size_t>(p) > static_cast<std::size_t>(search.maxDistance)) return 0;
  const std::size_t distance = cur - static_cast<std::size_t>(p);
  search.table.matches.push_back(Match{static_cast<std::uint16_t>(minMatchLength), static_cast<std::uint16_t>(distance)});
  return distance;
}

// The root of the tree of `key`, which the current position replaces: the walk then puts the
// old tree below it.
std::int32_t takeRoot(Search& search, std::uint32_t key, std::size_t cur) {
  const std::int32_t node = search.newest(search.root[key]);
  search.root[key] = search.base + static_cast<std::uint32_t>(cur);
  return node;
}

// The previous position's copies (indices into the table, which the walk adds to) not yet passed
// by the walk. The walk meets ever farther nodes, and distances increase along the list too: one
// cursor serves the whole walk.
struct PreviousCopies {
  std::uint32_t at;
  std::uint32_t end;

  // The bytes that the previous position's copy from `distance` proves equal here (it goes on here
  // one byte shorter), at most `longest`; 0 when it had none from there.
  [[gnu::always_inline]] int knownAt(const std::vector<Match>& matches, std::size_t distance, int longest) {
    while (at < end && matches[at].distance < distance) ++at;
    if (at < end && matches[at].distance == distance) return std::min<int>(matches[at].length - 1, longest);
    return 0;
  }
};

// Walks the tree of the current position from `node`, listing each node that shares a longer
// prefix with it than any nearer one (`bestLen` so far; the pair listed at `pairDistance`, if
// any, may turn out to be the first of them), and splits the tree around the current position,
// which becomes its root.
[[gnu::always_inline]] inline void walkTree(const Search& search, std::size_t cur, std::int32_t node, int bestLen,
                                            std::size_t pairDistance, PreviousCopies previous) {
  const std::uint8_t* const in = search.input.data();
  const std::uint32_t* const evenEnd = search.evenEnd;
  std::int32_t* const smallerOf = search.smallerOf;
  std::int32_t* const largerOf = search.largerOf;
  const std::size_t maxDistance = static_cast<std::size_t>(search.maxDistance);
  std::vector<Match>& matches = search.table.matches;
  const int longest = search.longestAt(cur);

  // Where the next node that sorts before (after) the current position goes: the split keeps
  // the binary-tree order with the current position as the root.
  std::int32_t* pendingSmaller = &smallerOf[cur];
  std::int32_t* pendingLarger = &largerOf[cur];
  // Every node left in a subtree shares at least min(smallerLen, largerLen) bytes with cur.
  int smallerLen = 0;
  int largerLen = 0;
  // Inside a stretch of period two (four bytes or more), the nodes of the same stretch are known
  // to agree up to its end.
  const bool periodic = search.triples && evenEnd[cur] >= cur + 2;
  const int depthLimit = periodic ? search.periodicDepth : search.maxDepth;
  const int enough = std::min(longest, search.enoughLength);  // a copy this long ends the search
  for (int depth = 0;; ++depth) {
    if (node == none || cur - static_cast<std::size_t>(node) > maxDistance || depth >= depthLimit) {
      *pendingSmaller = none;
      *pendingLarger = none;
      return;
    }
    const std::uint8_t* candidate = in + node;
    const std::uint8_t* current = in + cur;
    const std::size_t distance = cur - static_cast<std::size_t>(node);
    // The bytes known to match without comparing them, which keeps long repeats cheap.
    int known = std::min(smallerLen, largerLen);
    if (periodic && distance % 2 == 0 && evenEnd[static_cast<std::size_t>(node)] == evenEnd[cur]) {
      known = std::max(known, std::min<int>(static_cast<int>(evenEnd[cur] + 2 - cur), longest));
    }
    known = std::max(known, previous.knownAt(matches, distance, longest));
    const int len = extend(candidate, current, known, longest);

    if (len > bestLen) {
      // The nearest pair and the nearest longer copy may be one and the same (only the walk's
      // first copy can be): its entry then covers both.
      if (distance == pairDistance && bestLen == minMatchLength) {
        matches.back().length = static_cast<std::uint16_t>(len);
      } else {
        matches.push_back(Match{static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(distance)});
      }
      bestLen = len;
      if (len >= enough) {
        // The node equals the current position as far as copies go (or as far as the search
        // cares to look): the current position takes its place (and its subtrees), and the
        // node, farther and no better, leaves the tree.
        *pendingSmaller = smallerOf[node];
        *pendingLarger = largerOf[node];
        return;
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

// Lists the copies of a position that starts no run (cur + 2 <= n), and inserts it in its tree.
[[gnu::always_inline]] inline void listCopies(Search& search, std::size_t cur) {
  MatchTable& table = search.table;
  const std::uint8_t* in = search.input.data();
  // The previous position's copies, for the bytes they prove equal here. Only a long one saves
  // enough comparing to pay for following the list at every step of the walk: when the longest
  // is short (dense data, where lists are short and walks branch at random), the list is left alone.
  const std::uint32_t previousFirst = cur > 0 ? table.first[cur - 1] : 0;
  const std::uint32_t previousEnd = static_cast<std::uint32_t>(table.matches.size());
  table.first[cur] = previousEnd;
  const bool previousLong = previousEnd > previousFirst && table.matches[previousEnd - 1].length >= knownWorthFollowing;
  const PreviousCopies previous{previousLong ? previousFirst : previousEnd, previousEnd};

  if (!search.triples) {
    const std::int32_t node = takeRoot(search, in[cur] | (std::uint32_t{in[cur + 1]} << 8), cur);
    walkTree(search, cur, node, minMatchLength - 1, 0, previous);
    return;
  }
  const std::size_t pairDistance = listNearestPair(search, cur);
  if (cur + 3 > search.size()) return;  // no copy of three bytes starts here
  const std::int32_t node = takeRoot(search, tripleHash(in + cur), cur);
  walkTree(search, cur, node, minMatchLength, pairDistance, previous);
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
  const std::uint32_t base = startSearch(memory, triples, n);
  memory.smaller.resize(n);
  memory.larger.resize(n);
  // Runs are taken apart with three-byte trees only.
  memory.runs.clear();
  memory.lastRun.assign(triples ? 256 : 0, none);
  memory.followedBy.assign(triples ? std::size_t{1} << followedHashBits : 0, none);
  memory.sources.clear();
  if (triples) markRunsAndPeriods(input, memory.runEnd, memory.evenEnd);

  // A position whose next four bytes repeat with period two (the middle of a stretch of equal
  // 16-bit values) has the nearest copy of all that stretch two bytes back, and the trees hold
  // every earlier position of the stretch in one long chain that gives nothing longer: a bounded
  // search walks at most periodicSearchDepth candidates there (a few bytes in a million larger on
  // map data, and never larger than StormLib's there). A depth of the window's size or more keeps
  // every search whole.
  const bool bounded = maxDepth < static_cast<int>(maxWindowSize);
  const int periodicDepth = triples && bounded ? std::min(maxDepth, periodicSearchDepth) : maxDepth;

  Search search{input,
                maxDistance,
                maxLength,
                maxDepth,
                enoughLength,
                triples,
                periodicDepth,
                base,
                memory.root.data(),
                memory.pairHead.data(),
                memory.smaller.data(),
                memory.larger.data(),
                memory.runEnd.data(),
                memory.evenEnd.data(),
                table,
                memory};
  // A run starts where a byte is followed by the same byte (three-byte trees): the loop reaches no
  // later position of a run before its first one, as the byte before a run differs.
  const std::uint8_t* in = input.data();
  std::size_t cur = 0;
  while (cur + 1 < n) {
    if (triples && in[cur] == in[cur + 1]) {
      cur = listRun(search, cur);
    } else {
      listCopies(search, cur);
      ++cur;
    }
  }
  // The last byte starts no copy.
  table.first[n - 1] = table.first[n] = static_cast<std::uint32_t>(table.matches.size());
}

MatchTable findMatches(std::span<const std::uint8_t> input, int maxDistance, int maxLength, int maxDepth,
                       TreeKey treeKey, int enoughLength) {
  MatchTable table;
  MatchFinderMemory memory;
  findMatches(input, maxDistance, maxLength, maxDepth, treeKey, enoughLength, table, memory);
  return table;
}

}  // namespace mpq::dcl
