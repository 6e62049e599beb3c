#include "mpq/writer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "mpq/crypto.h"
#include "mpq/sector_codec.h"

namespace mpq {
namespace {

std::uint32_t powerOfTwoAtLeast(std::uint32_t n) {
  std::uint32_t size = 1;
  while (size < n && size < 0x08000000) size <<= 1;  // 2^27 slots already exceed any map
  return size;
}

constexpr HashEntry kEmptySlot{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, 0xFFFF, kHashSlotEmpty};

// Runs work(i) for every i below `count`, on up to `threads` threads (0: one per core), the calling
// thread included. Each i runs exactly once; which thread runs it does not matter to the caller, who
// writes each result to a slot of its own. An exception in a worker is rethrown here once all
// threads have stopped.
template <typename Work>
void runOnThreads(std::size_t count, unsigned threads, Work work) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = std::min<std::size_t>(threads, count);
  if (workers <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::mutex failureLock;
  std::exception_ptr failure;
  const auto drain = [&] {
    try {
      for (std::size_t i = next++; i < count; i = next++) work(i);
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

// Lays out a file as sectors: the offset table, then each sector as `encode` stores it.
//
// The sectors are encoded in parallel. That is safe because encoding a sector is a pure function
// of its bytes and the file's compression choice: the codecs (sector_codec, implode, Huffman,
// ADPCM) read only their arguments and constant tables, and keep no state between calls. The
// process-wide state of the library (the handle registry of mpq_library.cpp) is touched only by
// the thread that called add, before and after this function; the workers see nothing but `data`,
// which the caller keeps alive and unchanged for the call, and each writes only its own slot of
// `stored`. The sectors are then laid out in order, so the bytes are those of a serial run.
template <typename Encode>
std::vector<std::uint8_t> frameSectors(std::span<const std::uint8_t> data, unsigned threads, Encode encode) {
  const std::size_t sectorCount = (data.size() + kWrittenSectorSize - 1) / kWrittenSectorSize;
  std::vector<std::vector<std::uint8_t>> stored(sectorCount);
  runOnThreads(sectorCount, threads, [&](std::size_t i) {
    const std::size_t start = i * kWrittenSectorSize;
    stored[i] = encode(i, data.subspan(start, std::min<std::size_t>(kWrittenSectorSize, data.size() - start)));
  });
  std::vector<std::uint8_t> out((sectorCount + 1) * 4);
  for (std::size_t i = 0; i < sectorCount; ++i) {
    storeU32(&out[i * 4], static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), stored[i].begin(), stored[i].end());
  }
  storeU32(&out[sectorCount * 4], static_cast<std::uint32_t>(out.size()));
  return out;
}

}  // namespace

bool isPcm16Wave(std::span<const std::uint8_t> data) {
  if (data.size() < 36) return false;
  if (std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVEfmt ", 8) != 0)
    return false;
  return loadU16(data.data() + 20) == 1 && loadU16(data.data() + 34) == 16;
}

Writer::Writer(std::uint32_t maxFiles) : hashTable_(powerOfTwoAtLeast(maxFiles), kEmptySlot) {}

const WrittenFile* Writer::find(std::string_view name) const {
  const std::uint32_t nameA = hashName(name, HashKind::nameA);
  const std::uint32_t nameB = hashName(name, HashKind::nameB);
  for (const WrittenFile& file : files_)
    if (hashName(file.name, HashKind::nameA) == nameA && hashName(file.name, HashKind::nameB) == nameB)
      return &file;
  return nullptr;
}

bool Writer::add(std::string_view name, std::span<const std::uint8_t> data, const AddOptions& options,
                 std::string& error) {
  if (options.flags != 0 && options.flags != kFileCompress && options.flags != kFileImplode) {
    error = "unsupported file flags " + std::to_string(options.flags);
    return false;
  }
  std::uint8_t types = options.types;
  const bool wave = (types & (kCompressionAdpcmMono | kCompressionAdpcmStereo)) != 0;
  if (options.flags == kFileCompress) {
    if (!isWritableCompression(types)) {
      error = "unsupported compression type " + std::to_string(types);
      return false;
    }
    if (wave && (options.level < 0 || options.level > 2)) {
      error = "wave compression level must be 0, 1 or 2";
      return false;
    }
    if (wave && !isPcm16Wave(data)) types = kCompressionImplode;
  }
  if (name.empty()) {
    error = "empty file name";
    return false;
  }
  if (find(name)) {
    // (Appended piecewise: GCC 12 at -O3 warns falsely on the concatenation.)
    error.assign("a file named \"").append(name).append("\" was already added");
    return false;
  }
  if (data.size() >= 0xFFFFFFFFu) {
    error = "file too large for an archive";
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

  // A file of size 0 is written as a stored file with no data: there is no sector to compress,
  // and every reader handles it without a sector table.
  const std::uint32_t flags = data.empty() ? 0 : options.flags;
  std::vector<std::uint8_t> stored;
  if (flags == 0) {
    stored.assign(data.begin(), data.end());
  } else if (flags == kFileImplode) {
    stored = frameSectors(data, options.threads,
                          [](std::size_t, std::span<const std::uint8_t> s) { return implodeSector(s); });
  } else {
    const SectorCompression first{wave ? kCompressionImplode : types, options.level};
    const SectorCompression rest{types, options.level};
    stored = frameSectors(data, options.threads, [&](std::size_t i, std::span<const std::uint8_t> s) {
      return compressSector(s, i == 0 ? first : rest);
    });
  }
  if (kHeaderSize + data_.size() + stored.size() > 0xFFFFFFFFu) {
    error = "archive would exceed 4 GiB";
    return false;
  }

  WrittenFile file;
  file.name = std::string(name);
  file.block.offset = static_cast<std::uint32_t>(kHeaderSize + data_.size());
  file.block.storedSize = static_cast<std::uint32_t>(stored.size());
  file.block.fileSize = static_cast<std::uint32_t>(data.size());
  file.block.flags = kFileExists | flags;
  hashTable_[index] = {hashName(name, HashKind::nameA), hashName(name, HashKind::nameB), 0, 0,
                       static_cast<std::uint32_t>(files_.size())};
  data_.insert(data_.end(), stored.begin(), stored.end());
  files_.push_back(std::move(file));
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
