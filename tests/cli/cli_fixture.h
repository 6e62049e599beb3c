// What the command-line tests share: a folder of their own with the project's sample map in it,
// the program run on it as a user runs it, and small maps and scenarios written to order.
#pragma once

#include "mpq/writer.h"
#include "scenario/sample_scenario.h"
#include "support/process.h"
#include "support/shared_data.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace clitest {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline constexpr const char* kChk = "staredit\\scenario.chk";

// An archive of `files` written with the program's library; with `listfile` it names them all.
inline void writeMap(const fs::path& path, const std::vector<std::pair<std::string, Bytes>>& files, bool listfile) {
  std::string names;
  for (const auto& [name, data] : files) names += name + "\r\n";
  mpq::Writer writer(static_cast<std::uint32_t>(files.size() + 1));
  std::string error;
  for (const auto& [name, data] : files)
    ASSERT_TRUE(writer.add(name, data, {mpq::kFileCompress, mpq::kCompressionImplode, 0}, error)) << name << ": " << error;
  if (listfile) {
    ASSERT_TRUE(writer.add("(listfile)", Bytes(names.begin(), names.end()), {}, error)) << error;
  }
  testsupport::writeFileBytes(path, writer.finish());
}

// The sections of a CHK image, in file order (id, body).
inline std::vector<std::pair<std::string, Bytes>> sectionsOf(const Bytes& chk) {
  std::vector<std::pair<std::string, Bytes>> sections;
  for (std::size_t pos = 0; pos + 8 <= chk.size();) {
    std::uint32_t length;
    std::memcpy(&length, chk.data() + pos + 4, 4);
    const std::size_t end = std::min(chk.size(), pos + 8 + length);
    sections.emplace_back(std::string(chk.begin() + static_cast<std::ptrdiff_t>(pos),
                                      chk.begin() + static_cast<std::ptrdiff_t>(pos + 4)),
                          Bytes(chk.begin() + static_cast<std::ptrdiff_t>(pos + 8), chk.begin() + static_cast<std::ptrdiff_t>(end)));
    pos += 8 + length;
  }
  return sections;
}

// The sample scenario without the sections named `id`.
inline Bytes sampleWithout(const std::string& id) {
  Bytes chk;
  for (const auto& [name, body] : sectionsOf(shrinko2::makeSampleScenario())) {
    if (name == id) continue;
    chk.insert(chk.end(), name.begin(), name.end());
    const auto length = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) chk.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    chk.insert(chk.end(), body.begin(), body.end());
  }
  return chk;
}

inline nlohmann::json parseJson(const std::string& text) { return nlohmann::json::parse(text, nullptr, false); }

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Files under `dir` whose names look like the program's temporary files.
inline std::vector<fs::path> temporaryFilesIn(const fs::path& dir) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (contains(it->path().filename().string(), ".shrinko2-")) found.push_back(it->path());
  return found;
}

class Cli : public testing::Test {
protected:
  void SetUp() override {
    sample = dir / "sample.scx";
    const testsupport::CommandResult made = testsupport::runCommand({testsupport::cliPath(), "sample", sample.string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    settings = dir / "defaults.ini";
    testsupport::writeFileBytes(settings, {});  // an empty settings file: every setting at its default
  }

  // Runs a command of the program: `run({"mpq", "list", ...})`.
  testsupport::SplitResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), testsupport::cliPath());
    return testsupport::runSplit(args);
  }

  // Runs shrink with the empty settings file.
  testsupport::SplitResult shrink(std::vector<std::string> args) const {
    args.insert(args.begin(), "shrink");
    args.push_back("--settings");
    args.push_back(settings.string());
    return run(args);
  }

  testsupport::TempDir dir;
  fs::path sample;
  fs::path settings;
};

}  // namespace clitest
