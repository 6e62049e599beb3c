// The MPQ reader on any bytes: open, list, read every slot (tables encrypted as stored).
#include "mpq_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::openListAndRead(std::vector<std::uint8_t>(data, data + size));
  return 0;
}
