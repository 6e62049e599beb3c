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

// The cost models of one literal mode for the dictionary sizes 6, 5 and 4 bits, in that order:
// constants of the format, built once and shared (building them for every sector was a percent of
// the encoder's time).
std::span<const CostModel> costModels(DclLiteralMode mode);

// One item of a parse: a literal (length 0, the byte is the input's) or a copy.
struct Item {
  std::uint16_t length = 0;
  std::uint16_t distance = 0;
};

struct Parse {
  std::vector<Item> items;
  std::uint64_t bits = 0;  // the items' size in bits, header and end marker not included
};

inline constexpr std::size_t maxDictionarySizes = 3;

// Working memory of the parser that parses several dictionary sizes together, kept by the caller
// between inputs (see MatchFinderMemory).
struct ParserMemory {
  std::vector<std::uint32_t> cost;  // per position, its entries: one per dictionary size and some to spare
  std::vector<Item> how;
  std::array<std::uint8_t, maxDictionarySizes> lane{};  // where each size's entry lies among a position's
};

// The parse of parseOptimal for each of `costs` (one to three dictionary sizes under one literal
// mode), done in one pass: the sizes share the walk over the copies and differ only in what a
// distance costs. One shortcut: deep inside a long copy (a position that goes on with the longest
// copy of the position before, as the 32 before it did, and still has more than 32 bytes of it
// left) only the literal and the longest copy are tried, and where every size can take that copy
// and the next 37 positions go on with it, only every 37th position is tried, each with a copy to
// the next. Those positions are most of a mostly-zero sector, and most of the time a parse of
// such data takes; an item starting or ending inside such a stretch rarely pays, and on map data
// the streams are about one byte in ten thousand larger than parseOptimal's (the corpus test holds
// them to their bound). Returns each size's bits; parsedItems then gives the items of one. With
// no size, nothing is parsed (all zero); beyond three, only the first three are.
std::array<std::uint64_t, maxDictionarySizes> parseTogether(std::span<const std::uint8_t> input,
                                                            const MatchTable& matches,
                                                            std::span<const CostModel> costs, int niceLength,
                                                            ParserMemory& memory);
Parse parsedItems(const ParserMemory& memory, std::size_t inputSize, std::size_t sizes, std::size_t which);

// Returns the cheapest sequence of items that spells `input` under `costs`, using the copies of
// `matches` (findMatches over the same input, with a window at least costs.window). When the
// longest copy at a position is at least `niceLength` long, the positions inside it are not
// starting points (see dcl_parser.cpp).
Parse parseOptimal(std::span<const std::uint8_t> input, const MatchTable& matches, const CostModel& costs,
                   int niceLength);

}  // namespace mpq::dcl
