// The game data travels inside the program: it survives `strip`, `cmake --install` and the
// Debian package (which strips too), and the installed program works from any folder.
#include "cli/cli_fixture.h"

#include "gamedata/game_data.h"
#include "mpq/format.h"

#include <unistd.h>

namespace clitest {
namespace {

// The answer is the shell's exit status: `command -v` fails for a name it cannot find. The name
// goes into the command unquoted, so it must be a plain word.
bool onPath(const char* program) {
  return testsupport::runSplit({"/bin/sh", "-c", std::string("command -v ") + program}).exitCode == 0;
}

// The program at `path` loads its game data and shrinks the sample, started from another folder.
void expectWorks(const fs::path& program, const fs::path& folder, const fs::path& sample) {
  const testsupport::SplitResult data = testsupport::runSplit({program.string(), "gamedata", "--json"});
  // A failed ASSERT leaves only this helper; the calling test runs on after it.
  ASSERT_EQ(data.exitCode, 0) << program << "\n" << data.err;
  EXPECT_EQ(parseJson(data.out)["files"].size(), 12u);
  const fs::path out = folder / "shrunk.scx";
  // The install test calls this twice with the same folder, and shrink refuses an existing output
  // without --force.
  fs::remove(out);
  const std::string settings = (folder / "empty.ini").string();
  testsupport::writeFileBytes(settings, {});
  const testsupport::SplitResult shrunk =
      testsupport::runSplit({program.string(), "shrink", sample.string(), out.string(), "--settings", settings, "-q"});
  EXPECT_EQ(shrunk.exitCode, 0) << shrunk.err;
}

TEST_F(Cli, TheGameDataSitsAtA512ByteBoundaryAndSurvivesStrip) {
  const Bytes program = testsupport::readFileBytes(testsupport::cliPath());
  bool found = false;
  // The bound keeps the four-byte load inside the file. A match proves only that the signature
  // stands at some boundary; that the data loads is shown by running the program.
  for (std::size_t at = 0; at + 4 <= program.size() && !found; at += mpq::kHeaderAlignment)
    found = mpq::loadU32(&program[at]) == mpq::kSignature;
  EXPECT_TRUE(found);

  // The skip comes after the boundary check, so that check counts even where strip is missing.
  if (!onPath("strip")) GTEST_SKIP() << "strip is not installed";
  const fs::path stripped = dir / "stripped-shrinko2";
  fs::copy_file(testsupport::cliPath(), stripped);
  ASSERT_EQ(testsupport::runSplit({"strip", stripped.string()}).exitCode, 0);
  // A smaller file shows that strip really removed something; otherwise the run below would prove
  // nothing new.
  EXPECT_LT(fs::file_size(stripped), program.size());
  expectWorks(stripped, dir.path(), sample);
}

// A program file may hold the archive signature at a boundary before its data archive (an
// instruction's constant): the data is still found.
TEST_F(Cli, TheGameDataIsFoundBehindAFalseHeader) {
  const Bytes archive = testsupport::readFileBytes(fs::path(SHRINKO2_BUILD_DIR) / "gamedata" / "gamedata.mpq");
  // Two 512-byte blocks of filler: the false header starts at 512 and the real archive at 1024,
  // both on a boundary, so a search from the front meets the false one first.
  Bytes file(1024, 0x90);
  const std::uint8_t falseHeader[] = {'M', 'P', 'Q', 0x1A, 0x48, 0x8B, 0x45, 0xE8};  // header size 0xE8458B48
  std::copy(std::begin(falseHeader), std::end(falseHeader), file.begin() + 512);
  file.insert(file.end(), archive.begin(), archive.end());
  const fs::path program = dir / "program-with-false-header";
  testsupport::writeFileBytes(program, file);
  shrinko2::GameData data;
  EXPECT_TRUE(shrinko2::loadGameDataFrom(program.string(), data).isOk());
  EXPECT_EQ(data.tilesetMap[0].bytes.empty(), false);
}

TEST_F(Cli, InstalledAndPackagedProgramsWork) {
  const fs::path prefix = dir / "prefix";
  const testsupport::SplitResult installed =
      testsupport::runSplit({"cmake", "--install", SHRINKO2_BUILD_DIR, "--prefix", prefix.string()});
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
  expectWorks(prefix / "bin" / "shrinko2", dir.path(), sample);

  if (!onPath("cpack") || !onPath("dpkg-deb")) GTEST_SKIP() << "cpack or dpkg-deb is not installed";
  const fs::path packages = dir / "packages";
  const testsupport::SplitResult packed = testsupport::runSplit(
      {"cpack", "-G", "DEB", "-B", packages.string(), "--config", std::string(SHRINKO2_BUILD_DIR) + "/CPackConfig.cmake"});
  ASSERT_EQ(packed.exitCode, 0) << packed.out << packed.err;
  // The package is found by its extension, not by a fixed name; the path stays empty if there is
  // none.
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(packages))
    if (entry.path().extension() == ".deb") deb = entry.path();
  ASSERT_FALSE(deb.empty()) << packed.out;
  const fs::path root = dir / "root";
  // -x only unpacks the files, so nothing is installed on the system.
  ASSERT_EQ(testsupport::runSplit({"dpkg-deb", "-x", deb.string(), root.string()}).exitCode, 0);
  // Asked for two fields, dpkg-deb prints each with its name in front, which the "Package: " check
  // relies on.
  const testsupport::SplitResult info = testsupport::runSplit({"dpkg-deb", "-f", deb.string(), "Package", "Depends"});
  EXPECT_TRUE(contains(info.out, "Package: shrinko2")) << info.out;
  expectWorks(root / "usr" / "bin" / "shrinko2", dir.path(), sample);
}

}  // namespace
}  // namespace clitest
