// The IMA ADPCM wave codec of MPQ archives (compression types 0x40 mono, 0x80 stereo).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mpq {

// Wave compression levels as the file manager names them. Each level fixes the size of the codes
// (sign plus magnitude bits), which trades sound quality against size:
//   "Low"    (2): 4-bit codes (3 magnitude bits), the smallest output;
//   "Medium" (0): 5-bit codes (4 magnitude bits);
//   "High"   (1): 6-bit codes (5 magnitude bits), the best sound.
// These are the three code sizes the game's own compressor writes, so its decoder handles them.
inline constexpr int kAdpcmLevelMedium = 0;
inline constexpr int kAdpcmLevelHigh = 1;
inline constexpr int kAdpcmLevelLow = 2;

// Number of magnitude bits of a level's codes (the stream's "bit shift" byte): 3, 4 or 5.
// A level outside 0-2 is taken as Medium.
int adpcmMagnitudeBits(int level);

// The Huffman weight table made for a level's codes (6, 7 or 8), for the Huffman pass that
// follows ADPCM in compression types 0x41 and 0x81.
int adpcmHuffmanTable(int level);

// Compresses 16-bit little-endian PCM samples (interleaved when `channels` is 2). A trailing odd
// byte cannot be coded and is left out, so the decoded size is the input size rounded down to even.
// `channels` other than 1 or 2 gives an empty result (which no decoder accepts).
std::vector<std::uint8_t> adpcmCompress(std::span<const std::uint8_t> pcm, int channels, int level);

// Decodes to 16-bit PCM. Decoding stops at the end of the input, or once no further sample fits in
// `maxOutput` bytes (as the game does). nullopt on a malformed stream: shorter than its 2-byte
// header, a bit shift above 15, a first sample cut in half, or `channels` other than 1 or 2.
// Never reads outside `input`.
std::optional<std::vector<std::uint8_t>> adpcmDecompress(std::span<const std::uint8_t> input, int channels, std::size_t maxOutput);

}  // namespace mpq
