// Section and string table output, the image bound, and the build size estimate.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "scenario/chk_reader.h"
#include "scenario/chk_writer.h"
#include "scenario/output_sections.h"
#include "support/chk_fixture.h"
#include "scenario/scenario.h"

namespace shrinko2 {
namespace {

using chkfixture::Bytes;
using chkfixture::pattern;

// Checks the bytes that writeSection and writeStringTable put into a ChkImage, and the sizes
// estimateBuildSize predicts for a Scenario. Each image starts full of 0xEE, so a test can compare
// the written part up to position and also see that the bytes beyond it, or a refused image, were
// left alone. The round trip passes the written bytes to readScenario and writes the string table
// it read once more. The estimate tests fill a Scenario by hand, counts and buffers separately,
// because the estimate depends on both.
ChkImage imageOf(std::size_t size) {
  ChkImage image;
  image.bytes.assign(size, 0xEE);  // filler that shows any byte written out of place
  return image;
}

// Takes position as the length of the output, so it must lie between 0 and the image size, or the
// iterator range is invalid.
Bytes written(const ChkImage& image) {
  return Bytes(image.bytes.begin(), image.bytes.begin() + image.position);
}

// Builds a table with count matching strings and offsets left empty. The count is read before the
// move, since texts can't be relied on to hold its strings afterwards. It is cut to 16 bits, so a
// list longer than 65535 would get a wrong count.
StringTable tableOf(std::vector<std::optional<std::string>> texts) {
  StringTable t;
  t.count = static_cast<std::uint16_t>(texts.size());
  t.strings = std::move(texts);
  return t;
}

// ---------------------------------------------------------------------------------------------
// writeSection

TEST(WriteSection, HeaderThenBodyAndTheNextStartsRightAfter) {
  // Each call returns the offset where its header starts: 0, then 8 + 2 = 10, then 10 + 8 = 18.
  // The last section ends at 18 + 8 + 8 = 34, with no padding between sections.
  ChkImage image = imageOf(64);
  const std::uint8_t ver[] = {0xCD, 0x00};
  EXPECT_EQ(writeSection(image, "VER ", ver, 2), 0);
  EXPECT_EQ(writeSection(image, "FORC", nullptr, 0), 10);
  // The temporary from pattern lives until the end of the whole statement, so its data pointer
  // stays valid during the call.
  EXPECT_EQ(writeSection(image, "COLR", pattern(8).data(), 8), 18);
  EXPECT_EQ(image.position, 34);
  EXPECT_FALSE(image.overflow);
  const Bytes expected = {'V', 'E', 'R', ' ', 2, 0, 0, 0, 0xCD, 0,   'F', 'O',
                          'R', 'C', 0,   0,   0, 0, 'C', 'O', 'L', 'R', 8,   0,
                          0,   0,   1,   2,   3, 4, 5,   6,   7,   8};
  EXPECT_EQ(written(image), expected);
  EXPECT_EQ(image.bytes[34], 0xEE);
}

TEST(WriteSection, LengthIsLittleEndian) {
  // The length 0x10203 has a different value in each of its four bytes, so any swap of byte order
  // shows. The image has exactly the room needed for header and body.
  ChkImage image = imageOf(8 + 0x10203);
  const Bytes body(0x10203, 7);
  writeSection(image, "MTXM", body.data(), static_cast<std::uint32_t>(body.size()));
  EXPECT_EQ(image.bytes[4], 0x03);
  EXPECT_EQ(image.bytes[5], 0x02);
  EXPECT_EQ(image.bytes[6], 0x01);
  EXPECT_EQ(image.bytes[7], 0x00);
  EXPECT_EQ(image.position, 8 + 0x10203);
}

struct RefusedWrite {
  const char* name;
  std::size_t imageSize;
  std::int32_t position;
  std::string_view id;
  std::uint32_t length;
  // A null body is refused only when length is above zero; an empty section may pass null, as FORC
  // does in the first test.
  bool nullBody;
};

// A section needs 8 + length bytes after position. OneByteShort needs 18 and has 17. In
// AfterEarlierWrites the header would just fit (12 + 8 = 20) but the body would not, so the check
// has to cover both before the first byte is written.
const RefusedWrite kRefusedWrites[] = {
    {"OneByteShort", 17, 0, "UNIT", 10, false},
    {"HeaderDoesNotFit", 7, 0, "FORC", 0, true},
    {"AfterEarlierWrites", 20, 12, "UNIT", 10, false},
    {"IdTooShort", 64, 0, "VER", 2, false},
    {"IdTooLong", 64, 0, "VER  ", 2, false},
    {"MissingBody", 64, 0, "UNIT", 4, true},
    {"PositionPastTheEnd", 64, 65, "UNIT", 0, true},
    {"NegativePosition", 64, -1, "UNIT", 0, true},
};

class RefusedWriteTest : public ::testing::TestWithParam<RefusedWrite> {};

TEST_P(RefusedWriteTest, WritesNothingAndMarksTheImage) {
  const RefusedWrite& c = GetParam();
  ChkImage image = imageOf(c.imageSize);
  image.position = c.position;
  const Bytes body = pattern(c.length);
  const std::int32_t start = writeSection(image, c.id, c.nullBody ? nullptr : body.data(), c.length);
  EXPECT_EQ(start, c.position);
  EXPECT_EQ(image.position, c.position);
  // The overflow flag stands for any refusal: a wrong id length or a missing body sets it even
  // when there is plenty of room.
  EXPECT_TRUE(image.overflow);
  EXPECT_EQ(image.bytes, Bytes(c.imageSize, 0xEE));
}

INSTANTIATE_TEST_SUITE_P(Bounds, RefusedWriteTest, ::testing::ValuesIn(kRefusedWrites),
                         [](const auto& info) { return std::string(info.param.name); });

// Counterpart of OneByteShort: 8 + 10 = 18 fills the image to its last byte, which is still
// allowed.
TEST(WriteSection, ExactFitIsNoOverflow) {
  ChkImage image = imageOf(18);
  writeSection(image, "UNIT", pattern(10).data(), 10);
  EXPECT_FALSE(image.overflow);
  EXPECT_EQ(image.position, 18);
}

// ---------------------------------------------------------------------------------------------
// writeStringTable: the byte-exact layouts.

struct TableCase {
  const char* name;
  std::vector<std::optional<std::string>> strings;
  Bytes expected;
};

// Offsets count from the start of the section body, after the 8-byte header. For "a" and "" the
// count takes 2 bytes and the two offsets 4, so the first text starts at 6 and the second at 6 + 2
// = 8, giving a body of 9 bytes. The embedded zero case passes an explicit length of 5, because a
// plain literal would already stop at the zero.
std::vector<TableCase> tableCases() {
  return {
      {"EmptyTableIsNineBytes", {}, {'S', 'T', 'R', ' ', 1, 0, 0, 0, 0}},
      {"OneString",
       {"abc"},
       {'S', 'T', 'R', ' ', 8, 0, 0, 0, 1, 0, 4, 0, 'a', 'b', 'c', 0}},
      {"StringAndEmptyString",
       {"a", ""},
       {'S', 'T', 'R', ' ', 9, 0, 0, 0, 2, 0, 6, 0, 8, 0, 'a', 0, 0}},
      {"AbsentStringIsWrittenEmpty",
       {std::nullopt, "b"},
       {'S', 'T', 'R', ' ', 9, 0, 0, 0, 2, 0, 6, 0, 7, 0, 0, 'b', 0}},
      {"TextEndsAtItsFirstZero",
       {std::string("ab\0cd", 5)},
       {'S', 'T', 'R', ' ', 7, 0, 0, 0, 1, 0, 4, 0, 'a', 'b', 0}},
  };
}

class StringTableWriteTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(StringTableWriteTest, WritesTheLayoutByteForByte) {
  const TableCase& c = GetParam();
  ChkImage image = imageOf(64);
  writeStringTable(image, tableOf(c.strings));
  EXPECT_FALSE(image.overflow);
  EXPECT_EQ(written(image), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Layouts, StringTableWriteTest, ::testing::ValuesIn(tableCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriteStringTable, WritesTheLayoutOffsetsWhateverTheTableHolds) {
  StringTable t = tableOf({"a", "bc"});
  t.offsets = {100, 200};  // stale offsets: writing them would point at the wrong text
  ChkImage image = imageOf(64);
  writeStringTable(image, t);
  // The offsets are worked out afresh: "a" at 2 + 4 = 6 and "bc" at 6 + 2 = 8, for a body of 11
  // bytes.
  const Bytes expected = {'S', 'T', 'R', ' ', 11, 0, 0, 0, 2, 0, 6, 0, 8, 0, 'a', 0, 'b', 'c', 0};
  EXPECT_EQ(written(image), expected);
}

TEST(WriteStringTable, DoesNotFitWritesNothing) {
  // Each size is one byte short: the table with "abc" takes 16 bytes and the empty table 9. Only
  // overflow is set, as stringTableTooLarge is kept for offsets that outgrow 16 bits.
  for (std::size_t size : {std::size_t{15}, std::size_t{8}}) {
    ChkImage image = imageOf(size);
    writeStringTable(image, size == 8 ? tableOf({}) : tableOf({"abc"}));
    EXPECT_TRUE(image.overflow);
    EXPECT_FALSE(image.stringTableTooLarge);
    EXPECT_EQ(image.position, 0);
    EXPECT_EQ(image.bytes, Bytes(size, 0xEE));
  }
}

TEST(WriteStringTable, StringsPastOffset65535AreRefused) {
  // Two 40000-byte strings and a third: the third would start at 2 + 6 + 80002 > 65535.
  const std::string big(40000, 'x');
  // The image has ample room for the whole table, so the refusal can only come from the offset
  // limit. The third string would start at 80010.
  ChkImage image = imageOf(200000);
  writeStringTable(image, tableOf({big, big, "c"}));
  EXPECT_TRUE(image.overflow);
  EXPECT_TRUE(image.stringTableTooLarge);
  EXPECT_EQ(image.position, 0);
  EXPECT_EQ(image.bytes[0], 0xEE);
}

TEST(WriteStringTable, LastStringMayRunPastOffset65535) {
  // The last string starts at 65535 exactly and runs on: every offset still fits a u16.
  const std::string filler(65535 - 6 - 1, 'f');
  const std::string tail(1000, 't');
  ChkImage image = imageOf(70000);
  writeStringTable(image, tableOf({filler, tail}));
  ASSERT_FALSE(image.overflow);
  // After the 8-byte header, the count is at bytes 8 and 9, the first offset at 10 and 11, and the
  // second at 12 and 13.
  EXPECT_EQ(image.bytes[12], 0xFF);  // offset of string 2, low byte
  EXPECT_EQ(image.bytes[13], 0xFF);
  EXPECT_EQ(image.position, 8 + 65535 + 1001);
}

// ---------------------------------------------------------------------------------------------
// Round trip: what the writer writes, the reader reads back.

TEST(RoundTrip, WrittenSectionsReadBackIntoTheSameScenario) {
  Scenario scenario;
  ChkImage image = imageOf(40000);
  const std::uint16_t ver = 205, era = 3;
  const std::uint16_t dim[] = {128, 96};
  // The units are two records of 36 bytes and the trigger data is one record of 2400, so both
  // lists hold whole records.
  const Bytes units = pattern(72, 9), terrain = pattern(3000, 4), trig = pattern(2400, 1);
  writeSection(image, "VER ", &ver, 2);
  writeSection(image, "ERA ", &era, 2);
  writeSection(image, "DIM ", dim, 4);
  writeSection(image, "MTXM", terrain.data(), 3000);
  writeSection(image, "UNIT", units.data(), 72);
  writeSection(image, "THG2", nullptr, 0);
  writeSection(image, "TRIG", trig.data(), 2400);
  writeStringTable(image, tableOf({"Title", "", std::nullopt, "Description"}));
  writeSection(image, "FORC", pattern(20).data(), 20);
  ASSERT_FALSE(image.overflow);
  // Cuts off the unused 0xEE filler, which the reader would otherwise take for further section
  // data.
  image.bytes.resize(static_cast<std::size_t>(image.position));

  std::vector<SectionReport> walk;
  readScenario(scenario, image.bytes, &walk);
  EXPECT_EQ(walk.size(), 9u);
  for (const auto& s : walk) EXPECT_EQ(s.fate, SectionFate::kept);
  EXPECT_EQ(scenario.ver, 205);
  EXPECT_EQ(scenario.era, 3);
  EXPECT_EQ(scenario.dimArea, 128u * 96u);
  EXPECT_EQ(scenario.mtxm, terrain);
  EXPECT_EQ(scenario.unit, units);
  EXPECT_EQ(scenario.thg2Count, 0);
  EXPECT_EQ(scenario.trig, trig);
  ASSERT_EQ(scenario.str.count, 4);
  // The absent string comes back as an empty one, since the writer gives it just a closing zero
  // and the layout can't tell the two apart.
  EXPECT_EQ(scenario.str.strings,
            (std::vector<std::optional<std::string>>{"Title", "", "", "Description"}));
  // The count and four offsets take 10 bytes; "Title" with its zero takes 6, and the two empty
  // strings 1 each, hence 10, 16, 17 and 18.
  EXPECT_EQ(scenario.str.offsets, (std::vector<std::uint16_t>{10, 16, 17, 18}));

  // Writing the table read back gives the same bytes again.
  ChkImage again = imageOf(100);
  writeStringTable(again, scenario.str);
  // The string table was the eighth section written, so its report is at index 7. The offset there
  // is that of the header, which is why the comparison includes the id and length.
  const std::size_t strAt = static_cast<std::size_t>(walk[7].offset);
  EXPECT_EQ(written(again), Bytes(image.bytes.begin() + static_cast<long>(strAt),
                                  image.bytes.begin() + static_cast<long>(strAt) + again.position));
}

// ---------------------------------------------------------------------------------------------
// estimateBuildSize

class EstimateTest : public ::testing::Test {
protected:
  // GoogleTest builds a new fixture for each test, so every estimate starts from a default
  // Scenario.
  Scenario scenario;
};

TEST_F(EstimateTest, OneTileMeleeRightAfterStartUp) {
  scenario.mtxm = {0x01, 0x00};
  scenario.mtxmTileCount = 1;
  // The fixed melee part is 1174 bytes and the single tile adds 2.
  EXPECT_EQ(estimateBuildSize(BuildMode::MeleeStarCraft, scenario), 1176u);
  EXPECT_EQ(estimateBuildSize(BuildMode::MeleeBroodWar, scenario), 1192u);  // plus the COLR section
}

TEST_F(EstimateTest, EveryTermOfTheFormula) {
  scenario.thg2Count = 3;
  // The buffers are sized to match the counts, at 10 bytes a doodad, 36 a unit, 2 a tile and 2400
  // a trigger or briefing, because records without bytes behind them are not counted.
  scenario.thg2.resize(30);
  scenario.unitCount = 2;
  scenario.unit.resize(72);
  scenario.mtxmTileCount = 100;
  scenario.mtxm.resize(200);
  scenario.trigCount = 4;
  scenario.trig.resize(4 * 2400);
  scenario.mbrfCount = 1;
  scenario.mbrf.resize(2400);
  scenario.dimArea = 64 * 64;
  scenario.mask.resize(64 * 64);
  scenario.str = tableOf({"abc", "", std::nullopt, "hello"});
  // The final 4 is the string count, as each string has a 2-byte offset. The sum is 2 * 155 + 1174
  // = 1484.
  const std::uint32_t base = 2 * (5 * 3 + 18 * 2 + 100 + 4) + 1174;
  const std::uint32_t text = 4 + 1 + 1 + 6;  // absent strings count as empty
  const std::uint32_t custom = 2400 * 5 + 64 * 64 + 20;  // FORC counted for every custom mode
  EXPECT_EQ(estimateBuildSize(BuildMode::MeleeStarCraft, scenario), base + text);
  EXPECT_EQ(estimateBuildSize(BuildMode::MeleeBroodWar, scenario), base + text + 16);
  EXPECT_EQ(estimateBuildSize(BuildMode::CustomStarCraft, scenario), base + text + custom + 15870);
  // CustomBoth exceeds CustomStarCraft by 9388, the size of the five Brood War sections with their
  // headers. CustomHybrid exceeds it by 3820, the difference between a 5100-byte and a 1280-byte
  // location section.
  EXPECT_EQ(estimateBuildSize(BuildMode::CustomBoth, scenario), base + text + custom + 25258);
  EXPECT_EQ(estimateBuildSize(BuildMode::CustomHybrid, scenario), base + text + custom + 19690);
  // PUNI, UPRP, a 255-location MRGN, the headers of MASK, TRIG and MBRF, the Brood War set and COLR.
  EXPECT_EQ(estimateBuildSize(BuildMode::CustomBroodWar, scenario), base + text + custom + 21532);
  EXPECT_EQ(estimateBuildSize(BuildMode::CustomHybridBoth, scenario), base + text + custom + 29078);
  EXPECT_EQ(estimateBuildSize(BuildMode::MeleeAny, scenario), base + text);  // melee keeping the version: no COLR
  EXPECT_EQ(estimateBuildSize(static_cast<BuildMode>(5), scenario), base + text + custom + 29078);
}

// Only what the scenario holds is counted: a declared map area without its fog bytes, counts
// beyond their buffers, and strings past what 16-bit offsets can reach add nothing.
TEST_F(EstimateTest, CountsWhatWasReadNotWhatWasDeclared) {
  scenario.dimArea = 65535u * 65535u;
  scenario.mask.resize(10);
  scenario.unitCount = 1000;
  scenario.unit.resize(36);
  scenario.trigCount = 1000000;
  const std::uint32_t melee = estimateBuildSize(BuildMode::MeleeStarCraft, scenario);
  // The 36 bytes held make one unit, whatever the count of 1000 says, and the million triggers
  // have no bytes at all.
  EXPECT_EQ(melee, 2 * 18 + 1174u);
  EXPECT_EQ(estimateBuildSize(BuildMode::MeleeAny, scenario), melee);
  EXPECT_EQ(estimateBuildSize(BuildMode::CustomHybridBoth, scenario), melee + 20 + 10 + 29078);

  scenario = Scenario{};
  std::vector<std::optional<std::string>> texts(60000, std::string(1000, 'x'));  // 60 MB of text
  scenario.str.count = 60000;
  scenario.str.strings = texts;
  // Offsets and text together stop at 0x10000 plus one string of 1001 bytes, because the last
  // string may start near the 16-bit limit and run past it.
  EXPECT_EQ(estimateBuildSize(BuildMode::MeleeStarCraft, scenario), 1174u + 0x10000 + 1001);
}

// The fixed sections each custom mode writes, from their body sizes: the estimate must cover
// them with empty lists.
TEST_F(EstimateTest, CoversEveryCustomModesFixedSections) {
  const std::uint32_t header = 8;
  const std::uint32_t common = 12 * header + 2 + 1040 + 12 + 2 + 4 + 12 + 4 + 20 + 1  // melee part
                               + (header + 5700) + 3 * header                        // PUNI, MASK, TRIG, MBRF
                               + (header + 1280);                                    // UPRP
  const std::uint32_t starcraft = (header + 1748) + (header + 912) + (header + 4048) +
                                  (header + 598) + (header + 216);
  const std::uint32_t broodWar = (header + 2318) + (header + 1672) + (header + 4168) +
                                 (header + 794) + (header + 396);
  const std::uint32_t classic = header + 1280, extended = header + 5100, colr = header + 8;
  const struct {
    BuildMode mode;
    std::uint32_t output;
  } modes[] = {
      {BuildMode::CustomStarCraft, common + starcraft + classic},
      {BuildMode::CustomBoth, common + starcraft + broodWar + classic},
      {BuildMode::CustomHybrid, common + starcraft + extended},
      {BuildMode::CustomBroodWar, common + broodWar + extended + colr},
      {BuildMode::CustomHybridBoth, common + starcraft + broodWar + extended},
  };
  // The margin is a single byte: CustomStarCraft writes 17063 and the estimate is 1174 + 20 +
  // 15870 = 17064. Any growth in a fixed section must therefore be added to the estimate as well.
  for (const auto& m : modes) EXPECT_GE(estimateBuildSize(m.mode, scenario), m.output) << "mode " << buildModeNumber(m.mode);
}

TEST_F(EstimateTest, HugeCountsWithoutRecordsAddNothing) {
  // Multiplied by the record size, these counts would not fit in 32 bits. The result must equal
  // that of an empty scenario.
  scenario.trigCount = 0x7FFFFFFF;
  scenario.mbrfCount = 0x7FFFFFFF;
  scenario.unitCount = 0x7FFFFFFF;
  EXPECT_EQ(estimateBuildSize(BuildMode::CustomStarCraft, scenario), 1174u + 20 + 15870);
}

}  // namespace
}  // namespace shrinko2
