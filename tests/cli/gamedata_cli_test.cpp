// shrinko2 gamedata: the report, the lookups, the export, and loading from the program's own
// file wherever it is started from and whatever it is called.
#include "gamedata/game_data.h"
#include "mpq/writer.h"
#include "support/shared_data.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

using namespace shrinko2;
namespace fs = std::filesystem;

namespace {

// Puts the program and its subcommand in front of args, so a test lists only what follows them.
// args is a copy, so the insert leaves the caller's list as it was.
testsupport::CommandResult gamedata(std::vector<std::string> args) {
  args.insert(args.begin(), {testsupport::cliPath(), "gamedata"});
  return testsupport::runCommand(args);
}

// Every run loads the program file, which is large in a debug build: one run checks the JSON
// report, the lookups and the export together.
TEST(GameDataCommand, JsonReportsSizesAndLookupsAndExportWritesTheTwelveFilesAsLoaded) {
  testsupport::TempDir dir;
  // An option may be repeated, and its answers come back in the order given: unit 65 at index 0,
  // unit 106 at index 1. A tileset may be given by name or by number, and a value in decimal or
  // hex.
  auto result = gamedata({"--json", "--unit", "65", "--unit", "106", "--tech", "4", "--tile", "badlands:30", "--tile",
                          "7:0xFFFF", "--export", (dir / "out").string()});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const auto json = nlohmann::json::parse(result.output);
  EXPECT_EQ(json["exported"], (dir / "out").string());

  // Checked with ASSERT because the lines below index into the array, and an index past the end of
  // a const json array is undefined.
  ASSERT_EQ(json["files"].size(), 12u);
  EXPECT_EQ(json["files"][0]["name"], "units.dat");
  EXPECT_EQ(json["files"][0]["size"], kUnitsDatSize);
  EXPECT_EQ(json["files"][2]["size"], kUpgradesDatSize);
  EXPECT_EQ(json["files"][4]["name"], "badlands.bin");
  // An entry takes two bytes, so 100 entries would make a 200-byte file.
  EXPECT_EQ(json["files"][4]["entries"].get<int>() * 2, json["files"][4]["size"].get<int>());
  EXPECT_GT(json["files"][4]["substituted"].get<int>(), 0);

  ASSERT_EQ(json["units"].size(), 2u);
  EXPECT_EQ(json["units"][0]["id"], 65);
  EXPECT_EQ(json["units"][0]["shields"], 1);
  EXPECT_EQ(json["units"][0]["canLiftOff"], false);
  EXPECT_EQ(json["units"][1]["canLiftOff"], true);  // Command Center
  // The mask keeps the one flag under test, so other flags of the unit cannot affect the check.
  EXPECT_EQ(json["units"][1]["flags"].get<std::uint32_t>() & kUnitFlagCanLiftOff, kUnitFlagCanLiftOff);
  EXPECT_EQ(json["techs"][0]["needsNoResearch"], true);  // Scanner Sweep

  // Badlands 30 and 29 are two tiles of the same group showing the same megatile.
  EXPECT_EQ(json["tiles"][0]["tileset"], "badlands");
  EXPECT_EQ(json["tiles"][0]["value"], 30);
  EXPECT_EQ(json["tiles"][0]["substitute"], 29);
  EXPECT_EQ(json["tiles"][0]["inTable"], true);
  EXPECT_EQ(json["tiles"][1]["tileset"], "twilight");
  EXPECT_EQ(json["tiles"][1]["substitute"], 0xFFFF);
  EXPECT_EQ(json["tiles"][1]["inTable"], false);

  // Loads the tables a second time, inside the test and from the same program file, to have
  // something to hold the exported files against.
  GameData data;
  ASSERT_TRUE(loadGameDataFrom(testsupport::cliPath(), data).isOk());
  auto file = [&](const char* name) { return testsupport::readFileBytes(dir / "out" / name); };
  // Compares lengths as well as bytes, so a file cut short fails too.
  EXPECT_TRUE(std::ranges::equal(file("units.dat"), data.units));
  EXPECT_TRUE(std::ranges::equal(file("weapons.dat"), data.weapons));
  EXPECT_TRUE(std::ranges::equal(file("upgrades.dat"), data.upgrades));
  EXPECT_TRUE(std::ranges::equal(file("techdata.dat"), data.techdata));
  for (std::size_t t = 0; t < kTilesetCount; ++t)
    EXPECT_EQ(file(kTilesetTableFileNames[t]), data.tilesetMap[t].bytes) << kTilesetTableFileNames[t];
  // Counts the folder's entries, so a stray thirteenth file fails even though the checks above
  // never look for one.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator{}), 12);
}

TEST(GameDataCommand, TextReportNamesEveryFile) {
  auto result = gamedata({"--unit", "1", "--tile", "jungle:0"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  for (const char* name : kTilesetTableFileNames) EXPECT_NE(result.output.find(name), std::string::npos) << name;
  EXPECT_NE(result.output.find("unit 1: shields 0, ground weapon 2, air weapon 2"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("can cloak, has energy"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("tile jungle 0 -> 0"), std::string::npos) << result.output;
}

TEST(GameDataCommand, LoadsFromItsOwnFileUnderAnotherNameAndFolder) {
  // Started from a shortcut: another current folder, and no "Shrinko2.exe" in it.
  testsupport::TempDir dir;
  const fs::path copy = dir / "renamed program";
  fs::copy_file(testsupport::cliPath(), copy);
  fs::permissions(copy, fs::perms::owner_exec, fs::perm_options::add);
  // The argument after the script becomes $0, and the quotes around it keep the space in the name
  // from splitting it. exec replaces the shell, so the exit status is the program's own.
  auto result = testsupport::runCommand({"/bin/sh", "-c", "cd / && exec \"$0\" gamedata --json", copy.string()});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(nlohmann::json::parse(result.output)["source"], copy.string());
}

// what becomes the end of the test's name, where GoogleTest takes only letters, digits and
// underscores.
struct FailureCase {
  const char* what;
  bool writeArchive;  // an archive with only units.dat, else no archive at all
  const char* message;
};

class GameDataCommandFails : public testing::TestWithParam<FailureCase> {};

TEST_P(GameDataCommandFails, WithTheMessageOfItsCode) {
  testsupport::TempDir dir;
  const fs::path path = dir / "data.mpq";
  if (GetParam().writeArchive) {
    mpq::Writer writer(4);
    std::string error;
    // units.dat is zero-filled but has its right size, so the archive opens and the failure comes
    // from the files it lacks.
    ASSERT_TRUE(writer.add("units.dat", std::vector<std::uint8_t>(kUnitsDatSize), {}, error)) << error;
    testsupport::writeFileBytes(path, writer.finish());
  }
  auto result = gamedata({"--archive", path.string()});
  EXPECT_NE(result.exitCode, 0);
  EXPECT_NE(result.output.find(GetParam().message), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, GameDataCommandFails,
    testing::Values(FailureCase{"no_archive", false, "Could not load Data.mpq.\nPlease make sure that Data.mpq is present."},
                    FailureCase{"files_missing", true,
                                "Could not load data file.\nPlease replace Data.mpq with the original copy."}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.what); });

TEST(GameDataCommand, RefusesMalformedLookups) {
  // The first list names its type because the others are bare braces, from which the loop could
  // not deduce one. The tiles probe the edges of what an earlier test accepts: tileset 7 passes
  // and 8 does not, 0xFFFF passes and 65536 does not.
  for (std::vector<std::string> args : {std::vector<std::string>{"--unit", "228"}, {"--tech", "44"}, {"--tile", "mars:1"},
                                        {"--tile", "8:1"}, {"--tile", "ice:65536"}, {"--tile", "ice"}}) {
    auto result = gamedata(args);
    EXPECT_NE(result.exitCode, 0) << args[0] << ' ' << args[1];
  }
}

}  // namespace
