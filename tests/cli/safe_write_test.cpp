// No link, device, race or name makes the program write where it was not told to: every file it
// makes is written to a temporary file of a new, unpredictable name beside the target and moved
// into place without replacing anything unasked (common/safe_write.h). Each case here is run
// through the real program, as a user (or a second, unprivileged user sharing a folder) would.
//
// The moment between writing and moving into place is reached without any timing through the
// program's test-only hooks: SHRINKO2_TEST_FILE_AT_TARGET, SHRINKO2_TEST_LINK_AT_TARGET and
// SHRINKO2_TEST_SIGNAL_BEFORE_PUBLISH (see the header).
#include "cli/cli_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <set>
#include <utility>

namespace clitest {
namespace {

using testsupport::readFileBytes;
using testsupport::writeFileBytes;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Whether `name` is a temporary file's name of the program: ".shrinko2-TAG-RANDOM.tmp", TAG 16
// hex digits, RANDOM 4 to 8.
bool isTemporaryName(const std::string& name) {
  const std::string prefix = ".shrinko2-", suffix = ".tmp";
  if (name.size() < prefix.size() + 16 + 1 + 4 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return false;
  const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const std::size_t dash = middle.find('-');
  if (dash != 16 || middle.size() - 17 < 4 || middle.size() - 17 > 8) return false;
  return middle.find_first_not_of("0123456789abcdef-") == std::string::npos && middle.rfind('-') == dash;
}

// The program's temporary files under `folder`, whatever made them.
std::vector<fs::path> temporaries(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (isTemporaryName(it->path().filename().string())) found.push_back(it->path());
  return found;
}

std::string kindOf(const fs::path& path) {
  std::error_code ec;
  const fs::file_status s = fs::symlink_status(path, ec);
  switch (s.type()) {
    case fs::file_type::regular: return "file";
    case fs::file_type::symlink: return "link";
    case fs::file_type::fifo: return "fifo";
    case fs::file_type::character: return "device";
    case fs::file_type::socket: return "socket";
    case fs::file_type::directory: return "folder";
    case fs::file_type::not_found: return "none";
    default: return "other";
  }
}

class SafeWrite : public Cli {
protected:
  // Runs the program with `variables` ("NAME=VALUE") added to its environment.
  testsupport::SplitResult runWith(const std::vector<std::string>& variables, std::vector<std::string> args) const {
    std::vector<std::string> argv = {"/usr/bin/env"};
    argv.insert(argv.end(), variables.begin(), variables.end());
    argv.push_back(testsupport::cliPath());
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::runSplit(argv);
  }

  std::vector<std::string> shrinkArgs(std::vector<std::string> args) const {
    args.insert(args.begin(), "shrink");
    args.push_back("--settings");
    args.push_back(settings.string());
    return args;
  }

  // A map that does not get smaller when shrunk again: the sample shrunk twice. (Shrunk once, a
  // sound sector coded anew from its decoded samples can still come out a byte smaller; after the
  // second pass no save makes the map smaller.)
  fs::path shrunkSample() {
    const fs::path once = dir / "shrunk-once.scx", shrunk = dir / "shrunk.scx";
    if (!fs::exists(shrunk)) {
      for (const auto& [from, to] : {std::pair{sample, once}, std::pair{once, shrunk}}) {
        const testsupport::SplitResult r = shrink({from.string(), to.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
      }
    }
    return shrunk;
  }

  // Makes the test folder reachable by the unprivileged user (the tests may run as root).
  void openToEveryone() {
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    for (const fs::path& p : {sample, settings}) fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write |
                                                                        fs::perms::group_read | fs::perms::others_read);
  }
};

// 1. The copy --out-dir keeps of a map that did not get smaller goes through no fixed name: a
// link planted at the names the program once used, in a folder everyone may write, leads it
// nowhere, and a user's own file of such a name is left alone.
TEST_F(SafeWrite, TheNotSmallerCopyUsesNoFixedNameAndFollowsNoPlantedLink) {
  const fs::path input = shrunkSample();
  const fs::path out = dir / "shared";
  fs::create_directories(out);
  fs::permissions(out, fs::perms::all | fs::perms::sticky_bit);
  const fs::path victim = dir / "victim";
  writeFileBytes(victim, text("root's own file"));
  fs::create_symlink(victim, out / "shrunk.scx.copy.tmp");
  fs::create_symlink(victim, out / ".shrunk.scx.shrinko2-0.tmp");
  writeFileBytes(out / ".shrunk.scx.shrinko2-1.tmp", text("mine"));

  const testsupport::SplitResult r = shrink({"--out-dir", out.string(), input.string(), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  const nlohmann::json j = parseJson(r.out);
  ASSERT_TRUE(j.is_object()) << r.out;
  ASSERT_EQ(j["maps"][0]["copiedInput"], true) << "the map must take the copy's path: " << r.out;
  EXPECT_EQ(readFileBytes(victim), text("root's own file"));
  EXPECT_EQ(kindOf(out / "shrunk.scx.copy.tmp"), "link");
  EXPECT_EQ(kindOf(out / ".shrunk.scx.shrinko2-0.tmp"), "link");
  EXPECT_EQ(readFileBytes(out / ".shrunk.scx.shrinko2-1.tmp"), text("mine"));
  EXPECT_EQ(kindOf(out / "shrunk.scx"), "file");
  EXPECT_EQ(readFileBytes(out / "shrunk.scx"), readFileBytes(input));
  EXPECT_TRUE(temporaries(out).empty()) << temporaries(out).front();
}

// 2. A symbolic link at OUT that leads nowhere is refused by every command, with or without
// --force, saying where it points; nothing is created there. A link planted at a batch output
// name while the batch runs is not written through either.
TEST_F(SafeWrite, ALinkAtOutThatLeadsNowhereIsRefusedByEveryCommand) {
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(elsewhere);
  const fs::path scenario = dir / "in.chk";
  writeFileBytes(scenario, shrinko2::makeSampleScenario());
  struct Case {
    const char* name;
    std::vector<std::string> args;  // OUT is "@"
    int status;
  };
  const std::vector<Case> cases = {
      {"shrink", shrinkArgs({sample.string(), "@"}), 6},
      {"shrink --force", shrinkArgs({sample.string(), "@", "--force"}), 6},
      {"sample", {"sample", "@"}, 1},
      {"sample --force", {"sample", "@", "--force"}, 1},
      {"mpq extract", {"mpq", "extract", sample.string(), kChk, "-o", "@"}, 1},
      {"mpq extract --force", {"mpq", "extract", sample.string(), kChk, "-o", "@", "-f"}, 1},
      {"mpq pack", {"mpq", "pack", "@", "a=" + scenario.string()}, 1},
      {"chk rebuild --force", {"chk", "rebuild", scenario.string(), "@", "--mode", "1", "-f"}, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path pointsTo = elsewhere / ("missing" + std::to_string(n) + ".scx");
    const fs::path link = dir / ("link" + std::to_string(n++) + ".scx");
    fs::create_symlink(pointsTo, link);
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
      if (a == "@") a = link.string();
    const testsupport::SplitResult r = run(args);
    EXPECT_EQ(r.exitCode, c.status) << c.name << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, "symbolic link to " + pointsTo.string())) << c.name << "\n" << r.err;
    EXPECT_EQ(kindOf(pointsTo), "none") << c.name;
    EXPECT_EQ(kindOf(link), "link") << c.name;
  }
  EXPECT_TRUE(temporaries(dir.path()).empty());

  // The batch: a link appears at the output name just before the map is moved into place.
  const fs::path out = dir / "out";
  const fs::path pointsTo = elsewhere / "batch.scx";
  const testsupport::SplitResult r = runWith({"SHRINKO2_TEST_LINK_AT_TARGET=" + pointsTo.string()},
                                             shrinkArgs({"--out-dir", out.string(), sample.string(), "--json"}));
  EXPECT_EQ(r.exitCode, 9) << r.err << r.out;
  const nlohmann::json j = parseJson(r.out);
  ASSERT_TRUE(j.is_object()) << r.out;
  EXPECT_EQ(j["maps"][0]["status"], 6) << r.out;
  EXPECT_TRUE(contains(j["maps"][0]["error"].get<std::string>(), "exists")) << r.out;
  EXPECT_EQ(kindOf(pointsTo), "none");
  EXPECT_EQ(kindOf(out / "sample.scx"), "link");
  EXPECT_TRUE(temporaries(out).empty());
}

// 3. --force replaces a regular file only: a FIFO, a device, a socket and a folder are refused
// with their kind named and left as they are (nothing waits on the FIFO).
TEST_F(SafeWrite, ForceReplacesOnlyARegularFileAndNamesWhatElseIsThere) {
  struct Case {
    const char* kind;
    const char* says;
  };
  std::vector<Case> cases = {{"fifo", "a FIFO (named pipe)"}, {"socket", "a socket"}, {"folder", "is a folder"}};
  if (geteuid() == 0) cases.push_back({"device", "a device"});
  for (const Case& c : cases) {
    const fs::path out = dir / (std::string(c.kind) + ".scx");
    const std::string kind = c.kind;
    int socketFd = -1;
    if (kind == "fifo") {
      ASSERT_EQ(mkfifo(out.c_str(), 0666), 0);
    }
    if (kind == "device") {
      ASSERT_EQ(mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);  // as /dev/null
    }
    if (kind == "folder") fs::create_directories(out);
    if (kind == "socket") {
      socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(out.string().size(), sizeof address.sun_path);
      std::strcpy(address.sun_path, out.c_str());
      ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    for (const std::vector<std::string>& args :
         {shrinkArgs({sample.string(), out.string(), "--force"}), std::vector<std::string>{"sample", out.string(), "-f"},
          std::vector<std::string>{"mpq", "extract", sample.string(), kChk, "-o", out.string(), "--force"}}) {
      const testsupport::SplitResult r = run(args);
      EXPECT_EQ(r.exitCode, args[0] == "shrink" ? 6 : 1) << c.kind << " " << args[0] << "\n" << r.err;
      EXPECT_TRUE(contains(r.err, c.says)) << c.kind << " " << args[0] << "\n" << r.err;
      EXPECT_EQ(kindOf(out), kind) << args[0];
    }
    if (socketFd >= 0) close(socketFd);
  }
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

// 4. OUT is checked again when the map is moved into place: a file that appeared there while
// the map was written is kept, the run fails with "exists" (status 6), and nothing is left
// behind. Two --out-dir runs into one folder cannot both report one output saved.
TEST_F(SafeWrite, AFileThatAppearsAtOutWhileTheMapIsWrittenIsKept) {
  const std::string race = "SHRINKO2_TEST_FILE_AT_TARGET=the other run's map";
  const fs::path scenario = dir / "in.chk";
  writeFileBytes(scenario, shrinko2::makeSampleScenario());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      {"shrink", shrinkArgs({sample.string(), "@"}), 6},
      {"shrink --force (nothing was there to replace)", shrinkArgs({sample.string(), "@", "--force"}), 6},
      {"shrink --json", shrinkArgs({sample.string(), "@", "--json"}), 6},
      {"sample", {"sample", "@"}, 1},
      {"mpq extract", {"mpq", "extract", sample.string(), kChk, "-o", "@"}, 1},
      {"mpq pack", {"mpq", "pack", "@", "a=" + scenario.string()}, 1},
      {"chk rebuild", {"chk", "rebuild", scenario.string(), "@", "--mode", "1"}, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path out = dir / ("raced" + std::to_string(n++) + ".scx");
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
      if (a == "@") a = out.string();
    const testsupport::SplitResult r = runWith({race}, args);
    EXPECT_EQ(r.exitCode, c.status) << c.name << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, "exists")) << c.name << "\n" << r.err;
    EXPECT_EQ(readFileBytes(out), text("the other run's map")) << c.name;
    if (contains(c.name, "json")) {
      const nlohmann::json j = parseJson(r.out);
      ASSERT_TRUE(j.is_object()) << r.out;
      EXPECT_EQ(j["ok"], false);
      EXPECT_EQ(j["status"], 6);
    }
  }
  EXPECT_TRUE(temporaries(dir.path()).empty()) << temporaries(dir.path()).front();

  // A batch: the map whose output name was taken meanwhile fails; its size is not reported.
  const fs::path out = dir / "out";
  const testsupport::SplitResult r = runWith({race}, shrinkArgs({"--out-dir", out.string(), sample.string(), "--json"}));
  EXPECT_EQ(r.exitCode, 9) << r.err;
  const nlohmann::json j = parseJson(r.out);
  ASSERT_TRUE(j.is_object()) << r.out;
  EXPECT_EQ(j["saved"], 0);
  EXPECT_EQ(j["maps"][0]["status"], 6);
  EXPECT_FALSE(j["maps"][0].contains("newArchiveSize")) << r.out;
  EXPECT_EQ(readFileBytes(out / "sample.scx"), text("the other run's map"));
  EXPECT_TRUE(temporaries(out).empty());

  // With --force an OUT that was there is replaced (no file appears: one is there already).
  writeFileBytes(dir / "there.scx", text("old"));
  const testsupport::SplitResult forced = runWith({race}, shrinkArgs({sample.string(), (dir / "there.scx").string(), "-f"}));
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_NE(readFileBytes(dir / "there.scx"), text("old"));
}

// 5. Every name the folder accepts works as OUT: the temporary name does not grow with it.
TEST_F(SafeWrite, OutNamesAsLongAsTheFolderAllowsAreWritten) {
  const long most = pathconf(dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(most, 40);
  for (const long length : {most - 14, most}) {
    const std::string name = std::string(static_cast<std::size_t>(length) - 4, 'n') + ".scx";
    const fs::path out = dir / name;
    const testsupport::SplitResult r = shrink({sample.string(), out.string()});
    EXPECT_EQ(r.exitCode, 0) << length << "\n" << r.err;
    EXPECT_TRUE(fs::is_regular_file(out)) << length;

    // In a batch, as the output name of a map with that name.
    const fs::path maps = dir / ("maps" + std::to_string(length));
    fs::create_directories(maps);
    fs::copy_file(sample, maps / name);
    const fs::path batchOut = dir / ("out" + std::to_string(length));
    const testsupport::SplitResult b = shrink({"--out-dir", batchOut.string(), maps.string()});
    EXPECT_EQ(b.exitCode, 0) << length << "\n" << b.err << b.out;
    EXPECT_TRUE(fs::is_regular_file(batchOut / name)) << length;
  }
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

// 6. "Read-only" is judged by the user's real rights: an unprivileged user's --force does not
// replace a file in the user's own folder that belongs to root and that the user may not write
// (mode 0644); a file the user may write is replaced. Root's --force does not replace a file
// without any write permission bit.
TEST_F(SafeWrite, ReadOnlyIsJudgedByTheUsersRealRights) {
  openToEveryone();
  const fs::path folder = dir / "users-folder";
  fs::create_directories(folder);
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  struct Case {
    const char* name;
    fs::perms perms;
    int status;
    bool replaced;
  };
  const fs::perms r = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const Case cases[] = {
      {"root's 0644", r | fs::perms::owner_write, 6, false},
      {"root's 0666", r | fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, 0, true},
  };
  for (const Case& c : cases) {
    const fs::path out = folder / "theirs.scx";
    fs::remove(out);
    writeFileBytes(out, text("root's"));
    fs::permissions(out, c.perms);
    bool possible = true;
    const testsupport::SplitResult res = testsupport::runUnprivileged(
        {testsupport::cliPath(), "shrink", sample.string(), out.string(), "--force", "--settings", settings.string()},
        possible);
    if (!possible) GTEST_SKIP() << "cannot run as an unprivileged user here (setpriv missing)";
    EXPECT_EQ(res.exitCode, c.status) << c.name << "\n" << res.err;
    EXPECT_EQ(readFileBytes(out) != text("root's"), c.replaced) << c.name;
    if (!c.replaced) {
      EXPECT_TRUE(contains(res.err, "read-only")) << res.err;
      struct stat st;
      ASSERT_EQ(stat(out.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, geteuid()) << "the file still belongs to its owner";
    }
  }
  EXPECT_TRUE(temporaries(folder).empty());

  // Root: no write permission bit at all is read-only, --force or not.
  const fs::path mine = dir / "no-write-bit.scx";
  writeFileBytes(mine, text("keep"));
  fs::permissions(mine, r);
  const testsupport::SplitResult root = shrink({sample.string(), mine.string(), "--force"});
  EXPECT_EQ(root.exitCode, 6) << root.err;
  EXPECT_TRUE(contains(root.err, "read-only")) << root.err;
  EXPECT_EQ(readFileBytes(mine), text("keep"));
}

// 7. A signal during a single-map --json run still prints its one JSON document (status 130);
// nothing is written and no temporary file is left.
TEST_F(SafeWrite, ASignalDuringASingleJsonRunStillPrintsItsDocument) {
  for (const int signal : {SIGINT, SIGTERM}) {
    const fs::path out = dir / ("signalled" + std::to_string(signal) + ".scx");
    const testsupport::SplitResult r =
        runWith({"SHRINKO2_TEST_SIGNAL_BEFORE_PUBLISH=" + std::to_string(signal)},
                shrinkArgs({sample.string(), out.string(), "--json"}));
    EXPECT_EQ(r.exitCode, 130) << r.err;
    const nlohmann::json j = parseJson(r.out);
    ASSERT_TRUE(j.is_object()) << "[" << r.out << "]";
    EXPECT_EQ(j["ok"], false);
    EXPECT_EQ(j["status"], 130);
    EXPECT_EQ(j["output"], out.string());
    EXPECT_TRUE(contains(j["error"].get<std::string>(), "interrupted")) << r.out;
    EXPECT_TRUE(contains(r.err, "interrupted")) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
  // Without --json it says so on standard error.
  const testsupport::SplitResult plain = runWith({"SHRINKO2_TEST_SIGNAL_BEFORE_PUBLISH=2"},
                                                 shrinkArgs({sample.string(), (dir / "plain.scx").string()}));
  EXPECT_EQ(plain.exitCode, 130);
  EXPECT_TRUE(contains(plain.err, "interrupted: nothing written")) << plain.err;
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

// 8. A batch interrupted while one of its maps is still being compressed: the map that was put in
// place before the stop is saved and reported so, the one at work can write nothing any more and
// is reported interrupted, the run ends without waiting for it, and of the temporary files only
// the run's own are removed (not another run's, even one named like the program's).
TEST_F(SafeWrite, AnInterruptedBatchWritesNothingMoreAndRemovesOnlyItsOwnTemporaryFiles) {
  const fs::path maps = dir / "maps";
  fs::create_directories(maps);
  // "slow" never gets to its publish (it stands for a large map); "quick" raises Ctrl-C just
  // before its own. "slow" is taken first, so it is at work when the signal comes.
  fs::copy_file(sample, maps / "a-slow.scx");
  fs::copy_file(sample, maps / "b-quick.scx");
  struct Case {
    const char* name;
    bool json;
  };
  for (const Case c : {Case{"json", true}, Case{"text", false}}) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / (std::string("out-") + c.name);
    fs::create_directories(out);
    const fs::path someoneElses = out / ".shrinko2-0123456789abcdef-89abcdef.tmp";
    writeFileBytes(someoneElses, text("another run's"));
    std::vector<std::string> args = shrinkArgs({"--out-dir", out.string(), maps.string(), "-j", "2"});
    if (c.json) args.push_back("--json");
    // The run must end by itself; `timeout` only keeps a run that waits for the stalled map from
    // holding the tests up (it would end with 124).
    std::vector<std::string> argv = {"/usr/bin/timeout", "120", "/usr/bin/env", "SHRINKO2_TEST_STALL_BEFORE_PUBLISH=a-slow",
                                     "SHRINKO2_TEST_SIGNAL_BEFORE_PUBLISH=2", testsupport::cliPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    const testsupport::SplitResult r = testsupport::runSplit(argv);
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_FALSE(fs::exists(out / "a-slow.scx"));
    EXPECT_TRUE(fs::exists(out / "b-quick.scx"));
    EXPECT_EQ(temporaries(out), std::vector<fs::path>{someoneElses});
    EXPECT_EQ(readFileBytes(someoneElses), text("another run's"));
    if (c.json) {
      const nlohmann::json j = parseJson(r.out);
      ASSERT_TRUE(j.is_object()) << r.out;
      EXPECT_EQ(j["error"], "interrupted");
      ASSERT_EQ(j["maps"].size(), 2u) << r.out;
      EXPECT_EQ(j["maps"][0]["status"], 130) << j["maps"][0];
      EXPECT_EQ(j["maps"][0]["error"], "interrupted: nothing written") << j["maps"][0];
      EXPECT_EQ(j["maps"][1]["ok"], true) << j["maps"][1];
      EXPECT_EQ(j["saved"], 1);
    } else {
      EXPECT_TRUE(contains(r.out, "failed: interrupted: nothing written")) << r.out;
      EXPECT_TRUE(contains(r.out, "\ninterrupted: 1 saved, 1 failed, 0 not started")) << r.out;
    }
  }
}

// 9. Messages name the real cause.
TEST_F(SafeWrite, MessagesNameTheRealCause) {
  // A FIFO is never opened (that would wait for a writer) and is named as what it is.
  const fs::path fifo = dir / "pipe.scx";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const testsupport::SplitResult list = run({"mpq", "list", fifo.string()});
  EXPECT_EQ(list.exitCode, 1);
  EXPECT_TRUE(contains(list.err, "not a regular file")) << list.err;
  const testsupport::SplitResult listfile =
      shrink({sample.string(), (dir / "o.scx").string(), "--listfile", fifo.string()});
  EXPECT_EQ(listfile.exitCode, 1);
  EXPECT_TRUE(contains(listfile.err, "not a regular file")) << listfile.err;

  openToEveryone();
  bool possible = true;
  // An output folder under a folder the user may not write: permission denied.
  const fs::path locked = dir / "locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const testsupport::SplitResult under = testsupport::runUnprivileged(
      {testsupport::cliPath(), "shrink", "--out-dir", (locked / "new").string(), sample.string(), "--settings",
       settings.string()},
      possible);
  if (!possible) GTEST_SKIP() << "cannot run as an unprivileged user here (setpriv missing)";
  EXPECT_EQ(under.exitCode, 6) << under.err;
  EXPECT_TRUE(contains(under.err, "permission denied")) << under.err;
  EXPECT_FALSE(contains(under.err, "No such file")) << under.err;

  // A subfolder of an input folder that the user may not read: a warning names it.
  const fs::path maps = dir / "maps";
  fs::create_directories(maps / "private");
  fs::copy_file(sample, maps / "a.scx");
  fs::copy_file(sample, maps / "private" / "b.scx");
  fs::permissions(maps, fs::perms::all);
  fs::permissions(maps / "a.scx", fs::perms::all);
  fs::permissions(maps / "private", fs::perms::owner_all);
  const fs::path out = dir / "out";
  fs::create_directories(out);
  fs::permissions(out, fs::perms::all);
  const testsupport::SplitResult skipped = testsupport::runUnprivileged(
      {testsupport::cliPath(), "shrink", "--out-dir", out.string(), maps.string(), "--settings", settings.string()},
      possible);
  EXPECT_EQ(skipped.exitCode, 0) << skipped.err;
  EXPECT_TRUE(contains(skipped.err, (maps / "private").string() + " was not searched for maps: permission denied"))
      << skipped.err;
  fs::create_directories(dir / "out2");
  fs::permissions(dir / "out2", fs::perms::all);
  const testsupport::SplitResult skippedJson = testsupport::runUnprivileged(
      {testsupport::cliPath(), "shrink", "--out-dir", (dir / "out2").string(), maps.string(), "--settings",
       settings.string(), "--json"},
      possible);
  const nlohmann::json j = parseJson(skippedJson.out);
  ASSERT_TRUE(j.is_object()) << skippedJson.out;
  ASSERT_TRUE(j.contains("warnings")) << skippedJson.out;
  EXPECT_TRUE(contains(j["warnings"][0].get<std::string>(), (maps / "private").string()));
}

// 9. A write that runs out of room says the disk is full (never "Success"), for the map and for
// the copy --out-dir keeps; what was there is kept. A small file system of its own is mounted
// for the run in a mount namespace of its own.
TEST_F(SafeWrite, AFullDiskIsCalledSo) {
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "needs root and unshare to mount a small file system";
  const fs::path input = shrunkSample();
  // The map shrunk again is as large as it was (that is why it is copied): it takes `pages`
  // pages of the file system, and so does the copy.
  const int pages = static_cast<int>((fs::file_size(input) + 4095) / 4096);
  const fs::path small = dir / "small";
  fs::create_directories(small);
  // A file system of `pages` pages with `taken` of them filled, mounted at `small` for one run.
  auto inSmall = [&](int pages, int taken, std::vector<std::string> args) {
    const std::string at = "'" + small.string() + "'";
    const std::string script = "mount -t tmpfs -o size=" + std::to_string(4 * pages) + "k tmpfs " + at +
                               " || exit 77; head -c " + std::to_string(4096 * taken) + " /dev/zero > " + at +
                               "/fill || exit 78; \"$@\"; status=$?; ls -a " + at + " >&2; exit $status";
    std::vector<std::string> argv = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script,
                                     "sh", testsupport::cliPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::runSplit(argv);
  };
  const testsupport::SplitResult probe = inSmall(1, 0, {"--version"});
  if (probe.exitCode == 77) GTEST_SKIP() << "cannot mount a file system here: " << probe.err;

  // Room for the new map, not for the copy beside it.
  const testsupport::SplitResult copy = inSmall(2 * pages - 1, 0, shrinkArgs({"--out-dir", small.string(), input.string(), "--json"}));
  EXPECT_EQ(copy.exitCode, 0) << copy.err << copy.out;
  EXPECT_TRUE(contains(copy.out, "could not copy")) << copy.out;
  EXPECT_TRUE(contains(copy.out, "the disk is full")) << copy.out;
  EXPECT_FALSE(contains(copy.out, "Success")) << copy.out;
  EXPECT_FALSE(contains(copy.err, ".shrinko2-")) << "no temporary file is left: " << copy.err;

  // No room at all.
  const testsupport::SplitResult full = inSmall(1, 1, shrinkArgs({sample.string(), (small / "x.scx").string()}));
  EXPECT_EQ(full.exitCode, 6) << full.err;
  EXPECT_TRUE(contains(full.err, "the disk is full")) << full.err;
  EXPECT_FALSE(contains(full.err, "Success")) << full.err;
  EXPECT_FALSE(contains(full.err, ".shrinko2-")) << "no temporary file is left: " << full.err;
}

}  // namespace
}  // namespace clitest
