// The IMA ADPCM wave codec of MPQ archives (compression types 0x40 mono, 0x80 stereo).
//
// Format notes
//
// - Byte 0 is 0 (decoders ignore it). Byte 1 is the bit shift: the number of magnitude bits in
//   each code, 3, 4 or 5 as the game writes them.
// - Then the first sample of each channel, signed 16-bit little-endian, stored as it is.
// - Then one byte per code. Stereo codes alternate left, right, left... Each channel keeps a
//   predicted sample (its first sample to begin with) and a step index into the 89 step sizes
//   (44 to begin with).
// - Code 0x80: the channel's predicted sample is output again and the step index drops by one.
// - Code 0x81: no sample; the step index rises by 8 (at most 88) and the next code is for the
//   same channel. It lets the encoder catch up with a sudden jump.
// - Any other code: with step = the current step size, the difference is step >> shift plus
//   step >> b for each set bit b of bits 0-5; bit 0x40 makes it negative. Note that bit 0 stands
//   for the whole step, bit 1 for half of it and so on, the reverse of the usual IMA nibble. The
//   predicted sample moves by the difference, kept within 16 bits, and is output; the step index
//   moves by the index table entry of the code's low five bits, kept within 0-88. Bit 7 of such
//   a code (0x82-0xFF) is ignored; the game's encoder never writes one.
//
// Encoder: the decoder fixes only how codes are read, so the encoder is free to pick them. Ours
// replays the decoder and searches, per channel, for the code sequence whose output lies closest
// to the input (smallest summed squared error), keeping the best few partial sequences after each
// sample (see encodeChannel). Before coding a sample from a given state it raises the step with
// 0x81 while the difference is more than twice the step, the reach of the largest code.

#include "mpq/adpcm.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace mpq {
namespace {

// The IMA ADPCM step sizes.
constexpr int kStepSizes[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kMaxStepIndex = 88;
constexpr int kInitialStepIndex = 44;

// Step index change after a code, by the code's low five bits. A code without bit 0 (less than
// one step) shrinks the step; with bit 0 the step grows the more, the more other bits are set.
constexpr int kStepIndexChange[32] = {
    -1, 0, -1, 4, -1, 2, -1, 6, -1, 1, -1, 5, -1, 3, -1, 7,
    -1, 1, -1, 5, -1, 3, -1, 7, -1, 2, -1, 4, -1, 6, -1, 8,
};

constexpr std::uint8_t kCodeRepeat = 0x80;     // output the predicted sample again, smaller step
constexpr std::uint8_t kCodeRaiseStep = 0x81;  // step index + 8, no sample
constexpr std::uint8_t kSignBit = 0x40;
constexpr int kRaiseStepBy = 8;
constexpr int kMaxBitShift = 15;  // beyond this step >> shift is 0 anyway; no encoder goes near it

struct Channel {
  int predicted = 0;
  int stepIndex = kInitialStepIndex;
};

// The size of the change code byte `code` makes at step index `stepIndex` (sign not applied).
int codeDifference(int stepIndex, unsigned code, int shift) {
  const int step = kStepSizes[stepIndex];
  int difference = step >> shift;
  for (int bit = 0; bit < 6; ++bit) {
    if (code & (1u << bit)) difference += step >> bit;
  }
  return difference;
}

// Applies code byte `code` (neither 0x80 nor 0x81) to `channel` and returns the sample it gives.
int applyCode(Channel& channel, unsigned code, int shift) {
  const int difference = codeDifference(channel.stepIndex, code, shift);
  const int sample = (code & kSignBit) ? channel.predicted - difference : channel.predicted + difference;
  channel.predicted = std::clamp(sample, -32768, 32767);
  channel.stepIndex = std::clamp(channel.stepIndex + kStepIndexChange[code & 0x1F], 0, kMaxStepIndex);
  return channel.predicted;
}

void repeatSample(Channel& channel) { channel.stepIndex = std::max(channel.stepIndex - 1, 0); }

void raiseStep(Channel& channel) {
  channel.stepIndex = std::min(channel.stepIndex + kRaiseStepBy, kMaxStepIndex);
}

int readSample(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::int16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void writeSample(std::vector<std::uint8_t>& out, int sample) {
  out.push_back(static_cast<std::uint8_t>(sample & 0xFF));
  out.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xFF));
}

// The encoder searches the code choices of one channel with a beam: after each sample it keeps
// the kBeamWidth decoder states (predicted sample, step index) with the smallest summed squared
// error so far, each with the choice that led to it. A plain nearest-code choice per sample can
// leave the step too small or too large for the samples that follow; keeping a few alternatives
// alive avoids most of that at a small cost in time.
constexpr std::size_t kBeamWidth = 8;

struct BeamState {
  int predicted;
  int stepIndex;
  std::int64_t cost;
};

// How one sample was coded from one state of the previous sample: the 0x81 codes first, then
// the code itself, coming from state `from` of the previous beam.
struct Choice {
  std::uint8_t raises;
  std::uint8_t code;
  std::uint8_t from;
};

struct Candidate {
  BeamState state;
  Choice choice;
};

// For one bit shift: at each step index, the magnitudes sorted by the difference they make (the
// smaller magnitude first where two make the same difference), so that the few codes nearest to
// a wanted difference are found by a binary search.
struct DifferenceTable {
  struct Entry {
    int difference;
    std::uint8_t magnitude;
  };
  explicit DifferenceTable(int shift) : count(1u << shift) {
    for (int index = 0; index <= kMaxStepIndex; ++index) {
      for (unsigned magnitude = 0; magnitude < count; ++magnitude) {
        byIndex[index][magnitude] = {codeDifference(index, magnitude, shift), static_cast<std::uint8_t>(magnitude)};
      }
      std::sort(byIndex[index], byIndex[index] + count,
                [](const Entry& a, const Entry& b) {
                  return a.difference != b.difference ? a.difference < b.difference : a.magnitude < b.magnitude;
                });
    }
  }
  unsigned count;
  Entry byIndex[kMaxStepIndex + 1][32];
};

// How many magnitudes around the wanted difference are tried from each state: the nearest one
// from below and from above, and one more on each side, whose different step change can pay off.
constexpr std::ptrdiff_t kNeighbours = 2;
// The candidates of one sample: the repeat and the neighbours of each state of the beam.
constexpr std::size_t kCandidates = kBeamWidth * (1 + 2 * kNeighbours);
static_assert(kCandidates <= 256, "a candidate's index is kept in a byte");
// The cheapest candidates of a sample the next beam is chosen from (a state reached twice counts once).
constexpr std::size_t kKept = 2 * kBeamWidth;

// The candidates of one sample, in the order they are found, and the indices of the cheapest kKept
// of them by cost, equal costs in the order found. They are kept sorted as each one comes (most are
// dearer than the last kept one and cost a single comparison), which sorting all of them after the
// sample took three times as long as.
class Candidates {
 public:
  void clear() {
    count_ = 0;
    keptCount_ = 0;
  }

  void offer(const BeamState& state, Choice choice) {
    const auto index = static_cast<std::uint8_t>(count_);
    all_[count_++] = {state, choice};
    if (keptCount_ == kKept && state.cost >= all_[kept_[kKept - 1]].state.cost) return;
    // The new candidate goes after every kept one of the same cost (found earlier); when the list
    // is full, the dearest leaves it.
    std::size_t at = keptCount_ < kKept ? keptCount_++ : kKept - 1;
    while (at > 0 && state.cost < all_[kept_[at - 1]].state.cost) {
      kept_[at] = kept_[at - 1];
      --at;
    }
    kept_[at] = index;
  }

  std::size_t keptCount() const { return keptCount_; }
  const Candidate& kept(std::size_t rank) const { return all_[kept_[rank]]; }

 private:
  std::array<Candidate, kCandidates> all_{};
  std::array<std::uint8_t, kKept> kept_{};
  std::size_t count_ = 0;
  std::size_t keptCount_ = 0;
};

// Codes the samples of one channel (its first sample, stored as it is, included) and returns,
// for each sample after the first, how it is coded.
std::vector<Choice> encodeChannel(const std::vector<int>& samples, const DifferenceTable& table) {
  if (samples.size() < 2) return {};
  std::vector<std::array<Choice, kBeamWidth>> history(samples.size());
  std::array<BeamState, kBeamWidth> beam{};
  beam[0] = {samples[0], kInitialStepIndex, 0};
  std::size_t beamSize = 1;
  Candidates candidates;
  const auto* const byIndex = table.byIndex;
  const auto count = static_cast<std::ptrdiff_t>(table.count);

  for (std::size_t t = 1; t < samples.size(); ++t) {
    const int sample = samples[t];
    candidates.clear();
    for (std::size_t from = 0; from < beamSize; ++from) {
      BeamState start = beam[from];
      std::uint8_t raises = 0;
      while (std::abs(sample - start.predicted) > 2 * kStepSizes[start.stepIndex] && start.stepIndex < kMaxStepIndex) {
        start.stepIndex = std::min(start.stepIndex + kRaiseStepBy, kMaxStepIndex);
        ++raises;
      }
      const auto source = static_cast<std::uint8_t>(from);
      const std::int64_t stay = sample - start.predicted;
      candidates.offer({start.predicted, std::max(start.stepIndex - 1, 0), start.cost + stay * stay},
                       {raises, kCodeRepeat, source});
      const bool down = sample < start.predicted;
      const auto* entries = byIndex[start.stepIndex];
      const std::ptrdiff_t nearest =
          std::lower_bound(entries, entries + count, static_cast<int>(std::abs(stay)),
                           [](const DifferenceTable::Entry& e, int wanted) { return e.difference < wanted; }) - entries;
      for (std::ptrdiff_t at = std::max<std::ptrdiff_t>(0, nearest - kNeighbours);
           at < std::min(count, nearest + kNeighbours); ++at) {
        const unsigned magnitude = entries[at].magnitude;
        const int difference = entries[at].difference;
        const int predicted = std::clamp(down ? start.predicted - difference : start.predicted + difference, -32768, 32767);
        const int stepIndex = std::clamp(start.stepIndex + kStepIndexChange[magnitude], 0, kMaxStepIndex);
        const std::int64_t error = sample - predicted;
        candidates.offer({predicted, stepIndex, start.cost + error * error},
                         {raises, static_cast<std::uint8_t>(magnitude | (down ? kSignBit : 0)), source});
      }
    }
    // The next beam: the cheapest states, one of each (predicted, step index), from the cheapest
    // candidates in order. Equal costs are common (a state reached from two others, codes that
    // make the same difference): they go in the order they were found.
    beamSize = 0;
    for (std::size_t rank = 0; rank < candidates.keptCount() && beamSize < kBeamWidth; ++rank) {
      const Candidate& candidate = candidates.kept(rank);
      const BeamState& state = candidate.state;
      const bool seen = std::any_of(beam.begin(), beam.begin() + static_cast<std::ptrdiff_t>(beamSize), [&](const BeamState& other) {
        return other.predicted == state.predicted && other.stepIndex == state.stepIndex;
      });
      if (seen) continue;
      history[t][beamSize] = candidate.choice;
      beam[beamSize++] = state;
    }
  }

  // The beam is sorted by cost: follow the cheapest final state back to the first sample.
  std::vector<Choice> choices(samples.size() - 1);
  std::size_t slot = 0;
  for (std::size_t t = samples.size() - 1; t >= 1; --t) {
    choices[t - 1] = history[t][slot];
    slot = history[t][slot].from;
  }
  return choices;
}

}  // namespace

int adpcmMagnitudeBits(int level) {
  switch (level) {
    case kAdpcmLevelLow: return 3;
    case kAdpcmLevelHigh: return 5;
    default: return 4;
  }
}

int adpcmHuffmanTable(int level) {
  // Tables 6, 7 and 8 give weight to exactly the codes of 3, 4 and 5 magnitude bits.
  return adpcmMagnitudeBits(level) + 3;
}

std::vector<std::uint8_t> adpcmCompress(std::span<const std::uint8_t> pcm, int channels, int level) {
  if (channels != 1 && channels != 2) return {};
  const int shift = adpcmMagnitudeBits(level);
  const std::size_t sampleCount = pcm.size() / 2;

  std::vector<std::uint8_t> out;
  out.reserve(2 + sampleCount + sampleCount / 8);
  out.push_back(0);
  out.push_back(static_cast<std::uint8_t>(shift));

  // Each channel is searched on its own; the codes are then interleaved sample by sample, the
  // 0x81 codes of a sample right before its code.
  const DifferenceTable table(shift);
  std::vector<Choice> choices[2];
  for (int channel = 0; channel < channels; ++channel) {
    std::vector<int> samples;
    for (std::size_t i = static_cast<std::size_t>(channel); i < sampleCount; i += static_cast<std::size_t>(channels)) {
      samples.push_back(readSample(pcm, i * 2));
    }
    choices[channel] = encodeChannel(samples, table);
  }
  for (std::size_t i = 0; i < sampleCount; ++i) {
    const auto channel = static_cast<int>(i % static_cast<std::size_t>(channels));
    const std::size_t position = i / static_cast<std::size_t>(channels);
    if (position == 0) {
      writeSample(out, readSample(pcm, i * 2));
      continue;
    }
    const Choice& choice = choices[channel][position - 1];
    out.insert(out.end(), choice.raises, kCodeRaiseStep);
    out.push_back(choice.code);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> adpcmDecompress(std::span<const std::uint8_t> input, int channels,
                                                         std::size_t maxOutput) {
  if ((channels != 1 && channels != 2) || input.size() < 2) return std::nullopt;
  const int shift = input[1];
  if (shift > kMaxBitShift) return std::nullopt;

  std::vector<std::uint8_t> out;
  Channel state[2];
  std::size_t position = 2;
  for (int channel = 0; channel < channels; ++channel) {
    if (position == input.size()) return out;  // fewer samples than channels
    if (input.size() - position < 2) return std::nullopt;
    if (out.size() + 2 > maxOutput) return out;
    state[channel].predicted = readSample(input, position);
    position += 2;
    writeSample(out, state[channel].predicted);
  }

  int channel = channels - 1;
  for (; position < input.size(); ++position) {
    const std::uint8_t code = input[position];
    channel = (channel + 1) % channels;
    if (code == kCodeRaiseStep) {
      raiseStep(state[channel]);
      channel = (channel + channels - 1) % channels;  // the next code is for the same channel
      continue;
    }
    if (out.size() + 2 > maxOutput) break;
    if (code == kCodeRepeat) {
      repeatSample(state[channel]);
      writeSample(out, state[channel].predicted);
    } else {
      writeSample(out, applyCode(state[channel], code, shift));
    }
  }
  return out;
}

}  // namespace mpq
