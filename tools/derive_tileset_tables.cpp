// derive_tileset_tables: writes the sparse tileset substitution lists of data/tilesets/ from the
// game's own tileset files.
//
//   derive_tileset_tables TILESET_DIR OUT_DIR
//
// TILESET_DIR holds <name>.cv5, <name>.vf4 and <name>.vx4 for each of the eight tilesets (the
// 1.16 files: the rule only lets groups that hold tiles there take part). For each tileset,
// OUT_DIR/<name>.tsv receives the values that change; the build expands them into <name>.bin.
#include "gamedata/game_data.h"
#include "gamedata/game_data_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace shrinko2;

namespace {

std::optional<std::vector<std::uint8_t>> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: derive_tileset_tables TILESET_DIR OUT_DIR\n");
    return 2;
  }
  const fs::path sourceDir = argv[1];
  const fs::path outDir = argv[2];
  std::error_code ec;
  fs::create_directories(outDir, ec);

  for (const char* name : kTilesetNames) {
    std::vector<std::uint8_t> files[3];
    const char* extensions[3] = {".cv5", ".vf4", ".vx4"};
    for (int k = 0; k < 3; ++k) {
      fs::path path = sourceDir / (std::string(name) + extensions[k]);
      auto bytes = readFile(path);
      if (!bytes) {
        std::fprintf(stderr, "derive_tileset_tables: cannot read %s\n", path.string().c_str());
        return 1;
      }
      files[k] = std::move(*bytes);
    }
    std::string error;
    auto table = gamedata::deriveTilesetTable({files[0], files[1], files[2]}, error);
    if (!table) {
      std::fprintf(stderr, "derive_tileset_tables: %s: %s\n", name, error.c_str());
      return 1;
    }
    std::string text = gamedata::formatSparseTilesetTable(
        *table, {"Tile substitutions of the " + std::string(name) + " tileset, written by derive_tileset_tables.",
                 "Each line: a tile value (group * 16 + index) and the smallest tile value with the same",
                 "megatile and the same group flags word. Values not listed map to themselves."});
    fs::path outPath = outDir / (std::string(name) + ".tsv");
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
      std::fprintf(stderr, "derive_tileset_tables: cannot write %s\n", outPath.string().c_str());
      return 1;
    }
    std::printf("%s: %d entries, %zu substituted\n", name, table->entryCount, table->changes.size());
  }
  return 0;
}
