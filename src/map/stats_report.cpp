#include "map/stats_report.h"

#include <cstdarg>
#include <cstdio>

namespace shrinko2 {

namespace {

// printf into the end of `text`. The text grows as needed, so a number wider than its column
// widens its row instead of running past a buffer.
[[gnu::format(printf, 2, 3)]] void appendf(std::string& text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length > 0) {
    std::size_t at = text.size();
    text.resize(at + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data() + at, static_cast<std::size_t>(length) + 1, format, args);
    text.resize(at + static_cast<std::size_t>(length));
  }
  va_end(args);
}

// "<init> <new> <ratio>% " with the ratio new x 100 / init. An initial size of 0 has no ratio:
// "n/a" takes the ratio's place and the row keeps its width.
void appendSizes(std::string& text, std::uint32_t initial, std::uint32_t now) {
  if (initial == 0) {
    appendf(text, "%9u %8u %9s  ", initial, now, "n/a");
    return;
  }
  double ratio = static_cast<double>(now) * 100.0 / static_cast<double>(initial);
  appendf(text, "%9u %8u %9.2f%% ", initial, now, ratio);
}

}  // namespace

void appendStatsRow(std::string& text, const MapFile& file) {
  text += "\r\n";
  if (file.saveFlags & kSaveSound)
    text += "WAV     ";
  else if (file.saveFlags & kSaveScenario)
    text += "Raw CHK ";
  else
    text += "Unknown ";
  if (file.saveFlags & kSaveDoNotAdd)
    appendf(text, "%-30s", " <Skipped>");
  else
    appendSizes(text, file.storedSize, file.newStoredSize);
  text += printableName(file.name);  // a tab or another control byte shows as an escape
  if (file.carriedOver && !(file.saveFlags & kSaveDoNotAdd)) text += " (carried over)";
}

std::string formatStatsReport(const FileTable& table, std::uint32_t mapTotalSize,
                              std::uint32_t newArchiveSize, const std::vector<std::string>& notes) {
  std::string text = " Type   Init Size New Size Comp Ratio Filename\r\n";
  text += "Mapfile ";
  appendSizes(text, mapTotalSize, newArchiveSize);
  text += "MPQ\r\n";

  // Three groups; a file carrying both the scenario and the sound bit is listed once, in the
  // first group it belongs to, so that no file shows twice.
  for (const MapFile& file : table.entries)
    if (file.saveFlags & kSaveScenario) appendStatsRow(text, file);
  for (const MapFile& file : table.entries)
    if ((file.saveFlags & kSaveSound) && !(file.saveFlags & kSaveScenario)) appendStatsRow(text, file);
  for (const MapFile& file : table.entries)
    if (!(file.saveFlags & (kSaveScenario | kSaveSound))) appendStatsRow(text, file);
  if (!notes.empty()) text += "\r\n";
  for (const std::string& note : notes) text += "\r\n" + note;
  return text;
}

}  // namespace shrinko2
