// shrinko2 chk rebuild IN.chk OUT.chk --mode N [--del-name] [--trim-mtxm] [--del-sp-acts]
//
// Reads a bare scenario, rebuilds it for the given BuildMode into an image of the estimated
// size, writes the image and prints both sizes:
//
//   estimate: <bytes allocated for the image>
//   written: <bytes of the rebuilt scenario>
//
// Modes 0, 1, 2 are melee builds; 4, 8, 16, 32, 64 custom-game builds, which keep the locations
// the triggers name (marked on the scenario as read).
//
// Exit code 0 on success; 1 when the input cannot be read, the mode is not one this program
// builds, the builder ran out of room, the triggers name more locations than the mode's location
// table holds, or the output cannot be written (no output is left then).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gamedata/game_data.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "common/safe_write.h"
#include "common/utf8_path.h"
#include "map/save_map.h"
#include "optimiser/build_options.h"
#include "optimiser/custom_builder.h"
#include "optimiser/melee_builder.h"
#include "scenario/chk_reader.h"
#include "scenario/chk_writer.h"
#include "scenario/output_sections.h"
#include "scenario/scenario.h"
#include "scenario/trigger.h"

namespace shrinko2::cli {
namespace {

// One row per BuildMode this command builds. needsGameData: the builder reads the unit tables,
// without which it would strip unit properties it cannot judge; the melee builder only uses the
// tileset tables, and builds a valid (if less uniform) terrain without them.
struct ModeEntry {
  BuildMode mode;
  std::int32_t (*build)(Scenario& scenario, ChkImage& image, BuildMode mode, const GameData& data,
                        const SaveOptions& options);
  bool needsGameData;
};

// The custom-game builder needs the locations the triggers name marked on the scenario it builds.
std::int32_t buildCustom(Scenario& scenario, ChkImage& image, BuildMode mode, const GameData& data,
                         const SaveOptions& options) {
  if (scenario.locationRefCount == 0) markLocationRefs(scenario);
  return buildCustomScenario(scenario, image, mode, data, options);
}

constexpr ModeEntry kModes[] = {
    {BuildMode::MeleeAny, buildMeleeScenario, false},
    {BuildMode::MeleeStarCraft, buildMeleeScenario, false},
    {BuildMode::MeleeBroodWar, buildMeleeScenario, false},
    {BuildMode::CustomStarCraft, buildCustom, true},
    {BuildMode::CustomBoth, buildCustom, true},
    {BuildMode::CustomHybrid, buildCustom, true},
    {BuildMode::CustomBroodWar, buildCustom, true},
    {BuildMode::CustomHybridBoth, buildCustom, true},
};

// The --mode number as a build this command makes: none for any other number.
const ModeEntry* findMode(int number) {
  for (const ModeEntry& entry : kModes) {
    if (buildModeNumber(entry.mode) == number) return &entry;
  }
  return nullptr;
}

struct RebuildArgs {
  std::string input;
  std::string output;
  int mode = -1;
  std::string gameData;  // data archive; empty: the program's own
  bool delName = false;
  bool trimMtxm = false;
  bool delSpActs = false;
  bool force = false;
};

int runRebuild(const RebuildArgs& args) {
  const ModeEntry* entry = findMode(args.mode);
  if (entry == nullptr) {
    std::cerr << "shrinko2: mode " << args.mode << " is not a build mode this program makes\n";
    return 1;
  }

  if (namesSameFile(args.output, args.input)) {
    std::cerr << "shrinko2: not written: " << args.output << " is the scenario it reads\n";
    return 1;
  }
  if (std::optional<std::string> refusal = outputRefusal(args.output, args.force)) {
    std::cerr << "shrinko2: not written: " << *refusal << '\n';
    return 1;
  }
  const std::vector<std::uint8_t> input = readScenarioFileOrFail(args.input);

  GameData data;
  const GameDataStatus loaded = args.gameData.empty() ? loadGameData(data) : loadGameDataFrom(args.gameData, data);
  if (!loaded) {
    const int code = static_cast<int>(loaded.kind());
    if (entry->needsGameData) {
      std::cerr << "shrinko2: the game data could not be loaded (code " << code << ")\n";
      return 1;
    }
    data = GameData{};  // nothing half-loaded: no tile is substituted
    std::cerr << "shrinko2: warning: the game data could not be loaded (code " << code
              << "); terrain tiles are not substituted\n";
  }

  SaveOptions options;
  options.DelName = args.delName ? 1 : 0;
  options.TrimMTXM = args.trimMtxm ? 1 : 0;
  options.DelSPActs = args.delSpActs ? 1 : 0;

  Scenario scenario;
  readScenario(scenario, input);
  ChkImage image;
  const std::uint32_t estimate = estimateBuildSize(entry->mode, scenario);
  image.bytes.resize(estimate);
  const std::int32_t written = entry->build(scenario, image, entry->mode, data, options);
  std::cout << "estimate: " << estimate << '\n';
  if (written == kBuildTooManyLocations) {
    std::cerr << "shrinko2: the triggers name more locations than the 64-location table of mode "
              << args.mode << " holds; nothing written\n";
    return 1;
  }
  if (written < 0 || image.overflow) {
    std::cerr << "shrinko2: the rebuilt scenario does not fit the estimated "
              << estimate << " bytes" << (image.stringTableTooLarge ? " (string table too large)" : "")
              << "; nothing written\n";
    return 1;
  }
  if (Status saved = writeFileSafely(pathFromUtf8(args.output), std::span(image.bytes.data(), static_cast<std::size_t>(written)),
                                     args.force ? WriteMode::Replace : WriteMode::New);
      !saved) {
    std::cerr << "shrinko2: " << saved.message() << '\n';
    return 1;
  }
  std::cout << "written: " << written << '\n';
  return 0;
}

}  // namespace

void addChkRebuildCommand(CLI::App& chk) {
  auto args = std::make_shared<RebuildArgs>();
  CLI::App* cmd = chk.add_subcommand("rebuild", "Rebuild a bare scenario for one build mode");
  cmd->add_option("input", args->input, "Scenario file to read (.chk)")->required();
  cmd->add_option("output", args->output, "Scenario file to write")->required();
  cmd->add_option("--mode", args->mode, "BuildMode: 0, 1, 2 melee; 4, 8, 16, 32, 64 custom game")->required();
  cmd->add_flag("--del-name", args->delName, "Replace Game Name with Filename");
  cmd->add_flag("--trim-mtxm", args->trimMtxm, "Remove Bottom Row of Terrain");
  cmd->add_flag("--del-sp-acts", args->delSpActs, "Remove Single Player Actions");
  cmd->add_flag("-f,--force", args->force, "Replace OUT when it exists (never a read-only one)");
  cmd->add_option("--game-data", args->gameData,
                  "Data archive holding the game tables (default: the program's own)");
  cmd->callback([args] {
    const int code = runRebuild(*args);
    if (code != 0) throw CLI::RuntimeError(code);
  });
}

}  // namespace shrinko2::cli
