// The bit writer of the DCL encoder: fields go into the stream least significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mpq::dcl {

class BitWriter {
public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  // Appends the low `count` bits of `value` (count <= 24), lowest bit first.
  void put(std::uint32_t value, int count) {
    buffer_ |= (value & ((std::uint32_t{1} << count) - 1)) << pending_;
    pending_ += count;
    while (pending_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(buffer_));
      buffer_ >>= 8;
      pending_ -= 8;
    }
  }

  // Pads the last partial byte with zero bits and writes it.
  void flush() {
    if (pending_ > 0) out_.push_back(static_cast<std::uint8_t>(buffer_));
    buffer_ = 0;
    pending_ = 0;
  }

private:
  std::vector<std::uint8_t>& out_;
  std::uint32_t buffer_ = 0;
  int pending_ = 0;  // bits in buffer_ not yet written, fewer than 8 between calls
};

}  // namespace mpq::dcl
