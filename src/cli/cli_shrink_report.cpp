// The shrink command's reports: the single map's, the JSON documents and the batch summary.
#include "cli/cli_shrink.h"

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
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace shrinko2::cli::shrink {

// JSON text that survives any file name: bytes that are not UTF-8 become U+FFFD.
std::string jsonText(const nlohmann::ordered_json& j) {
  // The default error handler of dump throws on invalid UTF-8, which would lose the whole document
  // over one name. ASCII escaping is off, so valid names in other scripts are written as they are.
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The keys come out in the order they are set here. A failed result ends after its warnings,
// because shrinkOne fills the new size and the file list only once the save has succeeded.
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
  // The new size as a percentage of the old: 750 bytes from 1000 give 75.0. An old size of 0 gives
  // 0.0 instead of a division by zero.
  j["ratio"] = r.before ? static_cast<double>(r.after) * 100.0 / r.before : 0.0;
  j["scenario"] = r.outcome.scenarioKept == ScenarioKept::No ? "rebuilt" : "kept";
  if (r.outcome.scenarioKept != ScenarioKept::No) j["scenarioKept"] = scenarioKeptText(r.outcome.scenarioKept);
  j["notSmaller"] = r.outcome.notSmaller;
  // Made an array from the start, so that a map with nothing dropped gives [] and not null.
  nlohmann::ordered_json dropped = nlohmann::ordered_json::array();
  for (const UnknownFile& f : r.droppedUnknown)
    dropped.push_back({{"slot", f.slot}, {"size", f.size}, {"storedSize", f.storedSize}});
  j["droppedUnknown"] = std::move(dropped);
  j["listedNames"] = r.outcome.listedNames;
  j["files"] = r.files;
  j["warnings"] = r.warnings;
  return j;
}

// Meant for the table as the save left it: shrinkOne calls this after saveMap, when the new sizes
// are known. A file left out of the new map is still listed, with "added" false and its new sizes
// forced to 0 whatever the entry holds.
nlohmann::ordered_json filesJson(const FileTable& table) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const MapFile& f : table.entries) {
    const bool sound = f.saveFlags & kSaveSound;
    nlohmann::ordered_json file;
    file["name"] = f.name;
    // The sound flag is tested first, so an entry with both flags is reported as a sound.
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
  return files;
}

// The single-map report: what was chosen and where it went, then the statistics table.
void printReport(const MapResult& r, std::ostream& out) {
  const BuildMode buildMode = reportedBuildMode(static_cast<BuildMode>(r.buildMode), r.outcome.scenarioKept);
  // The output shown is whatever the caller put in the result; runSingle rewrites it first for
  // standard output and for a dry run.
  out << reportHeader(r.input, r.output, r.gameType, r.detected, r.compatibility, buildMode) << '\n'
      << withLineFeeds(r.outcome.report) << '\n';
}

// Redraws one line in place: the carriage return goes back to its start and no line feed follows,
// so the flush is needed to make it appear. It uses standard error, which keeps standard output
// free for the summary or the JSON.
void drawProgress(std::size_t done, std::size_t total, const std::string& name) {
  constexpr int kWidth = 30;
  // Integer division rounds down: 5 of 20 gives 5 * 30 / 20 = 7 marks and 23 dashes. With no maps
  // at all the bar is full.
  const int filled = total ? static_cast<int>(done * kWidth / total) : kWidth;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kWidth, '-');
  // A name over 40 bytes keeps its last 37 behind "...", 40 in all. The format pads shorter names
  // to the same width, so they overwrite what a longer one left on the line.
  std::string shown = name.size() > 40 ? "..." + name.substr(name.size() - 37) : name;
  std::fprintf(stderr, "\r[%s] %zu/%zu %-40s", bar.c_str(), done, total, shown.c_str());
  std::fflush(stderr);
}

// The batch JSON entry of one map: its `json` when the map reported one (resultJson without the
// file list), or the same fields made here.
nlohmann::ordered_json batchEntry(const MapResult& r) {
  if (!r.json.is_null()) return r.json;
  nlohmann::ordered_json j = {{"input", r.input}, {"output", r.output}, {"ok", r.status == kExitOk},
                              {"status", r.status}};
  if (r.skipped) {
    j["skipped"] = true;
  } else if (r.status == kExitOk && r.detailsUnknown) {
    // The choices made for this map are not known here, so they are left out rather than given as
    // default values.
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

namespace {

// Where a map of the summary went: its path below the output folder.
std::string shownOutput(const MapResult& r, const fs::path& outDir) {
  // This compares path text only and needs no file on disk. The result is empty when the two
  // cannot be related, such as one absolute and one relative path, and then the bare file name is
  // shown.
  const fs::path relative = pathFromUtf8(r.output).lexically_relative(outDir);
  return utf8FromPath(relative.empty() ? pathFromUtf8(r.output).filename() : relative);
}

}  // namespace

void printSummaryText(const std::vector<MapResult>& results, const fs::path& outDir, bool interrupted) {
  // The widths are settled in a pass of their own, since the heading is printed before the rows.
  // They start at the labels, which keeps the columns wide enough when there are no results.
  std::size_t inputWidth = displayWidth("Map"), outputWidth = displayWidth("Saved as");
  for (const MapResult& r : results) {
    inputWidth = std::max(inputWidth, displayWidth(r.input));
    outputWidth = std::max(outputWidth, displayWidth(shownOutput(r, outDir)));
  }
  // The sums are 64-bit because the sizes of many maps together can exceed the 32-bit range of
  // one.
  std::uint64_t before = 0, after = 0;
  std::size_t saved = 0, skipped = 0, notStarted = 0;
  // This function mixes std::cout and printf; the lines stay in order only while the C++ streams
  // are synchronised with stdio, which is their default.
  std::cout << "Output folder: " << utf8FromPath(outDir) << '\n';
  std::printf("%s  %s %10s %10s %8s  %s\n", padded("Map", inputWidth).c_str(), padded("Saved as", outputWidth).c_str(),
              "Before", "After", "Ratio", "Result");
  for (const MapResult& r : results) {
    const std::string in = padded(r.input, inputWidth);
    const std::string out = padded(r.status == kExitOk ? shownOutput(r, outDir) : "-", outputWidth);
    // Tested before the status, so a skipped map enters neither the saved count nor the byte sums.
    if (r.skipped) {
      ++skipped;
      std::printf("%s  %s %10s %10s %8s  skipped: exists; --force replaces it\n", in.c_str(), out.c_str(), "-", "-", "-");
      continue;
    }
    if (r.status == kExitOk) {
      ++saved;
      before += r.before;
      after += r.after;
      // Whether the scenario was kept is read from the map's own JSON; without that the build mode
      // is shown. A copied input comes first below, because the build then no longer describes the
      // file in the output folder.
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
      // A map that was never started has the same status as one stopped during its work, so the
      // failure text tells them apart and must equal kNotStartedText exactly.
      if (r.status == kExitInterrupted && r.failure == kNotStartedText) ++notStarted;
      std::printf("%s  %s %10s %10s %8s  failed: %s\n", in.c_str(), out.c_str(), "-", "-", "-", r.failure.c_str());
    }
    for (const std::string& w : r.warnings) std::printf("    warning: %s\n", w.c_str());
  }
  // Each result falls under one count at most, so the failures are the remainder: 10 results with
  // 6 saved, 1 skipped and 2 not started leave 1.
  const std::size_t failed = results.size() - saved - skipped - notStarted;
  std::string counts = std::to_string(saved) + " saved, " + std::to_string(failed) + " failed";
  if (skipped) counts += ", " + std::to_string(skipped) + " skipped (exist)";
  // The total ratio comes from the sums, not from the mean of the rows: 100 to 50 bytes and 900 to
  // 900 give 950 of 1000, 95.00%, where the mean would be 75%.
  std::printf("%s  %s %10llu %10llu %7.2f%%  %s\n",
              padded("Total of the saved maps (" + std::to_string(saved) + " of " + std::to_string(results.size()) +
                         " maps)",
                     inputWidth)
                  .c_str(),
              padded("", outputWidth).c_str(), static_cast<unsigned long long>(before),
              static_cast<unsigned long long>(after),
              before ? static_cast<double>(after) * 100.0 / static_cast<double>(before) : 0.0, counts.c_str());
  if (interrupted)
    std::printf("interrupted: %zu saved, %zu failed, %zu not started\n", saved, failed, notStarted);
}

// `warnings`: of the run as a whole (folders that could not be searched); the key is there only
// when there are some.
void printSummaryJson(const std::vector<MapResult>& results, const std::string& error,
                      const std::vector<std::string>& warnings) {
  nlohmann::ordered_json out;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  std::uint64_t before = 0, after = 0;
  std::size_t saved = 0, skipped = 0;
  for (const MapResult& r : results) {
    list.push_back(batchEntry(r));
    if (r.skipped) ++skipped;
    // Skipped and failed maps are listed above but add nothing to the byte sums.
    if (r.status != kExitOk || r.skipped) continue;
    ++saved;
    before += r.before;
    after += r.after;
  }
  out["maps"] = std::move(list);
  out["saved"] = saved;
  // Maps that were never started count as failed here, unlike in the text summary, which takes
  // them out.
  out["failed"] = results.size() - saved - skipped;
  out["skipped"] = skipped;
  out["bytesBefore"] = before;
  out["bytesAfter"] = after;
  if (!error.empty()) out["error"] = error;
  if (!warnings.empty()) out["warnings"] = warnings;
  std::cout << jsonText(out) << '\n';
}

}  // namespace shrinko2::cli::shrink
