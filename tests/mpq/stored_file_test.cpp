// Files carried from one archive into another as they were stored, and the sector choices made
// when a file is stored anew beside its earlier form.
#include "mpq/crypto.h"
#include "mpq/reader.h"
#include "mpq/sector_codec.h"
#include "mpq/writer.h"
#include "mpq_test_support.h"

#include <gtest/gtest.h>

namespace mpq {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using mpqtest::StormFile;

Archive openArchive(const fs::path& path) {
  std::string error;
  std::optional<Archive> archive = Archive::open(testsupport::readFileBytes(path), error);
  EXPECT_TRUE(archive) << error;
  return std::move(*archive);
}

StoredFile storedOf(const Archive& archive, const std::string& name) {
  std::string error;
  const std::optional<std::uint32_t> slot = archive.findSlot(name);
  EXPECT_TRUE(slot) << name;
  std::optional<StoredFile> stored = archive.readStoredSlot(slot.value_or(0), name, error);
  EXPECT_TRUE(stored) << error;
  return stored.value_or(StoredFile{});
}

// Every way StormLib stores a file (the game's codecs, encryption with and without the key bound
// to the position) is carried into an archive of ours at another offset: StormLib reads the same
// bytes from it, and it takes exactly the bytes its sectors took before.
TEST(MpqStoredFile, CarriedFilesKeepTheirSectorsAndReadTheSameInStormLib) {
  testsupport::TempDir dir;
  const Bytes text = mpqtest::textBytes(10000);
  const Bytes noise = mpqtest::noiseBytes(9000);
  const Bytes wave = mpqtest::waveBytes(1, 9000);
  const std::vector<StormFile> kinds = {
      {"a\\imploded-sectors.txt", text, MPQ_FILE_COMPRESS, MPQ_COMPRESSION_PKWARE, MPQ_COMPRESSION_NEXT_SAME},
      {"a\\implode-flag.txt", text, MPQ_FILE_IMPLODE, 0, MPQ_COMPRESSION_NEXT_SAME},
      {"a\\encrypted.txt", text, MPQ_FILE_COMPRESS | MPQ_FILE_ENCRYPTED, MPQ_COMPRESSION_PKWARE, MPQ_COMPRESSION_NEXT_SAME},
      {"a\\position-key.txt", text, MPQ_FILE_COMPRESS | MPQ_FILE_ENCRYPTED | MPQ_FILE_FIX_KEY, MPQ_COMPRESSION_PKWARE,
       MPQ_COMPRESSION_NEXT_SAME},
      {"a\\stored.bin", noise, 0, 0, MPQ_COMPRESSION_NEXT_SAME},
      {"a\\stored-position-key.bin", noise, MPQ_FILE_ENCRYPTED | MPQ_FILE_FIX_KEY, 0, MPQ_COMPRESSION_NEXT_SAME},
      {"a\\incompressible.bin", noise, MPQ_FILE_COMPRESS, MPQ_COMPRESSION_PKWARE, MPQ_COMPRESSION_NEXT_SAME},
      {"sound\\adpcm.wav", wave, MPQ_FILE_COMPRESS | MPQ_FILE_ENCRYPTED | MPQ_FILE_FIX_KEY, MPQ_COMPRESSION_PKWARE,
       MPQ_COMPRESSION_ADPCM_MONO | MPQ_COMPRESSION_HUFFMANN},
  };
  std::vector<StormFile> files = {{"filler.txt", mpqtest::textBytes(3000, 7)}};
  files.insert(files.end(), kinds.begin(), kinds.end());
  const fs::path theirs = dir / "theirs.mpq";
  ASSERT_TRUE(mpqtest::stormWrite(theirs, files, dir.path()));
  const Archive source = openArchive(theirs);
  const mpqtest::StormArchive original(theirs);
  ASSERT_TRUE(original);

  // A filler of another size first, so every carried file lands at another offset.
  Writer writer(16);
  std::string error;
  ASSERT_TRUE(writer.add("other filler", mpqtest::textBytes(5000, 9), AddOptions{kFileCompress}, error)) << error;
  for (const StormFile& f : kinds) {
    const StoredFile stored = storedOf(source, f.name);
    ASSERT_TRUE(writer.addStored(f.name, stored, error)) << f.name << ": " << error;
    const WrittenFile* written = writer.find(f.name);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->block.storedSize, stored.storedSize()) << f.name;
    EXPECT_EQ(written->block.flags & (kFileEncrypted | kFileAdjustedKey),
              source.slot(*source.findSlot(f.name)).block.flags & (kFileEncrypted | kFileAdjustedKey))
        << f.name << " keeps its encryption";
  }
  const fs::path ours = dir / "ours.mpq";
  testsupport::writeFileBytes(ours, writer.finish());

  const mpqtest::StormArchive carried(ours);
  ASSERT_TRUE(carried);
  for (const StormFile& f : kinds) {
    const std::optional<Bytes> expected = original.read(f.name);
    const std::optional<Bytes> got = carried.read(f.name);
    ASSERT_TRUE(expected && got) << f.name;
    EXPECT_TRUE(*got == *expected) << f.name << " reads otherwise after being carried";
  }
}

TEST(MpqStoredFile, AFileOfAnotherSectorSizeIsRefused) {
  StoredFile file;
  file.fileSize = 10;
  file.sectorSize = 512;
  file.sectors = {Bytes(10, 'x')};
  Writer writer(4);
  std::string error;
  EXPECT_FALSE(writer.addStored("x", file, error));
  EXPECT_NE(error.find("sector"), std::string::npos);
}

// A sound stored earlier at the smallest ADPCM code, stored again at the best one beside it: each
// sector that holds the same samples is taken from the earlier form, which is smaller and
// decodes exactly as before; a sector whose samples changed is coded anew.
TEST(MpqStoredFile, EachSectorHoldingTheSameBytesIsCarriedWhenNotLarger) {
  Bytes wave = mpqtest::waveBytes(1, 20000);
  std::string error;
  AddOptions low{kFileCompress, kCompressionAdpcmMono | kCompressionHuffman, 2};
  const std::optional<StoredFile> earlier = encodeFile(wave, low, error);
  ASSERT_TRUE(earlier) << error;
  // What the earlier form reads as: the samples a carried sector must reproduce.
  Bytes decoded;
  for (std::size_t i = 0; i < earlier->sectors.size(); ++i) {
    const std::optional<Bytes> sector = decodeStoredSector(*earlier, i, error);
    ASSERT_TRUE(sector) << error;
    decoded.insert(decoded.end(), sector->begin(), sector->end());
  }

  AddOptions high{kFileCompress, kCompressionAdpcmMono | kCompressionHuffman, 1};
  high.previous = &*earlier;
  const std::optional<StoredFile> again = encodeFile(decoded, high, error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->sectors, earlier->sectors);

  // One sample changed in the third sector: that sector alone is coded anew.
  Bytes changed = decoded;
  changed[2 * kWrittenSectorSize + 100] ^= 0x40;
  const std::optional<StoredFile> mixed = encodeFile(changed, high, error);
  ASSERT_TRUE(mixed) << error;
  ASSERT_EQ(mixed->sectors.size(), earlier->sectors.size());
  for (std::size_t i = 0; i < mixed->sectors.size(); ++i)
    EXPECT_EQ(mixed->sectors[i] == earlier->sectors[i], i != 2) << "sector " << i;

  // Without the earlier form nothing is carried: the best code is larger.
  high.previous = nullptr;
  const std::optional<StoredFile> fresh = encodeFile(decoded, high, error);
  ASSERT_TRUE(fresh) << error;
  EXPECT_GT(fresh->storedSize(), earlier->storedSize());
}

// A wave sector is stored imploded (lossless) whenever that is not larger than its ADPCM form.
TEST(MpqStoredFile, AWaveSectorIsImplodedWhenThatIsNotLarger) {
  struct Case {
    const char* what;
    Bytes sector;
    bool imploded;
  };
  const Bytes tone = mpqtest::waveBytes(1, 4000);
  const Case cases[] = {
      {"silence", Bytes(4096, 0), true},
      {"a square wave", [] { Bytes b; while (b.size() < 4096) for (int i = 0; i < 64; ++i) { b.push_back(0); b.push_back(i < 32 ? 0x40 : 0xC0); } return b; }(), true},
      {"a noisy tone", Bytes(tone.begin() + 100, tone.begin() + 100 + 4096), false},
  };
  for (const Case& c : cases) {
    const Bytes stored = compressSector(c.sector, {kCompressionAdpcmMono | kCompressionHuffman, 0});
    ASSERT_LT(stored.size(), c.sector.size()) << c.what;
    EXPECT_EQ(stored[0] == kCompressionImplode, c.imploded) << c.what << ": type byte " << int(stored[0]);
    std::string error;
    const std::optional<Bytes> back = decompressSector(stored, c.sector.size(), error);
    ASSERT_TRUE(back) << error;
    if (c.imploded) {
      EXPECT_EQ(*back, c.sector) << c.what;
    }
  }
}

}  // namespace
}  // namespace mpq
