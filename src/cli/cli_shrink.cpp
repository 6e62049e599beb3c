// shrinko2 shrink IN OUT [options]           one map: save IN smaller as OUT and print the report
// shrinko2 shrink --out-dir DIR MAP... [options]   many maps (folders give their maps), a summary
//
// The command runs the same open and save commands as the windowed program: the command line's
// desktop answers the open and save dialogs from the arguments, and every message the core
// shows is turned into a warning line or, for a failure, into one line and an exit status.
#include "cli/cli_desktop.h"
#include "cli/commands.h"
#include "common/utf8_path.h"

#include "gamedata/game_data.h"
#include "map/map_files.h"
#include "map/save_map.h"
#include "optimiser/build_mode.h"
#include "optimiser/build_options.h"
#include "optimiser/detection.h"
#include "settings/settings.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace shrinko2::cli {
namespace {

namespace fs = std::filesystem;

// Exit statuses, one per kind of failure.
enum ExitStatus : int {
  kExitOk = 0,
  kExitUsage = 1,          // an option names a file the map does not have, or a choice that does not exist
  kExitUnreadable = 2,     // the map cannot be read
  kExitUnknownFiles = 3,   // the archive holds files no listfile names
  kExitRefused = 4,        // no build for this version, game type and compatibility
  kExitSameFile = 5,       // the output names the input
  kExitWriteFailed = 6,    // the new map could not be written (or did not check out)
  kExitBuildFailed = 7,    // the scenario could not be rebuilt, or a file not read again
  kExitNoGameData = 8,     // the program's game data could not be loaded
  kExitSomeFailed = 9,     // --out-dir: at least one map failed (the others were saved)
};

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
  bool json = false;
  std::string settingsFile;
};

struct MapResult {
  std::string input;
  std::string output;
  int status = kExitOk;
  std::string failure;              // one line, empty on success
  std::vector<std::string> warnings;
  SaveOutcome outcome;
  std::uint32_t before = 0;
  std::uint32_t after = 0;
  int gameType = 0;
  int compatibility = 0;
  int openedVersion = 0;
};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string text) {
  for (char& c : text) c = lower(c);
  return text;
}

bool isBareScenarioPath(const std::string& path) {
  const std::string name = lowered(path);
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".chk") == 0;
}

const char* gameTypeName(int type) { return type == kGameMelee ? "melee" : "ums"; }

const char* compatName(int compat) {
  switch (compat) {
    case kCompatStarCraft: return "starcraft";
    case kCompatBroodWar: return "broodwar";
    default: return "both";
  }
}

// A --file choice: what it does to the file's flags and conversion. `sound` tells the kinds of
// file it may be given for.
struct FileChoice {
  const char* name;
  enum Kind { Any, SoundOnly, OtherOnly } kind;
  std::uint32_t flags;          // the choice bits (the sound and scenario bits are kept)
  bool setsFlags;
  std::int32_t waveConvert;     // for "convert"/"keep"
};

constexpr FileChoice kFileChoices[] = {
    {"skip", FileChoice::Any, kSaveDoNotAdd, true, 0},
    {"none", FileChoice::Any, 0, true, 0},
    {"type1", FileChoice::OtherOnly, kSaveType1, true, 0},
    {"type2", FileChoice::OtherOnly, kSaveType2, true, 0},
    {"low", FileChoice::SoundOnly, 3, true, 0},
    {"medium", FileChoice::SoundOnly, 1, true, 0},
    {"high", FileChoice::SoundOnly, 2, true, 0},
    {"convert", FileChoice::SoundOnly, 0, false, kWaveConvert},
    {"keep", FileChoice::SoundOnly, 0, false, kWaveKeep},
};

// Applies every --file NAME=CHOICE; the failure text, or none.
std::optional<std::string> applyFileChoices(const std::vector<std::string>& choices) {
  for (const std::string& entry : choices) {
    const std::size_t eq = entry.rfind('=');
    if (eq == std::string::npos || eq == 0) return "--file takes NAME=CHOICE, not \"" + entry + "\"";
    const std::string name = entry.substr(0, eq);
    const std::string value = lowered(entry.substr(eq + 1));
    const FileChoice* choice = nullptr;
    for (const FileChoice& c : kFileChoices)
      if (value == c.name) choice = &c;
    if (!choice)
      return "unknown choice \"" + value + "\" for " + name +
             " (skip, none, type1, type2, low, medium, high, convert, keep)";
    bool found = false;
    for (MapFile& file : fileTable.entries) {
      if (lowered(file.name) != lowered(name)) continue;
      found = true;
      const bool sound = (file.saveFlags & kSaveSound) != 0;
      if ((choice->kind == FileChoice::SoundOnly && !sound) || (choice->kind == FileChoice::OtherOnly && sound))
        return std::string("the choice \"") + choice->name + "\" does not suit " + file.name;
      if (file.unreadable && choice->flags != kSaveDoNotAdd) return file.name + " could not be read from the map";
      if (choice->setsFlags)
        file.saveFlags = (file.saveFlags & (kSaveSound | kSaveScenario)) | choice->flags;
      else
        file.waveConvert = choice->waveConvert;
    }
    if (!found) return "the map has no file named " + name;
  }
  return std::nullopt;
}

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

// Opens, chooses and saves one map. The process-wide state (table, scenario, choices) is the
// windowed program's; each map starts from the settings' defaults.
MapResult shrinkOne(const std::string& input, const std::string& output, const ShrinkArgs& args) {
  MapResult result;
  result.input = input;
  result.output = output;
  CliDesktop ui(nullptr);  // messages recorded, printed here as warnings or one failure line
  ScopedDesktop installed(ui);

  auto failWith = [&](int status, std::string line) {
    result.status = status;
    result.failure = std::move(line);
    return result;
  };

  gameChoices.gameType = settings.GameType;
  gameChoices.compatibility = settings.Compatability;
  saveOptions.DelName = settings.DelName;
  saveOptions.TrimMTXM = settings.TrimMTXM;
  saveOptions.DelSPActs = settings.DelSPActs;
  if (args.replaceName) saveOptions.DelName = 1;
  if (args.trimTerrain) saveOptions.TrimMTXM = 1;
  if (args.keepSpActions) saveOptions.DelSPActs = 0;

  const bool bare = isBareScenarioPath(input);
  std::error_code ec;
  if (!fs::is_regular_file(pathFromUtf8(input), ec)) {
    releaseMap();
    return failWith(kExitUnreadable, "cannot read " + input + ": no such file");
  }
  ui.answerNextOpen(input, bare ? 1 : 0);
  if (!openMapCommand()) {
    for (const Message& m : ui.messages())
      if (m.text.find("unknown files") != std::string::npos)
        return failWith(kExitUnknownFiles, input +
                                               ": the archive holds files that no listfile names; name them with "
                                               "--listfile FILE (a listfile of the map's file names)");
    return failWith(kExitUnreadable,
                    "cannot read " + input + (bare ? " as a scenario" : " as a map archive (.scm/.scx)"));
  }
  result.before = mapTotalSize;
  result.openedVersion = gameChoices.openedVersion;

  // Explicit choices win over detection; a compatibility that does not suit the map's version
  // is refused rather than silently replaced.
  if (!args.gameType.empty()) gameChoices.gameType = *parseGameType(args.gameType);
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
  if (std::optional<std::string> problem = applyFileChoices(args.fileChoices))
    return failWith(kExitUsage, input + ": " + *problem);

  const std::size_t openMessages = ui.messages().size();
  ui.answerNextSave(output);
  result.outcome = saveMapCommand();
  for (std::size_t i = 0; i < ui.messages().size(); ++i) {
    if (i >= openMessages && result.outcome.result != SaveResult::Saved) continue;  // said in the failure line
    result.warnings.push_back(CliDesktop::formatLine(ui.messages()[i]));
  }
  const SaveOutcome& o = result.outcome;
  const std::string first = o.problems.empty() ? std::string() : o.problems.front();
  switch (o.result) {
    case SaveResult::Saved: break;
    case SaveResult::Refused:
      return failWith(kExitRefused, input + ": no build for version " + std::to_string(gameChoices.openedVersion) +
                                        " as " + gameTypeName(gameChoices.gameType) + " for " +
                                        compatName(gameChoices.compatibility) + " (" + first + ")");
    case SaveResult::SameAsMap:
      return failWith(kExitSameFile, input + ": the output names the input map; choose another output file");
    case SaveResult::Cancelled: return failWith(kExitUsage, input + ": no output path");
    case SaveResult::BuildFailed:
    case SaveResult::ReadFailed: return failWith(kExitBuildFailed, input + ": " + first);
    case SaveResult::WriteFailed:
    case SaveResult::CheckFailed:
      return failWith(kExitWriteFailed, input + ": cannot write " + output + ": " + first +
                                            " (an existing file there was left as it was)");
  }
  result.after = newArchiveSize;
  return result;
}

nlohmann::ordered_json resultJson(const MapResult& r) {
  nlohmann::ordered_json j;
  j["input"] = r.input;
  j["output"] = r.output;
  j["ok"] = r.status == kExitOk;
  j["status"] = r.status;
  if (r.status != kExitOk) {
    j["error"] = r.failure;
    return j;
  }
  j["openedVersion"] = r.openedVersion;
  j["gameType"] = gameTypeName(r.gameType);
  j["compatibility"] = compatName(r.compatibility);
  j["buildMode"] = r.outcome.buildMode;
  j["mapSize"] = r.before;
  j["newArchiveSize"] = r.after;
  j["ratio"] = r.before ? static_cast<double>(r.after) * 100.0 / r.before : 0.0;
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
    if (sound) file["converted"] = f.buildKey == kSoundConverted;
    files.push_back(std::move(file));
  }
  j["files"] = std::move(files);
  j["warnings"] = r.warnings;
  return j;
}

// The report with the line ends of the terminal.
std::string forTerminal(const std::string& report) {
  std::string text;
  for (char c : report)
    if (c != '\r') text += c;
  return text;
}

// Every map the arguments name: files as given, folders by their .scm, .scx and .chk files.
std::vector<std::string> expandMaps(const std::vector<std::string>& paths) {
  std::vector<std::string> maps;
  for (const std::string& path : paths) {
    std::error_code ec;
    if (!fs::is_directory(pathFromUtf8(path), ec)) {
      maps.push_back(path);
      continue;
    }
    std::vector<std::string> found;
    for (fs::recursive_directory_iterator it(pathFromUtf8(path), fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const std::string ext = lowered(utf8FromPath(it->path().extension()));
      if (ext == ".scm" || ext == ".scx" || ext == ".chk") found.push_back(utf8FromPath(it->path()));
    }
    std::sort(found.begin(), found.end());
    maps.insert(maps.end(), found.begin(), found.end());
  }
  return maps;
}

// The output of one map in DIR: its name, a bare scenario becoming an archive; a name already
// given to an earlier map of the run gets "-2", "-3", ... before its extension.
std::string outputFor(const std::string& input, const std::string& dir, std::set<std::string>& used) {
  fs::path name = pathFromUtf8(input).filename();
  if (lowered(utf8FromPath(name.extension())) == ".chk") name.replace_extension(".scx");
  const std::string stem = utf8FromPath(name.stem()), ext = utf8FromPath(name.extension());
  std::string candidate = utf8FromPath(pathFromUtf8(dir) / name);
  for (int n = 2; used.count(lowered(candidate)); ++n)
    candidate = utf8FromPath(pathFromUtf8(dir) / pathFromUtf8(stem + "-" + std::to_string(n) + ext));
  used.insert(lowered(candidate));
  return candidate;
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

int runBatch(const ShrinkArgs& args) {
  std::error_code ec;
  fs::create_directories(pathFromUtf8(args.outDir), ec);
  if (!fs::is_directory(pathFromUtf8(args.outDir), ec)) {
    std::cerr << "shrinko2: cannot use " << args.outDir << " as the output folder\n";
    return kExitWriteFailed;
  }
  const std::vector<std::string> maps = expandMaps(args.paths);
  const bool progress = !args.json && isatty(fileno(stderr));
  std::set<std::string> used;
  std::vector<MapResult> results;
  for (std::size_t i = 0; i < maps.size(); ++i) {
    if (progress) drawProgress(i, maps.size(), maps[i]);
    MapResult r = shrinkOne(maps[i], outputFor(maps[i], args.outDir, used), args);
    if (!progress && !args.json && r.status != kExitOk) std::cerr << "shrinko2: " << r.failure << '\n';
    results.push_back(std::move(r));
  }
  if (progress) {
    drawProgress(maps.size(), maps.size(), "");
    std::fputc('\n', stderr);
  }

  std::uint64_t before = 0, after = 0;
  std::size_t failed = 0;
  for (const MapResult& r : results) {
    if (r.status != kExitOk) {
      ++failed;
      continue;
    }
    before += r.before;
    after += r.after;
  }
  if (args.json) {
    nlohmann::ordered_json out;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const MapResult& r : results) {
      nlohmann::ordered_json j = {{"input", r.input}, {"output", r.output}, {"ok", r.status == kExitOk},
                                  {"status", r.status}};
      if (r.status == kExitOk) {
        j["gameType"] = gameTypeName(r.gameType);
        j["compatibility"] = compatName(r.compatibility);
        j["buildMode"] = r.outcome.buildMode;
        j["mapSize"] = r.before;
        j["newArchiveSize"] = r.after;
      } else {
        j["error"] = r.failure;
      }
      list.push_back(std::move(j));
    }
    out["maps"] = std::move(list);
    out["saved"] = results.size() - failed;
    out["failed"] = failed;
    out["bytesBefore"] = before;
    out["bytesAfter"] = after;
    std::cout << out.dump(2) << '\n';
  } else {
    std::printf("%-40s %10s %10s %8s  %s\n", "Map", "Before", "After", "Ratio", "Result");
    for (const MapResult& r : results) {
      std::string name = utf8FromPath(pathFromUtf8(r.input).filename());
      if (r.status == kExitOk)
        std::printf("%-40s %10u %10u %7.2f%%  ok (%s, %s, BuildMode %d)\n", name.c_str(), r.before, r.after,
                    r.before ? r.after * 100.0 / r.before : 0.0, gameTypeName(r.gameType),
                    compatName(r.compatibility), r.outcome.buildMode);
      else
        std::printf("%-40s %10s %10s %8s  failed: %s\n", name.c_str(), "-", "-", "-", r.failure.c_str());
    }
    std::printf("%-40s %10llu %10llu %7.2f%%  %zu saved, %zu failed\n",
                ("Total of the saved maps (" + std::to_string(results.size()) + " maps)").c_str(),
                static_cast<unsigned long long>(before), static_cast<unsigned long long>(after),
                before ? static_cast<double>(after) * 100.0 / static_cast<double>(before) : 0.0,
                results.size() - failed, failed);
  }
  releaseMap();
  return failed ? kExitSomeFailed : kExitOk;
}

int runSingle(const ShrinkArgs& args) {
  if (args.paths.size() != 2) {
    std::cerr << "shrinko2: shrink takes IN OUT (or --out-dir DIR MAP...)\n";
    return kExitUsage;
  }
  const MapResult r = shrinkOne(args.paths[0], args.paths[1], args);
  for (const std::string& w : r.warnings) std::cerr << w << '\n';
  if (r.status != kExitOk) {
    std::cerr << "shrinko2: " << r.failure << '\n';
    releaseMap();
    return r.status;
  }
  if (args.json)
    std::cout << resultJson(r).dump(2) << '\n';
  else
    std::cout << forTerminal(r.outcome.report) << '\n';
  releaseMap();
  return kExitOk;
}

int runShrink(const ShrinkArgs& args) {
  if (args.autoDetect && args.noAutoDetect) {
    std::cerr << "shrinko2: --auto-detect and --no-auto-detect exclude each other\n";
    return kExitUsage;
  }
  iniPath = args.settingsFile.empty() ? defaultSettingsPath() : args.settingsFile;
  loadSettings();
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

  if (const int loaded = loadGameData(); loaded != 0) {
    std::cerr << "shrinko2: the program's game data could not be loaded (code " << loaded << ")\n";
    return kExitNoGameData;
  }
  return args.outDir.empty() ? runSingle(args) : runBatch(args);
}

}  // namespace

void addShrinkCommand(CLI::App& app) {
  auto args = std::make_shared<ShrinkArgs>();
  CLI::App* cmd = app.add_subcommand(
      "shrink", "Save a map smaller: shrink IN OUT, or shrink --out-dir DIR MAP... (folders give their maps)");
  cmd->add_option("paths", args->paths, "IN OUT, or with --out-dir the maps and folders to shrink")->required();
  cmd->add_option("--out-dir", args->outDir, "Shrink every map given into this folder and print a summary");
  cmd->add_option("--game-type", args->gameType, "melee or ums (default: detected, or the settings' default)")
      ->check(CLI::IsMember({"melee", "ums"}));
  cmd->add_option("--compat", args->compat, "starcraft, broodwar or both")
      ->check(CLI::IsMember({"starcraft", "broodwar", "both"}));
  cmd->add_flag("--auto-detect", args->autoDetect, "Guess the game type and compatibility from the map");
  cmd->add_flag("--no-auto-detect", args->noAutoDetect, "Do not guess: use the settings' defaults");
  cmd->add_flag("--replace-name", args->replaceName, "Replace Game Name with Filename");
  cmd->add_flag("--trim-terrain", args->trimTerrain, "Remove Bottom Row of Terrain");
  cmd->add_flag("--keep-sp-actions", args->keepSpActions, "Keep Single Player Actions");
  cmd->add_option("--listfile", args->listfiles, "A listfile naming files of the maps (repeatable)");
  cmd->add_option("--file", args->fileChoices,
                  "NAME=CHOICE for one file: skip, none, type1, type2, low, medium, high, convert, keep (repeatable)");
  cmd->add_flag("--no-wav-convert", args->noWavConvert, "Do not convert sounds to mono 16-bit");
  cmd->add_flag("--json", args->json, "Print the result as JSON (stable schema, see README)");
  cmd->add_option("--settings", args->settingsFile, "Settings file to read instead of Shrinko2.ini beside the program");
  cmd->callback([args] {
    const int status = runShrink(*args);
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace shrinko2::cli
