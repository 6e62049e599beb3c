#include "mpq/sector_codec.h"

#include "mpq/adpcm.h"
#include "mpq/format.h"
#include "mpq/huffman.h"
#include "mpq/implode.h"

#include <bzlib.h>
#include <zlib.h>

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

// The codecs StarCraft knows, which the writer uses; the reader also knows zlib and bzip2.
constexpr std::uint8_t kWritableTypes =
    kCompressionHuffman | kCompressionImplode | kCompressionAdpcmMono | kCompressionAdpcmStereo;
constexpr std::uint8_t kReadableTypes = kWritableTypes | kCompressionZlib | kCompressionBzip2;
constexpr std::uint8_t kCompressionLzma = 0x12;

// How a zlib or bzip2 stream decoded into a buffer of the sector's length.
enum class StreamEnd { complete, tooLong, cutShort, malformed };

// One zlib stream (with its two-byte header and check value, as deflate writes it) decoded into
// at most `limit` bytes. The output buffer is the whole bound: a stream that would decode to more
// stops there (a bomb costs `limit` bytes and the codec's fixed 32 KiB window, nothing more).
StreamEnd inflateBounded(std::span<const std::uint8_t> in, std::size_t limit, std::vector<std::uint8_t>& out) {
  out.assign(limit, 0);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return StreamEnd::malformed;
  z.next_in = const_cast<Bytef*>(in.data());  // zlib's interface is not const; it does not write
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(limit);
  const int result = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  const bool full = z.avail_out == 0;
  inflateEnd(&z);
  if (result == Z_STREAM_END) return StreamEnd::complete;
  if (result == Z_BUF_ERROR || result == Z_OK) return full ? StreamEnd::tooLong : StreamEnd::cutShort;
  return StreamEnd::malformed;
}

// One bzip2 stream decoded into at most `limit` bytes, bounded as inflateBounded is; the codec's
// own memory is fixed by the block size of the stream's header (at most about 3.6 MiB).
StreamEnd bunzipBounded(std::span<const std::uint8_t> in, std::size_t limit, std::vector<std::uint8_t>& out) {
  out.assign(limit, 0);
  bz_stream z{};
  if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) return StreamEnd::malformed;
  z.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));  // not written
  z.avail_in = static_cast<unsigned>(in.size());
  z.next_out = reinterpret_cast<char*>(out.data());
  z.avail_out = static_cast<unsigned>(limit);
  const int result = BZ2_bzDecompress(&z);
  out.resize(limit - z.avail_out);
  const bool full = z.avail_out == 0;
  BZ2_bzDecompressEnd(&z);
  if (result == BZ_STREAM_END) return StreamEnd::complete;
  if (result == BZ_OK) return full ? StreamEnd::tooLong : StreamEnd::cutShort;
  return StreamEnd::malformed;
}

// Undoes one stream codec of a sector, or says why it cannot.
bool undoStream(StreamEnd (*decode)(std::span<const std::uint8_t>, std::size_t, std::vector<std::uint8_t>&),
                const char* codec, std::vector<std::uint8_t>& data, std::size_t sectorLength, std::string& error) {
  std::vector<std::uint8_t> out;
  switch (decode(data, sectorLength, out)) {
    case StreamEnd::complete:
      data = std::move(out);
      return true;
    case StreamEnd::tooLong: error = std::string(codec) + " data decodes to more than the sector holds"; break;
    case StreamEnd::cutShort: error = std::string(codec) + " data ends before its stream does"; break;
    case StreamEnd::malformed: error = std::string("malformed ") + codec + " data"; break;
  }
  return false;
}

}  // namespace

bool isWritableCompression(std::uint8_t types) {
  if (types == 0 || (types & ~kWritableTypes) != 0) return false;
  return (types & kCompressionAdpcmMono) == 0 || (types & kCompressionAdpcmStereo) == 0;
}

namespace {

// Runs the compression chain of `types` over `sector`, in the order the game applies it: the wave
// codec, then Huffman, then implode. nullopt when the chain cannot code this sector exactly in
// length (ADPCM drops a trailing odd byte, so such a sector must take another way).
std::optional<std::vector<std::uint8_t>> runChain(std::span<const std::uint8_t> sector, SectorCompression how,
                                                  ImplodeMemory& memory) {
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
  if (how.types & kCompressionImplode) data = implode(data, bestImplode(), memory);
  return data;
}

}  // namespace

std::vector<std::uint8_t> compressSector(std::span<const std::uint8_t> sector, SectorCompression how) {
  ImplodeMemory memory;
  return compressSector(sector, how, memory);
}

std::vector<std::uint8_t> compressSector(std::span<const std::uint8_t> sector, SectorCompression how,
                                         ImplodeMemory& memory) {
  std::optional<std::vector<std::uint8_t>> data = runChain(sector, how, memory);
  // A wave sector may as well be stored imploded, which the game reads too: lossless, and for
  // many sounds (quiet ones, 8-bit ones widened, those coded before at a smaller ADPCM code) not
  // larger. Implode wins whenever it is not larger.
  const bool wave = (how.types & (kCompressionAdpcmMono | kCompressionAdpcmStereo)) != 0;
  if (!data || wave) {
    const SectorCompression lossless{kCompressionImplode, how.level};
    std::optional<std::vector<std::uint8_t>> imploded = runChain(sector, lossless, memory);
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
  ImplodeMemory memory;
  return implodeSector(sector, memory);
}

std::vector<std::uint8_t> implodeSector(std::span<const std::uint8_t> sector, ImplodeMemory& memory) {
  std::vector<std::uint8_t> data = implode(sector, bestImplode(), memory);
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
  // StarCraft's codecs and the zlib and bzip2 of later games; sparse, LZMA and unknown bits are
  // refused. LZMA's byte (0x12) is no set of codecs but a value of its own (StormLib reads it so),
  // though its bits are those of zlib and bzip2.
  if (types == kCompressionLzma) {
    error = "unsupported compression type byte 18 (LZMA)";
    return std::nullopt;
  }
  if ((types & ~kReadableTypes) != 0 ||
      ((types & kCompressionAdpcmMono) && (types & kCompressionAdpcmStereo))) {
    error = "unsupported compression type byte " + std::to_string(types);
    return std::nullopt;
  }
  std::vector<std::uint8_t> data(stored.begin() + 1, stored.end());
  // Undo in reverse order of compression: bzip2, implode, zlib, Huffman, ADPCM. No intermediate
  // stage of a sector a writer made is longer than the sector itself, so each stage is bounded
  // by the sector's length.
  if ((types & kCompressionBzip2) && !undoStream(bunzipBounded, "bzip2", data, sectorLength, error))
    return std::nullopt;
  if (types & kCompressionImplode) {
    auto out = explode(data, sectorLength);
    if (!out) {
      error = "malformed imploded data";
      return std::nullopt;
    }
    data = std::move(*out);
  }
  if ((types & kCompressionZlib) && !undoStream(inflateBounded, "zlib", data, sectorLength, error))
    return std::nullopt;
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
