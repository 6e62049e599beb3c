// A small but complete custom-game scenario made by this program, for the demo and the tests.
#pragma once

#include <cstdint>
#include <vector>

namespace shrinko2 {

// What the sample holds, so tests can check a read of it without restating the bytes.
struct SampleFacts {
  static constexpr std::uint16_t version = 205;
  static constexpr std::uint16_t tileset = 4;  // jungle
  static constexpr std::uint16_t width = 64;
  static constexpr std::uint16_t height = 64;
  static constexpr int units = 9;
  static constexpr int doodads = 4;
  static constexpr int triggers = 2;
  static constexpr int briefings = 1;
  static constexpr int strings = 10;
  static constexpr int locationReferences = 4;  // marked by the triggers
};

// The CHK image of the sample: VER 205, a 64x64 jungle terrain of varied tiles, two human
// players with start locations, minerals, a geyser and a few units, sprite doodads, a string
// table with title and description, named locations, two triggers (a text message and a sound
// "staredit\wav\sample.wav" on start, a bring/move pair), one briefing entry, and forces.
std::vector<std::uint8_t> makeSampleScenario();

}  // namespace shrinko2
