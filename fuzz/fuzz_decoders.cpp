// Every decoder on any stream. The first byte picks the decoder, the next two the output length
// asked for (up to 64 KiB); the rest is the stream. No decoder may give more than it was asked
// for, and the sector decoders give exactly that or nothing. The zlib and bzip2 decoders are
// reached through the compressed-sector decoder: with any type byte (case 4), and with the rest of
// the input as one zlib or bzip2 stream (cases 6 and 7).
#include "fuzz_support.h"

#include "mpq/adpcm.h"
#include "mpq/format.h"
#include "mpq/huffman.h"
#include "mpq/implode.h"
#include "mpq/sector_codec.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  const std::uint8_t which = fuzzsupport::takeByte(input);
  const std::size_t low = fuzzsupport::takeByte(input);
  const std::size_t length = (static_cast<std::size_t>(fuzzsupport::takeByte(input)) << 8 | low) + 1;
  std::string error;
  std::optional<std::vector<std::uint8_t>> out;
  std::vector<std::uint8_t> typed;
  switch (which % 8) {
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
    case 6:
    case 7:
      typed.push_back(which % 8 == 6 ? mpq::kCompressionZlib : mpq::kCompressionBzip2);
      typed.insert(typed.end(), input.begin(), input.end());
      out = mpq::decompressSector(typed, length, error);
      if (out) fuzzsupport::check(out->size() == length, "a zlib or bzip2 sector decoded to another length");
      break;
  }
  if (out) fuzzsupport::check(out->size() <= length, "a decoder gave more than it was asked for");
  return 0;
}
