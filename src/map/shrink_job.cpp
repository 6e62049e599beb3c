/*
 * Supports the steps around one map save: it explains why an input cannot be used, applies
 * NAME=CHOICE texts to the open map, and turns a save's outcome into an exit status with a
 * message. inputProblem goes before the map reader, unreadableReason after the reader has refused,
 * and scenarioProblem needs a map that did open. applyFileChoices alone changes the map, writing
 * flags and conversions into its file entries, so it has to run before the save that should follow
 * them. The functions keep no state between calls; failures travel back as Status, text or
 * JobFailure.
 */
#include "map/shrink_job.h"

#include "common/read_file.h"
#include "common/utf8_path.h"
#include "settings/settings.h"

#include "map/map_files.h"
#include "map/save_map.h"
#include "mpq/format.h"
#include "mpq/reader.h"
#include "optimiser/detection.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace shrinko2 {

namespace fs = std::filesystem;

namespace {

// Folds ASCII letters only and ignores the locale, so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string text) {
  for (char& c : text) c = lower(c);
  return text;
}

}  // namespace

// The numbers are typed into the text by hand, so a changed or added kExit constant has to be
// repeated here as well as in exitStatusMeaning.
const char* const kExitStatusText =
    "Exit status: 0 saved; 1 usage (bad option, unreadable --listfile/--settings, OUT extension); "
    "2 map unreadable or no scenario to build from; 3 unknown files in the archive (give --listfile); "
    "4 no build for this version/game type/compatibility; 5 OUT names IN; 6 OUT not written (exists "
    "without --force, read-only, no such folder, disk full); 7 rebuild failed; 8 game data missing; "
    "9 (--out-dir) some maps failed, or none found; 130 interrupted.";

const char* exitStatusMeaning(int status) {
  switch (status) {
    case kExitOk: return "saved";
    case kExitUsage: return "a choice or option was not usable";
    case kExitUnreadable: return "the map cannot be read, or holds no scenario a map can be made of";
    case kExitUnknownFiles: return "the map holds files that nothing names";
    case kExitRefused: return "no build for this version, game type and compatibility";
    case kExitSameFile: return "the output names the input";
    case kExitWriteFailed: return "the new map was not written";
    case kExitBuildFailed: return "the scenario could not be rebuilt";
    case kExitNoGameData: return "the game data could not be loaded";
    case kExitSomeFailed: return "some maps failed";
    case kExitInterrupted: return "interrupted";
    default: return "failed";
  }
}

const char* gameTypeName(GameType type) { return type == GameType::Melee ? "melee" : "ums"; }
const char* gameTypeTitle(GameType type) { return type == GameType::Melee ? "Melee" : "Use Map Settings"; }

// Both leaves the switch and shares the final return with any value outside the enum. Without a
// default label, a compiler can warn when a new enumerator is not handled.
const char* compatName(Compatibility compat) {
  switch (compat) {
    case Compatibility::StarCraft: return "starcraft";
    case Compatibility::BroodWar: return "broodwar";
    case Compatibility::Both: break;
  }
  return "both";
}

const char* compatTitle(Compatibility compat) {
  switch (compat) {
    case Compatibility::StarCraft: return "StarCraft";
    case Compatibility::BroodWar: return "Brood War";
    case Compatibility::Both: break;
  }
  return "Both";
}

// Judge success by problem, not by bytes: an empty file that was read without error also gives
// empty bytes.
InputFile readInputFile(const std::string& path, std::uint64_t maxBytes) {
  Result<std::vector<std::uint8_t>> read = readWholeFile(path, maxBytes);
  InputFile file;
  if (read)
    file.bytes = std::move(read).value();
  else
    file.problem = read.message();
  return file;
}

// An MPQ header may follow other data, so each multiple of the alignment is tried, not just offset
// 0. Writing the bound as at + 4 <= size keeps the four-byte load inside the buffer and avoids the
// unsigned wrap that size - 4 would give for shorter input.
bool holdsArchiveHeader(const std::vector<std::uint8_t>& bytes) {
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += mpq::kHeaderAlignment)
    if (mpq::loadU32(&bytes[at]) == mpq::kSignature) return true;
  return false;
}

// Nothing missing gives nullopt. When the count equals that of all required sections, the data is
// reported as no scenario at all; anything between lists the absent sections.
std::optional<std::string> scenarioLacks(const std::vector<RequiredSection>& missing) {
  if (missing.empty()) return std::nullopt;
  if (missing.size() == kRequiredSections.size())
    return std::string("not a scenario: none of the sections every map has was found");
  return "the scenario lacks what every version of the game needs to load a map: " + describeSections(missing);
}

// Archive names separate folders with a backslash, so "sound/a.wav" becomes "sound\a.wav". Letter
// case is kept here; applyFileChoices compares through archiveKey.
std::string archiveName(std::string_view text) {
  std::string name(text);
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

// Looks at the name only, never the content: "MAP.CHK" counts. A file called just ".chk" does not,
// because std::filesystem sees no extension in it.
bool isBareScenarioPath(const std::string& path) {
  return lowered(utf8FromPath(pathFromUtf8(path).extension())) == ".chk";
}

// Why IN cannot be opened at all, before the map reader is asked: the reader only says "no".
Status inputProblem(const std::string& input) {
  std::error_code ec;
  const fs::file_status status = fs::status(pathFromUtf8(input), ec);
  if (!fs::exists(status)) return fail("no such file");
  if (fs::is_directory(status)) return fail("it is a folder, not a map (--out-dir DIR FOLDER shrinks the maps in a folder)");
  if (!fs::is_regular_file(status)) return fail("it is not a regular file");
  // On error file_size returns the largest value and sets ec, so a failed size query is not taken
  // for an empty file and the open below decides.
  if (fs::file_size(pathFromUtf8(input), ec) == 0 && !ec) return fail("the file is empty");
  if (std::FILE* in = openFile(input, "rb"))
    std::fclose(in);
  else
    return fail("permission denied");
  return Status::ok();
}

// What is wrong with a file the map reader refused (it says nothing of why).
std::string unreadableReason(const std::string& input, bool bare) {
  // Works by elimination, reading the file afresh: first a read error, then a bare scenario, which
  // must be settled before the MPQ test it would fail, then a bad archive. If the archive does
  // open, the file list is what remains to blame.
  InputFile file = readInputFile(input, kMaxMapFileSize);
  if (!file.problem.empty()) return file.problem;
  if (bare) return "the scenario cannot be read";
  std::string error;
  if (!mpq::Archive::open(std::move(file.bytes), error)) return "not an MPQ archive (" + error + ")";
  return "the archive's file list cannot be read";
}

// Why the open map holds no scenario a map can be made of, or nothing when it does.
Status scenarioProblem(const OpenMap& map, bool bare) {
  // Ends as the first scenario entry, unless a later one lacks sections, which then replaces it.
  // One incomplete scenario is therefore enough to refuse the map, even beside a complete one.
  const MapFile* scenarioFile = nullptr;
  for (const MapFile& file : map.files.entries) {
    // The sound bit wins: an entry with both bits set is not considered as a scenario.
    if ((file.saveFlags & kSaveSound) || !(file.saveFlags & kSaveScenario)) continue;
    if (file.unreadable) return fail("the scenario " + file.name + " cannot be read from the archive");
    if (!scenarioFile || !file.missingSections.empty()) scenarioFile = &file;
  }
  if (!scenarioFile) return fail("no scenario inside (the archive holds no file ending in .chk)");
  // Has to precede the general test below, which would only say that no section was found and hide
  // the simple cause, an archive with a bare scenario's extension.
  if (bare && scenarioFile->missingSections.size() == kRequiredSections.size() &&
      holdsArchiveHeader(scenarioFile->data))
    return fail("it is an MPQ archive, not a bare scenario (name it .scx or .scm)");
  if (std::optional<std::string> lacks = scenarioLacks(scenarioFile->missingSections)) return fail(*lacks);
  return Status::ok();
}

// Each file adds one piece to the message, for example "; slot 5: 300 bytes (120 stored)". The
// advice ends the sentence, so the caller can suit it to the way it was run.
std::string unknownFilesFailure(const std::string& input, const std::vector<UnknownFile>& unknownFiles,
                                const std::string& advice) {
  std::string entries;
  for (const UnknownFile& f : unknownFiles)
    entries += "; slot " + std::to_string(f.slot) + ": " + std::to_string(f.size) + " bytes (" +
               std::to_string(f.storedSize) + " stored)";
  return input + ": the archive holds " + std::to_string(unknownFiles.size()) +
         " file(s) that no listfile and no string of the scenario names" + entries + "; no trigger can play them. " +
         advice;
}

namespace {

// A --file choice: what it does to the file's flags and conversion, and the kinds of file it
// may be given for.
struct FileChoice {
  const char* name;  // as choiceKey() reduces what the user types ("Type 2" -> "type2")
  enum Kind { Any, SoundOnly, OtherOnly } kind;
  std::uint32_t flags;          // the choice bits (the sound and scenario bits are kept)
  // Tells which field the choice writes: the save flags when true, waveConvert when false. The
  // flags value cannot tell this, since 0 is also the real value of "none".
  bool setsFlags;
  std::int32_t waveConvert;     // for "convert"/"keep"
};

// The values of low, medium and high (3, 1, 2) do not follow the order of their names, so never
// compare them by size.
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

}  // namespace

// Choices apply in order, so a later one for the same file replaces an earlier one of its sort,
// while "low" and "convert" can both hold as they write different fields. The first failure ends
// the loop, and changes made before it stay in the map.
Status applyFileChoices(OpenMap& map, const std::vector<std::string>& choices) {
  for (const std::string& entry : choices) {
    // Splits at the last equals sign because a file name may contain one: "a=b.wav=low" gives the
    // name "a=b.wav" and the choice "low".
    const std::size_t eq = entry.rfind('=');
    if (eq == std::string::npos || eq == 0) return fail("--file takes NAME=CHOICE, not \"" + entry + "\"");
    const std::string name = archiveName(entry.substr(0, eq));
    const std::string value = choiceKey(entry.substr(eq + 1));
    const FileChoice* choice = nullptr;
    for (const FileChoice& c : kFileChoices)
      if (value == c.name) choice = &c;
    if (!choice)
      return fail("unknown choice \"" + entry.substr(eq + 1) + "\" for " + name +
                  " (skip, none, type1, type2, low, medium, high, convert, keep)");
    bool found = false;
    // Goes on after a match, so every entry whose name has the same key gets the choice.
    for (MapFile& file : map.files.entries) {
      if (archiveKey(file.name) != archiveKey(name)) continue;
      found = true;
      const bool sound = (file.saveFlags & kSaveSound) != 0;
      if ((choice->kind == FileChoice::SoundOnly && !sound) || (choice->kind == FileChoice::OtherOnly && sound))
        return fail(std::string("the choice \"") + choice->name + "\" does not suit " + printableName(file.name));
      if (choice->setsFlags)
        if (Status refusal = refusedChoice(file, choice->flags); !refusal) return refusal;
      // A file that could not be decoded but was read as stored goes in as stored whatever the
      // choice, unless it is skipped.
      if (file.unreadable && !file.storedForm && choice->flags != kSaveDoNotAdd)
        return fail(printableName(file.name) + " could not be read from the map");
      // Clears the old choice before setting the new one. Merely adding bits would leave a sound
      // at 3 when "medium" (1) follows "low" (3).
      if (choice->setsFlags)
        file.saveFlags = (file.saveFlags & (kSaveSound | kSaveScenario)) | choice->flags;
      else
        file.waveConvert = choice->waveConvert;
      // Set for conversion choices too; it marks a setting as the user's own rather than a
      // default.
      file.explicitChoice = true;
    }
    // A name that matches nothing is an error, so a mistyped choice cannot pass unnoticed.
    if (!found) return fail("the map has no file named " + printableName(name));
  }
  return Status::ok();
}

JobFailure saveFailure(const std::string& input, const GameChoices& gameChoices, const SaveOutcome& o) {
  // The latest problem line serves as the reason. The empty case is tested first because back() on
  // an empty vector is undefined.
  const std::string last = o.problems.empty() ? std::string() : o.problems.back();
  switch (o.result) {
    case SaveResult::Saved: return {};
    case SaveResult::Refused:
      return {kExitRefused, input + ": no build for version " + std::to_string(gameChoices.openedVersion) + " as " +
                                gameTypeName(gameChoices.gameType) + " for " + compatName(gameChoices.compatibility) +
                                " (" + last + ")"};
    case SaveResult::ScenarioIncomplete: return {kExitUnreadable, "cannot read " + input + ": " + last};
    case SaveResult::SameAsMap:
      return {kExitSameFile, input + ": the output names the input map; choose another output file"};
    case SaveResult::Cancelled: return {kExitUsage, input + ": no output path"};
    case SaveResult::BuildFailed:
    case SaveResult::ReadFailed:
    case SaveResult::WouldLoseFiles: return {kExitBuildFailed, input + ": " + last};
    case SaveResult::WriteFailed:
    case SaveResult::CheckFailed: return {kExitWriteFailed, input + ": " + last};
  }
  // Reached only by a value outside the enum, since every enumerator returns above.
  return {kExitWriteFailed, input + ": " + last};
}

// The labels are padded to 15 characters so the values line up. BuildMode::None prints as "kept",
// so pass the mode through reportedBuildMode first.
std::string reportHeader(const std::string& input, const std::string& output, GameType gameType, bool detected,
                         Compatibility compatibility, BuildMode buildMode) {
  return "Map:           " + input + "\n" + "Saved as:      " + output + "\n" + "Game type:     " +
         gameTypeTitle(gameType) + (detected ? " (detected)" : "") + "\n" + "Compatibility: " +
         compatTitle(compatibility) + "\n" + "Build mode:    " +
         (buildMode == BuildMode::None ? std::string("kept") : std::to_string(buildModeNumber(buildMode))) + "\n";
}

// A save can choose a build and still keep the scenario, for instance when the rebuild was not
// smaller; the chosen mode would then misstate what was written.
BuildMode reportedBuildMode(BuildMode chosen, ScenarioKept kept) {
  return kept == ScenarioKept::No ? chosen : BuildMode::None;
}

// Drops every carriage return, not just one before a line feed: "a\r\nb" becomes "a\nb".
std::string withLineFeeds(const std::string& report) {
  std::string text;
  for (char c : report)
    if (c != '\r') text += c;
  return text;
}

}  // namespace shrinko2
