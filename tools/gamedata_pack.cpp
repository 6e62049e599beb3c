// gamedata_pack: the build's maker of the data archive.
//
//   gamedata_pack build DATA_DIR FILES_DIR ARCHIVE
//       Expands the project's data (DATA_DIR/units.tsv, techdata.tsv, tilesets/<name>.tsv) into
//       the twelve files the program loads, writes them to FILES_DIR and into the MPQ archive
//       ARCHIVE.
//   gamedata_pack append EXECUTABLE ARCHIVE
//       Pads EXECUTABLE with zeros to a multiple of 512 bytes and appends ARCHIVE: MPQ readers
//       look for an archive header at 512-byte boundaries, so the program opens its own file as
//       the data archive.
#include "gamedata/game_data.h"
#include "gamedata/game_data_files.h"
#include "mpq/writer.h"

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

constexpr std::uintmax_t kArchiveAlignment = 512;

std::optional<std::vector<std::uint8_t>> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// One file of the data archive.
struct NamedFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// The files go in imploded: the tables are mostly zeros and counting runs, which shrink to a
// fraction, and the program explodes them once at start-up.
bool writeArchive(const fs::path& path, const std::vector<NamedFile>& files, std::string& error) {
  mpq::Writer writer(static_cast<std::uint32_t>(files.size()));
  mpq::AddOptions options;
  options.flags = mpq::kFileImplode;
  for (const NamedFile& file : files)
    if (!writer.add(file.name, file.bytes, options, error)) return false;
  if (!writeFile(path, writer.finish())) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "gamedata_pack: %s\n", message.c_str());
  return 1;
}

int build(const fs::path& dataDir, const fs::path& filesDir, const fs::path& archivePath) {
  std::vector<NamedFile> files;
  std::string error;

  auto unitsText = readFile(dataDir / "units.tsv");
  auto techText = readFile(dataDir / "techdata.tsv");
  if (!unitsText || !techText) return fail("cannot read the unit and technology tables in " + dataDir.string());
  auto units = gamedata::unitsDatFromTable({reinterpret_cast<const char*>(unitsText->data()), unitsText->size()}, error);
  if (!units) return fail("units.tsv: " + error);
  auto techdata =
      gamedata::techdataDatFromTable({reinterpret_cast<const char*>(techText->data()), techText->size()}, error);
  if (!techdata) return fail("techdata.tsv: " + error);

  // Only the fields of units.dat and techdata.dat above are ever read; weapons.dat and
  // upgrades.dat are loaded for their sizes alone, so they are all zeros.
  files.push_back({kDatFileNames[0], std::move(*units)});
  files.push_back({kDatFileNames[1], std::vector<std::uint8_t>(kWeaponsDatSize, 0)});
  files.push_back({kDatFileNames[2], std::vector<std::uint8_t>(kUpgradesDatSize, 0)});
  files.push_back({kDatFileNames[3], std::move(*techdata)});

  for (int tileset = 0; tileset < kTilesetCount; ++tileset) {
    const std::string name = kTilesetNames[static_cast<std::size_t>(tileset)];
    auto text = readFile(dataDir / "tilesets" / (name + ".tsv"));
    if (!text) return fail("cannot read tilesets/" + name + ".tsv");
    auto table = gamedata::parseSparseTilesetTable({reinterpret_cast<const char*>(text->data()), text->size()}, error);
    if (!table) return fail("tilesets/" + name + ".tsv: " + error);
    files.push_back({kTilesetTableFileNames[static_cast<std::size_t>(tileset)], gamedata::expandTilesetTable(*table)});
  }

  std::error_code ec;
  fs::create_directories(filesDir, ec);
  for (const auto& file : files)
    if (!writeFile(filesDir / file.name, file.bytes)) return fail("cannot write " + (filesDir / file.name).string());

  if (!writeArchive(archivePath, files, error)) return fail(error);
  return 0;
}

int append(const fs::path& executable, const fs::path& archivePath) {
  auto archive = readFile(archivePath);
  if (!archive || archive->empty()) return fail("cannot read " + archivePath.string());
  std::error_code ec;
  std::uintmax_t size = fs::file_size(executable, ec);
  if (ec) return fail("cannot read " + executable.string());
  std::ofstream out(executable, std::ios::binary | std::ios::app);
  const std::uintmax_t padding = (kArchiveAlignment - size % kArchiveAlignment) % kArchiveAlignment;
  const std::vector<char> zeros(static_cast<std::size_t>(padding), '\0');
  out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  out.write(reinterpret_cast<const char*>(archive->data()), static_cast<std::streamsize>(archive->size()));
  if (!out) return fail("cannot append to " + executable.string());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "build" && argc == 5) return build(argv[2], argv[3], argv[4]);
  if (command == "append" && argc == 4) return append(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: gamedata_pack build DATA_DIR FILES_DIR ARCHIVE\n"
               "       gamedata_pack append EXECUTABLE ARCHIVE\n");
  return 2;
}
