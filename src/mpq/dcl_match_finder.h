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

// How the earlier positions are searched.
// - firstTwoBytes: every position goes into a tree keyed by its first two bytes, and every copy of
//   every length is found through the trees. Simple, and the reference the other way is held to.
// - hashOfThreeBytes: positions where a run of one byte value starts or goes on (the next byte is
//   the same) are taken apart from the others, since a copy of such a position can only come from
//   another such position, and the runs of each byte value are indexed instead of walked one
//   position at a time (see dcl_match_finder.cpp). The other positions go into trees keyed by a
//   hash of their first three bytes (copies of 3 or more; the nearest copy of two bytes is the
//   newest earlier position with the same two bytes). Mostly-zero sectors, the bulk of map data,
//   are runs almost everywhere, which make the trees deep; without them the trees stay small.
enum class TreeKey { firstTwoBytes, hashOfThreeBytes };

// Working memory of the finder, kept by the caller between inputs so that a long series of
// sectors does not allocate (and give back, and fault in again) the same buffers for every one.
// Nothing one search leaves in it is read by the next: each buffer is cleared or written before
// it is read, or its entries carry the search they belong to.
struct MatchFinderMemory {
  // The newest position of each tree and each pair of bytes, stored plus the search's `base`: an
  // entry below it was left by an earlier search and means none, so the tables are not cleared
  // for every input (only when the bases run out or the table's size changes).
  std::vector<std::uint32_t> root;
  std::vector<std::uint32_t> pairHead;
  std::uint32_t nextBase = 0;
  std::vector<std::int32_t> smaller;
  std::vector<std::int32_t> larger;
  std::vector<std::uint32_t> runEnd;
  std::vector<std::uint32_t> evenEnd;
  struct Run {
    std::uint32_t end;               // the first position after the run
    std::uint32_t length;            // at least 2
    std::int32_t previous;           // the previous run of the same byte value, or -1
    std::int32_t previousFollowed;   // the previous run in the same followedBy chain, or -1
  };
  std::vector<Run> runs;
  std::vector<std::int32_t> lastRun;     // per byte value: its newest run, or -1
  std::vector<std::int32_t> followedBy;  // per hash of (byte value, byte after the run): newest run, or -1
  struct RunSource {
    std::uint32_t distance;
    std::uint32_t runLength;
    std::uint32_t after;  // bytes equal after both runs
  };
  std::vector<RunSource> sources;
};

// Finds the copies of every position of `input`, looking back at most `maxDistance` bytes and
// returning lengths of at most `maxLength` (the format allows 518). The search is a binary tree
// of the earlier positions ordered by the bytes that follow them (the tree of libdeflate's and
// LZMA's "bt" finders): walking down the tree from the newest position meets the candidates from
// the nearest to the farthest, each sharing a longer prefix with the current position than any
// nearer one that was skipped, which is exactly the list above. `maxDepth` bounds the number of
// candidates examined per position (and, with three-byte trees, the earlier runs examined per
// run), so data that is all one short pattern cannot take quadratic time; with the window's 4096
// positions, a depth of 4096 never cuts a search short. A bounded search (three-byte trees, depth
// below 4096) also walks at most 128 candidates for a position inside a stretch of period two.
//
// `enoughLength` ends a position's search at the first copy at least that long, as a copy of the
// longest length always does: the candidate, as good as the current position for that many bytes
// and farther, leaves the tree. The list then stops there, and a later position may miss a longer
// copy that only the candidate would have given; but while the search is not cut short by the
// depth, every position still finds a copy at least min(its longest, enoughLength) long (the
// current position shares that many bytes with the candidate it replaces). At maxMatchLength or
// more, nothing changes.
void findMatches(std::span<const std::uint8_t> input, int maxDistance, int maxLength, int maxDepth, TreeKey treeKey,
                 int enoughLength, MatchTable& table, MatchFinderMemory& memory);

MatchTable findMatches(std::span<const std::uint8_t> input, int maxDistance, int maxLength, int maxDepth,
                       TreeKey treeKey = TreeKey::firstTwoBytes, int enoughLength = maxMatchLength);

}  // namespace mpq::dcl
