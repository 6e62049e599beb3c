// WAV inspection and conversion on any bytes. A conversion that succeeds gives a mono 16-bit PCM
// sound with at least one sample, which reads as one channel and converts to itself.
#include "fuzz_support.h"

#include "sound/wav.h"

using namespace shrinko2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> sound(data, size);
  getWAVChannels(sound);
  const auto converted = compWAV(sound);
  if (!converted) return 0;
  fuzzsupport::check(converted->size() > kWavHeaderSize && converted->size() % 2 == 0,
                     "a conversion without samples, or with half a sample");
  fuzzsupport::check(getWAVChannels(*converted) == 1, "a converted sound does not read as mono");
  const auto again = compWAV(*converted);
  fuzzsupport::check(again && *again == *converted, "a converted sound does not convert to itself");
  return 0;
}
