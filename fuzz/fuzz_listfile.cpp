// Listfile parsing on any text, fed in pieces cut where the first byte says: the names are the
// same however the text is cut, each can be an archive name, and none comes twice.
#include "fuzz_support.h"

#include "mpq/listfile.h"

#include <set>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> text(data, size);
  const std::size_t step = fuzzsupport::takeByte(text) % 64 + 1;

  const std::vector<std::string> whole = mpq::parseListfile(text);
  std::set<std::string> distinct;
  for (const std::string& name : whole) {
    fuzzsupport::check(mpq::isArchiveName(name), "a listfile name that cannot be an archive name");
    fuzzsupport::check(distinct.insert(name).second, "a listfile name given twice");
  }

  std::vector<std::string> pieces;
  std::set<std::string> seen;
  mpq::ListfileLines lines([&](std::string_view name) {
    if (seen.emplace(name).second) pieces.emplace_back(name);
  });
  for (std::size_t at = 0; at < text.size(); at += step) lines.feed(text.subspan(at, std::min(step, text.size() - at)));
  lines.finish();
  fuzzsupport::check(pieces == whole, "a listfile read in pieces gives other names");
  return 0;
}
