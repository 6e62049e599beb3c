#include "mpq/sector_codec.h"

#include "mpq/adpcm.h"
#include "mpq/format.h"
#include "mpq/huffman.h"
#include "mpq/implode.h"

namespace mpq {
namespace {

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

namespace {

// Runs the compression chain of `types` over `sector`, in the order the game applies it: the wave
// codec, then Huffman, then implode. nullopt when the chain cannot code this sector exactly in
// length (ADPCM drops a trailing odd byte, so such a sector must take another way).
std::optional<std::vector<std::uint8_t>> runChain(std::span<const std::uint8_t> sector, SectorCompression how) {
  std::vector<std::uint8_t> data(sector.begin(), sector.end());
  const bool wave = (how.types & (kCompressionAdpcmMono | kCompressionAdpcmStereo)) != 0;
  if (wave) {
    const int channels = (how.types & kCompressionAdpcmMono) ? 1 : 2;
    data = adpcmCompress(data, channels, how.level);
    // The wave codec is lossy, but the decoded length must be the sector's: check it.
    const auto decoded = adpcmDecompress(data, channels, sector.size());
    if (!decoded || decoded->size() != sector.size()) return std::nullopt;
  }
  if (how.types & kCompressionHuffman) {
    // After ADPCM, the weight table made for its codes and the general one (which keeps adapting)
    // are both tried; the decoder reads the table from the stream.
    std::vector<std::uint8_t> coded = huffmanCompress(data, kHuffmanTableGeneral);
    if (wave) {
      std::vector<std::uint8_t> other = huffmanCompress(data, adpcmHuffmanTable(how.level));
      if (other.size() < coded.size()) coded = std::move(other);
    }
    data = std::move(coded);
  }
  if (how.types & kCompressionImplode) data = implode(data, bestImplode());
  return data;
}

}  // namespace

std::vector<std::uint8_t> compressSector(std::span<const std::uint8_t> sector, SectorCompression how) {
  std::optional<std::vector<std::uint8_t>> data = runChain(sector, how);
  // A wave sector may as well be stored imploded, which the game reads too: lossless, and for
  // many sounds (quiet ones, 8-bit ones widened, those coded before at a smaller ADPCM code) not
  // larger. Implode wins whenever it is not larger.
  const bool wave = (how.types & (kCompressionAdpcmMono | kCompressionAdpcmStereo)) != 0;
  if (!data || wave) {
    const SectorCompression lossless{kCompressionImplode, how.level};
    std::optional<std::vector<std::uint8_t>> imploded = runChain(sector, lossless);
    if (imploded && (!data || imploded->size() <= data->size())) {
      data = std::move(imploded);
      how = lossless;
    }
  }
  if (!data || data->size() + 1 >= sector.size()) return {sector.begin(), sector.end()};
  std::vector<std::uint8_t> stored;
  stored.reserve(data->size() + 1);
  stored.push_back(how.types);
  stored.insert(stored.end(), data->begin(), data->end());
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
  // A stream that ends early (an end mark before the sector is full, or ADPCM dropping an odd last
  // byte) leaves the rest of the sector zero.
  data.resize(sectorLength);
  return data;
}

std::optional<std::vector<std::uint8_t>> explodeSector(std::span<const std::uint8_t> stored,
                                                       std::size_t sectorLength, std::string& error) {
  auto out = explode(stored, sectorLength);
  if (!out) {
    error = "malformed imploded sector";
    return std::nullopt;
  }
  out->resize(sectorLength);  // a stream ending early leaves the rest of the sector zero
  return out;
}

}  // namespace mpq
