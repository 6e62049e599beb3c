// Helpers shared by the MPQ tests: small fixtures made in code, and StormLib as the independent
// reader and writer the archives are checked against.
#pragma once

#include <StormLib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/shared_data.h"

namespace mpqtest {

// Bytes that compress well: words from a small vocabulary.
inline std::vector<std::uint8_t> textBytes(std::size_t size, unsigned seed = 1) {
  static const char* const kWords[] = {"MTXM ", "unit ", "trigger ", "zerg ", "location ", "\r\n", "0000"};
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out;
  while (out.size() < size) {
    const std::string w = kWords[rng() % 7];
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(size);
  return out;
}

// Bytes that do not compress.
inline std::vector<std::uint8_t> noiseBytes(std::size_t size, unsigned seed = 2) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// A RIFF/WAVE file of 16-bit PCM: a tone with a little noise, `frames` frames.
inline std::vector<std::uint8_t> waveBytes(int channels, std::size_t frames, int bitsPerSample = 16,
                                           std::uint16_t formatTag = 1) {
  const std::uint32_t bytesPerFrame = static_cast<std::uint32_t>(channels * bitsPerSample / 8);
  const std::uint32_t dataSize = static_cast<std::uint32_t>(frames * bytesPerFrame);
  std::vector<std::uint8_t> out;
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i))); };
  auto u16 = [&](std::uint16_t v) { out.push_back(static_cast<std::uint8_t>(v)); out.push_back(static_cast<std::uint8_t>(v >> 8)); };
  auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
  tag("RIFF"); u32(36 + dataSize); tag("WAVE"); tag("fmt "); u32(16);
  u16(formatTag); u16(static_cast<std::uint16_t>(channels)); u32(22050); u32(22050 * bytesPerFrame);
  u16(static_cast<std::uint16_t>(bytesPerFrame)); u16(static_cast<std::uint16_t>(bitsPerSample));
  tag("data"); u32(dataSize);
  std::mt19937 rng(3);
  for (std::size_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      const double v = 9000 * std::sin(static_cast<double>(f) * (0.05 + 0.03 * c)) + static_cast<double>(rng() % 200);
      if (bitsPerSample == 16) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
      else out.push_back(static_cast<std::uint8_t>(128 + v / 256));
    }
  return out;
}

// StormLib's ADPCM decoder works in whole samples and leaves the odd last byte of a wave as its
// buffer held it (0xBE under AddressSanitizer, anything otherwise); our reader returns 0 there.
// True when `ours` equals `storm` but for that one byte.
inline bool sameButOddWaveTail(const std::vector<std::uint8_t>& ours, const std::vector<std::uint8_t>& storm) {
  if (ours.size() != storm.size()) return false;
  if (ours == storm) return true;
  const std::size_t n = ours.size();
  return n % 2 == 1 && ours.back() == 0 && std::equal(ours.begin(), ours.end() - 1, storm.begin());
}

// Reads one file of an archive with StormLib; nullopt when StormLib cannot open or read it.
inline std::optional<std::vector<std::uint8_t>> stormRead(HANDLE mpq, const std::string& name) {
  HANDLE file = nullptr;
  if (!SFileOpenFileEx(mpq, name.c_str(), SFILE_OPEN_FROM_MPQ, &file)) return std::nullopt;
  const DWORD size = SFileGetFileSize(file, nullptr);
  std::vector<std::uint8_t> data(size == SFILE_INVALID_SIZE ? 0 : size);
  DWORD read = 0;
  const bool ok = size != SFILE_INVALID_SIZE &&
                  (size == 0 || SFileReadFile(file, data.data(), size, &read, nullptr)) && read == size;
  SFileCloseFile(file);
  if (!ok) return std::nullopt;
  return data;
}

// An archive opened read-only with StormLib, closed with the object.
class StormArchive {
public:
  explicit StormArchive(const std::filesystem::path& path) {
    if (!SFileOpenArchive(path.c_str(), 0, STREAM_FLAG_READ_ONLY, &handle_)) handle_ = nullptr;
  }
  ~StormArchive() { if (handle_) SFileCloseArchive(handle_); }
  StormArchive(const StormArchive&) = delete;
  StormArchive& operator=(const StormArchive&) = delete;
  explicit operator bool() const { return handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  std::optional<std::vector<std::uint8_t>> read(const std::string& name) const { return stormRead(handle_, name); }

private:
  HANDLE handle_ = nullptr;
};

// One file StormLib is asked to write: archive flags and the compression of the first sector and
// of the others (as SFileAddFileEx takes them).
struct StormFile {
  std::string name;
  std::vector<std::uint8_t> data;
  DWORD flags = MPQ_FILE_COMPRESS;
  DWORD compression = MPQ_COMPRESSION_PKWARE;
  DWORD compressionNext = MPQ_COMPRESSION_NEXT_SAME;
};

// Writes a format-version-0 archive with StormLib, without listfile or attributes.
inline bool stormWrite(const std::filesystem::path& path, const std::vector<StormFile>& files,
                       const std::filesystem::path& scratch) {
  HANDLE mpq = nullptr;
  if (!SFileCreateArchive(path.c_str(), MPQ_CREATE_ARCHIVE_V1, static_cast<DWORD>(files.size() + 4), &mpq)) return false;
  bool ok = true;
  int n = 0;
  for (const StormFile& f : files) {
    const auto source = scratch / ("storm-source-" + std::to_string(n++));
    testsupport::writeFileBytes(source, f.data);
    ok = ok && SFileAddFileEx(mpq, source.c_str(), f.name.c_str(), f.flags, f.compression, f.compressionNext);
  }
  return SFileCloseArchive(mpq) && ok;
}

}  // namespace mpqtest
