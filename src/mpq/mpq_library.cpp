#include "mpq/mpq_library.h"

#include "common/safe_write.h"
#include "common/utf8_path.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mpq/listfile.h"
#include "mpq/reader.h"
#include "mpq/writer.h"

namespace shrinko2 {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

struct OpenedArchive {
  std::shared_ptr<const mpq::Archive> archive;
  std::uint32_t priority = 0;
};

struct CreatedArchive {
  std::shared_ptr<mpq::Writer> writer;
  std::unique_ptr<PendingFile> out;  // none for an archive made in memory
};

// An open file: where its bytes come from, and a read position. The bytes are decompressed at the
// first read and kept until the handle closes.
struct OpenFile {
  std::shared_ptr<const mpq::Archive> archive;  // a file of an opened archive...
  std::uint32_t slot = 0;
  std::shared_ptr<mpq::Writer> writer;  // ...or of a created one
  std::string name;
  std::uint32_t size = 0;
  std::uint32_t storedSize = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> data;  // as the archive keeps it: not copied
  std::uint32_t position = 0;
};

// The layer's handles. Ids start at 1 and are never reused, so a stale handle finds nothing.
// Several threads may each work on archives of their own at once (a batch shrinks maps on
// threads): the maps are read and changed under `lock`, and an entry found under it is then used
// without it, by the one thread that holds its handle (std::map entries stay where they are
// while others come and go). The heavy work (reading, compressing, writing) runs unlocked.
struct Registry {
  std::mutex lock;
  std::uint32_t nextId = 1;
  std::map<std::uint32_t, OpenedArchive> opened;  // ordered by id = opening order
  std::map<std::uint32_t, CreatedArchive> created;
  std::map<std::uint32_t, OpenFile> files;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// The most room taken at once on the file system's word (a larger file grows as it is read).
constexpr std::uintmax_t kMaxReadAhead = std::uintmax_t{1} << 30;

// The whole file at `path`; nullopt when it is no regular file or cannot be read. (Streams are
// avoided: reading a directory through one throws.)
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(pathFromUtf8(path), ec)) return std::nullopt;
  std::unique_ptr<std::FILE, FileCloser> in(openFile(path, "rb"));
  if (!in) return std::nullopt;
  // Room for the size the file system reports, taken at once instead of by doubling (the program's
  // own file, 2 MB, is read at every start); a file that grew meanwhile is still read to its end.
  const std::uintmax_t expected = std::filesystem::file_size(pathFromUtf8(path), ec);
  std::vector<std::uint8_t> bytes;
  if (!ec) bytes.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(expected, kMaxReadAhead)));
  std::uint8_t chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  if (std::ferror(in.get())) return std::nullopt;
  return bytes;
}

ArchiveFileHandle registerFile(OpenFile file) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> held(r.lock);
  const std::uint32_t id = r.nextId++;
  r.files.emplace(id, std::move(file));
  return ArchiveFileHandle{id};
}

bool openInOpened(const std::shared_ptr<const mpq::Archive>& archive, std::string_view name, ArchiveFileHandle& file) {
  const auto slot = archive->findSlot(name);
  if (!slot) return false;
  const mpq::SlotInfo info = archive->slot(*slot);
  OpenFile f;
  f.archive = archive;
  f.slot = *slot;
  f.name = std::string(name);
  f.size = info.block.fileSize;
  f.storedSize = info.block.storedSize;
  file = registerFile(std::move(f));
  return true;
}

bool finishCreated(CreatedArchive& created, std::vector<std::uint8_t>* image) {
  std::vector<std::uint8_t> bytes = created.writer->finish();
  if (!created.out) {
    if (image) *image = std::move(bytes);
    return true;
  }
  return created.out->write(bytes) && created.out->publish();
}

}  // namespace

int ArchiveOpen(std::string_view path, std::uint32_t priority, std::uint32_t flags, ArchiveHandle& archive) {
  archive = {};
  if (flags != 0) return 0;
  auto bytes = readWholeFile(std::string(path));
  if (!bytes) return 0;
  std::string error;
  auto opened = mpq::Archive::open(std::move(*bytes), error);
  if (!opened) return 0;
  Registry& r = registry();
  const std::lock_guard<std::mutex> held(r.lock);
  const std::uint32_t id = r.nextId++;
  r.opened.emplace(id, OpenedArchive{std::make_shared<const mpq::Archive>(std::move(*opened)), priority});
  archive = ArchiveHandle{id};
  return 1;
}

int ArchiveClose(ArchiveHandle archive) {
  Registry& r = registry();
  {
    const std::lock_guard<std::mutex> held(r.lock);
    if (r.opened.erase(archive.id)) return 1;
  }
  return ArchiveFinish(archive, 0);
}

int ArchiveFileOpen(std::string_view name, ArchiveFileHandle& file) {
  file = {};
  Registry& r = registry();
  // Highest priority first; among equals, the archive opened first.
  std::vector<OpenedArchive> order;
  {
    const std::lock_guard<std::mutex> held(r.lock);
    for (const auto& [id, opened] : r.opened) order.push_back(opened);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const OpenedArchive& a, const OpenedArchive& b) { return a.priority > b.priority; });
  for (const OpenedArchive& opened : order)
    if (openInOpened(opened.archive, name, file)) return 1;
  return 0;
}

int ArchiveFileOpenIn(ArchiveHandle archive, std::string_view name, std::uint32_t scope, ArchiveFileHandle& file) {
  file = {};
  if (scope != 0) return 0;
  std::shared_ptr<const mpq::Archive> opened;
  std::shared_ptr<mpq::Writer> writer;
  {
    Registry& r = registry();
    const std::lock_guard<std::mutex> held(r.lock);
    if (const auto it = r.opened.find(archive.id); it != r.opened.end()) opened = it->second.archive;
    if (const auto it = r.created.find(archive.id); it != r.created.end()) writer = it->second.writer;
  }
  if (opened) return openInOpened(opened, name, file) ? 1 : 0;
  if (writer) {
    const mpq::WrittenFile* written = writer->find(name);
    if (!written) return 0;
    OpenFile f;
    f.writer = writer;
    f.name = written->name;
    f.size = written->block.fileSize;
    f.storedSize = written->block.storedSize;
    file = registerFile(std::move(f));
    return 1;
  }
  return 0;
}

std::uint32_t ArchiveFileSize(ArchiveFileHandle file, std::uint32_t* sizeHigh) {
  if (sizeHigh) *sizeHigh = 0;
  Registry& r = registry();
  const std::lock_guard<std::mutex> held(r.lock);
  const auto it = r.files.find(file.id);
  return it == r.files.end() ? 0xFFFFFFFF : it->second.size;
}

int ArchiveFileRead(ArchiveFileHandle file, void* buffer, std::uint32_t size, std::uint32_t* bytesRead,
                    void* overlapped) {
  if (bytesRead) *bytesRead = 0;
  OpenFile* found = nullptr;
  {
    Registry& r = registry();
    const std::lock_guard<std::mutex> held(r.lock);
    if (const auto it = r.files.find(file.id); it != r.files.end()) found = &it->second;
  }
  if (!found || overlapped != nullptr || (buffer == nullptr && size != 0)) return 0;
  OpenFile& f = *found;
  if (!f.data) {
    std::string error;
    if (f.archive) {
      f.data = f.archive->readSlotShared(f.slot, f.name, error);
    } else {
      // A file of an archive being created: read it back from the archive as it stands.
      std::string ignored;
      auto image = mpq::Archive::open(f.writer->finish(), ignored);
      if (image) {
        if (auto bytes = image->read(f.name, error))
          f.data = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
      }
    }
    if (!f.data) return 0;
  }
  const std::size_t available = f.data->size() - std::min<std::size_t>(f.position, f.data->size());
  const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(size, available));
  if (count) std::memcpy(buffer, f.data->data() + f.position, count);
  f.position += count;
  if (bytesRead) *bytesRead = count;
  return count == size ? 1 : 0;
}

int ArchiveFileClose(ArchiveFileHandle file) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> held(r.lock);
  return r.files.erase(file.id) ? 1 : 0;
}

std::uint32_t ArchiveInfo(ArchiveHandle archive, std::uint32_t kind) {
  std::shared_ptr<const mpq::Archive> opened;
  std::shared_ptr<mpq::Writer> writer;
  {
    Registry& r = registry();
    const std::lock_guard<std::mutex> held(r.lock);
    if (const auto it = r.opened.find(archive.id); it != r.opened.end()) opened = it->second.archive;
    if (const auto it = r.created.find(archive.id); it != r.created.end()) writer = it->second.writer;
  }
  if (opened) {
    if (kind == kArchiveInfoHashSlots) return opened->hashSlotCount();
    // The size of the map file as opened, junk before the header included: the archive size in
    // the header is unreliable in protected maps.
    if (kind == kArchiveInfoSize)
      return static_cast<std::uint32_t>(std::min<std::uint64_t>(opened->fileSize(), 0xFFFFFFFF));
    return 0;
  }
  if (writer) {
    if (kind == kArchiveInfoHashSlots) return writer->hashSlotCount();
    if (kind == kArchiveInfoSize) return static_cast<std::uint32_t>(writer->archiveSize());
  }
  return 0;
}

std::uint32_t ArchiveInfo(ArchiveFileHandle file, std::uint32_t kind) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> held(r.lock);
  const auto it = r.files.find(file.id);
  if (it == r.files.end() || kind != kArchiveInfoStoredSize) return 0;
  return it->second.storedSize;
}

int ArchiveListFiles(ArchiveHandle archive, std::string_view listfiles, std::span<ArchiveListEntry> entries,
                     std::uint32_t /*flags*/, std::span<const std::string> moreNames) {
  std::shared_ptr<const mpq::Archive> opened;
  {
    Registry& r = registry();
    const std::lock_guard<std::mutex> held(r.lock);
    if (const auto it = r.opened.find(archive.id); it != r.opened.end()) opened = it->second.archive;
  }
  if (!opened) return 0;
  // A listfile that cannot be read adds no names; the listing still goes on.
  const std::vector<std::string> paths = mpq::splitLines(listfiles);
  const std::vector<mpq::ListedSlot> slots = mpq::listArchive(*opened, moreNames, paths);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ArchiveListEntry& e = entries[i];
    e = ArchiveListEntry{};
    if (i >= slots.size()) continue;
    const mpq::ListedSlot& s = slots[i];
    e.status = static_cast<std::uint32_t>(s.status);
    if (s.status == mpq::SlotStatus::empty) continue;
    e.locale = s.info.locale;
    e.storedSize = s.info.block.storedSize;
    e.size = s.info.block.fileSize;
    e.flags = s.info.block.flags;
    // Names longer than the field are cut; no listfile name of a map comes near 259 characters.
    const std::size_t length = std::min<std::size_t>(s.name.size(), sizeof e.name - 1);
    std::memcpy(e.name, s.name.data(), length);
    e.name[length] = '\0';
  }
  return 1;
}

int ArchiveCreate(std::string_view path, std::uint32_t flags, std::uint32_t maxFiles, ArchiveHandle& archive) {
  archive = {};
  // The file is made as every file of the program is (common/safe_write.h): flags 0 never
  // replaces anything, any other value replaces a regular file the user may write.
  auto out = std::make_unique<PendingFile>();
  if (!out->open(pathFromUtf8(path), flags == 0 ? WriteMode::New : WriteMode::Replace)) return 0;
  Registry& r = registry();
  const std::lock_guard<std::mutex> held(r.lock);
  const std::uint32_t id = r.nextId++;
  r.created.emplace(id, CreatedArchive{std::make_shared<mpq::Writer>(maxFiles), std::move(out)});
  archive = ArchiveHandle{id};
  return 1;
}

int ArchiveCreateInMemory(std::uint32_t maxFiles, ArchiveHandle& archive) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> held(r.lock);
  const std::uint32_t id = r.nextId++;
  r.created.emplace(id, CreatedArchive{std::make_shared<mpq::Writer>(maxFiles), nullptr});
  archive = ArchiveHandle{id};
  return 1;
}

namespace {

mpq::AddOptions addOptions(std::uint32_t flags, std::uint32_t type, int level) {
  mpq::AddOptions options;
  options.flags = flags;
  options.types = static_cast<std::uint8_t>(type);
  options.level = level;
  return options;
}

}  // namespace

namespace {

// The writer of a created archive, or none.
std::shared_ptr<mpq::Writer> createdWriter(ArchiveHandle archive) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> held(r.lock);
  const auto it = r.created.find(archive.id);
  return it == r.created.end() ? nullptr : it->second.writer;
}

// Takes a created archive out of the registry (its handle then finds nothing), for its end.
std::optional<CreatedArchive> takeCreated(ArchiveHandle archive, bool inMemoryOnly) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> held(r.lock);
  const auto it = r.created.find(archive.id);
  if (it == r.created.end() || (inMemoryOnly && it->second.out)) return std::nullopt;
  CreatedArchive created = std::move(it->second);
  r.created.erase(it);
  return created;
}

}  // namespace

int ArchiveAddBuffer(ArchiveHandle archive, const void* data, std::uint32_t size, std::string_view name,
                     std::uint32_t flags, std::uint32_t type, int level) {
  const std::shared_ptr<mpq::Writer> writer = createdWriter(archive);
  if (!writer || (data == nullptr && size != 0) || type > 0xFF) return 0;
  const mpq::AddOptions options = addOptions(flags, type, level);
  std::string error;
  const auto bytes = std::span(static_cast<const std::uint8_t*>(data), size);
  return writer->add(name, bytes, options, error) ? 1 : 0;
}

int ArchiveFileReadStored(ArchiveFileHandle file, mpq::StoredFile& stored) {
  std::shared_ptr<const mpq::Archive> archive;
  std::uint32_t slot = 0;
  std::string name;
  {
    Registry& r = registry();
    const std::lock_guard<std::mutex> held(r.lock);
    const auto it = r.files.find(file.id);
    if (it == r.files.end() || !it->second.archive) return 0;
    archive = it->second.archive;
    slot = it->second.slot;
    name = it->second.name;
  }
  std::string error;
  std::optional<mpq::StoredFile> read = archive->readStoredSlot(slot, name, error);
  if (!read) return 0;
  stored = std::move(*read);
  return 1;
}

int ArchiveEncodeBuffer(const void* data, std::uint32_t size, std::uint32_t flags, std::uint32_t type, int level,
                        const mpq::StoredFile* previous, mpq::StoredFile& stored) {
  if ((data == nullptr && size != 0) || type > 0xFF) return 0;
  mpq::AddOptions options = addOptions(flags, type, level);
  options.previous = previous;
  std::string error;
  std::optional<mpq::StoredFile> encoded =
      mpq::encodeFile(std::span(static_cast<const std::uint8_t*>(data), size), options, error);
  if (!encoded) return 0;
  stored = std::move(*encoded);
  return 1;
}

int ArchiveAddStored(ArchiveHandle archive, std::string_view name, const mpq::StoredFile& stored) {
  const std::shared_ptr<mpq::Writer> writer = createdWriter(archive);
  if (!writer) return 0;
  std::string error;
  return writer->addStored(name, stored, error) ? 1 : 0;
}

int ArchiveAddWaveBuffer(ArchiveHandle archive, const void* data, std::uint32_t size, std::string_view name,
                         std::uint32_t flags, int level) {
  return ArchiveAddBuffer(archive, data, size, name, flags,
                          mpq::kCompressionAdpcmStereo | mpq::kCompressionHuffman, level);
}

int ArchiveFinish(ArchiveHandle archive, std::uint32_t /*flags*/) {
  std::optional<CreatedArchive> created = takeCreated(archive, false);
  return created && finishCreated(*created, nullptr) ? 1 : 0;
}

int ArchiveFinishInMemory(ArchiveHandle archive, std::vector<std::uint8_t>& image) {
  std::optional<CreatedArchive> created = takeCreated(archive, true);
  return created && finishCreated(*created, &image) ? 1 : 0;
}

}  // namespace shrinko2
