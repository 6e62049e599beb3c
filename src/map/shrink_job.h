// One map's shrink job as every face of the program runs it (the command line, the desktop, the
// web page): how an input that cannot be read is described, how file choices given by name are
// applied, what each result status means and the header of a map's report. The faces differ in
// how they ask and show; the words and the rules are these.
#pragma once

#include "common/result.h"
#include "map/map_files.h"
#include "optimiser/build_mode.h"
#include "scenario/required_sections.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shrinko2 {

struct SaveOutcome;
enum class ScenarioKept;

// The result of one map's job, one status per kind of failure (the command line's exit status).
enum ExitStatus : int {
  kExitOk = 0,
  kExitUsage = 1,          // a bad option or argument, a file an option names that cannot be read
  kExitUnreadable = 2,     // the map cannot be read, or holds no scenario a map can be made of
  kExitUnknownFiles = 3,   // the archive holds files no listfile names
  kExitRefused = 4,        // no build for this version, game type and compatibility
  kExitSameFile = 5,       // the output names the input
  kExitWriteFailed = 6,    // OUT was not written (exists, read-only, no such folder, disk full, ...)
  kExitBuildFailed = 7,    // the scenario could not be rebuilt, or a file not read again
  kExitNoGameData = 8,     // the program's game data could not be loaded
  kExitSomeFailed = 9,     // --out-dir: at least one map failed (the others were saved)
  kExitInterrupted = 130,  // Ctrl-C or SIGTERM: temporary files removed, what was done reported
};

// Every status and what it means, in one paragraph (the command's help ends with it).
extern const char* const kExitStatusText;

// What one status means, in a few words ("saved", "the map cannot be read", ...).
const char* exitStatusMeaning(int status);

// Names of the choices: "melee"/"ums" and "Melee"/"Use Map Settings"; "starcraft"/"broodwar"/"both"
// and "StarCraft"/"Brood War"/"Both".
const char* gameTypeName(GameType type);
const char* gameTypeTitle(GameType type);
const char* compatName(Compatibility compat);
const char* compatTitle(Compatibility compat);

// The whole content of an input file, or why it cannot be had: "no such file", "it is a folder",
// "permission denied", ... `maxBytes` bounds what is read: a larger file is refused.
struct InputFile {
  std::vector<std::uint8_t> bytes;
  std::string problem;  // empty when read
};
InputFile readInputFile(const std::string& path, std::uint64_t maxBytes);

// True when `bytes` hold an MPQ archive header where readers look for one (at a multiple of 512
// bytes), so a file named ".chk" that is really a map can be told apart from a broken scenario.
bool holdsArchiveHeader(const std::vector<std::uint8_t>& bytes);

// What a scenario that lacks required sections (scenario/required_sections.h) is, in one line:
// "not a scenario: ..." when it has none of them, else which ones it lacks. Nothing when none
// is missing.
std::optional<std::string> scenarioLacks(const std::vector<RequiredSection>& missing);

// An archive name as users type it: '/' stands for the archive's own separator '\'.
std::string archiveName(std::string_view text);

// True when the path ends in ".chk" (letter case ignored): the map is a bare scenario.
bool isBareScenarioPath(const std::string& path);

// Why the input cannot be opened at all, before the map reader is asked (it only says "no").
Status inputProblem(const std::string& input);

// What is wrong with a file the map reader refused.
std::string unreadableReason(const std::string& input, bool bare);

// Why `map` holds no scenario a map can be made of; success when it holds one.
Status scenarioProblem(const OpenMap& map, bool bare);

// The failure line of a map refused for files no name reaches (OpenOutcome::unknownFiles), with
// `advice` on what to do about them.
std::string unknownFilesFailure(const std::string& input, const std::vector<UnknownFile>& unknownFiles,
                                const std::string& advice);

// The choices a file can be given by name ("NAME=CHOICE"): skip, none, type1, type2 (files that
// are no sound), low, medium, high, convert, keep (sounds), typed in any case and spacing.
// Applies each to the file table of `map`; the first refusal ends it.
Status applyFileChoices(OpenMap& map, const std::vector<std::string>& choices);

// The status and failure line of a save that did not end in SaveResult::Saved (kExitOk and an
// empty line when it did). `choices` are those the save was made with.
struct JobFailure {
  int status = kExitOk;
  std::string line;
};
JobFailure saveFailure(const std::string& input, const GameChoices& choices, const SaveOutcome& outcome);

// The head of a map's report: "Map:", "Saved as:", "Game type:" ("(detected)" when guessed),
// "Compatibility:", "Build mode:" lines, each ending in a line feed. `BuildMode::None` is a
// scenario stored as it was: "Build mode:    kept".
std::string reportHeader(const std::string& input, const std::string& output, GameType gameType, bool detected,
                         Compatibility compatibility, BuildMode buildMode);

// The build mode a report shows for a save: the one chosen when the scenario was rebuilt,
// `BuildMode::None` ("kept") when it was stored as it was.
BuildMode reportedBuildMode(BuildMode chosen, ScenarioKept kept);

// The statistics text with line feeds only (the core's has CR LF).
std::string withLineFeeds(const std::string& report);

}  // namespace shrinko2
