// shrinko2 shrink, run as a program: exit statuses and messages for each failure, the report,
// the JSON, and the many-maps form with its summary.
#include "cli/cli_fixture.h"
#include "scenario/sample_scenario.h"
#include "support/shared_data.h"
#include "support/stormlib/stormlib_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Starts the command-line program on small maps made under the fixture's folder and judges each
// run by its exit status, its printed text or JSON, and the archives it leaves on disk. The
// fixture class supplies a helper that wraps a test's arguments with the program path, the
// subcommand and the settings file. Tests with several inputs keep them in a table of cases and
// loop over it. What was written is read back through StormLib or the program's own mpq
// subcommands, and section parsing is used to tell one scenario from another by its version.
constexpr const char* kChk = "staredit\\scenario.chk";

// The sample scenario with its "VER " section set to `version`.
Bytes sampleWithVersion(std::uint16_t version) {
  Bytes chk = shrinko2::makeSampleScenario();
  // A section is a 4-byte name, a 4-byte length and then its body, so the walk goes on only while
  // a whole 8-byte header is left.
  for (std::size_t pos = 0; pos + 8 <= chk.size();) {
    std::uint32_t length;
    // Copied out byte by byte because the length may lie at an address not aligned for a 32-bit
    // read.
    std::memcpy(&length, chk.data() + pos + 4, 4);
    // The length test keeps the two writes inside this section's body. The walk does not stop at a
    // match, so every "VER " section gets the version.
    if (std::memcmp(chk.data() + pos, "VER ", 4) == 0 && length >= 2) {
      // Low byte first: 206 is written as CE 00, and 59 as 3B 00.
      chk[pos + 8] = static_cast<std::uint8_t>(version);
      chk[pos + 9] = static_cast<std::uint8_t>(version >> 8);
    }
    // The length counts the body alone, so a section with a 2-byte body moves the position by 10.
    pos += 8 + length;
  }
  return chk;
}

using clitest::writeMap;

// The command-line fixture (sample map, empty settings file), with shrink's two outputs merged as
// a terminal shows them.
class Shrink : public clitest::Cli {
protected:
  // The settings option is added after the test's own arguments, so these may begin with the input
  // and output paths or with an option such as --out-dir.
  testsupport::CommandResult shrink(std::vector<std::string> args) {
    std::vector<std::string> argv = {testsupport::cliPath(), "shrink"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--settings");
    argv.push_back(settings.string());
    return testsupport::runCommand(argv);
  }
};

TEST_F(Shrink, SavesTheSampleSmallerAndPrintsTheReport) {
  const fs::path out = dir / "out.scx";
  const testsupport::CommandResult r = shrink({sample.string(), out.string()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The heading and the start of the first row are sought as one string, so the Mapfile row must
  // come directly under the heading.
  EXPECT_NE(r.output.find(" Type   Init Size New Size Comp Ratio Filename\nMapfile "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Raw CHK "), std::string::npos);
  EXPECT_NE(r.output.find("WAV      "), std::string::npos);
  EXPECT_EQ(r.output.find('\r'), std::string::npos) << "the terminal gets plain line ends";
  // This must hold before the sizes are compared, since file_size throws for a file that does not
  // exist.
  ASSERT_TRUE(fs::exists(out));
  EXPECT_LT(fs::file_size(out), fs::file_size(sample));
}

TEST_F(Shrink, JsonHoldsTheFiguresAndTheBuildMode) {
  const fs::path out = dir / "out.scx";
  const testsupport::CommandResult r = shrink({sample.string(), out.string(), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // With exceptions turned off, bad JSON gives a discarded value, which the next check reports
  // together with the output. The merged output is parsed whole, so any text printed beside the
  // JSON fails the test too.
  const nlohmann::json j = nlohmann::json::parse(r.output, nullptr, false);
  ASSERT_TRUE(j.is_object()) << r.output;
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["openedVersion"], 205);
  EXPECT_EQ(j["gameType"], "ums");  // the sample has triggers: detected as a custom game
  EXPECT_EQ(j["compatibility"], "broodwar");
  EXPECT_EQ(j["buildMode"], 32);
  EXPECT_EQ(j["mapSize"], fs::file_size(sample));
  EXPECT_EQ(j["newArchiveSize"], fs::file_size(out));
  // These flags make the test fail when the list lacks a scenario or a sound; without them the
  // checks inside the loop would simply not run.
  bool sawScenario = false, sawSound = false;
  for (const auto& f : j["files"]) {
    if (f["kind"] == "scenario") {
      sawScenario = true;
      EXPECT_EQ(f["added"], true);
      EXPECT_GT(f["newStoredSize"].get<int>(), 0);
      EXPECT_LT(f["newStoredSize"].get<int>(), f["storedSize"].get<int>());
    }
    if (f["kind"] == "sound") {
      sawSound = true;
      EXPECT_EQ(f["converted"], true);
    }
  }
  EXPECT_TRUE(sawScenario && sawSound) << r.output;
}

TEST_F(Shrink, OptionsReachTheSave) {
  struct Case {
    std::vector<std::string> options;
    const char* gameType;
    const char* compat;
    int buildMode;
  };
  // The build mode expected follows the pair of game type and compatibility: melee gives 2 for
  // broodwar and 1 for starcraft, ums for broodwar gives 32. The last row changes only the sound
  // conversion, so its mode is again 32.
  const Case cases[] = {
      {{"--game-type", "melee"}, "melee", "broodwar", 2},  // the detected compatibility stays
      {{"--game-type", "melee", "--compat", "starcraft"}, "melee", "starcraft", 1},
      {{"--no-auto-detect"}, "ums", "broodwar", 32},  // settings default Both is not allowed for 205
      {{"--game-type", "ums", "--no-wav-convert"}, "ums", "broodwar", 32},
  };
  for (const Case& c : cases) {
    // All the cases write the same o.scx, so from the second one on the output already exists;
    // --force is passed for that.
    std::vector<std::string> args = {sample.string(), (dir / "o.scx").string(), "--json", "--force"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const testsupport::CommandResult r = shrink(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const nlohmann::json j = nlohmann::json::parse(r.output, nullptr, false);
    ASSERT_TRUE(j.is_object()) << r.output;
    EXPECT_EQ(j["gameType"], c.gameType) << c.options[0];
    EXPECT_EQ(j["compatibility"], c.compat) << c.options[0];
    EXPECT_EQ(j["buildMode"], c.buildMode) << c.options[0];
    // Only the last case carries this option; the other rows say nothing here about how sounds are
    // treated.
    if (std::find(c.options.begin(), c.options.end(), "--no-wav-convert") != c.options.end())
      for (const auto& f : j["files"])
        if (f["kind"] == "sound") {
          EXPECT_EQ(f["converted"], false);
        }
  }
}

TEST_F(Shrink, FileChoicesApplyToTheNamedFile) {
  const fs::path out = dir / "out.scx";
  // The second choice spells in capitals a name the JSON gives as "(listfile)", so it takes effect
  // only if names are matched without regard to case. A name that matched no file would end the
  // run with status 1.
  const testsupport::CommandResult r =
      shrink({sample.string(), out.string(), "--json", "--file", "staredit\\wav\\sample.wav=skip", "--file",
              "(LISTFILE)=type1"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const nlohmann::json j = nlohmann::json::parse(r.output, nullptr, false);
  ASSERT_TRUE(j.is_object()) << r.output;
  for (const auto& f : j["files"]) {
    if (f["kind"] == "sound") {
      EXPECT_EQ(f["added"], false);
    }
    if (f["name"] == "(listfile)") {
      EXPECT_EQ(f["added"], true);
    }
  }
}

// Each failure: its own exit status, one line saying what went wrong, and no output left.
TEST_F(Shrink, EachFailureHasItsOwnStatusAndLine) {
  const fs::path garbage = dir / "garbage.scx";
  testsupport::writeFileBytes(garbage, Bytes(4000, 0x33));
  const fs::path unnamed = dir / "unnamed.scm";
  // Written with false as the last argument, this map holds a sound whose name the program cannot
  // find by itself: status 3 is expected for it below, until a listfile supplies the name.
  writeMap(unnamed, {{kChk, shrinko2::makeSampleScenario()}, {"staredit\\wav\\secret.wav", Bytes(100, 1)}}, false);
  // The folder has to exist for the path "sub/../sample.scx" to lead back to the sample on systems
  // that resolve each part on disk.
  fs::create_directories(dir / "sub");

  struct Case {
    const char* name;
    std::vector<std::string> args;  // the output is always dir/out.scx unless given
    int status;
    const char* says;
  };
  const std::string out = (dir / "out.scx").string();
  const std::vector<Case> cases = {
      {"missing input", {(dir / "none.scx").string(), out}, 2, "no such file"},
      {"not an archive", {garbage.string(), out}, 2, "not an MPQ archive"},
      {"unknown files", {unnamed.string(), out}, 3, "slot "},
      {"compatibility not allowed", {sample.string(), out, "--game-type", "ums", "--compat", "starcraft"}, 4,
       "cannot be saved as ums for starcraft"},
      {"output is the input", {sample.string(), sample.string()}, 5, "names the input"},
      {"output is the input spelled otherwise", {sample.string(), (dir / "sub" / ".." / "sample.scx").string()}, 5,
       "names the input"},
      {"output folder missing", {sample.string(), (dir / "nowhere" / "out.scx").string()}, 6, "the folder does not exist"},
      {"file the map lacks", {sample.string(), out, "--file", "nothing.txt=skip"}, 1, "no file named nothing.txt"},
      {"choice that does not suit", {sample.string(), out, "--file", "staredit\\scenario.chk=high"}, 1,
       "does not suit"},
  };
  // Taken before the first run and compared after each case, so a failing run may not touch its
  // input, above all where the output names that same file.
  const Bytes sampleBytes = testsupport::readFileBytes(sample);
  for (const Case& c : cases) {
    const testsupport::CommandResult r = shrink(c.args);
    EXPECT_EQ(r.exitCode, c.status) << c.name << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.name << "\n" << r.output;
    // The path is shared by the cases and must stay absent throughout. A file left by one case
    // would also fail the ones after it.
    EXPECT_FALSE(fs::exists(out)) << c.name;
    EXPECT_EQ(testsupport::readFileBytes(sample), sampleBytes) << c.name;
  }

  // The listfile the message asks for opens the map.
  const fs::path names = dir / "names.txt";
  // The one line is the sound's full archive path. The scenario's name is not listed, since the
  // program finds that file without help.
  testsupport::writeFileBytes(names, Bytes{'s', 't', 'a', 'r', 'e', 'd', 'i', 't', '\\', 'w', 'a', 'v', '\\', 's',
                                           'e', 'c', 'r', 'e', 't', '.', 'w', 'a', 'v', '\n'});
  const testsupport::CommandResult named = shrink({unnamed.string(), out, "--listfile", names.string()});
  EXPECT_EQ(named.exitCode, 0) << named.output;
}

// What no rebuild serves is saved with its scenario as it is, by itself or when asked; files no
// name reaches are left out when asked. Each says so in a warning and in the JSON.
TEST_F(Shrink, KeepsTheScenarioOrDropsUnknownFilesWithAWarning) {
  const fs::path remastered = dir / "remastered.scx";
  writeMap(remastered, {{kChk, sampleWithVersion(206)}}, true);
  const fs::path unnamed = dir / "unnamed.scm";
  writeMap(unnamed, {{kChk, shrinko2::makeSampleScenario()}, {"staredit\\wav\\secret.wav", Bytes(100, 1)}}, false);
  struct Case {
    const char* name;
    fs::path map;
    std::vector<std::string> options;
    const char* scenario;
    const char* warning;
    std::size_t dropped;
  };
  const Case cases[] = {
      {"no build for version 206", remastered, {"--game-type", "ums"}, "kept", "Keep the scenario as it is", 0},
      {"asked for", sample, {"--keep-scenario"}, "kept", "", 0},
      {"unknown files dropped", unnamed, {"--drop-unknown"}, "rebuilt", "unknown files", 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A number in the name gives each case its own output, so no run meets a file left by an
    // earlier one.
    const fs::path out = dir / ("out" + std::to_string(n++) + ".scx");
    std::vector<std::string> args = {c.map.string(), out.string(), "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const testsupport::CommandResult r = shrink(args);
    ASSERT_EQ(r.exitCode, 0) << c.name << "\n" << r.output;
    // The parse starts at the first brace, so a warning printed ahead of the JSON in the merged
    // output does not spoil it.
    const nlohmann::json j = nlohmann::json::parse(r.output.substr(r.output.find('{')), nullptr, false);
    ASSERT_TRUE(j.is_object()) << c.name << "\n" << r.output;
    EXPECT_EQ(j["scenario"], c.scenario) << c.name;
    EXPECT_EQ(j["droppedUnknown"].size(), c.dropped) << c.name;
    // Dumping the list into one string lets a fragment match in whichever warning holds it. The
    // dump escapes quotes and backslashes, so an expected fragment should contain neither.
    const std::string warnings = j["warnings"].dump();
    EXPECT_NE(warnings.find(c.warning), std::string::npos) << c.name << ": " << warnings;
    // Both sides would be plain char pointers without the std::string, and the comparison would
    // then be of addresses, not text.
    if (std::string(c.scenario) == "kept") {
      // A kept scenario is proved by its bytes: it is extracted from the input and from the
      // output, and the two files are compared. The two .chk names are used again by the next kept
      // case, hence --force.
      const testsupport::CommandResult original =
          testsupport::runCommand({testsupport::cliPath(), "mpq", "extract", c.map.string(), kChk, "-o", (dir / "a.chk").string(), "--force"});
      const testsupport::CommandResult written =
          testsupport::runCommand({testsupport::cliPath(), "mpq", "extract", out.string(), kChk, "-o", (dir / "b.chk").string(), "--force"});
      ASSERT_EQ(original.exitCode + written.exitCode, 0) << original.output << written.output;
      EXPECT_EQ(testsupport::readFileBytes(dir / "a.chk"), testsupport::readFileBytes(dir / "b.chk")) << c.name;
    }
  }
}

// The "VER " of a scenario image, or 0.
std::uint16_t versionOf(const Bytes& chk) {
  // The first "VER " section with at least two bytes decides. The low byte comes first, so CD 00
  // reads as 205.
  for (const auto& [id, body] : clitest::sectionsOf(chk))
    if (id == "VER " && body.size() >= 2) return static_cast<std::uint16_t>(body[0] | (body[1] << 8));
  return 0;
}

// A protected map may carry another ".chk" after the game's "staredit\scenario.chk": empty, or a
// false scenario. The game reads only its own file, so the map is rebuilt from that one and the
// other file is any other file: left out by the default choice of "Other File", kept as it is
// when chosen.
TEST_F(Shrink, AnotherScenarioFileBesideTheGamesOneIsAnOrdinaryFile) {
  const Bytes game = shrinko2::makeSampleScenario();
  // The false scenario below is the same sample with only its version changed to 59, so the
  // version is the one mark that tells the two apart. If the sample were already 59, the later
  // checks would prove nothing.
  ASSERT_NE(versionOf(game), 59);
  struct Case {
    const char* what;
    Bytes other;
  };
  const Case cases[] = {{"an empty scenario.chk", {}}, {"a false scenario.chk", sampleWithVersion(59)}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path map = dir / ("protected" + std::to_string(n) + ".scx");
    // The counter moves on here, so the kept output below takes the next number: the first pass
    // makes protected0, protected-out0 and protected-kept1, the second protected1, protected-out1
    // and protected-kept2. The names still do not clash.
    const fs::path out = dir / ("protected-out" + std::to_string(n++) + ".scx");
    writeMap(map, {{kChk, game}, {"scenario.chk", c.other}}, true);
    const testsupport::CommandResult r = shrink({map.string(), out.string(), "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::optional<Bytes> scenario = testsupport::stormReadFile(out, kChk);
    ASSERT_TRUE(scenario.has_value());
    EXPECT_EQ(versionOf(*scenario), versionOf(game));
    EXPECT_FALSE(testsupport::stormReadFile(out, "scenario.chk").has_value());

    const fs::path kept = dir / ("protected-kept" + std::to_string(n) + ".scx");
    const testsupport::CommandResult k = shrink({map.string(), kept.string(), "--file", "scenario.chk=type1"});
    ASSERT_EQ(k.exitCode, 0) << k.output;
    // If the scenario cannot be read, the empty bytes give version 0 and the check fails with a
    // message, where dereferencing an empty optional would be undefined.
    EXPECT_EQ(versionOf(testsupport::stormReadFile(kept, kChk).value_or(Bytes{})), versionOf(game));
    const testsupport::CommandResult listed = testsupport::runCommand({testsupport::cliPath(), "mpq", "list", kept.string()});
    EXPECT_NE(listed.output.find(" " + std::to_string(c.other.size()) + " "), std::string::npos) << listed.output;
    // The leading space matters: in "staredit\scenario.chk" a backslash stands before the file
    // name, so the game's own entry cannot satisfy this search.
    EXPECT_NE(listed.output.find(" scenario.chk\n"), std::string::npos) << listed.output;
    if (!c.other.empty()) {
      EXPECT_EQ(testsupport::stormReadFile(kept, "scenario.chk").value_or(Bytes{}), c.other);
    }
  }
}

TEST_F(Shrink, ManyMapsGoOnPastAFailureAndEndWithASummary) {
  const fs::path maps = dir / "maps";
  fs::create_directories(maps / "deeper");
  fs::copy_file(sample, maps / "a.scx");
  testsupport::writeFileBytes(maps / "b.scm", Bytes(100, 0x44));  // no archive
  testsupport::writeFileBytes(maps / "deeper" / "c.chk", shrinko2::makeSampleScenario());
  testsupport::writeFileBytes(maps / "notes.txt", Bytes(10, 'x'));  // not a map: not taken
  const fs::path outDir = dir / "out";
  // A folder and a single file are given together. They yield four maps: a.scx, b.scm and
  // deeper/c.chk from the folder, and the sample itself; b.scm fails, which leaves three saved.
  const testsupport::CommandResult r = shrink({"--out-dir", outDir.string(), maps.string(), sample.string()});
  // Status 9 stands apart from the statuses 1 to 6 expected of single maps: here one map failed
  // while the others were still saved.
  EXPECT_EQ(r.exitCode, 9) << r.output;
  EXPECT_TRUE(fs::exists(outDir / "a.scx"));
  // Output paths follow the place below the folder given, so maps/deeper/c.chk becomes
  // out/deeper/c.scx, while maps/a.scx lands directly in out.
  EXPECT_TRUE(fs::exists(outDir / "deeper" / "c.scx")) << "a bare scenario is saved as an archive, in its subfolder";
  EXPECT_TRUE(fs::exists(outDir / "sample.scx"));
  EXPECT_FALSE(fs::exists(outDir / "b.scm"));
  EXPECT_NE(r.output.find("3 saved, 1 failed"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("b.scm"), std::string::npos);

  const testsupport::CommandResult j = shrink({"--out-dir", (dir / "out2").string(), "--json", (maps / "a.scx").string(),
                                               sample.string()});
  ASSERT_EQ(j.exitCode, 0) << j.output;
  const nlohmann::json summary = nlohmann::json::parse(j.output, nullptr, false);
  ASSERT_TRUE(summary.is_object()) << j.output;
  EXPECT_EQ(summary["saved"], 2);
  EXPECT_EQ(summary["failed"], 0);
  // Since a.scx is a byte copy of the sample, the two inputs add up to exactly twice its size.
  EXPECT_EQ(summary["bytesBefore"], 2 * fs::file_size(sample));
  // Both maps are named a.scx and sample.scx: no clash. The same map named twice is shrunk once.
  const testsupport::CommandResult twice =
      shrink({"--out-dir", (dir / "out3").string(), sample.string(), sample.string()});
  EXPECT_EQ(twice.exitCode, 0) << twice.output;
  EXPECT_TRUE(fs::exists(dir / "out3" / "sample.scx"));
  // A second output with a number added would show that the repeated path had been taken as
  // another map with a clashing name.
  EXPECT_FALSE(fs::exists(dir / "out3" / "sample-2.scx"));
}

}  // namespace
