// The shrink command's arguments: the options, their checks, the settings, and which run they make.
#include "cli/cli_shrink.h"

#include "cli/cli_common.h"
#include "cli/cli_desktop.h"
#include "cli/cli_workers.h"
#include "cli/commands.h"

#include "common/safe_write.h"
#include "common/utf8_path.h"

#include "gamedata/game_data.h"
#include "map/map_files.h"
#include "map/save_map.h"
#include "mpq/reader.h"
#include "optimiser/build_mode.h"
#include "optimiser/build_options.h"
#include "optimiser/detection.h"
#include "scenario/required_sections.h"
#include "settings/settings.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace shrinko2::cli::shrink {

std::optional<int> parseGameType(const std::string& text) {
  if (text == "melee") return kGameMelee;
  if (text == "ums") return kGameUseMapSettings;
  return std::nullopt;
}

std::optional<int> parseCompat(const std::string& text) {
  if (text == "starcraft") return kCompatStarCraft;
  if (text == "broodwar") return kCompatBroodWar;
  if (text == "both") return kCompatBoth;
  return std::nullopt;
}

int runShrink(const ShrinkArgs& args, const CLI::App& cmd) {
  auto early = [&](int status, const std::string& message) {
    return args.outDir.empty() ? singleFailure(args, status, message) : batchFailure(args, status, message);
  };
  if (args.autoDetect && args.noAutoDetect)
    return early(kExitUsage, "--auto-detect and --no-auto-detect exclude each other");
  if (args.quiet && args.verbose) return early(kExitUsage, "--quiet and --verbose exclude each other");
  // A file an option names must be there: a listfile or settings file silently missing would
  // change what the run does without a word.
  for (const std::string& listfile : args.listfiles)
    if (std::optional<std::string> problem = unreadableOptionFile("--listfile", listfile)) return early(kExitUsage, *problem);
  if (!args.settingsFile.empty())
    if (std::optional<std::string> problem = unreadableOptionFile("--settings", args.settingsFile))
      return early(kExitUsage, *problem);

  iniPath = args.settingsFile.empty() ? defaultSettingsPath() : args.settingsFile;
  if (const std::vector<std::string> problems = loadSettings(); !problems.empty()) {
    std::string text = problems.front();
    for (std::size_t i = 1; i < problems.size(); ++i) text += "\nshrinko2: " + problems[i];
    return early(kExitUsage, text);
  }
  if (args.autoDetect) settings.AutoDetect = 1;
  if (args.noAutoDetect) settings.AutoDetect = 0;
  // The command line's listfiles come after those of the settings file.
  std::vector<std::string> listfiles = settings.listfilePaths;
  listfiles.insert(listfiles.end(), args.listfiles.begin(), args.listfiles.end());
  settings.listfilePaths = listfiles;
  settings.listfileString = joinListfiles(listfiles);
  // The save remembers its folder only for the windowed program's dialogs; the settings file is
  // never written by this command.
  settings.SaveLastDir = 0;

  if (const int loaded = loadGameData(); loaded != 0) return early(kExitNoGameData, gameDataAdvice(loaded));
  if (args.worker) {
    if (!args.paths.empty() || !args.outDir.empty()) return early(kExitUsage, "--worker takes its maps on standard input");
    return runWorker(args);
  }
  return args.outDir.empty() ? runSingle(args) : runBatch(args, cmd);
}

}  // namespace shrinko2::cli::shrink

namespace shrinko2::cli {

void addShrinkCommand(CLI::App& app) {
  auto args = std::make_shared<shrink::ShrinkArgs>();
  CLI::App* cmd = app.add_subcommand(
      "shrink", "Save a map smaller: shrink IN OUT, or shrink --out-dir DIR MAP... (folders give their maps)");
  cmd->footer(kExitStatusText);
  // Every option takes exactly one value per use and may be repeated where it collects a list:
  // "--listfile a.txt b.scx c.scx" gives one listfile and two maps.
  cmd->add_option("IN OUT", args->paths, "IN OUT, or with --out-dir the maps and folders to shrink");
  cmd->add_option("--out-dir", args->outDir, "Shrink every map given into this folder and print a summary");
  cmd->add_option("-j,--jobs", args->jobs, "With --out-dir: maps shrunk at once (default: one per processor)")
      ->check(CLI::Range(1, 256));
  cmd->add_option("--game-type", args->gameType, "melee or ums (default: detected, or the settings' default)")
      ->transform(CLI::IsMember({"melee", "ums"}, CLI::ignore_case, CLI::ignore_space));
  cmd->add_option("--compat", args->compat, "starcraft, broodwar or both")
      ->transform(CLI::IsMember({"starcraft", "broodwar", "both"}, CLI::ignore_case, CLI::ignore_space));
  cmd->add_flag("--auto-detect", args->autoDetect, "Guess the game type and compatibility from the map");
  cmd->add_flag("--no-auto-detect", args->noAutoDetect, "Do not guess: use the settings' defaults");
  cmd->add_flag("--replace-name", args->replaceName, "Replace Game Name with Filename");
  cmd->add_flag("--trim-terrain", args->trimTerrain, "Remove Bottom Row of Terrain");
  cmd->add_flag("--keep-sp-actions", args->keepSpActions, "Keep Single Player Actions");
  oneValueEach(cmd->add_option("--listfile", args->listfiles, "A listfile naming files of the maps (repeatable)"));
  oneValueEach(cmd->add_option("--file", args->fileChoices,
                         "NAME=CHOICE for one file (NAME with \\ or /): skip, none, type1, type2, low, medium, high, "
                         "convert, keep; letter case and blanks do not count (repeatable)"));
  cmd->add_flag("--no-wav-convert", args->noWavConvert, "Do not convert sounds to mono 16-bit");
  cmd->add_flag("--keep-scenario", args->keepScenario,
                "Keep the scenario as it is (stored byte for byte, recompressed); shrink only the other files");
  cmd->add_flag("--drop-unknown", args->dropUnknown,
                "Save without the files that no listfile and no string of the scenario names");
  cmd->add_flag("--force-rebuild", args->forceRebuild,
                "Write the rebuilt scenario and the new map even where they are not smaller");
  cmd->add_flag("--json", args->json, "Print the result as one JSON document, whatever happens (see README)");
  cmd->add_option("--settings", args->settingsFile, "Settings file to read instead of Shrinko2.ini beside the program");
  cmd->add_flag("-f,--force", args->force,
                "Replace an existing OUT (never a read-only one), or write OUT under a name other than .scx/.scm");
  cmd->add_flag("-q,--quiet", args->quiet, "Print nothing but errors (and the JSON with --json)");
  cmd->add_flag("-v,--verbose", args->verbose, "Print every message of the core, and each map as it is done");
  // How an --out-dir run starts its workers; not for users (hidden from the help).
  cmd->add_flag("--worker", args->worker, "")->group("");
  cmd->callback([args, cmd] {
    const int status = shrink::runShrink(*args, *cmd);
    if (status != 0) exitWith(status);
  });
}

}  // namespace shrinko2::cli
