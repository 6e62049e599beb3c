// Where the running program is: the file the game data is read from.
#include "common/executable_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/utf8_path.h"

namespace {

TEST(ExecutablePath, NamesTheRunningProgram) {
  // The test binary is a file of its own, not the current folder.
  const std::string path = shrinko2::executablePath();
  ASSERT_FALSE(path.empty());
  const std::filesystem::path native = shrinko2::pathFromUtf8(path);
  EXPECT_TRUE(std::filesystem::is_regular_file(native)) << path;
  EXPECT_EQ(native.stem(), "test_common");
}

}  // namespace
