// Hostile archives: the decoding budget, one decode per block however many slots name it,
// reading piece by piece, and listfiles read as bounded streams.
#include "common/utf8_path.h"
#include "mpq/listfile.h"
#include "mpq/reader.h"
#include "mpq/writer.h"
#include "support/hostile_fixtures.h"
#include "support/shared_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

mpq::Archive open(const Bytes& bytes) {
  std::string error;
  auto archive = mpq::Archive::open(bytes, error);
  EXPECT_TRUE(archive) << error;
  return std::move(*archive);
}

TEST(MpqBudget, IsProportionalToTheFileWithACeiling) {
  EXPECT_EQ(mpq::decodeBudgetFor(74), 74 * mpq::kDecodeBytesPerStoredByte);
  EXPECT_EQ(mpq::decodeBudgetFor(1u << 30), mpq::kDecodeCeiling);
}

// One slot or sixteen naming a block that declares 256 MiB behind 2 stored bytes: refused at
// once, nothing decoded and nothing charged.
TEST(MpqBudget, RefusesAFileLargerThanTheBudgetBeforeDecodingIt) {
  for (const std::uint32_t slots : {1u, 16u}) {
    const mpq::Archive archive = open(hostile::amplifiedArchive(slots));
    const std::uint64_t budget = archive.decodeBudgetLeft();
    for (std::uint32_t i = 0; i < slots; ++i) {
      std::string error;
      EXPECT_FALSE(archive.readSlotShared(i, "staredit\\scenario.chk", error));
      EXPECT_NE(error.find("out of proportion"), std::string::npos) << error;
    }
    EXPECT_EQ(archive.decodeBudgetLeft(), budget);
  }
}

// Sixteen slots naming one small block: decoded and charged once, every slot gets the same bytes.
TEST(MpqBudget, ABlockIsDecodedOnceHoweverManySlotsNameIt) {
  const mpq::Archive archive = open(hostile::amplifiedArchive(16, 2));
  const std::uint64_t budget = archive.decodeBudgetLeft();
  std::string error;
  const auto first = archive.readSlotShared(0, "staredit\\scenario.chk", error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(*first, (Bytes{0, 0}));  // stored as long as the file: raw
  for (std::uint32_t i = 1; i < 16; ++i) EXPECT_EQ(archive.readSlotShared(i, "staredit\\scenario.chk", error), first);
  EXPECT_EQ(archive.read("staredit\\scenario.chk", error), *first);
  EXPECT_EQ(archive.decodeBudgetLeft(), budget - 2);
}

// A file read again (under any spelling of its name) comes from what was decoded: the budget is
// charged once, so reading a map's scenario again for every save never exhausts it.
TEST(MpqBudget, ReadingAFileAgainCostsNothing) {
  mpq::Writer writer(1);
  std::string error;
  mpq::AddOptions implode;
  implode.flags = mpq::kFileImplode;
  ASSERT_TRUE(writer.add("a.bin", Bytes(64 * 1024, 7), implode, error)) << error;
  const mpq::Archive archive = open(writer.finish());
  const std::uint64_t budget = archive.decodeBudgetLeft();
  for (const char* name : {"a.bin", "A.BIN", "a.bin"}) {
    const auto bytes = archive.read(name, error);
    ASSERT_TRUE(bytes) << error;
    EXPECT_EQ(*bytes, Bytes(64 * 1024, 7));
    EXPECT_EQ(archive.decodeBudgetLeft(), budget - 64 * 1024);
  }
}

TEST(MpqPieces, AFileIsHandedOutSectorBySectorAndMayStopEarly) {
  mpq::Writer writer(1);
  std::string error;
  Bytes data(10000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(writer.add("a.bin", data, {mpq::kFileCompress, mpq::kCompressionImplode, 0}, error)) << error;
  const mpq::Archive archive = open(writer.finish());
  Bytes joined;
  std::vector<std::size_t> sizes;
  EXPECT_TRUE(archive.readSectors("a.bin", error, [&](std::span<const std::uint8_t> piece) {
    joined.insert(joined.end(), piece.begin(), piece.end());
    sizes.push_back(piece.size());
    return true;
  }));
  EXPECT_EQ(joined, data);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{4096, 4096, 1808}));
  int pieces = 0;
  EXPECT_TRUE(archive.readSectors("a.bin", error, [&](std::span<const std::uint8_t>) { return ++pieces < 2; }));
  EXPECT_EQ(pieces, 2);
  EXPECT_FALSE(archive.readSectors("missing.bin", error, [](std::span<const std::uint8_t>) { return true; }));
}

// ---------------------------------------------------------------------------------------------
// Listfiles.

// A name is any byte string but one holding a zero: a tab or another control byte is part of it.
TEST(Listfile, KeepsDistinctNamesThatCanBeArchiveNames) {
  const std::string text = "a.txt\r\n\nb c.wav\na.txt\r\nbad" + std::string(1, '\0') + "name\ntab\tname.wav\n" +
                           "ctl\x01name\n" + std::string(260, 'x') + "\n" + std::string(259, 'y') + "\r\nlast";
  const auto names = mpq::parseListfile(Bytes(text.begin(), text.end()));
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b c.wav", "tab\tname.wav", "ctl\x01name", std::string(259, 'y'),
                                             "last"}));
}

TEST(Listfile, GivesTheSameNamesHoweverTheTextIsCut) {
  const std::string text = "one\r\ntwo\n" + std::string(300, 'z') + "\nthree\r\nfour";
  const Bytes bytes(text.begin(), text.end());
  for (std::size_t step : {1u, 2u, 3u, 7u, 64u, 1000u}) {
    std::vector<std::string> names;
    mpq::ListfileLines lines([&](std::string_view name) { names.emplace_back(name); });
    for (std::size_t at = 0; at < bytes.size(); at += step)
      lines.feed(std::span(bytes).subspan(at, std::min(step, bytes.size() - at)));
    lines.finish();
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three", "four"})) << "pieces of " << step;
  }
}

// A listing reads the archive's own listfile only while a slot waits for a name, and reads it
// as a stream: a listfile of 64 Ki two-byte lines names the one file it can and no more.
TEST(Listfile, ArchiveListfileIsReadOnlyWhileSlotsWaitAndAsAStream) {
  const mpq::Archive archive = open(hostile::listfileBombArchive(1 << 16));
  const auto slots = mpq::listArchive(archive, {});
  std::size_t named = 0, unnamed = 0;
  for (const mpq::ListedSlot& slot : slots) {
    named += slot.status == mpq::SlotStatus::named;
    unnamed += slot.status == mpq::SlotStatus::unnamed;
  }
  EXPECT_EQ(named, 1u);  // "(listfile)" by its always-known name
  EXPECT_EQ(unnamed, 1u);
  // Named by the caller, nothing waits: the listfile is not read at all.
  const std::uint64_t budget = archive.decodeBudgetLeft();
  const std::vector<std::string> names{"hidden\\file.bin"};
  for (const mpq::ListedSlot& slot : mpq::listArchive(archive, names))
    EXPECT_NE(slot.status, mpq::SlotStatus::unnamed);
  EXPECT_EQ(archive.decodeBudgetLeft(), budget);
}

TEST(Listfile, ListfilesOnDiskAreStreamedToo) {
  testsupport::TempDir dir;
  const std::string text = std::string(1 << 20, '\n') + "hidden\\file.bin\r\n";
  testsupport::writeFileBytes(dir / "list.txt", Bytes(text.begin(), text.end()));
  const mpq::Archive archive = open(hostile::listfileBombArchive(4));
  const std::vector<std::string> paths{(dir / "missing.txt").string(), (dir / "list.txt").string()};
  bool found = false;
  for (const mpq::ListedSlot& slot : mpq::listArchive(archive, {}, paths)) {
    EXPECT_NE(slot.status, mpq::SlotStatus::unnamed);
    found |= slot.name == "hidden\\file.bin";
  }
  EXPECT_TRUE(found);
}

// A listfile's path is UTF-8 on every system: one named in Korean and accented letters is read.
TEST(Listfile, ListfilesOnDiskMayHaveNonAsciiNames) {
  testsupport::TempDir dir;
  const std::filesystem::path path = dir.path() / shrinko2::pathFromUtf8("목록 café.txt");
  const std::string text = "hidden\\file.bin\n";
  testsupport::writeFileBytes(path, Bytes(text.begin(), text.end()));
  const mpq::Archive archive = open(hostile::listfileBombArchive(4));
  const std::vector<std::string> paths{shrinko2::utf8FromPath(path)};
  bool found = false;
  for (const mpq::ListedSlot& slot : mpq::listArchive(archive, {}, paths)) found |= slot.name == "hidden\\file.bin";
  EXPECT_TRUE(found);
}

}  // namespace
