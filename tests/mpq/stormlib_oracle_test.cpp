// StormLib, an independent MPQ implementation, reads back everything our writer makes, and we read
// everything StormLib makes with the codecs StarCraft knows.
#include <gtest/gtest.h>

#include <functional>

#include "mpq/reader.h"
#include "mpq/writer.h"
#include "mpq_test_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// One kind of input, built anew by each call of make. The wave flag picks how a result is judged:
// data without it must come back byte for byte under any compression, even one with an ADPCM type.
struct Data {
  const char* name;
  std::function<Bytes()> make;
  bool wave;  // 16-bit PCM the wave codec applies to
};

// The sizes sit on the edges of the 4096-byte sector: 0, 1, 4096 and 4097 bytes, and 3 * 4096 +
// 123 = 12411, which takes four sectors with 123 bytes in the last. The table is built on the
// first call and lives until the program ends, so the returned reference stays valid.
const std::vector<Data>& dataKinds() {
  static const std::vector<Data> kinds = {
      {"empty", [] { return Bytes{}; }, false},
      {"one byte", [] { return Bytes{0x42}; }, false},
      {"one whole sector", [] { return mpqtest::textBytes(4096); }, false},
      {"one sector and a byte", [] { return mpqtest::textBytes(4097); }, false},
      {"several sectors", [] { return mpqtest::textBytes(3 * 4096 + 123); }, false},
      {"noise", [] { return mpqtest::noiseBytes(10000); }, false},
      {"8-bit wave", [] { return mpqtest::waveBytes(1, 9000, 8); }, false},
      {"mono wave", [] { return mpqtest::waveBytes(1, 9000); }, true},
      {"stereo wave", [] { return mpqtest::waveBytes(2, 7001); }, true},
      {"mono wave, odd size", [] {
         Bytes b = mpqtest::waveBytes(1, 5000);
         // A 16-bit sample takes two bytes, so one byte more leaves half a sample at the end,
         // which a codec working on whole samples cannot code as one.
         b.push_back(7);
         return b;
       }, true},
  };
  return kinds;
}

struct Compression {
  const char* name;
  mpq::AddOptions options;
};

// The options are block flags, compression type bits and wave level, where 0 is Medium, 1 High and
// 2 Low. The types combine bits: 0x41 is mono ADPCM (0x40) with Huffman (0x01), 0x81 is stereo
// ADPCM (0x80) with Huffman. Flag 0x100 means plain implode without type bits, so its types stay
// 0.
const std::vector<Compression> kCompressions = {
    {"stored", {0, 0, 0}},
    {"imploded (0x100)", {mpq::kFileImplode, 0, 0}},
    {"type 8", {mpq::kFileCompress, 0x08, 0}},
    {"type 1 (Huffman)", {mpq::kFileCompress, 0x01, 0}},
    {"type 0x41 Medium", {mpq::kFileCompress, 0x41, 0}},
    {"type 0x41 High", {mpq::kFileCompress, 0x41, 1}},
    {"type 0x41 Low", {mpq::kFileCompress, 0x41, 2}},
    {"type 0x81 Medium", {mpq::kFileCompress, 0x81, 0}},
    {"type 0x81 High", {mpq::kFileCompress, 0x81, 1}},
    {"type 0x81 Low", {mpq::kFileCompress, 0x81, 2}},
};

// Tells whether the bytes may change. It takes wave data, an ADPCM bit and the compress flag
// together: "type 0x41 Low" on "mono wave" has 0x41 & 0xC0 = 0x40 and is lossy, while the same
// options on "noise" or "8-bit wave" must be exact. A mono code on stereo data counts as lossy
// too.
bool lossy(const Compression& c, const Data& d) {
  return d.wave && (c.options.types & (mpq::kCompressionAdpcmMono | mpq::kCompressionAdpcmStereo)) &&
         c.options.flags == mpq::kFileCompress;
}

// Every data kind under every compression in one archive: StormLib reads each file back as we do,
// and for lossless storage exactly as it went in.
TEST(MpqStormLibOracle, StormLibReadsEverythingWeWrite) {
  testsupport::TempDir dir;
  // Ten data kinds under ten compressions make 100 files, and the writer is told that number up
  // front because it sizes the hash table.
  mpq::Writer writer(static_cast<std::uint32_t>(dataKinds().size() * kCompressions.size()));
  std::vector<std::pair<std::string, Bytes>> written;
  std::string error;
  for (const Compression& c : kCompressions)
    for (const Data& d : dataKinds()) {
      const std::string name = std::string("files\\") + c.name + " - " + d.name;
      Bytes data = d.make();
      ASSERT_TRUE(writer.add(name, data, c.options, error)) << name << ": " << error;
      // The input is moved only after add has read it, and is kept as the reference for the
      // comparison below.
      written.emplace_back(name, std::move(data));
    }
  const fs::path path = dir / "ours.scm";
  testsupport::writeFileBytes(path, writer.finish());

  mpqtest::StormArchive storm(path);
  ASSERT_TRUE(storm);
  std::string openError;
  auto ours = mpq::Archive::open(testsupport::readFileBytes(path), openError);
  ASSERT_TRUE(ours) << openError;
  // The files are matched to their inputs by position, so these loops must nest in the same order
  // as the ones that wrote them. Otherwise lossy() would judge a file by another file's
  // compression.
  std::size_t i = 0;
  for (const Compression& c : kCompressions)
    for (const Data& d : dataKinds()) {
      const auto& [name, data] = written[i++];
      SCOPED_TRACE(name);
      const auto stormBytes = storm.read(name);
      ASSERT_TRUE(stormBytes) << "StormLib cannot read it";
      const auto ourBytes = ours->read(name, error);
      ASSERT_TRUE(ourBytes) << error;
      EXPECT_TRUE(*stormBytes == *ourBytes) << "StormLib decodes other bytes than we do";
      if (!lossy(c, d)) {
        EXPECT_TRUE(*ourBytes == data) << "lossless storage changed the bytes";
      } else {
        // The wave codec is lossy, but the first sector (with the RIFF header) is imploded and
        // exact, and the size is kept.
        ASSERT_EQ(ourBytes->size(), data.size());
        // This reads 4096 bytes from both buffers, so the size check before it has to end the test
        // on a mismatch.
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + 4096, ourBytes->begin()));
      }
    }
}

TEST(MpqStormLibOracle, StormLibFindsEveryFileOfLargeAndSmallArchives) {
  // The two extremes of the hash table: one file gives a single slot and so a table without an
  // empty one, while 1000 files are rounded up to the next power of two, 1024.
  for (std::uint32_t count : {1u, 1000u}) {
    SCOPED_TRACE(count);
    testsupport::TempDir dir;
    mpq::Writer writer(count);
    std::string error;
    for (std::uint32_t n = 0; n < count; ++n) {
      const std::string text = "file number " + std::to_string(n);
      // Odd numbers ask for compression and even ones are stored plainly, so both forms lie side
      // by side in one archive.
      ASSERT_TRUE(writer.add("dir\\f" + std::to_string(n) + ".txt", Bytes(text.begin(), text.end()),
                             {n % 2 ? mpq::kFileCompress : 0u, mpq::kCompressionImplode, 0}, error)) << error;
    }
    const fs::path path = dir / "many.scm";
    testsupport::writeFileBytes(path, writer.finish());
    mpqtest::StormArchive storm(path);
    ASSERT_TRUE(storm);
    DWORD hashSize = 0;
    ASSERT_TRUE(SFileGetFileInfo(storm.get(), SFileMpqHashTableSize, &hashSize, sizeof hashSize, nullptr));
    EXPECT_EQ(hashSize, count == 1 ? 1u : 1024u);
    for (std::uint32_t n = 0; n < count; ++n) {
      const std::string text = "file number " + std::to_string(n);
      const auto bytes = storm.read("dir\\f" + std::to_string(n) + ".txt");
      ASSERT_TRUE(bytes) << n;
      EXPECT_EQ(*bytes, Bytes(text.begin(), text.end()));
    }
    // With one file the only slot is taken, so the search for a missing name has no empty slot to
    // stop at and must still end.
    EXPECT_FALSE(storm.read("(listfile)")) << "the writer adds no listfile";
  }
}

// StormLib writes with the codecs the game has (and encryption, which our writer never uses); our
// reader reads every file as StormLib itself does.
TEST(MpqStormLibOracle, WeReadEverythingStormLibWritesWithTheGamesCodecs) {
  // StormLib uses compression for the first sector and compressionNext for the rest;
  // MPQ_COMPRESSION_NEXT_SAME keeps the first choice throughout. The wave cases implode the first
  // sector, which keeps the RIFF header exact, and use ADPCM after it.
  struct Case {
    const char* name;
    DWORD flags, compression, compressionNext;
    bool wave;
  };
  const DWORD kWaveMono = MPQ_COMPRESSION_ADPCM_MONO | MPQ_COMPRESSION_HUFFMANN;
  const DWORD kWaveStereo = MPQ_COMPRESSION_ADPCM_STEREO | MPQ_COMPRESSION_HUFFMANN;
  const std::vector<Case> cases = {
      {"stored", 0, 0, MPQ_COMPRESSION_NEXT_SAME, false},
      {"imploded", MPQ_FILE_IMPLODE, 0, MPQ_COMPRESSION_NEXT_SAME, false},
      {"pkware", MPQ_FILE_COMPRESS, MPQ_COMPRESSION_PKWARE, MPQ_COMPRESSION_NEXT_SAME, false},
      {"huffman", MPQ_FILE_COMPRESS, MPQ_COMPRESSION_HUFFMANN, MPQ_COMPRESSION_NEXT_SAME, false},
      {"encrypted stored", MPQ_FILE_ENCRYPTED, 0, MPQ_COMPRESSION_NEXT_SAME, false},
      {"encrypted pkware", MPQ_FILE_COMPRESS | MPQ_FILE_ENCRYPTED, MPQ_COMPRESSION_PKWARE, MPQ_COMPRESSION_NEXT_SAME, false},
      {"adjusted key imploded", MPQ_FILE_IMPLODE | MPQ_FILE_ENCRYPTED | MPQ_FILE_FIX_KEY, 0, MPQ_COMPRESSION_NEXT_SAME, false},
      {"adjusted key pkware", MPQ_FILE_COMPRESS | MPQ_FILE_ENCRYPTED | MPQ_FILE_FIX_KEY, MPQ_COMPRESSION_PKWARE,
       MPQ_COMPRESSION_NEXT_SAME, false},
      {"wave mono", MPQ_FILE_COMPRESS, MPQ_COMPRESSION_PKWARE, kWaveMono, true},
      {"wave stereo", MPQ_FILE_COMPRESS, MPQ_COMPRESSION_PKWARE, kWaveStereo, true},
      {"wave mono encrypted", MPQ_FILE_COMPRESS | MPQ_FILE_ENCRYPTED | MPQ_FILE_FIX_KEY, MPQ_COMPRESSION_PKWARE,
       kWaveMono, true},
  };
  testsupport::TempDir dir;
  std::vector<mpqtest::StormFile> files;
  for (const Case& c : cases)
    for (const Data& d : dataKinds()) {
      // Wave codecs meet only 16-bit waves and the other cases only the remaining data, including
      // the 8-bit wave. This is what lets the lossless cases be compared with their input.
      if (c.wave != d.wave) continue;
      files.push_back({std::string("staredit\\") + c.name + " " + d.name, d.make(), c.flags, c.compression,
                       c.compressionNext});
    }
  const fs::path path = dir / "storm.scx";
  ASSERT_TRUE(mpqtest::stormWrite(path, files, dir.path()));
  std::string error;
  auto ours = mpq::Archive::open(testsupport::readFileBytes(path), error);
  ASSERT_TRUE(ours) << error;
  mpqtest::StormArchive storm(path);
  ASSERT_TRUE(storm);
  for (const mpqtest::StormFile& f : files) {
    SCOPED_TRACE(f.name);
    const auto ourBytes = ours->read(f.name, error);
    ASSERT_TRUE(ourBytes) << error;
    // NEXT_SAME marks the lossless cases here, whose input is the reference. ADPCM does not give
    // the input back, so for the wave cases StormLib's own decoding takes its place.
    if (f.compressionNext == MPQ_COMPRESSION_NEXT_SAME) {
      EXPECT_TRUE(*ourBytes == f.data);
    } else {
      const auto stormBytes = storm.read(f.name);
      ASSERT_TRUE(stormBytes);
      EXPECT_TRUE(mpqtest::sameButOddWaveTail(*ourBytes, *stormBytes));
    }
  }
}

// The command line's per-file choices map to the flags, types and levels the file manager uses;
// StormLib reads what "shrinko2 mpq pack" writes, and "mpq list" and "mpq extract" agree with it.
TEST(MpqStormLibOracle, PackCommandWritesEveryChoiceStormLibReads) {
  testsupport::TempDir dir;
  struct Item {
    std::string name;
    Bytes data;
    const char* choice;
    std::uint32_t flags;     // expected block flags
    bool lossy;
  };
  // In the flags 0x80000000 marks an existing file, 0x200 a compressed one and 0x100 an imploded
  // one, so "None" leaves just the first. Low, Medium and High share 0x80000200 because the level
  // is not part of the flags. The 8-bit wave is packed as "Low" yet expected back exactly.
  const std::vector<Item> items = {
      {"staredit\\scenario.chk", mpqtest::textBytes(20000), "Type 1", 0x80000200, false},
      {"two.txt", mpqtest::textBytes(9000, 5), "Type 2", 0x80000100, false},
      {"none.bin", mpqtest::noiseBytes(5000), "None", 0x80000000, false},
      {"staredit\\wav\\low.wav", mpqtest::waveBytes(1, 9000), "Low", 0x80000200, true},
      {"staredit\\wav\\medium.wav", mpqtest::waveBytes(2, 9000), "Medium", 0x80000200, true},
      {"staredit\\wav\\high.wav", mpqtest::waveBytes(2, 9000), "High", 0x80000200, true},
      {"staredit\\wav\\eight-bit.wav", mpqtest::waveBytes(1, 9000, 8), "Low", 0x80000200, false},
  };
  std::vector<std::string> argv{testsupport::cliPath(), "mpq", "pack", (dir / "out.scx").string()};
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto file = dir / ("in" + std::to_string(i));
    testsupport::writeFileBytes(file, items[i].data);
    // Each argument reads name=path:choice, so the second item becomes "two.txt=", the path of
    // in1, and ":Type 2".
    argv.push_back(items[i].name + "=" + file.string() + ":" + items[i].choice);
  }
  const auto packed = testsupport::runCommand(argv);
  ASSERT_EQ(packed.exitCode, 0) << packed.output;

  mpqtest::StormArchive storm(dir / "out.scx");
  ASSERT_TRUE(storm);
  const auto listed = testsupport::runCommand({testsupport::cliPath(), "mpq", "list", (dir / "out.scx").string(),
                                               "--json"});
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  std::string listText = listed.output;
  for (const Item& item : items) {
    SCOPED_TRACE(item.name);
    const auto stormBytes = storm.read(item.name);
    ASSERT_TRUE(stormBytes);
    if (!item.lossy) {
      EXPECT_TRUE(*stormBytes == item.data);
    }
    // Each round extracts to the same file "x", so from the second item on --force is needed to
    // replace the one before.
    const auto extracted = testsupport::runCommand(
        {testsupport::cliPath(), "mpq", "extract", (dir / "out.scx").string(), item.name, "-o", (dir / "x").string(), "--force"});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    // Comparing with StormLib's bytes instead of the input lets this check cover the lossy sounds
    // as well.
    EXPECT_TRUE(testsupport::readFileBytes(dir / "x") == *stormBytes);
    // Unknown names: no listfile is written, so the listing names only the scenario.
    if (item.name == "staredit\\scenario.chk") {
      // JSON doubles the backslash, so the text searched for holds two of them between the quotes.
      EXPECT_NE(listText.find("\"staredit\\\\scenario.chk\""), std::string::npos) << listText;
    }
    HANDLE file = nullptr;
    ASSERT_TRUE(SFileOpenFileEx(storm.get(), item.name.c_str(), 0, &file));
    DWORD flags = 0;
    SFileGetFileInfo(file, SFileInfoFlags, &flags, sizeof flags, nullptr);
    // The file handle belongs to the archive that storm holds open, so it is closed within the
    // round, before the archive goes away.
    SFileCloseFile(file);
    EXPECT_EQ(flags, item.flags);
  }
  // An existing output is refused without --force.
  EXPECT_NE(testsupport::runCommand(argv).exitCode, 0);
}

}  // namespace
