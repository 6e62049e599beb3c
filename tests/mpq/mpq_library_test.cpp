// The handle layer over the MPQ library, driven the way the program drives it: create, add, read
// back stored sizes, finish; open, list with listfiles, read by name from all open archives.
#include "mpq/mpq_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "mpq/format.h"
#include "mpq/reader.h"
#include "mpq/writer.h"
#include "mpq/mpq_test_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace shrinko2;

// The text goes out byte for byte, so the mix of "\r\n" and "\n" endings that the listfile test
// writes reaches the disk unchanged.
void writeText(const fs::path& path, const std::string& text) {
  testsupport::writeFileBytes(path, Bytes(text.begin(), text.end()));
}

// Writes an archive through the layer: every file type 8 under flags 0x200 unless it is a wave.
void createArchive(const fs::path& path, const std::vector<std::pair<std::string, Bytes>>& files) {
  ArchiveHandle archive;
  // A failed ASSERT returns from this helper only: the failure is recorded, but the calling test
  // goes on with whatever is on disk.
  ASSERT_TRUE(ArchiveCreate(path.string(), 0, static_cast<std::uint32_t>(files.size()), archive));
  for (const auto& [name, data] : files)
    ASSERT_TRUE(ArchiveAddBuffer(archive, data.data(), static_cast<std::uint32_t>(data.size()), name, 0x200, 8, 0));
  ASSERT_TRUE(ArchiveFinish(archive, 0));
}

// No archive is passed, so the answer depends on which archives are open at the moment of the
// call. A failed open and an empty file both come back as empty bytes; use it with non-empty
// contents to tell them apart.
Bytes readByName(std::string_view name) {
  ArchiveFileHandle file;
  if (!ArchiveFileOpen(name, file)) return {};
  Bytes data(ArchiveFileSize(file, nullptr));
  EXPECT_TRUE(ArchiveFileRead(file, data.data(), static_cast<std::uint32_t>(data.size()), nullptr, nullptr));
  EXPECT_TRUE(ArchiveFileClose(file));
  return data;
}

// Pins the layout: a new field or changed padding that alters the size of an entry fails here.
TEST(MpqLibrary, ListEntryIs280Bytes) { EXPECT_EQ(sizeof(ArchiveListEntry), 280u); }

// The save's sequence: create, add each file and read back its stored size, take the archive size
// before finishing; the sizes reported are the sizes written.
TEST(MpqLibrary, SaveSequenceReportsTheSizesItWrites) {
  testsupport::TempDir dir;
  const fs::path path = dir / "out.scx";
  const Bytes chk = mpqtest::textBytes(20000);
  const Bytes wave = mpqtest::waveBytes(2, 9000);
  const Bytes other = mpqtest::noiseBytes(300);

  ArchiveHandle archive;
  ASSERT_TRUE(ArchiveCreate(path.string(), 0, 3, archive));
  // Three files were announced at creation and the table has 4 slots; the listing test announces
  // five and gets 8.
  EXPECT_EQ(ArchiveInfo(archive, kArchiveInfoHashSlots), 4u);
  ASSERT_TRUE(ArchiveAddBuffer(archive, chk.data(), 20000, "staredit\\scenario.chk", 0x100, 8, 0));
  ASSERT_TRUE(ArchiveAddWaveBuffer(archive, wave.data(), static_cast<std::uint32_t>(wave.size()), "staredit\\wav\\s.wav", 0x200, 2));
  ASSERT_TRUE(ArchiveAddBuffer(archive, other.data(), 300, "other.bin", 0, 8, 0));
  std::vector<std::uint32_t> storedSizes;
  // These lookups run on an archive that is still being written, so each stored size has to be
  // known as soon as its file is added, not only after the finish.
  for (const char* name : {"staredit\\scenario.chk", "staredit\\wav\\s.wav", "other.bin"}) {
    ArchiveFileHandle file;
    ASSERT_TRUE(ArchiveFileOpenIn(archive, name, 0, file)) << name;
    storedSizes.push_back(ArchiveInfo(file, kArchiveInfoStoredSize));
    EXPECT_TRUE(ArchiveFileClose(file));
  }
  // Taken before the finish, this number must already count everything the finish will still
  // write, since it is compared with the file size on disk below.
  const std::uint32_t archiveSize = ArchiveInfo(archive, kArchiveInfoSize);
  ASSERT_TRUE(ArchiveFinish(archive, 0));
  EXPECT_EQ(fs::file_size(path), archiveSize);
  EXPECT_LT(storedSizes[0], 20000u);
  // The wave is a 44-byte header plus 9000 frames of 4 bytes, 36044 bytes in all, so it must be
  // stored in fewer than 18022.
  EXPECT_LT(storedSizes[1], wave.size() / 2);
  // Noise added with flags 0 must take exactly its own 300 bytes; any overhead per file would show
  // here.
  EXPECT_EQ(storedSizes[2], 300u);

  // The same sizes through StormLib, which also decodes the wave as stereo ADPCM.
  mpqtest::StormArchive storm(path);
  ASSERT_TRUE(storm);
  EXPECT_EQ(storm.read("staredit\\scenario.chk"), chk);
  EXPECT_EQ(storm.read("other.bin"), other);
  std::string error;
  auto ours = mpq::Archive::open(testsupport::readFileBytes(path), error);
  const auto slot = ours->findSlot("staredit\\wav\\s.wav");
  ASSERT_TRUE(slot);
  EXPECT_EQ(ours->slot(*slot).block.storedSize, storedSizes[1]);
  // ADPCM is lossy, so the two decoders are compared with each other and not with the original
  // wave. Its length is even, so the odd last byte that sameButOddWaveTail allows for does not
  // arise.
  EXPECT_EQ(storm.read("staredit\\wav\\s.wav"), ours->read("staredit\\wav\\s.wav", error));
}

TEST(MpqLibrary, CreateRefusesAnExistingFileWithFlags0) {
  testsupport::TempDir dir;
  const fs::path path = dir / "exists.scm";
  writeText(path, "keep me");
  ArchiveHandle archive;
  EXPECT_FALSE(ArchiveCreate(path.string(), 0, 1, archive));
  EXPECT_FALSE(archive);
  // Checks that the refusal came before anything was truncated or overwritten.
  EXPECT_EQ(testsupport::readFileBytes(path), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
  EXPECT_FALSE(ArchiveCreate((dir / "no-such-dir" / "x.scm").string(), 0, 1, archive));
  EXPECT_FALSE(ArchiveCreate(dir.path().string(), 0, 1, archive)) << "a directory";
}

TEST(MpqLibrary, ListsEverySlotWithStatusSizesAndNames) {
  testsupport::TempDir dir;
  const fs::path path = dir / "map.scm";
  const Bytes chk = mpqtest::textBytes(5000);
  // Each file tests another source of names: a.wav is in the archive's own listfile,
  // named-by-user.txt in a user's, nobody-knows.bin in none. The scenario and the listfile itself
  // are in no list, yet must be named too.
  createArchive(path, {{"staredit\\scenario.chk", chk},
                       {"(listfile)", Bytes{'a', '.', 'w', 'a', 'v', '\r', '\n'}},
                       {"a.wav", Bytes(100, 1)},
                       {"named-by-user.txt", Bytes(10, 2)},
                       {"nobody-knows.bin", Bytes(10, 3)}});
  writeText(dir / "user1.txt", "named-by-user.txt\r\n");
  writeText(dir / "user2.txt", "unrelated\n");

  ArchiveHandle archive;
  ASSERT_TRUE(ArchiveOpen(path.string(), 10, 0, archive));
  const std::uint32_t slots = ArchiveInfo(archive, kArchiveInfoHashSlots);
  ASSERT_EQ(slots, 8u);
  std::vector<ArchiveListEntry> entries(slots);
  // The missing path sits between two good ones with different line endings; the call must still
  // succeed.
  const std::string listfiles = (dir / "user1.txt").string() + "\r\n" + (dir / "missing.txt").string() + "\n" +
                                (dir / "user2.txt").string();
  ASSERT_TRUE(ArchiveListFiles(archive, listfiles, entries, 8));
  std::map<std::string, const ArchiveListEntry*> named;
  int unknown = 0, empty = 0;
  for (const ArchiveListEntry& e : entries) {
    // The map points into entries, so that vector must not be resized while the map is in use.
    if (e.status == 1) named[e.name] = &e;
    if (e.status == 3) {
      ++unknown;
      EXPECT_STREQ(e.name, "");
      // The size is known even where the name is not: nobody-knows.bin holds 10 bytes.
      EXPECT_EQ(e.size, 10u);
    }
    if (e.status == 0) ++empty;
  }
  EXPECT_EQ(unknown, 1);
  // Eight slots less five files leaves three.
  EXPECT_EQ(empty, 3);
  ASSERT_EQ(named.size(), 4u);
  const ArchiveListEntry& scenario = *named.at("staredit\\scenario.chk");
  EXPECT_EQ(scenario.size, 5000u);
  EXPECT_LT(scenario.storedSize, 5000u);
  EXPECT_EQ(scenario.flags, mpq::kFileExists | mpq::kFileCompress);
  EXPECT_TRUE(named.count("a.wav"));
  EXPECT_TRUE(named.count("named-by-user.txt"));
  EXPECT_EQ(ArchiveInfo(archive, kArchiveInfoSize), fs::file_size(path));
  EXPECT_TRUE(ArchiveClose(archive));
}

// ArchiveFileOpen searches every open archive, the highest priority first.
TEST(MpqLibrary, FileOpenSearchesAllOpenArchivesByPriority) {
  testsupport::TempDir dir;
  createArchive(dir / "low.scm", {{"shared.txt", Bytes{'l', 'o', 'w'}}, {"only-low.txt", Bytes{'L'}}});
  createArchive(dir / "high.scm", {{"shared.txt", Bytes{'h', 'i', 'g', 'h'}}});
  ArchiveHandle low, high;
  // The lower priority is opened first, so a search that simply took the first archive opened
  // would return "low" and fail.
  ASSERT_TRUE(ArchiveOpen((dir / "low.scm").string(), 10, 0, low));
  ASSERT_TRUE(ArchiveOpen((dir / "high.scm").string(), 20, 0, high));
  EXPECT_EQ(readByName("shared.txt"), Bytes({'h', 'i', 'g', 'h'}));
  // Two things at once: the search goes on to the second archive when the first lacks the name,
  // and letter case does not matter.
  EXPECT_EQ(readByName("ONLY-LOW.TXT"), Bytes({'L'}));
  ArchiveFileHandle file;
  EXPECT_FALSE(ArchiveFileOpen("absent.txt", file));
  EXPECT_FALSE(file);
  ASSERT_TRUE(ArchiveClose(high));
  EXPECT_EQ(readByName("shared.txt"), Bytes({'l', 'o', 'w'}));
  // Closing matters beyond this test, because an archive left open could answer lookups by name
  // made later in the same process.
  ASSERT_TRUE(ArchiveClose(low));
  EXPECT_FALSE(ArchiveFileOpen("shared.txt", file));
}

TEST(MpqLibrary, ReadsInPiecesAndReportsShortReads) {
  testsupport::TempDir dir;
  const Bytes data = mpqtest::textBytes(10000);
  createArchive(dir / "a.scm", {{"f", data}});
  ArchiveHandle archive;
  ASSERT_TRUE(ArchiveOpen((dir / "a.scm").string(), 10, 0, archive));
  ArchiveFileHandle file;
  ASSERT_TRUE(ArchiveFileOpenIn(archive, "f", 0, file));
  ASSERT_TRUE(ArchiveClose(archive));  // the open file stays readable
  // Starts at a non-zero value so that the 0 expected below proves the call wrote it.
  std::uint32_t high = 7;
  EXPECT_EQ(ArchiveFileSize(file, &high), 10000u);
  EXPECT_EQ(high, 0u);
  Bytes out(12000);
  std::uint32_t got = 0;
  EXPECT_TRUE(ArchiveFileRead(file, out.data(), 4000, &got, nullptr));
  EXPECT_EQ(got, 4000u);
  // A short read returns false but still delivers what was left and its count, so callers must
  // look at the count as well as the result. It also continues where the first read stopped: 4000
  // + 6000 = 10000.
  EXPECT_FALSE(ArchiveFileRead(file, out.data() + 4000, 8000, &got, nullptr)) << "only 6000 bytes are left";
  EXPECT_EQ(got, 6000u);
  out.resize(10000);
  EXPECT_EQ(out, data);
  EXPECT_TRUE(ArchiveFileClose(file));
  EXPECT_FALSE(ArchiveFileClose(file)) << "a handle closes once";
  // Once closed, the handle must give error results: all bits set for the size and false for a
  // read.
  EXPECT_EQ(ArchiveFileSize(file, nullptr), 0xFFFFFFFFu);
  EXPECT_FALSE(ArchiveFileRead(file, out.data(), 1, nullptr, nullptr));
}

TEST(MpqLibrary, OpenFailsWithANullHandle) {
  testsupport::TempDir dir;
  writeText(dir / "not-an-archive.scm", std::string(2000, 'x'));
  for (const fs::path& path : {dir / "not-an-archive.scm", dir / "missing.scm", dir.path()}) {
    // Starts non-null so that the check below proves a failed open resets the handle.
    ArchiveHandle archive{99};
    EXPECT_FALSE(ArchiveOpen(path.string(), 10, 0, archive)) << path;
    EXPECT_FALSE(archive);
  }
}

// Closing a created archive without finishing it still writes it: nothing added is lost.
TEST(MpqLibrary, CloseOfACreatedArchiveWritesIt) {
  testsupport::TempDir dir;
  ArchiveHandle archive;
  ASSERT_TRUE(ArchiveCreate((dir / "c.scm").string(), 0, 1, archive));
  const Bytes data{1, 2, 3};
  ASSERT_TRUE(ArchiveAddBuffer(archive, data.data(), 3, "x", 0, 8, 0));
  ASSERT_TRUE(ArchiveClose(archive));
  EXPECT_FALSE(ArchiveFinish(archive, 0)) << "already closed";
  // StormLib opens the file only after the close, so what it reads is what the close left on disk.
  mpqtest::StormArchive storm(dir / "c.scm");
  EXPECT_EQ(storm.read("x"), data);
}

}  // namespace
