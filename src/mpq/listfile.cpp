#include "mpq/listfile.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>

#include "common/utf8_path.h"
#include "mpq/crypto.h"

namespace mpq {

bool isArchiveName(std::string_view name) {
  if (name.empty() || name.size() > kMaxArchiveNameLength) return false;
  // The hash takes any byte; only the zero that ends a name cannot be part of one.
  return name.find('\0') == std::string_view::npos;
}

void ListfileLines::feed(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    if (byte == '\n') {
      endLine();
    } else if (!overlong_) {
      // One byte more than a name may hold is kept, so that a carriage return can still be
      // dropped from a line of exactly the longest length.
      if (line_.size() > kMaxArchiveNameLength) {
        overlong_ = true;
        line_.clear();
      } else {
        line_.push_back(static_cast<char>(byte));
      }
    }
  }
}

void ListfileLines::finish() { endLine(); }

void ListfileLines::endLine() {
  std::string_view line = line_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!overlong_ && isArchiveName(line)) onName_(line);
  line_.clear();
  overlong_ = false;
}

std::vector<std::string> parseListfile(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  ListfileLines lines([&](std::string_view name) {
    if (seen.emplace(name).second) names.emplace_back(name);
  });
  lines.feed(bytes.first(std::min(bytes.size(), kMaxListfileBytes)));
  lines.finish();
  return names;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
  }
  return lines;
}

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Feeds the listfile at `path` to `lines`, up to kMaxListfileBytes, in pieces; stops early when
// `done` says so. A path that is no readable regular file feeds nothing.
void feedListfile(const std::string& path, ListfileLines& lines, const std::function<bool()>& done) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(shrinko2::pathFromUtf8(path), ec)) return;
  std::unique_ptr<std::FILE, FileCloser> in(shrinko2::openFile(path, "rb"));
  if (!in) return;
  std::vector<std::uint8_t> chunk(64 * 1024);
  std::size_t left = kMaxListfileBytes;
  while (left > 0 && !done()) {
    const std::size_t got = std::fread(chunk.data(), 1, std::min(chunk.size(), left), in.get());
    if (got == 0) break;
    lines.feed(std::span(chunk).first(got));
    left -= got;
  }
  lines.finish();
}

}  // namespace

std::vector<ListedSlot> listArchive(const Archive& archive, std::span<const std::string> names,
                                    std::span<const std::string> listfilePaths) {
  std::vector<ListedSlot> slots(archive.hashSlotCount());
  // The used slots still waiting for a name, by their two check hashes.
  std::multimap<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> waiting;
  for (std::uint32_t i = 0; i < slots.size(); ++i) {
    ListedSlot& slot = slots[i];
    slot.info = archive.slot(i);
    if (!slot.info.used) continue;
    slot.status = SlotStatus::unnamed;
    waiting.emplace(std::pair(slot.info.nameA, slot.info.nameB), i);
  }
  // A name names every waiting slot that holds its hashes; the first name to match wins.
  const auto offer = [&](std::string_view name) {
    if (waiting.empty()) return;
    const auto [first, last] = waiting.equal_range({hashName(name, HashKind::nameA), hashName(name, HashKind::nameB)});
    for (auto it = first; it != last; ++it) {
      slots[it->second].status = SlotStatus::named;
      slots[it->second].name = std::string(name);
    }
    waiting.erase(first, last);
  };
  const auto allNamed = [&] { return waiting.empty(); };

  offer(kScenarioName);
  offer(kListfileName);
  offer(kAttributesName);
  offer(kSignatureName);
  for (const std::string& name : names)
    if (isArchiveName(name)) offer(name);
  ListfileLines lines(offer);
  for (const std::string& path : listfilePaths) {
    if (allNamed()) break;
    feedListfile(path, lines, allNamed);
  }
  if (!allNamed()) {
    // The archive's own listfile, decoded sector by sector and never held whole.
    std::size_t left = kMaxListfileBytes;
    std::string ignored;
    archive.readSectors(kListfileName, ignored, [&](std::span<const std::uint8_t> piece) {
      const std::size_t take = std::min(piece.size(), left);
      lines.feed(piece.first(take));
      left -= take;
      return left > 0 && !allNamed();
    });
    lines.finish();
  }
  return slots;
}

}  // namespace mpq
