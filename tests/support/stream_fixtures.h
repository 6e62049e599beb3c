// Sectors the way other MPQ writers make them: zlib and bzip2 streams from Debian's libraries, and
// a sector chained through several codecs in the order writers apply them. Used by the tests of
// the reader's codecs, the command line's tests of files it cannot decode, and the fuzz seeds.
// A library that refuses to compress throws: a fixture never hands back half a stream.
#pragma once

#include "mpq/adpcm.h"
#include "mpq/format.h"
#include "mpq/huffman.h"
#include "mpq/implode.h"

#include <bzlib.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace streamfixture {

using Bytes = std::vector<std::uint8_t>;

// A zlib stream of `data` at level 9; `strategy` Z_HUFFMAN_ONLY gives a valid stream without matches
// (larger than the game's implode makes it).
inline Bytes zlib(const Bytes& data, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2 failed");
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

// A bzip2 stream of `data` with 900 KB blocks.
inline Bytes bzip2(const Bytes& data) {
  unsigned length = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
  Bytes out(length);
  Bytes in = data;  // the interface takes non-const buffers
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length, reinterpret_cast<char*>(in.data()),
                               static_cast<unsigned>(in.size()), 9, 0, 0) != BZ_OK)
    throw std::runtime_error("BZ2_bzBuffToBuffCompress failed");
  out.resize(length);
  return out;
}

// A sector compressed with every codec of `types` in the writers' order: ADPCM (mono), Huffman,
// zlib, implode, bzip2. The type byte leads.
inline Bytes chain(Bytes data, std::uint8_t types) {
  if (types & mpq::kCompressionAdpcmMono) data = mpq::adpcmCompress(data, 1, mpq::kAdpcmLevelMedium);
  if (types & mpq::kCompressionHuffman) data = mpq::huffmanCompress(data, mpq::kHuffmanTableGeneral);
  if (types & mpq::kCompressionZlib) data = zlib(data);
  if (types & mpq::kCompressionImplode) data = mpq::implode(data);
  if (types & mpq::kCompressionBzip2) data = bzip2(data);
  data.insert(data.begin(), types);
  return data;
}

}  // namespace streamfixture
