#include "cli/sample_map.h"

#include "map/map_files.h"
#include "mpq/writer.h"
#include "scenario/sample_scenario.h"

#include <cmath>
#include <cstdio>
#include <span>
#include <numbers>
#include <string_view>

namespace shrinko2::cli {
namespace {

constexpr std::uint32_t kSampleRate = 22050;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBitsPerSample = 16;
constexpr std::uint32_t kFrames = kSampleRate / 2;  // half a second

void putU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  putU16(out, v & 0xFFFF);
  putU16(out, v >> 16);
}

void putTag(std::vector<std::uint8_t>& out, std::string_view tag) { out.insert(out.end(), tag.begin(), tag.end()); }

}  // namespace

std::vector<std::uint8_t> makeSampleSound() {
  const std::uint32_t blockAlign = kChannels * kBitsPerSample / 8;
  const std::uint32_t dataBytes = kFrames * blockAlign;
  std::vector<std::uint8_t> wav;
  wav.reserve(44 + dataBytes);
  putTag(wav, "RIFF");
  putU32(wav, 36 + dataBytes);
  putTag(wav, "WAVE");
  putTag(wav, "fmt ");
  putU32(wav, 16);
  putU16(wav, 1);  // PCM
  putU16(wav, kChannels);
  putU32(wav, kSampleRate);
  putU32(wav, kSampleRate * blockAlign);
  putU16(wav, blockAlign);
  putU16(wav, kBitsPerSample);
  putTag(wav, "data");
  putU32(wav, dataBytes);
  // A tone falling from 880 Hz to 440 Hz that fades out, the right channel a little softer:
  // two channels that differ, so the conversion to mono has something to mix.
  double phase = 0;
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / kFrames;
    phase += 2 * std::numbers::pi * (880.0 - 440.0 * t) / kSampleRate;
    const double level = 12000.0 * (1.0 - t);
    const auto left = static_cast<std::int16_t>(std::lround(level * std::sin(phase)));
    const auto right = static_cast<std::int16_t>(std::lround(0.7 * level * std::sin(phase)));
    putU16(wav, static_cast<std::uint16_t>(left));
    putU16(wav, static_cast<std::uint16_t>(right));
  }
  return wav;
}

std::vector<std::uint8_t> makeSampleArchive() {
  const std::vector<std::uint8_t> chk = makeSampleScenario();
  const std::vector<std::uint8_t> sound = makeSampleSound();
  const std::string listfile = std::string(kScenarioFileName) + "\r\n" + kSampleSoundName + "\r\n";
  const std::span<const std::uint8_t> listfileBytes(reinterpret_cast<const std::uint8_t*>(listfile.data()),
                                                    listfile.size());
  // As an editor stores a map: the scenario imploded, the sound as it is.
  mpq::Writer writer(3);
  mpq::AddOptions imploded;
  imploded.flags = mpq::kFileCompress;
  std::string error;
  writer.add(kScenarioFileName, chk, imploded, error);
  writer.add(kSampleSoundName, sound, mpq::AddOptions{0, mpq::kCompressionImplode, 0}, error);
  writer.add("(listfile)", listfileBytes, imploded, error);
  return writer.finish();
}

}  // namespace shrinko2::cli
