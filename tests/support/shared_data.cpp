#include "support/shared_data.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

fs::path sharedDir() {
  fs::path dir = SHRINKO2_SHARED_DIR;
  std::error_code ec;
  return fs::is_directory(dir / "maps", ec) ? dir : fs::path{};
}

const char* mapsMissingMessage() {
  return "shared maps folder (../shared/maps) is absent: corpus test skipped";
}

std::vector<fs::path> sharedMaps(const std::vector<std::string>& extensions) {
  std::vector<fs::path> result;
  fs::path dir = sharedDir();
  if (dir.empty()) return result;
  for (const auto& entry : fs::recursive_directory_iterator(dir / "maps")) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end())
      result.push_back(entry.path());
  }
  std::sort(result.begin(), result.end());
  return result;
}

std::vector<std::uint8_t> readFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFileBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("shrinko2-test-" + std::to_string(rd()));
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

CommandResult runCommand(const std::vector<std::string>& argv) {
  CommandResult result;
  int pipeFds[2];
  if (argv.empty() || pipe(pipeFds) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipeFds[1]);
  std::array<char, 4096> buffer;
  ssize_t n;
  while ((n = read(pipeFds[0], buffer.data(), buffer.size())) > 0) result.output.append(buffer.data(), static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string cliPath() { return SHRINKO2_CLI; }

bool nodeOraclesAvailable() {
  std::error_code ec;
  return std::string(SHRINKO2_NODE).size() > 0 &&
         fs::is_directory(fs::path(SHRINKO2_ORACLE_DIR) / "node_modules", ec);
}

CommandResult runNodeOracle(const std::string& script, const std::vector<std::string>& args) {
  if (!nodeOraclesAvailable()) return {-1, "node oracles are not installed: run scripts/setup.sh"};
  std::vector<std::string> argv{SHRINKO2_NODE, (fs::path(SHRINKO2_ORACLE_DIR) / script).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCommand(argv);
}

}  // namespace testsupport
