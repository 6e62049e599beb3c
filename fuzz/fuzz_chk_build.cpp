// Every build mode on any scenario: the estimate always holds the build, and the built scenario
// reads back with the counts it was written with.
#include "fuzz_support.h"

#include "gamedata/game_data.h"
#include "optimiser/build_mode.h"
#include "optimiser/build_options.h"
#include "optimiser/custom_builder.h"
#include "optimiser/melee_builder.h"
#include "scenario/chk_reader.h"
#include "scenario/chk_writer.h"
#include "scenario/output_sections.h"
#include "scenario/scenario.h"
#include "scenario/trigger.h"

#include <vector>

using namespace shrinko2;

namespace {

constexpr BuildMode kModes[] = {BuildMode::MeleeAny,        BuildMode::MeleeStarCraft, BuildMode::MeleeBroodWar,
                                BuildMode::CustomStarCraft, BuildMode::CustomBoth,     BuildMode::CustomHybrid,
                                BuildMode::CustomBroodWar,  BuildMode::CustomHybridBoth};

// The game tables ride on this program as on shrinko2; without them the builds still run.
const GameData& tables() {
  static const GameData data = [] {
    GameData loaded;
    if (!loadGameData(loaded)) loaded = GameData{};
    return loaded;
  }();
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> image(data, size);
  for (const BuildMode mode : kModes) {
    Scenario scenario;
    readScenario(scenario, image);
    const bool custom = isCustomBuildMode(mode);
    if (custom) markLocationRefs(scenario);
    ChkImage out;
    // The estimate never exceeds a small multiple of the input: it counts what was read.
    const std::uint32_t estimate = estimateBuildSize(mode, scenario);
    fuzzsupport::check(estimate <= 64 * size + 200000, "estimate out of proportion to the scenario read");
    out.bytes.assign(estimate, 0);
    const std::int32_t written = custom ? buildCustomScenario(scenario, out, mode, tables(), SaveOptions{})
                                         : buildMeleeScenario(scenario, out, mode, tables(), SaveOptions{});
    if (out.stringTableTooLarge) continue;  // a table u16 offsets cannot express: refused, not cut
    if (custom && written == kBuildTooManyLocations) continue;
    fuzzsupport::check(written >= 0, "a build overflowed its estimate");
    fuzzsupport::check(static_cast<std::uint32_t>(written) <= estimate, "a build wrote past its estimate");

    const std::int32_t units = scenario.unitCount, doodads = scenario.thg2Count;
    const std::int32_t triggers = scenario.trigCount, briefings = scenario.mbrfCount;
    const std::vector<std::uint8_t> built(out.bytes.begin(), out.bytes.begin() + written);
    readScenario(scenario, built);
    fuzzsupport::check(scenario.unitCount == units && scenario.thg2Count == doodads, "units or doodads lost on read-back");
    if (custom)
      fuzzsupport::check(scenario.trigCount == triggers && scenario.mbrfCount == briefings,
                         "triggers or briefings lost on read-back");
  }
  return 0;
}
