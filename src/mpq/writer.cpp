#include "mpq/writer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <optional>

#include "mpq/crypto.h"
#include "mpq/reader.h"
#include "mpq/sector_codec.h"

namespace mpq {
namespace {

std::uint32_t powerOfTwoAtLeast(std::uint32_t n) {
  std::uint32_t size = 1;
  while (size < n && size < 0x08000000) size <<= 1;  // 2^27 slots already exceed any map
  return size;
}

constexpr HashEntry kEmptySlot{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, 0xFFFF, kHashSlotEmpty};

// Runs work(i, memory) for every i below `count`, on up to `threads` threads (0: one per core), the
// calling thread included, each thread with implode working memory of its own that lives as long as
// the thread's share of the work (none is kept in thread-local storage: its clean-up at thread exit
// is where the Windows runtime has crashed). Each i runs exactly once; which thread runs it does not
// matter to the caller, who writes each result to a slot of its own. An exception in a worker is rethrown here once all
// threads have stopped.
template <typename Work>
void runOnThreads(std::size_t count, unsigned threads, Work work) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = std::min<std::size_t>(threads, count);
  if (workers <= 1) {
    ImplodeMemory memory;
    for (std::size_t i = 0; i < count; ++i) work(i, memory);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::mutex failureLock;
  std::exception_ptr failure;
  const auto drain = [&] {
    try {
      ImplodeMemory memory;
      for (std::size_t i = next++; i < count; i = next++) work(i, memory);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failureLock);
      if (!failure) failure = std::current_exception();
      next = count;  // the others stop at their next item
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(workers - 1);
  for (std::size_t t = 1; t < workers; ++t) pool.emplace_back(drain);
  drain();
  for (std::thread& thread : pool) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

bool isPcm16Wave(std::span<const std::uint8_t> data) {
  if (data.size() < 36) return false;
  if (std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVEfmt ", 8) != 0)
    return false;
  return loadU16(data.data() + 20) == 1 && loadU16(data.data() + 34) == 16;
}

Writer::Writer(std::uint32_t maxFiles) : hashTable_(powerOfTwoAtLeast(maxFiles), kEmptySlot) {}

namespace {

std::uint64_t nameKey(std::string_view name) {
  return (std::uint64_t{hashName(name, HashKind::nameA)} << 32) | hashName(name, HashKind::nameB);
}

}  // namespace

const WrittenFile* Writer::find(std::string_view name) const {
  const auto it = byName_.find(nameKey(name));
  return it == byName_.end() ? nullptr : &files_[it->second];
}

namespace {

// Sector `index` of `previous` as a flag-0x200 file stores it, when it holds exactly `sector`:
// a sector of an imploded (0x100) file gains the implode type byte, a raw one stays raw.
std::optional<std::vector<std::uint8_t>> carriedSector(const StoredFile& previous, std::size_t index,
                                                       std::span<const std::uint8_t> sector) {
  std::string ignored;
  const std::optional<std::vector<std::uint8_t>> decoded = decodeStoredSector(previous, index, ignored);
  if (!decoded || !std::equal(decoded->begin(), decoded->end(), sector.begin(), sector.end())) return std::nullopt;
  const std::vector<std::uint8_t>& unit = previous.sectors[index];
  if (unit.size() >= sector.size() || (previous.flags & kFileCompress)) return unit;
  if (!(previous.flags & kFileImplode)) return std::vector<std::uint8_t>(sector.begin(), sector.end());
  std::vector<std::uint8_t> typed{kCompressionImplode};
  typed.insert(typed.end(), unit.begin(), unit.end());
  // A typed sector as long as the sector itself would be read as raw: store it raw.
  if (typed.size() >= sector.size()) return std::vector<std::uint8_t>(sector.begin(), sector.end());
  return typed;
}

}  // namespace

std::optional<StoredFile> encodeFile(std::span<const std::uint8_t> data, const AddOptions& options,
                                     std::string& error) {
  if (options.flags != 0 && options.flags != kFileCompress && options.flags != kFileImplode) {
    error = "unsupported file flags " + std::to_string(options.flags);
    return std::nullopt;
  }
  std::uint8_t types = options.types;
  const bool wave = (types & (kCompressionAdpcmMono | kCompressionAdpcmStereo)) != 0;
  if (options.flags == kFileCompress) {
    if (!isWritableCompression(types)) {
      error = "unsupported compression type " + std::to_string(types);
      return std::nullopt;
    }
    if (wave && (options.level < 0 || options.level > 2)) {
      error = "wave compression level must be 0, 1 or 2";
      return std::nullopt;
    }
    if (wave && !isPcm16Wave(data)) types = kCompressionImplode;
  }
  if (data.size() >= 0xFFFFFFFFu) {
    error = "file too large for an archive";
    return std::nullopt;
  }

  StoredFile file;
  // A file of size 0 is written as a stored file with no data: there is no sector to compress,
  // and every reader handles it without a sector table.
  file.flags = data.empty() ? 0 : options.flags;
  file.fileSize = static_cast<std::uint32_t>(data.size());
  file.sectorSize = kWrittenSectorSize;
  const StoredFile* previous = options.previous;
  const bool carry = file.flags == kFileCompress && previous && previous->sectorSize == kWrittenSectorSize &&
                     previous->fileSize == data.size();
  const SectorCompression first{wave ? kCompressionImplode : types, options.level};
  const SectorCompression rest{types, options.level};
  // The sectors are encoded in parallel. That is safe because encoding a sector is a pure function
  // of its bytes, the file's compression choice and the earlier stored copy: the codecs
  // (sector_codec, implode, Huffman, ADPCM) read only their arguments and constant tables, and keep
  // no state between calls. The workers read `data` and `previous`, which the caller keeps alive
  // and unchanged for the call, and each writes only its own slot of `file.sectors`, so the bytes
  // are those of a serial run.
  const std::size_t sectorCount = (data.size() + kWrittenSectorSize - 1) / kWrittenSectorSize;
  file.sectors.resize(sectorCount);
  runOnThreads(sectorCount, file.flags == 0 ? 1 : options.threads, [&](std::size_t i, ImplodeMemory& memory) {
    const std::size_t start = i * kWrittenSectorSize;
    const auto sector = data.subspan(start, std::min<std::size_t>(kWrittenSectorSize, data.size() - start));
    if (file.flags == 0) {
      file.sectors[i].assign(sector.begin(), sector.end());
    } else if (file.flags == kFileImplode) {
      file.sectors[i] = implodeSector(sector, memory);
    } else {
      std::vector<std::uint8_t> stored = compressSector(sector, i == 0 ? first : rest, memory);
      // The sector as the earlier archive stored it wins when the new one is not smaller: it holds
      // the same bytes, and a sound coded again would lose a second time.
      if (carry)
        if (std::optional<std::vector<std::uint8_t>> old = carriedSector(*previous, i, sector); old && old->size() <= stored.size())
          stored = std::move(*old);
      file.sectors[i] = std::move(stored);
    }
  });
  return file;
}

bool Writer::add(std::string_view name, std::span<const std::uint8_t> data, const AddOptions& options,
                 std::string& error) {
  const std::optional<StoredFile> file = encodeFile(data, options, error);
  return file && addStored(name, *file, error);
}

bool Writer::addStored(std::string_view name, const StoredFile& file, std::string& error) {
  if (name.empty()) {
    error = "empty file name";
    return false;
  }
  if (find(name)) {
    // (Appended piecewise: GCC 12 at -O3 warns falsely on the concatenation.)
    error.assign("a file named \"").append(name).append("\" was already added");
    return false;
  }
  if (file.sectorSize != kWrittenSectorSize && file.fileSize != 0) {
    error = "the file's sectors are not of this archive's size";
    return false;
  }
  const std::uint64_t sectorCount = (std::uint64_t{file.fileSize} + kWrittenSectorSize - 1) / kWrittenSectorSize;
  if (file.sectors.size() != sectorCount) {
    error = "the file has " + std::to_string(file.sectors.size()) + " sectors, not " + std::to_string(sectorCount);
    return false;
  }
  const std::uint32_t mask = static_cast<std::uint32_t>(hashTable_.size()) - 1;
  std::uint32_t index = hashName(name, HashKind::tableOffset) & mask;
  std::uint32_t probes = 0;
  while (hashTable_[index].blockIndex != kHashSlotEmpty) {
    if (++probes == hashTable_.size()) {
      error = "the archive's hash table is full";
      return false;
    }
    index = (index + 1) & mask;
  }
  const std::uint64_t storedSize = file.storedSize();
  if (kHeaderSize + data_.size() + storedSize > 0xFFFFFFFFu) {
    error = "archive would exceed 4 GiB";
    return false;
  }

  WrittenFile written;
  written.name = std::string(name);
  written.block.offset = static_cast<std::uint32_t>(kHeaderSize + data_.size());
  written.block.storedSize = static_cast<std::uint32_t>(storedSize);
  written.block.fileSize = file.fileSize;
  written.block.flags = kFileExists | (file.fileSize == 0 ? 0 : (file.flags & kStoredFileFlags));
  const bool encrypted = (written.block.flags & kFileEncrypted) != 0;
  // An encrypted file is encrypted again with the key of its new place (which differs from the old
  // one only when the key is adjusted by the position).
  const std::uint32_t key = encrypted ? fileKey(name, written.block) : 0;

  std::vector<std::uint8_t> stored;
  stored.reserve(static_cast<std::size_t>(storedSize));
  if (file.compressed() && file.fileSize != 0) {
    stored.resize((sectorCount + 1) * 4);
    std::uint32_t offset = static_cast<std::uint32_t>(stored.size());
    for (std::size_t i = 0; i < file.sectors.size(); ++i) {
      storeU32(&stored[i * 4], offset);
      offset += static_cast<std::uint32_t>(file.sectors[i].size());
    }
    storeU32(&stored[sectorCount * 4], offset);
    if (encrypted) encryptBytes(stored, key - 1);
  }
  for (std::size_t i = 0; i < file.sectors.size(); ++i) {
    const std::size_t at = stored.size();
    stored.insert(stored.end(), file.sectors[i].begin(), file.sectors[i].end());
    if (encrypted) encryptBytes(std::span(stored).subspan(at), key + static_cast<std::uint32_t>(i));
  }

  hashTable_[index] = {hashName(name, HashKind::nameA), hashName(name, HashKind::nameB), 0, 0,
                       static_cast<std::uint32_t>(files_.size())};
  data_.insert(data_.end(), stored.begin(), stored.end());
  byName_.emplace(nameKey(name), static_cast<std::uint32_t>(files_.size()));
  files_.push_back(std::move(written));
  return true;
}

std::uint64_t Writer::archiveSize() const {
  return kHeaderSize + data_.size() + (hashTable_.size() + files_.size()) * kTableEntrySize;
}

std::vector<std::uint8_t> Writer::finish() const {
  std::vector<std::uint8_t> out(archiveSize());
  const std::uint32_t hashOffset = static_cast<std::uint32_t>(kHeaderSize + data_.size());
  const std::uint32_t blockOffset = static_cast<std::uint32_t>(hashOffset + hashTable_.size() * kTableEntrySize);

  std::uint8_t* h = out.data();
  storeU32(h, kSignature);
  storeU32(h + 4, kHeaderSize);
  storeU32(h + 8, static_cast<std::uint32_t>(out.size()));
  storeU16(h + 12, 0);
  storeU16(h + 14, kWrittenSectorSizeShift);
  storeU32(h + 16, hashOffset);
  storeU32(h + 20, blockOffset);
  storeU32(h + 24, static_cast<std::uint32_t>(hashTable_.size()));
  storeU32(h + 28, static_cast<std::uint32_t>(files_.size()));
  std::copy(data_.begin(), data_.end(), out.begin() + kHeaderSize);

  std::uint8_t* p = out.data() + hashOffset;
  for (const HashEntry& e : hashTable_) {
    storeU32(p, e.nameA);
    storeU32(p + 4, e.nameB);
    storeU16(p + 8, e.locale);
    storeU16(p + 10, e.platform);
    storeU32(p + 12, e.blockIndex);
    p += kTableEntrySize;
  }
  for (const WrittenFile& f : files_) {
    storeU32(p, f.block.offset);
    storeU32(p + 4, f.block.storedSize);
    storeU32(p + 8, f.block.fileSize);
    storeU32(p + 12, f.block.flags);
    p += kTableEntrySize;
  }
  encryptBytes(std::span(out).subspan(hashOffset, hashTable_.size() * kTableEntrySize), tableKey("(hash table)"));
  encryptBytes(std::span(out).subspan(blockOffset, files_.size() * kTableEntrySize), tableKey("(block table)"));
  return out;
}

}  // namespace mpq
