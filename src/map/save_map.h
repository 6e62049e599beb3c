// Saving an open map: rebuild the scenario for the chosen game type and compatibility, inspect
// or convert the sounds, write every kept file into a new archive with its own compression
// choice, check what was written and report the sizes.
//
// Work done by one save stays in the map's file table (the save takes the OpenMap by reference for
// this, and sets each file's newSize and newStoredSize) and is reused by the next save of the same
// map while the choices that produced it are the same: a second save with the same choices rebuilds and
// converts nothing. MapFile::builtWith records what a scenario file's data holds (0 the bytes as
// read from the map, else the key of the rebuild it holds, never 0: see saveBuildKey), and
// MapFile::soundState what a sound's data holds.
#pragma once

#include "optimiser/build_mode.h"
#include "optimiser/build_options.h"
#include "map/map_files.h"
#include "map/notice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shrinko2 {

struct GameData;

// Set on every scenario build key. The options and the mode alone give 0 for MeleeAny with
// every option off, which would make a built scenario look unbuilt: the next save would build
// again from the already reduced scenario, and a reduced scenario built again is not the same
// map (a value the first build normalised is taken as the map's own the second time).
inline constexpr std::uint32_t kBuildKeyBuilt = 0x400;

// The key a save records on the scenario it built: BuildMode in bits 0-6, DelName in bit 7,
// TrimMTXM in bit 8, DelSPActs in bit 9, and kBuildKeyBuilt.
std::uint32_t saveBuildKey(BuildMode buildMode, const SaveOptions& options);

// How a save ended.
enum class SaveResult {
  Saved,          // the archive is written, checked and in place
  Refused,        // no scenario version, or no build for these choices ("Incompatable map ...")
  ScenarioIncomplete,  // the scenario lacks a section every map needs; nothing written
  Cancelled,      // no path was given (the save dialog was cancelled), or a question waits (mustAsk)
  SameAsMap,      // the path names the opened map ("As a safety precaution ...")
  BuildFailed,    // the builder could not rebuild the scenario; nothing written
  ReadFailed,     // a file could not be read from the map again; nothing written
  WriteFailed,    // the archive could not be created, filled, finished or moved into place
  CheckFailed,    // the written archive does not hold what was meant; it was not put in place
  WouldLoseFiles, // the new map would lack its scenario or a file the scenario plays; nothing written
};

// Choices of a save beyond the game type, the compatibility and the rebuild options.
struct SaveOverrides {
  // "Keep the scenario as it is": the scenario file is written byte for byte (compressed as
  // chosen), everything else is shrunk as usual.
  bool keepScenario = false;
  // Write the rebuilt scenario even where the map as stored it was not larger.
  bool forceRebuild = false;
  // The threads each file's sectors are compressed on: 0 one per processor. The bytes written do
  // not depend on it; a program that saves several maps at once gives each its share.
  unsigned sectorThreads = 0;
};

// Why a save kept the scenario as it is.
enum class ScenarioKept {
  No,             // the scenario was rebuilt
  Asked,          // the user chose to keep it
  EudTriggers,    // its triggers address the game's memory (hasEudTriggers)
  NoBuild,        // no build exists for the chosen game type and compatibility; the user agreed
  NotSmaller,     // the rebuild was not smaller than the scenario as the map stored it
};

struct SaveOutcome {
  SaveResult result = SaveResult::Cancelled;
  ScenarioKept scenarioKept = ScenarioKept::No;
  bool notSmaller = false;        // the new archive is not smaller than the map as opened
  // Names a "(listfile)" of the new archive gives: added files that nothing else in the new
  // archive names (no special name, no string of its scenario). Empty when none was written.
  std::vector<std::string> listedNames;
  BuildMode buildMode = BuildMode::None;  // the build chosen (None when refused for it)
  std::uint32_t buildKey = 0;     // this save's scenario build key
  std::string path;               // the output path asked for
  std::string report;             // the statistics text, when saved
  std::uint32_t newArchiveSize = 0;  // bytes of the archive written, when saved
  std::vector<std::string> problems;  // what went wrong, one line each (also among the notices)
  // Everything to tell the user, in order; a question met on the way is among them (Notice::question).
  std::vector<Notice> notices;
  // A question the policy left to the user (Ask): the save stopped at it, nothing is written, and
  // the question is the last notice. The caller asks it and calls again with the answer.
  std::optional<QuestionId> mustAsk;
};

// A short text for each ScenarioKept value ("rebuilt", "kept: ...").
const char* scenarioKeptText(ScenarioKept kept);

// What the save does where no rebuild exists for the chosen game type and compatibility.
enum class NoBuild {
  Ask,           // stop at the question (mustAsk); the caller asks and checks again
  Refuse,        // refuse the save
  KeepScenario,  // keep the scenario as it is and shrink the rest
};

// What the save does when its target exists (a regular file the user may write).
enum class ExistingTarget {
  Ask,      // stop at the question (mustAsk); the caller asks and saves again
  Keep,     // leave it and do not save
  Replace,  // replace it
};

// What the save works out before it needs a path: the refusals, the EUD warning, the build, the
// question whether to keep the scenario where no build exists, the cut warnings, the refusal of a
// save that would lose files.
struct SaveCheck {
  SaveOutcome outcome;  // its result and notices so far
  bool ready = false;   // nothing refused and no question open: the save may go on to a path
  BuildMode mode = BuildMode::None;
  bool keepScenario = false;
  std::vector<std::string> cutNotes;  // the cut warnings, for the report
};

// Checks `map` for a save with `choices`. When a question is answered by the user, a second check
// with the answer as policy gives the same notices up to and including the question. Marks the
// location references of map.scenario when a Use Map Settings build is chosen by them.
SaveCheck checkSave(OpenMap& map, const Choices& choices, const SaveOverrides& overrides, NoBuild noBuild);

// Saves `map` with `choices` to `path` after `check` (made for the same map and choices just
// before): the builders read `data`. Returns the outcome: check's notices and result first (nothing is done
// unless it is ready), then the save's own.
//
// The new archive is written beside the target under a temporary name, read back and checked,
// and only then moved over the target, so a failed save never costs the file that was there.
SaveOutcome saveMap(const GameData& data, OpenMap& map, const Choices& choices, const SaveCheck& check,
                    const std::string& path, const SaveOverrides& overrides, ExistingTarget existing);

// Both steps at once, for callers that ask nothing.
SaveOutcome saveMap(const GameData& data, OpenMap& map, const Choices& choices, const std::string& path,
                    const SaveOverrides& overrides, NoBuild noBuild, ExistingTarget existing);

struct MapFile;

// One file a save added to its new archive, and whether it went in wave-compressed (16-bit PCM
// under a lossy codec: only its length, its first sector and its format come back exactly).
struct WrittenFile {
  const MapFile* file;
  bool lossy;
};

// Reads every file of `files` back from the archive at `path` and compares it with the bytes the
// save meant to write (MapFile::data up to newSize). One line per difference; none when all is
// as meant.
std::vector<std::string> checkWrittenArchive(const std::string& path, const std::vector<WrittenFile>& files);

// What a save of `map` with its current file choices would lose: the scenario, when no scenario file is to
// be added, and each file the scenario plays (isPlayed) that no added file of the same archive
// name carries, unless the user left that file out himself (a "do not add" chosen for it by name).
// One line each, names printable; empty when the new map keeps everything it needs.
std::vector<std::string> filesTheSaveWouldLose(const OpenMap& map);

// True when `a` and `b` reach the same file: the same text, the same file on disk (links,
// letter case on a case-blind file system) or the same normalised path.
bool namesSameFile(const std::string& a, const std::string& b);

// The normalised path namesSameFile compares, as text: absolute, with the links and "." and ".."
// of its existing part resolved; nullopt when that cannot be worked out.
std::optional<std::string> normalisedPath(const std::string& path);

}  // namespace shrinko2
