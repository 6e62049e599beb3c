// Reading a sound's channel count, and converting a sound to mono 16-bit PCM so that the
// archive's mono IMA ADPCM compression can pack it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace shrinko2 {

// The channel count of a PCM sound: the first "fmt " chunk's channels when its format tag is 1.
// 0 when the data is not "RIFF"..."WAVE", has no "fmt " chunk, or its first "fmt " chunk is of
// another format (an ADPCM-coded sound, for example) or too short to say.
std::uint16_t getWAVChannels(std::span<const std::uint8_t> data);

// The sound converted to mono 16-bit PCM at the same sample rate: every frame's channels
// averaged and scaled to 16 bits, behind a plain 44-byte header. Reads 4, 8, 16 and 24-bit PCM;
// the last "fmt " and the last "data" chunk count, in whichever order they come. None when the
// sound cannot be converted, a data chunk shorter than one sample frame included (the result
// would hold no sample); the caller then keeps its data as it was. A result always holds at
// least one sample.
std::optional<std::vector<std::uint8_t>> compWAV(std::span<const std::uint8_t> data);

inline constexpr std::size_t kWavHeaderSize = 44;

}  // namespace shrinko2
