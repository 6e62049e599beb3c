// What a user of gzip, xz or zstd expects of the command line, and of a tool installed like any
// other: the settings in the user's configuration folder, "-" and --stdout, --dry-run, one choice
// for every sound or other file, suggestions for what was mistyped, batches that mirror their
// folders and can be run again, messages that say what is allowed, and an honest Ctrl-C summary.
#include "cli/cli_fixture.h"

#include <csignal>
#include <map>
#include <set>

namespace clitest {
namespace {

// The sample scenario with its "VER " set to `version`.
Bytes sampleOfVersion(std::uint16_t version) {
  Bytes chk = shrinko2::makeSampleScenario();
  for (std::size_t pos = 0; pos + 8 <= chk.size();) {
    std::uint32_t length;
    std::memcpy(&length, chk.data() + pos + 4, 4);
    if (std::memcmp(chk.data() + pos, "VER ", 4) == 0) std::memcpy(chk.data() + pos + 8, &version, 2);
    pos += 8 + length;
  }
  return chk;
}

// Runs the program under the shell, for redirections: `script` is the shell text, in which "$0"
// is the program and "$1", "$2", ... are `args`.
testsupport::SplitResult runShell(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/bin/sh", "-c", script, testsupport::cliPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::runSplit(argv);
}

// Every regular file below `folder`, by its path relative to it, with its bytes.
std::map<std::string, Bytes> filesBelow(const fs::path& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(folder).generic_string()] = testsupport::readFileBytes(entry.path());
  return files;
}

TEST_F(Cli, TheSettingsLiveInTheUsersConfigurationFolder) {
  // A settings file with a value its key does not take: the refusal names the file that was read.
  const std::string text = "[Defaults]\nwav=banana\n";
  const Bytes bad(text.begin(), text.end());
  const fs::path conf = dir / "conf", home = dir / "home";
  fs::create_directories(conf / "shrinko2");
  fs::create_directories(home / ".config" / "shrinko2");
  testsupport::writeFileBytes(conf / "shrinko2" / "Shrinko2.ini", bad);
  testsupport::writeFileBytes(home / ".config" / "shrinko2" / "Shrinko2.ini", bad);
  struct Case {
    std::vector<std::string> environment;
    fs::path read;
  };
  const std::vector<Case> cases = {
      {{"XDG_CONFIG_HOME=" + conf.string(), "HOME=" + home.string()}, conf / "shrinko2" / "Shrinko2.ini"},
      {{"-u", "XDG_CONFIG_HOME", "HOME=" + home.string()}, home / ".config" / "shrinko2" / "Shrinko2.ini"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"env"};
    argv.insert(argv.end(), c.environment.begin(), c.environment.end());
    for (const std::string& a : {testsupport::cliPath(), std::string("shrink"), sample.string(), (dir / "o.scx").string(), std::string("-f")})
      argv.push_back(a);
    const testsupport::SplitResult r = testsupport::runSplit(argv);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(contains(r.err, c.read.string())) << r.err;
  }

  // No file there: every setting at its default, and shrink writes none.
  const fs::path fresh = dir / "fresh";
  const testsupport::SplitResult r = testsupport::runSplit(
      {"env", "XDG_CONFIG_HOME=" + fresh.string(), testsupport::cliPath(), "shrink", sample.string(), (dir / "o.scx").string(), "-f"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(fresh));

  const testsupport::SplitResult help = run({"shrink", "--help"});
  EXPECT_TRUE(contains(help.out, "~/.config/shrinko2/Shrinko2.ini")) << help.out;
  EXPECT_TRUE(contains(help.out, "Build modes")) << help.out;
}

TEST_F(Cli, MistypedWordsGetASuggestionAndRefusalsListWhatIsAllowed) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> says;
  };
  const std::string out = (dir / "o.scx").string();
  const std::vector<Case> cases = {
      {{"shrink", sample.string(), out, "--forse"}, {"--forse", "did you mean --force?"}},
      {{"shrink", sample.string(), out, "--dry-rn"}, {"did you mean --dry-run?"}},
      {{"shrnk", sample.string(), out}, {"did you mean shrink?"}},
      {{"mpq", "lst", sample.string()}, {"unknown command \"mpq lst\"", "list, extract, pack", "did you mean list?"}},
      {{"shrink", sample.string(), out, "--game-type", "mele"}, {"choices: melee, ums", "did you mean melee?"}},
      {{"shrink", sample.string(), out, "--sounds", "hihg"}, {"low, medium, high, keep, none", "did you mean high?"}},
      {{"shrink", sample.string(), out, "--others", "type3"}, {"type1, type2, none, skip"}},
      {{"mpq", "pack", out, "a=" + sample.string() + ":ultra"}, {"unknown choice \"ultra\"", "Type 2"}},
      {{"chk", "info", (dir / "defaults.ini").string()}, {"not a scenario"}},
      {{"sample", (dir / "x.txt").string()}, {"must end in .chk"}},
      {{"mpq", "list", (dir / "nothere.scx").string()}, {"no such file"}},
      {{"mpq", "list", dir.path().string()}, {"it is a folder"}},
  };
  testsupport::writeFileBytes(dir / "defaults.ini", Bytes(40, 'x'));  // text, no scenario
  for (const Case& c : cases) {
    const testsupport::SplitResult r = run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0] << " " << c.args.back() << "\n" << r.err;
    for (const std::string& part : c.says) EXPECT_TRUE(contains(r.err, part)) << part << "\n" << r.err;
  }
  EXPECT_FALSE(fs::exists(dir / "x.txt"));
  testsupport::writeFileBytes(dir / "defaults.ini", {});

  // A melee map of version 59 is not for Brood War: the refusal names what it may be.
  const fs::path v59 = dir / "v59.chk";
  testsupport::writeFileBytes(v59, sampleOfVersion(59));
  const testsupport::SplitResult refused = shrink({v59.string(), out, "--game-type", "melee", "--compat", "broodwar"});
  EXPECT_EQ(refused.exitCode, 4) << refused.err;
  EXPECT_TRUE(contains(refused.err, "(allowed: starcraft, both)")) << refused.err;
}

TEST_F(Cli, TheReportsWordsAreTakenAsWrittenAndAKeptScenarioHasNoBuildNumber) {
  const std::string out = (dir / "o.scx").string();
  const testsupport::SplitResult r =
      shrink({sample.string(), out, "--game-type", "Use Map Settings", "--compat", "Brood War"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Game type:     Use Map Settings\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Compatibility: Brood War\n")) << r.out;

  const testsupport::SplitResult kept = shrink({sample.string(), out, "--force", "--keep-scenario"});
  ASSERT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_TRUE(contains(kept.out, "Build mode:    kept\n")) << kept.out;
}

TEST_F(Cli, AMissingOutputFolderIsReportedBeforeAnyWork) {
  const testsupport::SplitResult r = shrink({sample.string(), (dir / "nowhere" / "o.scx").string(), "--verbose"});
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_TRUE(contains(r.err, "the folder does not exist")) << r.err;
  EXPECT_FALSE(contains(r.err, "Map opened")) << "the map was opened first:\n" << r.err;
}

TEST_F(Cli, StandardInputAndOutputCarryTheSameMapAsFiles) {
  const fs::path viaFiles = dir / "files.scx";
  ASSERT_EQ(shrink({sample.string(), viaFiles.string()}).exitCode, 0);
  const Bytes expected = testsupport::readFileBytes(viaFiles);
  const std::string settingsPath = settings.string();

  struct Case {
    const char* name;
    std::string script;  // "$1" the sample, "$2" the settings, "$3" a file to write
    bool outputOnStdout;
  };
  const std::vector<Case> cases = {
      {"-c IN > OUT", "\"$0\" shrink -c \"$1\" --settings \"$2\" > \"$3\"", true},
      {"IN - > OUT", "\"$0\" shrink \"$1\" - --settings \"$2\" > \"$3\"", true},
      {"- OUT < IN", "\"$0\" shrink - \"$3\" --settings \"$2\" < \"$1\"", false},
      {"- - < IN > OUT", "\"$0\" shrink - - --settings \"$2\" < \"$1\" > \"$3\"", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path out = dir / ("piped" + std::to_string(n++) + ".scx");
    const testsupport::SplitResult r = runShell(c.script, {sample.string(), settingsPath, out.string()});
    ASSERT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
    EXPECT_EQ(testsupport::readFileBytes(out), expected) << c.name;
    // With the map on standard output, the report goes to standard error.
    EXPECT_TRUE(contains(c.outputOnStdout ? r.err : r.out, "Build mode:")) << c.name << "\n" << r.err;
  }

  // A bare scenario read from standard input; an empty standard input; a terminal.
  const fs::path chk = dir / "in.chk";
  testsupport::writeFileBytes(chk, shrinko2::makeSampleScenario());
  const testsupport::SplitResult bare =
      runShell("\"$0\" shrink - \"$3\" --settings \"$2\" --json < \"$1\"", {chk.string(), settingsPath, (dir / "bare.scx").string()});
  ASSERT_EQ(bare.exitCode, 0) << bare.err;
  EXPECT_EQ(parseJson(bare.out)["input"], "-");
  const testsupport::SplitResult empty =
      runShell("\"$0\" shrink - \"$1\" --settings \"$2\" < /dev/null", {(dir / "e.scx").string(), settingsPath});
  EXPECT_EQ(empty.exitCode, 2);
  EXPECT_TRUE(contains(empty.err, "standard input is empty")) << empty.err;
  EXPECT_FALSE(fs::exists(dir / "e.scx"));

  const testsupport::SplitResult terminal = testsupport::runSplit(
      {"script", "-qec", testsupport::cliPath() + " shrink -c " + sample.string() + " --settings " + settingsPath, "/dev/null"});
  EXPECT_EQ(terminal.exitCode, 1) << terminal.out;
  EXPECT_TRUE(contains(terminal.out, "standard output is a terminal")) << terminal.out;
  EXPECT_FALSE(contains(terminal.out, "MPQ")) << "map bytes on the terminal";
}

TEST_F(Cli, ADryRunReportsWhatWouldBeWrittenAndWritesNothing) {
  const fs::path out = dir / "o.scx";
  const testsupport::SplitResult real = shrink({sample.string(), out.string(), "--json"});
  ASSERT_EQ(real.exitCode, 0) << real.err;
  fs::remove(out);

  const testsupport::SplitResult text = shrink({sample.string(), out.string(), "-n"});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_TRUE(contains(text.out, "(dry run: nothing written)")) << text.out;
  const testsupport::SplitResult json = shrink({sample.string(), out.string(), "--dry-run", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(parseJson(json.out)["dryRun"], true);
  EXPECT_EQ(parseJson(json.out)["newArchiveSize"], parseJson(real.out)["newArchiveSize"]);
  EXPECT_FALSE(fs::exists(out));

  // What a real run would refuse, a dry run refuses too.
  testsupport::writeFileBytes(out, {'k'});
  EXPECT_EQ(shrink({sample.string(), out.string(), "-n"}).exitCode, 6);

  // A batch: neither the folder nor a map is made.
  const testsupport::SplitResult batch = shrink({"--out-dir", (dir / "never").string(), sample.string(), "-n"});
  EXPECT_EQ(batch.exitCode, 0) << batch.err;
  EXPECT_FALSE(fs::exists(dir / "never"));
}

TEST_F(Cli, OneChoiceForEverySoundOrEveryOtherFileAndAFileChoiceWins) {
  // Two maps, one with an extra file the other lacks.
  const fs::path wavFile = dir / "sample.wav";
  ASSERT_EQ(run({"mpq", "extract", sample.string(), "staredit\\wav\\sample.wav", "-o", wavFile.string()}).exitCode, 0);
  const Bytes wav = testsupport::readFileBytes(wavFile);
  ASSERT_FALSE(wav.empty());
  const fs::path maps = dir / "maps";
  fs::create_directories(maps);
  const Bytes notes(3000, 'n');
  writeMap(maps / "a.scx", {{kChk, shrinko2::makeSampleScenario()}, {"staredit\\wav\\sample.wav", wav}, {"notes.txt", notes}}, true);
  writeMap(maps / "b.scx", {{kChk, shrinko2::makeSampleScenario()}, {"staredit\\wav\\sample.wav", wav}}, true);

  auto fileOf = [](const nlohmann::json& j, const std::string& name) {
    for (const auto& f : j["files"])
      if (f["name"] == name) return f;
    return nlohmann::json();
  };
  struct Case {
    std::vector<std::string> options;
    bool notesAdded;
    bool soundCompressed;
  };
  const std::vector<Case> cases = {
      {{}, false, true},  // the defaults: other files skipped, sounds compressed
      {{"--others", "type2"}, true, true},
      {{"--others", "Type 1", "--sounds", "none"}, true, false},
      {{"--others", "type2", "--file", "notes.txt=skip"}, false, true},
      {{"--sounds", "none", "--file", "staredit/wav/sample.wav=high"}, false, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {(maps / "a.scx").string(), (dir / "o.scx").string(), "--json", "--force"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const testsupport::SplitResult r = shrink(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json j = parseJson(r.out);
    EXPECT_EQ(fileOf(j, "notes.txt")["added"], c.notesAdded) << r.out;
    const nlohmann::json sound = fileOf(j, "staredit\\wav\\sample.wav");
    EXPECT_EQ(sound["newStoredSize"] < sound["newSize"], c.soundCompressed) << sound;
  }

  // In a batch, a choice for every other file suits a map without any; --file NAME does not.
  const testsupport::SplitResult every = shrink({"--out-dir", (dir / "o1").string(), maps.string(), "--others", "type1"});
  EXPECT_EQ(every.exitCode, 0) << every.out << every.err;
  const testsupport::SplitResult named =
      shrink({"--out-dir", (dir / "o2").string(), maps.string(), "--file", "notes.txt=type1"});
  EXPECT_EQ(named.exitCode, 9) << named.out;
}

TEST_F(Cli, ABatchMirrorsItsFoldersShrinksEachMapOnceAndCanRunAgain) {
  const fs::path maps = dir / "maps", out = dir / "out";
  fs::create_directories(maps / "sub" / "deeper");
  fs::copy_file(sample, maps / "x.scx");
  fs::copy_file(sample, maps / "sub" / "x.scx");
  testsupport::writeFileBytes(maps / "sub" / "deeper" / "y.chk", shrinko2::makeSampleScenario());

  // The same maps named three ways: each is shrunk once.
  const std::vector<std::string> args = {"--out-dir", out.string(), maps.string(), (maps / "sub" / "x.scx").string(),
                                         (dir / "." / "maps").string(), "--json"};
  const testsupport::SplitResult first = shrink(args);
  ASSERT_EQ(first.exitCode, 0) << first.err << first.out;
  EXPECT_EQ(parseJson(first.out)["saved"], 3) << first.out;
  std::map<std::string, Bytes> written = filesBelow(out);
  std::set<std::string> names;
  for (const auto& [name, bytes] : written) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"x.scx", "sub/x.scx", "sub/deeper/y.scx"}));

  // Again: nothing changes, and the run says so.
  std::vector<std::string> text(args.begin(), args.end() - 1);
  const testsupport::SplitResult second = shrink(text);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_TRUE(contains(second.err, "nothing to do")) << second.err;
  EXPECT_TRUE(contains(second.out, "exists; --force replaces it")) << second.out;
  EXPECT_TRUE(contains(second.out, "0 saved, 0 failed, 3 skipped")) << second.out;
  EXPECT_EQ(filesBelow(out), written);

  // --force replaces what the run wrote before.
  testsupport::writeFileBytes(out / "sub" / "x.scx", {'o', 'l', 'd'});
  text.push_back("--force");
  const testsupport::SplitResult forced = shrink(text);
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(filesBelow(out), written);
}

TEST_F(Cli, ABatchNeverReadsNorReplacesItsOwnOutputFolderOrAnInput) {
  const fs::path d = dir / "d";
  fs::create_directories(d);
  fs::copy_file(sample, d / "x.scx");
  const Bytes before = testsupport::readFileBytes(d / "x.scx");

  // The output folder is the folder of the maps: they are left out, and nothing is written.
  const testsupport::SplitResult same = shrink({"--out-dir", d.string(), d.string()});
  EXPECT_EQ(same.exitCode, 9) << same.out;
  EXPECT_TRUE(contains(same.err, "is the output folder")) << same.err;
  EXPECT_EQ(filesBelow(d).size(), 1u);

  // A map named in its own output folder, with --force: the input is never the output.
  const testsupport::SplitResult forced = shrink({"--out-dir", d.string(), (d / "x.scx").string(), "--force", "--json"});
  ASSERT_EQ(forced.exitCode, 0) << forced.err << forced.out;
  EXPECT_EQ(testsupport::readFileBytes(d / "x.scx"), before);
  EXPECT_TRUE(fs::exists(d / "x-2.scx"));
}

TEST_F(Cli, TheInstalledProgramHasItsManualPageAndCompletion) {
  const fs::path prefix = dir / "prefix";
  const testsupport::SplitResult installed =
      testsupport::runSplit({"cmake", "--install", SHRINKO2_BUILD_DIR, "--prefix", prefix.string()});
  ASSERT_EQ(installed.exitCode, 0) << installed.err;
  EXPECT_TRUE(fs::is_regular_file(prefix / "bin" / "shrinko2"));
  const fs::path completion = prefix / "share" / "bash-completion" / "completions" / "shrinko2";
  ASSERT_TRUE(fs::is_regular_file(completion));
  const fs::path page = prefix / "share" / "man" / "man1" / "shrinko2.1";
  if (fs::exists(page)) {
    const testsupport::SplitResult man = testsupport::runSplit({"/bin/sh", "-c", "MANWIDTH=80 man -l \"$0\" | col -b", page.string()});
    ASSERT_EQ(man.exitCode, 0) << man.err;
    EXPECT_TRUE(contains(man.out, "shrinko2 - make StarCraft and Brood War maps smaller")) << man.out;
    EXPECT_TRUE(contains(man.out, "--dry-run")) << man.out;
  } else {
    ADD_FAILURE() << "no manual page was installed (is scdoc installed? scripts/setup.sh installs it)";
  }

  struct Case {
    std::string line;  // the words typed, the last one being completed
    std::vector<std::string> offered;
  };
  const std::vector<Case> cases = {
      {"shrinko2 sh", {"shrink"}},
      {"shrinko2 shrink --fo", {"--force", "--force-rebuild"}},
      {"shrinko2 shrink --sounds ''", {"low", "medium", "high", "keep", "none"}},
      {"shrinko2 mpq ''", {"list", "extract", "pack"}},
  };
  for (const Case& c : cases) {
    const std::string script = "source \"$0\"; COMP_WORDS=(" + c.line +
                               "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _shrinko2; printf '%s\\n' \"${COMPREPLY[@]}\"";
    const testsupport::SplitResult r = testsupport::runSplit({"bash", "-c", script, completion.string()});
    ASSERT_EQ(r.exitCode, 0) << c.line << "\n" << r.err;
    for (const std::string& word : c.offered) EXPECT_TRUE(contains(r.out, word + "\n")) << c.line << "\n" << r.out;
  }
}

}  // namespace
}  // namespace clitest
