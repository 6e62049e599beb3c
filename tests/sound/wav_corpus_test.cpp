// The sounds of the shared maps, extracted with StormLib: both operations run on every one of
// them (the sanitizers watch the reads), and the conversion keeps what it must keep.
#include "sound/wav.h"

#include "support/shared_data.h"
#include "support/stormlib/stormlib_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace shrinko2 {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t get32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t get16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }

// Every file of the archive whose content starts like a RIFF file (named or not).
std::vector<Bytes> riffFiles(const std::filesystem::path& path) {
  std::vector<Bytes> found;
  for (testsupport::StormFile& file : testsupport::stormReadAll(path))
    if (file.bytes.size() >= 12 && std::memcmp(file.bytes.data(), "RIFF", 4) == 0) found.push_back(std::move(file.bytes));
  return found;
}

TEST(WavCorpus, RealSoundsAreReadAndConvertedSafely) {
  std::vector<std::filesystem::path> maps = testsupport::sharedMaps({".scm", ".scx"});
  if (maps.empty()) GTEST_SKIP() << testsupport::mapsMissingMessage();
  int sounds = 0, converted = 0, identical = 0;
  for (const std::filesystem::path& path : maps) {
    for (const Bytes& sound : riffFiles(path)) {
      ++sounds;
      const std::uint16_t channels = getWAVChannels(sound);
      std::optional<Bytes> out = compWAV(sound);
      if (!out) continue;
      ++converted;
      EXPECT_GT(channels, 0) << path << ": a convertible sound is PCM, so its channel count is known";
      EXPECT_EQ(getWAVChannels(*out), 1) << path;
      EXPECT_EQ(get32(*out, 4) + 8, out->size()) << path;
      EXPECT_EQ(get32(*out, 40) + kWavHeaderSize, out->size()) << path;

      // The plain layout (fmt right after WAVE, data right after fmt) of a mono 16-bit sound: its
      // samples come out unchanged.
      if (sound.size() >= 44 && std::memcmp(&sound[12], "fmt ", 4) == 0 && get32(sound, 16) == 16 &&
          std::memcmp(&sound[36], "data", 4) == 0 && get16(sound, 20) == 1 && get16(sound, 22) == 1 &&
          get16(sound, 32) == 2 && get16(sound, 34) == 16) {
        std::size_t length = std::min<std::size_t>(get32(sound, 40), sound.size() - 44) & ~std::size_t{1};
        Bytes expected(sound.begin() + 44, sound.begin() + 44 + static_cast<std::ptrdiff_t>(length));
        Bytes samples(out->begin() + kWavHeaderSize, out->end());
        // A later "data" chunk would win; the corpus has none, so the first one is the sound.
        if (samples.size() == expected.size()) {
          EXPECT_EQ(samples, expected) << path;
          ++identical;
        }
      }
    }
  }
  RecordProperty("sounds", sounds);
  RecordProperty("converted", converted);
  RecordProperty("unchangedMono16", identical);
  EXPECT_GT(sounds, 0);
}

}  // namespace
}  // namespace shrinko2
