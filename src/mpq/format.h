// The on-disk layout of MPQ archives as StarCraft reads them (format version 0).
//
// Format notes:
// - An archive starts with a 32-byte header whose first four bytes are "MPQ\x1A". The header may sit
//   at any multiple of 512 bytes into the file: maps often carry junk before it, and an archive
//   appended to a program is found the same way. Every offset in the archive is counted from the
//   header, not from the start of the file.
// - The hash table maps a file name to a block: a name is hashed three ways (the slot to start
//   at, and two check values). Slots are probed one after the other from the start slot until a
//   slot that was never used. The table is encrypted with the key of the name "(hash table)".
// - The block table lists where each file lives, its stored and real sizes and its flags. It is
//   encrypted with the key of "(block table)".
// - A file is cut into sectors of (512 << sectorSizeShift) bytes. A compressed file begins with a
//   table of sector offsets (one per sector, plus one for the end), each relative to the file's
//   start; a sector whose stored length equals its real length is stored raw.
// - Every multi-byte value is little-endian.
#pragma once

#include "common/little_endian.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace mpq {

inline constexpr std::uint32_t kSignature = 0x1A51504D;  // "MPQ\x1A" read as a little-endian u32
inline constexpr std::uint32_t kHeaderSize = 32;
inline constexpr std::uint32_t kHeaderAlignment = 512;  // where the game looks for a header
inline constexpr std::uint32_t kTableEntrySize = 16;     // hash and block entries alike
inline constexpr std::uint16_t kWrittenSectorSizeShift = 3;  // 512 << 3 = 4096-byte sectors

// Hash entry block indexes with a special meaning.
inline constexpr std::uint32_t kHashSlotEmpty = 0xFFFFFFFF;    // never used: ends a probe
inline constexpr std::uint32_t kHashSlotDeleted = 0xFFFFFFFE;  // used once: the probe goes on

// Block flags.
inline constexpr std::uint32_t kFileImplode = 0x00000100;     // each sector PKWare DCL imploded
inline constexpr std::uint32_t kFileCompress = 0x00000200;    // each sector starts with a type byte
inline constexpr std::uint32_t kFileEncrypted = 0x00010000;   // sectors encrypted with the file key
inline constexpr std::uint32_t kFileAdjustedKey = 0x00020000; // key mixed with offset and size
inline constexpr std::uint32_t kFileSingleUnit = 0x01000000;  // one unit instead of sectors
inline constexpr std::uint32_t kFileExists = 0x80000000;
// Every flag any MPQ version defines (later ones add patch files, deletion markers, sector
// checksums and signatures). A block with other bits set is no file but garbage.
inline constexpr std::uint32_t kFileKnownFlags = kFileImplode | kFileCompress | kFileEncrypted | kFileAdjustedKey |
                                                 0x00100000 | kFileSingleUnit | 0x02000000 | 0x04000000 |
                                                 0x10000000 | kFileExists;

// Compression type bits of a sector's type byte (flag 0x200). The byte is a set of codecs, applied
// in one fixed order when compressing: ADPCM, Huffman, zlib, implode, bzip2 (each on the output of
// the one before); reading undoes them in the reverse order: bzip2, implode, zlib, Huffman, ADPCM.
// Zlib and bzip2 came with later games (StormLib reads them, and some maps carry them); this
// program writes only StarCraft's own codecs (Huffman, implode, ADPCM) and reads all five.
inline constexpr std::uint8_t kCompressionHuffman = 0x01;
inline constexpr std::uint8_t kCompressionZlib = 0x02;
inline constexpr std::uint8_t kCompressionImplode = 0x08;
inline constexpr std::uint8_t kCompressionBzip2 = 0x10;
inline constexpr std::uint8_t kCompressionAdpcmMono = 0x40;
inline constexpr std::uint8_t kCompressionAdpcmStereo = 0x80;

// Hash kinds: which quarter of the crypt table a name hash uses.
enum class HashKind : std::uint32_t { tableOffset = 0, nameA = 1, nameB = 2, fileKey = 3 };

struct Header {
  std::uint32_t signature;
  std::uint32_t headerSize;     // 32 for format version 0; protected maps put anything here
  std::uint32_t archiveSize;    // unreliable in maps found in the wild; never trusted
  std::uint16_t formatVersion;  // 0
  std::uint16_t sectorSizeShift;
  std::uint32_t hashTableOffset;
  std::uint32_t blockTableOffset;
  std::uint32_t hashTableCount;
  std::uint32_t blockTableCount;
};
static_assert(sizeof(Header) == kHeaderSize);

struct HashEntry {
  std::uint32_t nameA;
  std::uint32_t nameB;
  std::uint16_t locale;
  std::uint16_t platform;
  std::uint32_t blockIndex;
};
static_assert(sizeof(HashEntry) == kTableEntrySize);

struct BlockEntry {
  std::uint32_t offset;      // from the archive header
  std::uint32_t storedSize;  // bytes the file takes in the archive
  std::uint32_t fileSize;    // real size
  std::uint32_t flags;
};
static_assert(sizeof(BlockEntry) == kTableEntrySize);

using shrinko2::loadU16;
using shrinko2::loadU32;
using shrinko2::storeU16;
using shrinko2::storeU32;

}  // namespace mpq
