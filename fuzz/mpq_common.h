// The MPQ harnesses' common walk: open an archive, list it, read every slot.
#pragma once

#include "fuzz_support.h"

#include "mpq/listfile.h"
#include "mpq/reader.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fuzzsupport {

// Opens `file` as an archive, lists it and reads every used slot (by the listed name, which
// gives an encrypted file its key). The archive's decoding budget bounds what the reads may
// produce in all, whatever the tables say.
inline void openListAndRead(std::vector<std::uint8_t> file) {
  const std::uint64_t stored = file.size();
  std::string error;
  const auto archive = mpq::Archive::open(std::move(file), error);
  if (!archive) return;
  const std::vector<mpq::ListedSlot> slots = mpq::listArchive(*archive, {});
  std::uint64_t produced = 0;  // bytes of each block decoded under each key, once
  std::set<std::pair<std::uint32_t, std::string>> counted;
  for (std::uint32_t i = 0; i < slots.size(); ++i) {
    if (slots[i].status == mpq::SlotStatus::empty) continue;
    const auto bytes = archive->readSlot(i, slots[i].name, error);
    if (!bytes) continue;
    check(bytes->size() == slots[i].info.block.fileSize, "a file read back at another length than its block says");
    if (counted.emplace(slots[i].info.blockIndex, slots[i].name).second) produced += bytes->size();
  }
  check(produced <= mpq::decodeBudgetFor(stored), "reads produced more than the archive's decoding budget");
}

}  // namespace fuzzsupport
