/*
 * Checks the text of a map's size report by comparing whole strings, so padding, line endings and
 * row order all count. Small builders make file entries and a table from literals, which go either
 * to formatStatsReport with the map's old and new sizes or, for one row alone, to appendStatsRow.
 * A ratio is the new size as a percentage of the old one. Each row brings its own line break in
 * front, so the report does not end in one when files are listed.
 */
#include "map/stats_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shrinko2 {
namespace {

MapFile file(std::string name, std::uint32_t flags, std::uint32_t stored, std::uint32_t newStored) {
  MapFile f;
  f.name = std::move(name);
  f.saveFlags = flags;
  f.storedSize = stored;
  f.newStoredSize = newStored;
  return f;
}

// Takes count from the entries, so the two cannot disagree in a test.
FileTable table(std::vector<MapFile> files) {
  FileTable t;
  t.entries = std::move(files);
  t.count = static_cast<std::uint32_t>(t.entries.size());
  return t;
}

const std::string kHeader = " Type   Init Size New Size Comp Ratio Filename\r\n";

TEST(StatsReport, LaysOutEveryKindOfRowInGroupOrder) {
  // Listed out of group order on purpose: the report puts scenario, sounds, others.
  FileTable t = table({
      file("(listfile)", 0x200, 120, 74),
      file("sound\\a.wav", kSaveSound | 2, 256, 128),
      file("staredit\\scenario.chk", kSaveScenario | 0x100, 400, 100),
      file("sound\\b.wav", kSaveSound | kSaveDoNotAdd, 300, 0),
  });
  // The map line shows the two sizes passed in, not a sum of rows: the files' stored sizes add up
  // to 1076, yet it prints 800. In the last row, 74 of 120 gives 61.67%.
  std::string expected = kHeader +
                         "Mapfile       800      600     75.00% MPQ\r\n"
                         "\r\nRaw CHK       400      100     25.00% staredit\\scenario.chk"
                         "\r\nWAV           256      128     50.00% sound\\a.wav"
                         "\r\nWAV      <Skipped>                    sound\\b.wav"
                         "\r\nUnknown       120       74     61.67% (listfile)";
  EXPECT_EQ(formatStatsReport(t, 800, 600), expected);
}

TEST(StatsReport, OneScenarioGivesHeaderMapLineEmptyLineAndOneRow) {
  FileTable t = table({file("staredit\\scenario.chk", kSaveScenario, 1000, 1000)});
  EXPECT_EQ(formatStatsReport(t, 1200, 1100),
            kHeader + "Mapfile      1200     1100     91.67% MPQ\r\n\r\n"
                      "Raw CHK      1000     1000    100.00% staredit\\scenario.chk");
}

// With no rows, the line break that closes the map line is the last thing written, and no empty
// line follows.
TEST(StatsReport, EmptyTableEndsAfterTheMapLine) {
  EXPECT_EQ(formatStatsReport(FileTable{}, 10, 5), kHeader + "Mapfile        10        5     50.00% MPQ\r\n");
}

// The row is written without its leading line break, which the test adds; what becomes part of the
// test's name.
struct RowCase {
  const char* what;
  MapFile file;
  std::string row;
};

class StatsRow : public testing::TestWithParam<RowCase> {};

TEST_P(StatsRow, Formats) {
  // Starting from non-empty text shows that the row is appended and existing text stays.
  std::string text = "x";
  appendStatsRow(text, GetParam().file);
  EXPECT_EQ(text, "x\r\n" + GetParam().row);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatsRow,
    testing::Values(
        RowCase{"grew", file("a", 0, 3, 4), "Unknown         3        4    133.33% a"},
        RowCase{"half", file("b.wav", kSaveSound, 200, 100), "WAV           200      100     50.00% b.wav"},
        // The sound label wins over the scenario label.
        RowCase{"both bits", file("c", kSaveSound | kSaveScenario, 10, 10), "WAV            10       10    100.00% c"},
        RowCase{"skipped keeps a 30 wide column", file("d", kSaveDoNotAdd, 5, 5),
                "Unknown  <Skipped>                    d"},
        // Numbers wider than their columns widen the row rather than being cut.
        RowCase{"wide numbers", file("e", 0, 4000000000u, 400000000u),
                "Unknown 4000000000 400000000     10.00% e"},
        RowCase{"huge ratio", file("f", 0, 1, 20000000), "Unknown         1 20000000 2000000000.00% f"},
        // No initial size: no ratio, and the row keeps its width.
        RowCase{"zero initial size", file("g", 0, 0, 7), "Unknown         0        7       n/a  g"},
        RowCase{"empty name", file("", kSaveScenario, 1, 1), "Raw CHK         1        1    100.00% "}),
    [](const testing::TestParamInfo<RowCase>& info) {
      // GoogleTest rejects spaces in these names, so "both bits" becomes both_bits. The cast
      // matters because isalnum is undefined for negative char values.
      std::string name;
      for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(StatsReport, ZeroSizedMapHasNoRatio) {
  EXPECT_EQ(formatStatsReport(FileTable{}, 0, 0), kHeader + "Mapfile         0        0       n/a  MPQ\r\n");
}

// The first and last places the name is found must be the same, which a second row would break.
TEST(StatsReport, FileWithBothBitsIsListedOnce) {
  FileTable t = table({file("x.chk", kSaveScenario | kSaveSound, 1, 1), file("y", 0, 1, 1)});
  std::string text = formatStatsReport(t, 2, 2);
  EXPECT_EQ(text.find("x.chk"), text.rfind("x.chk"));
}

TEST(StatsReport, RowsWithinAGroupKeepTableOrder) {
  FileTable t = table({file("z.wav", kSaveSound, 1, 1), file("m", 0, 1, 1), file("a.wav", kSaveSound, 1, 1),
                       file("b", 0, 1, 1)});
  std::string text = formatStatsReport(t, 1, 1);
  EXPECT_LT(text.find("z.wav"), text.find("a.wav"));
  // In the table m stands before a.wav, so finding its row later shows that grouping comes before
  // table order.
  EXPECT_LT(text.find("a.wav"), text.find("\r\nUnknown         1        1    100.00% m"));
  EXPECT_LT(text.find(" m"), text.find(" b"));
}

}  // namespace
}  // namespace shrinko2
