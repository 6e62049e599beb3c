#include "mpq/reader.h"

#include <algorithm>
#include <array>

#include "mpq/crypto.h"
#include "mpq/sector_codec.h"

namespace mpq {
namespace {

Header parseHeader(const std::uint8_t* p) {
  Header h{};
  h.signature = loadU32(p);
  h.headerSize = loadU32(p + 4);
  h.archiveSize = loadU32(p + 8);
  h.formatVersion = loadU16(p + 12);
  h.sectorSizeShift = loadU16(p + 14);
  h.hashTableOffset = loadU32(p + 16);
  h.blockTableOffset = loadU32(p + 20);
  h.hashTableCount = loadU32(p + 24);
  h.blockTableCount = loadU32(p + 28);
  return h;
}

// The tests a 512-byte boundary must pass to hold the archive header. The first boundary that
// passes all of them is the archive; the fields not tested here (archive size, format version,
// header size beyond 32) are ignored, as the game ignores them.
struct HeaderRule {
  bool (*accepts)(const Header&);
  const char* why;  // the reason a candidate is passed over
};
constexpr std::array<HeaderRule, 2> kHeaderRules{{
    {[](const Header& h) { return h.signature == kSignature; }, "no \"MPQ\\x1A\" signature"},
    // A zero-filled header may precede the real one: a header too small to hold its own fields
    // is not one.
    {[](const Header& h) { return h.headerSize >= kHeaderSize; }, "header size below 32"},
}};

// The game computes a table's byte size as count * 16 in 32 bits, so only the low 28 bits of a
// count matter: a forged count of 0x10000400 is a table of 0x400 entries.
constexpr std::uint32_t effectiveCount(std::uint32_t declared) { return declared & 0x0FFFFFFF; }

// Reads up to `count` 16-byte entries of a table at `position`, decrypted with the key of
// `keyName`. A table cut by the end of the file keeps only the entries wholly inside it.
std::vector<std::uint8_t> loadTable(std::span<const std::uint8_t> file, std::uint64_t position,
                                    std::uint32_t count, std::string_view keyName) {
  if (position >= file.size()) return {};
  const std::uint64_t available = (file.size() - position) / kTableEntrySize;
  const std::uint64_t entries = std::min<std::uint64_t>(count, available);
  std::vector<std::uint8_t> bytes(file.begin() + static_cast<std::ptrdiff_t>(position),
                                  file.begin() + static_cast<std::ptrdiff_t>(position + entries * kTableEntrySize));
  decryptBytes(bytes, tableKey(keyName));
  return bytes;
}

}  // namespace

std::optional<Archive> Archive::open(std::vector<std::uint8_t> file, std::string& error) {
  Archive archive;
  archive.file_ = std::move(file);
  const std::vector<std::uint8_t>& bytes = archive.file_;

  bool found = false;
  std::string lastReason = "file too small";
  for (std::uint64_t at = 0; at + kHeaderSize <= bytes.size(); at += kHeaderAlignment) {
    const Header candidate = parseHeader(&bytes[at]);
    const auto failed = std::find_if(kHeaderRules.begin(), kHeaderRules.end(),
                                     [&](const HeaderRule& rule) { return !rule.accepts(candidate); });
    if (failed != kHeaderRules.end()) {
      if (failed != kHeaderRules.begin()) lastReason = failed->why;
      continue;
    }
    archive.headerOffset_ = at;
    archive.header_ = candidate;
    found = true;
    break;
  }
  if (!found) {
    error = "no MPQ archive header found (" + lastReason + ")";
    return std::nullopt;
  }

  const Header& h = archive.header_;
  // The shift is applied to a 32-bit value, and only its low five bits count (x86 shifts).
  archive.sectorSize_ = std::uint32_t{512} << (h.sectorSizeShift & 31);
  if (archive.sectorSize_ == 0) {
    error = "sector size shift " + std::to_string(h.sectorSizeShift) + " gives no usable sector size";
    return std::nullopt;
  }

  const std::uint32_t hashCount = effectiveCount(h.hashTableCount);
  if (hashCount == 0) {
    error = "the archive has an empty hash table";
    return std::nullopt;
  }
  archive.hashMask_ = hashCount - 1;

  // Table offsets count from the header and wrap at 4 GiB: protected maps use "negative" offsets
  // to place tables before the header.
  const auto absolute = [&](std::uint32_t offset) {
    return (archive.headerOffset_ + offset) & 0xFFFFFFFFu;
  };
  const std::vector<std::uint8_t> hashBytes =
      loadTable(bytes, absolute(h.hashTableOffset), hashCount, "(hash table)");
  if (hashBytes.empty()) {
    error = "the hash table lies outside the file";
    return std::nullopt;
  }
  for (std::size_t i = 0; i < hashBytes.size(); i += kTableEntrySize) {
    const std::uint8_t* p = &hashBytes[i];
    archive.hashTable_.push_back({loadU32(p), loadU32(p + 4), loadU16(p + 8), loadU16(p + 10), loadU32(p + 12)});
  }
  const std::vector<std::uint8_t> blockBytes =
      loadTable(bytes, absolute(h.blockTableOffset), effectiveCount(h.blockTableCount), "(block table)");
  for (std::size_t i = 0; i < blockBytes.size(); i += kTableEntrySize) {
    const std::uint8_t* p = &blockBytes[i];
    archive.blockTable_.push_back({loadU32(p), loadU32(p + 4), loadU32(p + 8), loadU32(p + 12)});
  }
  archive.state_->left = decodeBudgetFor(archive.file_.size());
  return archive;
}

SlotInfo Archive::slot(std::uint32_t index) const {
  SlotInfo info;
  if (index >= hashTable_.size()) return info;
  const HashEntry& entry = hashTable_[index];
  info.nameA = entry.nameA;
  info.nameB = entry.nameB;
  info.locale = entry.locale;
  info.blockIndex = entry.blockIndex;
  // Empty and deleted slots and slots naming a block the table does not hold are no files.
  if (entry.blockIndex >= blockTable_.size()) return info;
  // Protected maps also point spare slots at garbage blocks. The game never notices (it only opens
  // files by name), but a listing must not take them for files: a block is a file only when it
  // has the exists flag, no flag outside those the format defines, and starts inside the file.
  const BlockEntry& block = blockTable_[entry.blockIndex];
  if (!(block.flags & kFileExists) || (block.flags & ~kFileKnownFlags) != 0) return info;
  if (block.fileSize != 0 && blockPosition(block) >= file_.size()) return info;
  info.used = true;
  info.block = block;
  return info;
}

std::optional<std::uint32_t> Archive::findSlot(std::string_view name) const {
  const std::uint32_t loaded = static_cast<std::uint32_t>(hashTable_.size());
  if (loaded == 0) return std::nullopt;
  // The game looks for an entry of its own language and remembers neutral (locale 0) entries on the
  // way, so it walks the whole probe and the *last* neutral entry wins; protected maps put a decoy
  // scenario before the real one. The probe starts at the name's slot and ends at a never-used
  // slot, or after visiting every slot once (a table with no empty slot). Slots of a table cut by
  // the end of the file are not in the file: the game reads them as whatever its buffer held,
  // which decrypts to entries that are neither empty nor files, so the probe passes over them and
  // wraps around to the table's start.
  //
  // The same walk, without walking: the probe visits the slots (start + k) mod loaded in order, so
  // of the slots holding the name, those before the first never-used slot are visited, and the one
  // farthest from the start is the last. A lookup costs the name's slots, not the table's (a full
  // table would cost every slot for every name).
  ReadState& state = *state_;
  if (!state.slotsIndexed) {
    for (std::uint32_t i = 0; i < loaded; ++i) {
      const HashEntry& entry = hashTable_[i];
      if (entry.blockIndex == kHashSlotEmpty) state.neverUsed.push_back(i);
      else state.slotsByName[(std::uint64_t{entry.nameA} << 32) | entry.nameB].push_back(i);
    }
    state.slotsIndexed = true;
  }
  const std::uint64_t key = (std::uint64_t{hashName(name, HashKind::nameA)} << 32) | hashName(name, HashKind::nameB);
  const auto named = state.slotsByName.find(key);
  if (named == state.slotsByName.end()) return std::nullopt;
  std::uint32_t start = hashName(name, HashKind::tableOffset) & hashMask_;
  if (start >= loaded) start = 0;
  const auto distance = [&](std::uint32_t slot) { return (slot + loaded - start) % loaded; };
  std::uint32_t visited = loaded;  // slots the probe visits
  if (!state.neverUsed.empty()) {
    const auto next = std::lower_bound(state.neverUsed.begin(), state.neverUsed.end(), start);
    visited = distance(next != state.neverUsed.end() ? *next : state.neverUsed.front());
  }
  std::optional<std::uint32_t> neutral, anyLocale;
  for (const std::uint32_t index : named->second) {
    if (distance(index) >= visited || !slot(index).used) continue;
    std::optional<std::uint32_t>& best = hashTable_[index].locale == 0 ? neutral : anyLocale;
    if (!best || distance(index) > distance(*best)) best = index;
  }
  return neutral ? neutral : anyLocale;
}

std::uint64_t decodeBudgetFor(std::uint64_t fileBytes) {
  return std::min(kDecodeCeiling, fileBytes * kDecodeBytesPerStoredByte);
}

std::optional<std::vector<std::uint8_t>> Archive::read(std::string_view name, std::string& error) const {
  const auto index = findSlot(name);
  if (!index) {
    error = "no file named \"" + std::string(name) + "\" in the archive";
    return std::nullopt;
  }
  return readSlot(*index, name, error);
}

std::optional<std::vector<std::uint8_t>> Archive::readSlot(std::uint32_t index, std::string_view name,
                                                           std::string& error) const {
  const auto shared = readSlotShared(index, name, error);
  if (!shared) return std::nullopt;
  return *shared;
}

std::shared_ptr<const std::vector<std::uint8_t>> Archive::readSlotShared(std::uint32_t index, std::string_view name,
                                                                        std::string& error) const {
  const SlotInfo info = slot(index);
  if (!info.used) {
    error = "hash slot " + std::to_string(index) + " holds no file";
    return nullptr;
  }
  const BlockEntry& block = info.block;
  const bool encrypted = (block.flags & (kFileEncrypted | kFileAdjustedKey)) != 0;
  const std::uint32_t key = encrypted && !name.empty() ? fileKey(name, block) : 0;
  Decoded& decoded = state_->blocks[{info.blockIndex, key}];
  if (!decoded.data && decoded.error.empty()) {
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    // Room for the whole file at once (growing it piece by piece copied a large scenario several
    // times over), when the budget lets it be decoded at all: a file larger than what is left is
    // refused before any piece, so nothing is reserved beyond what the budget allows.
    if (block.fileSize <= kMaxFileSize && block.fileSize <= state_->left) bytes->reserve(block.fileSize);
    std::string why;
    const bool ok = decodeBlock(block, name, true, why, [&](std::span<const std::uint8_t> piece) {
      bytes->insert(bytes->end(), piece.begin(), piece.end());
      return true;
    });
    if (ok) decoded.data = std::move(bytes);
    else decoded.error = why.empty() ? "unreadable" : why;
  }
  if (!decoded.data) error = decoded.error;
  return decoded.data;
}

bool Archive::readSectors(std::string_view name, std::string& error, const Piece& piece) const {
  const auto index = findSlot(name);
  if (!index) {
    error = "no file named \"" + std::string(name) + "\" in the archive";
    return false;
  }
  const SlotInfo info = slot(*index);
  return decodeBlock(info.block, name, false, error, piece);
}

std::optional<StoredFile> Archive::readStored(std::string_view name, std::string& error) const {
  const auto index = findSlot(name);
  if (!index) {
    error = "no file named \"" + std::string(name) + "\" in the archive";
    return std::nullopt;
  }
  return readStoredSlot(*index, name, error);
}

std::optional<StoredFile> Archive::readStoredSlot(std::uint32_t index, std::string_view name,
                                                  std::string& error) const {
  const SlotInfo info = slot(index);
  if (!info.used) {
    error = "hash slot " + std::to_string(index) + " holds no file";
    return std::nullopt;
  }
  return storedBlock(info.block, name, error);
}

std::uint64_t Archive::blockPosition(const BlockEntry& block) const {
  return (headerOffset_ + block.offset) & 0xFFFFFFFFu;
}

bool Archive::copyOut(std::uint64_t position, std::uint64_t length, std::vector<std::uint8_t>& out) const {
  return copyOut(position, length, length, out);
}

bool Archive::copyOut(std::uint64_t position, std::uint64_t length, std::uint64_t wanted,
                      std::vector<std::uint8_t>& out) const {
  if (position > file_.size() || length > file_.size() - position) return false;
  out.assign(file_.begin() + static_cast<std::ptrdiff_t>(position),
             file_.begin() + static_cast<std::ptrdiff_t>(position + std::min(length, wanted)));
  return true;
}

// The bytes of a sector that can matter: a sector stored at least as long as its real length is
// stored raw and only its first `length` bytes count (rounded up to whole 32-bit words, which is
// how they are decrypted). Copying no more keeps a forged table, whose every sector spans the
// whole file, from costing the file's size once per sector.
static std::uint64_t sectorBytesWanted(std::uint64_t length) { return (length + 3) & ~std::uint64_t{3}; }

// A compressed file starts with its sector offset table: sectorCount + 1 offsets from the file's
// start, encrypted with the file key minus one.
bool Archive::sectorTable(std::uint64_t position, std::uint64_t sectorCount, bool encrypted, std::uint32_t key,
                          std::vector<std::uint8_t>& table) const {
  if (!copyOut(position, (sectorCount + 1) * 4, table)) return false;
  if (encrypted) decryptBytes(table, key - 1);
  return true;
}

bool Archive::storedSector(std::span<const std::uint8_t> table, std::uint64_t position, std::uint64_t index,
                           std::size_t length, bool encrypted, std::uint32_t key, std::vector<std::uint8_t>& unit) const {
  // Offsets and lengths are 32-bit and wrap, as in the game: protected maps place sectors "before"
  // the file's start. A sector that really ends before it starts has a wrapped length of gigabytes
  // and lies outside the file.
  const std::uint32_t start = loadU32(&table[index * 4]);
  const std::uint32_t storedLength = loadU32(&table[(index + 1) * 4]) - start;
  if (!copyOut((position + start) & 0xFFFFFFFFu, storedLength, sectorBytesWanted(length), unit)) return false;
  if (encrypted) decryptBytes(unit, key + static_cast<std::uint32_t>(index));
  // Not smaller than its real length: stored raw, and only the real length counts.
  if (unit.size() > length) unit.resize(length);
  return true;
}

// Decisions for damaged and hostile blocks:
// - A sector whose data or sector table lies outside the file makes the file unreadable, as it
//   does for the game.
// - A compressed sector whose stream ends before the sector is full keeps zeros for the rest.
//   Real maps rely on it: a wave sector of odd length loses its last byte to the ADPCM codec,
//   and a protected map's scenario has a sector 60 bytes short; both are played by the game and
//   read the same way by StormLib. What such a sector can cost is bounded by the budget below
//   (its whole length is charged), not by refusing it.
// - Every decoded byte is charged to the archive's budget before it is decoded; a file (or, read
//   piece by piece, a piece) that would pass the budget makes the file unreadable. Nothing is
//   allocated for a file beyond what its pieces really decode to, so a forged size costs nothing.
bool Archive::decodeBlock(const BlockEntry& block, std::string_view name, bool whole, std::string& error,
                          const Piece& piece) const {
  const std::uint32_t size = block.fileSize;
  if (size > kMaxFileSize) {
    error = "file declares " + std::to_string(size) + " bytes, more than any map holds";
    return false;
  }
  if (size == 0) return true;

  // The game decrypts a file that has either flag: the adjusted-key flag alone means encrypted too.
  const bool encrypted = (block.flags & (kFileEncrypted | kFileAdjustedKey)) != 0;
  if (encrypted && name.empty()) {
    error = "the file is encrypted and its name is unknown";
    return false;
  }
  const std::uint32_t key = encrypted ? fileKey(name, block) : 0;
  const std::uint64_t position = blockPosition(block);
  const bool compressed = (block.flags & (kFileCompress | kFileImplode)) != 0;
  const auto outside = [&] {
    error = "file data lies outside the archive file";
    return false;
  };
  // Takes `length` decoded bytes from the budget.
  const auto fits = [&](std::uint64_t length) {
    if (length <= state_->left) return true;
    error = "the archive would decode to more than " + std::to_string(decodeBudgetFor(file_.size())) +
            " bytes in all, out of proportion to its size";
    return false;
  };
  const auto charge = [&](std::uint64_t length) {
    if (!fits(length)) return false;
    state_->left -= length;
    return true;
  };
  if (whole && !fits(size)) return false;

  // The single-unit flag (0x01000000) came after StarCraft: its archive code does not know it and
  // reads such a file in sectors like any other. Protected maps set it on a sectored scenario so
  // that newer tools fail to read it; it is ignored here for the same reason.
  const std::uint64_t sectorCount = (std::uint64_t{size} + sectorSize_ - 1) / sectorSize_;
  if (!compressed) {
    std::vector<std::uint8_t> data;
    if (!charge(size)) return false;
    if (!copyOut(position, size, data)) return outside();
    if (encrypted) {
      for (std::uint64_t i = 0; i < sectorCount; ++i) {
        const std::uint64_t start = i * sectorSize_;
        const std::uint64_t length = std::min<std::uint64_t>(sectorSize_, size - start);
        decryptBytes(std::span(data).subspan(start, length), key + static_cast<std::uint32_t>(i));
      }
    }
    piece(data);
    return true;
  }

  std::vector<std::uint8_t> table;
  if (!sectorTable(position, sectorCount, encrypted, key, table)) return outside();
  for (std::uint64_t i = 0; i < sectorCount; ++i) {
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(sectorSize_, size - i * sectorSize_));
    std::vector<std::uint8_t> unit;
    if (!storedSector(table, position, i, length, encrypted, key, unit)) return outside();
    if (!charge(length)) return false;
    if (unit.size() < length) {  // a shorter one is compressed
      auto out = (block.flags & kFileCompress) ? decompressSector(unit, length, error)
                                               : explodeSector(unit, length, error);
      if (!out) {
        error = "sector " + std::to_string(i) + ": " + error;
        return false;
      }
      unit = std::move(*out);
    }
    if (!piece(unit)) return true;
  }
  return true;
}

// A file as stored, for carrying it into another archive unchanged: its sectors decrypted but not
// decoded. It costs no more than the stored bytes themselves, so it is not charged to the decoding
// budget; decoding a sector of it (decodeStoredSector) is bounded by the sector size.
std::optional<StoredFile> Archive::storedBlock(const BlockEntry& block, std::string_view name,
                                               std::string& error) const {
  const std::uint32_t size = block.fileSize;
  if (size > kMaxFileSize) {
    error = "file declares " + std::to_string(size) + " bytes, more than any map holds";
    return std::nullopt;
  }
  StoredFile stored;
  stored.flags = block.flags & kStoredFileFlags;
  stored.fileSize = size;
  stored.sectorSize = sectorSize_;
  if (size == 0) return stored;

  // The game decrypts a file that has either flag: the adjusted-key flag alone means encrypted too.
  const bool encrypted = (block.flags & (kFileEncrypted | kFileAdjustedKey)) != 0;
  if (encrypted && name.empty()) {
    error = "the file is encrypted and its name is unknown";
    return std::nullopt;
  }
  if (encrypted) stored.flags |= kFileEncrypted;
  const std::uint32_t key = encrypted ? fileKey(name, block) : 0;
  const std::uint64_t position = blockPosition(block);
  const auto outside = [&] {
    error = "file data lies outside the archive file";
    return std::nullopt;
  };

  // The single-unit flag (0x01000000) came after StarCraft: its archive code does not know it and
  // reads such a file in sectors like any other. Protected maps set it on a sectored scenario so
  // that newer tools fail to read it; it is ignored here for the same reason.
  const std::uint64_t sectorCount = (std::uint64_t{size} + sectorSize_ - 1) / sectorSize_;
  const auto sectorLength = [&](std::uint64_t i) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(sectorSize_, size - i * sectorSize_));
  };
  stored.sectors.reserve(sectorCount);
  if (!stored.compressed()) {
    std::vector<std::uint8_t> whole;
    if (!copyOut(position, size, whole)) return outside();
    for (std::uint64_t i = 0; i < sectorCount; ++i) {
      const auto start = whole.begin() + static_cast<std::ptrdiff_t>(i * sectorSize_);
      std::vector<std::uint8_t> unit(start, start + static_cast<std::ptrdiff_t>(sectorLength(i)));
      if (encrypted) decryptBytes(unit, key + static_cast<std::uint32_t>(i));
      stored.sectors.push_back(std::move(unit));
    }
    return stored;
  }

  std::vector<std::uint8_t> table;
  if (!sectorTable(position, sectorCount, encrypted, key, table)) return outside();
  for (std::uint64_t i = 0; i < sectorCount; ++i) {
    std::vector<std::uint8_t> unit;
    if (!storedSector(table, position, i, sectorLength(i), encrypted, key, unit)) return outside();
    stored.sectors.push_back(std::move(unit));
  }
  return stored;
}

std::optional<std::vector<std::uint8_t>> decodeStoredSector(const StoredFile& file, std::size_t index,
                                                            std::string& error) {
  if (index >= file.sectors.size()) {
    error = "no sector " + std::to_string(index);
    return std::nullopt;
  }
  const std::vector<std::uint8_t>& unit = file.sectors[index];
  const std::size_t length =
      static_cast<std::size_t>(std::min<std::uint64_t>(file.sectorSize, file.fileSize - std::uint64_t{index} * file.sectorSize));
  if (!file.compressed() || unit.size() >= length) return std::vector<std::uint8_t>(unit.begin(), unit.begin() + static_cast<std::ptrdiff_t>(std::min(length, unit.size())));
  return (file.flags & kFileCompress) ? decompressSector(unit, length, error) : explodeSector(unit, length, error);
}

}  // namespace mpq
