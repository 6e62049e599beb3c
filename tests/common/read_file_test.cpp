// Reading a whole file from disk under a size limit: what is read, and the words for what is not.
#include "common/read_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/utf8_path.h"
#include "support/shared_data.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

TEST(ReadWholeFile, ReadsARegularFileOrSaysWhyNot) {
  testsupport::TempDir dir;
  const Bytes kContent = pattern(200000);  // several read chunks, not a multiple of one
  testsupport::writeFileBytes(dir / "map.scx", kContent);
  testsupport::writeFileBytes(dir / "empty.chk", {});
  fs::create_directory(dir / "folder.scx");
  const std::string utf8Name = "지도 Kartë Ω.scx";
  testsupport::writeFileBytes(dir.path() / shrinko2::pathFromUtf8(utf8Name), Bytes(10, 'k'));

  struct Case {
    const char* what;
    fs::path path;
    std::uint64_t limit;
    std::optional<Bytes> expected;  // none: refused with `problem`
    std::string problem;
  };
  const Case cases[] = {
      {"a regular file", dir / "map.scx", 1u << 20, kContent, ""},
      {"a file exactly at the limit", dir / "map.scx", kContent.size(), kContent, ""},
      {"a file one byte over the limit", dir / "map.scx", kContent.size() - 1, std::nullopt,
       "it is larger than " + std::to_string(kContent.size() - 1) + " bytes"},
      {"an empty file", dir / "empty.chk", 0, Bytes{}, ""},
      {"a folder", dir / "folder.scx", 1u << 20, std::nullopt, "it is a folder"},
      {"a missing file", dir / "missing.scx", 1u << 20, std::nullopt, "no such file"},
      {"a UTF-8 name", dir.path() / shrinko2::pathFromUtf8(utf8Name), 100, Bytes(10, 'k'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const shrinko2::Result<Bytes> read = shrinko2::readWholeFile(shrinko2::utf8FromPath(c.path), c.limit);
    if (c.expected) {
      ASSERT_TRUE(read) << read.message();
      EXPECT_EQ(*read, *c.expected);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.message(), c.problem);
    }
  }
}

#if !defined(_WIN32)
// A FIFO is refused for what it is, without waiting for a writer that never comes.
TEST(ReadWholeFile, RefusesAFifoWithoutWaiting) {
  testsupport::TempDir dir;
  const fs::path fifo = dir / "pipe.scx";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const shrinko2::Result<Bytes> read = shrinko2::readWholeFile(fifo.string(), 1u << 20);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.message(), "it is not a regular file");
}
#endif

#if defined(__linux__)
// A file holding more than the size it reports (as one that grows while it is read) is refused
// once the read passes the limit, and read whole when the limit allows: /proc's files report no
// size at all.
TEST(ReadWholeFile, TheLimitHoldsForAFileLargerThanItSays) {
  const fs::path status = "/proc/self/status";
  std::error_code ec;
  if (!fs::is_regular_file(status, ec) || fs::file_size(status, ec) != 0)
    GTEST_SKIP() << "no /proc file that reports size 0 here";
  const shrinko2::Result<Bytes> small = shrinko2::readWholeFile(status.string(), 16);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.message(), "it is larger than 16 bytes");
  const shrinko2::Result<Bytes> whole = shrinko2::readWholeFile(status.string(), 1u << 20);
  ASSERT_TRUE(whole) << whole.message();
  EXPECT_GT(whole->size(), 16u);
  EXPECT_EQ(std::string(whole->begin(), whole->begin() + 5), "Name:");
}
#endif

}  // namespace
