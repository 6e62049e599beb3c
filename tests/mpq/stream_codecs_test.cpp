// Sectors compressed with zlib (0x02) and bzip2 (0x10), alone and combined with the game's codecs:
// read as StormLib reads them, never decoded past the sector, and refused (not guessed) when
// damaged or of a codec the reader does not know.
#include <StormLib.h>
#include <bzlib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "mpq/adpcm.h"
#include "mpq/crypto.h"
#include "mpq/huffman.h"
#include "mpq/implode.h"
#include "mpq/reader.h"
#include "mpq/sector_codec.h"
#include "mpq_test_support.h"
#include "support/chk_fixture.h"
#include "support/stream_fixtures.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using streamfixture::bzip2;
using streamfixture::chain;

std::optional<Bytes> stormDecompress(Bytes stored, std::size_t length) {
  Bytes out(length);
  int outLength = static_cast<int>(length);
  if (!SCompDecompress(out.data(), &outLength, stored.data(), static_cast<int>(stored.size()))) return std::nullopt;
  out.resize(static_cast<std::size_t>(outLength));
  return out;
}

// 16-bit samples of a tone, as the wave sectors of a sound hold them.
Bytes samples(std::size_t bytes) {
  const Bytes wave = mpqtest::waveBytes(1, bytes / 2 + 64);
  return Bytes(wave.begin() + 44, wave.begin() + 44 + static_cast<std::ptrdiff_t>(bytes));
}

// Every combination of zlib and bzip2 with the game's codecs, on a whole sector and on a short
// last one: we decode each as StormLib does, which also fixes the order the codecs are undone in.
TEST(MpqStreamCodecs, EveryCombinationDecodesAsStormLibDoes) {
  struct Case {
    std::uint8_t types;
    const char* name;
  };
  const std::vector<Case> cases = {
      {0x02, "zlib"},
      {0x10, "bzip2"},
      {0x03, "Huffman, zlib"},
      {0x0A, "zlib, implode"},
      {0x11, "Huffman, bzip2"},
      {0x18, "implode, bzip2"},
      {0x0B, "Huffman, zlib, implode"},
      {0x1A, "zlib, implode, bzip2"},
      {0x1B, "Huffman, zlib, implode, bzip2"},
      {0x42, "ADPCM mono, zlib"},
      {0x50, "ADPCM mono, bzip2"},
      {0x43, "ADPCM mono, Huffman, zlib"},
      {0x5B, "ADPCM mono, Huffman, zlib, implode, bzip2"},
  };
  for (const Case& c : cases)
    for (std::size_t length : {std::size_t{4096}, std::size_t{1000}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(length) + " bytes");
      const bool wave = (c.types & mpq::kCompressionAdpcmMono) != 0;
      const Bytes data = wave ? samples(length) : mpqtest::textBytes(length, static_cast<unsigned>(length));
      const Bytes stored = chain(data, c.types);
      ASSERT_LT(stored.size(), length) << "the fixture would be read as a raw sector";
      std::string error;
      const auto ours = mpq::decompressSector(stored, length, error);
      ASSERT_TRUE(ours) << error;
      const auto storm = stormDecompress(stored, length);
      ASSERT_TRUE(storm) << "StormLib cannot decode the fixture";
      EXPECT_TRUE(*ours == *storm) << "StormLib decodes other bytes";
      if (!wave) {
        EXPECT_TRUE(*ours == data);
      } else {
        const auto expected = mpq::adpcmDecompress(mpq::adpcmCompress(data, 1, mpq::kAdpcmLevelMedium), 1, length);
        ASSERT_TRUE(expected);
        EXPECT_TRUE(*ours == *expected);
      }
    }
}

// What cannot be decoded is refused with a reason: unknown codecs, damaged streams, and streams
// that decode to more than the sector holds. A stream that ends early and cleanly leaves the rest of
// the sector zero, as for the game's codecs.
TEST(MpqStreamCodecs, DamagedStreamsAndUnknownCodecsAreRefused) {
  const Bytes text = mpqtest::textBytes(4096);
  const Bytes zlibStream = chain(text, mpq::kCompressionZlib);
  const Bytes bzip2Stream = chain(text, mpq::kCompressionBzip2);
  const auto cut = [](Bytes b) {
    b.resize(b.size() - 20);
    return b;
  };
  const auto flipped = [](Bytes b) {
    b[b.size() / 2] ^= 0x5A;
    return b;
  };
  const auto typed = [](std::uint8_t type, Bytes b) {
    b[0] = type;
    return b;
  };
  struct Case {
    const char* name;
    Bytes stored;
    std::size_t length;
    const char* reason;  // a part of the message; null: decodes
  };
  const std::vector<Case> cases = {
      {"zlib cut short", cut(zlibStream), 4096, "ends before"},
      {"zlib byte flipped", flipped(zlibStream), 4096, "zlib"},
      {"zlib longer than the sector", zlibStream, 4000, "more than the sector"},
      {"bzip2 cut short", cut(bzip2Stream), 4096, "ends before"},
      {"bzip2 byte flipped", flipped(bzip2Stream), 4096, "bzip2"},
      {"bzip2 longer than the sector", bzip2Stream, 4000, "more than the sector"},
      {"not zlib at all", typed(mpq::kCompressionZlib, bzip2Stream), 4096, "malformed zlib"},
      {"not bzip2 at all", typed(mpq::kCompressionBzip2, zlibStream), 4096, "malformed bzip2"},
      {"sparse (0x20)", typed(0x20, zlibStream), 4096, "type byte 32"},
      {"LZMA (0x12)", typed(0x12, zlibStream), 4096, "LZMA"},
      {"an unknown bit (0x04)", typed(0x06, zlibStream), 4096, "type byte 6"},
      {"zlib shorter than the sector", zlibStream, 5000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto out = mpq::decompressSector(c.stored, c.length, error);
    if (!c.reason) {
      ASSERT_TRUE(out) << error;
      ASSERT_EQ(out->size(), c.length);
      EXPECT_TRUE(std::equal(text.begin(), text.end(), out->begin()));
      EXPECT_TRUE(std::all_of(out->begin() + 4096, out->end(), [](std::uint8_t b) { return b == 0; }));
      continue;
    }
    EXPECT_FALSE(out);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// A stream of `total` zero bytes, made in pieces so that the test itself never holds them.
Bytes zlibBomb(std::size_t total) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  Bytes zeros(1 << 20), out, chunk(1 << 16);
  for (std::size_t done = 0; done < total; done += zeros.size()) {
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(zeros.size());
    const int flush = done + zeros.size() >= total ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      out.insert(out.end(), chunk.begin(), chunk.end() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  out.insert(out.begin(), mpq::kCompressionZlib);
  return out;
}

Bytes bzip2Bomb(std::size_t total) {
  bz_stream z{};
  EXPECT_EQ(BZ2_bzCompressInit(&z, 9, 0, 0), BZ_OK);
  Bytes zeros(1 << 20), out, chunk(1 << 16);
  for (std::size_t done = 0; done < total; done += zeros.size()) {
    z.next_in = reinterpret_cast<char*>(zeros.data());
    z.avail_in = static_cast<unsigned>(zeros.size());
    const bool last = done + zeros.size() >= total;
    int result;
    do {
      z.next_out = reinterpret_cast<char*>(chunk.data());
      z.avail_out = static_cast<unsigned>(chunk.size());
      result = BZ2_bzCompress(&z, last ? BZ_FINISH : BZ_RUN);
      out.insert(out.end(), chunk.begin(), chunk.end() - z.avail_out);
    } while (last ? result != BZ_STREAM_END : z.avail_in != 0);
  }
  BZ2_bzCompressEnd(&z);
  out.insert(out.begin(), mpq::kCompressionBzip2);
  return out;
}

// An archive of one compressed file `name` of `fileSize` bytes, in sectors of 512 << `shift`
// bytes, stored as the one sector `sector`.
Bytes oneSectorArchive(const std::string& name, std::uint16_t shift, std::uint32_t fileSize, const Bytes& sector) {
  Bytes data;
  chkfixture::appendU32(data, 8);
  chkfixture::appendU32(data, static_cast<std::uint32_t>(8 + sector.size()));
  data.insert(data.end(), sector.begin(), sector.end());
  const std::uint32_t hashAt = mpq::kHeaderSize + static_cast<std::uint32_t>(data.size());
  Bytes out;
  for (std::uint32_t v : {mpq::kSignature, mpq::kHeaderSize, hashAt + 32}) chkfixture::appendU32(out, v);
  chkfixture::appendU16(out, 0);
  chkfixture::appendU16(out, shift);
  for (std::uint32_t v : {hashAt, hashAt + 16, 1u, 1u}) chkfixture::appendU32(out, v);
  out.insert(out.end(), data.begin(), data.end());
  Bytes hash;
  for (std::uint32_t v : {mpq::hashName(name, mpq::HashKind::nameA), mpq::hashName(name, mpq::HashKind::nameB), 0u, 0u})
    chkfixture::appendU32(hash, v);
  mpq::encryptBytes(hash, mpq::tableKey("(hash table)"));
  Bytes block;
  for (std::uint32_t v : {mpq::kHeaderSize, static_cast<std::uint32_t>(data.size()), fileSize,
                          mpq::kFileExists | mpq::kFileCompress})
    chkfixture::appendU32(block, v);
  mpq::encryptBytes(block, mpq::tableKey("(block table)"));
  out.insert(out.end(), hash.begin(), hash.end());
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A bomb (a small stream of 128 MiB of zeros) in a sector of 64 KiB: decoding stops at the sector's
// length, so the process's peak memory hardly moves; and in an archive, a file claiming the bomb's
// size is refused by the decoding budget before anything of it is decoded.
TEST(MpqStreamCodecs, BombsAreBoundedBySectorAndBudget) {
  constexpr std::size_t kBomb = std::size_t{128} << 20;
  const std::vector<std::pair<const char*, Bytes>> bombs = {{"zlib", zlibBomb(kBomb)}, {"bzip2", bzip2Bomb(kBomb)}};
  for (const auto& [name, stored] : bombs) {
    SCOPED_TRACE(name);
    ASSERT_LT(stored.size(), std::size_t{1} << 20);
    const long before = peakKilobytes();
    std::string error;
    EXPECT_FALSE(mpq::decompressSector(stored, 65536, error));
    EXPECT_NE(error.find("more than the sector"), std::string::npos) << error;
    EXPECT_LT(peakKilobytes() - before, 32 * 1024) << "decoding allocated far beyond the sector";

    // One file of one sector (sector size 512 << 18 = 128 MiB) holding the bomb.
    const Bytes archive = oneSectorArchive("bomb.ogg", 18, static_cast<std::uint32_t>(kBomb), stored);
    auto opened = mpq::Archive::open(archive, error);
    ASSERT_TRUE(opened) << error;
    const long beforeRead = peakKilobytes();
    EXPECT_FALSE(opened->read("bomb.ogg", error));
    EXPECT_NE(error.find("out of proportion"), std::string::npos) << error;
    EXPECT_LT(peakKilobytes() - beforeRead, 32 * 1024);
  }
}

// StormLib writes whole archives with zlib and bzip2 (alone, and zlib after the wave codec); our
// reader reads each file as StormLib does.
TEST(MpqStreamCodecs, WeReadArchivesStormLibWritesWithZlibAndBzip2) {
  const DWORD kWaveZlib = MPQ_COMPRESSION_ADPCM_MONO | MPQ_COMPRESSION_ZLIB;
  const Bytes text = mpqtest::textBytes(3 * 4096 + 123);
  const Bytes wave = mpqtest::waveBytes(1, 9000);
  const std::vector<mpqtest::StormFile> files = {
      {"zlib.txt", text, MPQ_FILE_COMPRESS, MPQ_COMPRESSION_ZLIB, MPQ_COMPRESSION_NEXT_SAME},
      {"bzip2.txt", text, MPQ_FILE_COMPRESS, MPQ_COMPRESSION_BZIP2, MPQ_COMPRESSION_NEXT_SAME},
      {"encrypted zlib.txt", text, MPQ_FILE_COMPRESS | MPQ_FILE_ENCRYPTED | MPQ_FILE_FIX_KEY, MPQ_COMPRESSION_ZLIB,
       MPQ_COMPRESSION_NEXT_SAME},
      {"zlib noise", mpqtest::noiseBytes(9000), MPQ_FILE_COMPRESS, MPQ_COMPRESSION_ZLIB, MPQ_COMPRESSION_NEXT_SAME},
      {"wave.wav", wave, MPQ_FILE_COMPRESS, MPQ_COMPRESSION_ZLIB, kWaveZlib},
  };
  testsupport::TempDir dir;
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
    const auto stormBytes = storm.read(f.name);
    ASSERT_TRUE(stormBytes);
    EXPECT_TRUE(mpqtest::sameButOddWaveTail(*ourBytes, *stormBytes));
    if (f.compressionNext == MPQ_COMPRESSION_NEXT_SAME) {
      EXPECT_TRUE(*ourBytes == f.data);
    }
  }
}

}  // namespace
