// The shrink command, one map: open, choose, save and report it (see cli_shrink.h).
#include "cli/cli_shrink.h"

#include "cli/cli_file_choices.h"
#include "cli/cli_stdio.h"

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
#include <ostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace shrinko2::cli::shrink {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string text) {
  for (char& c : text) c = lower(c);
  return text;
}

bool hasExtension(const std::string& path, std::initializer_list<const char*> extensions) {
  const std::string ext = lowered(utf8FromPath(pathFromUtf8(path).extension()));
  return std::any_of(extensions.begin(), extensions.end(), [&](const char* e) { return ext == e; });
}

namespace {

// The lines the notices of the open and the save print, in order: "shrinko2: <caption>: <text>",
// line breaks of the text turned into blanks. A question ends with the answer the options gave;
// whether to replace an existing OUT is what --force says, and is not reported.
void addNoticeLines(const std::vector<Notice>& notices, std::vector<std::string>& lines) {
  for (const Notice& notice : notices) {
    if (notice.question == QuestionId::ReplaceExisting) continue;
    std::string line = "shrinko2: ";
    if (!notice.caption.empty()) line += notice.caption + ": ";
    const std::string text = notice.question ? notice.text + (notice.answer ? " Yes." : " No.") : notice.text;
    for (char c : text) {
      if (c == '\r') continue;
      line += c == '\n' ? ' ' : c;
    }
    lines.push_back(std::move(line));
  }
}

// "OUT: the folder does not exist" when the folder OUT would go in is not there (or is no folder), so that
// the run says so before the work rather than after it.
std::optional<std::string> missingOutputFolder(const std::string& output) {
  const fs::path folder = pathFromUtf8(output).parent_path();
  if (folder.empty()) return std::nullopt;
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return std::nullopt;
  return output + ": " + (fs::exists(folder, ec) ? utf8FromPath(folder) + " is not a folder" : std::string("the folder does not exist"));
}

}  // namespace

// Opens, chooses and saves one map. The map and its choices are values of this call; each map
// starts from the settings' defaults.
MapResult shrinkOne(const std::string& input, const std::string& output, const ShrinkArgs& args,
                    const Settings& settings, const GameData& data, const std::string& savedAt) {
  MapResult result;
  result.input = input;
  result.output = output;
  // What the open and the save have to say, printed here as warnings or one failure line.
  std::vector<std::string> said;

  auto failWith = [&](int status, std::string line) {
    result.status = status;
    result.failure = std::move(line);
    result.messages.insert(result.messages.end(), said.begin(), said.end());
    return result;
  };

  Choices choices = defaultChoices(settings);
  GameChoices& gameChoices = choices.game;
  if (args.replaceName) choices.options.DelName = 1;
  if (args.trimTerrain) choices.options.TrimMTXM = 1;
  if (args.keepSpActions) choices.options.DelSPActs = 0;

  const bool bare = isBareScenarioPath(input);
  if (Status problem = inputProblem(input); !problem)
    return failWith(kExitUnreadable, "cannot read " + input + ": " + problem.message());
  // Standard output is checked by the run (never a terminal); a file is checked before any work.
  if (!args.toStdout) {
    if (namesSameFile(output, input))
      return failWith(kExitSameFile, input + ": the output names the input map; choose another output file");
    if (std::optional<std::string> refusal = outputRefusal(output, args.force))
      return failWith(kExitWriteFailed, "not saved: " + *refusal);
    // A batch makes the folders of its outputs before the work, and a dry run of one makes none.
    const bool batchDryRun = args.dryRun && !args.outDir.empty();
    if (std::optional<std::string> missing = batchDryRun ? std::nullopt : missingOutputFolder(output))
      return failWith(kExitWriteFailed, "not saved: " + *missing);
    if (!args.force && !hasExtension(output, {".scx", ".scm"}))
      return failWith(kExitUsage, "not saved: " + output +
                                      " does not end in .scx or .scm, but shrink writes a map archive "
                                      "(give --force to write it under this name anyway)");
  }

  // Files no name reaches are left out only when asked.
  OpenOutcome opened = openMap(input, bare ? MapKind::BareScenario : MapKind::Archive,
                               args.dropUnknown ? UnknownFiles::Drop : UnknownFiles::Refuse, settings, choices);
  addNoticeLines(opened.notices, said);
  if (!opened.opened) {
    if (!opened.unknownFiles.empty())
      return failWith(kExitUnknownFiles,
                      unknownFilesFailure(input, opened.unknownFiles,
                          "To keep them, name them in a listfile (--listfile FILE) and give each a choice "
                          "(--file NAME=type2, say): a file that is neither the scenario nor a sound is left out "
                          "by default (the \"other\" setting, skip). To save the map without them, give "
                          "--drop-unknown"));
    return failWith(kExitUnreadable, "cannot read " + input + ": " + unreadableReason(input, bare));
  }
  OpenMap& map = *opened.map;
  if (Status problem = scenarioProblem(map, bare); !problem)
    return failWith(kExitUnreadable, "cannot read " + input + ": " + problem.message());
  result.before = map.totalSize;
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
  applyChoiceRules(gameChoices);
  result.gameType = gameChoices.gameType;
  if (!args.compat.empty() && gameChoices.compatibility != *parseCompat(args.compat)) {
    std::string allowed;
    for (Compatibility compat : kCompatibilities)
      if (gameChoices.allowed[static_cast<std::size_t>(compat)])
        allowed += std::string(allowed.empty() ? "" : ", ") + compatName(compat);
    return failWith(kExitRefused, input + ": version " + std::to_string(gameChoices.openedVersion) +
                                      " cannot be saved as " + gameTypeName(gameChoices.gameType) + " for " +
                                      args.compat + " (allowed: " + allowed + ")");
  }
  result.compatibility = gameChoices.compatibility;

  if (args.noWavConvert)
    for (MapFile& file : map.files.entries)
      if (file.saveFlags & kSaveSound) file.waveConvert = kWaveKeep;
  for (std::string& w : applyChoicesOfEveryFile(map, args.sounds, args.others, args.fileChoices))
    result.warnings.push_back(std::move(w));
  if (Status problem = applyFileChoices(map, args.fileChoices); !problem)
    return failWith(kExitUsage, input + ": " + problem.message());

  const std::size_t openMessages = said.size();
  // A dry run writes the map where nobody sees it (removed at the end), to report it whole.
  std::optional<StagingFolder> dryRunFolder;
  std::string writeTo = savedAt.empty() ? output : savedAt;
  if (args.dryRun && savedAt.empty()) {
    dryRunFolder.emplace();
    if (dryRunFolder->path().empty())
      return failWith(kExitWriteFailed, input + ": no room for a dry run: " + dryRunFolder->problem());
    writeTo = utf8FromPath(dryRunFolder->path() / "output.scx");
  }
  // Where no rebuild exists the command line keeps the scenario by itself (with a warning); an
  // existing OUT is replaced only with --force.
  result.outcome = saveMap(data, map, choices, writeTo, SaveOverrides{args.keepScenario, args.forceRebuild, args.sectorThreads}, NoBuild::KeepScenario,
                           args.force ? ExistingTarget::Replace : ExistingTarget::Keep);
  const SaveOutcome& o = result.outcome;
  result.buildMode = buildModeNumber(o.buildMode);
  addNoticeLines(o.notices, said);
  for (std::size_t i = 0; i < said.size(); ++i) {
    if (i >= openMessages && o.result != SaveResult::Saved) continue;  // said in the failure line
    result.warnings.push_back(said[i]);
  }
  if (const JobFailure failure = saveFailure(input, choices.game, o); failure.status != kExitOk)
    return failWith(failure.status, failure.line);
  result.after = o.newArchiveSize;
  result.droppedUnknown = map.unknownFiles;
  result.files = filesJson(map.files);
  return result;
}

// --out-dir keeps the smaller of the two: an archive input whose new map is not smaller is copied
// as it is (a bare scenario cannot be: the output must be an archive).
// The copy is made as every file is (common/safe_write.h) and replaces only the new map this run
// wrote, so a failed copy leaves the new map.
void keepSmaller(MapResult& r, const ShrinkArgs& args) {
  if (r.status != kExitOk || r.skipped || args.dryRun || r.detailsUnknown || r.after < r.before || args.forceRebuild || isBareScenarioPath(r.input))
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

namespace {

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

int runSingle(const ShrinkArgs& given, const Settings& settings, const GameData& data) {
  ShrinkArgs args = given;
  // OUT "-" is standard output, as --stdout; with --stdout IN is the only path.
  if (args.paths.size() == 2 && args.paths[1] == "-") args.toStdout = true;
  if (args.toStdout && args.paths.size() == 1) args.paths.push_back("-");
  if (args.paths.size() != 2) {
    std::string named;
    for (const std::string& p : args.paths) named += " " + p;
    return singleFailure(args, kExitUsage,
                         std::string(args.toStdout ? "shrink --stdout takes IN only" : "shrink takes IN OUT (or --out-dir DIR MAP...)") +
                             "; given " + std::to_string(args.paths.size()) + " path" +
                             (args.paths.size() == 1 ? "" : "s") + (named.empty() ? "" : ":" + named));
  }
  if (args.toStdout && args.json)
    return singleFailure(args, kExitUsage, "--json and --stdout both write to standard output; give one of them");
  if (args.toStdout && !args.dryRun && standardOutputIsTerminal())
    return singleFailure(args, kExitUsage,
                         "standard output is a terminal, and a map is not written to one: redirect it (> OUT.scx) "
                         "or give OUT");

  // A map from standard input, a map for standard output and a dry run's map go through a
  // private folder of their own, removed at the end.
  const bool fromStdin = args.paths[0] == "-";
  std::optional<StagingFolder> staging;
  std::string input = args.paths[0], savedAt;
  if (fromStdin || args.toStdout || args.dryRun) {
    staging.emplace();
    if (staging->path().empty())
      return singleFailure(args, kExitWriteFailed, "no room for the map's files: " + staging->problem());
    if (args.toStdout || args.dryRun) savedAt = utf8FromPath(staging->path() / "output.scx");
  }
  if (fromStdin) {
    const InputFile in = readStandardInput(kMaxMapFileSize);
    if (!in.problem.empty()) return singleFailure(args, kExitUnreadable, "cannot read -: " + in.problem);
    // A bare scenario has no archive header; the name tells the reader which it is.
    input = utf8FromPath(staging->path() / (holdsArchiveHeader(in.bytes) ? "standard-input.scx" : "standard-input.chk"));
    if (Status kept = writeFileSafely(pathFromUtf8(input), in.bytes, WriteMode::New); !kept)
      return singleFailure(args, kExitWriteFailed, "cannot keep the map read from standard input: " + kept.message());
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
  MapResult r = shrinkOne(input, args.paths[1], args, settings, data, savedAt);
  holdInterrupts();  // no temporary file is left: what follows only reports
  if (fromStdin) {
    // The map is named as the user named it, not by the private copy.
    r.input = "-";
    r.failure = replaced(r.failure, input, "-");
    for (std::string& w : r.warnings) w = replaced(w, input, "-");
    for (std::string& m : r.messages) m = replaced(m, input, "-");
  }
  if (!savedAt.empty()) {
    r.failure = replaced(r.failure, savedAt, args.paths[1]);
    for (std::string& w : r.warnings) w = replaced(w, savedAt, args.paths[1]);
  }
  if (r.status == kExitOk && args.toStdout && !args.dryRun) {
    const InputFile saved = readInputFile(savedAt, kMaxMapFileSize);
    std::string error = saved.problem;
    if (error.empty()) writeStandardOutput(saved.bytes, error);
    if (!error.empty()) {
      r.status = kExitWriteFailed;
      r.failure = "not saved to standard output: " + error;
    }
  }
  // With the map on standard output, everything else goes to standard error.
  std::ostream& report = args.toStdout ? std::cerr : std::cout;
  if (!args.quiet && !args.json) {
    for (const std::string& m : args.verbose ? r.messages : std::vector<std::string>{}) std::cerr << m << '\n';
    for (const std::string& w : r.warnings) std::cerr << w << '\n';
  }
  if (r.status != kExitOk) std::cerr << "shrinko2: " << r.failure << '\n';
  if (args.json) {
    nlohmann::ordered_json j = resultJson(r);
    if (args.dryRun) j["dryRun"] = true;
    std::cout << jsonText(j) << '\n';
  } else if (r.status == kExitOk && !args.quiet) {
    if (args.toStdout) r.output = "standard output";
    if (args.dryRun) r.output += " (dry run: nothing written)";
    printReport(r, report);
  }
  return r.status;
}

}  // namespace shrinko2::cli::shrink
