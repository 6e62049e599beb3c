// The shrink command, many maps: --out-dir DIR MAP... (see cli_shrink.h).
#include "cli/cli_shrink.h"

#include "cli/cli_shrink_plan.h"

#include "cli/cli_common.h"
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

// A path as a key that two spellings of one place share (the path itself when it cannot be
// normalised).
std::string placeKey(const std::string& path) { return normalisedPath(path).value_or(path); }

// The options a worker gets: every option given to this run but those that only the run as a
// whole has (the maps, the output folder, the number of workers, the output form). --force goes
// on: the run gives a worker an existing output only when it may be replaced. Options added to the command later pass on by themselves.
std::vector<std::string> workerOptions(const CLI::App& cmd) {
  static const std::set<std::string> kRunOnly = {"out-dir", "jobs", "json", "quiet", "verbose", "worker"};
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
    r.failure = interrupted() ? kNotStartedText : "no worker process could be started";
    return r;
  }
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(worker.output, nullptr, false);
  if (!j.is_object() || !j.contains("status")) {
    // The output name was new when the worker started, and a save puts it in place only when
    // complete (one rename): a worker stopped right after that has saved its map.
    std::error_code ec;
    if (fs::is_regular_file(pathFromUtf8(output), ec)) {
      r.before = static_cast<std::uint32_t>(fs::file_size(pathFromUtf8(input), ec));
      r.after = static_cast<std::uint32_t>(fs::file_size(pathFromUtf8(output), ec));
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

// A run that ends before any map: the message, and with --json a summary that says so.
int batchFailure(const ShrinkArgs& args, int status, const std::string& message,
                 const std::vector<std::string>& warnings) {
  std::cerr << "shrinko2: " << message << '\n';
  if (args.json) printSummaryJson({}, message, warnings);
  return status;
}

int runBatch(const ShrinkArgs& args, const CLI::App& cmd, const Settings& settings, const GameData& data) {
  std::error_code ec;
  const fs::path outDir = pathFromUtf8(args.outDir);
  if (args.toStdout) return batchFailure(args, kExitUsage, "--stdout takes one map, not --out-dir");
  // The cause is the one of making the folder: a folder that is not there afterwards because it
  // could not be made (permission denied) is not "no such file". A dry run makes nothing.
  if (!args.dryRun) fs::create_directories(outDir, ec);
  std::error_code there;
  if (!fs::is_directory(outDir, there) && !(args.dryRun && !fs::exists(outDir, there)))
    return batchFailure(args, kExitWriteFailed,
                        "cannot use " + args.outDir + " as the output folder: " +
                            (ec ? writeFailureCause(ec.value())
                                : fs::exists(outDir, there) ? std::string("it is not a folder")
                                                            : writeFailureCause(ENOENT)));

  // Every input and every output name is fixed before the first map is written.
  const BatchPlan plan = planBatch(args.paths, outDir);
  const std::vector<std::string>& searchWarnings = plan.warnings;
  if (!args.quiet && !args.json)
    for (const std::string& w : searchWarnings) std::cerr << w << '\n';
  if (plan.maps.empty()) {
    std::string named;
    for (const std::string& p : args.paths) named += " " + p;
    return batchFailure(args, kExitSomeFailed, "no maps (.scm, .scx, .chk) found in" + named, searchWarnings);
  }
  std::vector<std::string> maps, outputs;
  for (const PlannedMap& m : plan.maps) {
    maps.push_back(m.input);
    outputs.push_back(m.output);
  }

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
    // A map the interrupt kept from starting is not counted as done.
    const bool notStarted = r.status == kExitInterrupted && r.failure == kNotStartedText;
    if (!notStarted) ++done;
    if (progress && !notStarted) drawProgress(done, maps.size(), maps[i]);
    // Errors are never quiet: -q still prints one line for each map that failed.
    if (!progress && !args.json && r.status != kExitOk && r.status != kExitInterrupted)
      std::cerr << "shrinko2: " << r.failure << '\n';
    if (args.verbose && !progress && !notStarted)
      std::cerr << "[" << done << "/" << maps.size() << "] " << maps[i] << " -> " << outputs[i] << ": "
                << (r.skipped ? "skipped: exists" : r.status == kExitOk ? "saved" : r.failure) << '\n';
    results[i] = std::move(r);
  };

  // An output that exists is left alone unless --force; the folders below DIR the maps keep are
  // made before the work.
  std::vector<std::size_t> work;
  for (std::size_t i = 0; i < maps.size(); ++i) {
    if (plan.maps[i].exists && !args.force) {
      MapResult r;
      r.input = maps[i];
      r.output = outputs[i];
      r.skipped = true;
      r.warnings.push_back(outputs[i] + " exists; --force replaces it");
      finished(i, std::move(r));
      continue;
    }
    if (!args.dryRun) fs::create_directories(pathFromUtf8(outputs[i]).parent_path(), ec);
    work.push_back(i);
  }

  noteInterrupts();
  if (work.empty()) {
    // Nothing to do: every output is there already.
  } else if (workersAvailable()) {
    std::vector<std::string> workerArgs = {"shrink", "--worker"};
    const std::vector<std::string> options = workerOptions(cmd);
    workerArgs.insert(workerArgs.end(), options.begin(), options.end());
    std::vector<std::vector<std::string>> tasks;
    for (std::size_t i : work) tasks.push_back({maps[i], outputs[i]});
    const int jobs = args.jobs > 0 ? args.jobs : processorCount();
    runWorkers(executablePath(), workerArgs, tasks, jobs, [&](std::size_t t, const WorkerResult& worker) {
      const std::size_t i = work[t];
      finished(i, fromWorker(maps[i], outputs[i], worker));
    });
  } else {
    // No worker processes on this platform: one map after the other in this process.
    for (std::size_t i : work) {
      if (interrupted()) {
        finished(i, fromWorker(maps[i], outputs[i], WorkerResult{}));
        continue;
      }
      MapResult r = shrinkOne(maps[i], outputs[i], args, settings, data);
      r.json = resultJson(r);
      r.json.erase("files");
      finished(i, std::move(r));
    }
  }
  if (progress && done > 0) std::fputc('\n', stderr);

  if (args.json)
    printSummaryJson(results, interrupted() ? "interrupted" : "", searchWarnings);
  else if (!args.quiet)
    printSummaryText(results, outDir, interrupted());
  if (work.empty() && !args.json)
    std::cerr << "shrinko2: nothing to do: every output exists in " << args.outDir << " (--force replaces them)\n";
  if (interrupted()) return kExitInterrupted;
  const bool anyFailed =
      std::any_of(results.begin(), results.end(), [](const MapResult& r) { return r.status != kExitOk; });
  return anyFailed ? kExitSomeFailed : kExitOk;
}

}  // namespace shrinko2::cli::shrink
