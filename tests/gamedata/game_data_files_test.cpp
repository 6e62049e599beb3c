// Making the twelve data files: the unit and technology tables, the sparse tileset lists and the
// derivation of the tileset substitutions from a tileset's .cv5/.vf4/.vx4.
#include "gamedata/game_data.h"
#include "gamedata/game_data_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace shrinko2;
using namespace shrinko2::gamedata;

namespace {

// Little-endian, like the files under test. The top byte is widened to unsigned before the shift,
// so a byte of 0x80 or more doesn't land in the sign bit of an int. The caller must leave four
// bytes from `at` on.
std::uint32_t readU32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// A units table in the layout of data/units.tsv whose values differ per unit type, so a value
// landing at the wrong offset shows.
std::string unitsTable(int skipId = -1, int duplicateId = -1) {
  // The default -1 matches no id, so nothing is skipped or doubled. Row 5 reads 5, "Unit 5", 1, 5,
  // 250, 0x10000005. The values stay within a byte: id % 131 ends at 130, and 255 - id runs from
  // 255 down to 28. Several refusal cases search for these exact rows, so a change of format must
  // be carried over to them.
  std::string text = "# comment line\nid\tname\tshields\tground_weapon\tair_weapon\tflags_hex\n";
  for (int id = 0; id < kUnitTypeCount; ++id) {
    if (id == skipId) continue;
    std::string row = std::to_string(id) + "\tUnit " + std::to_string(id) + "\t" + std::to_string(id % 2) + "\t" +
                      std::to_string(id % 131) + "\t" + std::to_string(255 - id) + "\t0x" +
                      std::to_string(10000000 + id) + "\n";
    text += row;
    if (id == duplicateId) text += row;
  }
  return text;
}

TEST(UnitsDat, PutsEachFieldAtItsOffsetAndZerosElsewhere) {
  std::string error;
  auto dat = unitsDatFromTable(unitsTable(), error);
  ASSERT_TRUE(dat) << error;
  ASSERT_EQ(dat->size(), static_cast<std::size_t>(kUnitsDatSize));
  // Starts as zeros and receives only the bytes of the four fields, copied from the result after
  // they were checked. The final comparison can then fail only on a byte outside them.
  std::vector<std::uint8_t> expected(kUnitsDatSize, 0);
  for (int id = 0; id < kUnitTypeCount; ++id) {
    const std::size_t i = static_cast<std::size_t>(id);
    EXPECT_EQ((*dat)[kUnitsShieldsOffset + i], id % 2) << id;
    EXPECT_EQ((*dat)[kUnitsGroundWeaponOffset + i], id % 131) << id;
    EXPECT_EQ((*dat)[kUnitsAirWeaponOffset + i], 255 - id) << id;
    // flags_hex is hexadecimal: "0x10000005" is 0x10000005, not ten million and five.
    EXPECT_EQ(readU32(*dat, kUnitsFlagsOffset + 4 * i), std::stoul(std::to_string(10000000 + id), nullptr, 16)) << id;
    expected[kUnitsShieldsOffset + i] = (*dat)[kUnitsShieldsOffset + i];
    expected[kUnitsGroundWeaponOffset + i] = (*dat)[kUnitsGroundWeaponOffset + i];
    expected[kUnitsAirWeaponOffset + i] = (*dat)[kUnitsAirWeaponOffset + i];
    for (std::size_t k = 0; k < 4; ++k) expected[kUnitsFlagsOffset + 4 * i + k] = (*dat)[kUnitsFlagsOffset + 4 * i + k];
  }
  EXPECT_EQ(*dat, expected) << "a byte outside the four fields is not zero";
}

TEST(UnitsDat, ReadsColumnsByNameAndWindowsLineEnds) {
  // Columns in another order, an extra column, CRLF line ends: the same file comes out.
  std::string error;
  auto reference = unitsDatFromTable(unitsTable(), error);
  ASSERT_TRUE(reference) << error;
  // The name column is left out altogether, which shows that the converter does without it. Here
  // the flags come first and the id last, right before the carriage return, so a "\r" left on the
  // line would spoil the id.
  std::string text = "flags_hex\tair_weapon\textra\tground_weapon\tshields\tid\r\n";
  for (int id = 0; id < kUnitTypeCount; ++id)
    text += "0x" + std::to_string(10000000 + id) + "\t" + std::to_string(255 - id) + "\tx\t" + std::to_string(id % 131) +
            "\t" + std::to_string(id % 2) + "\t" + std::to_string(id) + "\r\n";
  auto dat = unitsDatFromTable(text, error);
  ASSERT_TRUE(dat) << error;
  EXPECT_EQ(*dat, *reference);
}

// One faulty table: `what` becomes the test's name, and `errorMentions` is a part of the message
// that must appear, so a refusal for another reason doesn't pass.
struct BadTable {
  const char* what;
  std::string text;
  const char* errorMentions;
};

class UnitsDatRefuses : public testing::TestWithParam<BadTable> {};

TEST_P(UnitsDatRefuses, WithAMessage) {
  std::string error;
  EXPECT_FALSE(unitsDatFromTable(GetParam().text, error));
  EXPECT_NE(error.find(GetParam().errorMentions), std::string::npos) << error;
}

// Replaces the first occurrence only. `from` must be in the text: otherwise find gives npos and
// replace throws std::out_of_range, so a pattern that no longer fits the table is noticed.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// Each case spoils one thing in an otherwise good table. Unit 5 has ground weapon 5 and air weapon
// 250, so "\t5\t250\t" hits its row alone. 0x100000003 has nine hexadecimal digits, one more than
// 32 bits hold, and the short row loses its sixth field.
INSTANTIATE_TEST_SUITE_P(
    Tables, UnitsDatRefuses,
    testing::Values(BadTable{"empty", "", "header"},
                    BadTable{"a unit type missing", unitsTable(100), "id 100 is missing"},
                    BadTable{"a unit type twice", unitsTable(-1, 7), "id 7 listed twice"},
                    BadTable{"an id beyond 227", unitsTable() + "228\tx\t0\t0\t0\t0x0\n", "id is not a number"},
                    BadTable{"no flags column", replaced(unitsTable(), "flags_hex", "flags"), "flags_hex"},
                    BadTable{"shields beyond a byte", replaced(unitsTable(), "\n5\tUnit 5\t1\t", "\n5\tUnit 5\t256\t"),
                             "shields"},
                    BadTable{"a weapon that is no number", replaced(unitsTable(), "\t5\t250\t", "\t5x\t250\t"),
                             "ground_weapon"},
                    BadTable{"flags beyond 32 bits", replaced(unitsTable(), "0x10000003", "0x100000003"),
                             "flags_hex"},
                    BadTable{"a short row", replaced(unitsTable(), "\t0x10000009\n", "\n"), "fields"}),
    [](const testing::TestParamInfo<BadTable>& info) {
      // Test names may hold only letters, digits and underscores, and must differ within the
      // suite, so two descriptions may not become equal once their other characters are replaced.
      std::string name;
      for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(TechdataDat, PutsTheNoResearchBytesAtTheirOffset) {
  std::string text = "id\tname\tresearched_value\n";
  // Multiples of 3 get a 1, the others a 0, so a shift by one place shows. Counting down makes the
  // rows arrive in reverse, and the bytes must still be placed by id.
  for (int id = kTechCount - 1; id >= 0; --id)  // any row order
    text += std::to_string(id) + "\tTech\t" + (id % 3 == 0 ? "1" : "0") + "\n";
  std::string error;
  auto dat = techdataDatFromTable(text, error);
  ASSERT_TRUE(dat) << error;
  ASSERT_EQ(dat->size(), static_cast<std::size_t>(kTechdataDatSize));
  for (std::size_t i = 0; i < dat->size(); ++i) {
    const bool field = i >= static_cast<std::size_t>(kTechdataNoResearchOffset) &&
                       i < static_cast<std::size_t>(kTechdataNoResearchOffset + kTechCount);
    // Outside the field `field` is false and the subtraction is not evaluated, so an index below
    // the offset can't wrap around.
    const int expected = field && (i - kTechdataNoResearchOffset) % 3 == 0 ? 1 : 0;
    EXPECT_EQ((*dat)[i], expected) << "byte " << i;
  }
  // One technology short is refused.
  EXPECT_FALSE(techdataDatFromTable(replaced(text, "\n43\tTech\t0\n", "\n"), error));
  EXPECT_NE(error.find("id 43 is missing"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------------------------
// Sparse tileset lists

TEST(SparseTilesetTable, FormatsAndReadsBack) {
  SparseTilesetTable table{40, {{3, 1}, {17, 0}, {39, 16}}};
  const std::string text = formatSparseTilesetTable(table, {"two comment", "lines"});
  EXPECT_EQ(text, "# two comment\n# lines\nentries\t40\n3\t1\n17\t0\n39\t16\n");
  std::string error;
  auto back = parseSparseTilesetTable(text, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->entryCount, 40);
  // The two comment lines were skipped on reading; only the count and the changes survive the
  // round trip.
  EXPECT_EQ(back->changes, table.changes);
}

TEST(SparseTilesetTable, ExpandsToLittleEndianEntriesThatMapToThemselvesUnlessListed) {
  // 258 is 0x0102 and must come out as the bytes 02 01, so swapped bytes would show. It sits at
  // value 299, the last of the 300 entries, which also checks the end of the table.
  SparseTilesetTable table{300, {{2, 1}, {299, 258}}};
  std::vector<std::uint8_t> bytes = expandTilesetTable(table);
  ASSERT_EQ(bytes.size(), 600u);
  for (std::size_t v = 0; v < 300; ++v) {
    const unsigned expected = v == 2 ? 1 : v == 299 ? 258 : static_cast<unsigned>(v);
    EXPECT_EQ(bytes[2 * v] | bytes[2 * v + 1] << 8, static_cast<int>(expected)) << v;
  }
}

struct BadList {
  const char* what;
  std::string text;
};

class SparseTilesetTableRefuses : public testing::TestWithParam<BadList> {};

TEST_P(SparseTilesetTableRefuses, WithAMessage) {
  std::string error;
  // Unlike the units table cases, these accept whatever message comes, as long as there is one.
  EXPECT_FALSE(parseSparseTilesetTable(GetParam().text, error));
  EXPECT_FALSE(error.empty());
}

// With 10 entries the values run from 0 to 9, so 10 is the first one refused on either side of a
// line. Values must rise strictly, which rules out both a wrong order and a repeat.
INSTANTIATE_TEST_SUITE_P(
    Lists, SparseTilesetTableRefuses,
    testing::Values(BadList{"empty", "# only a comment\n"}, BadList{"no entries line", "3\t1\n"},
                    BadList{"zero entries", "entries\t0\n"},
                    // 32768 entries are 65536 bytes: the loader's u16 size cannot hold that.
                    BadList{"too many entries", "entries\t32768\n"},
                    BadList{"value at the entry count", "entries\t10\n10\t1\n"},
                    BadList{"substitute at the entry count", "entries\t10\n5\t10\n"},
                    BadList{"value mapping to itself", "entries\t10\n5\t5\n"},
                    BadList{"values out of order", "entries\t10\n5\t1\n4\t1\n"},
                    BadList{"a value twice", "entries\t10\n5\t1\n5\t2\n"},
                    BadList{"three fields", "entries\t10\n5\t1\t0\n"},
                    BadList{"not a number", "entries\t10\n5\tone\n"},
                    BadList{"a negative value", "entries\t10\n-5\t1\n"}),
    [](const testing::TestParamInfo<BadList>& info) {
      std::string name;
      for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(SparseTilesetTable, TheLargestTableFitsTheSizeField) {
  std::string error;
  // 32767 entries of two bytes make 65534 bytes, the largest even size below 65536. The listed
  // value 32766 is the last one allowed.
  auto table = parseSparseTilesetTable("entries\t32767\n32766\t0\n", error);
  ASSERT_TRUE(table) << error;
  EXPECT_EQ(expandTilesetTable(*table).size(), 65534u);
}

// ---------------------------------------------------------------------------------------------
// Derivation from the tileset files

// A small tileset built in code: groups of (flags, 16 megatile indexes), and `megatiles` records
// in .vf4 and .vx4.
struct FixtureTileset {
  std::vector<std::uint8_t> cv5, vf4, vx4;

  // Both files get one zeroed record per megatile. Their length is what sets the highest index a
  // group may use: 40 records allow 0 to 39.
  explicit FixtureTileset(int megatiles)
      : vf4(static_cast<std::size_t>(megatiles) * kMegatileRecordSize),
        vx4(static_cast<std::size_t>(megatiles) * kMegatileRecordSize) {}

  void addGroup(std::uint16_t type, std::uint16_t flags, std::vector<std::uint16_t> megatiles) {
    // Slots that are not given hold megatile 0, so {5, 5, 6} leaves slots 3 to 15 as a run of
    // zeros. These count as tiles unless the whole group is empty.
    megatiles.resize(kTilesPerGroup, 0);
    std::vector<std::uint8_t> record(kCv5GroupSize, 0xEE);  // unread fields hold noise
    auto put = [&](std::size_t at, std::uint16_t value) {
      record[at] = static_cast<std::uint8_t>(value);
      record[at + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    put(0, type);
    put(kCv5FlagsOffset, flags);
    for (std::size_t i = 0; i < megatiles.size(); ++i) put(kCv5MegatilesOffset + 2 * i, megatiles[i]);
    cv5.insert(cv5.end(), record.begin(), record.end());
  }

  TilesetSource source() const { return {cv5, vf4, vx4}; }
};

// Undoes the byte form, so a test can compare the full mapping of value to value, unlisted ones
// included.
std::vector<std::uint16_t> expandedEntries(const SparseTilesetTable& table) {
  std::vector<std::uint8_t> bytes = expandTilesetTable(table);
  std::vector<std::uint16_t> entries(bytes.size() / 2);
  for (std::size_t v = 0; v < entries.size(); ++v) entries[v] = static_cast<std::uint16_t>(bytes[2 * v] | bytes[2 * v + 1] << 8);
  return entries;
}

// A value is its group times 16 plus its slot. Two values are interchangeable when both megatile
// and flags agree, and the lowest one stands for the rest. Value 48 is slot 0 of group 3 with
// megatile 6 and flags 1, first seen at group 1 slot 2, so it becomes 16 + 2 = 18.
TEST(DeriveTilesetTable, SubstitutesTheSmallestValueWithTheSameMegatileAndFlags) {
  FixtureTileset tileset(40);
  tileset.addGroup(0, 0x0000, {});                    // group 0 (values 0-15): empty
  tileset.addGroup(2, 0x0001, {5, 5, 6});             // group 1 (16-31): 17 = 16; 19-31 megatile 0
  tileset.addGroup(2, 0x0002, {5, 6});                // group 2 (32-47): other flags, nothing in common
  tileset.addGroup(3, 0x0001, {6, 5, 7, 0});          // group 3 (48-63): 48 = 18, 49 = 16, 51.. = 19
  // Were this group not passed over, its 16 zeros with flags 1 would turn into 19 like those of
  // groups 1 and 3.
  tileset.addGroup(1, 0x0001, {});                    // group 4 (64-79): empty though typed and flagged
  // Value 81 holds megatile 39, the last of the 40 and used nowhere else, so it keeps its own
  // value.
  tileset.addGroup(0, 0x0002, {0, 39, 6});            // group 5 (80-95): type 0 yet holds tiles
  std::string error;
  auto table = deriveTilesetTable(tileset.source(), error);
  ASSERT_TRUE(table) << error;
  EXPECT_EQ(table->entryCount, 6 * 16);

  std::vector<std::uint16_t> expected(96);
  for (std::size_t v = 0; v < expected.size(); ++v) expected[v] = static_cast<std::uint16_t>(v);
  expected[17] = 16;
  for (int v = 20; v < 32; ++v) expected[static_cast<std::size_t>(v)] = 19;
  for (int v = 35; v < 48; ++v) expected[static_cast<std::size_t>(v)] = 34;  // group 2's own megatile-0 run
  expected[48] = 18;
  expected[49] = 16;
  // Value 50 is missing from the expected changes because megatile 7 first appears there.
  for (int v = 51; v < 64; ++v) expected[static_cast<std::size_t>(v)] = 19;
  // Group 4 is empty: its values stay, and its megatile-0 slots are no substitute for anything.
  expected[80] = 34;  // megatile 0 with flags 2, as first seen in group 2
  expected[82] = 33;  // megatile 6 with flags 2
  for (int v = 83; v < 96; ++v) expected[static_cast<std::size_t>(v)] = 34;
  EXPECT_EQ(expandedEntries(*table), expected);

  // The sparse form lists exactly the values that change, in order.
  for (std::size_t i = 0; i < table->changes.size(); ++i) {
    // The reader refuses self-mappings and values out of order, so a derived list must keep both
    // rules to be readable again.
    EXPECT_NE(table->changes[i].value, table->changes[i].substitute);
    if (i > 0) {
      EXPECT_LT(table->changes[i - 1].value, table->changes[i].value);
    }
  }
}

TEST(DeriveTilesetTable, AnEmptyGroupAfterTheLastFullOneStillCountsInTheTableSize) {
  FixtureTileset tileset(2);
  tileset.addGroup(2, 0, {1});
  tileset.addGroup(0, 0, {});
  std::string error;
  auto table = deriveTilesetTable(tileset.source(), error);
  ASSERT_TRUE(table) << error;
  // Two groups of 16 slots give 32 entries; stopping after the last group with tiles would give
  // 16.
  EXPECT_EQ(table->entryCount, 32);
}

TEST(DeriveTilesetTable, RefusesDamagedFiles) {
  std::string error;
  {
    FixtureTileset tileset(3);
    // Three records allow megatiles 0 to 2, so 3 is the first index out of range.
    tileset.addGroup(2, 0, {1, 3});  // megatile 3 of only 3
    EXPECT_FALSE(deriveTilesetTable(tileset.source(), error));
    EXPECT_NE(error.find("megatile 3"), std::string::npos) << error;
  }
  {
    FixtureTileset tileset(3);
    tileset.addGroup(2, 0, {1});
    tileset.cv5.pop_back();
    EXPECT_FALSE(deriveTilesetTable(tileset.source(), error)) << ".cv5 not a multiple of 52";
  }
  {
    FixtureTileset tileset(3);
    tileset.addGroup(2, 0, {1});
    // Now .vx4 holds two records against three in .vf4, although megatile 1 exists in both.
    tileset.vx4.resize(2 * kMegatileRecordSize);
    EXPECT_FALSE(deriveTilesetTable(tileset.source(), error)) << ".vf4 and .vx4 disagree";
  }
  {
    FixtureTileset tileset(3);
    EXPECT_FALSE(deriveTilesetTable(tileset.source(), error)) << "no groups at all";
  }
  {
    // 2048 groups make 32768 entries = 65536 bytes, one more than the size field holds.
    FixtureTileset tileset(3);
    for (int g = 0; g < 2048; ++g) tileset.addGroup(2, 0, {1});
    EXPECT_FALSE(deriveTilesetTable(tileset.source(), error));
    // One group fewer leaves 2047 * 16 = 32752 entries, or 65504 bytes, which fits; so it was the
    // size that was refused, not the groups.
    tileset.cv5.resize(tileset.cv5.size() - kCv5GroupSize);
    EXPECT_TRUE(deriveTilesetTable(tileset.source(), error)) << error;
  }
}

}  // namespace
