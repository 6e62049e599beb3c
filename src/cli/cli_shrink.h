// The shrink command's parts, shared by its files: the arguments (cli_shrink_args.cpp), one map
// (cli_shrink_one.cpp), a batch of maps (cli_shrink_batch.cpp) and the reports (cli_shrink_report.cpp).
//
// shrinko2 shrink IN OUT [options]                 one map: save IN smaller as OUT, print the report
// shrinko2 shrink --out-dir DIR MAP... [options]   many maps (folders give their maps), a summary
//
// The command runs the same open and save as the windowed program, with the paths and the answers
// to the questions taken from the arguments; every notice of the outcome is turned into a warning
// line or, for a failure, into one line and an exit status.
//
// Nothing the user has is lost: an existing OUT is replaced only with --force (a read-only one
// never), an OUT that is a symbolic link is written through to its target, --out-dir never writes
// over an input of the run nor over an existing file, and Ctrl-C removes this run's temporary
// files before the program ends.
#pragma once

#include "cli/cli_interrupt.h"
#include "map/save_map.h"
#include "map/shrink_job.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace shrinko2::cli::shrink {

namespace fs = std::filesystem;

struct ShrinkArgs {
  std::vector<std::string> paths;  // IN OUT, or with --out-dir every map or folder
  std::string outDir;
  std::string gameType;       // "", "melee", "ums"
  std::string compat;         // "", "starcraft", "broodwar", "both"
  bool autoDetect = false;
  bool noAutoDetect = false;
  bool replaceName = false;
  bool trimTerrain = false;
  bool keepSpActions = false;
  std::vector<std::string> listfiles;
  std::vector<std::string> fileChoices;  // NAME=CHOICE
  std::string sounds;         // "", or the choice of every sound: low, medium, high, keep, none
  std::string others;         // "", or the choice of every other file: type1, type2, none, skip
  bool toStdout = false;      // -c/--stdout, or OUT "-": the map goes to standard output
  bool dryRun = false;        // -n/--dry-run: everything but the write
  bool noWavConvert = false;
  bool keepScenario = false;
  bool dropUnknown = false;
  bool forceRebuild = false;
  bool json = false;
  std::string settingsFile;
  bool force = false;
  int jobs = 0;  // 0: one per processor
  // Not an option: the threads each file's sectors are compressed on (0: one per processor). The
  // batch gives each map its share.
  unsigned sectorThreads = 0;
  bool quiet = false;
  bool verbose = false;
};

struct MapResult {
  std::string input;
  std::string output;
  int status = kExitOk;
  std::string failure;               // one line, empty on success
  std::vector<std::string> warnings;
  std::vector<std::string> messages;  // every message the core showed (for --verbose)
  SaveOutcome outcome;
  std::uint32_t before = 0;
  std::uint32_t after = 0;
  GameType gameType = GameType::Melee;
  Compatibility compatibility = Compatibility::StarCraft;
  int openedVersion = 0;
  int buildMode = -1;
  bool detected = false;             // game type and compatibility guessed from the map
  bool detailsUnknown = false;       // saved, but the run was stopped before the map reported
  nlohmann::ordered_json json;       // a batch's entry for the map (see batchEntry)
  bool copiedInput = false;           // --out-dir: the new map was not smaller, the input was copied
  bool skipped = false;               // --out-dir: the output exists and --force was not given
  // A saved map's files as the JSON report lists them (filesJson), and the files no name reached
  // that the open left out.
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  std::vector<UnknownFile> droppedUnknown;
};

// The failure of a map an interrupt kept from starting.
inline constexpr const char* kNotStartedText = "not started: the run was interrupted";

// --- arguments (cli_shrink_args.cpp) -----------------------------------------------------------

std::optional<GameType> parseGameType(const std::string& text);
std::optional<Compatibility> parseCompat(const std::string& text);

// Checks the options, loads the settings and game data, and runs one map or a batch.
int runShrink(const ShrinkArgs& args);

// --- one map (cli_shrink_one.cpp) --------------------------------------------------------------

std::string lowered(std::string text);
bool hasExtension(const std::string& path, std::initializer_list<const char*> extensions);

// Opens, chooses and saves one map with `settings` (the file's, as the arguments changed them);
// the map and its choices are values of the call, each map starting from the settings' defaults.
// With `savedAt` the map is written there instead of to `output`, which is only checked (a dry
// run, standard output).
MapResult shrinkOne(const std::string& input, const std::string& output, const ShrinkArgs& args,
                    const Settings& settings, const GameData& data, const std::string& savedAt = "");

// --out-dir keeps the smaller of the two: an archive input whose new map is not smaller is copied
// as it is (a bare scenario cannot be: the output must be an archive).
// The copy is made as every file is (common/safe_write.h) and replaces only the new map this run
// wrote, so a failed copy leaves the new map.
void keepSmaller(MapResult& r, const ShrinkArgs& args);

// A run of one map that ends before the map: the message, and with --json the failure document.
int singleFailure(const ShrinkArgs& args, int status, const std::string& message);

int runSingle(const ShrinkArgs& args, const Settings& settings, const GameData& data);

// --- many maps (cli_shrink_batch.cpp) ----------------------------------------------------------

// A path as a key that two spellings of one place share (the path itself when it cannot be
// normalised).
std::string placeKey(const std::string& path);

// A run that ends before any map: the message, and with --json a summary that says so.
int batchFailure(const ShrinkArgs& args, int status, const std::string& message,
                 const std::vector<std::string>& warnings = {});

// The maps of --out-dir, --jobs of them at once on threads of this process (see
// cli_shrink_batch.cpp), and their summary.
int runBatch(const ShrinkArgs& args, const Settings& settings, const GameData& data);

// --- reports (cli_shrink_report.cpp) -----------------------------------------------------------

// JSON text that survives any file name: bytes that are not UTF-8 become U+FFFD.
std::string jsonText(const nlohmann::ordered_json& j);

nlohmann::ordered_json resultJson(const MapResult& r);

// Every file of a saved map's table with its choices and sizes, as the JSON report lists them.
nlohmann::ordered_json filesJson(const FileTable& table);

// The single-map report: what was chosen and where it went, then the statistics table.
void printReport(const MapResult& r, std::ostream& out);

void drawProgress(std::size_t done, std::size_t total, const std::string& name);

// The batch JSON entry of one map: its `json` when the map reported one (resultJson without the
// file list), or the same fields made here.
nlohmann::ordered_json batchEntry(const MapResult& r);

// `interrupted`: the run was stopped; a last line says what became of its maps.
void printSummaryText(const std::vector<MapResult>& results, const fs::path& outDir, bool interrupted);

// `warnings`: of the run as a whole (folders that could not be searched); the key is there only
// when there are some.
void printSummaryJson(const std::vector<MapResult>& results, const std::string& error,
                      const std::vector<std::string>& warnings = {});

}  // namespace shrinko2::cli::shrink
