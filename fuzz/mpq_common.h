// The MPQ harnesses' common walk: open an archive, list it, read every slot.
#pragma once

#include "fuzz_support.h"

#include "mpq/crypto.h"
#include "mpq/format.h"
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
  std::set<std::pair<std::uint32_t, std::uint32_t>> counted;
  for (std::uint32_t i = 0; i < slots.size(); ++i) {
    if (slots[i].status == mpq::SlotStatus::empty) continue;
    const auto bytes = archive->readSlot(i, slots[i].name, error);
    if (!bytes) continue;
    const mpq::BlockEntry& block = slots[i].info.block;
    check(bytes->size() == block.fileSize, "a file read back at another length than its block says");
    // A block is decoded once for each key it is read with; a file that is not encrypted has no
    // key, so every name of its block shares one decoding.
    const bool encrypted = (block.flags & (mpq::kFileEncrypted | mpq::kFileAdjustedKey)) != 0;
    const std::uint32_t key = encrypted && !slots[i].name.empty() ? mpq::fileKey(slots[i].name, block) : 0;
    if (counted.emplace(slots[i].info.blockIndex, key).second) produced += bytes->size();
  }
  check(produced <= mpq::decodeBudgetFor(stored), "reads produced more than the archive's decoding budget");
}

}  // namespace fuzzsupport
