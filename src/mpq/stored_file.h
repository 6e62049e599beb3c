// A file as an archive stores it: its compression flags and each sector's stored bytes, decrypted
// but still compressed. Reading a file this way and adding it to another archive carries its
// compressed form over unchanged, so a file that cannot be stored smaller is never stored larger.
//
// Format notes:
// - A stored (uncompressed) file is its bytes cut into sectors; a compressed one begins with a
//   table of sectorCount + 1 offsets, then each sector. The table is rebuilt from the sectors on
//   writing, so only the sectors themselves are kept here.
// - A sector of a flag-0x200 file begins with a compression type byte; a sector of a flag-0x100
//   file is one imploded stream without one. Either is stored raw (no type byte, not imploded)
//   when its stored length equals its real length.
// - An encrypted file's key is the hash of its name; with the adjusted-key flag it is mixed with
//   the block's offset and size, so that the same bytes at another place need another key. Here
//   the sectors are always plain; the writer encrypts them again with the key of their new place.
#pragma once

#include <cstdint>
#include <vector>

#include "mpq/format.h"

namespace mpq {

struct StoredFile {
  // kFileImplode or kFileCompress (or neither: stored), with kFileEncrypted and kFileAdjustedKey
  // as the file had them. Flags the reader ignores (single unit, sector checksums) are dropped.
  std::uint32_t flags = 0;
  std::uint32_t fileSize = 0;    // real size
  std::uint32_t sectorSize = 0;  // of the archive it was read from
  std::vector<std::vector<std::uint8_t>> sectors;  // stored bytes of each sector, decrypted

  bool compressed() const { return (flags & (kFileImplode | kFileCompress)) != 0; }
  // Bytes the file takes when written: the sectors, and the offset table of a compressed file.
  std::uint64_t storedSize() const {
    std::uint64_t size = compressed() && fileSize != 0 ? (sectors.size() + 1) * 4 : 0;
    for (const std::vector<std::uint8_t>& s : sectors) size += s.size();
    return size;
  }
};

// The flags a carried file keeps.
inline constexpr std::uint32_t kStoredFileFlags = kFileImplode | kFileCompress | kFileEncrypted | kFileAdjustedKey;

}  // namespace mpq
