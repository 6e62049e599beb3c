// shrinko2 gamedata: what the program loaded from its data archive, lookups in it, and an export
// of the twelve files exactly as loaded.
#include "common/executable_path.h"
#include "gamedata/game_data.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "common/safe_write.h"
#include "common/utf8_path.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace shrinko2::cli {

namespace {

namespace fs = std::filesystem;

// A tile asked for on the command line: "TILESET:VALUE", the tileset by name or number 0-7.
struct TileQuery {
  int tileset = 0;
  std::uint16_t value = 0;
};

// Reads decimal digits, or hexadecimal ones after 0x or 0X, and accepts them only if the whole
// text is used up: "12" gives 12, "0x1F" gives 31, "12a" gives nothing. A sign, a blank, an empty
// text and a number too large for unsigned long are refused as well.
std::optional<unsigned long> parseUnsigned(std::string_view text) {
  int base = 10;
  // The length test wants something after the prefix; a bare "0x" stays in base 10, where the
  // parse stops at the x and the text is refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Splits at the first colon and takes the left part as a tileset, the right part as a 16-bit
// value, so "3:0x10" gives tileset 3 and value 16. A missing colon, an unknown tileset or a value
// above 65535 gives nullopt, which run turns into a --tile error.
std::optional<TileQuery> parseTileQuery(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string tilesetText = text.substr(0, colon);
  TileQuery query;
  // -1 means that no name matched. Names are compared exactly, letter case included, and only then
  // is the text tried as a number.
  query.tileset = -1;
  for (int t = 0; t < kTilesetCount; ++t)
    if (tilesetText == kTilesetNames[static_cast<std::size_t>(t)]) query.tileset = t;
  if (query.tileset < 0) {
    auto number = parseUnsigned(tilesetText);
    if (!number || *number >= static_cast<unsigned long>(kTilesetCount)) return std::nullopt;
    query.tileset = static_cast<int>(*number);
  }
  auto value = parseUnsigned(std::string_view(text).substr(colon + 1));
  if (!value || *value > 0xFFFF) return std::nullopt;
  query.value = static_cast<std::uint16_t>(*value);
  return query;
}

// Ties one bit of unitFlags to its wording in both outputs. run walks kFlagNames for the text and
// the JSON alike, so a row added there shows up in both, and changing a key changes the JSON that
// callers read.
struct FlagName {
  std::uint32_t bit;
  const char* text;  // for the text output
  const char* key;   // for the JSON output
};

constexpr FlagName kFlagNames[] = {
    {kUnitFlagCanLiftOff, "can lift off", "canLiftOff"}, {kUnitFlagCanCloak, "can cloak", "canCloak"},
    {kUnitFlagHoldsResources, "holds resources", "holdsResources"}, {kUnitFlagCanBurrow, "can burrow", "canBurrow"},
    {kUnitFlagHasEnergy, "has energy", "hasEnergy"}, {kUnitFlagInvincible, "invincible", "invincible"},
};

// Entries of a tileset table that name another value than their own.
int substitutedCount(const GameData& data, int tileset) {
  int count = 0;
  // v is an int so that the loop could end even at 65536 entries, a count that a 16-bit counter
  // would never reach.
  for (int v = 0; v < tilesetEntryCount(data, tileset); ++v)
    if (tileSubstitute(data, tileset, static_cast<std::uint16_t>(v)) != v) ++count;
  return count;
}

// Filled in by the command line parser and read by run. Unit and technology numbers are
// range-checked during parsing, while tile queries stay text until run parses them.
struct Options {
  bool json = false;
  std::string archive;  // empty: the program's own file
  std::string exportDir;
  bool force = false;  // --export may replace files that are there
  std::vector<int> units;
  std::vector<int> techs;
  std::vector<std::string> tiles;
};

std::string hex32(std::uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// Writes the twelve files into `dir`. Files already there are replaced only with `force` (a
// read-only one never); nothing is written unless all twelve may be.
void writeExport(const GameData& data, const fs::path& dir, bool force) {
  // Pairs each file name with a view into `data`, which must outlive the list, as no bytes are
  // copied. The first four names must stay in the order units, weapons, upgrades, techdata, which
  // run also relies on for datSizes.
  const std::vector<std::pair<const char*, std::span<const std::uint8_t>>> files = [&] {
    std::vector<std::pair<const char*, std::span<const std::uint8_t>>> list = {
        {kDatFileNames[0], data.units}, {kDatFileNames[1], data.weapons},
        {kDatFileNames[2], data.upgrades}, {kDatFileNames[3], data.techdata}};
    for (std::size_t t = 0; t < kTilesetCount; ++t) list.push_back({kTilesetTableFileNames[t], data.tilesetMap[t].bytes});
    return list;
  }();
  // This pass only asks, and the writing waits for the second loop, so a refusal for the last file
  // comes before the first one is written.
  for (const auto& [name, bytes] : files)
    if (std::optional<std::string> refusal = outputRefusal(utf8FromPath(dir / name), force))
      throw std::runtime_error("not exported: " + *refusal);
  std::error_code ec;
  fs::create_directories(dir, ec);
  for (const auto& [name, bytes] : files)
    if (Status written = writeFileSafely(dir / name, bytes, force ? WriteMode::Replace : WriteMode::New); !written)
      throw std::runtime_error(written.message());
}

// Carries out the command in a fixed order: parse the tile queries, load the data, export, then
// print. Each of the first three steps throws on failure, so no result is printed for a run that
// failed in one of them.
void run(const Options& options) {
  std::vector<TileQuery> tiles;
  for (const std::string& text : options.tiles) {
    auto query = parseTileQuery(text);
    if (!query) throw CLI::ValidationError("--tile", "expected TILESET:VALUE (tileset name or 0-7, value 0-65535): " + text);
    tiles.push_back(*query);
  }

  const std::string source = options.archive.empty() ? executablePath() : options.archive;
  GameData data;
  const GameDataStatus result = options.archive.empty() ? loadGameData(data) : loadGameDataFrom(options.archive, data);
  // Advice for the kind of failure is added only when the program's own file was the source; with
  // --archive the message stands alone.
  if (!result)
    throw std::runtime_error(result.message() +
                             (options.archive.empty() ? "\n" + gameDataAdvice(result.kind()) : std::string()));

  // Comes before the output so that both formats can name the export as done.
  if (!options.exportDir.empty()) writeExport(data, pathFromUtf8(options.exportDir), options.force);

  const std::size_t datSizes[4] = {data.units.size(), data.weapons.size(), data.upgrades.size(), data.techdata.size()};
  if (options.json) {
    // The ordered variant keeps keys in the order they are added, where plain nlohmann::json would
    // sort them.
    nlohmann::ordered_json out;
    out["source"] = source;
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < 4; ++i) files.push_back({{"name", kDatFileNames[i]}, {"size", datSizes[i]}});
    for (int t = 0; t < kTilesetCount; ++t)
      files.push_back({{"name", kTilesetTableFileNames[static_cast<std::size_t>(t)]},
                       {"size", data.tilesetMap[static_cast<std::size_t>(t)].size},
                       {"entries", tilesetEntryCount(data, t)},
                       {"substituted", substitutedCount(data, t)}});
    out["files"] = files;
    // Made an array explicitly so that a run without --unit prints [] and not null.
    nlohmann::ordered_json units = nlohmann::ordered_json::array();
    for (int id : options.units) {
      nlohmann::ordered_json unit{{"id", id},
                                  {"shields", unitShields(data, id)},
                                  {"groundWeapon", unitGroundWeapon(data, id)},
                                  {"airWeapon", unitAirWeapon(data, id)},
                                  {"flags", unitFlags(data, id)}};
      for (const FlagName& flag : kFlagNames) unit[flag.key] = (unitFlags(data, id) & flag.bit) != 0;
      units.push_back(unit);
    }
    out["units"] = units;
    nlohmann::ordered_json techs = nlohmann::ordered_json::array();
    for (int id : options.techs) techs.push_back({{"id", id}, {"needsNoResearch", techNeedsNoResearch(data, id) != 0}});
    out["techs"] = techs;
    nlohmann::ordered_json tileResults = nlohmann::ordered_json::array();
    // inTable tells a value that the table maps to itself from one past its end, as both come back
    // unchanged.
    for (const TileQuery& tile : tiles)
      tileResults.push_back({{"tileset", kTilesetNames[static_cast<std::size_t>(tile.tileset)]},
                             {"tilesetNumber", tile.tileset},
                             {"value", tile.value},
                             {"inTable", tile.value < tilesetEntryCount(data, tile.tileset)},
                             {"substitute", tileSubstitute(data, tile.tileset, tile.value)}});
    out["tiles"] = tileResults;
    if (!options.exportDir.empty()) out["exported"] = options.exportDir;
    std::cout << out.dump(2) << '\n';
    return;
  }

  std::cout << "game data loaded from " << source << '\n';
  char line[160];
  for (std::size_t i = 0; i < 4; ++i) {
    std::snprintf(line, sizeof line, "  %-13s %6zu bytes\n", kDatFileNames[i], datSizes[i]);
    std::cout << line;
  }
  for (int t = 0; t < kTilesetCount; ++t) {
    std::snprintf(line, sizeof line, "  %-13s %6u bytes, %5d entries, %5d substituted\n",
                  kTilesetTableFileNames[static_cast<std::size_t>(t)],
                  static_cast<unsigned>(data.tilesetMap[static_cast<std::size_t>(t)].size), tilesetEntryCount(data, t),
                  substitutedCount(data, t));
    std::cout << line;
  }
  for (int id : options.units) {
    std::string abilities;
    // The separator goes before each text but the first, so the cloak and energy bits together
    // give "can cloak, has energy".
    for (const FlagName& flag : kFlagNames)
      if (unitFlags(data, id) & flag.bit) abilities += std::string(abilities.empty() ? "" : ", ") + flag.text;
    // int{} makes the stream print numbers even where an accessor returns a byte, which it would
    // print as a character.
    std::cout << "unit " << id << ": shields " << int{unitShields(data, id)} << ", ground weapon "
              << int{unitGroundWeapon(data, id)} << ", air weapon " << int{unitAirWeapon(data, id)} << ", flags "
              << hex32(unitFlags(data, id)) << " (" << (abilities.empty() ? "none of the flags read" : abilities)
              << ")\n";
  }
  for (int id : options.techs)
    std::cout << "tech " << id << ": " << (techNeedsNoResearch(data, id) ? "needs no research" : "needs research")
              << '\n';
  for (const TileQuery& tile : tiles) {
    std::cout << "tile " << kTilesetNames[static_cast<std::size_t>(tile.tileset)] << ' ' << tile.value << " -> "
              << tileSubstitute(data, tile.tileset, tile.value);
    if (tile.value >= tilesetEntryCount(data, tile.tileset)) std::cout << " (beyond the table: unchanged)";
    std::cout << '\n';
  }
  if (!options.exportDir.empty()) std::cout << "exported the twelve files to " << options.exportDir << '\n';
}

}  // namespace

// Registers the gamedata subcommand. Parsing happens after this function has returned, so the
// options live in a shared_ptr that the callback's copy keeps alive; a local Options would be gone
// by then and leave the option bindings dangling.
void addGameDataCommands(CLI::App& app) {
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand("gamedata", "Show the game data the program carries, look values up in it, export it");
  command->add_flag("--json", options->json, "Print JSON instead of text");
  command->add_option("--unit", options->units, "Show the facts of a unit type (0-227); may be repeated")
      ->check(CLI::Range(0, kUnitTypeCount - 1));
  command->add_option("--tech", options->techs, "Show whether a technology (0-43) needs research; may be repeated")
      ->check(CLI::Range(0, kTechCount - 1));
  command->add_option("--tile", options->tiles,
                      "Show the substitute of a tile value: TILESET:VALUE, tileset by name or 0-7; may be repeated");
  command->add_option("--export", options->exportDir, "Write the twelve files, exactly as loaded, into this folder");
  command->add_flag("-f,--force", options->force, "With --export: replace files already in the folder");
  command->add_option("--archive", options->archive,
                      "Load the data from this archive instead of the program's own file");
  command->callback([options] { run(*options); });
}

}  // namespace shrinko2::cli
