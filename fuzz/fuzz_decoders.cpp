// Every decoder on any stream. The first byte picks the decoder, the next two the output length
// asked for (up to 64 KiB); the rest is the stream. No decoder may give more than it was asked
// for, and the sector decoders give exactly that or nothing.
#include "fuzz_support.h"

#include "mpq/adpcm.h"
#include "mpq/huffman.h"
#include "mpq/implode.h"
#include "mpq/sector_codec.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  const std::uint8_t which = fuzzsupport::takeByte(input);
  const std::size_t low = fuzzsupport::takeByte(input);
  const std::size_t length = (static_cast<std::size_t>(fuzzsupport::takeByte(input)) << 8 | low) + 1;
  std::string error;
  std::optional<std::vector<std::uint8_t>> out;
  switch (which % 6) {
    case 0: out = mpq::explode(input, length); break;
    case 1: out = mpq::huffmanDecompress(input, length); break;
    case 2: out = mpq::adpcmDecompress(input, 1, length); break;
    case 3: out = mpq::adpcmDecompress(input, 2, length); break;
    case 4:
      out = mpq::decompressSector(input, length, error);
      if (out) fuzzsupport::check(out->size() == length, "a compressed sector decoded to another length");
      break;
    case 5:
      out = mpq::explodeSector(input, length, error);
      if (out) fuzzsupport::check(out->size() == length, "an imploded sector decoded to another length");
      break;
  }
  if (out) fuzzsupport::check(out->size() <= length, "a decoder gave more than it was asked for");
  return 0;
}
