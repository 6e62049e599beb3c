// The MPQ reader fed plaintext tables: the input is an archive whose header sits at offset 0 and
// whose hash and block tables are not encrypted; the harness encrypts them as an archive stores
// them, so that mutations reach the block entries and sector tables instead of scrambling the
// encrypted tables.
#include "mpq_common.h"

#include "mpq/crypto.h"
#include "mpq/format.h"

#include <span>

namespace {

void encryptTable(std::vector<std::uint8_t>& file, std::uint32_t offset, std::uint32_t count, const char* keyName) {
  if (offset >= file.size()) return;
  const std::uint64_t entries = std::min<std::uint64_t>(count & 0x0FFFFFFF, (file.size() - offset) / mpq::kTableEntrySize);
  mpq::encryptBytes(std::span(file).subspan(offset, entries * mpq::kTableEntrySize), mpq::tableKey(keyName));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(data, data + size);
  if (file.size() >= mpq::kHeaderSize) {
    encryptTable(file, mpq::loadU32(&file[16]), mpq::loadU32(&file[24]), "(hash table)");
    encryptTable(file, mpq::loadU32(&file[20]), mpq::loadU32(&file[28]), "(block table)");
  }
  fuzzsupport::openListAndRead(std::move(file));
  return 0;
}
