// PKWare Data Compression Library ("implode"/"explode") streams, as MPQ archives store them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace mpq {

enum class DclLiteralMode : std::uint8_t { binary = 0, ascii = 1 };

struct ImplodeOptions {
  // Literal coding; the encoder may be asked to choose (see chooseLiteralMode).
  DclLiteralMode literalMode = DclLiteralMode::binary;
  bool chooseLiteralMode = false;  // try both literal modes and keep the smaller stream
  // Dictionary size as its bit count: 4 (1024 bytes), 5 (2048) or 6 (4096); 0 = try all, keep the smallest.
  int dictionaryBits = 0;
  // A copy at least this long is taken as soon as it is found, and the positions it covers are
  // not searched as starting points of other items. Lower is faster on long repeats, at a small
  // cost in size; 519 or more never cuts a search short, so the parse is exactly optimal.
  int niceLength = 519;
  // true: the exact optimum for the options (every copy found with an unbounded search, every
  // combination parsed). false (the default): the fast encoder, which bounds the search and
  // parses the second literal mode only when it could pay off (see implode.cpp); its streams are
  // within a few hundredths of a percent of the exact size on map data.
  bool exactParse = false;
};

// Working memory of the fast encoder, kept by a caller that encodes many inputs in a row (a thread
// encoding the sectors of a file): its buffers keep their capacity from one input to the next,
// which saves most of the encoder's allocations. Nothing of one input's contents is read for
// another, so a stream does not depend on what the memory encoded before. One memory serves one
// thread at a time.
class ImplodeMemory {
 public:
  ImplodeMemory();
  ImplodeMemory(ImplodeMemory&&) noexcept;
  ImplodeMemory& operator=(ImplodeMemory&&) noexcept;
  ~ImplodeMemory();

  struct Buffers;
  Buffers& buffers() { return *buffers_; }

 private:
  std::unique_ptr<Buffers> buffers_;
};

// Compresses `input` into one complete DCL stream (header, codes, end marker).
std::vector<std::uint8_t> implode(std::span<const std::uint8_t> input, const ImplodeOptions& options = {});
// The same, with working memory the caller keeps from one input to the next.
std::vector<std::uint8_t> implode(std::span<const std::uint8_t> input, const ImplodeOptions& options,
                                  ImplodeMemory& memory);

// Decodes one DCL stream. Fails (nullopt) on a malformed stream or when the output would exceed
// `maxOutput` bytes; never reads outside `input`.
std::optional<std::vector<std::uint8_t>> explode(std::span<const std::uint8_t> input, std::size_t maxOutput);

}  // namespace mpq
