// The shrink command, many maps: --out-dir DIR MAP... (see cli_shrink.h).
#include "cli/cli_shrink.h"

#include "cli/cli_shrink_plan.h"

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
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace shrinko2::cli::shrink {

// A path as a key that two spellings of one place share (the path itself when it cannot be
// normalised).
std::string placeKey(const std::string& path) { return normalisedPath(path).value_or(path); }

namespace {

// What a map at work had become when the run was stopped: saved, when its new map (or the copy of
// its input) was in place before every write stopped, else interrupted with nothing written.
MapResult stoppedMap(const std::string& input, const std::string& output, bool published) {
  MapResult r;
  r.input = input;
  r.output = output;
  std::error_code ec;
  if (published && fs::is_regular_file(pathFromUtf8(output), ec)) {
    r.before = static_cast<std::uint32_t>(fs::file_size(pathFromUtf8(input), ec));
    r.after = static_cast<std::uint32_t>(fs::file_size(pathFromUtf8(output), ec));
    r.detailsUnknown = true;
    r.warnings.push_back("saved, but stopped before it reported its choices");
    return r;
  }
  r.status = kExitInterrupted;
  r.failure = "interrupted: nothing written";
  return r;
}

MapResult notStarted(const std::string& input, const std::string& output) {
  MapResult r;
  r.input = input;
  r.output = output;
  r.status = kExitInterrupted;
  r.failure = kNotStartedText;
  return r;
}

// One map of the batch, whole: shrunk, the smaller of the two kept, its summary entry made.
MapResult shrinkInBatch(const std::string& input, const std::string& output, const ShrinkArgs& args,
                        const Settings& settings, const GameData& data) {
  MapResult r;
  try {
    r = shrinkOne(input, output, args, settings, data);
    keepSmaller(r, args);
  } catch (const std::exception& e) {
    // One map that the machine cannot hold (out of memory, say) fails alone.
    r = MapResult{};
    r.input = input;
    r.output = output;
    r.status = kExitBuildFailed;
    r.failure = input + ": not saved: " + e.what();
    return r;
  }
  r.json = resultJson(r);
  r.json.erase("files");  // the summary keeps one line per map
  if (r.status == kExitOk) {
    r.json["copiedInput"] = r.copiedInput;
    r.json["warnings"] = r.warnings;  // with a copy that failed, why
    if (r.copiedInput) r.json["newArchiveSize"] = r.after;
  }
  return r;
}

// The maps of a batch, shrunk on threads of this process.
//
// Each map is a call of its own (shrinkOne): its OpenMap and Choices are values of that call, the
// settings and the game data are only read, and the output names were fixed (distinct, never an
// input) before the first map started, so no two threads touch one thing but through the locked
// registry of the layers below (safe_write.cpp). A thread holds one map at a time (its archive
// with it): at most `jobs` maps are in memory at once.
//
// After a signal no map starts; the run then stops every write of the process at one moment
// (stopWriting): a map whose file was put in place before it is saved, any other map at work is
// interrupted and can no longer write, and the temporary files are gone. A thread still
// compressing cannot be stopped, and is not waited for.
class BatchThreads {
public:
  BatchThreads(const std::vector<std::size_t>& work, const std::vector<std::string>& maps,
               const std::vector<std::string>& outputs, const ShrinkArgs& args, const Settings& settings,
               const GameData& data)
      : work_(work), maps_(maps), outputs_(outputs), args_(args), settings_(settings), data_(data),
        published_(work.size()), atWork_(work.size(), false) {}
  BatchThreads(const BatchThreads&) = delete;
  BatchThreads& operator=(const BatchThreads&) = delete;
  ~BatchThreads() {
    for (std::thread& thread : threads_)
      if (thread.joinable()) thread.join();
  }

  // Runs the maps and calls finished(index into maps, result) on this thread as each one ends.
  // Returns whether threads are still at work (the run was interrupted in the middle of a map).
  template <typename Finished>
  bool run(int jobs, Finished finished) {
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), work_.size());
    running_ = static_cast<int>(count);
    for (std::size_t t = 0; t < count; ++t) threads_.emplace_back([this] { serve(); });
    for (;;) {
      std::vector<std::pair<std::size_t, MapResult>> ended;
      bool over = false;
      {
        std::unique_lock<std::mutex> held(lock_);
        // The wait is cut short now and then to see the signal's flag, which a handler cannot
        // announce through the condition.
        changed_.wait_for(held, std::chrono::milliseconds(50),
                          [this] { return !ended_.empty() || running_ == 0 || interrupted(); });
        if (interrupted()) break;
        ended.swap(ended_);
        over = running_ == 0 && ended.empty();
      }
      for (auto& [t, r] : ended) finished(work_[t], std::move(r));
      if (over) return false;
    }
    return stop(finished);
  }

private:
  template <typename Finished>
  bool stop(Finished finished) {
    std::vector<std::pair<std::size_t, MapResult>> ended;
    {
      const std::lock_guard<std::mutex> held(lock_);
      stopping_ = true;
      ended.swap(ended_);
    }
    // From here no map is put in place: what a map at work published is read after this.
    stopWriting();
    for (auto& [t, r] : ended) finished(work_[t], std::move(r));
    bool stillRunning = false;
    {
      const std::lock_guard<std::mutex> held(lock_);
      for (std::size_t t = 0; t < work_.size(); ++t) {
        const std::size_t i = work_[t];
        if (atWork_[t])
          finished(i, stoppedMap(maps_[i], outputs_[i], published_[t].load() > 0));
        else if (t >= next_)
          finished(i, notStarted(maps_[i], outputs_[i]));
      }
      stillRunning = running_ > 0;
    }
    if (stillRunning)
      for (std::thread& thread : threads_) thread.detach();
    return stillRunning;
  }

  void serve() {
    for (;;) {
      std::size_t t;
      {
        const std::lock_guard<std::mutex> held(lock_);
        if (stopping_ || interrupted() || next_ >= work_.size()) break;
        t = next_++;
        atWork_[t] = true;
      }
      const std::size_t i = work_[t];
      MapResult r;
      {
        const PublishedCount counting(published_[t]);
        r = shrinkInBatch(maps_[i], outputs_[i], args_, settings_, data_);
      }
      {
        const std::lock_guard<std::mutex> held(lock_);
        // A map that ended after the stop is reported by the stop, from what it published.
        if (stopping_) break;
        atWork_[t] = false;
        ended_.emplace_back(t, std::move(r));
      }
      changed_.notify_one();
    }
    {
      const std::lock_guard<std::mutex> held(lock_);
      --running_;
    }
    changed_.notify_one();
  }

  const std::vector<std::size_t>& work_;
  const std::vector<std::string>& maps_;
  const std::vector<std::string>& outputs_;
  const ShrinkArgs& args_;
  const Settings& settings_;
  const GameData& data_;
  std::vector<std::atomic<int>> published_;  // per map of `work_`: files its thread put in place
  std::vector<std::thread> threads_;

  std::mutex lock_;  // guards what follows
  std::condition_variable changed_;
  std::size_t next_ = 0;    // the next map of `work_` to start
  std::vector<bool> atWork_;  // started and not yet in `ended_`
  std::vector<std::pair<std::size_t, MapResult>> ended_;  // results this thread has not taken yet
  int running_ = 0;         // threads that have not ended
  bool stopping_ = false;
};

}  // namespace

// A run that ends before any map: the message, and with --json a summary that says so.
int batchFailure(const ShrinkArgs& args, int status, const std::string& message,
                 const std::vector<std::string>& warnings) {
  std::cerr << "shrinko2: " << message << '\n';
  if (args.json) printSummaryJson({}, message, warnings);
  return status;
}

int runBatch(const ShrinkArgs& args, const Settings& settings, const GameData& data) {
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
  bool stillRunning = false;
  // The maps' arguments with their share of the processors; kept as long as the threads that read it.
  ShrinkArgs shared = args;
  std::optional<BatchThreads> threads;
  if (!work.empty()) {
    const int processors = processorCount();
    const int jobs = std::min<int>(args.jobs > 0 ? args.jobs : processors, static_cast<int>(work.size()));
    // Each map's writer compresses its sectors on threads too. The maps share the processors, up
    // to twice over: with exactly one share each, the last large map of a run would leave the
    // processors of the maps already done idle.
    shared.sectorThreads = static_cast<unsigned>(std::clamp(2 * processors / jobs, 1, processors));
    threads.emplace(work, maps, outputs, shared, settings, data);
    stillRunning = threads->run(jobs, finished);
  }
  if (progress && done > 0) std::fputc('\n', stderr);

  if (args.json)
    printSummaryJson(results, interrupted() ? "interrupted" : "", searchWarnings);
  else if (!args.quiet)
    printSummaryText(results, outDir, interrupted());
  if (work.empty() && !args.json)
    std::cerr << "shrinko2: nothing to do: every output exists in " << args.outDir << " (--force replaces them)\n";
  if (interrupted()) {
    if (stillRunning) {
      // A map still being compressed can write nothing any more; the process ends without it.
      std::cout.flush();
      std::cerr.flush();
      std::fflush(nullptr);
      std::_Exit(kExitInterrupted);
    }
    return kExitInterrupted;
  }
  const bool anyFailed =
      std::any_of(results.begin(), results.end(), [](const MapResult& r) { return r.status != kExitOk; });
  return anyFailed ? kExitSomeFailed : kExitOk;
}

}  // namespace shrinko2::cli::shrink
