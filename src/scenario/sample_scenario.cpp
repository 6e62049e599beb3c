#include "scenario/sample_scenario.h"

#include <array>
#include <cstring>
#include <string>

#include "scenario/chk_writer.h"
#include "scenario/scenario.h"
#include "scenario/trigger.h"

namespace shrinko2 {

namespace {

// Little-endian byte builder for section bodies.
class Bytes {
public:
  Bytes& u8(std::uint32_t v) {
    data_.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Bytes& u16(std::uint32_t v) { return u8(v).u8(v >> 8); }
  Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& fill(std::size_t n, std::uint8_t v) {
    data_.insert(data_.end(), n, v);
    return *this;
  }
  const std::vector<std::uint8_t>& data() const { return data_; }

private:
  std::vector<std::uint8_t> data_;
};

void section(ChkImage& image, std::string_view id, const Bytes& body) {
  writeSection(image, id, body.data().data(), static_cast<std::uint32_t>(body.data().size()));
}

template <typename Record>
void section(ChkImage& image, std::string_view id, const std::vector<Record>& records) {
  writeSection(image, id, records.data(),
               static_cast<std::uint32_t>(records.size() * sizeof(Record)));
}

// String numbers of the sample's string table (1-based, in table order).
enum StringNumber : std::uint16_t {
  kTitle = 1,
  kDescription,
  kForce1,
  kForce2,
  kWelcome,
  kSoundName,
  kBriefingText,
  kBridge,
  kCamp,
  kAnywhere,
};

const char* const kStrings[] = {
    "Sample Valley",
    "A small two-player jungle valley made by Shrinko2.",
    "West",
    "East",
    "Welcome to the valley! Bring a marine to the bridge.",
    "staredit\\wav\\sample.wav",
    "Scout the bridge before the enemy does.",
    "Bridge",
    "Camp",
    "Anywhere",
};

enum Location : std::uint32_t { kLocationBridge = 1, kLocationCamp = 2, kLocationAnywhere = 64 };

void unit(Bytes& b, std::uint32_t instance, int x, int y, int type, int owner,
          std::uint32_t resources = 0) {
  b.u32(instance).u16(x).u16(y).u16(type).u16(0);
  b.u16(0).u16(resources ? 0x13 : 0x03);  // valid fields: owner, hit points (+ resources)
  b.u8(owner).u8(100).u8(0).u8(0).u32(resources).u16(0).u16(0).u32(0).u32(0);
}

void location(Bytes& b, int left, int top, int right, int bottom, std::uint16_t name) {
  b.u32(left).u32(top).u32(right).u32(bottom).u16(name).u16(0);
}

}  // namespace

std::vector<std::uint8_t> makeSampleScenario() {
  constexpr int kW = SampleFacts::width, kH = SampleFacts::height;
  ChkImage image;
  image.bytes.resize(256 * 1024);

  section(image, "TYPE", Bytes().u32(0x42574152));  // "RAWB": a Brood War scenario
  section(image, "VER ", Bytes().u16(SampleFacts::version));

  // Verification code: 256 seeds and 16 operations; the project's own deterministic values.
  {
    Bytes vcod;
    std::uint32_t seed = 0x5EED1234;
    for (int i = 0; i < 256; ++i) {
      seed = seed * 1103515245u + 12345u;
      vcod.u32(seed);
    }
    for (int i = 0; i < 16; ++i) vcod.u8(i % 7);
    section(image, "VCOD", vcod);
  }
  // Players 1 and 2 human, the rest inactive; 12 neutral.
  section(image, "OWNR", Bytes().u8(6).u8(6).fill(6, 0).fill(3, 0).u8(7));
  section(image, "ERA ", Bytes().u16(SampleFacts::tileset));
  section(image, "DIM ", Bytes().u16(kW).u16(kH));
  section(image, "SIDE", Bytes().u8(1).u8(2).fill(6, 5).fill(3, 7).u8(4));

  // Terrain: rows of a few tile groups (group << 4 | variation) with a river band, so the tiles
  // vary the way real terrain does.
  {
    Bytes mtxm;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        int group = 2 + (x / 16 + y / 16) % 3;
        if (y >= 30 && y < 34) group = 8;  // the river
        mtxm.u16((group << 4) | ((x * 7 + y * 3) % 16));
      }
    section(image, "MTXM", mtxm);
  }
  // Every unit type available to everyone by default.
  section(image, "PUNI", Bytes().fill(12 * 228, 1).fill(228, 1).fill(12 * 228, 1));

  {
    Bytes units;
    unit(units, 1, 8 * 32, 8 * 32, 214, 0);            // start location, player 1
    unit(units, 2, 56 * 32, 56 * 32, 214, 1);          // start location, player 2
    unit(units, 3, 12 * 32, 6 * 32, 176, 11, 1500);    // mineral fields
    unit(units, 4, 13 * 32, 6 * 32, 177, 11, 1500);
    unit(units, 5, 52 * 32, 58 * 32, 176, 11, 1500);
    unit(units, 6, 53 * 32, 58 * 32, 178, 11, 1500);
    unit(units, 7, 4 * 32, 12 * 32, 188, 11, 5000);    // vespene geyser
    unit(units, 8, 10 * 32, 10 * 32, 0, 0);            // marines of player 1
    unit(units, 9, 11 * 32, 10 * 32, 0, 0);
    section(image, "UNIT", units);
  }
  {
    Bytes doodads;
    const int sprites[][2] = {{20, 20}, {40, 22}, {24, 44}, {46, 40}};
    for (const auto& at : sprites)
      doodads.u16(274).u16(at[0] * 32).u16(at[1] * 32).u8(11).u8(0).u16(0x1000);
    section(image, "THG2", doodads);
  }
  section(image, "MASK", Bytes().fill(kW * kH, 0xFF));

  {
    StringTable table;
    table.count = static_cast<std::uint16_t>(std::size(kStrings));
    for (const char* text : kStrings) table.strings.emplace_back(text);
    writeStringTable(image, table);
  }
  section(image, "UPRP", Bytes().fill(kUprpSize, 0));
  {
    Bytes mrgn;
    for (int i = 1; i <= kMaxLocations; ++i) {
      if (i == kLocationBridge)
        location(mrgn, 30 * 32, 28 * 32, 34 * 32, 36 * 32, kBridge);
      else if (i == kLocationCamp)
        location(mrgn, 6 * 32, 6 * 32, 12 * 32, 12 * 32, kCamp);
      else if (i == kLocationAnywhere)
        location(mrgn, 0, 0, kW * 32, kH * 32, kAnywhere);
      else
        location(mrgn, 0, 0, 0, 0, 0);
    }
    section(image, "MRGN", mrgn);
  }

  {
    std::vector<TriggerRecord> triggers(SampleFacts::triggers);
    std::memset(triggers.data(), 0, triggers.size() * sizeof(TriggerRecord));
    // On start, for both players: a text message and a sound, kept for later runs.
    TriggerRecord& start = triggers[0];
    start.conditions[0].type = 22;  // always
    start.actions[0].type = 9;      // display text message
    start.actions[0].text = kWelcome;
    start.actions[0].flags = 0x04;
    start.actions[1].type = 8;      // play sound
    start.actions[1].sound = kSoundName;
    start.actions[1].time = 1200;
    start.actions[2].type = 3;      // preserve trigger
    start.players[0] = start.players[1] = 1;
    // Bring a marine to the bridge: it is moved to the camp and a new one appears there.
    TriggerRecord& bring = triggers[1];
    bring.conditions[0].type = 3;  // bring
    bring.conditions[0].group = 0;
    bring.conditions[0].location = kLocationBridge;
    bring.conditions[0].quantity = 1;
    bring.conditions[0].unitType = 0;
    bring.actions[0].type = 39;  // move unit: from location to number
    bring.actions[0].location = kLocationBridge;
    bring.actions[0].number = kLocationCamp;
    bring.actions[0].group = 0;
    bring.actions[0].modifier = 1;
    bring.actions[1].type = 44;  // create unit
    bring.actions[1].location = kLocationCamp;
    bring.actions[1].group = 0;
    bring.actions[1].modifier = 1;
    bring.players[0] = 1;
    section(image, "TRIG", triggers);

    std::vector<TriggerRecord> briefing(SampleFacts::briefings);
    std::memset(briefing.data(), 0, briefing.size() * sizeof(TriggerRecord));
    briefing[0].conditions[0].type = 13;  // mission briefing
    briefing[0].actions[0].type = 3;      // briefing text message
    briefing[0].actions[0].text = kBriefingText;
    briefing[0].actions[0].time = 4000;
    briefing[0].players[0] = briefing[0].players[1] = 1;
    section(image, "MBRF", briefing);
  }

  section(image, "SPRP", Bytes().u16(kTitle).u16(kDescription));
  // Player 1 in force 1, player 2 in force 2; force names; allies, allied victory, shared vision.
  section(image, "FORC", Bytes().u8(0).u8(1).fill(6, 0).u16(kForce1).u16(kForce2).u16(0).u16(0)
                             .u8(0x0E).u8(0x0E).u8(0).u8(0));
  {
    Bytes wav;  // the sound files the map carries, by string number
    wav.u32(kSoundName).fill(511 * 4, 0);
    section(image, "WAV ", wav);
  }
  section(image, "COLR", Bytes().u8(0).u8(1).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7));
  // Brood War settings: every "uses default" byte set, the values left zero.
  section(image, "PUPx", Bytes().fill(12 * 61 * 2 + 61 * 2, 0).fill(12 * 61, 1));
  section(image, "PTEx", Bytes().fill(12 * 44 * 2 + 44 * 2, 0).fill(12 * 44, 1));
  section(image, "UNIx", Bytes().fill(228, 1).fill(kUnixSize - 228, 0));
  section(image, "UPGx", Bytes().fill(61, 1).fill(kUpgxSize - 61, 0));
  section(image, "TECx", Bytes().fill(44, 1).fill(kTecxSize - 44, 0));

  image.bytes.resize(static_cast<std::size_t>(image.position));
  return image.bytes;
}

}  // namespace shrinko2
