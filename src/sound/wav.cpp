// WAV inspection and conversion.
//
// Format notes. A WAV file is a RIFF file:
//
//   offset 0   "RIFF"
//   offset 4   u32 RIFF size: the number of bytes that follow this field
//   offset 8   "WAVE"
//   offset 12  chunks, one after the other: 4-byte tag, u32 body size, body
//
// The next chunk starts right after a body; no pad byte is skipped after a body of odd size
// (the game's own sounds are written that way). Two chunks matter here:
//
//   "fmt "  u16 format tag (1 = PCM), u16 channels, u32 sample rate, u32 byte rate,
//           u16 block align (bytes of one sample frame, all channels), u16 bits per sample
//   "data"  the sample frames, block align bytes each; inside a frame the channels follow each
//           other, block align / channels bytes each, little-endian
//
// Every value is little-endian. Nothing here trusts a declared size: a chunk body is cut at the
// end of the buffer, and the walk stops when the next chunk header would not fit.

#include "sound/wav.h"
#include "common/little_endian.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace shrinko2 {

namespace {

bool hasRiffWaveHeader(std::span<const std::uint8_t> data) {
  return data.size() >= 12 && std::memcmp(data.data(), "RIFF", 4) == 0 &&
         std::memcmp(data.data() + 8, "WAVE", 4) == 0;
}

struct Chunk {
  const std::uint8_t* tag;
  std::uint32_t declaredSize;
  std::span<const std::uint8_t> body;  // the declared body, cut at the end of the buffer
};

// Calls visit(chunk) for every chunk whose 8-byte header lies inside both the buffer and the
// first 8 + RIFF size bytes; stops early when visit returns false. Offsets are 64-bit, so a
// huge declared size ends the walk instead of wrapping around.
template <typename Visit>
void walkChunks(std::span<const std::uint8_t> data, Visit visit) {
  const std::uint64_t end = std::min<std::uint64_t>(data.size(), 8ull + loadU32(data.data() + 4));
  std::uint64_t offset = 12;
  while (offset + 8 <= end) {
    const std::uint8_t* header = data.data() + offset;
    std::uint32_t size = loadU32(header + 4);
    std::uint64_t bodyStart = offset + 8;
    std::uint64_t bodyEnd = std::min<std::uint64_t>(bodyStart + size, data.size());
    Chunk chunk{header, size, data.subspan(bodyStart, bodyEnd - bodyStart)};
    if (!visit(chunk)) return;
    offset = bodyStart + size;
  }
}

bool isTag(const Chunk& chunk, const char* tag) { return std::memcmp(chunk.tag, tag, 4) == 0; }

// Bytes of the "fmt " body the converter needs: everything up to bits per sample.
constexpr std::size_t kFmtSize = 16;

struct Format {
  std::uint16_t formatTag;
  std::uint16_t channels;
  std::uint32_t sampleRate;
  std::uint16_t blockAlign;
  std::uint16_t bitsPerSample;
};

// The format fields of a "fmt " chunk, or none when the chunk (as declared, or as far as the
// buffer reaches) is shorter than 16 bytes.
std::optional<Format> readFormat(const Chunk& chunk) {
  if (chunk.declaredSize < kFmtSize || chunk.body.size() < kFmtSize) return std::nullopt;
  const std::uint8_t* b = chunk.body.data();
  return Format{loadU16(b), loadU16(b + 2), loadU32(b + 4), loadU16(b + 12), loadU16(b + 14)};
}

// One channel value of a frame, made signed by the bits per sample: 8 and 4-bit samples are
// unsigned around a middle of 128 and 8, 16 and 24-bit samples are two's complement. None for
// any other bit count.
std::optional<std::int64_t> signedSample(std::uint32_t v, std::uint16_t bits) {
  switch (bits) {
    case 8: return static_cast<std::int64_t>(v) - 128;
    case 4: return static_cast<std::int64_t>(v) - 8;
    case 16: return static_cast<std::int16_t>(v & 0xFFFF);
    case 24: {
      std::int64_t low = v & 0xFFFFFF;
      return (low & 0x800000) ? low - 0x1000000 : low;
    }
    default: return std::nullopt;
  }
}

}  // namespace

std::uint16_t getWAVChannels(std::span<const std::uint8_t> data) {
  if (!hasRiffWaveHeader(data)) return 0;
  std::uint16_t channels = 0;
  walkChunks(data, [&](const Chunk& chunk) {
    if (!isTag(chunk, "fmt ")) return true;
    // Only the format tag and the channel count are needed; a chunk too short to hold them
    // says nothing.
    if (chunk.declaredSize >= 4 && chunk.body.size() >= 4 && loadU16(chunk.body.data()) == 1)
      channels = loadU16(chunk.body.data() + 2);
    return false;  // the first "fmt " chunk decides
  });
  return channels;
}

std::optional<std::vector<std::uint8_t>> compWAV(std::span<const std::uint8_t> data) {
  if (!hasRiffWaveHeader(data)) return std::nullopt;

  // The last "fmt " and the last "data" chunk count. A "fmt " chunk too short to read leaves
  // the format unknown until a later one replaces it.
  std::optional<Format> format;
  std::optional<std::span<const std::uint8_t>> samples;
  walkChunks(data, [&](const Chunk& chunk) {
    if (isTag(chunk, "fmt "))
      format = readFormat(chunk);
    else if (isTag(chunk, "data"))
      samples = chunk.body;
    return true;
  });
  if (!format || format->formatTag != 1 || !samples || samples->empty()) return std::nullopt;

  // Refused rather than guessed: no channels or frames, a channel wider than the 32 bits a
  // sample is read into, or channels that leave a frame no whole byte each.
  const std::uint32_t blockAlign = format->blockAlign;
  const std::uint32_t channels = format->channels;
  if (blockAlign == 0 || channels == 0) return std::nullopt;
  const std::uint32_t width = blockAlign / channels;
  if (width == 0 || width > 4) return std::nullopt;
  const std::uint16_t bits = format->bitsPerSample;
  if (!signedSample(0, bits)) return std::nullopt;

  // Bytes beyond the last whole frame are dropped. A data chunk shorter than one frame holds no
  // sample: a conversion would give a sound without samples, which is no conversion, so the
  // sound is refused and the caller keeps it as it was.
  const std::size_t frames = samples->size() / blockAlign;
  if (frames == 0) return std::nullopt;
  const std::uint64_t sampleBytes = 2ull * frames;
  if (sampleBytes + kWavHeaderSize > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;

  std::vector<std::uint8_t> out(kWavHeaderSize + sampleBytes);
  std::uint8_t* h = out.data();
  std::memcpy(h, "RIFF", 4);
  storeU32(h + 4, static_cast<std::uint32_t>(sampleBytes + 36));
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  storeU32(h + 16, 16);
  storeU16(h + 20, 1);  // PCM
  storeU16(h + 22, 1);  // one channel
  storeU32(h + 24, format->sampleRate);
  storeU32(h + 28, 2 * format->sampleRate);  // byte rate of mono 16-bit
  storeU16(h + 32, 2);                        // block align
  storeU16(h + 34, 16);                       // bits per sample
  std::memcpy(h + 36, "data", 4);
  storeU32(h + 40, static_cast<std::uint32_t>(sampleBytes));

  // avg x 2^(16 - bits) maps every depth onto 16 bits: 8-bit -128..127 becomes -32768..32512,
  // 24-bit is divided by 256. The scale is exact in a double, truncation is toward zero, and a
  // value the 16-bit range cannot hold (a 4-bit sample read from a wider channel) saturates.
  const double scale = 65536.0 / std::ldexp(1.0, bits);
  const std::uint8_t* frame = samples->data();
  std::uint8_t* sampleOut = out.data() + kWavHeaderSize;
  for (std::size_t f = 0; f < frames; ++f, frame += blockAlign, sampleOut += 2) {
    double sum = 0;
    for (std::uint32_t k = 0; k < channels; ++k) {
      const std::uint8_t* p = frame + k * width;
      std::uint32_t v = 0;
      for (std::uint32_t i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
      sum += static_cast<double>(*signedSample(v, bits));
    }
    double value = std::trunc(sum / channels * scale);
    value = std::clamp(value, -32768.0, 32767.0);
    storeU16(sampleOut, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
  }
  return out;
}

}  // namespace shrinko2
