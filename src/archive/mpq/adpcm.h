// The IMA ADPCM wave codec of MPQ archives (compression types 0x40 mono, 0x80 stereo).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mpq {

// Compresses 16-bit little-endian PCM samples (interleaved when `channels` is 2).
// `level` 0, 1 or 2 trades quality for size (documented where it is implemented).
std::vector<std::uint8_t> adpcmCompress(std::span<const std::uint8_t> pcm, int channels, int level);

// Decodes to 16-bit PCM; nullopt on a malformed stream or when the output would exceed `maxOutput`.
std::optional<std::vector<std::uint8_t>> adpcmDecompress(std::span<const std::uint8_t> input, int channels, std::size_t maxOutput);

}  // namespace mpq
