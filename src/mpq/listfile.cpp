#include "mpq/listfile.h"

#include <map>
#include <utility>

#include "mpq/crypto.h"

namespace mpq {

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

std::vector<std::string> parseListfile(std::span<const std::uint8_t> bytes) {
  return splitLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<ListedSlot> listArchive(const Archive& archive, std::span<const std::string> names) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> byHash;
  const auto addName = [&](std::string_view name) {
    byHash.try_emplace({hashName(name, HashKind::nameA), hashName(name, HashKind::nameB)}, name);
  };
  addName(kScenarioName);
  addName(kListfileName);
  addName(kAttributesName);
  addName(kSignatureName);
  for (const std::string& name : names) addName(name);
  std::string ignored;
  if (auto own = archive.read(kListfileName, ignored))
    for (const std::string& name : parseListfile(*own)) addName(name);

  std::vector<ListedSlot> slots(archive.hashSlotCount());
  for (std::uint32_t i = 0; i < slots.size(); ++i) {
    ListedSlot& slot = slots[i];
    slot.info = archive.slot(i);
    if (!slot.info.used) continue;
    const auto found = byHash.find({slot.info.nameA, slot.info.nameB});
    if (found == byHash.end()) {
      slot.status = SlotStatus::unnamed;
    } else {
      slot.status = SlotStatus::named;
      slot.name = found->second;
    }
  }
  return slots;
}

}  // namespace mpq
