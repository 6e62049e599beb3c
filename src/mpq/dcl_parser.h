// The parser of the DCL encoder: chooses which bytes become literals and which become copies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "mpq/dcl_constants.h"
#include "mpq/dcl_match_finder.h"
#include "mpq/implode.h"

namespace mpq::dcl {

// The exact size in bits of every item a stream with one literal mode and dictionary size can
// hold. DCL codes are fixed (nothing adapts to the data), so these are true costs, not estimates.
struct CostModel {
  CostModel(DclLiteralMode mode, int dictionaryBits);

  DclLiteralMode mode;
  int dictionaryBits;
  int window;                                      // the farthest distance a copy of 3 or more may have
  std::array<std::uint16_t, 256> literal{};        // flag + literal code
  std::array<std::uint16_t, maxMatchLength + 1> length{};  // flag + length code + extra bits, for 2..518

  // Bits of a copy of `length` bytes from `distance` back (flag included); the distance must be
  // within reach (maxCopyDistance).
  int copy(int copyLength, int distance) const {
    const int lowBits = copyLength == minMatchLength ? shortCopyLowBits : dictionaryBits;
    return length[static_cast<std::size_t>(copyLength)] + distCodeBits[static_cast<std::size_t>((distance - 1) >> lowBits)] +
           lowBits;
  }
};

// One item of a parse: a literal (length 0, the byte is the input's) or a copy.
struct Item {
  std::uint16_t length = 0;
  std::uint16_t distance = 0;
};

struct Parse {
  std::vector<Item> items;
  std::uint64_t bits = 0;  // the items' size in bits, header and end marker not included
};

// Returns the cheapest sequence of items that spells `input` under `costs`, using the copies of
// `matches` (findMatches over the same input, with a window at least costs.window). When the
// longest copy at a position is at least `niceLength` long, the positions inside it are not
// starting points (see dcl_parser.cpp).
Parse parseOptimal(std::span<const std::uint8_t> input, const MatchTable& matches, const CostModel& costs,
                   int niceLength);

}  // namespace mpq::dcl
