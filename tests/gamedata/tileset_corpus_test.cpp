// The tileset tables the program carries, against the terrain of every shared map: each
// substitution they make on a real MTXM joins two tile values the game cannot tell apart, and no
// value that has a smaller equivalent is left alone. The rule is checked on the game's own .cv5
// files with a check written independently of the tool that made the tables.
#include "gamedata/game_data.h"
#include "mpq/reader.h"
#include "scenario/chk_reader.h"
#include "scenario/scenario.h"
#include "support/shared_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace shrinko2;
namespace fs = std::filesystem;

namespace {

// One tileset's groups as the game's .cv5 file has them.
struct Cv5 {
  struct Group {
    std::uint16_t flags = 0;
    std::array<std::uint16_t, 16> megatiles{};
    bool holdsTiles() const {
      return std::any_of(megatiles.begin(), megatiles.end(), [](std::uint16_t m) { return m != 0; });
    }
  };
  std::vector<Group> groups;
  // For each (megatile, flags) among the groups that hold tiles, the smallest tile value.
  std::map<std::pair<std::uint16_t, std::uint16_t>, int> smallest;

  explicit Cv5(const std::vector<std::uint8_t>& bytes) {
    auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8); };
    for (std::size_t at = 0; at + 52 <= bytes.size(); at += 52) {
      Group group;
      group.flags = u16(at + 2);
      for (std::size_t i = 0; i < 16; ++i) group.megatiles[i] = u16(at + 20 + 2 * i);
      groups.push_back(group);
    }
    // All (key, value) pairs sorted; the first of each key is its smallest value.
    std::vector<std::tuple<std::uint16_t, std::uint16_t, int>> all;
    for (std::size_t g = 0; g < groups.size(); ++g)
      if (groups[g].holdsTiles())
        for (std::size_t i = 0; i < 16; ++i)
          all.emplace_back(groups[g].megatiles[i], groups[g].flags, static_cast<int>(g * 16 + i));
    std::sort(all.begin(), all.end());
    for (const auto& [megatile, flags, value] : all) smallest.try_emplace({megatile, flags}, value);
  }

  const Group* groupOf(int value) const {
    const auto g = static_cast<std::size_t>(value / 16);
    return g < groups.size() ? &groups[g] : nullptr;
  }
};

// The scenario file of a map: a bare .chk as it is, else "staredit\scenario.chk" of the archive.
std::optional<std::vector<std::uint8_t>> scenarioImage(const fs::path& map) {
  std::vector<std::uint8_t> bytes = testsupport::readFileBytes(map);
  std::string ext = map.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".chk") return bytes;
  std::string error;
  auto archive = mpq::Archive::open(std::move(bytes), error);
  if (!archive) return std::nullopt;
  return archive->read("staredit\\scenario.chk", error);
}

TEST(TilesetCorpus, EverySubstitutionOnTheSharedMapsJoinsTilesTheGameCannotTellApart) {
  const auto maps = testsupport::sharedMaps({".chk", ".scm", ".scx"});
  const fs::path tilesetDir = testsupport::sharedDir() / "gamedata" / "tileset";
  if (maps.empty()) GTEST_SKIP() << testsupport::mapsMissingMessage();
  if (!fs::exists(tilesetDir)) GTEST_SKIP() << "shared tileset files are absent";

  auto data = std::make_unique<GameData>();
  ASSERT_TRUE(loadGameDataFrom(testsupport::cliPath(), *data).isOk());
  std::vector<Cv5> cv5;
  for (const char* name : kTilesetNames)
    cv5.emplace_back(testsupport::readFileBytes(tilesetDir / (std::string(name) + ".cv5")));

  int scenarios = 0, tiles = 0, substituted = 0, beyondTable = 0;
  for (const fs::path& map : maps) {
    auto image = scenarioImage(map);
    if (!image) continue;  // an archive our reader refuses is the reader's tests' business
    Scenario scenario;
    readScenario(scenario, *image);
    if (scenario.mtxm.empty()) continue;
    ++scenarios;
    const int tileset = scenario.era & 7;
    const Cv5& groups = cv5[static_cast<std::size_t>(tileset)];
    ASSERT_EQ(tilesetEntryCount(*data, tileset), static_cast<int>(groups.groups.size() * 16));

    std::vector<bool> seen(65536, false);
    for (std::size_t at = 0; at + 1 < scenario.mtxm.size(); at += 2) {
      const int value = scenario.mtxm[at] | scenario.mtxm[at + 1] << 8;
      ++tiles;
      if (seen[static_cast<std::size_t>(value)]) continue;  // each distinct value is checked once per map
      seen[static_cast<std::size_t>(value)] = true;
      const int substitute = tileSubstitute(*data, tileset, static_cast<std::uint16_t>(value));
      const Cv5::Group* group = groups.groupOf(value);
      SCOPED_TRACE(map.filename().string() + ": tile value " + std::to_string(value) + " -> " +
                   std::to_string(substitute));
      if (!group) {
        EXPECT_EQ(substitute, value) << "a value beyond the tileset's groups stays";
        ++beyondTable;
        continue;
      }
      const int megatile = group->megatiles[static_cast<std::size_t>(value % 16)];
      if (!group->holdsTiles()) {
        EXPECT_EQ(substitute, value) << "a value of an empty group stays";
        continue;
      }
      EXPECT_EQ(substitute, groups.smallest.at({static_cast<std::uint16_t>(megatile), group->flags}))
          << "not the smallest equivalent value";
      if (substitute == value) continue;
      ++substituted;
      const Cv5::Group* target = groups.groupOf(substitute);
      ASSERT_NE(target, nullptr);
      EXPECT_TRUE(target->holdsTiles()) << "the substitute lies in an empty group";
      EXPECT_EQ(target->megatiles[static_cast<std::size_t>(substitute % 16)], megatile) << "another megatile";
      EXPECT_EQ(target->flags, group->flags) << "another flags word";
      EXPECT_LT(substitute, value);
    }
  }
  // Most shared maps have terrain; a reader that found none would make this test empty.
  EXPECT_GT(scenarios, 100);
  EXPECT_GT(substituted, 0);
  RecordProperty("scenarios", scenarios);
  RecordProperty("tiles", tiles);
  RecordProperty("distinctValuesSubstituted", substituted);
  RecordProperty("distinctValuesBeyondTable", beyondTable);
}

}  // namespace
