// Loading the game data: the result codes of every failure, what is (and is not) stored, the
// lookups, and the archive the build appends to the program itself.
#include "gamedata/game_data.h"
#include "gamedata/game_data_files.h"
#include "mpq/writer.h"
#include "support/shared_data.h"

#include <StormLib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace shrinko2;
namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::vector<std::uint8_t>>;

// A complete set of twelve files whose bytes tell where they came from: every byte of a ".dat"
// file is its own index plus a per-file seed, every tileset table has `tilesetBytes` bytes.
Files completeFiles(std::size_t tilesetBytes = 6) {
  Files files;
  for (std::size_t i = 0; i < kDatFileNames.size(); ++i) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kDatFileSizes[i]));
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(k * 7 + i + 1);
    files[kDatFileNames[i]] = bytes;
  }
  for (std::size_t t = 0; t < kTilesetCount; ++t) {
    std::vector<std::uint8_t> bytes(tilesetBytes);
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(t * 16 + k);
    files[kTilesetTableFileNames[t]] = bytes;
  }
  return files;
}

// Writes `files` as an MPQ archive with the project's writer, after `prefix` bytes padded to a
// 512-byte boundary (as the build appends the archive to the program). Stored uncompressed: the
// imploded files of the real archive are read by the BuiltProgram tests.
void writeArchive(const fs::path& path, const Files& files, std::vector<std::uint8_t> prefix = {}) {
  mpq::Writer writer(static_cast<std::uint32_t>(std::max<std::size_t>(files.size(), 1)));
  mpq::AddOptions options;
  options.flags = 0;
  for (const auto& [name, bytes] : files) {
    std::string error;
    ASSERT_TRUE(writer.add(name, bytes, options, error)) << error;
  }
  prefix.resize((prefix.size() + 511) / 512 * 512, 0);
  std::vector<std::uint8_t> image = writer.finish();
  prefix.insert(prefix.end(), image.begin(), image.end());
  testsupport::writeFileBytes(path, prefix);
}

// A GameData whose every byte is 0xAB, to see what a load touched.
GameData markedGameData() {
  GameData data;
  data.units.fill(0xAB);
  data.weapons.fill(0xAB);
  data.upgrades.fill(0xAB);
  data.techdata.fill(0xAB);
  for (TilesetMap& table : data.tilesetMap) {
    table.bytes.assign(4, 0xAB);
    table.size = 4;
  }
  return data;
}

bool allMarked(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xAB; });
}

// What a load gave: nothing when it succeeded, else which failure; the failure's message is
// checked to be the text the program shows for it.
std::optional<GameDataFailure> failureOf(const GameDataStatus& status) {
  if (status) return std::nullopt;
  EXPECT_EQ(status.message(), gameDataLoadMessage(status.kind()));
  return status.kind();
}

constexpr std::optional<GameDataFailure> kLoaded = std::nullopt;
constexpr std::optional<GameDataFailure> kNoArchive = GameDataFailure::NoArchive;
constexpr std::optional<GameDataFailure> kDamaged = GameDataFailure::DamagedFile;

class GameDataLoad : public testing::Test {
protected:
  std::optional<GameDataFailure> load(const Files& files) {
    writeArchive(archivePath(), files);
    return failureOf(loadGameDataFrom(archivePath().string(), data));
  }
  fs::path archivePath() const { return dir / "data.mpq"; }

  testsupport::TempDir dir;
  GameData data = markedGameData();
};

TEST_F(GameDataLoad, LoadsAllTwelveFiles) {
  const Files files = completeFiles();
  ASSERT_EQ(load(files), kLoaded);
  EXPECT_TRUE(std::equal(data.units.begin(), data.units.end(), files.at("units.dat").begin()));
  EXPECT_TRUE(std::equal(data.weapons.begin(), data.weapons.end(), files.at("weapons.dat").begin()));
  EXPECT_TRUE(std::equal(data.upgrades.begin(), data.upgrades.end(), files.at("upgrades.dat").begin()));
  EXPECT_TRUE(std::equal(data.techdata.begin(), data.techdata.end(), files.at("techdata.dat").begin()));
  for (std::size_t t = 0; t < kTilesetCount; ++t) {
    EXPECT_EQ(data.tilesetMap[t].bytes, files.at(kTilesetTableFileNames[t])) << t;
    EXPECT_EQ(data.tilesetMap[t].size, 6) << t;
  }
}

TEST_F(GameDataLoad, FindsTheArchiveAppendedToAnotherFile) {
  // As in the built program: an executable, zeros to the next 512-byte boundary, the archive.
  std::vector<std::uint8_t> program(70001, 0x90);
  std::copy_n("\x7f" "ELF", 4, program.begin());
  writeArchive(archivePath(), completeFiles(), program);
  EXPECT_EQ(failureOf(loadGameDataFrom(archivePath().string(), data)), kLoaded);
  EXPECT_EQ(data.tilesetMap[7].size, 6);
}

TEST_F(GameDataLoad, ReturnsOneWhenThereIsNoArchive) {
  EXPECT_EQ(failureOf(loadGameDataFrom((dir / "absent.mpq").string(), data)), kNoArchive);
  EXPECT_EQ(failureOf(loadGameDataFrom("", data)), kNoArchive);
  testsupport::writeFileBytes(dir / "program", std::vector<std::uint8_t>(5000, 0x90));
  EXPECT_EQ(failureOf(loadGameDataFrom((dir / "program").string(), data)), kNoArchive) << "a file with no archive in it";
  EXPECT_TRUE(allMarked(data.units));
}

TEST(GameDataLoadMessage, TheTextsTheProgramShowsBeforeItEnds) {
  EXPECT_STREQ(gameDataLoadMessage(GameDataFailure::NoArchive),
               "Could not load Data.mpq.\nPlease make sure that Data.mpq is present.");
  EXPECT_STREQ(gameDataLoadMessage(GameDataFailure::DamagedFile),
               "Could not load data file.\nPlease replace Data.mpq with the original copy.");
  // The codes the command line prints ("code 1") for each failure.
  EXPECT_EQ(static_cast<int>(GameDataFailure::NoArchive), 1);
  EXPECT_EQ(static_cast<int>(GameDataFailure::DamagedFile), 2);
}

// One way of spoiling the twelve files.
struct Spoil {
  const char* what;
  std::function<void(Files&)> change;
};

class GameDataLoadFails : public GameDataLoad, public testing::WithParamInterface<Spoil> {};

TEST_P(GameDataLoadFails, WithCodeTwo) {
  Files files = completeFiles();
  GetParam().change(files);
  EXPECT_EQ(load(files), kDamaged);
}

std::function<void(Files&)> without(const std::string& name) {
  return [name](Files& files) { files.erase(name); };
}
std::function<void(Files&)> resized(const std::string& name, std::size_t size) {
  return [name, size](Files& files) { files[name].resize(size, 0x11); };
}

std::vector<Spoil> spoils() {
  std::vector<Spoil> list;
  for (std::size_t i = 0; i < kDatFileNames.size(); ++i) {
    const std::string name = kDatFileNames[i];
    const auto size = static_cast<std::size_t>(kDatFileSizes[i]);
    list.push_back({kDatFileNames[i], without(name)});
    list.push_back({kDatFileNames[i], resized(name, size - 1)});
    list.push_back({kDatFileNames[i], resized(name, size + 1)});
  }
  for (std::size_t t = 0; t < kTilesetCount; ++t) {
    const std::string name = kTilesetTableFileNames[t];
    list.push_back({kTilesetTableFileNames[t], without(name)});
    list.push_back({kTilesetTableFileNames[t], resized(name, 0)});
  }
  // A table of 65536 bytes or more has no u16 size: it is refused rather than cut short.
  list.push_back({"ice.bin", resized("ice.bin", 65536)});
  list.push_back({"twilight.bin", resized("twilight.bin", 100000)});
  return list;
}

INSTANTIATE_TEST_SUITE_P(EachFile, GameDataLoadFails, testing::ValuesIn(spoils()),
                         [](const testing::TestParamInfo<Spoil>& info) {
                           std::string name = std::to_string(info.index) + "_";
                           for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST_F(GameDataLoad, AUnitsDatOneByteOffStoresNothing) {
  for (std::size_t size : {kUnitsDatSize - 1, kUnitsDatSize + 1}) {
    Files files = completeFiles();
    files["units.dat"].resize(size, 0x11);
    data = markedGameData();
    EXPECT_EQ(load(files), kDamaged) << size;
    EXPECT_TRUE(allMarked(data.units)) << size;
    EXPECT_TRUE(allMarked(data.weapons)) << "loading stops at the first failure";
  }
}

TEST_F(GameDataLoad, StopsAtTheFirstMissingTilesetTable) {
  Files files = completeFiles();
  files.erase("install.bin");  // tileset 2
  EXPECT_EQ(load(files), kDamaged);
  EXPECT_EQ(data.tilesetMap[0].size, 6);
  EXPECT_EQ(data.tilesetMap[1].size, 6);
  EXPECT_EQ(data.tilesetMap[2].size, 0) << "a missing table keeps size 0";
  EXPECT_TRUE(allMarked(data.tilesetMap[3].bytes)) << "tables after the failure are not tried";
}

TEST_F(GameDataLoad, TheLargestTableTheSizeFieldHoldsLoads) {
  Files files = completeFiles();
  files["jungle.bin"].resize(65535, 0x22);
  ASSERT_EQ(load(files), kLoaded);
  EXPECT_EQ(data.tilesetMap[4].size, 65535);
  EXPECT_EQ(tilesetEntryCount(data, 4), 32767);
}

TEST_F(GameDataLoad, AFailedLoadLeavesNoArchiveOpenForTheNextSearch) {
  // The library searches every open archive for a file name; were the first archive left open,
  // the second load would take its units.dat (and all but the last table) from there, the last
  // table from its own archive, and succeed.
  Files spoilt = completeFiles();
  spoilt.erase("twilight.bin");
  ASSERT_EQ(load(spoilt), kDamaged);
  Files noUnits = completeFiles();
  noUnits.erase("units.dat");
  writeArchive(dir / "second.mpq", noUnits);
  EXPECT_EQ(failureOf(loadGameDataFrom((dir / "second.mpq").string(), data)), kDamaged);
}

// ---------------------------------------------------------------------------------------------
// Lookups

TEST(GameDataLookup, UnitAndTechnologyFieldsAtTheirOffsets) {
  GameData data;
  data.units[kUnitsShieldsOffset + 65] = 1;
  data.units[kUnitsGroundWeaponOffset + 227] = 130;
  data.units[kUnitsAirWeaponOffset + 0] = 7;
  const std::uint8_t flags[4] = {0x20, 0x02, 0x30, 0x20};  // 0x20300220, little-endian
  std::copy(flags, flags + 4, data.units.begin() + kUnitsFlagsOffset + 4 * 106);
  data.techdata[kTechdataNoResearchOffset + 43] = 1;

  EXPECT_EQ(unitShields(data, 65), 1);
  EXPECT_EQ(unitShields(data, 64), 0);
  EXPECT_EQ(unitGroundWeapon(data, 227), 130);
  EXPECT_EQ(unitAirWeapon(data, 0), 7);
  EXPECT_EQ(unitFlags(data, 106), 0x20300220u);
  EXPECT_EQ(unitFlags(data, 105), 0u);
  EXPECT_EQ(unitFlags(data, 107), 0u);
  EXPECT_EQ(techNeedsNoResearch(data, 43), 1);
  EXPECT_EQ(techNeedsNoResearch(data, 42), 0);
  // Out of range reads nothing (the bytes after the fields are not another unit type's).
  data.units[kUnitsShieldsOffset + 228] = 9;
  EXPECT_EQ(unitShields(data, 228), 0);
  EXPECT_EQ(unitShields(data, -1), 0);
  EXPECT_EQ(unitFlags(data, 228), 0u);
  EXPECT_EQ(techNeedsNoResearch(data, 44), 0);
}

struct TileCase {
  const char* what;
  std::vector<std::uint8_t> table;
  std::uint16_t size;  // the size field as loaded
  int tileset;
  std::uint16_t value;
  std::uint16_t expected;
};

class TileSubstitute : public testing::TestWithParam<TileCase> {};

TEST_P(TileSubstitute, ReplacesOnlyValuesBelowTheEntryCount) {
  GameData data;
  const TileCase& c = GetParam();
  TilesetMap& table = data.tilesetMap[static_cast<std::size_t>(std::clamp(c.tileset, 0, kTilesetCount - 1))];
  table.bytes = c.table;
  table.size = c.size;
  EXPECT_EQ(tileSubstitute(data, c.tileset, c.value), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TileSubstitute,
    testing::Values(
        // A 2-byte table has one entry: only tile value 0 is replaced.
        TileCase{"one entry, value 0", {0x34, 0x12}, 2, 0, 0, 0x1234},
        TileCase{"one entry, value 1", {0x34, 0x12}, 2, 0, 1, 1},
        TileCase{"one entry, largest value", {0x34, 0x12}, 2, 0, 0xFFFF, 0xFFFF},
        // A value equal to the entry count is left unchanged; the last entry is used.
        TileCase{"value at the entry count", {1, 0, 2, 0, 3, 0}, 6, 3, 3, 3},
        TileCase{"last entry", {1, 0, 2, 0, 3, 0}, 6, 3, 2, 3},
        // An odd byte size: the half entry at the end is no entry.
        TileCase{"odd size", {9, 0, 8, 0, 7}, 5, 5, 2, 2},
        TileCase{"odd size, last whole entry", {9, 0, 8, 0, 7}, 5, 5, 1, 8},
        // The table can map a value to 0 (the terrain builder then drops it at the end).
        TileCase{"to zero", {0, 0, 0, 0}, 4, 7, 1, 0},
        TileCase{"tileset beyond 7", {5, 0}, 2, 8, 0, 0},
        TileCase{"negative tileset", {5, 0}, 2, -1, 0, 0},
        // A size field larger than the buffer never reads past it.
        TileCase{"size larger than the buffer", {4, 0}, 400, 1, 100, 100}),
    [](const testing::TestParamInfo<TileCase>& info) {
      std::string name;
      for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// ---------------------------------------------------------------------------------------------
// The archive the build appended to the program

// The program file is large in a debug build: it is loaded once for all these tests.
class BuiltProgram : public testing::Test {
protected:
  static void SetUpTestSuite() {
    loaded = std::make_unique<GameData>();
    result = failureOf(loadGameDataFrom(testsupport::cliPath(), *loaded));
  }
  static void TearDownTestSuite() { loaded.reset(); }
  void SetUp() override { ASSERT_EQ(result, kLoaded) << testsupport::cliPath(); }

  static inline std::unique_ptr<GameData> loaded;
  static inline std::optional<GameDataFailure> result = kNoArchive;
  const GameData& data = *loaded;
};

TEST_F(BuiltProgram, CarriesTheFactsTheRebuildReads) {
  // A few facts of the game itself, one per field and flag the rebuild tests.
  EXPECT_NE(unitShields(data, 65), 0) << "Zealot has shields";
  EXPECT_EQ(unitShields(data, 0), 0) << "Marine has none";
  EXPECT_EQ(unitGroundWeapon(data, 0), 0) << "Marine: Gauss Rifle";
  EXPECT_EQ(unitAirWeapon(data, 0), 0);
  EXPECT_EQ(unitAirWeapon(data, 65), 130) << "Zealot cannot hit air (130 = no weapon)";
  EXPECT_TRUE(unitFlags(data, 106) & kUnitFlagCanLiftOff) << "Command Center";
  EXPECT_FALSE(unitFlags(data, 109) & kUnitFlagCanLiftOff) << "Supply Depot";
  EXPECT_TRUE(unitFlags(data, 1) & kUnitFlagCanCloak) << "Ghost";
  EXPECT_TRUE(unitFlags(data, 1) & kUnitFlagHasEnergy) << "Ghost";
  EXPECT_FALSE(unitFlags(data, 0) & kUnitFlagHasEnergy) << "Marine";
  EXPECT_TRUE(unitFlags(data, 176) & kUnitFlagHoldsResources) << "Mineral Field";
  EXPECT_TRUE(unitFlags(data, 188) & kUnitFlagHoldsResources) << "Vespene Geyser";
  EXPECT_TRUE(unitFlags(data, 37) & kUnitFlagCanBurrow) << "Zergling";
  EXPECT_FALSE(unitFlags(data, 39) & kUnitFlagCanBurrow) << "Ultralisk";
  EXPECT_TRUE(unitFlags(data, 14) & kUnitFlagInvincible) << "Nuclear Missile";
  EXPECT_EQ(techNeedsNoResearch(data, 4), 1) << "Scanner Sweep";
  EXPECT_EQ(techNeedsNoResearch(data, 0), 0) << "Stim Packs";
  // The two tables loaded for their sizes alone carry nothing.
  EXPECT_TRUE(std::all_of(data.weapons.begin(), data.weapons.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(data.upgrades.begin(), data.upgrades.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(BuiltProgram, UnitsAndTechdataHoldTheSharedFactsAndZerosElsewhere) {
  fs::path shared = testsupport::sharedDir();
  if (shared.empty() || !fs::exists(shared / "gamedata" / "units.tsv")) GTEST_SKIP() << testsupport::mapsMissingMessage();
  auto text = [](const fs::path& path) {
    std::vector<std::uint8_t> bytes = testsupport::readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  };
  std::string error;
  auto units = gamedata::unitsDatFromTable(text(shared / "gamedata" / "units.tsv"), error);
  auto techdata = gamedata::techdataDatFromTable(text(shared / "gamedata" / "techdata.tsv"), error);
  ASSERT_TRUE(units && techdata) << error;
  EXPECT_TRUE(std::equal(data.units.begin(), data.units.end(), units->begin()));
  EXPECT_TRUE(std::equal(data.techdata.begin(), data.techdata.end(), techdata->begin()));
}

TEST_F(BuiltProgram, TilesetTablesAreTheDerivationFromTheGamesTilesetFiles) {
  fs::path dir = testsupport::sharedDir() / "gamedata" / "tileset";
  if (testsupport::sharedDir().empty() || !fs::exists(dir)) GTEST_SKIP() << "shared tileset files are absent";
  for (std::size_t t = 0; t < kTilesetCount; ++t) {
    const std::string name = kTilesetNames[t];
    std::vector<std::uint8_t> cv5 = testsupport::readFileBytes(dir / (name + ".cv5"));
    std::vector<std::uint8_t> vf4 = testsupport::readFileBytes(dir / (name + ".vf4"));
    std::vector<std::uint8_t> vx4 = testsupport::readFileBytes(dir / (name + ".vx4"));
    std::string error;
    auto derived = gamedata::deriveTilesetTable({cv5, vf4, vx4}, error);
    ASSERT_TRUE(derived) << name << ": " << error;
    EXPECT_EQ(data.tilesetMap[t].bytes, gamedata::expandTilesetTable(*derived)) << name;
    EXPECT_EQ(data.tilesetMap[t].size, data.tilesetMap[t].bytes.size()) << name;
    EXPECT_EQ(data.tilesetMap[t].size, cv5.size() / 52 * 16 * 2) << name << ": one entry per tile of every group";
  }
}

TEST_F(BuiltProgram, AnotherMpqReaderReadsTheSameTwelveFiles) {
  // StormLib finds the archive in the executable and decodes every file to what we loaded.
  HANDLE archive = nullptr;
  ASSERT_TRUE(SFileOpenArchive(testsupport::cliPath().c_str(), 0, STREAM_FLAG_READ_ONLY, &archive));
  auto read = [&](const char* name) {
    HANDLE file = nullptr;
    std::vector<std::uint8_t> bytes;
    if (!SFileOpenFileEx(archive, name, 0, &file)) return bytes;
    bytes.resize(SFileGetFileSize(file, nullptr));
    DWORD got = 0;
    if (!SFileReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) || got != bytes.size())
      bytes.clear();
    SFileCloseFile(file);
    return bytes;
  };
  EXPECT_TRUE(std::ranges::equal(read("units.dat"), data.units));
  EXPECT_TRUE(std::ranges::equal(read("weapons.dat"), data.weapons));
  EXPECT_TRUE(std::ranges::equal(read("upgrades.dat"), data.upgrades));
  EXPECT_TRUE(std::ranges::equal(read("techdata.dat"), data.techdata));
  for (std::size_t t = 0; t < kTilesetCount; ++t)
    EXPECT_EQ(read(kTilesetTableFileNames[t]), data.tilesetMap[t].bytes) << kTilesetTableFileNames[t];
  SFileCloseArchive(archive);
}

}  // namespace
