/*
 * Converts readable tab-separated tables into the binary files the game data loader reads, and
 * works out tileset tables from raw tileset data. Text goes through a line splitter that drops
 * comments and blank lines, then a strict number parser. The two ".dat" builders share one reader
 * for tables with a row per id. A tileset table is handled in a sparse form, listing just the
 * values that change: it can be parsed, formatted as text, expanded to full bytes or derived from
 * the .cv5, .vf4 and .vx4 contents. Functions that can refuse their input return nothing and put
 * one line of explanation in `error`.
 */
#include "gamedata/game_data_files.h"

#include "gamedata/game_data.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace shrinko2::gamedata {

namespace {

// One data line of a tab-separated table, with its 1-based line number for messages.
struct TableLine {
  int number = 0;
  std::vector<std::string_view> fields;
};

// Empty fields are kept, so "a\t\tb" gives "a", "" and "b", and a field's position still matches
// its header column. The fields are views into the caller's text, which must outlive them.
std::vector<std::string_view> splitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// The non-comment, non-blank lines of `text`; a line may end in "\r\n" (edited on Windows).
std::vector<TableLine> dataLines(std::string_view text) {
  std::vector<TableLine> lines;
  int number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline has to empty `text` here: npos + 1 wraps to 0, which would
    // remove nothing and loop for ever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before any line is skipped, so messages give the number an editor shows.
    ++number;
    // Must come before the blank test, or an empty line ending in "\r\n" would count as data.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    lines.push_back({number, splitTabs(line)});
  }
  return lines;
}

// A whole field as an unsigned number, decimal or with a "0x" prefix hexadecimal.
std::optional<std::uint64_t> parseNumber(std::string_view field) {
  int base = 10;
  // std::from_chars does not accept a "0x" prefix, so it is cut off here. A bare "0x" stays
  // decimal and is refused below, because parsing stops at the "x".
  if (field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) {
    base = 16;
    field.remove_prefix(2);
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value, base);
  // std::from_chars is content with a leading number, so the end is compared too: "12a" and "5 "
  // are refused. A minus sign or a value beyond 64 bits comes back as an error code.
  if (ec != std::errc{} || end != field.data() + field.size() || field.empty()) return std::nullopt;
  return value;
}

std::string lineError(int number, const std::string& what) { return "line " + std::to_string(number) + ": " + what; }

// A table with a header line and one row per id 0..count-1. `columns` names the columns wanted;
// rows[id][k] is the value of columns[k], checked against maxima[k].
std::optional<std::vector<std::vector<std::uint64_t>>> readIdTable(std::string_view text, int count,
                                                                   const std::vector<std::string_view>& columns,
                                                                   const std::vector<std::uint64_t>& maxima,
                                                                   std::string& error) {
  std::vector<TableLine> lines = dataLines(text);
  if (lines.empty()) {
    error = "no header line";
    return std::nullopt;
  }
  const TableLine& header = lines.front();
  // Columns are found by exact name, so a table may order them freely and carry extra ones. If a
  // name appears twice, the first counts.
  auto columnIndex = [&](std::string_view name) -> std::optional<std::size_t> {
    auto it = std::find(header.fields.begin(), header.fields.end(), name);
    if (it == header.fields.end()) return std::nullopt;
    return static_cast<std::size_t>(it - header.fields.begin());
  };
  auto idColumn = columnIndex("id");
  if (!idColumn) {
    error = lineError(header.number, "no \"id\" column");
    return std::nullopt;
  }
  std::vector<std::size_t> wanted;
  for (std::string_view name : columns) {
    auto index = columnIndex(name);
    if (!index) {
      error = lineError(header.number, "no \"" + std::string(name) + "\" column");
      return std::nullopt;
    }
    wanted.push_back(*index);
  }

  // An empty row means its id has not been seen yet. Both the duplicate check and the final search
  // for missing ids rest on this, so `columns` must name at least one column.
  std::vector<std::vector<std::uint64_t>> rows(static_cast<std::size_t>(count));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const TableLine& line = lines[i];
    // Equal field counts make the column indexes taken from the header valid for this line.
    if (line.fields.size() != header.fields.size()) {
      error = lineError(line.number, "expected " + std::to_string(header.fields.size()) + " fields");
      return std::nullopt;
    }
    auto id = parseNumber(line.fields[*idColumn]);
    // Checked before the id is used as an index into `rows`.
    if (!id || *id >= static_cast<std::uint64_t>(count)) {
      error = lineError(line.number, "id is not a number from 0 to " + std::to_string(count - 1));
      return std::nullopt;
    }
    std::vector<std::uint64_t>& row = rows[*id];
    if (!row.empty()) {
      error = lineError(line.number, "id " + std::to_string(*id) + " listed twice");
      return std::nullopt;
    }
    for (std::size_t k = 0; k < wanted.size(); ++k) {
      auto value = parseNumber(line.fields[wanted[k]]);
      // This limit is what lets the callers narrow values without loss: with a maximum of 0xFF,
      // 256 is an error instead of becoming 0.
      if (!value || *value > maxima[k]) {
        std::string message = "\"";
        message.append(columns[k]);
        message.append("\" is not a number from 0 to ");
        message.append(std::to_string(maxima[k]));
        error = lineError(line.number, message);
        return std::nullopt;
      }
      row.push_back(*value);
    }
  }
  for (int id = 0; id < count; ++id) {
    if (rows[static_cast<std::size_t>(id)].empty()) {
      error = "id " + std::to_string(id) + " is missing";
      return std::nullopt;
    }
  }
  return rows;
}

void putU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  // Lowest byte first, the order unitFlags reads: 0x200000 is stored as 00 00 20 00.
  for (int i = 0; i < 4; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint16_t getU16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

}  // namespace

// The result has exactly the size the loader demands of "units.dat". Bytes outside the four
// columns stay zero.
std::optional<std::vector<std::uint8_t>> unitsDatFromTable(std::string_view text, std::string& error) {
  auto rows = readIdTable(text, kUnitTypeCount, {"shields", "ground_weapon", "air_weapon", "flags_hex"},
                          {0xFF, 0xFF, 0xFF, 0xFFFFFFFF}, error);
  if (!rows) return std::nullopt;
  std::vector<std::uint8_t> dat(kUnitsDatSize, 0);
  for (std::size_t id = 0; id < rows->size(); ++id) {
    const auto& row = (*rows)[id];
    // row[k] follows the order of the column names passed above, so the two lists must change
    // together.
    dat[kUnitsShieldsOffset + id] = static_cast<std::uint8_t>(row[0]);
    dat[kUnitsGroundWeaponOffset + id] = static_cast<std::uint8_t>(row[1]);
    dat[kUnitsAirWeaponOffset + id] = static_cast<std::uint8_t>(row[2]);
    // Flags take four bytes per unit: id 5 lands at 7032 + 20 = 7052.
    putU32(dat, kUnitsFlagsOffset + 4 * id, static_cast<std::uint32_t>(row[3]));
  }
  return dat;
}

std::optional<std::vector<std::uint8_t>> techdataDatFromTable(std::string_view text, std::string& error) {
  auto rows = readIdTable(text, kTechCount, {"researched_value"}, {0xFF}, error);
  if (!rows) return std::nullopt;
  std::vector<std::uint8_t> dat(kTechdataDatSize, 0);
  for (std::size_t id = 0; id < rows->size(); ++id) dat[kTechdataNoResearchOffset + id] = static_cast<std::uint8_t>((*rows)[id][0]);
  return dat;
}

std::optional<SparseTilesetTable> parseSparseTilesetTable(std::string_view text, std::string& error) {
  std::vector<TableLine> lines = dataLines(text);
  if (lines.empty() || lines.front().fields.size() != 2 || lines.front().fields[0] != "entries") {
    error = "the first line must be \"entries<TAB>count\"";
    return std::nullopt;
  }
  SparseTilesetTable table;
  auto count = parseNumber(lines.front().fields[1]);
  // A count of 0 would expand to no bytes, and the loader refuses an empty table.
  if (!count || *count < 1 || *count > static_cast<std::uint64_t>(kMaxTilesetEntries)) {
    error = lineError(lines.front().number, "entry count must be from 1 to " + std::to_string(kMaxTilesetEntries));
    return std::nullopt;
  }
  table.entryCount = static_cast<int>(*count);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const TableLine& line = lines[i];
    if (line.fields.size() != 2) {
      error = lineError(line.number, "expected \"value<TAB>substitute\"");
      return std::nullopt;
    }
    auto value = parseNumber(line.fields[0]);
    auto substitute = parseNumber(line.fields[1]);
    // The substitute is bounded as well, so a replacement always names an entry of the same table.
    if (!value || !substitute || *value >= *count || *substitute >= *count) {
      error = lineError(line.number, "value and substitute must be below the entry count");
      return std::nullopt;
    }
    if (*value == *substitute) {
      error = lineError(line.number, "a value that maps to itself is not listed");
      return std::nullopt;
    }
    // Strict order also catches a value listed twice, since an equal value fails the test.
    if (!table.changes.empty() && *value <= table.changes.back().value) {
      error = lineError(line.number, "values must be strictly increasing");
      return std::nullopt;
    }
    table.changes.push_back({static_cast<std::uint16_t>(*value), static_cast<std::uint16_t>(*substitute)});
  }
  return table;
}

std::string formatSparseTilesetTable(const SparseTilesetTable& table, const std::vector<std::string>& comment) {
  std::string text;
  // The "#" makes dataLines skip these lines when the text is parsed again. It is put only at the
  // start of each string, so each must be a single line.
  for (const std::string& line : comment) text += "# " + line + "\n";
  text += "entries\t" + std::to_string(table.entryCount) + "\n";
  for (const TileSubstitution& change : table.changes)
    text += std::to_string(change.value) + "\t" + std::to_string(change.substitute) + "\n";
  return text;
}

std::vector<std::uint8_t> expandTilesetTable(const SparseTilesetTable& table) {
  // A negative count gives an empty table instead of a huge unsigned size.
  std::vector<std::uint16_t> entries(static_cast<std::size_t>(std::max(table.entryCount, 0)));
  // Every value starts out mapping to itself, and the changes then overwrite some. With 3 entries
  // and the change 2 to 0, the entries are 0, 1, 0 and the bytes 00 00 01 00 00 00.
  for (std::size_t v = 0; v < entries.size(); ++v) entries[v] = static_cast<std::uint16_t>(v);
  // A change at or beyond the entry count is ignored, which keeps the write inside `entries`.
  for (const TileSubstitution& change : table.changes)
    if (change.value < entries.size()) entries[change.value] = change.substitute;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(entries.size() * 2);
  for (std::uint16_t entry : entries) {
    bytes.push_back(static_cast<std::uint8_t>(entry));
    bytes.push_back(static_cast<std::uint8_t>(entry >> 8));
  }
  return bytes;
}

// Tiles with the same megatile number and the same group flags count as interchangeable, and each
// is replaced by the smallest such tile value.
std::optional<SparseTilesetTable> deriveTilesetTable(const TilesetSource& source, std::string& error) {
  if (source.cv5.empty() || source.cv5.size() % kCv5GroupSize != 0) {
    error = ".cv5 size " + std::to_string(source.cv5.size()) + " is not a positive multiple of 52";
    return std::nullopt;
  }
  // One megatile number indexes both files, so their sizes must agree for the count taken from
  // .vf4 to hold for .vx4.
  if (source.vf4.size() % kMegatileRecordSize != 0 || source.vx4.size() % kMegatileRecordSize != 0 ||
      source.vf4.size() != source.vx4.size()) {
    error = ".vf4 and .vx4 must hold the same number of 32-byte megatiles";
    return std::nullopt;
  }
  const std::size_t groupCount = source.cv5.size() / kCv5GroupSize;
  const std::size_t megatileCount = source.vf4.size() / kMegatileRecordSize;
  if (groupCount * kTilesPerGroup > static_cast<std::size_t>(kMaxTilesetEntries)) {
    error = std::to_string(groupCount) + " groups are more than a table can hold";
    return std::nullopt;
  }

  SparseTilesetTable table;
  table.entryCount = static_cast<int>(groupCount * kTilesPerGroup);
  // (megatile, flags) -> the smallest tile value seen with them; values are visited in
  // increasing order, so the first one seen is the smallest.
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::uint16_t> smallest;
  for (std::size_t group = 0; group < groupCount; ++group) {
    std::span<const std::uint8_t> record = source.cv5.subspan(group * kCv5GroupSize, kCv5GroupSize);
    std::uint16_t megatiles[kTilesPerGroup];
    bool holdsTiles = false;
    for (int i = 0; i < kTilesPerGroup; ++i) {
      megatiles[i] = getU16(record, kCv5MegatilesOffset + 2 * static_cast<std::size_t>(i));
      holdsTiles = holdsTiles || megatiles[i] != 0;
    }
    // A group whose megatiles are all 0 keeps its values unchanged and enters nothing in the map,
    // so no later tile is redirected into it. A 0 beside other megatiles is treated like any
    // number.
    if (!holdsTiles) continue;
    const std::uint16_t flags = getU16(record, kCv5FlagsOffset);
    for (int i = 0; i < kTilesPerGroup; ++i) {
      if (megatiles[i] >= megatileCount) {
        error = "group " + std::to_string(group) + " names megatile " + std::to_string(megatiles[i]) +
                " of only " + std::to_string(megatileCount);
        return std::nullopt;
      }
      const auto value = static_cast<std::uint16_t>(group * kTilesPerGroup + static_cast<std::size_t>(i));
      // try_emplace leaves an existing entry alone. If values 20, 35 and 50 share a key, 20 is
      // stored, then 35 and 50 both map to 20 directly, never through one another.
      auto [it, first] = smallest.try_emplace({megatiles[i], flags}, value);
      // Changes are added in increasing order and never map a value to itself, as
      // parseSparseTilesetTable requires.
      if (!first) table.changes.push_back({value, it->second});
    }
  }
  return table;
}

}  // namespace shrinko2::gamedata
