// The open map's files: every file of the map read into memory once, with the per-file choices
// the save applies (add it or not, how to compress it, whether to convert a sound).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shrinko2 {

// MapFile::saveFlags bits.
inline constexpr std::uint32_t kSaveDoNotAdd = 0x10000000;  // the file stays out of the saved map
inline constexpr std::uint32_t kSaveScenario = 0x00020000;  // the scenario file (".chk")
inline constexpr std::uint32_t kSaveSound = 0x00010000;     // a sound file (".wav")
inline constexpr std::uint32_t kSaveType1 = 0x00000200;     // file choice "Type 1" (not for sounds)
inline constexpr std::uint32_t kSaveType2 = 0x00000100;     // file choice "Type 2" (not for sounds)
inline constexpr std::uint32_t kSaveFileCompressionMask = 0x00000300;
// Sounds only: the wave compression level code, 0 none, 3 "Low", 1 "Medium", 2 "High".
inline constexpr std::uint32_t kSaveSoundLevelMask = 0x00000003;

// MapFile::waveConvert values.
inline constexpr std::int32_t kWaveKeep = -1;    // add the sound as it is (every file that is no sound)
inline constexpr std::int32_t kWaveConvert = 0;  // convert it to mono 16-bit before adding

struct MapFile {
  std::vector<std::uint8_t> data;  // the whole file, uncompressed; the save may replace it
  std::string name;                // name inside the archive as listed, e.g. "staredit\scenario.chk"
  std::uint32_t size = 0;          // length of data
  std::uint32_t storedSize = 0;    // bytes it took in the opened archive; = size for a bare scenario
  std::uint32_t newSize = 0;       // set by the save: bytes it wrote
  std::uint32_t newStoredSize = 0; // set by the save: bytes the file takes in the written archive
  std::uint32_t mbrfRefs = 0;      // briefing sound actions that name this file (sounds only)
  std::uint32_t trigRefs = 0;      // trigger sound actions that name this file (sounds only)
  std::uint32_t saveFlags = 0;
  std::int32_t waveConvert = kWaveKeep;
  std::uint32_t buildKey = 0;      // 0 when loaded; the save records what data now holds
  bool dataMissing = false;        // the file was listed but could not be read: data is empty
};

struct FileTable {
  std::vector<MapFile> entries;  // in the order the archive listed them
  std::uint32_t count = 0;       // entries.size(), kept for the callers that count in u32
};

}  // namespace shrinko2
