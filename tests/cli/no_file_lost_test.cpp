// The command line never loses a file: nothing existing is replaced without --force (a read-only
// file never), --out-dir never writes over an input or an existing file, every option takes one
// value, Ctrl-C leaves no temporary file behind and reports what was done, and a symbolic link
// is written through to its target.
#include "cli/cli_fixture.h"

#include <signal.h>
#include <sys/stat.h>

#include <set>
#include <thread>
#include <tuple>

namespace clitest {
namespace {

// Another map than the sample, so that a replaced file can be told from a kept one.
Bytes otherMapBytes(const fs::path& folder) {
  const fs::path other = folder / "other-source.scx";
  writeMap(other, {{kChk, shrinko2::makeSampleScenario()}}, true);
  Bytes bytes = testsupport::readFileBytes(other);
  fs::remove(other);
  return bytes;
}

TEST_F(Cli, AnExistingOutIsReplacedOnlyWithForceAndAReadOnlyOneNever) {
  struct Case {
    const char* name;
    bool readOnly;
    bool force;
    int status;
    const char* says;  // on standard error
    bool replaced;
  };
  const Case cases[] = {
      {"existing, no --force", false, false, 6, "exists: give --force to replace it", false},
      {"existing, --force", false, true, 0, "", true},
      {"read-only (444), no --force", true, false, 6, "read-only", false},
      {"read-only (444), --force", true, true, 6, "read-only: it is not replaced", false},
  };
  const Bytes other = otherMapBytes(dir.path());
  for (const Case& c : cases) {
    const fs::path out = dir / "b.scx";
    fs::remove(out);
    testsupport::writeFileBytes(out, other);
    if (c.readOnly) fs::permissions(out, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::vector<std::string> args = {sample.string(), out.string()};
    if (c.force) args.push_back("--force");
    const testsupport::SplitResult r = shrink(args);
    EXPECT_EQ(r.exitCode, c.status) << c.name << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, c.says)) << c.name << "\n" << r.err;
    EXPECT_EQ(testsupport::readFileBytes(out) != other, c.replaced) << c.name;
    fs::permissions(out, fs::perms::owner_all);
  }
}

TEST_F(Cli, OutDirNeverWritesOverAnInputOrAnExistingFile) {
  // The folder holds x.chk and x.scx and is both the input and the output folder. Named as a
  // folder, it is left out (the output folder is never searched); named map by map, its maps
  // are shrunk beside themselves.
  const fs::path d = dir / "d";
  fs::create_directories(d);
  testsupport::writeFileBytes(d / "x.chk", shrinko2::makeSampleScenario());
  fs::copy_file(sample, d / "x.scx");
  testsupport::writeFileBytes(d / "x-2.scx", {'k', 'e', 'e', 'p'});  // an unrelated file with a numbered name
  const Bytes chkBefore = testsupport::readFileBytes(d / "x.chk");
  const Bytes scxBefore = testsupport::readFileBytes(d / "x.scx");

  EXPECT_EQ(shrink({"--out-dir", d.string(), d.string()}).exitCode, 9);
  const testsupport::SplitResult r =
      shrink({"--out-dir", d.string(), (d / "x-2.scx").string(), (d / "x.chk").string(), (d / "x.scx").string(), "--json"});
  ASSERT_EQ(r.exitCode, 9) << r.err << r.out;  // x-2.scx is no map
  EXPECT_EQ(testsupport::readFileBytes(d / "x.chk"), chkBefore);
  EXPECT_EQ(testsupport::readFileBytes(d / "x.scx"), scxBefore);
  EXPECT_EQ(testsupport::readFileBytes(d / "x-2.scx"), (Bytes{'k', 'e', 'e', 'p'}));
  const nlohmann::json j = parseJson(r.out);
  ASSERT_TRUE(j.is_object()) << r.out;
  ASSERT_EQ(j["maps"].size(), 3u) << "x-2.scx, x.chk, x.scx: the list is fixed before the first write";
  std::set<std::string> outputs;
  for (const auto& m : j["maps"]) {
    const std::string input = m["input"], output = m["output"];
    EXPECT_EQ(m["ok"], input != (d / "x-2.scx").string()) << input;  // "keep" is no map
    outputs.insert(fs::path(output).filename().string());
  }
  EXPECT_EQ(outputs, (std::set<std::string>{"x-2-2.scx", "x-3.scx", "x-4.scx"}));

  // An output folder inside the input folder is not searched: a second run finds the same maps.
  const fs::path inside = d / "shrunk";
  ASSERT_EQ(shrink({"--out-dir", inside.string(), d.string()}).exitCode, 9);  // x-2.scx is still no map
  const testsupport::SplitResult again = shrink({"--out-dir", inside.string(), d.string(), "--json"});
  const nlohmann::json second = parseJson(again.out);
  ASSERT_TRUE(second.is_object()) << again.out;
  for (const auto& m : second["maps"])
    EXPECT_FALSE(contains(m["input"].get<std::string>(), "shrunk")) << m["input"];
}

TEST_F(Cli, EveryOptionTakesExactlyOneValue) {
  const fs::path names = dir / "l.txt";
  testsupport::writeFileBytes(names, {'x', '\n'});
  for (const char* name : {"a.scx", "b.scx", "c.scx"}) fs::copy_file(sample, dir / name);
  struct Case {
    std::vector<std::string> args;
    int status;
    int saved;  // maps in the summary, or -1 for one map
  };
  const std::string a = (dir / "a.scx").string(), b = (dir / "b.scx").string(), c = (dir / "c.scx").string();
  const std::string o = (dir / "o").string();
  const std::vector<Case> cases = {
      {{"--out-dir", o, "--listfile", names.string(), a, b, c, "--json"}, 0, 3},
      {{"--out-dir", o + "2", "--listfile=" + names.string(), a, b, c, "--json"}, 0, 3},
      {{"--listfile", names.string(), a, (dir / "out1.scx").string(), "--json"}, 0, -1},
      {{"--file", "(listfile)=type1", a, (dir / "out2.scx").string(), "--json"}, 0, -1},
      {{"--listfile", names.string(), "--listfile", names.string(), a, (dir / "out3.scx").string(), "--json"}, 0, -1},
  };
  for (const Case& k : cases) {
    const testsupport::SplitResult r = shrink(k.args);
    EXPECT_EQ(r.exitCode, k.status) << k.args[0] << " " << k.args[1] << "\n" << r.err;
    const nlohmann::json j = parseJson(r.out);
    ASSERT_TRUE(j.is_object()) << r.out;
    if (k.saved >= 0)
      EXPECT_EQ(j["saved"], k.saved);
    else
      EXPECT_EQ(j["ok"], true);
  }
}

TEST_F(Cli, CommandsThatWriteRefuseExistingFilesAndTheirOwnInput) {
  const Bytes sampleBytes = testsupport::readFileBytes(sample);
  const fs::path existing = dir / "existing.chk";
  const fs::path scenario = dir / "in.chk";
  testsupport::writeFileBytes(scenario, shrinko2::makeSampleScenario());
  const Bytes keep = {'k', 'e', 'e', 'p'};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"extract over the map it reads", {"mpq", "extract", sample.string(), kChk, "-o", sample.string()}, 1,
       "the archive it reads"},
      {"extract over the map it reads, --force", {"mpq", "extract", sample.string(), kChk, "-o", sample.string(), "--force"},
       1, "the archive it reads"},
      {"extract over an existing file", {"mpq", "extract", sample.string(), kChk, "-o", existing.string()}, 1,
       "give --force"},
      {"sample over an existing file", {"sample", existing.string()}, 1, "give --force"},
      {"sample over an existing archive", {"sample", sample.string()}, 1, "give --force"},
      {"chk rebuild over an existing file",
       {"chk", "rebuild", scenario.string(), existing.string(), "--mode", "1"}, 1, "give --force"},
      {"chk rebuild over the scenario it reads", {"chk", "rebuild", scenario.string(), scenario.string(), "--mode", "1", "-f"},
       1, "the scenario it reads"},
  };
  for (const Case& c : cases) {
    testsupport::writeFileBytes(existing, keep);
    const testsupport::SplitResult r = run(c.args);
    EXPECT_EQ(r.exitCode, c.status) << c.name << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, c.says)) << c.name << "\n" << r.err;
    EXPECT_EQ(testsupport::readFileBytes(existing), keep) << c.name;
    EXPECT_EQ(testsupport::readFileBytes(sample), sampleBytes) << c.name;
  }
  // gamedata --export: files already in the folder are kept unless --force.
  const fs::path exported = dir / "exported";
  fs::create_directories(exported);
  testsupport::writeFileBytes(exported / "units.dat", keep);
  const testsupport::SplitResult kept = run({"gamedata", "--export", exported.string()});
  EXPECT_EQ(kept.exitCode, 1) << kept.err;
  EXPECT_TRUE(contains(kept.err, "give --force")) << kept.err;
  EXPECT_EQ(testsupport::readFileBytes(exported / "units.dat"), keep);
  EXPECT_EQ(run({"gamedata", "--export", exported.string(), "--force"}).exitCode, 0);
  EXPECT_EQ(fs::file_size(exported / "units.dat"), 19876u);

  // With --force the existing file is replaced.
  const testsupport::SplitResult forced = run({"mpq", "extract", sample.string(), kChk, "-o", existing.string(), "-f"});
  ASSERT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(testsupport::readFileBytes(existing), shrinko2::makeSampleScenario());
}

TEST_F(Cli, AnOutThatIsASymbolicLinkIsWrittenThroughToItsTarget) {
  const fs::path real = dir / "real" / "map.scx";
  fs::create_directories(real.parent_path());
  testsupport::writeFileBytes(real, otherMapBytes(dir.path()));
  const fs::path link = dir / "link.scx";
  fs::create_symlink(fs::path("real") / "map.scx", link);  // relative, as links often are

  const testsupport::SplitResult r = shrink({sample.string(), link.string(), "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(link));
  const Bytes written = testsupport::readFileBytes(real);
  EXPECT_LT(written.size(), fs::file_size(sample));
  EXPECT_TRUE(temporaryFilesIn(dir.path()).empty());

  // A link to a file that is not there is not written through (safe_write_test.cpp has every
  // command); one to a file that is, with --force, is.
  const fs::path chkLink = dir / "scenario-link.chk";
  fs::create_symlink(dir / "real" / "scenario.chk", chkLink);
  EXPECT_EQ(run({"mpq", "extract", sample.string(), kChk, "-o", chkLink.string()}).exitCode, 1);
  EXPECT_FALSE(fs::exists(dir / "real" / "scenario.chk"));
  testsupport::writeFileBytes(dir / "real" / "scenario.chk", {'o', 'l', 'd'});
  ASSERT_EQ(run({"mpq", "extract", sample.string(), kChk, "-o", chkLink.string(), "--force"}).exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(chkLink));
  EXPECT_EQ(testsupport::readFileBytes(dir / "real" / "scenario.chk"), shrinko2::makeSampleScenario());
}

// Ctrl-C during a batch: the run's temporary files are removed, the maps already done are
// reported (in the JSON, or in the summary's "interrupted" line), every map file in the output
// folder is one the summary reports saved, the status is 130. SIGTERM to the program alone does
// the same.
TEST_F(Cli, AnInterruptedBatchRemovesItsTemporaryFilesAndReportsWhatWasDone) {
  const fs::path maps = dir / "maps";
  fs::create_directories(maps);
  // A shared map whose save takes a moment, so that the signal finds saves in the middle; the
  // sample serves where the shared maps are absent.
  fs::path source = sample;
  const fs::path shared = testsupport::sharedDir() / "maps" / "charleschwang+SC-UMS-Maps" / "EndWar2014.scx";
  if (!testsupport::sharedDir().empty() && fs::exists(shared)) source = shared;
  constexpr int kMaps = 12;
  for (int i = 0; i < kMaps; ++i) fs::copy_file(source, maps / ("m" + std::to_string(100 + i) + ".scx"));

  struct Case {
    int signal;
    const char* jobs;
    bool json;
  };
  const Case cases[] = {{SIGINT, "2", true}, {SIGTERM, "2", true}, {SIGINT, "1", false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("signal " + std::to_string(c.signal) + ", --jobs " + c.jobs + (c.json ? ", --json" : ""));
    const fs::path out = dir / ("out" + std::to_string(++n));
    auto oneDone = [&] {
      std::error_code ec;
      for (fs::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec))
        if (!contains(it->path().filename().string(), ".shrinko2-")) return true;
      return false;
    };
    std::vector<std::string> command = {testsupport::cliPath(), "shrink", "--out-dir", out.string(), maps.string(),
                                        "--jobs", c.jobs, "--settings", settings.string(), "--game-type", "melee"};
    if (c.json) command.push_back("--json");
    const testsupport::SplitResult r = testsupport::runAndSignal(command, c.signal, oneDone);
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_TRUE(temporaryFilesIn(out).empty()) << temporaryFilesIn(out).front();
    if (!c.json) {
      const std::size_t at = r.out.find("\ninterrupted: ");
      ASSERT_NE(at, std::string::npos) << r.out;
      EXPECT_TRUE(contains(r.out.substr(at), " not started")) << r.out;
      EXPECT_FALSE(contains(r.out.substr(at), " 0 not started")) << "the run ended before the signal:\n" << r.out;
      continue;
    }
    const nlohmann::json j = parseJson(r.out);
    ASSERT_TRUE(j.is_object()) << r.out;
    ASSERT_EQ(j["maps"].size(), static_cast<std::size_t>(kMaps));
    int saved = 0, interrupted = 0;
    std::set<std::string> reportedSaved;
    for (const auto& m : j["maps"]) {
      if (m["ok"] == true) reportedSaved.insert(fs::path(m["output"].get<std::string>()).filename().string());
      if (m["ok"] == true) {
        ++saved;
        EXPECT_TRUE(fs::exists(m["output"].get<std::string>()));
      } else if (m["status"] == 130) {
        ++interrupted;
        EXPECT_FALSE(fs::exists(m["output"].get<std::string>())) << m["output"];
      }
    }
    EXPECT_GE(saved, 1);
    EXPECT_GE(interrupted, 1) << "the run ended before the signal";
    EXPECT_EQ(j["saved"], saved);
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(out)) written.insert(entry.path().filename().string());
    EXPECT_EQ(written, reportedSaved);
  }
}

TEST_F(Cli, ManyJobsWriteTheSameBytesAndTheSameSummaryAsOne) {
  const fs::path maps = dir / "maps";
  fs::create_directories(maps / "sub");
  fs::copy_file(sample, maps / "a.scx");
  testsupport::writeFileBytes(maps / "sub" / "b.chk", shrinko2::makeSampleScenario());
  testsupport::writeFileBytes(maps / "broken.scm", Bytes(3000, 0x42));
  const std::vector<fs::path> shared = testsupport::sharedMaps({".scx", ".scm"});
  for (std::size_t i = 0; i < shared.size() && i < 6; ++i) fs::copy_file(shared[i * 3 % shared.size()], maps / ("s" + std::to_string(i) + shared[i * 3 % shared.size()].extension().string()), fs::copy_options::skip_existing);

  // The JSON document and the summary table of each run; the table names outputs below the
  // folder, so runs into two folders print the same one.
  auto runWith = [&](const char* jobs) {
    const fs::path out = dir / (std::string("jobs") + jobs);
    const testsupport::SplitResult r = shrink({"--out-dir", out.string(), maps.string(), "--jobs", jobs, "--json"});
    EXPECT_EQ(r.exitCode, 9) << r.err;  // broken.scm
    nlohmann::json j = parseJson(r.out);
    EXPECT_TRUE(j.is_object()) << r.out;
    for (auto& m : j["maps"]) m["output"] = fs::path(m["output"].get<std::string>()).lexically_relative(out).generic_string();
    const std::string textDir = (dir / (std::string("text") + jobs)).string();
    const testsupport::SplitResult text = shrink({"--out-dir", textDir, maps.string(), "--jobs", jobs});
    EXPECT_EQ(text.exitCode, 9) << text.err;
    std::string table = text.out;
    for (std::size_t at = table.find(textDir); at != std::string::npos; at = table.find(textDir, at))
      table.replace(at, textDir.size(), "OUT");
    return std::make_tuple(out, j, table);
  };
  const auto [oneDir, one, oneTable] = runWith("1");
  for (const char* jobs : {"2", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const auto [manyDir, many, manyTable] = runWith(jobs);
    EXPECT_EQ(one, many);
    EXPECT_EQ(oneTable, manyTable);
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(oneDir)) {
      if (!entry.is_regular_file()) continue;  // sub/: a map keeps its subfolder
      ++files;
      EXPECT_EQ(testsupport::readFileBytes(entry.path()),
                testsupport::readFileBytes(manyDir / entry.path().lexically_relative(oneDir)))
          << entry.path();
    }
    EXPECT_EQ(files, one["saved"].get<std::size_t>());
  }

  // One thread did every map above, one after the other: each map it wrote is the map a process
  // of its own writes, so nothing of one map is carried into the next.
  std::size_t compared = 0;
  for (const auto& m : one["maps"]) {
    if (m["ok"] != true || m.value("copiedInput", false)) continue;
    const fs::path alone = dir / ("alone-" + fs::path(m["output"].get<std::string>()).filename().string());
    const testsupport::SplitResult r = shrink({m["input"].get<std::string>(), alone.string(), "--json"});
    ASSERT_EQ(r.exitCode, 0) << m["input"] << r.err;
    EXPECT_EQ(testsupport::readFileBytes(alone), testsupport::readFileBytes(oneDir / m["output"].get<std::string>()))
        << m["input"];
    ++compared;
  }
  EXPECT_GE(compared, 2u);
}

}  // namespace
}  // namespace clitest
