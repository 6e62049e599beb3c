// Compression of single sectors, shared by the reader and the writer. This is the only place that
// calls the codecs (implode, Huffman, IMA ADPCM; and, for reading only, zlib and bzip2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mpq/implode.h"

namespace mpq {

// What a writer asks of a compressed (flag 0x200) sector: a set of compression type bits and the
// ADPCM level 0-2 (0 "Medium", 1 "High" = best sound, 2 "Low" = smallest).
struct SectorCompression {
  std::uint8_t types = 0;
  int level = 0;
};

// True when `types` is a combination the game can decode: any of Huffman (0x01), implode (0x08),
// and at most one of ADPCM mono (0x40) and stereo (0x80).
bool isWritableCompression(std::uint8_t types);

// The bytes a compressed (flag 0x200) sector is stored as: the type byte followed by the data,
// or the raw sector when that would not be smaller (a stored length equal to the sector length
// tells the reader that the sector is raw).
// A wave sector (ADPCM types) is also imploded alone, and stored so whenever that is not larger.
// `memory` is the implode working memory of the calling thread (see ImplodeMemory).
std::vector<std::uint8_t> compressSector(std::span<const std::uint8_t> sector, SectorCompression how);
std::vector<std::uint8_t> compressSector(std::span<const std::uint8_t> sector, SectorCompression how,
                                         ImplodeMemory& memory);

// The bytes an imploded (flag 0x100) sector is stored as: one DCL stream without a type byte,
// or the raw sector when the stream would not be smaller.
std::vector<std::uint8_t> implodeSector(std::span<const std::uint8_t> sector);
std::vector<std::uint8_t> implodeSector(std::span<const std::uint8_t> sector, ImplodeMemory& memory);

// Undoes compressSector: `stored` is a sector of a 0x200 file whose real length is
// `sectorLength` and whose stored length is smaller. Reads every type byte compressSector writes,
// and also zlib (0x02) and bzip2 (0x10), alone or with the others. No stage decodes past
// `sectorLength`. Fails with a message on an unknown type byte or a malformed stream (a zlib or
// bzip2 stream must end within the sector); a stream that decodes to fewer bytes leaves the rest
// of the sector zero.
std::optional<std::vector<std::uint8_t>> decompressSector(std::span<const std::uint8_t> stored,
                                                          std::size_t sectorLength, std::string& error);

// Undoes implodeSector for a sector whose stored length is smaller than `sectorLength`.
std::optional<std::vector<std::uint8_t>> explodeSector(std::span<const std::uint8_t> stored,
                                                       std::size_t sectorLength, std::string& error);

}  // namespace mpq
