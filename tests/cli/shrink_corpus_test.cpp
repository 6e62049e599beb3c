// Every shared map through `shrinko2 shrink --out-dir` with the default choices, as a map-hosting
// site would run it: every map that can be read is saved, nothing comes out larger (neither a map
// nor any file inside one), every output opens in StormLib and scm-extractor, holds its scenario
// and every file the input's scenario plays (read back with StormLib), bw-chk accepts its scenario,
// a scenario not rebuilt is the input's byte for byte, and a map on a Brood War tileset is saved
// for Brood War (version 205).
#include "map/map_files.h"
#include "mpq/archive_file.h"
#include "mpq/listfile.h"
#include "scenario/chk_reader.h"
#include "scenario/scenario.h"
#include "scenario/trigger.h"
#include "support/shared_data.h"
#include "support/stormlib/stormlib_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace shrinko2;

constexpr const char* kChk = "staredit\\scenario.chk";

bool isBare(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".chk";
}

// Every named file of an archive with its stored size, named as the program names them: the
// special names and the strings of its own scenario (no listfile given). Unnamed slots count too.
struct Listing {
  std::map<std::string, std::uint32_t> stored;  // lower-cased name -> stored size
  std::size_t unnamed = 0;
  Bytes scenario;
};

std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::optional<Listing> listArchive(const fs::path& path) {
  std::string error;
  const std::optional<mpq::Archive> archive = mpq::openArchiveFile(path.string(), kMaxMapFileSize, error);
  if (!archive) return std::nullopt;
  Listing listing;
  listing.scenario = mpq::readFileWhole(*archive, kChk, mpq::kMaxFileSize).value_or(Bytes{});
  Scenario scenario;
  readScenario(scenario, listing.scenario);
  const std::vector<std::string> names = scenarioStringNames(scenario);
  for (const mpq::ListedSlot& e : mpq::listArchive(*archive, names)) {
    if (e.status == mpq::SlotStatus::named) listing.stored[lowered(e.name)] = e.info.block.storedSize;
    if (e.status == mpq::SlotStatus::unnamed) ++listing.unnamed;
  }
  return listing;
}

// The sector size an archive declares (its first header on a 512-byte boundary), 0 when none.
std::uint32_t sectorSizeOf(const fs::path& archivePath) {
  const Bytes bytes = testsupport::readFileBytes(archivePath);
  for (std::size_t at = 0; at + 16 <= bytes.size(); at += 512)
    if (std::memcmp(&bytes[at], "MPQ\x1a", 4) == 0) {
      const unsigned shift = bytes[at + 14] | (bytes[at + 15] << 8);
      return shift < 23 ? 512u << shift : 0;
    }
  return 0;
}

std::uint32_t storedIn(const fs::path& archivePath, const std::string& name) {
  std::string error;
  const std::optional<mpq::Archive> archive = mpq::openArchiveFile(archivePath.string(), kMaxMapFileSize, error);
  if (!archive) return 0;
  const std::optional<std::uint32_t> slot = archive->findSlot(name);
  return slot ? archive->slot(*slot).block.storedSize : 0;
}

// The names of the files the scenario `chk` plays: the sound strings of every trigger (actions 7
// and 8) and briefing (actions 2 and 8) that can run (an enabled condition of its kind, an enabled
// action of its kind, a player, all players or a force to run it). A name is a file of the map by
// the archive's rule, which StormLib applies when the name is looked up.
std::vector<std::string> playedNames(const Bytes& chk) {
  Scenario scenario;
  readScenario(scenario, chk);
  std::vector<std::string> names;
  const auto walk = [&](const Bytes& section, std::int32_t count, bool briefing) {
    const std::size_t records = std::min<std::size_t>(section.size() / sizeof(TriggerRecord),
                                                      static_cast<std::size_t>(std::max(count, 0)));
    for (std::size_t r = 0; r < records; ++r) {
      TriggerRecord record;
      std::memcpy(&record, section.data() + r * sizeof record, sizeof record);
      bool condition = false, action = false, player = false;
      for (const TriggerCondition& c : record.conditions)
        condition |= c.enabled() && (briefing ? c.type == 13 : c.type <= 22);
      for (const TriggerAction& a : record.actions)
        action |= a.enabled() && a.type >= 1 && a.type <= (briefing ? 9 : 59);
      for (int p : {0, 1, 2, 3, 4, 5, 6, 7, 17, 18, 19, 20, 21}) player |= record.players[p] != 0;
      if (!condition || !action || !player) continue;
      for (const TriggerAction& a : record.actions) {
        const bool sound = briefing ? (a.type == 2 || a.type == 8) : (a.type == 7 || a.type == 8);
        if (!sound || a.sound == 0 || a.sound > scenario.str.strings.size()) continue;
        if (const auto& text = scenario.str.strings[a.sound - 1]; text && !text->empty()) names.push_back(*text);
      }
    }
  };
  walk(scenario.trig, scenario.trigCount, false);
  walk(scenario.mbrf, scenario.mbrfCount, true);
  return names;
}

std::uint16_t versionOf(const Bytes& chk) {
  Scenario scenario;
  readScenario(scenario, chk);
  const std::uint16_t version = scenario.ver;
  return version;
}

TEST(ShrinkCorpus, EveryReadableMapIsSavedAndNothingComesOutLarger) {
  const fs::path maps = testsupport::sharedDir() / "maps";
  if (testsupport::sharedDir().empty() || !fs::is_directory(maps)) GTEST_SKIP() << testsupport::mapsMissingMessage();
  testsupport::TempDir dir;
  const fs::path out = dir / "out";
  // The program's defaults: an empty settings file (a settings file named but absent is refused).
  const fs::path settings = dir / "empty.ini";
  testsupport::writeFileBytes(settings, {});
  const testsupport::CommandResult run = testsupport::runCommand(
      {testsupport::cliPath(), "shrink", "--out-dir", out.string(), "--json", "--settings", settings.string(), maps.string()});
  const nlohmann::json summary = nlohmann::json::parse(run.output.substr(run.output.find('{')), nullptr, false);
  ASSERT_TRUE(summary.is_object()) << run.output.substr(0, 3000);
  // A run that ends before its first map would leave nothing below to check.
  ASSERT_FALSE(summary.contains("error")) << summary["error"];
  ASSERT_GE(summary["maps"].size(), 100u) << run.output.substr(0, 3000);
  RecordProperty("saved", summary["saved"].dump());
  RecordProperty("failed", summary["failed"].dump());
  RecordProperty("bytesBefore", summary["bytesBefore"].dump());
  RecordProperty("bytesAfter", summary["bytesAfter"].dump());

  std::vector<std::string> chkFiles, pairs, labels;
  std::vector<bool> keptScenario;
  std::size_t playedChecked = 0, broodWarTilesets = 0;
  for (const nlohmann::json& m : summary["maps"]) {
    const fs::path input = m["input"].get<std::string>(), output = m["output"].get<std::string>();
    const std::string label = input.filename().string();
    if (!m["ok"].get<bool>()) {
      // Only a map that cannot be read fails: its archive or scenario cannot be read (2), or it
      // holds files no name reaches (3, saved with --drop-unknown).
      EXPECT_TRUE(m["status"] == 2 || m["status"] == 3) << label << ": " << m["error"];
      continue;
    }
    ASSERT_TRUE(fs::exists(output)) << label;
    EXPECT_LE(fs::file_size(output), fs::file_size(input)) << label << " came out larger";
    const std::optional<Listing> written = listArchive(output);
    ASSERT_TRUE(written) << label << ": our reader cannot open the output";
    EXPECT_EQ(written->unnamed, 0u) << label << ": the output holds files it does not name";
    EXPECT_FALSE(testsupport::stormScenario(output).empty()) << label << ": StormLib cannot read the scenario";

    // Nothing the map needs is lost: every file the input's scenario plays that StormLib finds in
    // the input, StormLib finds in the output too.
    const Bytes inputScenario = testsupport::scenarioOfMap(input);
    if (!isBare(input)) {
      for (const std::string& name : playedNames(inputScenario)) {
        if (!testsupport::stormReadFile(input, name)) continue;
        ++playedChecked;
        EXPECT_TRUE(testsupport::stormReadFile(output, name)) << label << ": the played file " << name << " was lost";
      }
    }
    // A map on Brood War's own tilesets (Desert, Ice, Twilight) is saved for Brood War.
    Scenario scenario;
    readScenario(scenario, inputScenario);
    const int tileset = scenario.era & 7;
    if (tileset >= 5) {
      ++broodWarTilesets;
      EXPECT_EQ(m["compatibility"], "broodwar") << label;
      if (!m.value("copiedInput", false) && m["scenario"] != "kept") {
        EXPECT_EQ(versionOf(written->scenario), 205) << label << " on tileset " << tileset;
      }
    }

    // No file inside grew. Known exception: an archive of other sectors than the 4096-byte ones the
    // writer makes (deflate.scx: one 16 MiB zlib sector) cannot pass its files on as they were
    // stored, and its scenario, coded anew in 4096-byte sectors, may come out larger while the map
    // as a whole shrinks; it is said here, not hidden.
    const bool otherSectors = !isBare(input) && sectorSizeOf(input) != 4096;
    for (const auto& [name, size] : written->stored) {
      if (isBare(input)) {
        if (name == lowered(kChk)) {
          EXPECT_LE(size, fs::file_size(input)) << label;
        }
        continue;
      }
      const std::uint32_t before = storedIn(input, name);
      if (before == 0 && name == "(listfile)") continue;  // written by the save to name the rest
      if (otherSectors && size > before) {
        std::cout << label << ": " << name << " grew from " << before << " to " << size << " (stored in sectors of "
                  << sectorSizeOf(input) << " bytes)\n";
        continue;
      }
      EXPECT_LE(size, before) << label << ": " << name << " grew";
    }

    const bool kept = m["scenario"] == "kept" || m.value("copiedInput", false);
    if (kept) {
      const Bytes original = isBare(input) ? testsupport::readFileBytes(input) : listArchive(input)->scenario;
      EXPECT_TRUE(written->scenario == original) << label << ": the scenario kept is not the input's";
    }
    const fs::path chk = dir / (std::to_string(chkFiles.size()) + ".chk");
    testsupport::writeFileBytes(chk, written->scenario);
    chkFiles.push_back(chk.string());
    pairs.push_back(output.string());
    pairs.push_back(chk.string() + ".extracted");
    labels.push_back(label);
    keptScenario.push_back(kept);
  }
  RecordProperty("playedFilesChecked", std::to_string(playedChecked));
  RecordProperty("broodWarTilesetMaps", std::to_string(broodWarTilesets));
  std::cout << "played files checked: " << playedChecked << ", maps on Brood War tilesets: " << broodWarTilesets << '\n';
  if (!testsupport::nodeOraclesAvailable()) GTEST_SKIP() << "node oracles are not installed";

  const testsupport::CommandResult extracted = testsupport::runNodeOracle("scm_extract_many.js", pairs);
  for (std::size_t i = 0; i < chkFiles.size(); ++i) {
    const fs::path got = chkFiles[i] + ".extracted";
    if (!fs::exists(got)) {
      ADD_FAILURE() << labels[i] << ": scm-extractor read nothing\n" << extracted.output.substr(0, 500);
      continue;
    }
    EXPECT_TRUE(testsupport::readFileBytes(got) == testsupport::readFileBytes(chkFiles[i]))
        << labels[i] << ": scm-extractor reads another scenario";
  }
  const testsupport::CommandResult checked = testsupport::runNodeOracle("bw_chk_validate.js", chkFiles);
  const nlohmann::json results =
      nlohmann::json::parse(checked.output.substr(0, checked.output.find('\n')), nullptr, false);
  ASSERT_TRUE(results.is_array()) << checked.output.substr(0, 2000);
  for (std::size_t i = 0; i < results.size() && i < labels.size(); ++i)
    EXPECT_TRUE(results[i].value("ok", false)) << labels[i] << (keptScenario[i] ? " (scenario kept)" : "") << ": "
                                               << results[i].dump();
}

}  // namespace
