// shrinko2 shrink IN OUT [options]                 one map: save IN smaller as OUT, print the report
// shrinko2 shrink --out-dir DIR MAP... [options]   many maps (folders give their maps), a summary
//
// The command runs the same open and save commands as the windowed program: the command line's
// desktop answers the open and save dialogs from the arguments, and every message the core
// shows is turned into a warning line or, for a failure, into one line and an exit status.
//
// Nothing the user has is lost: an existing OUT is replaced only with --force (a read-only one
// never), an OUT that is a symbolic link is written through to its target, --out-dir never writes
// over an input of the run nor over an existing file, and Ctrl-C removes this run's temporary
// files before the program ends.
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

namespace shrinko2::cli {
namespace {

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
  bool noWavConvert = false;
  bool keepScenario = false;
  bool dropUnknown = false;
  bool forceRebuild = false;
  bool json = false;
  std::string settingsFile;
  bool force = false;
  int jobs = 0;  // 0: one per processor
  bool quiet = false;
  bool verbose = false;
  bool worker = false;  // a worker of an --out-dir run (see cli_workers.h)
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
  bool detailsUnknown = false;       // saved by a worker that was stopped before it reported
  nlohmann::ordered_json json;       // the whole result as JSON (also what a worker printed)
  bool copiedInput = false;           // --out-dir: the new map was not smaller, the input was copied
};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string text) {
  for (char& c : text) c = lower(c);
  return text;
}

bool hasExtension(const std::string& path, std::initializer_list<const char*> extensions) {
  const std::string ext = lowered(fs::path(path).extension().string());
  return std::any_of(extensions.begin(), extensions.end(), [&](const char* e) { return ext == e; });
}

// JSON text that survives any file name: bytes that are not UTF-8 become U+FFFD.
std::string jsonText(const nlohmann::ordered_json& j) {
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<GameType> parseGameType(const std::string& text) {
  if (text == "melee") return GameType::Melee;
  if (text == "ums") return GameType::UseMapSettings;
  return std::nullopt;
}

std::optional<Compatibility> parseCompat(const std::string& text) {
  if (text == "starcraft") return Compatibility::StarCraft;
  if (text == "broodwar") return Compatibility::BroodWar;
  if (text == "both") return Compatibility::Both;
  return std::nullopt;
}

// Opens, chooses and saves one map. The process-wide state (table, scenario, choices) is the
// windowed program's; each map starts from the settings' defaults.
MapResult shrinkOne(const std::string& input, const std::string& output, const ShrinkArgs& args, const GameData& data) {
  MapResult result;
  result.input = input;
  result.output = output;
  CliDesktop ui(nullptr);  // messages recorded, printed here as warnings or one failure line
  ScopedDesktop installed(ui);

  auto failWith = [&](int status, std::string line) {
    result.status = status;
    result.failure = std::move(line);
    for (const Message& m : ui.messages()) result.messages.push_back(CliDesktop::formatLine(m));
    return result;
  };

  gameChoices.gameType = gameTypeFromNumber(settings.GameType);
  gameChoices.compatibility = compatibilityFromNumber(settings.Compatability);
  saveOptions.DelName = settings.DelName;
  saveOptions.TrimMTXM = settings.TrimMTXM;
  saveOptions.DelSPActs = settings.DelSPActs;
  if (args.replaceName) saveOptions.DelName = 1;
  if (args.trimTerrain) saveOptions.TrimMTXM = 1;
  if (args.keepSpActions) saveOptions.DelSPActs = 0;

  const bool bare = isBareScenarioPath(input);
  if (Status problem = inputProblem(input); !problem)
    return failWith(kExitUnreadable, "cannot read " + input + ": " + problem.message());
  if (namesSameFile(output, input))
    return failWith(kExitSameFile, input + ": the output names the input map; choose another output file");
  if (std::optional<std::string> refusal = outputRefusal(output, args.force))
    return failWith(kExitWriteFailed, "not saved: " + *refusal);
  if (!args.force && !hasExtension(output, {".scx", ".scm"}))
    return failWith(kExitUsage, "not saved: " + output +
                                    " does not end in .scx or .scm, but shrink writes a map archive "
                                    "(give --force to write it under this name anyway)");

  // Where no rebuild exists the command line keeps the scenario by itself (with a warning);
  // files no name reaches are left out only when asked.
  ui.answerQuestions(QuestionId::KeepScenario, true);
  ui.answerQuestions(QuestionId::DropUnknownFiles, args.dropUnknown);
  ui.answerQuestions(QuestionId::ReplaceExisting, args.force);
  ui.answerNextOpen(input, bare ? 1 : 0);
  if (!openMapCommand()) {
    if (!unknownFiles.empty())
      return failWith(kExitUnknownFiles,
                      unknownFilesFailure(input,
                          "To keep them, name them in a listfile (--listfile FILE) and give each a choice "
                          "(--file NAME=type2, say): a file that is neither the scenario nor a sound is left out "
                          "by default (the \"other\" setting, skip). To save the map without them, give "
                          "--drop-unknown"));
    return failWith(kExitUnreadable, "cannot read " + input + ": " + unreadableReason(input, bare));
  }
  if (Status problem = scenarioProblem(bare); !problem)
    return failWith(kExitUnreadable, "cannot read " + input + ": " + problem.message());
  result.before = mapTotalSize;
  result.openedVersion = gameChoices.openedVersion;
  result.detected = settings.AutoDetect != 0;
  // No scenario with a version could be read (its file is unreadable, or absent): nothing to save.
  if (gameChoices.openedVersion == 0)
    return failWith(kExitUnreadable, input + ": the map's scenario cannot be read (no \"VER \" section was read)");

  // Explicit choices win over detection; a compatibility that does not suit the map's version
  // is refused rather than silently replaced.
  if (!args.gameType.empty()) {
    gameChoices.gameType = *parseGameType(args.gameType);
    result.detected = false;
  }
  if (!args.compat.empty()) gameChoices.compatibility = *parseCompat(args.compat);
  applyChoiceRules();
  result.gameType = gameChoices.gameType;
  if (!args.compat.empty() && gameChoices.compatibility != *parseCompat(args.compat))
    return failWith(kExitRefused, input + ": version " + std::to_string(gameChoices.openedVersion) +
                                      " cannot be saved as " + gameTypeName(gameChoices.gameType) + " for " +
                                      args.compat);
  result.compatibility = gameChoices.compatibility;

  if (args.noWavConvert)
    for (MapFile& file : fileTable.entries)
      if (file.saveFlags & kSaveSound) file.waveConvert = kWaveKeep;
  if (Status problem = applyFileChoices(args.fileChoices); !problem)
    return failWith(kExitUsage, input + ": " + problem.message());

  const std::size_t openMessages = ui.messages().size();
  ui.answerNextSave(output);
  result.outcome = saveMapCommand(data, SaveOverrides{args.keepScenario, args.forceRebuild});
  const SaveOutcome& o = result.outcome;
  result.buildMode = buildModeNumber(o.buildMode);
  for (std::size_t i = 0; i < ui.messages().size(); ++i) {
    if (i >= openMessages && o.result != SaveResult::Saved) continue;  // said in the failure line
    result.warnings.push_back(CliDesktop::formatLine(ui.messages()[i]));
  }
  if (const JobFailure failure = saveFailure(input, o); failure.status != kExitOk)
    return failWith(failure.status, failure.line);
  result.after = o.newArchiveSize;
  return result;
}

// --out-dir keeps the smaller of the two: an archive input whose new map is not smaller is copied
// as it is (a bare scenario cannot be: the output must be an archive).
// The copy is made as every file is (common/safe_write.h) and replaces only the new map this run
// wrote, so a failed copy leaves the new map.
void keepSmaller(MapResult& r, const ShrinkArgs& args) {
  if (r.status != kExitOk || r.detailsUnknown || r.after < r.before || args.forceRebuild || isBareScenarioPath(r.input))
    return;
  const InputFile input = readInputFile(r.input, kMaxMapFileSize);
  std::string error = input.problem.empty() ? std::string() : "cannot read " + r.input + ": " + input.problem;
  if (error.empty()) error = writeFileSafely(pathFromUtf8(r.output), input.bytes, WriteMode::Replace).message();
  if (!error.empty()) {
    r.warnings.push_back("shrinko2: Warning!: could not copy " + r.input + " over the larger new map: " + error);
    return;
  }
  r.copiedInput = true;
  r.after = r.before;
  r.warnings.push_back("shrinko2: Warning!: the new map was not smaller; " + r.output +
                       " is a copy of the input (--force-rebuild keeps the new map)");
}

nlohmann::ordered_json resultJson(const MapResult& r) {
  nlohmann::ordered_json j;
  j["input"] = r.input;
  j["output"] = r.output;
  j["ok"] = r.status == kExitOk;
  j["status"] = r.status;
  if (r.status != kExitOk) {
    j["error"] = r.failure;
    j["warnings"] = r.warnings;
    return j;
  }
  j["openedVersion"] = r.openedVersion;
  j["gameType"] = gameTypeName(r.gameType);
  j["compatibility"] = compatName(r.compatibility);
  j["buildMode"] = r.buildMode;
  j["mapSize"] = r.before;
  j["newArchiveSize"] = r.after;
  j["ratio"] = r.before ? static_cast<double>(r.after) * 100.0 / r.before : 0.0;
  j["scenario"] = r.outcome.scenarioKept == ScenarioKept::No ? "rebuilt" : "kept";
  if (r.outcome.scenarioKept != ScenarioKept::No) j["scenarioKept"] = scenarioKeptText(r.outcome.scenarioKept);
  j["notSmaller"] = r.outcome.notSmaller;
  nlohmann::ordered_json dropped = nlohmann::ordered_json::array();
  for (const UnknownFile& f : unknownFiles)
    dropped.push_back({{"slot", f.slot}, {"size", f.size}, {"storedSize", f.storedSize}});
  j["droppedUnknown"] = std::move(dropped);
  j["listedNames"] = r.outcome.listedNames;
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const MapFile& f : fileTable.entries) {
    const bool sound = f.saveFlags & kSaveSound;
    nlohmann::ordered_json file;
    file["name"] = f.name;
    file["kind"] = sound ? "sound" : (f.saveFlags & kSaveScenario) ? "scenario" : "other";
    file["added"] = (f.saveFlags & kSaveDoNotAdd) == 0;
    file["size"] = f.size;
    file["storedSize"] = f.storedSize;
    file["newSize"] = (f.saveFlags & kSaveDoNotAdd) ? 0 : f.newSize;
    file["newStoredSize"] = (f.saveFlags & kSaveDoNotAdd) ? 0 : f.newStoredSize;
    if (sound) file["converted"] = f.soundState == SoundState::Converted;
    file["carriedOver"] = !(f.saveFlags & kSaveDoNotAdd) && f.carriedOver;
    files.push_back(std::move(file));
  }
  j["files"] = std::move(files);
  j["warnings"] = r.warnings;
  return j;
}

// The single-map report: what was chosen and where it went, then the statistics table.
void printReport(const MapResult& r) {
  std::cout << reportHeader(r.input, r.output, r.gameType, r.detected, r.compatibility, static_cast<BuildMode>(r.buildMode)) << '\n'
            << withLineFeeds(r.outcome.report) << '\n';
}

// --- many maps ---------------------------------------------------------------------------------

// Every map the arguments name: files as given, folders by their .scm, .scx and .chk files
// (sorted, the output folder and everything in it left out, so a run never reads its own
// output). The list is complete before the first map is written. A folder that cannot be read
// is left out with a warning naming it and why (`warnings`).
std::vector<std::string> expandMaps(const std::vector<std::string>& paths, const fs::path& outDir,
                                    std::vector<std::string>& warnings) {
  std::vector<std::string> maps;
  for (const std::string& path : paths) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
      maps.push_back(path);
      continue;
    }
    std::vector<std::string> found;
    std::vector<fs::path> folders = {fs::path(path)};
    while (!folders.empty()) {
      const fs::path folder = folders.back();
      folders.pop_back();
      fs::directory_iterator it(folder, ec), end;
      for (; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_directory(kind)) {
          if (!namesSameFile(it->path().string(), outDir.string())) folders.push_back(it->path());
          continue;
        }
        if (!it->is_regular_file(kind)) continue;
        if (hasExtension(it->path().string(), {".scm", ".scx", ".chk"})) found.push_back(it->path().string());
      }
      if (ec) warnings.push_back("shrinko2: Warning!: the folder " + folder.string() +
                                 " was not searched for maps: " + writeFailureCause(ec.value()));
    }
    std::sort(found.begin(), found.end());
    maps.insert(maps.end(), found.begin(), found.end());
  }
  return maps;
}

// A path as a key that two spellings of one place share (the path itself when it cannot be
// normalised).
std::string placeKey(const std::string& path) { return normalisedPath(path).value_or(path); }

// The output of one map in DIR: its name, a bare scenario becoming an archive. A name already
// given to an earlier map of the run, a file that exists, and any input of the run (`inputKeys`,
// their placeKey) get "-2", "-3", ... before the extension instead: the run never writes over
// anything.
std::string outputFor(const std::string& input, const fs::path& dir, std::set<std::string>& used,
                      const std::set<std::string>& inputKeys) {
  fs::path name = fs::path(input).filename();
  if (hasExtension(name.string(), {".chk"})) name.replace_extension(".scx");
  const std::string stem = name.stem().string(), ext = name.extension().string();
  auto taken = [&](const fs::path& candidate) {
    std::error_code ec;
    if (used.count(lowered(candidate.string())) || fs::exists(fs::symlink_status(candidate, ec))) return true;
    return inputKeys.count(placeKey(candidate.string())) > 0;
  };
  fs::path candidate = dir / name;
  for (int n = 2; taken(candidate); ++n) candidate = dir / (stem + "-" + std::to_string(n) + ext);
  used.insert(lowered(candidate.string()));
  return candidate.string();
}

void drawProgress(std::size_t done, std::size_t total, const std::string& name) {
  constexpr int kWidth = 30;
  const int filled = total ? static_cast<int>(done * kWidth / total) : kWidth;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kWidth, '-');
  std::string shown = name.size() > 40 ? "..." + name.substr(name.size() - 37) : name;
  std::fprintf(stderr, "\r[%s] %zu/%zu %-40s", bar.c_str(), done, total, shown.c_str());
  std::fflush(stderr);
}

// The options a worker gets: every option given to this run but those that only the run as a
// whole has (the maps, the output folder, the number of workers, the output form, --force: a
// worker's output name is always new). Options added to the command later pass on by themselves.
std::vector<std::string> workerOptions(const CLI::App& cmd) {
  static const std::set<std::string> kRunOnly = {"out-dir", "jobs", "json", "quiet", "verbose", "force", "worker"};
  std::vector<std::string> options;
  for (const CLI::Option* option : cmd.get_options()) {
    if (option->count() == 0 || option->get_lnames().empty()) continue;
    const std::string name = option->get_lnames().front();
    if (kRunOnly.count(name)) continue;
    if (option->get_expected_max() == 0) {
      options.push_back("--" + name);
      continue;
    }
    for (const std::string& value : option->results()) options.push_back("--" + name + "=" + value);
  }
  return options;
}

// A worker's result, read from the JSON it printed (see resultJson).
MapResult fromWorker(const std::string& input, const std::string& output, const WorkerResult& worker) {
  MapResult r;
  r.input = input;
  r.output = output;
  if (!worker.started) {
    r.status = interrupted() ? kExitInterrupted : kExitBuildFailed;
    r.failure = interrupted() ? "not started: the run was interrupted" : "no worker process could be started";
    return r;
  }
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(worker.output, nullptr, false);
  if (!j.is_object() || !j.contains("status")) {
    // The output name was new when the worker started, and a save puts it in place only when
    // complete (one rename): a worker stopped right after that has saved its map.
    std::error_code ec;
    if (fs::is_regular_file(output, ec)) {
      r.before = static_cast<std::uint32_t>(fs::file_size(input, ec));
      r.after = static_cast<std::uint32_t>(fs::file_size(output, ec));
      r.detailsUnknown = true;
      r.warnings.push_back("saved, but stopped before it reported its choices");
      return r;
    }
    // A worker ended by a signal of its own (killed, say) failed its map; only the run's own
    // interrupt, or a worker that ended on one, is "interrupted".
    const bool stopped = worker.exitCode == kExitInterrupted || (worker.signal && interrupted());
    r.status = stopped ? kExitInterrupted : kExitBuildFailed;
    r.failure = worker.signal ? "the worker ended by signal " + std::to_string(worker.signal) + "; nothing written"
                              : "the worker ended with status " + std::to_string(worker.exitCode) + " and no result";
    if (r.status == kExitInterrupted) r.failure = "interrupted: nothing written";
    return r;
  }
  r.json = j;
  r.json.erase("files");  // the summary keeps one line per map
  r.status = j.value("status", static_cast<int>(kExitBuildFailed));
  r.failure = j.value("error", std::string());
  if (j.contains("warnings") && j["warnings"].is_array())
    for (const auto& w : j["warnings"]) r.warnings.push_back(w.is_string() ? w.get<std::string>() : w.dump());
  if (r.status != kExitOk) return r;
  r.gameType = j.value("gameType", std::string()) == "melee" ? GameType::Melee : GameType::UseMapSettings;
  r.compatibility = *parseCompat(j.value("compatibility", std::string("both")));
  r.buildMode = j.value("buildMode", -1);
  r.before = j.value("mapSize", 0u);
  r.after = j.value("newArchiveSize", 0u);
  return r;
}

// The batch JSON entry of one map: what its worker printed (without the file list), or the same
// fields made here.
nlohmann::ordered_json batchEntry(const MapResult& r) {
  if (!r.json.is_null()) return r.json;
  nlohmann::ordered_json j = {{"input", r.input}, {"output", r.output}, {"ok", r.status == kExitOk},
                              {"status", r.status}};
  if (r.status == kExitOk && r.detailsUnknown) {
    j["mapSize"] = r.before;
    j["newArchiveSize"] = r.after;
  } else if (r.status == kExitOk) {
    j["gameType"] = gameTypeName(r.gameType);
    j["compatibility"] = compatName(r.compatibility);
    j["buildMode"] = r.buildMode;
    j["mapSize"] = r.before;
    j["newArchiveSize"] = r.after;
  } else {
    j["error"] = r.failure;
  }
  j["warnings"] = r.warnings;
  return j;
}

void printSummaryText(const std::vector<MapResult>& results, const fs::path& outDir) {
  std::size_t inputWidth = displayWidth("Map"), outputWidth = displayWidth("Saved as");
  for (const MapResult& r : results) {
    inputWidth = std::max(inputWidth, displayWidth(r.input));
    outputWidth = std::max(outputWidth, displayWidth(fs::path(r.output).filename().string()));
  }
  std::uint64_t before = 0, after = 0;
  std::size_t saved = 0;
  std::cout << "Output folder: " << outDir.string() << '\n';
  std::printf("%s  %s %10s %10s %8s  %s\n", padded("Map", inputWidth).c_str(), padded("Saved as", outputWidth).c_str(),
              "Before", "After", "Ratio", "Result");
  for (const MapResult& r : results) {
    const std::string in = padded(r.input, inputWidth);
    const std::string out = padded(r.status == kExitOk ? fs::path(r.output).filename().string() : "-", outputWidth);
    if (r.status == kExitOk) {
      ++saved;
      before += r.before;
      after += r.after;
      const bool kept = r.json.is_object() && r.json.value("scenario", std::string()) == "kept";
      const std::string build = r.copiedInput ? std::string("copied: not smaller")
                                : kept        ? std::string("scenario kept")
                                              : "BuildMode " + std::to_string(r.buildMode);
      const std::string how = r.detailsUnknown ? std::string("ok")
                                               : std::string("ok (") + gameTypeName(r.gameType) + ", " +
                                                     compatName(r.compatibility) + ", " + build + ")";
      std::printf("%s  %s %10u %10u %7.2f%%  %s\n", in.c_str(), out.c_str(), r.before, r.after,
                  r.before ? r.after * 100.0 / r.before : 0.0, how.c_str());
    } else {
      std::printf("%s  %s %10s %10s %8s  failed: %s\n", in.c_str(), out.c_str(), "-", "-", "-", r.failure.c_str());
    }
    for (const std::string& w : r.warnings) std::printf("    warning: %s\n", w.c_str());
  }
  std::printf("%s  %s %10llu %10llu %7.2f%%  %zu saved, %zu failed\n",
              padded("Total of the saved maps (" + std::to_string(results.size()) + " maps)", inputWidth).c_str(),
              padded("", outputWidth).c_str(), static_cast<unsigned long long>(before),
              static_cast<unsigned long long>(after),
              before ? static_cast<double>(after) * 100.0 / static_cast<double>(before) : 0.0, saved,
              results.size() - saved);
}

// `warnings`: of the run as a whole (folders that could not be searched); the key is there only
// when there are some.
void printSummaryJson(const std::vector<MapResult>& results, const std::string& error,
                      const std::vector<std::string>& warnings = {}) {
  nlohmann::ordered_json out;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  std::uint64_t before = 0, after = 0;
  std::size_t saved = 0;
  for (const MapResult& r : results) {
    list.push_back(batchEntry(r));
    if (r.status != kExitOk) continue;
    ++saved;
    before += r.before;
    after += r.after;
  }
  out["maps"] = std::move(list);
  out["saved"] = saved;
  out["failed"] = results.size() - saved;
  out["bytesBefore"] = before;
  out["bytesAfter"] = after;
  if (!error.empty()) out["error"] = error;
  if (!warnings.empty()) out["warnings"] = warnings;
  std::cout << jsonText(out) << '\n';
}

// A run that ends before any map: the message, and with --json a summary that says so.
int batchFailure(const ShrinkArgs& args, int status, const std::string& message,
                 const std::vector<std::string>& warnings = {}) {
  std::cerr << "shrinko2: " << message << '\n';
  if (args.json) printSummaryJson({}, message, warnings);
  return status;
}

int runBatch(const ShrinkArgs& args, const CLI::App& cmd, const GameData& data) {
  std::error_code ec;
  const fs::path outDir = fs::path(args.outDir);
  // The cause is the one of making the folder: a folder that is not there afterwards because it
  // could not be made (permission denied) is not "no such file".
  fs::create_directories(outDir, ec);
  std::error_code there;
  if (!fs::is_directory(outDir, there))
    return batchFailure(args, kExitWriteFailed,
                        "cannot use " + args.outDir + " as the output folder: " +
                            (ec ? writeFailureCause(ec.value())
                                : fs::exists(outDir, there) ? std::string("it is not a folder")
                                                            : writeFailureCause(ENOENT)));

  // Every input and every output name is fixed before the first map is written.
  std::vector<std::string> searchWarnings;
  const std::vector<std::string> maps = expandMaps(args.paths, outDir, searchWarnings);
  if (!args.quiet && !args.json)
    for (const std::string& w : searchWarnings) std::cerr << w << '\n';
  if (maps.empty()) {
    std::string named;
    for (const std::string& p : args.paths) named += " " + p;
    return batchFailure(args, kExitSomeFailed, "no maps (.scm, .scx, .chk) found in" + named, searchWarnings);
  }
  std::set<std::string> used;
  std::vector<std::string> outputs;
  // Each input's place is worked out once: comparing every output with every input through the
  // file system took a second and a half of a 219-map run.
  std::set<std::string> inputKeys;
  for (const std::string& map : maps) inputKeys.insert(placeKey(map));
  for (const std::string& map : maps) outputs.push_back(outputFor(map, outDir, used, inputKeys));

  const bool progress = !args.json && !args.quiet && isatty(fileno(stderr));
  std::vector<MapResult> results(maps.size());
  std::size_t done = 0;
  auto finished = [&](std::size_t i, MapResult r) {
    keepSmaller(r, args);
    if (r.json.is_object() && r.status == kExitOk) {
      r.json["copiedInput"] = r.copiedInput;
      r.json["warnings"] = r.warnings;  // with a copy that failed, why
      if (r.copiedInput) r.json["newArchiveSize"] = r.after;
    }
    ++done;
    if (progress) drawProgress(done, maps.size(), maps[i]);
    // Errors are never quiet: -q still prints one line for each map that failed.
    if (!progress && !args.json && r.status != kExitOk && r.status != kExitInterrupted)
      std::cerr << "shrinko2: " << r.failure << '\n';
    if (args.verbose && !progress)
      std::cerr << "[" << done << "/" << maps.size() << "] " << maps[i] << " -> " << outputs[i] << ": "
                << (r.status == kExitOk ? "saved" : r.failure) << '\n';
    results[i] = std::move(r);
  };

  noteInterrupts();
  if (workersAvailable()) {
    std::vector<std::string> workerArgs = {"shrink", "--worker"};
    const std::vector<std::string> options = workerOptions(cmd);
    workerArgs.insert(workerArgs.end(), options.begin(), options.end());
    std::vector<std::vector<std::string>> tasks;
    for (std::size_t i = 0; i < maps.size(); ++i) tasks.push_back({maps[i], outputs[i]});
    const int jobs = args.jobs > 0 ? args.jobs : processorCount();
    runWorkers(executablePath(), workerArgs, tasks, jobs,
               [&](std::size_t i, const WorkerResult& worker) { finished(i, fromWorker(maps[i], outputs[i], worker)); });
  } else {
    // No worker processes on this platform: one map after the other in this process.
    for (std::size_t i = 0; i < maps.size(); ++i) {
      if (interrupted()) {
        finished(i, fromWorker(maps[i], outputs[i], WorkerResult{}));
        continue;
      }
      MapResult r = shrinkOne(maps[i], outputs[i], args, data);
      r.json = resultJson(r);
      r.json.erase("files");
      finished(i, std::move(r));
    }
    releaseMap();
  }
  if (progress) std::fputc('\n', stderr);

  if (args.json)
    printSummaryJson(results, interrupted() ? "interrupted" : "", searchWarnings);
  else if (!args.quiet)
    printSummaryText(results, outDir);
  if (interrupted()) return kExitInterrupted;
  const bool anyFailed =
      std::any_of(results.begin(), results.end(), [](const MapResult& r) { return r.status != kExitOk; });
  return anyFailed ? kExitSomeFailed : kExitOk;
}

// A run of one map that ends before the map: the message, and with --json the failure document.
int singleFailure(const ShrinkArgs& args, int status, const std::string& message) {
  std::cerr << "shrinko2: " << message << '\n';
  if (args.json) {
    MapResult r;
    r.input = args.paths.size() > 0 ? args.paths[0] : "";
    r.output = args.paths.size() > 1 ? args.paths[1] : "";
    r.status = status;
    r.failure = message;
    std::cout << jsonText(resultJson(r)) << '\n';
  }
  return status;
}

int runSingle(const ShrinkArgs& args, const GameData& data) {
  if (args.paths.size() != 2) {
    std::string given;
    for (const std::string& p : args.paths) given += " " + p;
    return singleFailure(args, kExitUsage,
                         "shrink takes IN OUT (or --out-dir DIR MAP...); given " + std::to_string(args.paths.size()) +
                             " path" + (args.paths.size() == 1 ? "" : "s") + (given.empty() ? "" : ":" + given));
  }
  // A signal before the map is saved ends the run with status 130 and nothing written; it still
  // says so, and with --json prints its one document.
  const std::string interruptedText = "interrupted: nothing written";
  std::string interruptJson;
  if (args.json) {
    MapResult stopped;
    stopped.input = args.paths[0];
    stopped.output = args.paths[1];
    stopped.status = kExitInterrupted;
    stopped.failure = interruptedText;
    interruptJson = jsonText(resultJson(stopped)) + "\n";
  }
  reportOnInterrupt(interruptJson, "shrinko2: " + interruptedText + "\n");
  endOnInterrupt();
  const MapResult r = shrinkOne(args.paths[0], args.paths[1], args, data);
  holdInterrupts();  // no temporary file is left: what follows only reports
  if (!args.quiet && !args.json) {
    for (const std::string& m : args.verbose ? r.messages : std::vector<std::string>{}) std::cerr << m << '\n';
    for (const std::string& w : r.warnings) std::cerr << w << '\n';
  }
  if (r.status != kExitOk) std::cerr << "shrinko2: " << r.failure << '\n';
  if (args.json)
    std::cout << jsonText(resultJson(r)) << '\n';
  else if (r.status == kExitOk && !args.quiet)
    printReport(r);
  releaseMap();
  return r.status;
}

// A worker of an --out-dir run: maps given one at a time on standard input (input and output name),
// each result printed as it is known (see cli_workers.h). The output names are new, chosen by the
// run, and a failed map never stops the worker.
int runWorker(const ShrinkArgs& args, const GameData& data) {
  std::vector<std::string> task;
  for (;;) {
    // A signal held back while the last result was printed ends the worker here, before it waits.
    endOnInterrupt();
    allowInterrupts();
    if (!readTask(2, task)) break;
    MapResult r = shrinkOne(task[0], task[1], args, data);
    holdInterrupts();  // no temporary file is left: what follows only reports
    nlohmann::ordered_json j = resultJson(r);
    j.erase("files");  // the run keeps one line per map
    writeResult(jsonText(j));
    releaseMap();
  }
  return kExitOk;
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

  GameData data;
  if (const int loaded = loadGameData(data); loaded != 0) return early(kExitNoGameData, gameDataAdvice(loaded));
  if (args.worker) {
    if (!args.paths.empty() || !args.outDir.empty()) return early(kExitUsage, "--worker takes its maps on standard input");
    return runWorker(args, data);
  }
  return args.outDir.empty() ? runSingle(args, data) : runBatch(args, cmd, data);
}

}  // namespace

void addShrinkCommand(CLI::App& app) {
  auto args = std::make_shared<ShrinkArgs>();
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
    const int status = runShrink(*args, *cmd);
    if (status != 0) exitWith(status);
  });
}

}  // namespace shrinko2::cli
