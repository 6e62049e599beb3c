// The project's own sample map archive: the sample scenario and one short sound, packed as an
// editor packs a map (the scenario imploded, the sound stored as it is, a "(listfile)").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shrinko2::cli {

// Name of the sound inside the sample archive; the sample scenario's trigger plays it.
inline constexpr const char* kSampleSoundName = "staredit\\wav\\sample.wav";

// A short stereo 16-bit PCM sound (a falling tone), made here so the sample has a sound to
// convert and compress.
std::vector<std::uint8_t> makeSampleSound();

// The sample archive's bytes.
std::vector<std::uint8_t> makeSampleArchive();

}  // namespace shrinko2::cli
