#include "archive/mpq/sector_codec.h"

#include "archive/mpq/adpcm.h"
#include "archive/mpq/format.h"
#include "archive/mpq/huffman.h"
#include "archive/mpq/implode.h"

namespace mpq {
namespace {

// Huffman weight table used after ADPCM. The decoder learns the table from the stream's first
// byte, so any table the game knows decodes; the general one is used.
constexpr int kHuffmanWeightTable = 0;

// The strongest implode the encoder offers: both literal modes and every dictionary size are
// tried and the smallest stream kept.
ImplodeOptions bestImplode() {
  ImplodeOptions options;
  options.chooseLiteralMode = true;
  options.dictionaryBits = 0;
  return options;
}

constexpr std::uint8_t kKnownTypes =
    kCompressionHuffman | kCompressionImplode | kCompressionAdpcmMono | kCompressionAdpcmStereo;

}  // namespace

bool isWritableCompression(std::uint8_t types) {
  if (types == 0 || (types & ~kKnownTypes) != 0) return false;
  return (types & kCompressionAdpcmMono) == 0 || (types & kCompressionAdpcmStereo) == 0;
}

std::vector<std::uint8_t> compressSector(std::span<const std::uint8_t> sector, SectorCompression how) {
  std::vector<std::uint8_t> data(sector.begin(), sector.end());
  // The game applies the wave codec first, then Huffman, then implode.
  if (how.types & kCompressionAdpcmMono) data = adpcmCompress(data, 1, how.level);
  if (how.types & kCompressionAdpcmStereo) data = adpcmCompress(data, 2, how.level);
  if (how.types & kCompressionHuffman) data = huffmanCompress(data, kHuffmanWeightTable);
  if (how.types & kCompressionImplode) data = implode(data, bestImplode());
  if (data.size() + 1 >= sector.size()) return {sector.begin(), sector.end()};
  std::vector<std::uint8_t> stored;
  stored.reserve(data.size() + 1);
  stored.push_back(how.types);
  stored.insert(stored.end(), data.begin(), data.end());
  return stored;
}

std::vector<std::uint8_t> implodeSector(std::span<const std::uint8_t> sector) {
  std::vector<std::uint8_t> data = implode(sector, bestImplode());
  if (data.size() >= sector.size()) return {sector.begin(), sector.end()};
  return data;
}

std::optional<std::vector<std::uint8_t>> decompressSector(std::span<const std::uint8_t> stored,
                                                          std::size_t sectorLength, std::string& error) {
  if (stored.empty()) {
    error = "empty compressed sector";
    return std::nullopt;
  }
  const std::uint8_t types = stored[0];
  // Only the codecs StarCraft knows; zlib (0x02), bzip2 (0x10) and later ones are refused.
  if ((types & ~kKnownTypes) != 0 ||
      ((types & kCompressionAdpcmMono) && (types & kCompressionAdpcmStereo))) {
    error = "unsupported compression type byte " + std::to_string(types);
    return std::nullopt;
  }
  std::vector<std::uint8_t> data(stored.begin() + 1, stored.end());
  // Undo in reverse order of compression: implode, then Huffman, then ADPCM. No intermediate
  // stage of a sector the game wrote is longer than the sector itself.
  if (types & kCompressionImplode) {
    auto out = explode(data, sectorLength);
    if (!out) {
      error = "malformed imploded data";
      return std::nullopt;
    }
    data = std::move(*out);
  }
  if (types & kCompressionHuffman) {
    auto out = huffmanDecompress(data, sectorLength);
    if (!out) {
      error = "malformed Huffman data";
      return std::nullopt;
    }
    data = std::move(*out);
  }
  if (types & (kCompressionAdpcmMono | kCompressionAdpcmStereo)) {
    const int channels = (types & kCompressionAdpcmMono) ? 1 : 2;
    auto out = adpcmDecompress(data, channels, sectorLength);
    if (!out) {
      error = "malformed ADPCM data";
      return std::nullopt;
    }
    data = std::move(*out);
  }
  if (data.size() != sectorLength) {
    error = "sector decompressed to " + std::to_string(data.size()) + " bytes instead of " +
            std::to_string(sectorLength);
    return std::nullopt;
  }
  return data;
}

std::optional<std::vector<std::uint8_t>> explodeSector(std::span<const std::uint8_t> stored,
                                                       std::size_t sectorLength, std::string& error) {
  auto out = explode(stored, sectorLength);
  if (!out) {
    error = "malformed imploded sector";
    return std::nullopt;
  }
  if (out->size() != sectorLength) {
    error = "sector exploded to " + std::to_string(out->size()) + " bytes instead of " +
            std::to_string(sectorLength);
    return std::nullopt;
  }
  return out;
}

}  // namespace mpq
