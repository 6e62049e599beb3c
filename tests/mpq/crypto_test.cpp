#include "mpq/crypto.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using mpq::HashKind;

// The table keys every MPQ reader knows: a wrong crypt table or hash gives other values.
TEST(MpqCrypto, TableKeysAreTheFormatsKnownValues) {
  EXPECT_EQ(mpq::tableKey("(hash table)"), 0xC3AF3770u);
  EXPECT_EQ(mpq::tableKey("(block table)"), 0xEC83B3A3u);
}

TEST(MpqCrypto, NamesHashWithoutCaseAndWithEitherSlash) {
  struct Case {
    const char* a;
    const char* b;
  };
  const std::vector<Case> same = {
      {"staredit\\scenario.chk", "STAREDIT\\SCENARIO.CHK"},
      {"staredit\\scenario.chk", "staredit/scenario.chk"},
      {"StarEdit\\Wav\\a.wav", "staredit/wav/A.WAV"},
  };
  for (const Case& c : same)
    for (HashKind kind : {HashKind::tableOffset, HashKind::nameA, HashKind::nameB, HashKind::fileKey})
      EXPECT_EQ(mpq::hashName(c.a, kind), mpq::hashName(c.b, kind)) << c.a << " / " << c.b;
  // The kinds are independent hashes, and bytes above 0x7F are not folded.
  EXPECT_NE(mpq::hashName("a", HashKind::nameA), mpq::hashName("a", HashKind::nameB));
  EXPECT_NE(mpq::hashName("\xE9", HashKind::nameA), mpq::hashName("\xC9", HashKind::nameA));
}

TEST(MpqCrypto, FileKeyUsesTheNameWithoutFoldersAndAdjustsForOffsetAndSize) {
  const mpq::BlockEntry plain{0x1234, 10, 5000, mpq::kFileExists | mpq::kFileEncrypted};
  const std::uint32_t base = mpq::hashName("scenario.chk", HashKind::fileKey);
  EXPECT_EQ(mpq::fileKey("staredit\\scenario.chk", plain), base);
  EXPECT_EQ(mpq::fileKey("staredit/scenario.chk", plain), base);
  mpq::BlockEntry adjusted = plain;
  adjusted.flags |= mpq::kFileAdjustedKey;
  EXPECT_EQ(mpq::fileKey("staredit\\scenario.chk", adjusted), (base + 0x1234u) ^ 5000u);
}

TEST(MpqCrypto, EncryptionRoundTripsAndLeavesTrailingBytes) {
  for (std::size_t size : {0u, 3u, 4u, 5u, 16u, 4099u}) {
    std::vector<std::uint8_t> original(size);
    std::iota(original.begin(), original.end(), std::uint8_t{7});
    std::vector<std::uint8_t> bytes = original;
    mpq::encryptBytes(bytes, 0xDEADBEEF);
    if (size >= 4) {
      EXPECT_NE(bytes, original) << size;
    }
    for (std::size_t i = size / 4 * 4; i < size; ++i) EXPECT_EQ(bytes[i], original[i]) << "trailing byte " << i;
    mpq::decryptBytes(bytes, 0xDEADBEEF);
    EXPECT_EQ(bytes, original) << size;
  }
}

// The cipher is a stream: each word's mask depends on the words before it, so the same plaintext
// word encrypts differently at different places, and a wrong key does not decrypt.
TEST(MpqCrypto, CipherChainsWordsAndDependsOnTheKey) {
  std::vector<std::uint8_t> bytes(16, 0xAB);
  mpq::encryptBytes(bytes, 1);
  EXPECT_NE(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4),
            std::vector<std::uint8_t>(bytes.begin() + 4, bytes.begin() + 8));
  std::vector<std::uint8_t> wrong = bytes;
  mpq::decryptBytes(wrong, 2);
  EXPECT_NE(wrong, std::vector<std::uint8_t>(16, 0xAB));
}

}  // namespace
