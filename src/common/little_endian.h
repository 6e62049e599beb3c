// Little-endian integers in byte buffers: every file format this program reads and writes (MPQ,
// CHK, RIFF WAVE, the game's data tables) stores them so, whatever the machine's own order.
#pragma once

#include <cstdint>

namespace shrinko2 {

inline std::uint16_t loadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

inline std::uint32_t loadU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Stores the low 16 bits of `v`.
inline void storeU16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void storeU32(std::uint8_t* p, std::uint32_t v) {
  storeU16(p, v);
  storeU16(p + 2, v >> 16);
}

}  // namespace shrinko2
