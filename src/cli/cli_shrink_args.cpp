// The shrink command's arguments: the options, their checks, the settings, and which run they make.
#include "cli/cli_shrink.h"

#include "cli/cli_file_choices.h"
#include "cli/cli_suggest.h"

#include "cli/cli_common.h"
#include "cli/cli_interrupt.h"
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

// Exact, case-sensitive match on the words the --game-type option's table maps to, so
// "usemapsettings" needs no case here: that table already turns it into "ums". The empty string of
// an option not given yields nullopt, which leaves the choice open.
std::optional<GameType> parseGameType(const std::string& text) {
  if (text == "melee") return GameType::Melee;
  if (text == "ums") return GameType::UseMapSettings;
  return std::nullopt;
}

// Keeps the same contract as parseGameType. A word added to the --compat table must be added here
// too, or it would be accepted on the command line and then read as no choice at all.
std::optional<Compatibility> parseCompat(const std::string& text) {
  if (text == "starcraft") return Compatibility::StarCraft;
  if (text == "broodwar") return Compatibility::BroodWar;
  if (text == "both") return Compatibility::Both;
  return std::nullopt;
}

namespace {

// Help text only, printed in the command's footer. The numbers are written out by hand, so a
// change to the build modes has to be repeated here.
const char* const kBuildModeText =
    "Build modes (the report's \"Build mode\"): 0 melee for a version without its own melee build; 1 melee "
    "for StarCraft; 2 melee for Brood War; 4 custom game for StarCraft (version 59, 64 locations); 8 custom "
    "game for both (version 59, both settings sets); 16 custom game, version 63 (255 locations, StarCraft "
    "settings); 32 custom game for Brood War (version 205, 255 locations); 64 custom game, version 63, both "
    "settings sets; kept: the scenario was stored as it was.";

#ifdef _WIN32
// Both branches define the same name, so addShrinkCommand builds its footer without a platform
// test.
const char* const kSettingsText =
    "Settings: Shrinko2.ini beside the program, or --settings FILE; shrink reads it and never writes it.";
#else
const char* const kSettingsText =
    "Settings: $XDG_CONFIG_HOME/shrinko2/Shrinko2.ini (default ~/.config/shrinko2/Shrinko2.ini), or "
    "--settings FILE; shrink reads it and never writes it (a missing file: every setting at its default).";
#endif

}  // namespace

// Runs the cheap checks of the arguments first, then the settings, then the game data, so that a
// wrong option is reported before anything is loaded and no map is opened by a run that cannot
// finish. Each failure comes back as an exit status; nothing here ends the process.
int runShrink(const ShrinkArgs& args) {
  // Chooses by the same test as the final dispatch, so a run that fails early reports in the form
  // its caller expects: with --json, a batch still prints a summary and a single map its failure
  // document.
  auto early = [&](int status, const std::string& message) {
    return args.outDir.empty() ? singleFailure(args, status, message) : batchFailure(args, status, message);
  };
  // The two are independent flags to the parser. Without this check the later assignment below
  // would win and --auto-detect would be dropped silently.
  if (args.autoDetect && args.noAutoDetect)
    return early(kExitUsage, "--auto-detect and --no-auto-detect exclude each other");
  if (args.quiet && args.verbose) return early(kExitUsage, "--quiet and --verbose exclude each other");
  // A file an option names must be there: a listfile or settings file silently missing would
  // change what the run does without a word.
  for (const std::string& listfile : args.listfiles)
    if (std::optional<std::string> problem = unreadableOptionFile("--listfile", listfile)) return early(kExitUsage, *problem);
  // Only a file named by the option is checked. The default path may be missing, which means every
  // setting at its default.
  if (!args.settingsFile.empty())
    if (std::optional<std::string> problem = unreadableOptionFile("--settings", args.settingsFile))
      return early(kExitUsage, *problem);

  const std::string settingsPath = args.settingsFile.empty() ? defaultSettingsPath() : args.settingsFile;
  std::vector<std::string> problems;
  Settings settings = loadSettings(settingsPath, problems);
  if (!problems.empty()) {
    // The failure function prints "shrinko2: " before the message as a whole, so only the later
    // problems get the prefix here: "a" and "b" become "a\nshrinko2: b", printed as two prefixed
    // lines.
    std::string text = problems.front();
    for (std::size_t i = 1; i < problems.size(); ++i) text += "\nshrinko2: " + problems[i];
    return early(kExitUsage, text);
  }
  // Applied after loading, so the command line wins over the settings file; with neither flag the
  // file's value stands.
  if (args.autoDetect) settings.AutoDetect = 1;
  if (args.noAutoDetect) settings.AutoDetect = 0;
  // The command line's listfiles come after those of the settings file.
  std::vector<std::string> listfiles = settings.listfilePaths;
  // A settings file naming a and b with --listfile c gives a, b, c.
  listfiles.insert(listfiles.end(), args.listfiles.begin(), args.listfiles.end());
  settings.listfilePaths = listfiles;
  // The settings hold the list in two forms; both are set from the same vector so that they agree.
  settings.listfileString = joinListfiles(listfiles);
  // The save remembers its folder only for the windowed program's dialogs; the settings file is
  // never written by this command.
  settings.SaveLastDir = 0;

  // Lives in this frame, as the settings do, and the batch's threads read both by reference. That
  // holds because runBatch joins its threads before it returns, or ends the process when an
  // interrupt leaves some at work.
  GameData data;
  if (const GameDataStatus loaded = loadGameData(data); !loaded)
    return early(kExitNoGameData, gameDataAdvice(loaded.kind()));
  return args.outDir.empty() ? runSingle(args, settings, data) : runBatch(args, settings, data);
}

}  // namespace shrinko2::cli::shrink

namespace shrinko2::cli {

// The options write into the fields of a shared ShrinkArgs during parsing, which happens after
// this function has returned. The callback's copy of the pointer keeps those fields alive until
// then.
void addShrinkCommand(CLI::App& app) {
  auto args = std::make_shared<shrink::ShrinkArgs>();
  CLI::App* cmd = app.add_subcommand(
      "shrink", "Save a map smaller: shrink IN OUT, or shrink --out-dir DIR MAP... (folders give their maps)");
  cmd->footer(std::string(shrink::kBuildModeText) + "\n\n" + shrink::kSettingsText + "\n\n" + kExitStatusText);
  // Every option takes exactly one value per use and may be repeated where it collects a list:
  // "--listfile a.txt b.scx c.scx" gives one listfile and two maps.
  cmd->add_option("IN OUT", args->paths, "IN OUT, or with --out-dir the maps and folders to shrink");
  cmd->add_option("--out-dir", args->outDir, "Shrink every map given into this folder and print a summary");
  // The range applies to a given value only, so the default 0 still means one per processor. The
  // batch also caps the number by its work: --jobs 8 with three maps to shrink starts three
  // threads.
  cmd->add_option("-j,--jobs", args->jobs, "With --out-dir: maps shrunk at once (default: one per processor)")
      ->check(CLI::Range(1, 256));
  // The words the report prints ("Use Map Settings", "Brood War") are taken as they are written.
  cmd->add_option("--game-type", args->gameType, "melee or ums (\"Use Map Settings\"); default: detected")
      ->transform(choiceOf({{"melee", "melee"}, {"ums", "ums"}, {"usemapsettings", "ums"}}, {"melee", "ums"}));
  cmd->add_option("--compat", args->compat, "starcraft, broodwar or both (\"Brood War\"); default: detected")
      ->transform(choiceOf({{"starcraft", "starcraft"}, {"broodwar", "broodwar"}, {"both", "both"}},
                           {"starcraft", "broodwar", "both"}));
  cmd->add_flag("--auto-detect", args->autoDetect, "Guess the game type and compatibility from the map");
  cmd->add_flag("--no-auto-detect", args->noAutoDetect,
                "Do not guess: the game type is Use Map Settings and the compatibility the settings' "
                "Compatability, as far as the map's version allows (--game-type, --compat still choose)");
  cmd->add_flag("--replace-name", args->replaceName, "Replace Game Name with Filename");
  cmd->add_flag("--trim-terrain", args->trimTerrain, "Remove Bottom Row of Terrain");
  cmd->add_flag("--keep-sp-actions", args->keepSpActions, "Keep Single Player Actions");
  oneValueEach(cmd->add_option("--listfile", args->listfiles, "A listfile naming files of the maps (repeatable)"));
  // No table is attached, so each NAME=CHOICE reaches the arguments as typed.
  oneValueEach(cmd->add_option("--file", args->fileChoices,
                         "NAME=CHOICE for one file (NAME with \\ or /): skip, none, type1, type2, low, medium, high, "
                         "convert, keep; letter case and blanks do not count (repeatable)"));
  // Each word maps to itself, so the accepted words and the suggested ones come from one array.
  // The help texts below list them by hand and must follow a change.
  std::vector<std::pair<std::string, std::string>> sounds, others;
  for (const char* c : kSoundChoices) sounds.emplace_back(c, c);
  for (const char* c : kOtherChoices) others.emplace_back(c, c);
  cmd->add_option("--sounds", args->sounds,
                  "The choice of every sound of every map: low, medium, high (wave compression), keep (not "
                  "converted to mono), none (uncompressed); a --file choice wins for its file")
      ->transform(choiceOf(sounds, {std::begin(kSoundChoices), std::end(kSoundChoices)}));
  cmd->add_option("--others", args->others,
                  "The choice of every file that is neither the scenario nor a sound: type1, type2, none, "
                  "skip; a --file choice wins for its file")
      ->transform(choiceOf(others, {std::begin(kOtherChoices), std::end(kOtherChoices)}));
  cmd->add_flag("--no-wav-convert", args->noWavConvert, "Do not convert sounds to mono 16-bit");
  cmd->add_flag("--keep-scenario", args->keepScenario,
                "Keep the scenario as it is (stored byte for byte, recompressed); shrink only the other files "
                "(the report says \"Build mode: kept\")");
  cmd->add_flag("--drop-unknown", args->dropUnknown,
                "Save without the files that no listfile and no string of the scenario names");
  cmd->add_flag("--force-rebuild", args->forceRebuild,
                "Write the rebuilt scenario and the new map even where they are not smaller");
  cmd->add_flag("--json", args->json, "Print the result as one JSON document, whatever happens (see README)");
  // The default path appears in the help text only. The field stays empty when the option is
  // absent, and runShrink tells the two cases apart by that.
  cmd->add_option("--settings", args->settingsFile, "Settings file to read instead of " + defaultSettingsPath());
  // Refused together with --out-dir, by runBatch and not by the parser.
  cmd->add_flag("-c,--stdout", args->toStdout,
                "Write the map to standard output (never to a terminal): shrink -c IN > OUT; the report goes "
                "to standard error. IN - reads the map from standard input");
  cmd->add_flag("-n,--dry-run", args->dryRun, "Do everything but write: the report says what would be written");
  // In a batch, an existing output without this flag is skipped with a warning and does not make
  // the run fail.
  cmd->add_flag("-f,--force", args->force,
                "Replace an existing OUT (never a read-only one, never an input of the run), or write OUT under "
                "a name other than .scx/.scm");
  cmd->add_flag("-q,--quiet", args->quiet, "Print nothing but errors (and the JSON with --json)");
  cmd->add_flag("-v,--verbose", args->verbose, "Print every message of the core, and each map as it is done");
  cmd->callback([args] {
    const int status = shrink::runShrink(*args);
    // The callback returns nothing, so a failure status has to leave through exitWith; 0 simply
    // lets parsing end normally.
    if (status != 0) exitWith(status);
  });
}

}  // namespace shrinko2::cli
