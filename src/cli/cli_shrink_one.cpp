// The shrink command, one map: open, choose, save and report it (see cli_shrink.h).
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

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string text) {
  for (char& c : text) c = lower(c);
  return text;
}

bool hasExtension(const std::string& path, std::initializer_list<const char*> extensions) {
  const std::string ext = lowered(fs::path(path).extension().string());
  return std::any_of(extensions.begin(), extensions.end(), [&](const char* e) { return ext == e; });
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
    for (const Message& m : ui.messages()) result.messages.push_back(CliDesktop::formatLine(m));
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
  if (std::optional<std::string> problem = inputProblem(input))
    return failWith(kExitUnreadable, "cannot read " + input + ": " + *problem);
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
  saveOverrides.keepScenario = args.keepScenario;
  saveOverrides.forceRebuild = args.forceRebuild;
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
  if (std::optional<std::string> problem = scenarioProblem(bare))
    return failWith(kExitUnreadable, "cannot read " + input + ": " + *problem);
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
  if (std::optional<std::string> problem = applyFileChoices(args.fileChoices))
    return failWith(kExitUsage, input + ": " + *problem);

  const std::size_t openMessages = ui.messages().size();
  ui.answerNextSave(output);
  result.outcome = saveMapCommand();
  const SaveOutcome& o = result.outcome;
  result.buildMode = o.buildMode;
  for (std::size_t i = 0; i < ui.messages().size(); ++i) {
    if (i >= openMessages && o.result != SaveResult::Saved) continue;  // said in the failure line
    result.warnings.push_back(CliDesktop::formatLine(ui.messages()[i]));
  }
  if (const JobFailure failure = saveFailure(input, o); failure.status != kExitOk)
    return failWith(failure.status, failure.line);
  result.after = newArchiveSize;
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
  if (error.empty()) writeFileSafely(pathFromUtf8(r.output), input.bytes, WriteMode::Replace, error);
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

int runSingle(const ShrinkArgs& args) {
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
  const MapResult r = shrinkOne(args.paths[0], args.paths[1], args);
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
int runWorker(const ShrinkArgs& args) {
  std::vector<std::string> task;
  for (;;) {
    // A signal held back while the last result was printed ends the worker here, before it waits.
    endOnInterrupt();
    allowInterrupts();
    if (!readTask(2, task)) break;
    MapResult r = shrinkOne(task[0], task[1], args);
    holdInterrupts();  // no temporary file is left: what follows only reports
    nlohmann::ordered_json j = resultJson(r);
    j.erase("files");  // the run keeps one line per map
    writeResult(jsonText(j));
    releaseMap();
  }
  return kExitOk;
}

}  // namespace shrinko2::cli::shrink
