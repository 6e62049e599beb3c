// Maps whose files use zlib or bzip2 (codecs of later games), or a codec this program cannot
// decode at all: the first are read, checked and written back; the others are carried into the new
// map as the map stored them, with a warning, and left out only when the user skips them by name.
#include "cli/cli_fixture.h"
#include "mpq/reader.h"
#include "mpq/writer.h"
#include "support/shared_data.h"
#include "support/stream_fixtures.h"
#include "support/stormlib/stormlib_files.h"

#include <StormLib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using clitest::kChk;

constexpr const char* kSound = "staredit\\wav\\sample.wav";

// Text of a few words, which every codec compresses.
Bytes words(std::size_t size) {
  static const char* const kWords[] = {"zergling ", "location ", "trigger ", "\r\n", "Terran ", "0042 "};
  std::mt19937 rng(7);
  Bytes out;
  while (out.size() < size) {
    const std::string w = kWords[rng() % 6];
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(size);
  return out;
}

// zlib with Huffman codes only (no matches): valid, but larger than the game's implode makes it.
Bytes zlibHuffmanOnly(const Bytes& data) { return streamfixture::zlib(data, Z_HUFFMAN_ONLY); }

// StormLib's sparse codec (0x20), which this program does not read.
Bytes sparse(const Bytes& data) {
  Bytes in = data, out(data.size() + 64);
  int length = static_cast<int>(out.size());
  SCompCompress(out.data(), &length, in.data(), static_cast<int>(in.size()), MPQ_COMPRESSION_SPARSE, 0, 0);
  out.resize(static_cast<std::size_t>(length));
  return out;  // with its type byte
}

// A flag-0x200 file whose every 4096-byte sector is `code` of the sector after the type byte
// `type` (or, for type 0, `code`'s output as it is, type byte included).
mpq::StoredFile storedWith(const Bytes& data, std::uint8_t type, const std::function<Bytes(const Bytes&)>& code) {
  mpq::StoredFile file;
  file.flags = mpq::kFileCompress;
  file.fileSize = static_cast<std::uint32_t>(data.size());
  file.sectorSize = mpq::kWrittenSectorSize;
  for (std::size_t at = 0; at < data.size(); at += mpq::kWrittenSectorSize) {
    const Bytes sector(data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + mpq::kWrittenSectorSize)));
    Bytes stored = code(sector);
    if (type != 0) stored.insert(stored.begin(), type);
    EXPECT_LT(stored.size(), sector.size()) << "the fixture's sector would be read as raw";
    file.sectors.push_back(std::move(stored));
  }
  return file;
}

// The stored form of `name` in the archive at `path`.
std::optional<mpq::StoredFile> storedIn(const fs::path& path, const std::string& name) {
  std::string error;
  auto archive = mpq::Archive::open(testsupport::readFileBytes(path), error);
  if (!archive) return std::nullopt;
  const auto slot = archive->findSlot(name);
  if (!slot) return std::nullopt;
  return archive->readStoredSlot(*slot, name, error);
}

class UndecodedFiles : public clitest::Cli {
protected:
  // The sample map with these files added (and a "(listfile)" naming every file).
  void writeMapWith(const fs::path& path, const std::vector<std::pair<std::string, mpq::StoredFile>>& extra) {
    std::string error;
    auto original = mpq::Archive::open(testsupport::readFileBytes(sample), error);
    ASSERT_TRUE(original) << error;
    mpq::Writer writer(static_cast<std::uint32_t>(extra.size() + 3));
    std::string names;
    for (const char* name : {kChk, kSound}) {
      const auto bytes = original->read(name, error);
      ASSERT_TRUE(bytes) << error;
      ASSERT_TRUE(writer.add(name, *bytes, {mpq::kFileCompress, mpq::kCompressionImplode, 0, 1}, error)) << error;
      names += std::string(name) + "\r\n";
    }
    for (const auto& [name, stored] : extra) {
      ASSERT_TRUE(writer.addStored(name, stored, error)) << error;
      names += name + "\r\n";
    }
    ASSERT_TRUE(writer.add("(listfile)", Bytes(names.begin(), names.end()), {0, 0, 0, 1}, error)) << error;
    testsupport::writeFileBytes(path, writer.finish());
  }
};

TEST_F(UndecodedFiles, ZlibAndBzip2AreReadAndWhatCannotBeDecodedIsCarriedOver) {
  const Bytes text = words(3 * 4096 + 500);
  Bytes zeros(9000, 0);
  std::copy(text.begin(), text.begin() + 300, zeros.begin() + 4000);
  const std::vector<std::pair<std::string, mpq::StoredFile>> extra = {
      {"data\\zlib.txt", storedWith(text, mpq::kCompressionZlib, zlibHuffmanOnly)},
      {"data\\bzip2.txt", storedWith(text, mpq::kCompressionBzip2, streamfixture::bzip2)},
      {"data\\sparse.bin", storedWith(zeros, 0, sparse)},
      {"data\\damaged.txt", [&] {
         mpq::StoredFile f = storedWith(text, mpq::kCompressionZlib, zlibHuffmanOnly);
         f.sectors[1][f.sectors[1].size() / 2] ^= 0x55;  // a damaged stream in the second sector
         return f;
       }()},
  };
  const fs::path in = dir / "codecs.scx";
  writeMapWith(in, extra);
  // Other files are left out by default: the settings keep them (a choice by name would be
  // written as chosen even where the stored form is smaller).
  const std::string keep = "[Defaults]\r\nother=3\r\n";
  testsupport::writeFileBytes(settings, Bytes(keep.begin(), keep.end()));

  const fs::path out = dir / "out.scx";
  std::vector<std::string> args = {in.string(), out.string(), "--json"};
  const testsupport::SplitResult r = shrink(args);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const nlohmann::json j = clitest::parseJson(r.out);
  ASSERT_TRUE(j.is_object()) << r.out;
  std::map<std::string, nlohmann::json> files;
  for (const nlohmann::json& f : j["files"]) files[f["name"]] = f;
  const std::string warnings = j["warnings"].dump();

  // Read, checked, and written again with the game's codecs where that is smaller.
  ASSERT_TRUE(files.count("data\\zlib.txt"));
  EXPECT_FALSE(files["data\\zlib.txt"]["carriedOver"].get<bool>()) << "implode beats Huffman-only zlib";
  const auto rewritten = storedIn(out, "data\\zlib.txt");
  ASSERT_TRUE(rewritten);
  for (const Bytes& sector : rewritten->sectors)
    EXPECT_EQ(sector.at(0) & (mpq::kCompressionZlib | mpq::kCompressionBzip2), 0) << "written with a codec the game lacks";
  for (const char* name : {"data\\zlib.txt", "data\\bzip2.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testsupport::stormReadFile(out, name), text);
    EXPECT_LE(files[name]["newStoredSize"].get<std::uint32_t>(), files[name]["storedSize"].get<std::uint32_t>());
    EXPECT_EQ(warnings.find(name), std::string::npos) << warnings;
  }

  // Not decodable here: carried over as stored, with a warning naming it; StormLib, which knows the
  // sparse codec, reads it back whole.
  for (const char* name : {"data\\sparse.bin", "data\\damaged.txt"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(files.count(name));
    EXPECT_TRUE(files[name]["carriedOver"].get<bool>());
    const auto before = storedIn(in, name), after = storedIn(out, name);
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(before->sectors == after->sectors);
    EXPECT_NE(warnings.find("are saved as the map stores them"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find(std::string(name).substr(5)), std::string::npos) << warnings;
  }
  EXPECT_EQ(testsupport::stormReadFile(out, "data\\sparse.bin"), zeros);
  EXPECT_EQ(testsupport::stormReadFile(out, "data\\damaged.txt"), testsupport::stormReadFile(in, "data\\damaged.txt"));

  // Skipped by name, it is left out; any other choice keeps it as stored.
  const fs::path skipped = dir / "skipped.scx";
  args = {in.string(), skipped.string(), "--file", "data\\damaged.txt=skip"};
  const testsupport::SplitResult s = shrink(args);
  ASSERT_EQ(s.exitCode, 0) << s.out << s.err;
  EXPECT_FALSE(storedIn(skipped, "data\\damaged.txt"));
}

// The shared map Roulette.scx plays eight ".ogg" sounds stored with zlib: all are kept, and read
// back as StormLib reads them from the map.
TEST_F(UndecodedFiles, TheSharedRouletteMapKeepsItsZlibSounds) {
  const fs::path map = testsupport::sharedDir() / "maps" / "phu54321+Roulette" / "Roulette.scx";
  if (!fs::exists(map)) GTEST_SKIP() << "the shared map " << map << " is absent";
  const fs::path out = dir / "roulette.scx";
  const testsupport::SplitResult r = shrink({map.string(), out.string(), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const nlohmann::json j = clitest::parseJson(r.out);
  ASSERT_TRUE(j.is_object()) << r.out;
  EXPECT_EQ(j["warnings"].dump().find("could not be"), std::string::npos) << j["warnings"].dump();
  int oggs = 0;
  for (const nlohmann::json& f : j["files"]) {
    const std::string name = f["name"];
    if (name.size() < 4 || name.substr(name.size() - 4) != ".ogg") continue;
    SCOPED_TRACE(name);
    ++oggs;
    EXPECT_TRUE(f["added"].get<bool>());
    const auto original = testsupport::stormReadFile(map, name);
    ASSERT_TRUE(original);
    EXPECT_EQ(testsupport::stormReadFile(out, name), original);
  }
  EXPECT_EQ(oggs, 8);
}

}  // namespace
