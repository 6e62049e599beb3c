// What users of a command line expect: --version and --help with the exit statuses, usage errors
// that exit 1 and name what was typed, choices in any letter case and spacing, '/' in archive
// names, --quiet and --verbose, a batch summary that tells its maps apart and lines up, with each
// map's warnings, and a single-map report that says what was chosen and where it went.
#include "cli/cli_fixture.h"

namespace clitest {
namespace {

// Terminal columns of a UTF-8 text, for the names these tests use: a Hangul syllable (three bytes
// led by 0xEA-0xED) takes two, any other character one.
std::size_t columns(const std::string& text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;
    width += (c >= 0xEA && c <= 0xED) ? 2 : 1;
  }
  return width;
}

TEST_F(Cli, VersionHelpAndUsageErrorsFollowTheConventions) {
  const testsupport::SplitResult version = run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(contains(version.out, "shrinko2 ")) << version.out;

  const testsupport::SplitResult help = run({"shrink", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(contains(help.out, "Exit status: 0 saved; 1 usage")) << help.out;
  EXPECT_TRUE(contains(help.out, "130 interrupted")) << help.out;

  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{"shrink"}, "shrink takes IN OUT"},
      {{"shrink", sample.string()}, "given 1 path"},
      {{"shrink", sample.string(), "o.scx", "--bogus"}, "--bogus"},
      {{"shrink", sample.string(), "o.scx", "--game-type", "team"}, "team"},
      {{"frobnicate"}, "frobnicate"},
      {{"mpq", "extract", sample.string(), kChk}, "--output"},
  };
  for (const Case& c : cases) {
    const testsupport::SplitResult r = run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args.back() << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, c.says)) << c.args.back() << "\n" << r.err;
    EXPECT_FALSE(contains(r.err, "paths is required")) << r.err;
  }
}

TEST_F(Cli, ChoicesIgnoreLetterCaseAndBlanksAndNamesTakeEitherSlash) {
  struct Case {
    std::vector<std::string> options;
    const char* gameType;
    const char* compat;
  };
  const std::vector<Case> cases = {
      {{"--game-type", "Melee"}, "melee", "broodwar"},
      {{"--game-type", "MELEE", "--compat", "Brood War"}, "melee", "broodwar"},
      {{"--game-type", "UMS", "--compat", "BroodWar"}, "ums", "broodwar"},
      {{"--file", "staredit/scenario.chk=Type2"}, "ums", "broodwar"},
      {{"--file", "staredit\\scenario.chk=type 2"}, "ums", "broodwar"},
      {{"--file", "STAREDIT/WAV/SAMPLE.WAV=Skip"}, "ums", "broodwar"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {sample.string(), (dir / "o.scx").string(), "--json", "--force"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const testsupport::SplitResult r = shrink(args);
    ASSERT_EQ(r.exitCode, 0) << c.options[1] << "\n" << r.err;
    const nlohmann::json j = parseJson(r.out);
    EXPECT_EQ(j["gameType"], c.gameType) << c.options[1];
    EXPECT_EQ(j["compatibility"], c.compat) << c.options[1];
    if (contains(c.options[1], "SAMPLE.WAV"))
      for (const auto& f : j["files"])
        if (f["kind"] == "sound") {
          EXPECT_EQ(f["added"], false);
        }
  }
  // mpq pack takes the same spellings.
  const fs::path chk = dir / "s.chk";
  testsupport::writeFileBytes(chk, shrinko2::makeSampleScenario());
  for (const char* choice : {"Type 2", "type2", "TYPE 2"}) {
    const fs::path packed = dir / "packed.scx";
    fs::remove(packed);
    const testsupport::SplitResult r =
        run({"mpq", "pack", packed.string(), std::string("staredit/scenario.chk=") + chk.string() + ":" + choice});
    ASSERT_EQ(r.exitCode, 0) << choice << "\n" << r.err;
    EXPECT_TRUE(contains(r.out, "(Type 2)")) << r.out;
    const testsupport::SplitResult listed = run({"mpq", "list", packed.string(), "--json"});
    EXPECT_EQ(parseJson(listed.out)["files"][0]["name"], kChk) << listed.out;
  }
}

TEST_F(Cli, QuietPrintsOnlyErrorsAndVerboseTellsEachMap) {
  const testsupport::SplitResult quiet = shrink({sample.string(), (dir / "q.scx").string(), "-q"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  const testsupport::SplitResult quietFail = shrink({(dir / "none.scx").string(), (dir / "q2.scx").string(), "-q"});
  EXPECT_EQ(quietFail.exitCode, 2);
  EXPECT_TRUE(contains(quietFail.err, "no such file"));

  const testsupport::SplitResult verbose =
      shrink({"--out-dir", (dir / "v").string(), sample.string(), "--verbose", "--jobs", "1"});
  EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
  EXPECT_TRUE(contains(verbose.err, "[1/1] " + sample.string() + " -> ")) << verbose.err;
}

TEST_F(Cli, TheBatchSummaryTellsMapsApartLinesUpAndCarriesWarnings) {
  const fs::path maps = dir / "maps";
  for (const char* folder : {"one", "two", "three"}) {
    fs::create_directories(maps / folder);
    fs::copy_file(sample, maps / folder / "basemap.scx");
  }
  fs::copy_file(sample, maps / "맵지도.scx");  // Korean name: two columns per character
  // A map whose sound cannot be read as a WAV: the save warns and keeps it.
  writeMap(maps / "badsound.scx",
           {{kChk, shrinko2::makeSampleScenario()}, {"staredit\\wav\\sample.wav", Bytes(300, 7)}}, true);

  const testsupport::SplitResult r = shrink({"--out-dir", (dir / "out").string(), maps.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> rows;
  for (std::size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
    rows.push_back(r.out.substr(start, end - start));
  // Each basemap.scx row names its own output, in the subfolder it came from.
  for (const char* name : {"one/basemap.scx ", "two/basemap.scx ", "three/basemap.scx "})
    EXPECT_TRUE(contains(r.out, name)) << name << "\n" << r.out;
  // Every result column starts at the same display column.
  std::set<std::size_t> resultColumns;
  for (const std::string& row : rows) {
    const std::size_t at = row.find(" ok (");
    if (at != std::string::npos) resultColumns.insert(columns(row.substr(0, at)));
  }
  EXPECT_EQ(resultColumns.size(), 1u) << r.out;
  EXPECT_TRUE(contains(r.out, "    warning: ")) << r.out;
  EXPECT_TRUE(contains(r.out, "Invalid WAV")) << r.out;

  const testsupport::SplitResult j = shrink({"--out-dir", (dir / "out2").string(), maps.string(), "--json"});
  const nlohmann::json summary = parseJson(j.out);
  ASSERT_TRUE(summary.is_object()) << j.out;
  bool warned = false;
  for (const auto& m : summary["maps"])
    if (contains(m["input"].get<std::string>(), "badsound")) warned = !m["warnings"].empty();
  EXPECT_TRUE(warned) << j.out;

  // An empty run says so and fails.
  fs::create_directories(dir / "nothing");
  const testsupport::SplitResult empty = shrink({"--out-dir", (dir / "out3").string(), (dir / "nothing").string()});
  EXPECT_EQ(empty.exitCode, 9);
  EXPECT_TRUE(contains(empty.err, "no maps")) << empty.err;
}

TEST_F(Cli, TheSingleMapReportSaysWhatWasChosenAndWhereItWent) {
  const fs::path out = dir / "out.scx";
  const testsupport::SplitResult r = shrink({sample.string(), out.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Map:           " + sample.string() + "\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Saved as:      " + out.string() + "\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Game type:     Use Map Settings (detected)\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Compatibility: Brood War\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Build mode:    32\n")) << r.out;
  EXPECT_TRUE(contains(r.out, " Type   Init Size New Size Comp Ratio Filename\nMapfile ")) << r.out;
  EXPECT_FALSE(contains(r.out, "\r")) << "the terminal gets plain line ends";
}

}  // namespace
}  // namespace clitest
