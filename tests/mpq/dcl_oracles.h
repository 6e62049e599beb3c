// Test helpers for the DCL codec: StormLib's PKWare library as an independent encoder and decoder,
// and a table of small inputs made in code.
#pragma once

#include <StormLib.h>

#include "support/stormlib/stormlib_files.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// StormLib's PKWare library entry points; StormLib exports them but installs no header for them.
extern "C" {
unsigned int implode(unsigned int (*readBuf)(char* buf, unsigned int* size, void* param),
                     void (*writeBuf)(char* buf, unsigned int* size, void* param), char* workBuf, void* param,
                     unsigned int* type, unsigned int* dictionarySize);
unsigned int explode(unsigned int (*readBuf)(char* buf, unsigned int* size, void* param),
                     void (*writeBuf)(char* buf, unsigned int* size, void* param), char* workBuf, void* param);
}

namespace dcltest {

struct PklibIo {
  std::span<const std::uint8_t> in;
  std::size_t inPos = 0;
  std::vector<std::uint8_t> out;
};

inline unsigned int pklibRead(char* buf, unsigned int* size, void* param) {
  auto& io = *static_cast<PklibIo*>(param);
  const std::size_t count = std::min<std::size_t>(*size, io.in.size() - io.inPos);
  if (count > 0) std::memcpy(buf, io.in.data() + io.inPos, count);
  io.inPos += count;
  return static_cast<unsigned int>(count);
}

inline void pklibWrite(char* buf, unsigned int* size, void* param) {
  auto& io = *static_cast<PklibIo*>(param);
  io.out.insert(io.out.end(), buf, buf + *size);
}

// The library's work areas are a few tens of kilobytes; these are generous and zeroed, as it asks.
constexpr std::size_t pklibWorkSize = std::size_t{1} << 18;

// StormLib's DCL encoder with an explicit literal mode (0 binary, 1 ASCII) and dictionary size in bytes.
inline std::vector<std::uint8_t> pklibImplode(std::span<const std::uint8_t> data, unsigned int mode,
                                              unsigned int dictionaryBytes) {
  std::vector<char> work(pklibWorkSize, 0);
  PklibIo io{data, 0, {}};
  unsigned int type = mode;
  unsigned int dictionary = dictionaryBytes;
  ::implode(pklibRead, pklibWrite, work.data(), &io, &type, &dictionary);
  return io.out;
}

// StormLib's DCL decoder; nullopt when it reports an error. (SCompExplode is not used: it refuses an
// output buffer smaller than the stream and copies the stream when the two sizes are equal.)
inline std::optional<std::vector<std::uint8_t>> pklibExplode(std::span<const std::uint8_t> stream) {
  std::vector<char> work(pklibWorkSize, 0);
  PklibIo io{stream, 0, {}};
  if (::explode(pklibRead, pklibWrite, work.data(), &io) != 0) return std::nullopt;
  return io.out;
}

// StormLib's MPQ sector compressor (binary literals, dictionary chosen by the input size).
inline std::vector<std::uint8_t> stormImplode(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out(data.size() * 2 + 64);
  int outSize = static_cast<int>(out.size());
  std::vector<std::uint8_t> in(data.begin(), data.end());
  if (!SCompImplode(out.data(), &outSize, in.data(), static_cast<int>(in.size()))) return {};
  out.resize(static_cast<std::size_t>(outSize));
  return out;
}

// Every file StormLib can read from a map archive (files without a known name included, under the
// names StormLib makes up for them), in the archive's order; files that fail to read are left out.
inline std::vector<std::vector<std::uint8_t>> archiveFiles(const std::filesystem::path& archive) {
  std::vector<std::vector<std::uint8_t>> files;
  for (testsupport::StormFile& file : testsupport::stormReadAll(archive, 0xFFFFFFFEu)) files.push_back(std::move(file.bytes));
  return files;
}

// What a file of a map holds, for measuring the codec on each kind of data (the program tells them
// apart its own way): the scenario ("staredit\scenario.chk", or any other .chk), a sound (.wav or
// .ogg: the sounds triggers play carry those names), or other. Told by the name; a file no listfile
// names (StormLib lists it as "File00000012.xxx") is told by its bytes instead: the scenario that
// the archive gives under its name, or a RIFF or Ogg header for a sound.
enum class FileKind { scenario, sound, other };
inline constexpr std::size_t fileKinds = 3;

inline const char* fileKindName(FileKind kind) {
  switch (kind) {
    case FileKind::scenario:
      return "scenario";
    case FileKind::sound:
      return "sound";
    case FileKind::other:
      break;
  }
  return "other";
}

inline FileKind fileKindOf(std::string name, const std::vector<std::uint8_t>& bytes,
                           const std::vector<std::uint8_t>& scenario) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto endsWith = [&name](std::string_view end) {
    return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
  };
  if (endsWith(".chk")) return FileKind::scenario;
  if (endsWith(".wav") || endsWith(".ogg")) return FileKind::sound;
  if (name.rfind("file", 0) != 0 || name.find('\\') != std::string::npos) return FileKind::other;
  if (!scenario.empty() && bytes == scenario) return FileKind::scenario;
  const auto startsWith = [&bytes](std::string_view head) {
    return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin(),
                                                     [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
  };
  return startsWith("RIFF") || startsWith("OggS") ? FileKind::sound : FileKind::other;
}

// archiveFiles, each file's sectors (see sectorsOf) with the file's kind.
struct KindedSectors {
  std::vector<std::vector<std::uint8_t>> sectors;
  std::vector<FileKind> kinds;
};

inline KindedSectors archiveSectorsWithKinds(const std::filesystem::path& archive, std::size_t sectorSize = 4096) {
  KindedSectors out;
  const std::vector<std::uint8_t> scenario = testsupport::stormScenario(archive);
  for (testsupport::StormFile& file : testsupport::stormReadAll(archive, 0xFFFFFFFEu)) {
    const FileKind kind = fileKindOf(file.name, file.bytes, scenario);
    for (std::size_t at = 0; at < file.bytes.size(); at += sectorSize) {
      const std::size_t end = std::min(file.bytes.size(), at + sectorSize);
      out.sectors.emplace_back(file.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                               file.bytes.begin() + static_cast<std::ptrdiff_t>(end));
      out.kinds.push_back(kind);
    }
  }
  return out;
}

// The pieces an archive compresses one by one: each file cut into 4096-byte sectors.
inline std::vector<std::vector<std::uint8_t>> sectorsOf(const std::vector<std::vector<std::uint8_t>>& files,
                                                        std::size_t sectorSize = 4096) {
  std::vector<std::vector<std::uint8_t>> sectors;
  for (const auto& file : files) {
    for (std::size_t at = 0; at < file.size(); at += sectorSize) {
      const std::size_t end = std::min(file.size(), at + sectorSize);
      sectors.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
  return sectors;
}

struct SampleInput {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// Failure messages name the input rather than dump its bytes.
inline void PrintTo(const SampleInput& input, std::ostream* os) { *os << input.name; }

inline std::vector<std::uint8_t> randomBytes(std::size_t count, std::uint32_t seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(count);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() % static_cast<std::uint32_t>(alphabet));
  return out;
}

// Inputs that reach each part of the format: no items, literals only, copies of every length up to
// the longest, copies at the edge of each window, long and short runs, text for the ASCII codes.
inline std::vector<SampleInput> sampleInputs() {
  std::vector<SampleInput> inputs;
  inputs.push_back({"empty", {}});
  inputs.push_back({"oneByte", {0x41}});
  inputs.push_back({"twoBytes", {0x00, 0xFF}});
  inputs.push_back({"zeros4096", std::vector<std::uint8_t>(4096, 0)});
  inputs.push_back({"random4096", randomBytes(4096, 1)});

  std::string text;
  const char* words[] = {"the ", "zerg ", "rush ", "Protoss ", "carrier ", "of ", "map ", "\r\n", "trigger, ", "42 "};
  std::mt19937 rng(7);
  while (text.size() < 3000) text += words[rng() % 10];
  inputs.push_back({"text", std::vector<std::uint8_t>(text.begin(), text.end())});

  std::vector<std::uint8_t> pattern;
  for (int i = 0; i < 4000; ++i) pattern.push_back(static_cast<std::uint8_t>("abcdefg"[i % 7]));
  inputs.push_back({"repetitive", pattern});

  // Runs of random length (1 to 700: longer than the longest copy) of random bytes.
  std::vector<std::uint8_t> runs;
  while (runs.size() < 6000) {
    const std::size_t length = 1 + rng() % 700;
    runs.insert(runs.end(), length, static_cast<std::uint8_t>(rng()));
  }
  inputs.push_back({"longRuns", runs});

  // Two-byte and three-byte repeats around the 256-byte reach of a length-2 copy and the
  // 1024/2048/4096-byte windows, among random filler.
  std::vector<std::uint8_t> far = randomBytes(9000, 3);
  for (const std::size_t distance : {255u, 256u, 257u, 300u, 1023u, 1024u, 1025u, 2048u, 2049u, 4095u, 4096u, 4097u}) {
    const std::size_t from = 100 + distance % 97;
    for (int k = 0; k < 3; ++k) far[from + distance + static_cast<std::size_t>(k)] = far[from + static_cast<std::size_t>(k)];
  }
  inputs.push_back({"edgeDistances", far});

  // Little-endian records, mostly zero, like scenario sections.
  std::vector<std::uint8_t> records;
  for (std::uint32_t i = 0; i < 700; ++i) {
    const std::uint32_t fields[3] = {i * 3 % 228, (i * 37) & 0x1FFF, i % 12 == 0 ? 0xFFFFu : 0u};
    for (const std::uint32_t f : fields) {
      records.push_back(static_cast<std::uint8_t>(f));
      records.push_back(static_cast<std::uint8_t>(f >> 8));
    }
  }
  inputs.push_back({"records", records});

  // Longer than the largest window, with repeats from every distance.
  std::vector<std::uint8_t> large;
  const std::vector<std::uint8_t> block = randomBytes(1500, 5, 16);
  for (int i = 0; i < 14; ++i) {
    large.insert(large.end(), block.begin() + (i * 97) % 700, block.end() - (i * 13) % 500);
    large.push_back(static_cast<std::uint8_t>(i));
  }
  inputs.push_back({"largerThanWindow", large});

  std::vector<std::uint8_t> allBytes;
  for (int i = 0; i < 512; ++i) allBytes.push_back(static_cast<std::uint8_t>(i * 7));
  inputs.push_back({"everyByteValue", allBytes});
  return inputs;
}

}  // namespace dcltest
