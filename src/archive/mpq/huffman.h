// The adaptive Huffman coder of MPQ archives (compression type 0x01).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mpq {

// Compresses `input`; `weightTable` selects the initial symbol weights stored as the stream's first
// byte (0 for general data; the wave codecs use their own tables).
std::vector<std::uint8_t> huffmanCompress(std::span<const std::uint8_t> input, int weightTable);

// Decodes a stream; nullopt on a malformed stream or when the output would exceed `maxOutput`.
std::optional<std::vector<std::uint8_t>> huffmanDecompress(std::span<const std::uint8_t> input, std::size_t maxOutput);

}  // namespace mpq
