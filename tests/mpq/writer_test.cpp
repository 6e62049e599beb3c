// What the writer lays down: the header and table sizes the game expects, sectors that stay raw
// when they do not shrink, the wave fall-backs, and the refusals.
#include "mpq/writer.h"

#include <gtest/gtest.h>

#include "mpq/reader.h"
#include "mpq_test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds small archives in memory with the writer and checks them from two sides: header fields,
// block entries and sector offsets are read straight out of the finished bytes, and the files are
// read back through the reader. One helper reopens a writer's output and another lists the stored
// sectors of a file; the tests combine them with generated text, noise and waves. Files must be
// added before the archive is finished, but finishing leaves the writer usable: several tests take
// the image once for its raw bytes and again to reopen it.
mpq::Archive reopen(const mpq::Writer& writer) {
  std::string error;
  auto archive = mpq::Archive::open(writer.finish(), error);
  EXPECT_TRUE(archive) << error;
  return std::move(*archive);
}

// The stored sectors of a file: (stored length, first byte) for each.
std::vector<std::pair<std::uint32_t, std::uint8_t>> sectorsOf(const Bytes& image, const mpq::BlockEntry& block) {
  std::vector<std::pair<std::uint32_t, std::uint8_t>> sectors;
  // Rounds up, so a short last sector counts too: 12044 bytes give (12044 + 4095) / 4096 = 3
  // sectors, and an empty file gives none.
  const std::uint32_t count = (block.fileSize + 4095) / 4096;
  for (std::uint32_t i = 0; i < count; ++i) {
    // A compressed file's data opens with a table of 32-bit offsets, relative to the block's own
    // offset. Sector i ends where sector i + 1 starts, so the table needs one entry more than
    // there are sectors. A file stored without compression has no such table and must not be
    // passed here.
    const std::uint32_t start = mpq::loadU32(&image[block.offset + 4 * i]);
    const std::uint32_t end = mpq::loadU32(&image[block.offset + 4 * i + 4]);
    // This byte is a compression type only for a sector that shrank in a file flagged
    // kFileCompress. In a raw sector it is simply the first byte of the data, so callers must look
    // at the length as well.
    sectors.emplace_back(end - start, image[block.offset + start]);
  }
  return sectors;
}

TEST(MpqWriter, HashTableIsTheSmallestPowerOfTwoForTheFileCount) {
  struct Case {
    std::uint32_t maxFiles, slots;
  };
  // The pairs sit on both sides of a step: 2 files fit 2 slots but 3 need 4, and 16 fit 16 but 17
  // need 32. A limit of zero still gives one slot, and the archive can be finished with no file
  // added.
  for (const Case& c : std::vector<Case>{{0, 1}, {1, 1}, {2, 2}, {3, 4}, {16, 16}, {17, 32}, {1000, 1024}, {1025, 2048}}) {
    mpq::Writer writer(c.maxFiles);
    EXPECT_EQ(writer.hashSlotCount(), c.slots) << c.maxFiles;
    const Bytes image = writer.finish();
    // Offset 24 of the header holds the number of hash table entries, so the image must agree with
    // what the writer reports.
    EXPECT_EQ(mpq::loadU32(&image[24]), c.slots);
  }
}

TEST(MpqWriter, WritesAVersion0HeaderWith4096ByteSectorsAndItsOwnSize) {
  mpq::Writer writer(4);
  std::string error;
  ASSERT_TRUE(writer.add("a", mpqtest::textBytes(10000), {mpq::kFileCompress, 8, 0}, error));
  const Bytes image = writer.finish();
  EXPECT_EQ(image.size(), writer.archiveSize());
  EXPECT_EQ(mpq::loadU32(&image[0]), mpq::kSignature);
  EXPECT_EQ(mpq::loadU32(&image[4]), 32u);
  EXPECT_EQ(mpq::loadU32(&image[8]), image.size());
  EXPECT_EQ(mpq::loadU16(&image[12]), 0);
  // The sector size is stored as a shift of 512: 512 << 3 = 4096.
  EXPECT_EQ(mpq::loadU16(&image[14]), 3);
  EXPECT_EQ(mpq::loadU32(&image[28]), 1u) << "one block: no listfile of its own";
  const mpq::Archive archive = reopen(writer);
  EXPECT_FALSE(archive.findSlot("(listfile)"));
}

TEST(MpqWriter, StoresSectorsThatDoNotShrinkRaw) {
  // Noise, then text: the noise sectors stay raw (stored length 4096), the text sectors shrink
  // and carry the type byte.
  Bytes data = mpqtest::noiseBytes(2 * 4096);
  const Bytes text = mpqtest::textBytes(4096);
  data.insert(data.end(), text.begin(), text.end());
  // Both ways of imploding are tried because their sectors differ: kFileCompress puts a type byte
  // before the packed data, kFileImplode does not. That is why the type is checked below for the
  // first flag only.
  for (std::uint32_t flags : {mpq::kFileCompress, mpq::kFileImplode}) {
    mpq::Writer writer(1);
    std::string error;
    ASSERT_TRUE(writer.add("mixed", data, {flags, mpq::kCompressionImplode, 0}, error));
    const Bytes image = writer.finish();
    const auto sectors = sectorsOf(image, writer.files()[0].block);
    ASSERT_EQ(sectors.size(), 3u);
    // Raw means exactly 4096 bytes, with no type byte in front. The full length is what marks a
    // sector as not compressed, so one extra byte would break reading.
    EXPECT_EQ(sectors[0].first, 4096u);
    EXPECT_EQ(sectors[1].first, 4096u);
    EXPECT_LT(sectors[2].first, 4096u);
    if (flags == mpq::kFileCompress) {
      EXPECT_EQ(sectors[2].second, mpq::kCompressionImplode);
    }
    EXPECT_EQ(*reopen(writer).read("mixed", error), data);
  }
}

// Wave types apply only to 16-bit PCM; a wave's first sector (its header) is imploded (or raw), the
// others take the wave type.
TEST(MpqWriter, ChoosesTheSectorTypesOfWaves) {
  struct Case {
    const char* what;
    Bytes data;
    std::uint8_t types;
    std::vector<std::uint8_t> expected;  // type byte of each sector
  };
  Bytes noRiff = mpqtest::waveBytes(1, 6000);
  noRiff[0] = 'X';
  Bytes float32 = mpqtest::waveBytes(1, 6000);
  // Byte 20 is the low byte of the format tag in the wave header. Everything else still describes
  // 16-bit samples, so only the tag can cause the fall-back to implode.
  float32[20] = 3;
  const std::vector<Case> cases = {
      {"mono 16-bit", mpqtest::waveBytes(1, 6000), 0x41, {0x08, 0x41, 0x41}},
      {"stereo 16-bit", mpqtest::waveBytes(2, 3000), 0x81, {0x08, 0x81, 0x81}},
      {"8-bit", mpqtest::waveBytes(1, 12000, 8), 0x41, {0x08, 0x08, 0x08}},
      {"not RIFF", noRiff, 0x81, {0x08, 0x08, 0x08}},
      {"format tag 3", float32, 0x41, {0x08, 0x08, 0x08}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The level must not influence which type a sector gets, so the same expectations hold for all
    // three.
    for (int level : {0, 1, 2}) {
      mpq::Writer writer(1);
      std::string error;
      ASSERT_TRUE(writer.add("w.wav", c.data, {mpq::kFileCompress, c.types, level}, error)) << error;
      const Bytes image = writer.finish();
      const auto sectors = sectorsOf(image, writer.files()[0].block);
      ASSERT_EQ(sectors.size(), c.expected.size());
      // An imploded sector that does not shrink is stored raw instead; a wave sector always shrinks.
      for (std::size_t i = 0; i < sectors.size(); ++i)
        EXPECT_TRUE(sectors[i].second == c.expected[i] || (c.expected[i] == 0x08 && sectors[i].first == std::min<std::size_t>(4096, c.data.size() - i * 4096)))
            << "sector " << i << " has type " << int{sectors[i].second};
      const auto back = reopen(writer).read("w.wav", error);
      ASSERT_TRUE(back) << error;
      // If the second sector is expected to be imploded, no wave codec was used and the file must
      // come back exactly. The wave codecs lose precision, so for those cases only a successful
      // read is required.
      if (c.expected[1] == 0x08) {
        EXPECT_EQ(*back, c.data);
      }
    }
  }
}

// A file's sectors are compressed on several threads; the archive is byte for byte the one a single
// thread writes, for every kind of compression, with more threads than sectors too, and with a
// last sector shorter than the rest.
TEST(MpqWriter, ThreadsWriteTheBytesOfOneThread) {
  // Text, noise and zeros make 21000 bytes: five full sectors and a last one of 520. Sectors that
  // shrink well, badly or not at all thus lie side by side, and their stored lengths differ, which
  // would expose sectors joined in the wrong order.
  Bytes mixed = mpqtest::textBytes(9000, 3);
  const Bytes noise = mpqtest::noiseBytes(5000, 4);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  mixed.insert(mixed.end(), 7000, 0);
  struct Case {
    const char* what;
    Bytes data;
    mpq::AddOptions options;
  };
  const std::vector<Case> cases = {
      {"implode flag 0x100", mixed, {mpq::kFileImplode, 0, 0}},
      {"implode type 0x08", mixed, {mpq::kFileCompress, mpq::kCompressionImplode, 0}},
      {"Huffman then implode", mixed, {mpq::kFileCompress, 0x09, 0}},
      {"stereo wave", mpqtest::waveBytes(2, 9000), {mpq::kFileCompress, 0x81, 2}},
      {"mono wave", mpqtest::waveBytes(1, 9000), {mpq::kFileCompress, 0x41, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Bytes> images;
    // One thread comes first because its image is the reference for the others. The count 0 must
    // give the same bytes too.
    for (const unsigned threads : {1u, 2u, 3u, 64u, 0u}) {
      mpq::Writer writer(1);
      std::string error;
      mpq::AddOptions options = c.options;
      options.threads = threads;
      ASSERT_TRUE(writer.add("f", c.data, options, error)) << error;
      images.push_back(writer.finish());
    }
    ASSERT_GT(images[0].size(), 5u * 4 + 32) << "the file spans several sectors";
    for (std::size_t k = 1; k < images.size(); ++k) EXPECT_EQ(images[k], images[0]) << "run " << k;
  }
}

// Low (2) is smallest, High (1) sounds best.
TEST(MpqWriter, WaveLevelsTradeSizeForQuality) {
  const Bytes wave = mpqtest::waveBytes(1, 40000);
  std::vector<std::uint32_t> stored;
  std::vector<double> error;
  // Results are pushed in level order, so index k below is level k. The numbers do not rise with
  // quality: from best to worst the order is 1, 0, 2.
  for (int level : {0, 1, 2}) {
    mpq::Writer writer(1);
    std::string message;
    ASSERT_TRUE(writer.add("w.wav", wave, {mpq::kFileCompress, 0x41, level}, message));
    stored.push_back(writer.files()[0].block.storedSize);
    const Bytes back = *reopen(writer).read("w.wav", message);
    double sum = 0;
    // Sums the squared differences of the samples, starting after the 44-byte header. The casts to
    // signed matter: as unsigned values, -1 and 1 would be 65534 apart instead of 2.
    for (std::size_t i = 44; i + 1 < wave.size(); i += 2) {
      const double d = static_cast<std::int16_t>(mpq::loadU16(&wave[i])) - static_cast<std::int16_t>(mpq::loadU16(&back[i]));
      sum += d * d;
    }
    error.push_back(sum);
  }
  EXPECT_LT(stored[2], stored[0]) << "Low is smaller than Medium";
  EXPECT_LT(stored[0], stored[1]) << "Medium is smaller than High";
  EXPECT_LT(error[1], error[0]) << "High sounds better than Medium";
  EXPECT_LT(error[0], error[2]) << "Medium sounds better than Low";
}

TEST(MpqWriter, WritesAnEmptyFileAsAStoredFileWithoutData) {
  for (std::uint32_t flags : {0u, mpq::kFileCompress, mpq::kFileImplode}) {
    mpq::Writer writer(2);
    std::string error;
    ASSERT_TRUE(writer.add("empty", {}, {flags, 8, 0}, error));
    EXPECT_EQ(writer.files()[0].block.storedSize, 0u);
    // The requested compression flag is dropped: with no data there are no sectors and no offset
    // table, so only kFileExists remains.
    EXPECT_EQ(writer.files()[0].block.flags, mpq::kFileExists);
    const auto back = reopen(writer).read("empty", error);
    // An empty file is a successful read of zero bytes, which differs from the empty optional of a
    // failed read.
    ASSERT_TRUE(back) << error;
    EXPECT_TRUE(back->empty());
  }
}

TEST(MpqWriter, RefusesWhatItCannotWrite) {
  struct Case {
    const char* what;
    mpq::AddOptions options;
    const char* name;
  };
  // The type 0xC1 sets 0x40 and 0x80 together, asking for mono and stereo at once. The last case
  // works because names are compared without regard to case.
  const std::vector<Case> cases = {
      {"encrypted flag", {mpq::kFileCompress | mpq::kFileEncrypted, 8, 0}, "x"},
      {"both compression flags", {mpq::kFileCompress | mpq::kFileImplode, 8, 0}, "x"},
      {"zlib", {mpq::kFileCompress, 0x02, 0}, "x"},
      {"no type", {mpq::kFileCompress, 0x00, 0}, "x"},
      {"mono and stereo", {mpq::kFileCompress, 0xC1, 0}, "x"},
      {"wave level 3", {mpq::kFileCompress, 0x41, 3}, "x"},
      {"wave level -1", {mpq::kFileCompress, 0x81, -1}, "x"},
      {"empty name", {0, 8, 0}, ""},
      {"a name already added, in other case", {0, 8, 0}, "FIRST.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mpq::Writer writer(4);
    std::string error;
    ASSERT_TRUE(writer.add("first.txt", Bytes{1, 2, 3}, {}, error));
    EXPECT_FALSE(writer.add(c.name, mpqtest::waveBytes(1, 100), c.options, error));
    EXPECT_FALSE(error.empty());
    // A refused add must leave no trace: only first.txt is still listed.
    EXPECT_EQ(writer.files().size(), 1u);
  }
  // Here the file limit and the slot count are both 2, so the third add exceeds either.
  mpq::Writer full(2);
  std::string error;
  ASSERT_TRUE(full.add("a", Bytes{1}, {}, error));
  ASSERT_TRUE(full.add("b", Bytes{2}, {}, error));
  EXPECT_FALSE(full.add("c", Bytes{3}, {}, error));
  EXPECT_NE(error.find("full"), std::string::npos);
}

// scm-extractor reads archives the way the game does: it extracts the scenario we wrote under every
// storage choice, as the only file or after others.
TEST(MpqWriter, ScmExtractorExtractsTheScenarioWeWrite) {
  if (!testsupport::nodeOraclesAvailable()) GTEST_SKIP() << "node oracles are not installed";
  // 13288 bytes make three full sectors and a last one of 1000, so the extractor also has to
  // handle a short sector.
  const Bytes scenario = mpqtest::textBytes(3 * 4096 + 1000, 9);
  struct Case {
    const char* what;
    mpq::AddOptions options;
    bool afterOthers;
  };
  const std::vector<Case> cases = {{"stored", {0, 8, 0}, false},
                                   {"type 8", {mpq::kFileCompress, 8, 0}, true},
                                   {"imploded", {mpq::kFileImplode, 8, 0}, false},
                                   {"imploded after a wave", {mpq::kFileImplode, 8, 0}, true}};
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The limit is exactly the number of files added, so the scenario takes the last free place in
    // the archive.
    mpq::Writer writer(c.afterOthers ? 3 : 1);
    std::string error;
    if (c.afterOthers) {
      ASSERT_TRUE(writer.add("staredit\\wav\\a.wav", mpqtest::waveBytes(2, 5000), {mpq::kFileCompress, 0x81, 2}, error));
      ASSERT_TRUE(writer.add("other.txt", mpqtest::noiseBytes(100), {}, error));
    }
    ASSERT_TRUE(writer.add("staredit\\scenario.chk", scenario, c.options, error)) << error;
    testsupport::writeFileBytes(dir / "map.scx", writer.finish());
    const auto result = testsupport::runNodeOracle("scm_extract.js", {(dir / "map.scx").string(), (dir / "out.chk").string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(testsupport::readFileBytes(dir / "out.chk") == scenario);
  }
}

}  // namespace
