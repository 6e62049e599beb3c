// Small CHK images built in the tests, section by section.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace chkfixture {

using Bytes = std::vector<std::uint8_t>;

inline void appendU16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void appendU32(Bytes& out, std::uint32_t v) {
  appendU16(out, v & 0xFFFF);
  appendU16(out, v >> 16);
}

// A body of n bytes counting up from `first`, so any misplaced byte shows.
inline Bytes pattern(std::size_t n, std::uint8_t first = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

inline Bytes u16s(std::initializer_list<std::uint32_t> values) {
  Bytes b;
  for (auto v : values) appendU16(b, v);
  return b;
}

// Builds an image: sections with their true size, or any declared size.
class Chk {
public:
  Chk& section(std::string_view id, const Bytes& body) {
    return sectionDeclared(id, static_cast<std::int32_t>(body.size()), body);
  }
  Chk& sectionDeclared(std::string_view id, std::int32_t declared, const Bytes& body) {
    bytes_.insert(bytes_.end(), id.begin(), id.end());
    appendU32(bytes_, static_cast<std::uint32_t>(declared));
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    return *this;
  }
  Chk& raw(const Bytes& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

private:
  Bytes bytes_;
};

// A string table body from texts, laid out as the writer lays it out: the count and the offsets
// are 2-byte words ("STR "), or 4-byte ones with wordSize 4 (the extended "STRx").
inline Bytes stringBody(const std::vector<std::string>& texts, int wordSize = 2) {
  Bytes b;
  const auto put = [&](std::uint32_t v) { wordSize == 4 ? appendU32(b, v) : appendU16(b, v); };
  const auto count = static_cast<std::uint32_t>(texts.size());
  put(count);
  std::uint32_t offset = static_cast<std::uint32_t>(wordSize) * (1 + count);
  for (const auto& t : texts) {
    put(offset);
    offset += static_cast<std::uint32_t>(t.size()) + 1;
  }
  for (const auto& t : texts) {
    b.insert(b.end(), t.begin(), t.end());
    b.push_back(0);
  }
  return b;
}

}  // namespace chkfixture
