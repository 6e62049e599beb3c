// Reading MPQ archives the way StarCraft does, including the damaged and deliberately malformed
// ("protected") maps found in the wild: whatever the game could read is read, the rest is refused
// with a message, and nothing is ever read outside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mpq/format.h"
#include "mpq/stored_file.h"

namespace mpq {

// Files declaring more than this many bytes are refused: no map holds such a file, and a forged
// size must not make the reader allocate gigabytes.
inline constexpr std::uint32_t kMaxFileSize = 256u << 20;

// What reading one archive may decode in all: kDecodeBytesPerStoredByte bytes for each byte of
// the archive's file, and never more than kDecodeCeiling. Real maps decode to at most about 60
// times their size (protected maps whose scenario is mostly repeated junk), so a map's own
// content always fits with room to spare, while a forged table that points many files at the
// same few stored bytes, or a stream built to expand as far as the codecs allow (one pass of
// PKWare DCL explode reaches about 188 bytes a byte), runs out of budget instead of costing
// gigabytes and minutes. A file that does not fit what is left of the budget is unreadable, and
// is refused before anything of it is decoded.
inline constexpr std::uint64_t kDecodeBytesPerStoredByte = 128;
inline constexpr std::uint64_t kDecodeCeiling = std::uint64_t{kMaxFileSize};
std::uint64_t decodeBudgetFor(std::uint64_t fileBytes);

// What a hash-table slot points at.
struct SlotInfo {
  bool used = false;  // the slot names a block that exists in the block table
  std::uint32_t nameA = 0;
  std::uint32_t nameB = 0;
  std::uint16_t locale = 0;
  std::uint32_t blockIndex = 0;
  BlockEntry block{};
};

class Archive {
public:
  // Finds the header in `file` (the whole file's bytes) and loads the tables. nullopt with a
  // message when no usable archive is found.
  static std::optional<Archive> open(std::vector<std::uint8_t> file, std::string& error);

  // Where the header was found, and the header as stored.
  std::uint64_t headerOffset() const { return headerOffset_; }
  const Header& header() const { return header_; }
  // The size of the whole file the archive was opened from.
  std::uint64_t fileSize() const { return file_.size(); }
  std::uint32_t sectorSize() const { return sectorSize_; }

  // Slots of the hash table as far as it lies in the file (a table cut by the end of the file
  // has only the slots before the end).
  std::uint32_t hashSlotCount() const { return static_cast<std::uint32_t>(hashTable_.size()); }
  SlotInfo slot(std::uint32_t index) const;
  std::uint32_t blockCount() const { return static_cast<std::uint32_t>(blockTable_.size()); }

  // The slot that holds `name`, probing as the game does: of several entries for the name, the
  // last neutral (locale 0) one wins, else the last of another locale.
  std::optional<std::uint32_t> findSlot(std::string_view name) const;

  // The whole file stored under `name`, uncompressed and decrypted.
  std::optional<std::vector<std::uint8_t>> read(std::string_view name, std::string& error) const;
  // The file of slot `index`; `name` gives the encryption key of an encrypted file.
  std::optional<std::vector<std::uint8_t>> readSlot(std::uint32_t index, std::string_view name,
                                                    std::string& error) const;
  // The same without a copy: the decoded bytes as the archive keeps them. A block is decoded
  // once however many slots name it (under each key it is read with); the result, or the
  // failure, is kept while the archive lives. Null with a message on failure.
  std::shared_ptr<const std::vector<std::uint8_t>> readSlotShared(std::uint32_t index, std::string_view name,
                                                                  std::string& error) const;
  // The file stored under `name`, decoded piece by piece (a sector, or the whole file when it is
  // stored uncompressed) and handed to `piece` in order without being kept; `piece` returns false
  // to stop. False with a message when the file is missing or a piece cannot be decoded (the
  // pieces before it have been handed out). Charged to the budget like a read.
  bool readSectors(std::string_view name, std::string& error,
                   const std::function<bool(std::span<const std::uint8_t>)>& piece) const;

  // Decoded bytes the archive may still produce (see kDecodeBytesPerStoredByte).
  std::uint64_t decodeBudgetLeft() const { return state_->left; }

  // The file of slot `index` as stored: its sectors decrypted but still compressed.
  std::optional<StoredFile> readStoredSlot(std::uint32_t index, std::string_view name, std::string& error) const;
  // The same for the file stored under `name` (the slot findSlot gives).
  std::optional<StoredFile> readStored(std::string_view name, std::string& error) const;

private:
  using Piece = std::function<bool(std::span<const std::uint8_t>)>;
  // Decodes a block piece by piece. `whole`: the caller wants the whole file, so a file larger
  // than the budget left is refused at once; otherwise the budget is charged piece by piece.
  bool decodeBlock(const BlockEntry& block, std::string_view name, bool whole, std::string& error,
                   const Piece& piece) const;
  std::optional<StoredFile> storedBlock(const BlockEntry& block, std::string_view name, std::string& error) const;
  // The absolute position of a block in the file (offsets wrap at 4 GiB as the game's do).
  std::uint64_t blockPosition(const BlockEntry& block) const;
  // Copies `length` bytes at absolute `position`; false when any of them lies outside the file.
  bool copyOut(std::uint64_t position, std::uint64_t length, std::vector<std::uint8_t>& out) const;
  // The decrypted sector offset table of a compressed file at `position`; false when it lies outside
  // the file.
  bool sectorTable(std::uint64_t position, std::uint64_t sectorCount, bool encrypted, std::uint32_t key,
                   std::vector<std::uint8_t>& table) const;
  // Sector `index` (of real length `length`) as stored: decrypted, and cut to `length` when it is
  // stored raw (then it is not shorter than `length`; a shorter one is compressed). False when it lies
  // outside the file.
  bool storedSector(std::span<const std::uint8_t> table, std::uint64_t position, std::uint64_t index,
                    std::size_t length, bool encrypted, std::uint32_t key, std::vector<std::uint8_t>& unit) const;
  // The same, checking all `length` bytes but copying at most the first `wanted` of them.
  bool copyOut(std::uint64_t position, std::uint64_t length, std::uint64_t wanted,
               std::vector<std::uint8_t>& out) const;

  std::vector<std::uint8_t> file_;
  std::uint64_t headerOffset_ = 0;
  Header header_{};
  std::uint32_t sectorSize_ = 0;
  std::uint32_t hashMask_ = 0;
  std::vector<HashEntry> hashTable_;
  std::vector<BlockEntry> blockTable_;

  // Reading state. Reads change no visible part of the archive, so they stay const; the state
  // is shared by the copies of an archive (one file, one budget).
  struct Decoded {
    std::shared_ptr<const std::vector<std::uint8_t>> data;  // null when the read failed
    std::string error;
  };
  struct ReadState {
    std::uint64_t left = 0;  // decoded bytes still allowed
    std::map<std::pair<std::uint32_t, std::uint32_t>, Decoded> blocks;  // (block index, file key)
    // The hash table's slots by the two check hashes of their names (nameA in the high half), and
    // its never-used slots, in slot order; made at the first lookup.
    bool slotsIndexed = false;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> slotsByName;
    std::vector<std::uint32_t> neverUsed;
  };
  std::shared_ptr<ReadState> state_ = std::make_shared<ReadState>();
};

// Sector `index` of a stored file, uncompressed. A stream that ends early leaves the rest of the
// sector zero.
std::optional<std::vector<std::uint8_t>> decodeStoredSector(const StoredFile& file, std::size_t index,
                                                            std::string& error);

}  // namespace mpq
