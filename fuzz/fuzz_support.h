// What every fuzz harness shares.
//
// Each harness defines LLVMFuzzerTestOneInput. Built with clang's libFuzzer (scripts/fuzz.sh) the
// fuzzer drives it; built with the tests it is linked with replay_main.cpp instead, which feeds it
// every file of the folders it is given, so the seed corpora and the regression inputs are
// replayed by every test run without clang.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzzsupport {

// A finding: prints what failed and aborts, which both libFuzzer and the replay report with the
// input that caused it.
[[noreturn]] void fail(const char* what);

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// Splits off the first byte of an input (a harness's choice of what to do), or 0 for an empty one.
inline std::uint8_t takeByte(std::span<const std::uint8_t>& input) {
  if (input.empty()) return 0;
  const std::uint8_t first = input[0];
  input = input.subspan(1);
  return first;
}

}  // namespace fuzzsupport
