// Encoder round trips: decode(encode(x)) == x for implode, Huffman and the sector codings; the
// lossy wave codec keeps the length. The first byte picks the coding and its options.
#include "fuzz_support.h"

#include "mpq/adpcm.h"
#include "mpq/huffman.h"
#include "mpq/implode.h"
#include "mpq/sector_codec.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  const std::uint8_t how = fuzzsupport::takeByte(input);
  if (input.size() > 16384) input = input.first(16384);  // a few sectors: the encoders are thorough, not fast
  const std::vector<std::uint8_t> original(input.begin(), input.end());
  std::string error;
  switch (how % 5) {
    case 0: {
      mpq::ImplodeOptions options;
      options.literalMode = (how & 0x10) ? mpq::DclLiteralMode::ascii : mpq::DclLiteralMode::binary;
      options.chooseLiteralMode = (how & 0x20) != 0;
      options.dictionaryBits = (how >> 6) == 0 ? 0 : 3 + (how >> 6);
      options.niceLength = (how & 0x08) ? 16 : 519;
      const auto back = mpq::explode(mpq::implode(input, options), original.size());
      fuzzsupport::check(back && *back == original, "implode does not explode back to its input");
      break;
    }
    case 1: {
      const auto back = mpq::huffmanDecompress(mpq::huffmanCompress(input, (how >> 3) % 9), original.size());
      fuzzsupport::check(back && *back == original, "Huffman does not decode back to its input");
      break;
    }
    case 2: {
      if (original.empty()) break;
      // The lossless sector codings: Huffman, implode, both.
      static constexpr std::uint8_t kTypes[] = {0x01, 0x08, 0x09};
      const std::uint8_t types = kTypes[(how >> 3) % 3];
      const std::vector<std::uint8_t> stored = mpq::compressSector(input, {types, 0});
      fuzzsupport::check(stored.size() <= original.size(), "a compressed sector grew");
      if (stored.size() == original.size()) {
        fuzzsupport::check(stored == original, "a sector stored raw is not the sector");
        break;
      }
      const auto back = mpq::decompressSector(stored, original.size(), error);
      fuzzsupport::check(back && *back == original, "a compressed sector does not decode back");
      break;
    }
    case 3: {
      if (original.empty()) break;
      const std::vector<std::uint8_t> stored = mpq::implodeSector(input);
      if (stored.size() >= original.size()) break;
      const auto back = mpq::explodeSector(stored, original.size(), error);
      fuzzsupport::check(back && *back == original, "an imploded sector does not explode back");
      break;
    }
    case 4: {
      const int channels = (how & 0x08) ? 2 : 1;
      const int level = (how >> 4) % 3;
      if (original.size() < 4) break;
      const auto back = mpq::adpcmDecompress(mpq::adpcmCompress(input, channels, level), channels, original.size());
      // Lossy, but every sample comes back: the length is the input's, rounded down to even.
      fuzzsupport::check(back && back->size() == (original.size() & ~std::size_t{1}), "the wave codec lost samples");
      break;
    }
  }
  return 0;
}
