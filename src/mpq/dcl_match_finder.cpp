// Binary-tree match finder of the DCL encoder (see dcl_match_finder.h).
//
// Every earlier position is a node, keyed by the bytes that start there. One tree per value of the
// first two bytes (the shortest copy the format has), rooted at the newest position with those
// bytes. Each position is inserted by walking down from the root: the walk compares the current
// bytes with each node's, records a copy whenever a node shares a longer prefix than any node
// before it, and splits the tree around the current position, which becomes the new root. The
// nodes of every walk are older than their parents, so copies come out nearest first.
#include "mpq/dcl_match_finder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mpq::dcl {
namespace {

constexpr std::int32_t none = -1;

}  // namespace

MatchTable findMatches(std::span<const std::uint8_t> input, int maxDistance, int maxLength, int maxDepth) {
  const std::size_t n = input.size();
  MatchTable table;
  table.first.assign(n + 1, 0);
  if (n < 2) return table;
  table.matches.reserve(n);

  std::vector<std::int32_t> root(std::size_t{1} << 16, none);
  std::vector<std::int32_t> smaller(n, none);  // subtree of the strings that sort before a node's
  std::vector<std::int32_t> larger(n, none);   // subtree of the strings that sort after it
  const std::uint8_t* in = input.data();

  for (std::size_t cur = 0; cur < n; ++cur) {
    table.first[cur] = static_cast<std::uint32_t>(table.matches.size());
    if (cur + 2 > n) continue;  // the last byte starts no copy

    const int longest = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(maxLength), n - cur));
    const std::uint32_t key = in[cur] | (std::uint32_t{in[cur + 1]} << 8);
    std::int32_t node = root[key];
    root[key] = static_cast<std::int32_t>(cur);

    // Where the next node that sorts before (after) the current position goes: the split keeps
    // the binary-tree order with the current position as the root.
    std::int32_t* pendingSmaller = &smaller[cur];
    std::int32_t* pendingLarger = &larger[cur];
    // Every node left in a subtree shares at least min(smallerLen, largerLen) bytes with cur.
    int smallerLen = 0;
    int largerLen = 0;
    int bestLen = 0;

    for (int depth = 0;; ++depth) {
      if (node == none || cur - static_cast<std::size_t>(node) > static_cast<std::size_t>(maxDistance) ||
          depth >= maxDepth) {
        *pendingSmaller = none;
        *pendingLarger = none;
        break;
      }
      const std::uint8_t* candidate = in + node;
      const std::uint8_t* current = in + cur;
      int len = std::min(smallerLen, largerLen);
      while (len < longest && candidate[len] == current[len]) ++len;

      if (len > bestLen) {
        bestLen = len;
        table.matches.push_back(Match{static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(cur - node)});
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
  }
  table.first[n] = static_cast<std::uint32_t>(table.matches.size());
  return table;
}

}  // namespace mpq::dcl
