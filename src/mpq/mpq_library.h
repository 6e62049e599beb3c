// The program's MPQ archive operations: a thin layer of handles over the mpq library. Archives and
// files are named by small handles into a registry this layer owns; a null handle (id 0) means
// failure. Operations return nonzero on success and 0 on failure, sizes and counts are u32.
// Threads may use the layer at once, each with handles of its own (one handle is used by one
// thread at a time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mpq/stored_file.h"

namespace shrinko2 {

struct ArchiveHandle {
  std::uint32_t id = 0;
  explicit operator bool() const { return id != 0; }
};

struct ArchiveFileHandle {
  std::uint32_t id = 0;
  explicit operator bool() const { return id != 0; }
};

// One hash-table slot of a listing.
struct ArchiveListEntry {
  std::uint32_t status;      // 0 empty slot, 1 file named by a listfile, 3 file no listfile names
  std::uint32_t locale;
  std::uint32_t storedSize;  // bytes the file takes in the archive
  std::uint32_t size;        // uncompressed size
  std::uint32_t flags;       // block flags
  char name[260];            // NUL-terminated; empty unless status is 1
};
static_assert(sizeof(ArchiveListEntry) == 280);

inline constexpr std::uint32_t kArchiveInfoHashSlots = 2;   // archive: hash-table slots
inline constexpr std::uint32_t kArchiveInfoSize = 5;        // archive: size in bytes
inline constexpr std::uint32_t kArchiveInfoStoredSize = 6;  // file: stored (compressed) size

// Opens an existing archive read-only. Archives opened here are searched by ArchiveFileOpen, the
// higher `priority` first (equal priorities in the order they were opened). `flags` must be 0.
int ArchiveOpen(std::string_view path, std::uint32_t priority, std::uint32_t flags, ArchiveHandle& archive);
// Closes an opened archive; an archive from ArchiveCreate is finished (written) first, so that
// nothing added is lost. File handles stay readable after their archive is closed.
int ArchiveClose(ArchiveHandle archive);

// Opens a file by name, searching every archive opened with ArchiveOpen.
int ArchiveFileOpen(std::string_view name, ArchiveFileHandle& file);
// Opens a file of one archive (opened or created); `scope` must be 0.
int ArchiveFileOpenIn(ArchiveHandle archive, std::string_view name, std::uint32_t scope, ArchiveFileHandle& file);
// The uncompressed size; `sizeHigh`, when given, receives 0. 0xFFFFFFFF for an invalid handle.
std::uint32_t ArchiveFileSize(ArchiveFileHandle file, std::uint32_t* sizeHigh);
// Reads up to `size` bytes from the file's current position into `buffer` (the first read
// decompresses the whole file). Nonzero when `size` bytes were read; `bytesRead`, when given,
// receives the count. `overlapped` must be null.
int ArchiveFileRead(ArchiveFileHandle file, void* buffer, std::uint32_t size, std::uint32_t* bytesRead,
                    void* overlapped);
int ArchiveFileClose(ArchiveFileHandle file);

// Kind 2 (archive): hash-table slots; kind 5 (archive): size in bytes (of the opened file, or of
// a created archive as it will be once finished); kind 6 (file): stored size. 0 otherwise.
std::uint32_t ArchiveInfo(ArchiveHandle archive, std::uint32_t kind);
std::uint32_t ArchiveInfo(ArchiveFileHandle file, std::uint32_t kind);

// Fills one entry per hash-table slot (at most entries.size(); pass ArchiveInfo(archive, 2) of
// them). `listfiles` holds listfile paths, one per line; names come from those files, from
// `moreNames`, the archive's own "(listfile)" and the always-known names ("staredit\scenario.chk",
// "(listfile)", "(attributes)", "(signature)"). `flags` is accepted and not used.
int ArchiveListFiles(ArchiveHandle archive, std::string_view listfiles, std::span<ArchiveListEntry> entries,
                     std::uint32_t flags, std::span<const std::string> moreNames = {});

// The file as its archive stores it (an opened archive's file only): its sectors decrypted but
// still compressed, to be carried into another archive unchanged with ArchiveAddStored.
int ArchiveFileReadStored(ArchiveFileHandle file, mpq::StoredFile& stored);

// Creates a new archive file at `path` for up to `maxFiles` files; with flags 0 an existing file
// is refused, with any other value a regular file the user may write is replaced (see
// common/safe_write.h). The archive is written by ArchiveFinish.
int ArchiveCreate(std::string_view path, std::uint32_t flags, std::uint32_t maxFiles, ArchiveHandle& archive);
// An archive made in memory: ArchiveFinishInMemory gives its bytes, for a caller that writes
// the file itself (ArchiveFinish and ArchiveClose drop it).
int ArchiveCreateInMemory(std::uint32_t maxFiles, ArchiveHandle& archive);
// Adds `size` bytes. flags 0: stored; 0x200: each sector compressed with `type` (8 implode,
// 0x41 ADPCM mono + Huffman, 0x81 ADPCM stereo + Huffman, `level` 0-2 for the waves); 0x100:
// each sector imploded. Wave types on data that is not 16-bit PCM fall back to type 8.
int ArchiveAddBuffer(ArchiveHandle archive, const void* data, std::uint32_t size, std::string_view name,
                     std::uint32_t flags, std::uint32_t type, int level);
// The stored form ArchiveAddBuffer would give these bytes with these choices, without adding
// anything. `previous`, when given, is the same file as an archive stored it before: each sector
// not stored smaller anew is taken from it (see mpq::AddOptions::previous).
int ArchiveEncodeBuffer(const void* data, std::uint32_t size, std::uint32_t flags, std::uint32_t type, int level,
                        const mpq::StoredFile* previous, mpq::StoredFile& stored);
// Adds a file in a stored form (from ArchiveEncodeBuffer or ArchiveFileReadStored) as it is.
int ArchiveAddStored(ArchiveHandle archive, std::string_view name, const mpq::StoredFile& stored);
// ArchiveAddBuffer with type 0x81.
int ArchiveAddWaveBuffer(ArchiveHandle archive, const void* data, std::uint32_t size, std::string_view name,
                         std::uint32_t flags, int level);
// Writes the archive's tables, closes the file and releases the handle.
int ArchiveFinish(ArchiveHandle archive, std::uint32_t flags);
// The whole archive of ArchiveCreateInMemory, and the handle released.
int ArchiveFinishInMemory(ArchiveHandle archive, std::vector<std::uint8_t>& image);

}  // namespace shrinko2
