#include "support/stormlib/real_sounds.h"

#include "support/shared_data.h"
#include "support/stormlib/stormlib_files.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

bool pcmOfWave(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& pcm, int& channels) {
  const auto le16 = [&](std::size_t at) { return static_cast<unsigned>(file[at] | (file[at + 1] << 8)); };
  const auto le32 = [&](std::size_t at) { return le16(at) | (static_cast<std::uint32_t>(le16(at + 2)) << 16); };
  if (file.size() < 44 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVEfmt ", 8) != 0 ||
      le16(20) != 1 || le16(34) != 16 || (le16(22) != 1 && le16(22) != 2)) {
    return false;
  }
  channels = static_cast<int>(le16(22));
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::size_t size = le32(at + 4);
    if (std::memcmp(file.data() + at, "data", 4) == 0) {
      const std::size_t end = std::min(file.size(), at + 8 + size);
      pcm.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 8), file.begin() + static_cast<std::ptrdiff_t>(end));
      return true;
    }
    at += 8 + size;
  }
  return false;
}

void forEachRealSound(
    const std::function<bool(const std::filesystem::path& map, const std::string& name, const std::vector<std::uint8_t>& pcm, int channels)>& visit) {
  for (const auto& map : sharedMaps({".scm", ".scx"})) {
    for (const StormFile& file : stormReadAll(map)) {
      std::vector<std::uint8_t> pcm;
      int channels = 0;
      if (pcmOfWave(file.bytes, pcm, channels) && !visit(map, file.name, pcm, channels)) return;
    }
  }
}

}  // namespace testsupport
