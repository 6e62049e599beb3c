// The web page's entry point: the core compiled to WebAssembly, driven from a Web Worker through
// a few C functions that take and give JSON text. The page writes the map into the module's
// memory file system, opens it, shows its files and choices, and shrinks it with the choices the
// user made; the new map is read back from the same file system.
//
// A map is opened and saved by the same core calls as in the desktop program and the command line
// (with the paths of the memory file system and the page's answers to the questions), and every
// refusal is worded by the core's shrink job, so the page says what the other two say.
#include "gamedata/game_data.h"
#include "map/map_files.h"
#include "map/save_map.h"
#include "map/shrink_job.h"
#include "optimiser/build_mode.h"
#include "optimiser/build_options.h"
#include "optimiser/detection.h"
#include "scenario/scenario.h"
#include "settings/settings.h"

#include <nlohmann/json.hpp>

#include <emscripten/emscripten.h>

#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shrinko2::web {
namespace {

using Json = nlohmann::ordered_json;

// The data archive, put into the memory file system by the build (--embed-file).
constexpr const char* kGameDataPath = "/gamedata.mpq";

// The page's state between calls: the settings and game data loaded at start, and the map it
// has open with its choices.
struct Page {
  Settings settings;
  GameData gameData;   // loaded once at start
  std::string answer;  // the text the last call returned; valid until the next call
  // What the open and the save of the page's map had to say, in order.
  std::vector<Notice> notices;
  std::string input;   // the open map's path in the memory file system
  bool bare = false;   // it is a bare scenario
  std::optional<OpenMap> map;
  Choices choices;
};
Page page;

// The one-line form of a notice: "<caption>: <text>", line breaks turned into blanks; a question
// ends with the answer the page's choices gave.
std::string messageLine(const Notice& notice) {
  std::string line = notice.caption.empty() ? std::string() : notice.caption + ": ";
  const std::string text = notice.question ? notice.text + (notice.answer ? " Yes." : " No.") : notice.text;
  for (char c : text) {
    if (c == '\r') continue;
    line += c == '\n' ? ' ' : c;
  }
  return line;
}

Json messageLines(std::size_t from = 0) {
  Json lines = Json::array();
  for (std::size_t i = from; i < page.notices.size(); ++i) lines.push_back(messageLine(page.notices[i]));
  return lines;
}

const char* reply(const Json& j) {
  page.answer = j.dump(-1, ' ', false, Json::error_handler_t::replace);
  return page.answer.c_str();
}

Json failure(int status, const std::string& line) {
  Json j;
  j["ok"] = false;
  j["status"] = status;
  j["meaning"] = exitStatusMeaning(status);
  j["error"] = line;
  j["messages"] = messageLines();
  return j;
}

// Runs `work` and turns an exception (above all, running out of memory) into a failure the page
// can show instead of ending the module.
template <typename Work>
const char* guarded(Work work) {
  try {
    return reply(work());
  } catch (const std::bad_alloc&) {
    page.map.reset();
    return reply(failure(kExitBuildFailed, "out of memory: the map is too large for this browser"));
  } catch (const std::exception& e) {
    page.map.reset();
    return reply(failure(kExitBuildFailed, std::string("unexpected failure: ") + e.what()));
  }
}

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

const char* fileKind(const MapFile& file) {
  if (file.saveFlags & kSaveSound) return "sound";
  return (file.saveFlags & kSaveScenario) ? "scenario" : "other";
}

// The file manager's compression choice of a file, as the desktop shows it.
std::string fileChoice(const MapFile& file) {
  if (file.saveFlags & kSaveDoNotAdd) return "Do Not Add";
  switch (file.saveFlags & (kSaveFileCompressionMask | kSaveSoundLevelMask)) {
    case 0: return "None";
    case 3: return "Low";
    case 1: return "Medium";
    case 2: return "High";
    case kSaveType1: return "Type 1";
    case kSaveType2: return "Type 2";
    default: return "";
  }
}

Json fileList(const OpenMap& map) {
  Json files = Json::array();
  for (const MapFile& f : map.files.entries) {
    const bool sound = (f.saveFlags & kSaveSound) != 0;
    Json file;
    file["name"] = f.name;
    file["kind"] = fileKind(f);
    file["size"] = f.size;
    file["storedSize"] = f.storedSize;
    file["choice"] = fileChoice(f);
    file["choices"] = sound ? Json::array({"Do Not Add", "None", "Low", "Medium", "High"})
                            : Json::array({"Do Not Add", "None", "Type 1", "Type 2"});
    if (sound) {
      file["convert"] = f.waveConvert != kWaveKeep;
      file["mbrf"] = f.mbrfRefs;
      file["trig"] = f.trigRefs;
    }
    file["unreadable"] = f.unreadable;
    if (sound || (f.saveFlags & kSaveScenario)) {
      file["newSize"] = (f.saveFlags & kSaveDoNotAdd) ? 0 : f.newSize;
      file["newStoredSize"] = (f.saveFlags & kSaveDoNotAdd) ? 0 : f.newStoredSize;
    }
    files.push_back(std::move(file));
  }
  return files;
}

// For each game type the compatibilities the choice rules allow, and the build a save would use
// for each (null: there is none, the scenario can only be kept as it is).
Json choiceTable(const GameChoices& opened, const Scenario& scenario) {
  Json table = Json::array();
  for (GameType gameType : {GameType::Melee, GameType::UseMapSettings}) {
    GameChoices gameChoices = opened;
    gameChoices.gameType = gameType;
    applyChoiceRules(gameChoices);
    Json row;
    row["gameType"] = numberOf(gameType);
    row["name"] = gameTypeTitle(gameType);
    row["allowed"] = Json::array();
    row["buildMode"] = Json::array();
    for (Compatibility compatibility : kCompatibilities) {
      row["allowed"].push_back(gameChoices.allowed[compatibilityIndex(compatibility)]);
      const BuildMode mode = chooseBuildMode(gameType, compatibility, opened.openedVersion, scenario.locationRefCount);
      row["buildMode"].push_back(mode == BuildMode::None ? Json(nullptr) : Json(buildModeNumber(mode)));
    }
    row["firstAllowed"] = numberOf(gameChoices.compatibility);
    table.push_back(std::move(row));
  }
  return table;
}

Json openMap(const std::string& input, bool dropUnknown) {
  page.map.reset();
  page.notices.clear();
  page.input = input;
  page.bare = isBareScenarioPath(input);
  // The choices a map starts from: the settings' defaults (Shrinko2.ini's keys, which the page has
  // none of), as every map of a command-line run starts.
  page.choices = defaultChoices(page.settings);
  const Settings& settings = page.settings;
  GameChoices& gameChoices = page.choices.game;
  const SaveOptions& saveOptions = page.choices.options;
  const std::string name = fileName(input);
  if (Status problem = inputProblem(input); !problem)
    return failure(kExitUnreadable, "cannot read " + name + ": " + problem.message());
  OpenOutcome outcome = shrinko2::openMap(input, page.bare ? MapKind::BareScenario : MapKind::Archive,
                                          dropUnknown ? UnknownFiles::Drop : UnknownFiles::Refuse, settings,
                                          page.choices);
  page.notices = std::move(outcome.notices);
  if (!outcome.opened) {
    if (!outcome.unknownFiles.empty()) {
      Json j = failure(kExitUnknownFiles, unknownFilesFailure(name, outcome.unknownFiles,
                                                              "Leave them out to shrink the map without them, or stop here."));
      Json unknown = Json::array();
      for (const UnknownFile& f : outcome.unknownFiles)
        unknown.push_back({{"slot", f.slot}, {"size", f.size}, {"storedSize", f.storedSize}});
      j["unknownFiles"] = std::move(unknown);
      return j;
    }
    return failure(kExitUnreadable, "cannot read " + name + ": " + unreadableReason(input, page.bare));
  }
  const OpenMap& map = *outcome.map;
  if (Status problem = scenarioProblem(map, page.bare); !problem)
    return failure(kExitUnreadable, "cannot read " + name + ": " + problem.message());
  if (gameChoices.openedVersion == 0)
    return failure(kExitUnreadable, name + ": the map's scenario cannot be read (no \"VER \" section was read)");
  Json j;
  j["ok"] = true;
  j["status"] = kExitOk;
  j["name"] = name;
  j["mapSize"] = map.totalSize;
  j["openedVersion"] = gameChoices.openedVersion;
  j["eudTriggers"] = gameChoices.eudTriggers;
  j["detected"] = settings.AutoDetect != 0;
  j["gameType"] = numberOf(gameChoices.gameType);
  j["compatibility"] = numberOf(gameChoices.compatibility);
  j["choices"] = choiceTable(gameChoices, map.scenario);
  j["replaceName"] = saveOptions.DelName != 0;
  j["trimTerrain"] = saveOptions.TrimMTXM != 0;
  j["removeSpActions"] = saveOptions.DelSPActs != 0;
  j["droppedUnknown"] = map.unknownFiles.size();
  j["files"] = fileList(map);
  j["messages"] = messageLines();
  page.map = std::move(outcome.map);
  return j;
}

// The output name of a map: the input's name, an archive for a bare scenario.
std::string outputName(const std::string& input) {
  std::filesystem::path name = std::filesystem::path(input).filename();
  if (isBareScenarioPath(input)) name.replace_extension(".scx");
  return name.string();
}

Json shrinkMap(const Json& request) {
  if (!page.map || page.map->files.entries.empty()) return failure(kExitUsage, "no map is open");
  OpenMap& map = *page.map;
  const Settings& settings = page.settings;
  GameChoices& gameChoices = page.choices.game;
  SaveOptions& saveOptions = page.choices.options;
  const std::string name = fileName(page.input);
  const std::size_t openMessages = page.notices.size();
  bool detected = settings.AutoDetect != 0;
  // Explicit choices win over detection; a compatibility the map's version does not allow is
  // refused rather than silently replaced.
  if (request.contains("gameType") && !request["gameType"].is_null()) {
    gameChoices.gameType = gameTypeFromNumber(request["gameType"].get<int>());
    detected = false;
  }
  std::optional<Compatibility> compatibility;
  if (request.contains("compatibility") && !request["compatibility"].is_null()) {
    const int number = request["compatibility"].get<int>();
    if (number < 0 || number > 2) return failure(kExitUsage, name + ": no compatibility " + std::to_string(number));
    compatibility = compatibilityFromNumber(number);
    gameChoices.compatibility = *compatibility;
  }
  applyChoiceRules(gameChoices);
  if (compatibility && gameChoices.compatibility != *compatibility)
    return failure(kExitRefused, name + ": version " + std::to_string(gameChoices.openedVersion) +
                                     " cannot be saved as " + gameTypeName(gameChoices.gameType) + " for " +
                                     compatName(*compatibility));
  saveOptions.DelName = request.value("replaceName", saveOptions.DelName != 0) ? 1 : 0;
  saveOptions.TrimMTXM = request.value("trimTerrain", saveOptions.TrimMTXM != 0) ? 1 : 0;
  saveOptions.DelSPActs = request.value("removeSpActions", saveOptions.DelSPActs != 0) ? 1 : 0;
  const bool keepScenario = request.value("keepScenarioWhereNoBuild", false);

  std::vector<std::string> choices;
  if (request.contains("files"))
    for (const Json& f : request["files"]) choices.push_back(f["name"].get<std::string>() + "=" + f["choice"].get<std::string>());
  if (Status problem = applyFileChoices(map, choices); !problem) return failure(kExitUsage, name + ": " + problem.message());

  const std::string outputDir = "/out";
  std::error_code ec;
  std::filesystem::remove_all(outputDir, ec);
  std::filesystem::create_directories(outputDir, ec);
  const std::string output = outputDir + "/" + outputName(page.input);
  // The output folder is the page's own, emptied above: nothing there is the user's to keep.
  const SaveOutcome o = saveMap(page.gameData, map, page.choices, output, SaveOverrides{}, keepScenario ? NoBuild::KeepScenario : NoBuild::Refuse,
                                ExistingTarget::Replace);
  page.notices.insert(page.notices.end(), o.notices.begin(), o.notices.end());
  if (const JobFailure f = saveFailure(name, gameChoices, o); f.status != kExitOk) {
    Json j = failure(f.status, f.line);
    j["messages"] = messageLines(openMessages);
    return j;
  }
  Json j;
  j["ok"] = true;
  j["status"] = kExitOk;
  j["meaning"] = exitStatusMeaning(kExitOk);
  j["output"] = output;
  j["outputName"] = outputName(page.input);
  j["mapSize"] = map.totalSize;
  j["newArchiveSize"] = o.newArchiveSize;
  j["gameType"] = numberOf(gameChoices.gameType);
  j["compatibility"] = numberOf(gameChoices.compatibility);
  j["buildMode"] = buildModeNumber(o.buildMode);
  j["scenario"] = o.scenarioKept == ScenarioKept::No ? "rebuilt" : "kept";
  if (o.scenarioKept != ScenarioKept::No) j["scenarioKept"] = scenarioKeptText(o.scenarioKept);
  j["notSmaller"] = o.notSmaller;
  const BuildMode shownMode = reportedBuildMode(o.buildMode, o.scenarioKept);
  j["report"] = reportHeader(name, outputName(page.input), gameChoices.gameType, detected, gameChoices.compatibility,
                             shownMode) +
                "\n" + withLineFeeds(o.report);
  j["files"] = fileList(map);
  j["messages"] = messageLines();
  return j;
}

}  // namespace
}  // namespace shrinko2::web

using namespace shrinko2;

extern "C" {

// Loads the game data and the default settings; call once before anything else.
EMSCRIPTEN_KEEPALIVE const char* shrinko2_start() {
  return web::guarded([] {
    std::vector<std::string> problems;
    web::page.settings = loadSettings("/settings/Shrinko2.ini", problems);  // never there: the settings' defaults
    web::page.settings.SaveLastDir = 0;
    web::Json j;
    if (const GameDataStatus loaded = loadGameDataFrom(web::kGameDataPath, web::page.gameData); !loaded)
      return web::failure(kExitNoGameData, loaded.message());
    j["ok"] = true;
    j["status"] = kExitOk;
    return j;
  });
}

// Opens the map at `path` (written into the memory file system by the page). `dropUnknown`: open
// it without the files nothing names, when it holds any.
EMSCRIPTEN_KEEPALIVE const char* shrinko2_open(const char* path, int dropUnknown) {
  const std::string input = path;
  return web::guarded([&] { return web::openMap(input, dropUnknown != 0); });
}

// Shrinks the open map with the choices of `request` (JSON: gameType and compatibility, null for
// the detected ones; replaceName, trimTerrain, removeSpActions; keepScenarioWhereNoBuild; files:
// [{name, choice}] with the command line's file choices). The new map is at "output".
EMSCRIPTEN_KEEPALIVE const char* shrinko2_shrink(const char* request) {
  const std::string text = request;
  return web::guarded([&] { return web::shrinkMap(web::Json::parse(text)); });
}

// Releases the open map.
EMSCRIPTEN_KEEPALIVE void shrinko2_close() { web::page.map.reset(); }

}  // extern "C"
