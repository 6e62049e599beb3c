// Failures are reported as what they are: an unreadable input says what is wrong with it (exit
// 2), a scenario without what every map needs is refused, OUT's extension fits what is written,
// a missing file named by an option is an error, a write failure gives its cause, --json always
// prints one document, and chk info / chk detect agree with shrink.
#include "cli/cli_fixture.h"

#include <unistd.h>

namespace clitest {
namespace {

// Makes one file for each kind of bad input, then puts them through the same shrink command one by
// one. The extension matters as much as the contents: the same text must be called no archive as
// .scx and no scenario as .chk. missing.scx is the one listed input that is never created.
TEST_F(Cli, AnUnreadableInputSaysWhatIsWrongAndExits2) {
  const fs::path out = dir / "out.scx";
  const Bytes sampleBytes = testsupport::readFileBytes(sample);
  fs::create_directories(dir / "folder.scx");
  testsupport::writeFileBytes(dir / "empty.scx", {});
  testsupport::writeFileBytes(dir / "empty.chk", {});
  const std::string text = "This is a text file, not a map.\n";
  testsupport::writeFileBytes(dir / "text.scx", Bytes(text.begin(), text.end()));
  testsupport::writeFileBytes(dir / "text.chk", Bytes(text.begin(), text.end()));
  Bytes noise(5000);
  // The multiplier scatters the index, and the cast keeps bits 13 to 20 of the product: i = 0
  // gives 0 and i = 1 gives 187. The bytes are the same on each run, so a failure can be repeated.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  testsupport::writeFileBytes(dir / "random.chk", noise);
  testsupport::writeFileBytes(dir / "archive.chk", sampleBytes);
  // The first bytes of an archive: its header is there, its tables are not.
  const fs::path shared = testsupport::sharedMaps({".scx"}).empty() ? sample : testsupport::sharedMaps({".scx"}).front();
  Bytes head = testsupport::readFileBytes(shared);
  // Half the file or 10000 bytes, whichever is less, so the copy is never longer than the map:
  // 12000 bytes become 6000, and 30000 become 10000.
  head.resize(std::min<std::size_t>(head.size() / 2, 10000));
  testsupport::writeFileBytes(dir / "cut.scx", head);

  struct Case {
    const char* input;
    const char* says;
  };
  const Case cases[] = {
      {"missing.scx", "no such file"},
      {"folder.scx", "it is a folder"},
      {"empty.scx", "the file is empty"},
      {"empty.chk", "the file is empty"},
      {"text.scx", "not an MPQ archive"},
      {"text.chk", "not a scenario"},
      {"random.chk", "not a scenario"},
      {"archive.chk", "it is an MPQ archive, not a bare scenario"},
      {"cut.scx", "cannot read"},
  };
  for (const Case& c : cases) {
    // All cases aim at the same out, which is never cleared, so a file left by one case would also
    // trip the check in those after it.
    const testsupport::SplitResult r = shrink({(dir / c.input).string(), out.string()});
    EXPECT_EQ(r.exitCode, 2) << c.input << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, c.says)) << c.input << "\n" << r.err;
    EXPECT_FALSE(contains(r.err, "version 0")) << c.input << "\n" << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.input;
  }
}

// The sections every version of the game needs: without one the map is refused (exit 2, the
// section named); the sections bw-chk also requires that a rebuild can make (forces, scenario
// properties, strings, units, doodads) are written even when the map had none, and bw-chk
// accepts the result.
TEST_F(Cli, AScenarioWithoutWhatEveryMapNeedsIsRefusedAndNamed) {
  const fs::path out = dir / "out.scx";
  struct Case {
    std::string id;
    const char* says;
  };
  // Section ids are four characters long, so the short ones end in a space.
  const Case refused[] = {{"VER ", "VER (format version)"}, {"VCOD", "VCOD (verification code)"},
                          {"OWNR", "OWNR (player slots)"},  {"ERA ", "ERA (tileset)"},
                          {"DIM ", "DIM (dimensions)"},     {"SIDE", "SIDE (player races)"},
                          {"MTXM", "MTXM (terrain)"}};
  for (const Case& c : refused) {
    const fs::path chk = dir / "cut.chk";
    testsupport::writeFileBytes(chk, sampleWithout(c.id));
    const testsupport::SplitResult r = shrink({chk.string(), out.string()});
    EXPECT_EQ(r.exitCode, 2) << c.id << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, c.says)) << c.id << "\n" << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.id;
    // chk detect agrees: it offers no build for it.
    const testsupport::SplitResult detect = run({"chk", "detect", chk.string()});
    // The same refusal has two statuses: shrink answers 2 above, chk detect answers 1.
    EXPECT_EQ(detect.exitCode, 1) << c.id << "\n" << detect.out;
    EXPECT_TRUE(contains(detect.err, c.says)) << c.id << "\n" << detect.err;
  }

  // The first 500 bytes of a scenario: refused, never a 0x0 map.
  Bytes cut = shrinko2::makeSampleScenario();
  cut.resize(500);
  testsupport::writeFileBytes(dir / "first500.chk", cut);
  const testsupport::SplitResult first500 = shrink({(dir / "first500.chk").string(), out.string()});
  EXPECT_EQ(first500.exitCode, 2) << first500.err;
  EXPECT_TRUE(contains(first500.err, "MTXM (terrain)")) << first500.err;
  EXPECT_FALSE(fs::exists(out));

  // Skipping here rather than at the top lets the refusals above run on a machine without node.
  if (!testsupport::nodeOraclesAvailable()) GTEST_SKIP() << "node oracles are not installed: run scripts/setup.sh";
  for (const char* id : {"FORC", "SPRP", "STR ", "UNIT", "THG2"}) {
    const fs::path chk = dir / "without.chk";
    testsupport::writeFileBytes(chk, sampleWithout(id));
    for (const char* gameType : {"melee", "ums"}) {
      // out serves all ten rounds, five sections by two game types, so it is cleared first;
      // otherwise the map extracted below might be from the round before. rebuilt.chk is cleared
      // for the same reason.
      fs::remove(out);
      const testsupport::SplitResult r = shrink({chk.string(), out.string(), "--game-type", gameType});
      ASSERT_EQ(r.exitCode, 0) << id << " " << gameType << "\n" << r.err;
      const fs::path rebuilt = dir / "rebuilt.chk";
      fs::remove(rebuilt);
      ASSERT_EQ(run({"mpq", "extract", out.string(), kChk, "-o", rebuilt.string()}).exitCode, 0);
      const testsupport::CommandResult oracle = testsupport::runNodeOracle("bw_chk_validate.js", {rebuilt.string()});
      EXPECT_EQ(oracle.exitCode, 0) << id << " " << gameType << "\n" << oracle.output;
    }
  }
}

// The scenario is the same in each run and only the output name or the flag varies, so a refusal
// can only come from the name. The refused run has to come before the forced one, because the
// forced one creates the out.chk whose absence is checked.
TEST_F(Cli, OutMustEndAsAMapArchiveUnlessForced) {
  const fs::path chk = dir / "in.chk";
  testsupport::writeFileBytes(chk, shrinko2::makeSampleScenario());
  const testsupport::SplitResult refused = shrink({chk.string(), (dir / "out.chk").string()});
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_TRUE(contains(refused.err, "does not end in .scx or .scm")) << refused.err;
  EXPECT_FALSE(fs::exists(dir / "out.chk"));
  const testsupport::SplitResult forced = shrink({chk.string(), (dir / "out.chk").string(), "--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  // Upper-case extensions are map archives too.
  EXPECT_EQ(shrink({chk.string(), (dir / "OUT.SCM").string()}).exitCode, 0);
}

// Runs commands that are fine but for their last argument, a path that is absent or is a folder.
// The message must hold both the option or the cause and the file's own name, so the user can tell
// which path is wrong.
TEST_F(Cli, AFileAnOptionNamesMustBeThere) {
  const fs::path out = dir / "out.scx";
  fs::create_directories(dir / "folder");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // The bad path has to stay last in each list, because the loop takes args.back() as the file the
  // message must name.
  const std::vector<Case> cases = {
      {{"shrink", sample.string(), out.string(), "--listfile", (dir / "none.txt").string()}, "--listfile"},
      {{"shrink", sample.string(), out.string(), "--listfile", (dir / "folder").string()}, "it is a folder"},
      {{"shrink", sample.string(), out.string(), "--settings", (dir / "none.ini").string()}, "--settings"},
      {{"shrink", "--out-dir", (dir / "o").string(), sample.string(), "--listfile", (dir / "none.txt").string()},
       "--listfile"},
      {{"mpq", "list", sample.string(), "--listfile", (dir / "none.txt").string()}, "--listfile"},
  };
  for (const Case& c : cases) {
    const testsupport::SplitResult r = run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args.back() << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    EXPECT_TRUE(contains(r.err, fs::path(c.args.back()).filename().string())) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

// First tries a folder that was never made, then one that exists but refuses new entries. The
// second part runs shrink as another user, since root is not held back by permission bits. Its
// setup order matters: the file is copied in and opened up before the folder is locked.
TEST_F(Cli, AWriteFailureGivesItsCauseAndMentionsAKeptFileOnlyWhenThereWasOne) {
  const fs::path out = dir / "nowhere" / "out.scx";
  const testsupport::SplitResult missing = shrink({sample.string(), out.string()});
  EXPECT_EQ(missing.exitCode, 6) << missing.err;
  EXPECT_TRUE(contains(missing.err, "the folder does not exist")) << missing.err;
  EXPECT_FALSE(contains(missing.err, "left as it")) << missing.err;

  // A read-only folder, as a user who cannot write there sees it.
  const fs::path locked = dir / "locked";
  fs::create_directories(locked);
  // Mode 0755: the other user must be able to pass through the temporary folder to reach anything
  // inside it. The sample and the settings then get the read bit for others, because shrink reads
  // both as that user.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(sample, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  fs::copy_file(sample, locked / "there.scx");
  fs::permissions(locked / "there.scx", fs::perms::all);  // the file itself may be written
  // Mode 0555. Creating, renaming or deleting an entry needs write permission on the folder, so no
  // new file can be made beside the output, even though there.scx may itself be written.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                              fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec);
  // existed says whether the output is there before the run, and so whether the message must say
  // it was left.
  struct Case {
    const char* name;
    fs::path out;
    bool existed;
  };
  const Case cases[] = {{"new file in a read-only folder", locked / "new.scx", false},
                        {"existing file in a read-only folder", locked / "there.scx", true}};
  for (const Case& c : cases) {
    bool possible = true;
    // possible has to be read before the result: when the run could not take place, its exit
    // status says nothing about shrink.
    const testsupport::SplitResult r = testsupport::runUnprivileged(
        {testsupport::cliPath(), "shrink", sample.string(), c.out.string(), "--force", "--settings", settings.string()},
        possible);
    if (!possible) GTEST_SKIP() << "cannot run as an unprivileged user here (setpriv missing)";
    EXPECT_EQ(r.exitCode, 6) << c.name << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, "permission denied")) << c.name << "\n" << r.err;
    EXPECT_EQ(contains(r.err, "left as it is"), c.existed) << c.name << "\n" << r.err;
    const std::string once = "permission denied";
    // First and last position agree when the words occur once: in "a: permission denied:
    // permission denied" they are 3 and 22. They would also agree on finding nothing, which the
    // earlier check on the same words rules out.
    EXPECT_EQ(r.err.find(once), r.err.rfind(once)) << "the cause is said once\n" << r.err;
  }
  // Deleting a folder's contents needs write permission on it, so the owner gets that right back
  // to let the temporary folder be cleaned up.
  fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(Cli, JsonIsOneValidDocumentWhateverHappens) {
  // A failing map.
  const testsupport::SplitResult failed = shrink({(dir / "none.scx").string(), (dir / "o.scx").string(), "--json"});
  EXPECT_EQ(failed.exitCode, 2);
  const nlohmann::json one = parseJson(failed.out);
  // Indexing a const json value that is no object throws, so the test stops here and shows the raw
  // output instead.
  ASSERT_TRUE(one.is_object()) << failed.out;
  EXPECT_EQ(one["ok"], false);
  EXPECT_EQ(one["status"], 2);
  EXPECT_TRUE(contains(one["error"].get<std::string>(), "no such file"));

  // A usage error.
  const testsupport::SplitResult usage = shrink({sample.string(), "--json", "--no-such-option"});
  EXPECT_EQ(usage.exitCode, 1);
  EXPECT_TRUE(parseJson(usage.out).is_object()) << usage.out;

  // A file name that is not UTF-8, in a batch that also saves a map.
  const fs::path maps = dir / "maps";
  fs::create_directories(maps);
  // The bytes 0xFF and 0xFE never occur in UTF-8, while JSON text must be valid UTF-8, so the name
  // cannot be copied into the document as it is. The dash also ends the escape: a hex digit right
  // after \xfe would be read as part of it.
  fs::copy_file(sample, maps / "\xff\xfe-map.scx");
  fs::copy_file(sample, maps / "plain.scx");
  const testsupport::SplitResult batch = shrink({"--out-dir", (dir / "out").string(), maps.string(), "--json"});
  EXPECT_EQ(batch.exitCode, 0) << batch.err;
  const nlohmann::json summary = parseJson(batch.out);
  ASSERT_TRUE(summary.is_object()) << batch.out;
  EXPECT_EQ(summary["saved"], 2);
  const testsupport::SplitResult single =
      shrink({(maps / "\xff\xfe-map.scx").string(), (dir / "\xff-out.scx").string(), "--json"});
  EXPECT_EQ(single.exitCode, 0) << single.err;
  EXPECT_TRUE(parseJson(single.out).is_object()) << single.out;
}

TEST_F(Cli, ChkInfoAndDetectTellAnArchiveAFolderAndAScenarioApart) {
  fs::create_directories(dir / "folder.chk");
  const std::string text = "hello\n";
  testsupport::writeFileBytes(dir / "text.chk", Bytes(text.begin(), text.end()));
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // The loop prints args[1] and args[2], the subcommand and the path, so each list needs at least
  // three entries.
  const std::vector<Case> cases = {
      {{"chk", "info", sample.string()}, "MPQ archive"},
      {{"chk", "detect", sample.string()}, "MPQ archive"},
      {{"chk", "info", (dir / "folder.chk").string()}, "it is a folder"},
      {{"chk", "detect", (dir / "folder.chk").string()}, "it is a folder"},
      {{"chk", "detect", (dir / "text.chk").string()}, "not a scenario"},
  };
  for (const Case& c : cases) {
    const testsupport::SplitResult r = run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[1] << " " << c.args[2] << "\n" << r.out;
    EXPECT_TRUE(contains(r.err, c.says)) << c.args[1] << " " << c.args[2] << "\n" << r.err;
    // On Linux a folder can be opened for reading and only the read itself fails; libstdc++ then
    // throws an error whose text holds this class name. Such raw library text must not reach the
    // user.
    EXPECT_FALSE(contains(r.err, "basic_filebuf")) << r.err;
  }
  // shrink refuses the text file too: the two agree.
  EXPECT_EQ(shrink({(dir / "text.chk").string(), (dir / "o.scx").string()}).exitCode, 2);
}

}  // namespace
}  // namespace clitest
