// shrinko2 chk detect IN.chk [--no-auto] [--json]
//
// Opens a bare scenario the way opening a map does: reads it, records the opened version, guesses
// the game type and compatibility (unless --no-auto, which stands for the "AutoDetect" setting
// turned off) and applies the choice rules, starting from the settings file's defaults (Use Map
// Settings, Both). Prints the result, which compatibilities the rules allow, and the BuildMode a
// save would use for every game type and compatibility choice.
//
// Exit code 0 on success, 1 when the file cannot be read.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "map/shrink_job.h"
#include "optimiser/build_mode.h"
#include "optimiser/detection.h"
#include "scenario/chk_reader.h"
#include "scenario/scenario.h"
#include "scenario/trigger.h"

namespace shrinko2::cli {
namespace {

struct DetectArgs {
  std::string input;
  bool noAuto = false;
  bool json = false;
};

// The choices as the window and the report name them ("Melee", "Brood War", ...).
const char* choiceTitle(GameType gameType) { return gameTypeTitle(gameType); }
const char* choiceTitle(Compatibility compatibility) { return compatTitle(compatibility); }

// One row of the choice table: a game type and a compatibility, whether the rules allow that
// compatibility with that game type, and the BuildMode a save would use.
struct Choice {
  GameType gameType;
  Compatibility compatibility;
  bool allowed;
  BuildMode buildMode;
};

std::vector<Choice> choiceTable(const GameChoices& detected, const Scenario& scenario) {
  std::vector<Choice> rows;
  for (GameType gameType : {GameType::Melee, GameType::UseMapSettings}) {
    // The rules as they would stand after the user picked this game type.
    GameChoices picked = detected;
    picked.gameType = gameType;
    applyChoiceRules(picked);
    const auto allowed = picked.allowed;
    for (Compatibility compatibility : kCompatibilities)
      rows.push_back({gameType, compatibility, allowed[compatibilityIndex(compatibility)],
                      chooseBuildMode(gameType, compatibility, detected.openedVersion, scenario.locationRefCount)});
  }
  return rows;
}

std::string modeText(BuildMode mode) {
  return mode == BuildMode::None ? "none (the save is refused)" : std::to_string(buildModeNumber(mode));
}

int runDetect(const DetectArgs& args) {
  const std::vector<std::uint8_t> bytes = readScenarioFileOrFail(args.input);
  // The same refusal as shrink's: no build is offered for a scenario no map can be made of.
  std::vector<SectionReport> walk;
  Scenario scenario;
  readScenario(scenario, bytes, &walk);
  if (std::optional<std::string> lacks = scenarioLacks(missingRequiredSections(walk))) {
    std::cerr << "shrinko2: cannot read " << args.input << ": " << *lacks << '\n';
    if (args.json)
      std::cout << nlohmann::ordered_json{{"file", args.input}, {"error", *lacks}}.dump(
                       2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                << '\n';
    return 1;
  }
  GameChoices gameChoices;
  detectGameType(scenario, gameChoices, !args.noAuto);
  gameChoices.eudTriggers = gameChoices.eudTriggers || hasEudTriggers(bytes, walk);
  // With detection off nothing was marked yet; a save of a Use Map Settings choice marks before it
  // picks its mode, so the modes below count the references as that save would.
  if (scenario.locationRefCount == 0) markLocationRefs(scenario);
  const std::vector<Choice> table = choiceTable(gameChoices, scenario);
  const BuildMode buildMode = chooseBuildMode(gameChoices.gameType, gameChoices.compatibility,
                                              gameChoices.openedVersion, scenario.locationRefCount);

  if (args.json) {
    nlohmann::ordered_json allowed = nlohmann::ordered_json::array();
    for (Compatibility c : kCompatibilities)
      if (gameChoices.allowed[compatibilityIndex(c)]) allowed.push_back(choiceTitle(c));
    nlohmann::ordered_json choices = nlohmann::ordered_json::array();
    for (const Choice& row : table)
      choices.push_back({{"gameType", numberOf(row.gameType)},
                         {"compatibility", numberOf(row.compatibility)},
                         {"allowed", row.allowed},
                         {"buildMode", row.buildMode == BuildMode::None ? nlohmann::ordered_json()
                                                                         : nlohmann::ordered_json(buildModeNumber(row.buildMode))}});
    const nlohmann::ordered_json out = {
        {"file", args.input},
        {"autoDetect", !args.noAuto},
        {"openedVersion", gameChoices.openedVersion},
        {"playerUnits", countPlayerUnits(scenario)},
        {"locationRefCount", scenario.locationRefCount},
        {"triggers", scenario.trigCount},
        {"eudTriggers", gameChoices.eudTriggers},
        {"broodWarTileset", gameChoices.broodWarTileset},
        {"gameType", numberOf(gameChoices.gameType)},
        {"gameTypeName", choiceTitle(gameChoices.gameType)},
        {"compatibility", numberOf(gameChoices.compatibility)},
        {"compatibilityName", choiceTitle(gameChoices.compatibility)},
        {"allowed", allowed},
        {"buildMode", buildMode == BuildMode::None ? nlohmann::ordered_json() : nlohmann::ordered_json(buildModeNumber(buildMode))},
        {"choices", choices}};
    std::cout << out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    return 0;
  }

  std::cout << "file: " << args.input << '\n'
            << "detection: " << (args.noAuto ? "off" : "on") << '\n'
            << "openedVersion: " << gameChoices.openedVersion << '\n'
            << "player units: " << countPlayerUnits(scenario) << '\n'
            << "location references: " << scenario.locationRefCount << '\n'
            << "triggers: " << scenario.trigCount << '\n'
            << "EUD triggers: " << (gameChoices.eudTriggers ? "yes (a save keeps the scenario as it is)" : "no") << '\n'
            << "Brood War tileset: " << (gameChoices.broodWarTileset ? "yes (only Brood War is allowed)" : "no") << '\n'
            << "GameType: " << numberOf(gameChoices.gameType) << " (" << choiceTitle(gameChoices.gameType) << ")\n"
            << "Compatibility: " << numberOf(gameChoices.compatibility) << " ("
            << choiceTitle(gameChoices.compatibility) << ")\n"
            << "allowed:";
  for (Compatibility c : kCompatibilities)
    if (gameChoices.allowed[compatibilityIndex(c)]) std::cout << ' ' << '"' << choiceTitle(c) << '"';
  std::cout << '\n' << "BuildMode: " << modeText(buildMode) << '\n' << "choices:\n";
  for (const Choice& row : table)
    std::cout << "  " << choiceTitle(row.gameType) << ", " << choiceTitle(row.compatibility) << ": "
              << modeText(row.buildMode) << (row.allowed ? "" : " (not allowed)") << '\n';
  return 0;
}

}  // namespace

void addChkDetectCommand(CLI::App& chk) {
  auto args = std::make_shared<DetectArgs>();
  CLI::App* cmd = chk.add_subcommand("detect", "Guess the game type and compatibility of a bare scenario");
  cmd->add_option("input", args->input, "Scenario file to read (.chk)")->required();
  cmd->add_flag("--no-auto", args->noAuto, "Detection off (as with the AutoDetect setting off)");
  cmd->add_flag("--json", args->json, "Print JSON");
  cmd->callback([args] {
    const int code = runDetect(*args);
    if (code != 0) throw CLI::RuntimeError(code);
  });
}

}  // namespace shrinko2::cli
