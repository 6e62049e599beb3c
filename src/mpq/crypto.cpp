#include "mpq/crypto.h"

#include <array>

namespace mpq {
namespace {

// The crypt table: 5 groups of 256 values from a fixed linear congruential generator. Groups
// 0-3 serve the four hash kinds, group 4 the stream cipher.
constexpr std::array<std::uint32_t, 0x500> makeCryptTable() {
  std::array<std::uint32_t, 0x500> table{};
  std::uint32_t seed = 0x00100001;
  for (std::uint32_t first = 0; first < 0x100; ++first) {
    for (std::uint32_t index = first, group = 0; group < 5; ++group, index += 0x100) {
      seed = (seed * 125 + 3) % 0x2AAAAB;
      const std::uint32_t high = (seed & 0xFFFF) << 16;
      seed = (seed * 125 + 3) % 0x2AAAAB;
      table[index] = high | (seed & 0xFFFF);
    }
  }
  return table;
}

constexpr std::array<std::uint32_t, 0x500> kCryptTable = makeCryptTable();

// Names are hashed without case; the path separator '/' is the same as '\'.
constexpr std::uint8_t normaliseNameByte(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 'A');
  if (c == '/') return '\\';
  return c;
}

}  // namespace

std::uint32_t hashName(std::string_view name, HashKind kind) {
  std::uint32_t seed1 = 0x7FED7FED;
  std::uint32_t seed2 = 0xEEEEEEEE;
  const std::uint32_t group = static_cast<std::uint32_t>(kind) << 8;
  for (char ch : name) {
    const std::uint32_t c = normaliseNameByte(static_cast<std::uint8_t>(ch));
    seed1 = kCryptTable[group + c] ^ (seed1 + seed2);
    seed2 = c + seed1 + seed2 + (seed2 << 5) + 3;
  }
  return seed1;
}

std::uint32_t fileKey(std::string_view name, const BlockEntry& block) {
  // Only the file's own name counts, not its folders.
  const std::size_t cut = name.find_last_of("\\/");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::uint32_t key = hashName(name, HashKind::fileKey);
  if (block.flags & kFileAdjustedKey) key = (key + block.offset) ^ block.fileSize;
  return key;
}

namespace {

// One step of the cipher's key schedule, shared by both directions. `plain` is the plaintext word,
// which feeds the running seed.
struct CipherState {
  std::uint32_t key;
  std::uint32_t seed = 0xEEEEEEEE;

  std::uint32_t mask() {
    seed += kCryptTable[0x400 + (key & 0xFF)];
    return key + seed;
  }
  void advance(std::uint32_t plain) {
    key = ((~key << 21) + 0x11111111) | (key >> 11);
    seed = plain + seed + (seed << 5) + 3;
  }
};

}  // namespace

void encryptBytes(std::span<std::uint8_t> bytes, std::uint32_t key) {
  CipherState state{key};
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    const std::uint32_t plain = loadU32(&bytes[i]);
    storeU32(&bytes[i], plain ^ state.mask());
    state.advance(plain);
  }
}

void decryptBytes(std::span<std::uint8_t> bytes, std::uint32_t key) {
  CipherState state{key};
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    const std::uint32_t plain = loadU32(&bytes[i]) ^ state.mask();
    storeU32(&bytes[i], plain);
    state.advance(plain);
  }
}

}  // namespace mpq
