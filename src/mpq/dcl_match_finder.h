// The match finder of the DCL encoder: for every position of the input, every copy the parser
// may want to take from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "mpq/dcl_constants.h"

namespace mpq::dcl {

struct Match {
  std::uint16_t length = 0;
  std::uint16_t distance = 0;
};

// The copies available at each position. A copy's cost grows with its distance and never falls,
// so for each length only the nearest earlier occurrence is of interest. The list of a position
// holds, by increasing length, the points where that nearest distance changes: entry k says that
// lengths from entry k-1's length + 1 (from 2 for the first entry) up to entry k's length are
// available at entry k's distance, and nearer than that there is no copy of those lengths.
// Distances therefore increase along a list too.
struct MatchTable {
  std::vector<std::uint32_t> first;  // position i's copies are matches[first[i] .. first[i + 1])
  std::vector<Match> matches;

  std::span<const Match> at(std::size_t position) const {
    return std::span<const Match>(matches).subspan(first[position], first[position + 1] - first[position]);
  }
};

// How the earlier positions are grouped into trees: by their first two bytes (every copy of every
// length goes through the trees), or by a hash of their first three bytes (copies of 3 or more; the
// nearest copy of two bytes is then the newest earlier position with the same two bytes). Three
// bytes keep the trees small on data with few repeats, where two-byte trees are deep for nothing.
enum class TreeKey { firstTwoBytes, hashOfThreeBytes };

// Finds the copies of every position of `input`, looking back at most `maxDistance` bytes and
// returning lengths of at most `maxLength` (the format allows 518). The search is a binary tree
// of the earlier positions ordered by the bytes that follow them (the tree of libdeflate's and
// LZMA's "bt" finders): walking down the tree from the newest position meets the candidates from
// the nearest to the farthest, each sharing a longer prefix with the current position than any
// nearer one that was skipped, which is exactly the list above. `maxDepth` bounds the number of
// candidates examined per position, so data that is all one short pattern cannot take quadratic
// time; with the window's 4096 positions, a depth of 4096 never cuts a search short.
MatchTable findMatches(std::span<const std::uint8_t> input, int maxDistance, int maxLength, int maxDepth,
                       TreeKey treeKey = TreeKey::firstTwoBytes);

}  // namespace mpq::dcl
