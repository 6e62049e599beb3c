// Binary-tree match finder of the DCL encoder (see dcl_match_finder.h).
//
// Every earlier position is a node, keyed by the bytes that start there. One tree per value of the
// first bytes (the first two, or a hash of the first three), rooted at the newest position with
// those bytes. Each position is inserted by walking down from the root: the walk compares the
// current bytes with each node's, records a copy whenever a node shares a longer prefix than any
// node before it, and splits the tree around the current position, which becomes the new root. The
// nodes of every walk are older than their parents, so copies come out nearest first.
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

// With trees keyed by three bytes, the positions are also chained by a hash of their first two
// bytes, newest first, to find the nearest earlier pair. (A table of all 65536 pairs would cost
// more to clear for every sector than the whole search.)
constexpr int pairHashBits = 12;

std::uint32_t pairHash(const std::uint8_t* p) {
  const std::uint32_t v = p[0] | (std::uint32_t{p[1]} << 8);
  return (v * 0x9E3779B1u) >> (32 - pairHashBits);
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

}  // namespace

MatchTable findMatches(std::span<const std::uint8_t> input, int maxDistance, int maxLength, int maxDepth,
                       TreeKey treeKey) {
  const std::size_t n = input.size();
  MatchTable table;
  table.first.assign(n + 1, 0);
  if (n < 2) return table;
  table.matches.reserve(n);

  const bool triples = treeKey == TreeKey::hashOfThreeBytes;
  // Trees keyed by three bytes hold copies of 3 or more; the nearest copy of two bytes is then
  // simply the newest earlier position with the same two bytes, found along the pair chains.
  std::vector<std::int32_t> root(std::size_t{1} << (triples ? tripleHashBits : 16), none);
  std::vector<std::int32_t> pairHead(triples ? std::size_t{1} << pairHashBits : 0, none);
  std::vector<std::int32_t> pairPrevious(triples ? n : 0, none);  // the next older position in the chain
  std::vector<std::int32_t> smaller(n, none);  // subtree of the strings that sort before a node's
  std::vector<std::int32_t> larger(n, none);   // subtree of the strings that sort after it
  const std::uint8_t* in = input.data();

  for (std::size_t cur = 0; cur < n; ++cur) {
    // The previous position's copies, for the bytes they prove equal here.
    const std::uint32_t previousFirst = cur > 0 ? table.first[cur - 1] : 0;
    const std::uint32_t previousEnd = static_cast<std::uint32_t>(table.matches.size());
    table.first[cur] = previousEnd;
    if (cur + 2 > n) continue;  // the last byte starts no copy

    const int longest = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(maxLength), n - cur));
    int bestLen = minMatchLength - 1;
    std::int32_t node = none;
    bool pairFound = false;
    if (triples) {
      const std::uint32_t pair = pairHash(in + cur);
      pairPrevious[cur] = pairHead[pair];
      pairHead[pair] = static_cast<std::int32_t>(cur);
      for (std::int32_t p = pairPrevious[cur], steps = 0;
           p != none && cur - static_cast<std::size_t>(p) <= static_cast<std::size_t>(maxDistance) && steps < maxDepth;
           p = pairPrevious[static_cast<std::size_t>(p)], ++steps) {
        if (in[p] == in[cur] && in[p + 1] == in[cur + 1]) {
          pairFound = true;
          table.matches.push_back(Match{static_cast<std::uint16_t>(minMatchLength),
                                        static_cast<std::uint16_t>(cur - static_cast<std::size_t>(p))});
          break;
        }
      }
      if (cur + 3 > n) continue;  // no copy of three bytes starts here
      bestLen = minMatchLength;
      const std::uint32_t key = tripleHash(in + cur);
      node = root[key];
      root[key] = static_cast<std::int32_t>(cur);
    } else {
      const std::uint32_t key = in[cur] | (std::uint32_t{in[cur + 1]} << 8);
      node = root[key];
      root[key] = static_cast<std::int32_t>(cur);
    }

    // Where the next node that sorts before (after) the current position goes: the split keeps
    // the binary-tree order with the current position as the root.
    std::int32_t* pendingSmaller = &smaller[cur];
    std::int32_t* pendingLarger = &larger[cur];
    // Every node left in a subtree shares at least min(smallerLen, largerLen) bytes with cur.
    int smallerLen = 0;
    int largerLen = 0;

    for (int depth = 0;; ++depth) {
      if (node == none || cur - static_cast<std::size_t>(node) > static_cast<std::size_t>(maxDistance) ||
          depth >= maxDepth) {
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
      for (std::uint32_t k = previousFirst; k < previousEnd; ++k) {
        if (table.matches[k].distance == distance) {
          known = std::max(known, std::min<int>(table.matches[k].length - 1, longest));
          break;
        }
      }
      const int len = extend(candidate, current, known, longest);

      if (len > bestLen) {
        bestLen = len;
        table.matches.push_back(Match{static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(distance)});
        if (len >= longest) {
          // The node equals the current position as far as copies go: the current position
          // takes its place (and its subtrees), and the node, farther and no better, leaves the tree.
          *pendingSmaller = smaller[node];
          *pendingLarger = larger[node];
          break;
        }
      }
      if (candidate[len] < current[len]) {
        *pendingSmaller = node;
        pendingSmaller = &larger[node];
        smallerLen = len;
        node = *pendingSmaller;
      } else {
        *pendingLarger = node;
        pendingLarger = &smaller[node];
        largerLen = len;
        node = *pendingLarger;
      }
    }
    // The nearest pair and the nearest longer copy may be one and the same: its entry covers both.
    const std::size_t pairEntry = table.first[cur];
    if (pairFound && pairEntry + 1 < table.matches.size() &&
        table.matches[pairEntry].distance == table.matches[pairEntry + 1].distance) {
      table.matches.erase(table.matches.begin() + static_cast<std::ptrdiff_t>(pairEntry));
    }
  }
  table.first[n] = static_cast<std::uint32_t>(table.matches.size());
  return table;
}

}  // namespace mpq::dcl
