// The reader and `shrinko2 chk info` on real scenarios and on the project's own sample:
// agreement with the maps' catalogue and with an independent reader (bw-chk).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "scenario/chk_reader.h"
#include "scenario/sample_scenario.h"
#include "scenario/scenario.h"
#include "scenario/trigger.h"
#include "support/shared_data.h"
#include "support/stormlib/stormlib_files.h"

namespace shrinko2 {
namespace {

namespace fs = std::filesystem;

// One row of CATALOGUE.tsv, by column name.
using CatalogueRow = std::map<std::string, std::string>;

std::map<std::string, CatalogueRow> readCatalogue() {
  std::map<std::string, CatalogueRow> rows;
  std::ifstream in(testsupport::sharedDir() / "maps" / "CATALOGUE.tsv");
  std::string line;
  std::vector<std::string> columns;
  auto split = [](const std::string& s) {
    std::vector<std::string> fields;
    std::stringstream ss(s);
    std::string f;
    while (std::getline(ss, f, '\t')) fields.push_back(f);
    if (!s.empty() && s.back() == '\t') fields.emplace_back();
    return fields;
  };
  if (std::getline(in, line)) columns = split(line);
  while (std::getline(in, line)) {
    const auto fields = split(line);
    CatalogueRow row;
    for (std::size_t i = 0; i < columns.size() && i < fields.size(); ++i) row[columns[i]] = fields[i];
    rows[row["local_path"]] = row;
  }
  return rows;
}

// The last walk entry with this id, or null.
const SectionReport* lastWithId(const std::vector<SectionReport>& walk, const char* id) {
  const SectionReport* last = nullptr;
  for (const auto& s : walk)
    if (s.idLength == 4 && std::memcmp(s.id.data(), id, 4) == 0) last = &s;
  return last;
}

// The catalogue took the last section of each id as it stood; where that section is one the
// reader kept whole, the two must agree.
bool keptWhole(const SectionReport* s) {
  return s && s->fate == SectionFate::kept && !s->clipped;
}

// Record lists are appended over repeated sections, where the catalogue counted the last one
// alone: its counts are compared only for a section kept once.
const SectionReport* onlyRecordSection(const std::vector<SectionReport>& walk, const char* id) {
  int kept = 0;
  for (const auto& s : walk) kept += std::memcmp(s.id.data(), id, 4) == 0 && s.fate == SectionFate::kept;
  return kept == 1 ? lastWithId(walk, id) : nullptr;
}

// Every scenario of the shared maps, bare or inside an archive (among them the 20 MB ones, and
// protected maps with repeated sections, junk ids and nonsense sizes).
TEST(Corpus, EveryScenarioReadsAndAgreesWithTheCatalogue) {
  Scenario scenario;
  const auto files = testsupport::sharedMaps({".chk", ".scm", ".scx"});
  if (files.empty()) GTEST_SKIP() << testsupport::mapsMissingMessage();
  const auto catalogue = readCatalogue();
  int compared = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    std::string extension = file.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool bare = extension == ".chk";
    const auto bytes = testsupport::scenarioOfMap(file);
    if (!bare && bytes.empty()) continue;  // an archive StormLib cannot read is the archive tests' concern
    std::vector<SectionReport> walk;
    readScenario(scenario, bytes, &walk);
    markLocationRefs(scenario);
    if (bare) {
      ASSERT_FALSE(walk.empty());
    }
    // The walk covers the image in order and never leaves it.
    for (std::size_t i = 1; i < walk.size(); ++i) EXPECT_GT(walk[i].offset, walk[i - 1].offset);
    for (const auto& s : walk)
      EXPECT_LE(s.offset + 8 + s.bodySize, static_cast<std::int64_t>(bytes.size()) + 8);

    // The catalogue describes the scenario it extracted; an archive whose scenario reads
    // differently here (protected maps) is not compared.
    const std::string key = fs::relative(file, testsupport::sharedDir() / "maps").generic_string();
    const auto found = catalogue.find(key);
    if (found == catalogue.end() || (!bare && found->second.at("chk_size") != std::to_string(bytes.size())))
      continue;
    const CatalogueRow& row = found->second;
    if (keptWhole(lastWithId(walk, "VER "))) {
      EXPECT_EQ(std::to_string(scenario.ver), row.at("ver"));
    }
    if (keptWhole(lastWithId(walk, "DIM "))) {
      EXPECT_EQ(std::to_string(scenario.dim.width) + "x" + std::to_string(scenario.dim.height),
                row.at("dim"));
    }
    const SectionReport* trig = lastWithId(walk, "TRIG");
    if (bare && !trig) {
      EXPECT_EQ(row.at("trig_count"), "");
    }
    if (keptWhole(onlyRecordSection(walk, "TRIG"))) {
      EXPECT_EQ(std::to_string(scenario.trigCount), row.at("trig_count"));
    }
    if (keptWhole(onlyRecordSection(walk, "UNIT"))) {
      EXPECT_EQ(std::to_string(scenario.unitCount), row.at("unit_count"));
    }
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

// Protected maps repeat "MTXM": a full terrain followed by short sections over its start. The
// terrain kept is never shorter than the longest of them (a 64x64 map keeps its 8192 bytes).
TEST(Corpus, RepeatedTerrainKeepsTheWholeMap) {
  Scenario scenario;
  const fs::path file = testsupport::sharedDir() / "maps" / "ShieldBattery+bw-chk" / "1.chk";
  if (!fs::exists(file)) GTEST_SKIP() << testsupport::mapsMissingMessage();
  std::vector<SectionReport> walk;
  readScenario(scenario, testsupport::readFileBytes(file), &walk);
  int terrainSections = 0;
  for (const auto& s : walk) terrainSections += std::memcmp(s.id.data(), "MTXM", 4) == 0;
  EXPECT_GT(terrainSections, 1);
  EXPECT_EQ(scenario.mtxmTileCount, static_cast<std::int32_t>(scenario.dimArea));
}

// ---------------------------------------------------------------------------------------------
// bw-chk, an independent reader, on the same files: dimensions, tileset, title and description.

std::string latin1ToUtf8(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string stringNumbered(const Scenario& scenario, std::uint16_t number) {
  if (number == 0 || number > scenario.str.count) return "";
  const auto& text = scenario.str.strings[number - 1u];
  return text ? *text : "";
}

void compareWithBwChk(const std::vector<fs::path>& files) {
  Scenario scenario;
  std::vector<std::string> args;
  for (const auto& f : files) args.push_back(f.string());
  const auto result = testsupport::runNodeOracle("bw_chk_validate.js", args);
  ASSERT_NE(result.exitCode, -1) << result.output;
  const auto summaries = nlohmann::json::parse(result.output);
  ASSERT_EQ(summaries.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& s = summaries[i];
    SCOPED_TRACE(files[i].string());
    if (!s.at("ok").get<bool>()) continue;  // bw-chk refuses some protected maps
    std::vector<SectionReport> walk;
    readScenario(scenario, testsupport::readFileBytes(files[i]), &walk);
    EXPECT_EQ(s.at("width").get<int>(), scenario.dim.width);
    EXPECT_EQ(s.at("height").get<int>(), scenario.dim.height);
    EXPECT_EQ(s.at("tileset").get<int>(), scenario.era & 7);
    const std::string title = stringNumbered(scenario, scenario.sprp.name);
    const std::string description = stringNumbered(scenario, scenario.sprp.description);
    EXPECT_EQ(s.at("title").get<std::string>(), latin1ToUtf8(title));
    EXPECT_EQ(s.at("description").get<std::string>(), latin1ToUtf8(description));
    // Triggers as bw-chk reads them: repeated "TRIG" sections appended. (A section that is not a
    // whole number of records, which bw-chk appends byte for byte, is not compared.)
    const double triggers = s.at("triggers").get<double>();
    if (triggers == static_cast<double>(static_cast<std::int64_t>(triggers))) {
      EXPECT_EQ(scenario.trigCount, static_cast<std::int64_t>(triggers));
    }
  }
}

TEST(Corpus, AgreesWithAnIndependentReader) {
  if (!testsupport::nodeOraclesAvailable()) GTEST_SKIP() << "node oracles are not installed";
  auto files = testsupport::sharedMaps({".chk"});
  if (files.empty()) GTEST_SKIP() << testsupport::mapsMissingMessage();
  // The scenarios inside the archives too, as StormLib extracts them.
  testsupport::TempDir dir;
  int n = 0;
  for (const fs::path& map : testsupport::sharedMaps({".scm", ".scx"})) {
    const auto bytes = testsupport::scenarioOfMap(map);
    if (bytes.empty()) continue;
    const fs::path chk = dir / (std::to_string(n++) + "-" + map.stem().string() + ".chk");
    testsupport::writeFileBytes(chk, bytes);
    files.push_back(chk);
  }
  compareWithBwChk(files);
}

// ---------------------------------------------------------------------------------------------
// The sample scenario.

TEST(Sample, ReadsBackAsDescribed) {
  Scenario scenario;
  std::vector<SectionReport> walk;
  readScenario(scenario, makeSampleScenario(), &walk);
  markLocationRefs(scenario);
  for (const auto& s : walk)
    EXPECT_TRUE(s.fate == SectionFate::kept || s.fate == SectionFate::unknownId);
  EXPECT_EQ(scenario.ver, SampleFacts::version);
  EXPECT_EQ(scenario.era, SampleFacts::tileset);
  EXPECT_EQ(scenario.dim.width, SampleFacts::width);
  EXPECT_EQ(scenario.dim.height, SampleFacts::height);
  EXPECT_EQ(scenario.mtxmTileCount, SampleFacts::width * SampleFacts::height);
  EXPECT_EQ(scenario.maskSize, SampleFacts::width * SampleFacts::height);
  EXPECT_EQ(scenario.unitCount, SampleFacts::units);
  EXPECT_EQ(scenario.thg2Count, SampleFacts::doodads);
  EXPECT_EQ(scenario.trigCount, SampleFacts::triggers);
  EXPECT_EQ(scenario.mbrfCount, SampleFacts::briefings);
  EXPECT_EQ(scenario.str.count, SampleFacts::strings);
  EXPECT_EQ(scenario.locationRefCount, static_cast<std::uint32_t>(SampleFacts::locationReferences));
  EXPECT_TRUE(scenario.mrgnExtended);
  EXPECT_EQ(stringNumbered(scenario, scenario.sprp.name), "Sample Valley");
  // The tiles vary, as real terrain does.
  std::set<std::uint16_t> tiles;
  for (std::size_t i = 0; i + 1 < scenario.mtxm.size(); i += 2)
    tiles.insert(static_cast<std::uint16_t>(scenario.mtxm[i] | (scenario.mtxm[i + 1] << 8)));
  EXPECT_GT(tiles.size(), 16u);
  // A trigger plays the map's own sound.
  bool playsSound = false;
  for (int t = 0; t < scenario.trigCount; ++t) {
    TriggerRecord r;
    std::memcpy(&r, scenario.trig.data() + t * sizeof r, sizeof r);
    for (const auto& a : r.actions)
      if (a.type == 8 && stringNumbered(scenario, static_cast<std::uint16_t>(a.sound)) == "staredit\\wav\\sample.wav")
        playsSound = true;
  }
  EXPECT_TRUE(playsSound);
}

TEST(Sample, IndependentReaderAcceptsIt) {
  if (!testsupport::nodeOraclesAvailable()) GTEST_SKIP() << "node oracles are not installed";
  testsupport::TempDir dir;
  const auto file = dir / "sample.chk";
  testsupport::writeFileBytes(file, makeSampleScenario());
  const auto result = testsupport::runNodeOracle("bw_chk_validate.js", {file.string()});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const auto s = nlohmann::json::parse(result.output).at(0);
  EXPECT_EQ(s.at("title"), "Sample Valley");
  EXPECT_EQ(s.at("startLocations").size(), 2u);
  EXPECT_EQ(s.at("resources").size(), 5u);
  compareWithBwChk({file});
}

// ---------------------------------------------------------------------------------------------
// The command line: shrinko2 sample, shrinko2 chk info.

TEST(ChkInfoCommand, SampleThenInfoAsJson) {
  testsupport::TempDir dir;
  const std::string file = (dir / "sample.chk").string();
  const auto made = testsupport::runCommand({testsupport::cliPath(), "sample", file});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const auto info = testsupport::runCommand({testsupport::cliPath(), "chk", "info", file, "--json"});
  ASSERT_EQ(info.exitCode, 0) << info.output;
  const auto j = nlohmann::json::parse(info.output);
  EXPECT_EQ(j.at("format"), "shrinko2-chk-info");
  EXPECT_EQ(j.at("format_version"), 1);
  EXPECT_EQ(j.at("file_size"), makeSampleScenario().size());
  const auto& sc = j.at("scenario");
  EXPECT_EQ(sc.at("version"), SampleFacts::version);
  EXPECT_EQ(sc.at("tileset"), SampleFacts::tileset);
  EXPECT_EQ(sc.at("tileset_name"), "jungle");
  EXPECT_EQ(sc.at("width"), SampleFacts::width);
  EXPECT_EQ(sc.at("height"), SampleFacts::height);
  EXPECT_EQ(sc.at("units"), SampleFacts::units);
  EXPECT_EQ(sc.at("doodads"), SampleFacts::doodads);
  EXPECT_EQ(sc.at("triggers"), SampleFacts::triggers);
  EXPECT_EQ(sc.at("briefings"), SampleFacts::briefings);
  EXPECT_EQ(sc.at("strings"), SampleFacts::strings);
  EXPECT_EQ(sc.at("location_ref_count"), SampleFacts::locationReferences);
  EXPECT_EQ(sc.at("locations_marked"), nlohmann::json::array({1, 2}));
  EXPECT_EQ(sc.at("mrgn_extended"), true);
  const auto& first = j.at("sections").at(0);
  EXPECT_EQ(first.at("id"), "TYPE");
  EXPECT_EQ(first.at("status"), "skipped");
  EXPECT_EQ(first.at("fate"), "unknown_id");
  EXPECT_EQ(j.at("sections").at(1).at("id"), "VER ");
  EXPECT_EQ(j.at("sections").at(1).at("status"), "kept");
}

TEST(ChkInfoCommand, MalformedIdsAndSizesAreShownSafely) {
  testsupport::TempDir dir;
  const auto file = dir / "odd.chk";
  std::vector<std::uint8_t> image = {'V', 'E', 'R', ' ', 2, 0, 0, 0, 205, 0,
                                     0x00, 0xFF, '\\', '"', 1, 0, 0, 0, 7,
                                     'I', 'S', 'O', 'M', 0xF8, 0xFF, 0xFF, 0xFF};
  testsupport::writeFileBytes(file, image);
  const auto info = testsupport::runCommand({testsupport::cliPath(), "chk", "info", file.string(), "--json"});
  ASSERT_EQ(info.exitCode, 0) << info.output;
  const auto j = nlohmann::json::parse(info.output);
  const auto& sections = j.at("sections");
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[1].at("id"), "\\x00\\xff\\x5c\"");
  EXPECT_EQ(sections[1].at("id_hex"), "00ff5c22");
  EXPECT_EQ(sections[2].at("size"), -8);
  EXPECT_EQ(sections[2].at("status"), "stopped");
  EXPECT_EQ(sections[2].at("fate"), "negative_size");
  // The text form is plain ASCII too.
  const auto text = testsupport::runCommand({testsupport::cliPath(), "chk", "info", file.string()});
  ASSERT_EQ(text.exitCode, 0);
  for (unsigned char c : text.output) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F));
}

TEST(ChkInfoCommand, MissingFileFails) {
  const auto info = testsupport::runCommand({testsupport::cliPath(), "chk", "info", "/nonexistent/x.chk"});
  EXPECT_NE(info.exitCode, 0);
}

TEST(ChkInfoCommand, AgreesWithTheReaderOnEveryBareScenario) {
  Scenario scenario;
  const auto files = testsupport::sharedMaps({".chk"});
  if (files.empty()) GTEST_SKIP() << testsupport::mapsMissingMessage();
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const auto info = testsupport::runCommand({testsupport::cliPath(), "chk", "info", file.string(), "--json"});
    ASSERT_EQ(info.exitCode, 0) << info.output;
    const auto j = nlohmann::json::parse(info.output);
    std::vector<SectionReport> walk;
    readScenario(scenario, testsupport::readFileBytes(file), &walk);
    markLocationRefs(scenario);
    EXPECT_EQ(j.at("sections").size(), walk.size());
    const auto& sc = j.at("scenario");
    EXPECT_EQ(sc.at("version"), scenario.ver);
    EXPECT_EQ(sc.at("width"), scenario.dim.width);
    EXPECT_EQ(sc.at("units"), scenario.unitCount);
    EXPECT_EQ(sc.at("triggers"), scenario.trigCount);
    EXPECT_EQ(sc.at("strings"), scenario.str.count);
    EXPECT_EQ(sc.at("location_ref_count"), scenario.locationRefCount);
  }
}

}  // namespace
}  // namespace shrinko2
