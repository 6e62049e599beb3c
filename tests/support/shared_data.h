// Test helpers: the shared folder of real maps, and running outside programs (the CLI, node oracles).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The shared data folder (maps/, gamedata/) beside the checkout; empty path when it is absent.
std::filesystem::path sharedDir();

// Every file under shared/maps whose extension (lower-cased, with the dot) is one of `extensions`,
// sorted. Calls GTEST_SKIP-compatible logic: returns an empty list when the folder is absent, and
// the caller skips itself with mapsMissingMessage().
std::vector<std::filesystem::path> sharedMaps(const std::vector<std::string>& extensions);
const char* mapsMissingMessage();

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A fresh, empty temporary folder, removed when the object dies.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error, interleaved
};

// Runs argv (no shell: arguments are passed as they are) and collects its output.
CommandResult runCommand(const std::vector<std::string>& argv);

// Path of the shrinko2 executable built with these tests.
std::string cliPath();

// Runs tests/oracles/<script> with node, with the oracle packages installed by scripts/setup.sh.
// Returns exit code -1 with a message when node or the packages are missing.
CommandResult runNodeOracle(const std::string& script, const std::vector<std::string>& args);
bool nodeOraclesAvailable();

}  // namespace testsupport
