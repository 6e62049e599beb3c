// Archives opened from files on disk, and files of an archive read whole under a size limit: how
// the program opens maps, its own game data and the maps it has just written.
#include "mpq/archive_file.h"

#include <gtest/gtest.h>

#include <limits>

#include "mpq/format.h"
#include "mpq/reader.h"
#include "mpq/writer.h"
#include "mpq_test_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const Bytes kText = mpqtest::textBytes(10000, 31);
const Bytes kNoise = mpqtest::noiseBytes(300, 32);

// "text.txt" imploded in sectors, "noise.bin" stored, "empty.bin" of no bytes.
Bytes sampleArchive() {
  mpq::Writer writer(4);
  std::string error;
  EXPECT_TRUE(writer.add("text.txt", kText, {mpq::kFileCompress, mpq::kCompressionImplode, 0}, error)) << error;
  EXPECT_TRUE(writer.add("noise.bin", kNoise, {}, error)) << error;
  EXPECT_TRUE(writer.add("empty.bin", {}, {}, error)) << error;
  return writer.finish();
}

mpq::Archive openSample() {
  std::string error;
  std::optional<mpq::Archive> archive = mpq::Archive::open(sampleArchive(), error);
  EXPECT_TRUE(archive) << error;
  return std::move(*archive);
}

// The file is read whole from disk, wherever its header lies: the size counted is the file's,
// junk before the header included (protected maps put their header further in).
TEST(ArchiveFile, OpensTheWholeFileAndCountsItsSize) {
  testsupport::TempDir dir;
  Bytes file(1024, 0xCC);  // two 512-byte boundaries without a header
  const Bytes image = sampleArchive();
  file.insert(file.end(), image.begin(), image.end());
  const fs::path path = dir / "Kartë Ω.scx";  // a UTF-8 name
  testsupport::writeFileBytes(path, file);

  std::string error;
  const std::optional<mpq::Archive> archive = mpq::openArchiveFile(path.string(), file.size(), error);
  ASSERT_TRUE(archive) << error;
  EXPECT_EQ(archive->headerOffset(), 1024u);
  EXPECT_EQ(mpq::archiveFileSize(*archive), file.size());
  EXPECT_EQ(archive->read("TEXT.TXT", error), kText);
}

TEST(ArchiveFile, RefusesWhatHoldsNoArchiveWithAMessage) {
  testsupport::TempDir dir;
  testsupport::writeFileBytes(dir / "text.scm", Bytes(2000, 'x'));
  testsupport::writeFileBytes(dir / "empty.scm", {});
  for (const fs::path& path : {dir / "text.scm", dir / "empty.scm", dir / "missing.scm", dir.path()}) {
    std::string error;
    EXPECT_FALSE(mpq::openArchiveFile(path.string(), 1u << 20, error)) << path;
    EXPECT_FALSE(error.empty()) << path;
  }
}

// A whole archive one byte above the limit is refused, whatever it holds; at the limit it opens.
TEST(ArchiveFile, RefusesAFileAboveTheLimit) {
  testsupport::TempDir dir;
  const Bytes image = sampleArchive();
  testsupport::writeFileBytes(dir / "map.scx", image);
  std::string error;
  EXPECT_TRUE(mpq::openArchiveFile((dir / "map.scx").string(), image.size(), error)) << error;
  EXPECT_FALSE(mpq::openArchiveFile((dir / "map.scx").string(), image.size() - 1, error));
  EXPECT_EQ(error, "it is larger than " + std::to_string(image.size() - 1) + " bytes");
}

TEST(ArchiveFile, ReadsAFileWholeOrNotAtAll) {
  const mpq::Archive archive = openSample();
  constexpr std::uint32_t kNoLimit = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    const char* what;
    const char* name;
    std::uint32_t limit;
    std::optional<std::uint32_t> size;
    std::optional<Bytes> expected;
  };
  const Case cases[] = {
      {"its declared size", "text.txt", kNoLimit, std::nullopt, kText},
      {"a stored file", "NOISE.BIN", kNoLimit, std::nullopt, kNoise},
      {"a file of no bytes", "empty.bin", kNoLimit, std::nullopt, Bytes{}},
      {"the first bytes of a larger file", "text.txt", kNoLimit, 100, Bytes(kText.begin(), kText.begin() + 100)},
      {"more bytes than the file holds", "text.txt", kNoLimit, 10001, std::nullopt},
      {"a declared size just within the limit", "text.txt", 10000, std::nullopt, kText},
      {"a declared size above the limit", "text.txt", 9999, std::nullopt, std::nullopt},
      {"a size asked for above the limit", "noise.bin", 299, 300, std::nullopt},
      {"a name no slot holds", "absent.txt", kNoLimit, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(mpq::readFileWhole(archive, c.name, c.limit, c.size), c.expected) << c.what;
}

// A size the block table declares is checked before anything is decoded: a forged size of a file
// that is refused costs nothing of the archive's decode budget.
TEST(ArchiveFile, ASizeAboveTheLimitDecodesNothing) {
  const mpq::Archive archive = openSample();
  const std::uint64_t budget = archive.decodeBudgetLeft();
  EXPECT_FALSE(mpq::readFileWhole(archive, "text.txt", 100));
  EXPECT_EQ(archive.decodeBudgetLeft(), budget);
  EXPECT_TRUE(mpq::readFileWhole(archive, "text.txt", 10000));
  EXPECT_LT(archive.decodeBudgetLeft(), budget);
}

// A file is read as stored by name as by slot: the same sectors the writer wrote, still compressed.
TEST(ArchiveFile, ReadsAStoredFormByName) {
  const mpq::Archive archive = openSample();
  std::string error;
  const std::optional<mpq::StoredFile> byName = archive.readStored("Text.Txt", error);
  ASSERT_TRUE(byName) << error;
  const std::optional<mpq::StoredFile> bySlot = archive.readStoredSlot(*archive.findSlot("text.txt"), "text.txt", error);
  ASSERT_TRUE(bySlot) << error;
  EXPECT_EQ(byName->sectors, bySlot->sectors);
  EXPECT_EQ(byName->fileSize, kText.size());
  EXPECT_LT(byName->storedSize(), kText.size());
  EXPECT_FALSE(archive.readStored("absent.txt", error));
  EXPECT_NE(error.find("absent.txt"), std::string::npos) << error;
}

}  // namespace
