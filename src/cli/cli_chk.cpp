// shrinko2 chk ...: bare scenario files. This file holds "chk info"; the other subcommands live in
// their own files and are added here.
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "scenario/chk_reader.h"
#include "scenario/scenario.h"
#include "scenario/trigger.h"

namespace shrinko2::cli {

namespace {

// Section ids are four bytes and may be anything. Printable ASCII shows as itself; every other
// byte, and the backslash, shows as \xNN, so the text stays plain ASCII.
std::string escapeId(const SectionReport& section) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < section.idLength; ++i) {
    const std::uint8_t c = section.id[static_cast<std::size_t>(i)];
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      text += static_cast<char>(c);
    } else {
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  return text;
}

std::string hexId(const SectionReport& section) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < section.idLength; ++i) {
    const std::uint8_t c = section.id[static_cast<std::size_t>(i)];
    text += kHex[c >> 4];
    text += kHex[c & 15];
  }
  return text;
}

// Stable machine names of the fates, and the coarse status they belong to.
const char* fateCode(SectionFate fate) {
  switch (fate) {
    case SectionFate::kept: return "kept";
    case SectionFate::unknownId: return "unknown_id";
    case SectionFate::sizeRejected: return "size_rejected";
    case SectionFate::negativeSize: return "negative_size";
    case SectionFate::shortHeader: return "short_header";
  }
  return "unknown_id";
}

const char* statusOf(SectionFate fate) {
  switch (fate) {
    case SectionFate::kept: return "kept";
    case SectionFate::unknownId:
    case SectionFate::sizeRejected: return "skipped";
    case SectionFate::negativeSize:
    case SectionFate::shortHeader: return "stopped";
  }
  return "skipped";
}

// Why, in words: the rule a kept section passed or failed, or what stopped the walk.
std::string reasonOf(const SectionReport& section) {
  std::string reason;
  switch (section.fate) {
    case SectionFate::kept: reason = std::string(section.rule); break;
    case SectionFate::unknownId: reason = "not a section the scenario keeps"; break;
    case SectionFate::sizeRejected: reason = "size fails the test (" + std::string(section.rule) + ")"; break;
    case SectionFate::negativeSize: reason = "negative size: the walk stops"; break;
    case SectionFate::shortHeader: reason = "fewer than 8 bytes left for a header: the walk stops"; break;
  }
  if (section.clipped)
    reason += "; body runs past the end, " + std::to_string(section.bodySize) + " bytes present";
  if (section.overlaid) reason += "; laid over the start of an earlier, longer one";
  return reason;
}

const char* const kTilesetNames[] = {"badlands", "platform", "install", "ashworld",
                                     "jungle",   "desert",   "ice",     "twilight"};

int absentStrings(const Scenario& scenario) {
  int absent = 0;
  for (const auto& text : scenario.str.strings) absent += text ? 0 : 1;
  return absent;
}

std::vector<int> markedLocations(const Scenario& scenario) {
  std::vector<int> marked;
  for (std::size_t i = 0; i < scenario.locationUsed.size(); ++i)
    if (scenario.locationUsed[i]) marked.push_back(static_cast<int>(i));
  return marked;
}

nlohmann::ordered_json infoJson(const Scenario& sc, const std::string& path, std::size_t size,
                                const std::vector<SectionReport>& walk) {
  nlohmann::ordered_json sections = nlohmann::ordered_json::array();
  for (const SectionReport& s : walk) {
    sections.push_back({{"offset", s.offset},
                        {"id", escapeId(s)},
                        {"id_hex", hexId(s)},
                        {"size", s.declaredSize},
                        {"body_bytes", s.bodySize},
                        {"status", statusOf(s.fate)},
                        {"fate", fateCode(s.fate)},
                        {"reason", reasonOf(s)},
                        {"clipped", s.clipped},
                        {"overlaid", s.overlaid}});
  }
  nlohmann::ordered_json kept = {
      {"version", sc.ver},
      {"tileset", sc.era},
      {"tileset_name", kTilesetNames[sc.era & 7]},
      {"width", sc.dim.width},
      {"height", sc.dim.height},
      {"terrain_tiles", sc.mtxmTileCount},
      {"mask_bytes", sc.maskSize},
      {"units", sc.unitCount},
      {"doodads", sc.thg2Count},
      {"triggers", sc.trigCount},
      {"briefings", sc.mbrfCount},
      {"strings", sc.str.count},
      {"strings_absent", absentStrings(sc)},
      {"locations_marked", markedLocations(sc)},
      {"location_ref_count", sc.locationRefCount},
      {"mrgn_extended", sc.mrgnExtended},
  };
  return {{"format", "shrinko2-chk-info"}, {"format_version", 1}, {"file", path},
          {"file_size", size},             {"sections", sections}, {"scenario", kept}};
}

void printInfoText(const Scenario& sc, const std::string& path, std::size_t size,
                   const std::vector<SectionReport>& walk) {
  std::ostringstream out;
  out << path << ": " << size << " bytes, " << walk.size() << " sections\n";
  out << "  offset       id                      size  status   why\n";
  for (const SectionReport& s : walk) {
    std::string id = "\"" + escapeId(s) + "\"";
    out << "  ";
    out.width(11);
    out << std::left << s.offset << "  ";
    out.width(18);
    out << id << "  ";
    out.width(10);
    out << std::right << s.declaredSize << "  ";
    out.width(7);
    out << std::left << statusOf(s.fate) << "  " << reasonOf(s) << '\n';
  }
  std::string marked;
  for (int n : markedLocations(sc)) marked += (marked.empty() ? "" : " ") + std::to_string(n);
  out << "scenario:\n"
      << "  version            " << sc.ver << '\n'
      << "  tileset            " << sc.era << " (" << kTilesetNames[sc.era & 7] << ")\n"
      << "  dimensions         " << sc.dim.width << " x " << sc.dim.height << '\n'
      << "  terrain tiles      " << sc.mtxmTileCount << '\n'
      << "  mask bytes         " << sc.maskSize << '\n'
      << "  units              " << sc.unitCount << '\n'
      << "  doodads            " << sc.thg2Count << '\n'
      << "  triggers           " << sc.trigCount << '\n'
      << "  briefings          " << sc.mbrfCount << '\n'
      << "  strings            " << sc.str.count << " (" << absentStrings(sc) << " absent)\n"
      << "  locations marked   " << (marked.empty() ? "none" : marked) << '\n'
      << "  location refs      " << sc.locationRefCount << '\n'
      << "  MRGN extended      " << (sc.mrgnExtended ? "yes (255 locations)" : "no (64 locations)")
      << '\n';
  std::cout << out.str();
}

void addChkInfoCommand(CLI::App& chk) {
  CLI::App* info = chk.add_subcommand(
      "info", "Show every section of a scenario as the reader walks it, and what it kept");
  auto path = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  info->add_option("FILE", *path, "Bare scenario file (.chk)")->required();
  info->add_flag("--json", *json, "Print the result as JSON (stable schema, see README)");
  info->callback([path, json] {
    const std::vector<std::uint8_t> bytes = readScenarioFileOrFail(*path);
    std::vector<SectionReport> walk;
    Scenario scenario;
    readScenario(scenario, bytes, &walk);
    // A scenario missing some sections is shown as it is; a file with none of them is no scenario.
    if (const std::vector<RequiredSection> missing = missingRequiredSections(walk);
        missing.size() == kRequiredSections.size())
      fail(*path + ": " + *scenarioLacks(missing));
    markLocationRefs(scenario);
    if (*json)
      // A file name need not be UTF-8; its invalid bytes print as U+FFFD rather than failing.
      std::cout << infoJson(scenario, *path, bytes.size(), walk)
                       .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                << '\n';
    else
      printInfoText(scenario, *path, bytes.size(), walk);
  });
}

}  // namespace

void addChkCommands(CLI::App& app) {
  CLI::App* chk = app.add_subcommand("chk", "Read and rebuild bare scenario (.chk) files");
  chk->require_subcommand(1);
  addChkInfoCommand(*chk);
  addChkRebuildCommand(*chk);
  addChkDetectCommand(*chk);
}

}  // namespace shrinko2::cli
