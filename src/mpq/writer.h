// Writing MPQ archives that StarCraft reads: format version 0, 4096-byte sectors, a hash table of
// the smallest power of two at least the expected file count, no listfile of the archive's own.
//
// Layout written: header at 0, the files' data one after the other, then the hash table, then
// the block table (both encrypted, as the game requires). Files are not encrypted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mpq/format.h"
#include "mpq/stored_file.h"

namespace mpq {

inline constexpr std::uint32_t kWrittenSectorSize = 512u << kWrittenSectorSizeShift;

// How one file is stored.
struct AddOptions {
  // 0: stored; kFileCompress (0x200): each sector compressed with `types`; kFileImplode (0x100):
  // each sector imploded (`types` and `level` unused).
  std::uint32_t flags = 0;
  // Compression type bits for flag 0x200: 0x08 implode, 0x01 Huffman, 0x41 ADPCM mono + Huffman,
  // 0x81 ADPCM stereo + Huffman (any combination the game decodes).
  std::uint8_t types = kCompressionImplode;
  // ADPCM level: 0 "Medium", 1 "High" (best sound), 2 "Low" (smallest).
  int level = 0;
  // Threads that compress the file's sectors: 0 = one per processor, 1 = this thread only. The
  // stored bytes are the same whatever the count.
  unsigned threads = 0;
  // The same file as an archive of this sector size stored it before (flag 0x200 adds only): each
  // sector the new add would not store smaller is taken as it was, when it decodes to exactly the
  // sector's bytes. Sounds keep their earlier, smaller code this way instead of losing twice.
  const StoredFile* previous = nullptr;
};

// A file as written: what the block table says of it.
struct WrittenFile {
  std::string name;
  BlockEntry block{};
};

class Writer {
public:
  // An archive whose hash table has room for `maxFiles` files (at least one slot).
  explicit Writer(std::uint32_t maxFiles);

  // Adds a file. Fails (with a message) on unsupported flags, types or level, on a name already
  // added, and when the hash table is full. Wave compression (ADPCM) is applied only to data
  // that is 16-bit PCM ("RIFF", "WAVEfmt " at bytes 8-15, format tag 1, 16 bits per sample);
  // other data gets implode (type 0x08) instead. The first sector of a wave is always imploded,
  // never ADPCM-coded, so that its RIFF header survives the lossy codec.
  bool add(std::string_view name, std::span<const std::uint8_t> data, const AddOptions& options,
           std::string& error);

  // Adds a file in a stored form made by encodeFile or read from another archive: its sectors are
  // written as they are, under its flags. An encrypted file is encrypted with the key of its new
  // place. Fails (with a message) on the same grounds as add, and on sectors of another size.
  bool addStored(std::string_view name, const StoredFile& file, std::string& error);

  // The files added so far, in order.
  const std::vector<WrittenFile>& files() const { return files_; }
  // The file added under `name` (names that hash alike are one file, as in the game's lookup), in
  // constant time however many files were added.
  const WrittenFile* find(std::string_view name) const;
  std::uint32_t hashSlotCount() const { return static_cast<std::uint32_t>(hashTable_.size()); }

  // The size the archive has once finished with the files added so far.
  std::uint64_t archiveSize() const;

  // The complete archive image. The writer can go on adding after it.
  std::vector<std::uint8_t> finish() const;

private:
  std::vector<std::uint8_t> data_;  // file data, placed right after the header
  std::vector<HashEntry> hashTable_;
  std::vector<WrittenFile> files_;
  // Index into files_ by the name's two check hashes (nameA in the high half).
  std::unordered_map<std::uint64_t, std::uint32_t> byName_;
};

// The stored form Writer::add gives `data` with `options`; nothing is added. Fails (with a
// message) on unsupported flags, types or level.
std::optional<StoredFile> encodeFile(std::span<const std::uint8_t> data, const AddOptions& options, std::string& error);

// True when `data` is 16-bit PCM wave data that the wave codec may be applied to.
bool isPcm16Wave(std::span<const std::uint8_t> data);

}  // namespace mpq
