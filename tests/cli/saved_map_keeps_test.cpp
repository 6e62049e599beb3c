// A saved map keeps everything it needs: its scenario, every sound its triggers and briefings play
// (unless the user drops that sound by name), and a game version that loads it. Each row of the
// table is a small map made here, the choices given, and what the program must do with it: the
// exit status, what it says, and which files the output holds when read back with StormLib.
#include "cli/cli_fixture.h"

#include "scenario/chk_reader.h"
#include "scenario/scenario.h"
#include "scenario/trigger.h"
#include "support/chk_fixture.h"
#include "support/stormlib/stormlib_files.h"

#include <cstring>
#include <functional>
#include <optional>

namespace clitest {
namespace {

constexpr const char* kSound = "staredit\\wav\\sample.wav";

// The sample scenario with the body of each section named in `bodies` replaced (in place).
Bytes sampleWith(const std::vector<std::pair<std::string, Bytes>>& bodies) {
  Bytes chk;
  for (auto [id, body] : sectionsOf(shrinko2::makeSampleScenario())) {
    for (const auto& [replaced, with] : bodies)
      if (id == replaced) body = with;
    chk.insert(chk.end(), id.begin(), id.end());
    chkfixture::appendU32(chk, static_cast<std::uint32_t>(body.size()));
    chk.insert(chk.end(), body.begin(), body.end());
  }
  return chk;
}

// The sample's strings, string n at index n - 1. Its start trigger plays string 6 (the sound);
// string 5 is the text of its message.
std::vector<std::string> sampleStrings() {
  shrinko2::Scenario scenario;
  shrinko2::readScenario(scenario, shrinko2::makeSampleScenario());
  std::vector<std::string> strings;
  for (const auto& text : scenario.str.strings) strings.push_back(text.value_or(""));
  return strings;
}

Bytes sampleWithStrings(const std::function<void(std::vector<std::string>&)>& change) {
  std::vector<std::string> strings = sampleStrings();
  change(strings);
  return sampleWith({{"STR ", chkfixture::stringBody(strings)}});
}

// The sample as a melee map (no triggers, only start locations and neutral units) on `tileset`,
// with the default colour table: a map detection takes for a StarCraft melee map unless its
// tileset says otherwise.
Bytes meleeSampleOn(std::uint16_t tileset) {
  Bytes units;
  for (const auto& [id, body] : sectionsOf(shrinko2::makeSampleScenario())) {
    if (id != "UNIT") continue;
    for (std::size_t at = 0; at + 36 <= body.size(); at += 36) {
      const std::uint16_t type = static_cast<std::uint16_t>(body[at + 8] | body[at + 9] << 8);
      if (type == 214 || body[at + 16] > 7) units.insert(units.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
                                                         body.begin() + static_cast<std::ptrdiff_t>(at + 36));
    }
  }
  return sampleWith({{"UNIT", units}, {"TRIG", {}}, {"ERA ", chkfixture::u16s({tileset})}});
}

// The sample cut off in its last section: `missing` bytes of it are not in the file.
Bytes cutSample(std::size_t missing) {
  Bytes chk = shrinko2::makeSampleScenario();
  chk.resize(chk.size() - missing);
  return chk;
}

std::uint16_t versionOf(const Bytes& chk) {
  for (const auto& [id, body] : sectionsOf(chk))
    if (id == "VER " && body.size() >= 2) return static_cast<std::uint16_t>(body[0] | body[1] << 8);
  return 0;
}

struct Row {
  const char* item;
  // Makes the input in `dir`; returns its path. May add options and write the settings text.
  std::function<fs::path(const fs::path& dir, const Bytes& sound, std::vector<std::string>& args, std::string& ini)> make;
  int status;
  std::vector<std::string> says;     // on standard error
  std::vector<std::string> reports;  // on standard output
  std::vector<std::string> holds;    // files the output holds (no output when the status is not 0)
  std::vector<std::string> lacks;    // files it does not hold
  int version = 0;                   // the version of the saved scenario, when not 0
};

fs::path archiveOf(const fs::path& dir, const char* name, const std::vector<std::pair<std::string, Bytes>>& files,
                   bool listfile) {
  const fs::path path = dir / name;
  writeMap(path, files, listfile);
  return path;
}

fs::path bare(const fs::path& dir, const char* name, const Bytes& chk) {
  const fs::path path = dir / name;
  testsupport::writeFileBytes(path, chk);
  return path;
}

TEST_F(Cli, ASavedMapKeepsWhatItNeeds) {
  const std::optional<Bytes> soundBytes = testsupport::stormReadFile(sample, kSound);
  ASSERT_TRUE(soundBytes) << "the sample holds its sound";
  const std::string tabName = "staredit\\wav\\tab\tsound.wav";
  const std::vector<Row> rows = {
      // 1: the settings take the words --file takes; a word that is no value of its key is refused.
      {"1 settings in words",
       [&](const fs::path& d, const Bytes& wav, auto&, std::string& ini) {
         ini = "[Defaults]\nchk=Type 2\nwav=LOW\n";
         return archiveOf(d, "words.scx", {{kChk, shrinko2::makeSampleScenario()}, {kSound, wav}}, false);
       },
       0, {}, {}, {kChk, kSound}, {}},
      {"1 a settings value that is no choice",
       [&](const fs::path&, const Bytes&, auto&, std::string& ini) {
         ini = "[Defaults]\nwav=loud\n";
         return fs::path(sample);
       },
       1, {"wav=loud", "0-4 or skip, none, low, medium, high", "settings.ini"}, {}, {}, {}},
      {"1 settings leaving the scenario out",
       [&](const fs::path&, const Bytes&, auto&, std::string& ini) {
         ini = "[Defaults]\nchk=skip\n";
         return fs::path(sample);
       },
       1, {"chk=skip", "the scenario cannot be left out"}, {}, {}, {}},
      {"1 --file leaving the scenario out",
       [&](const fs::path&, const Bytes&, std::vector<std::string>& args, auto&) {
         args = {"--file", "STAREDIT/Scenario.chk=skip"};
         return fs::path(sample);
       },
       1, {"cannot be left out"}, {}, {}, {}},
      // The invariant: a played sound is left out only when dropped by name.
      {"invariant: a played sound left out by the wav setting",
       [&](const fs::path&, const Bytes&, auto&, std::string& ini) {
         ini = "[Defaults]\nwav=skip\n";
         return fs::path(sample);
       },
       7, {"would lose", "staredit\\wav\\sample.wav (played by 1 trigger"}, {}, {}, {}},
      {"invariant: a played sound dropped by name",
       [&](const fs::path&, const Bytes&, std::vector<std::string>& args, auto&) {
         args = {"--file", "staredit/wav/SAMPLE.wav=skip"};
         return fs::path(sample);
       },
       0, {}, {}, {kChk}, {kSound}},
      // 2: no listfile; the first string naming the sound is an unplayed one in lower case, the
      // played one is in capitals.
      {"2 a played sound named in other letter case",
       [&](const fs::path& d, const Bytes& wav, auto&, auto&) {
         const Bytes chk = sampleWithStrings([](std::vector<std::string>& s) {
           s[4] = "staredit\\wav\\sample.wav";
           s[5] = "STAREDIT\\WAV\\SAMPLE.WAV";
         });
         return archiveOf(d, "case.scx", {{kChk, chk}, {kSound, wav}}, false);
       },
       0, {}, {}, {kChk, kSound}, {}},
      // 4: a tab in a played sound's name is part of the name; the report escapes it.
      {"4 a played sound with a tab in its name",
       [&](const fs::path& d, const Bytes& wav, auto&, auto&) {
         const Bytes chk = sampleWithStrings([&](std::vector<std::string>& s) { s[5] = tabName; });
         return archiveOf(d, "tab.scx", {{kChk, chk}, {tabName, wav}}, false);
       },
       0, {}, {"staredit\\wav\\tab\\tsound.wav"}, {kChk, tabName}, {}},
      {"4 a --listfile naming a file with a tab, and a choice for it",
       [&](const fs::path& d, const Bytes&, std::vector<std::string>& args, auto&) {
         const std::string name = "extra\tdata.bin";
         testsupport::writeFileBytes(d / "names.txt", Bytes(name.begin(), name.end()));
         args = {"--listfile", (d / "names.txt").string(), "--file", name + "=type2"};
         return archiveOf(d, "tablist.scx", {{kChk, shrinko2::makeSampleScenario()}, {name, Bytes(700, 9)}}, false);
       },
       0, {}, {"extra\\tdata.bin"}, {kChk, "extra\tdata.bin"}, {}},
      // 5: the advice for unknown files says what each way does, and each does it.
      {"5 unknown files: the advice",
       [&](const fs::path& d, const Bytes&, auto&, auto&) {
         return archiveOf(d, "unknown.scx", {{kChk, shrinko2::makeSampleScenario()}, {"extra.bin", Bytes(900, 3)}},
                          false);
       },
       3, {"--listfile FILE", "--file NAME=", "left out by default", "--drop-unknown"}, {}, {}, {}},
      {"5 named and given a choice: kept",
       [&](const fs::path& d, const Bytes&, std::vector<std::string>& args, auto&) {
         testsupport::writeFileBytes(d / "extra.txt", {'e', 'x', 't', 'r', 'a', '.', 'b', 'i', 'n'});
         args = {"--listfile", (d / "extra.txt").string(), "--file", "extra.bin=type1"};
         return archiveOf(d, "unknown.scx", {{kChk, shrinko2::makeSampleScenario()}, {"extra.bin", Bytes(900, 3)}},
                          false);
       },
       0, {}, {}, {kChk, "extra.bin"}, {}},
      {"5 named only: left out by default, as the advice says",
       [&](const fs::path& d, const Bytes&, std::vector<std::string>& args, auto&) {
         testsupport::writeFileBytes(d / "extra.txt", {'e', 'x', 't', 'r', 'a', '.', 'b', 'i', 'n'});
         args = {"--listfile", (d / "extra.txt").string()};
         return archiveOf(d, "unknown.scx", {{kChk, shrinko2::makeSampleScenario()}, {"extra.bin", Bytes(900, 3)}},
                          false);
       },
       0, {}, {}, {kChk}, {"extra.bin"}},
      {"5 --drop-unknown: left out",
       [&](const fs::path& d, const Bytes&, std::vector<std::string>& args, auto&) {
         args = {"--drop-unknown"};
         return archiveOf(d, "unknown.scx", {{kChk, shrinko2::makeSampleScenario()}, {"extra.bin", Bytes(900, 3)}},
                          false);
       },
       0, {}, {}, {kChk}, {"extra.bin"}},
      // 6: a melee map on a Brood War tileset is saved for Brood War (version 205); on Jungle for
      // StarCraft (59); a StarCraft build of the first is refused.
      {"6 melee on Desert: Brood War",
       [&](const fs::path& d, const Bytes&, auto&, auto&) { return bare(d, "desert.chk", meleeSampleOn(5)); }, 0,
       {}, {"Compatibility: Brood War"}, {kChk}, {}, 205},
      {"6 melee on Twilight, StarCraft asked for: refused",
       [&](const fs::path& d, const Bytes&, std::vector<std::string>& args, auto&) {
         args = {"--compat", "starcraft"};
         return bare(d, "twilight.chk", meleeSampleOn(7));
       },
       4, {"cannot be saved as melee for starcraft"}, {}, {}, {}},
      {"6 melee on Jungle: StarCraft",
       [&](const fs::path& d, const Bytes&, auto&, auto&) { return bare(d, "jungle.chk", meleeSampleOn(4)); }, 0,
       {}, {"Compatibility: StarCraft"}, {kChk}, {}, 59},
      // 7: a cut-off scenario, bare or in an archive, is saved with a warning saying where.
      {"7 a cut-off bare scenario",
       [&](const fs::path& d, const Bytes&, auto&, auto&) { return bare(d, "cut.chk", cutSample(100)); }, 0,
       {"is cut off", "\"TECx\"", "but the file holds"}, {"is cut off"}, {kChk}, {}},
      {"7 a cut-off scenario in an archive",
       [&](const fs::path& d, const Bytes& wav, auto&, auto&) {
         return archiveOf(d, "cut.scx", {{kChk, cutSample(10)}, {kSound, wav}}, true);
       },
       0, {"is cut off", "\"TECx\"", "(10 missing)"}, {}, {kChk, kSound}, {}},
  };

  int n = 0;
  for (const Row& row : rows) {
    const fs::path d = dir / ("row" + std::to_string(++n));
    fs::create_directories(d);
    std::vector<std::string> args;
    std::string ini;
    const fs::path in = row.make(d, *soundBytes, args, ini);
    const fs::path ownSettings = d / "settings.ini";
    testsupport::writeFileBytes(ownSettings, Bytes(ini.begin(), ini.end()));
    const fs::path out = d / "out.scx";
    std::vector<std::string> argv = {testsupport::cliPath(), "shrink", in.string(), out.string(), "--settings",
                                     ownSettings.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const testsupport::SplitResult r = testsupport::runSplit(argv);
    EXPECT_EQ(r.exitCode, row.status) << row.item << "\n" << r.err;
    for (const std::string& part : row.says) EXPECT_TRUE(contains(r.err, part)) << row.item << ": \"" << part << "\" not in\n" << r.err;
    for (const std::string& part : row.reports) EXPECT_TRUE(contains(r.out, part)) << row.item << ": \"" << part << "\" not in\n" << r.out;
    if (row.status != 0) {
      EXPECT_FALSE(fs::exists(out)) << row.item << ": a failed save wrote its output";
      continue;
    }
    for (const std::string& name : row.holds)
      EXPECT_TRUE(testsupport::stormReadFile(out, name)) << row.item << ": the output lacks " << name;
    for (const std::string& name : row.lacks)
      EXPECT_FALSE(testsupport::stormReadFile(out, name)) << row.item << ": the output holds " << name;
    if (row.version) {
      EXPECT_EQ(versionOf(testsupport::stormScenario(out)), row.version) << row.item;
    }
  }
}

// The cut is a warning of the JSON too, and a tab of a name is a JSON escape there.
TEST_F(Cli, WarningsAndNamesReachTheJson) {
  const Bytes chk = sampleWithStrings([](std::vector<std::string>& s) { s[5] = "wav\\a\tb.wav"; });
  const std::optional<Bytes> wav = testsupport::stormReadFile(sample, kSound);
  ASSERT_TRUE(wav);
  Bytes cut = chk;
  cut.resize(cut.size() - 20);
  const fs::path in = dir / "in.scx";
  writeMap(in, {{kChk, cut}, {"wav\\a\tb.wav", *wav}}, false);
  const testsupport::SplitResult r = shrink({in.string(), (dir / "out.scx").string(), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "\"wav\\\\a\\tb.wav\"")) << "a tab in a JSON string is \\t:\n" << r.out;
  const nlohmann::json j = parseJson(r.out);
  ASSERT_TRUE(j.is_object()) << r.out;
  bool cutSaid = false;
  for (const auto& w : j["warnings"]) cutSaid = cutSaid || contains(w.get<std::string>(), "(20 missing)");
  EXPECT_TRUE(cutSaid) << j["warnings"];
  bool soundKept = false;
  for (const auto& f : j["files"]) soundKept = soundKept || (f["name"] == "wav\\a\tb.wav" && f["added"] == true);
  EXPECT_TRUE(soundKept) << j["files"];
}

// Errors are never quiet: under -q a batch still prints one line for each map that failed.
TEST_F(Cli, AQuietBatchStillSaysWhichMapsFailed) {
  const fs::path maps = dir / "maps";
  fs::create_directories(maps);
  testsupport::writeFileBytes(maps / "broken1.scm", Bytes(3000, 0x42));
  testsupport::writeFileBytes(maps / "broken2.scx", Bytes(100, 0));
  fs::copy_file(sample, maps / "good.scx");
  const testsupport::SplitResult r = shrink({"--out-dir", (dir / "out").string(), maps.string(), "-q", "--jobs", "1"});
  EXPECT_EQ(r.exitCode, 9);
  EXPECT_EQ(r.out, "");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < r.err.size();) {
    const std::size_t end = r.err.find('\n', at);
    lines.push_back(r.err.substr(at, end - at));
    at = end == std::string::npos ? r.err.size() : end + 1;
  }
  ASSERT_EQ(lines.size(), 2u) << r.err;
  EXPECT_TRUE(contains(lines[0], "broken1.scm")) << lines[0];
  EXPECT_TRUE(contains(lines[1], "broken2.scx")) << lines[1];
}

}  // namespace
}  // namespace clitest
