// How the twelve files of the data archive are made from the project's own data: the unit and
// technology tables (data/*.tsv) and the sparse tileset substitution lists (data/tilesets/*.tsv),
// and how those lists are derived from a tileset's .cv5/.vf4/.vx4 files.
//
// Used by the build-time tools and the tests; the program itself only loads the finished files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shrinko2::gamedata {

// "units.dat" from the text of units.tsv: tab-separated, '#' lines are comments, the first other
// line names the columns; the columns read are id, shields, ground_weapon, air_weapon and
// flags_hex. Every unit type 0-227 must be listed exactly once. Bytes not described are zero.
// On failure returns nullopt and says why (with the line number) in `error`.
std::optional<std::vector<std::uint8_t>> unitsDatFromTable(std::string_view text, std::string& error);

// "techdata.dat" from the text of techdata.tsv (columns id, researched_value; 0-43 each once).
std::optional<std::vector<std::uint8_t>> techdataDatFromTable(std::string_view text, std::string& error);

// One substitution of a tileset table: tile value `value` is replaced by `substitute`.
struct TileSubstitution {
  std::uint16_t value = 0;
  std::uint16_t substitute = 0;
  friend bool operator==(const TileSubstitution&, const TileSubstitution&) = default;
};

// A tileset table as the project keeps it: its entry count and only the entries that differ from
// their own index, in increasing order of value.
struct SparseTilesetTable {
  int entryCount = 0;
  std::vector<TileSubstitution> changes;
};

// The largest entry count a table may have: its byte size must fit the loader's u16 size.
inline constexpr int kMaxTilesetEntries = 65535 / 2;

// Reads a sparse list: '#' lines are comments; the first other line is "entries<TAB>N"
// (1 <= N <= kMaxTilesetEntries); then one "value<TAB>substitute" line per change, values strictly
// increasing and below N, substitutes below N and different from their value.
std::optional<SparseTilesetTable> parseSparseTilesetTable(std::string_view text, std::string& error);

// Writes a sparse list that parseSparseTilesetTable reads back; `comment` lines come first, each
// prefixed with "# ".
std::string formatSparseTilesetTable(const SparseTilesetTable& table, const std::vector<std::string>& comment);

// The full table as it goes into the archive: entryCount little-endian u16 entries.
std::vector<std::uint8_t> expandTilesetTable(const SparseTilesetTable& table);

// The files a tileset table is derived from.
struct TilesetSource {
  std::span<const std::uint8_t> cv5;  // 52-byte groups
  std::span<const std::uint8_t> vf4;  // 32 bytes per megatile (minitile flags)
  std::span<const std::uint8_t> vx4;  // 32 bytes per megatile (minitile graphics)
};

// CV5 group layout: flags word at +2, sixteen u16 megatile indexes at +20. Tile value =
// group * 16 + index within the group.
inline constexpr int kCv5GroupSize = 52;
inline constexpr int kCv5FlagsOffset = 2;
inline constexpr int kCv5MegatilesOffset = 20;
inline constexpr int kTilesPerGroup = 16;
inline constexpr int kMegatileRecordSize = 32;

// The substitution table of one tileset. Two tile values are interchangeable when the game cannot
// tell them apart: the same megatile (hence the same graphics in both renderers, walkability and
// elevation) and the same group flags word. Only groups that hold tiles (some megatile index not
// zero) take part; a value in an empty group maps to itself and is never a substitute, because a
// later release of the game puts new doodads into some of those groups. Every value with an
// interchangeable smaller value is replaced by the smallest one; all others map to themselves.
// The table covers every group of the .cv5. Fails (nullopt, `error` says why) on files of a
// wrong size, .vf4 and .vx4 of different megatile counts, a megatile index beyond them, or more
// groups than a table can hold.
std::optional<SparseTilesetTable> deriveTilesetTable(const TilesetSource& source, std::string& error);

}  // namespace shrinko2::gamedata
