// The adaptive Huffman coder of MPQ archives (compression type 0x01).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mpq {

// Weight tables suited to the IMA ADPCM codes of 4, 5 and 6 bits (see adpcmHuffmanTable).
inline constexpr int kHuffmanTableGeneral = 0;
inline constexpr int kHuffmanTableAdpcm4 = 6;
inline constexpr int kHuffmanTableAdpcm5 = 7;
inline constexpr int kHuffmanTableAdpcm6 = 8;

// Compresses `input`; `weightTable` selects the initial symbol weights stored as the stream's first
// byte (0 for general data, the only table under which the tree keeps adapting; 6-8 suit ADPCM
// codes). A table outside 0-8 is taken as 0. The stream always ends with the end mark.
std::vector<std::uint8_t> huffmanCompress(std::span<const std::uint8_t> input, int weightTable);

// Decodes a stream. Decoding stops at the end mark, or as soon as `maxOutput` bytes are out (as the
// game does: a full sector needs no end mark). nullopt on a malformed stream: empty input, a table
// number above 8, input that ends inside a code, or an escape that names a byte already in the tree.
// Never reads outside `input`.
std::optional<std::vector<std::uint8_t>> huffmanDecompress(std::span<const std::uint8_t> input, std::size_t maxOutput);

}  // namespace mpq
