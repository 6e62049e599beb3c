// The section reader: acceptance rules, repeated sections, malformed images, the string table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "scenario/chk_reader.h"
#include "scenario/sample_scenario.h"
#include "scenario/scenario.h"
#include "support/chk_fixture.h"

namespace shrinko2 {
namespace {

using chkfixture::appendU16;
using chkfixture::appendU32;
using chkfixture::Bytes;
using chkfixture::Chk;
using chkfixture::pattern;
using chkfixture::stringBody;
using chkfixture::u16s;

// Copies the raw object bytes of a Scenario member, so a test can compare them with section bodies
// whatever the member's type. The memcpy holds only for trivially copyable types, so the members
// kept as byte vectors are returned as they are by their own accessors below.
template <typename T>
Bytes bytesOf(const T& field) {
  Bytes b(sizeof field);
  std::memcpy(b.data(), &field, sizeof field);
  return b;
}

// Returns the walk, which holds a report per section met in image order. Tests that care only
// about the resulting state drop the return value and inspect the Scenario they passed in.
std::vector<SectionReport> read(Scenario& scenario, const Bytes& image) {
  std::vector<SectionReport> walk;
  readScenario(scenario, image, &walk);
  return walk;
}

// ---------------------------------------------------------------------------------------------
// The acceptance table: each listed id, with sizes that pass and sizes that fail its test.

struct AcceptCase {
  // Four bytes are taken from here whatever they hold, so an id may contain a zero byte. Measuring
  // it as a C string would cut "VER\0" to three.
  const char* id;
  int size;
  // False covers both a listed id with a refused size and an id the reader does not know.
  bool kept;
  Bytes (*field)(const Scenario&);  // the Scenario storage the section fills; null when checked elsewhere
};

// These accessors give the table one function type for differently typed members. The fixed
// members come back at full size even when nothing was read, while the vector members from mtxm
// down come back at the length actually stored, so an untouched one is empty.
Bytes ver(const Scenario& scenario) { return bytesOf(scenario.ver); }
Bytes era(const Scenario& scenario) { return bytesOf(scenario.era); }
Bytes dim(const Scenario& scenario) { return bytesOf(scenario.dim); }
Bytes vcod(const Scenario& scenario) { return bytesOf(scenario.vcod); }
Bytes ownr(const Scenario& scenario) { return bytesOf(scenario.ownr); }
Bytes side(const Scenario& scenario) { return bytesOf(scenario.side); }
Bytes colr(const Scenario& scenario) { return bytesOf(scenario.colr); }
Bytes forc(const Scenario& scenario) { return bytesOf(scenario.forc); }
Bytes sprp(const Scenario& scenario) { return bytesOf(scenario.sprp); }
Bytes mrgn(const Scenario& scenario) { return bytesOf(scenario.mrgn); }
Bytes uprp(const Scenario& scenario) { return bytesOf(scenario.uprp); }
Bytes puni(const Scenario& scenario) { return bytesOf(scenario.puni); }
Bytes upgr(const Scenario& scenario) { return bytesOf(scenario.upgr); }
Bytes ptec(const Scenario& scenario) { return bytesOf(scenario.ptec); }
Bytes unis(const Scenario& scenario) { return bytesOf(scenario.unis); }
Bytes upgs(const Scenario& scenario) { return bytesOf(scenario.upgs); }
Bytes tecs(const Scenario& scenario) { return bytesOf(scenario.tecs); }
Bytes pupx(const Scenario& scenario) { return bytesOf(scenario.pupx); }
Bytes ptex(const Scenario& scenario) { return bytesOf(scenario.ptex); }
Bytes unixSection(const Scenario& scenario) { return bytesOf(scenario.unixSection); }
Bytes upgx(const Scenario& scenario) { return bytesOf(scenario.upgx); }
Bytes tecx(const Scenario& scenario) { return bytesOf(scenario.tecx); }
Bytes mtxm(const Scenario& scenario) { return scenario.mtxm; }
Bytes mask(const Scenario& scenario) { return scenario.mask; }
Bytes unit(const Scenario& scenario) { return scenario.unit; }
Bytes thg2(const Scenario& scenario) { return scenario.thg2; }
Bytes trig(const Scenario& scenario) { return scenario.trig; }
Bytes mbrf(const Scenario& scenario) { return scenario.mbrf; }

// The failing sizes sit where a looser test would let them through. MRGN 1300 divides by 20 just
// as 1280 and 5100 do, yet is refused. UNIS and UNIx each refuse the other's size, 4168 and 4048.
// UNIT 37 misses a multiple of 36, THG2 15 a multiple of 10, and MBRF 1200 is half of a 2400-byte
// record.
const AcceptCase kAcceptCases[] = {
    {"VER ", 2, true, ver},       {"VER ", 4, false, ver},      {"VER ", 1, false, ver},
    {"VER ", 0, false, ver},      {"ERA ", 2, true, era},       {"ERA ", 3, false, era},
    {"DIM ", 4, true, dim},       {"DIM ", 5, false, dim},      {"DIM ", 2, false, dim},
    {"VCOD", 1040, true, vcod},   {"VCOD", 1039, false, vcod},  {"OWNR", 12, true, ownr},
    {"OWNR", 11, false, ownr},    {"SIDE", 12, true, side},     {"SIDE", 8, false, side},
    {"COLR", 8, true, colr},      {"COLR", 9, false, colr},     {"FORC", 0, true, forc},
    {"FORC", 8, true, forc},      {"FORC", 20, true, forc},     {"FORC", 21, false, forc},
    {"SPRP", 4, true, sprp},      {"SPRP", 2, false, sprp},     {"MRGN", 1280, true, mrgn},
    {"MRGN", 5100, true, mrgn},   {"MRGN", 1300, false, mrgn},  {"MRGN", 5120, false, mrgn},
    {"UPRP", 1280, true, uprp},   {"UPRP", 1279, false, uprp},  {"PUNI", 5700, true, puni},
    {"PUNI", 5701, false, puni},  {"UPGR", 1748, true, upgr},   {"UPGR", 1747, false, upgr},
    {"PTEC", 912, true, ptec},    {"PTEC", 913, false, ptec},   {"UNIS", 4048, true, unis},
    {"UNIS", 4168, false, unis},  {"UPGS", 598, true, upgs},    {"UPGS", 794, false, upgs},
    {"TECS", 216, true, tecs},    {"TECS", 396, false, tecs},   {"PUPx", 2318, true, pupx},
    {"PUPx", 1748, false, pupx},  {"PTEx", 1672, true, ptex},   {"PTEx", 912, false, ptex},
    {"UNIx", 4168, true, unixSection},  {"UNIx", 4048, false, unixSection}, {"UPGx", 794, true, upgx},
    {"UPGx", 598, false, upgx},   {"TECx", 396, true, tecx},    {"TECx", 216, false, tecx},
    {"MTXM", 0, true, mtxm},      {"MTXM", 7, true, mtxm},      {"MASK", 0, true, mask},
    {"MASK", 5, true, mask},      {"UNIT", 0, true, unit},      {"UNIT", 72, true, unit},
    {"UNIT", 37, false, unit},    {"THG2", 0, true, thg2},      {"THG2", 20, true, thg2},
    {"THG2", 15, false, thg2},    {"TRIG", 0, true, trig},      {"TRIG", 4800, true, trig},
    {"TRIG", 2401, false, trig},  {"MBRF", 0, true, mbrf},      {"MBRF", 2400, true, mbrf},
    {"MBRF", 1200, false, mbrf},  {"STR ", 2, true, nullptr},   {"STR ", 1, false, nullptr},
    {"STR ", 0, false, nullptr},  {"STRx", 4, true, nullptr},   {"STRx", 3, false, nullptr},
    // Ids compare byte for byte.
    {"PUPX", 2318, false, pupx},  {"pupx", 2318, false, pupx},  {"VER\0", 2, false, ver},
    {"ver ", 2, false, ver},      {"TYPE", 4, false, nullptr},
};

class AcceptanceTest : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptanceTest, KeepsExactlyTheSizesItsTestAccepts) {
  Scenario scenario;
  const AcceptCase& c = GetParam();
  // The pattern starts at a non-zero value, so copied bytes can be told from storage that was left
  // at zero.
  const Bytes body = pattern(static_cast<std::size_t>(c.size), 0x11);
  const auto walk = read(scenario, Chk().section(std::string_view(c.id, 4), body).bytes());
  // This has to be fatal, because the next line indexes the first report.
  ASSERT_EQ(walk.size(), 1u);
  // For an empty body the fate is the only evidence: FORC with 0 bytes is kept, yet its storage
  // stays all zero just as after a refusal.
  EXPECT_EQ(walk[0].fate == SectionFate::kept, c.kept) << sectionFateName(walk[0].fate);
  // Rows without an accessor end here. The string sections are checked through the parsed table in
  // later tests, and "TYPE" has no storage to look at.
  if (!c.field) return;
  const Bytes field = c.field(scenario);
  if (c.kept) {
    // Guards the comparison below, which walks the whole body and would run off a shorter field. A
    // fixed field may be longer: MRGN with 1280 bytes fills the start of 5100, and the other 3820
    // must be zero.
    ASSERT_GE(field.size(), body.size());
    EXPECT_TRUE(std::equal(body.begin(), body.end(), field.begin()));
    // Whatever the body does not cover stays zero.
    EXPECT_TRUE(std::all_of(field.begin() + static_cast<long>(body.size()), field.end(),
                            [](std::uint8_t b) { return b == 0; }));
  } else {
    // A refused section must leave no partial copy behind. For the vector members this also passes
    // when the field is empty, which is their state before any section is kept.
    EXPECT_TRUE(std::all_of(field.begin(), field.end(), [](std::uint8_t b) { return b == 0; }));
  }
}

INSTANTIATE_TEST_SUITE_P(Sections, AcceptanceTest, ::testing::ValuesIn(kAcceptCases),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, and must be
                           // unique. Spaces and zero bytes both become underscores, so "VER " and
                           // "VER\0" at size 2 would both be named VER__2. The index at the end
                           // keeps them apart.
                           std::string name;
                           for (int i = 0; i < 4; ++i) {
                             const char ch = info.param.id[i];
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name + "_" + std::to_string(info.param.size) + "_" +
                                  std::to_string(info.index);
                         });

TEST(ReaderDerivedValues, CountsFollowTheBodySizes) {
  Scenario scenario;
  read(scenario, Chk()
           .section("DIM ", u16s({96, 128}))
           .section("MTXM", pattern(7))
           .section("MASK", pattern(5))
           .section("UNIT", pattern(72))
           .section("THG2", pattern(30))
           .section("TRIG", pattern(4800))
           .section("MBRF", pattern(2400))
           .section("MRGN", pattern(5100))
           .bytes());
  // DIM carries width and height, and the area is derived from them: 96 * 128 = 12288.
  EXPECT_EQ(scenario.dimArea, 96u * 128u);
  EXPECT_EQ(scenario.mtxmTileCount, 3);  // a trailing odd byte is kept but not counted
  EXPECT_EQ(scenario.mtxm.size(), 7u);
  EXPECT_EQ(scenario.maskSize, 5);
  // Record counts are body size over record size: 72 / 36 = 2 here, then 30 / 10 = 3, 4800 / 2400
  // = 2 and 2400 / 2400 = 1.
  EXPECT_EQ(scenario.unitCount, 2);
  EXPECT_EQ(scenario.thg2Count, 3);
  EXPECT_EQ(scenario.trigCount, 2);
  EXPECT_EQ(scenario.mbrfCount, 1);
  // The flag records that the 5100-byte form was read; the 1280-byte form clears it, as a later
  // test shows.
  EXPECT_TRUE(scenario.mrgnExtended);
}

// ---------------------------------------------------------------------------------------------
// Repeated sections.

// Record lists are appended, as the game and bw-chk read them: a trailing empty "TRIG" costs
// nothing, and records split over several sections all count.
TEST(ReaderRepeats, RecordSectionsAreAppended) {
  Scenario scenario;
  // Takes copies so that both inputs stay usable, and fixes the expected order: earlier section
  // first.
  const auto joined = [](const Bytes& a, const Bytes& b) {
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
  };
  // The ids are interleaved on purpose, so appending has to work per id and not just for
  // neighbouring sections. The starting values differ, so records joined in the wrong order would
  // show up. Empty sections stand both before and between full ones.
  read(scenario, Chk()
           .section("UNIT", pattern(72, 1))
           .section("TRIG", pattern(2400, 3))
           .section("THG2", pattern(10, 5))
           .section("MBRF", {})
           .section("UNIT", pattern(36, 100))
           .section("TRIG", {})
           .section("THG2", pattern(20, 7))
           .section("MBRF", pattern(2400, 9))
           .section("TRIG", pattern(2400, 11))
           .bytes());
  // 72 bytes and then 36 bytes make 108, which is three records of 36. The count must follow the
  // joined storage and not the last section.
  EXPECT_EQ(scenario.unitCount, 3);
  EXPECT_EQ(scenario.unit, joined(pattern(72, 1), pattern(36, 100)));
  EXPECT_EQ(scenario.thg2Count, 3);
  EXPECT_EQ(scenario.thg2, joined(pattern(10, 5), pattern(20, 7)));
  EXPECT_EQ(scenario.trigCount, 2);
  EXPECT_EQ(scenario.trig, joined(pattern(2400, 3), pattern(2400, 11)));
  EXPECT_EQ(scenario.mbrfCount, 1);
  EXPECT_EQ(scenario.mbrf, pattern(2400, 9));
}

TEST(ReaderRepeats, RejectedSectionLeavesEarlierOneInForce) {
  Scenario scenario;
  // Both second sections fail their size test, UNIT because 37 is no multiple of 36 and VER
  // because it must be 2 bytes. A refused section must neither append to, overwrite nor clear what
  // was accepted before it.
  read(scenario, Chk()
           .section("UNIT", pattern(36, 1))
           .section("UNIT", pattern(37, 50))
           .section("VER ", u16s({205}))
           .section("VER ", pattern(4))
           .bytes());
  EXPECT_EQ(scenario.unitCount, 1);
  EXPECT_EQ(scenario.unit, pattern(36, 1));
  EXPECT_EQ(scenario.ver, 205);
}

TEST(ReaderRepeats, ShortForceSectionCoversOnlyItsBytes) {
  Scenario scenario;
  read(scenario, Chk().section("FORC", pattern(20, 1)).section("FORC", pattern(8, 100)).bytes());
  Bytes expected = pattern(8, 100);
  const Bytes tail = pattern(20, 1);
  // Bytes 0 to 7 come from the later section as 100 to 107, and bytes 8 to 19 remain from the
  // earlier one as 9 to 20. Clearing the struct before the second copy would turn that tail into
  // zeros.
  expected.insert(expected.end(), tail.begin() + 8, tail.end());
  EXPECT_EQ(bytesOf(scenario.forc), expected);
}

TEST(ReaderRepeats, ClassicLocationsOverExtendedKeepTheUpperRecords) {
  Scenario scenario;
  read(scenario, Chk().section("MRGN", pattern(5100, 1)).section("MRGN", pattern(1280, 77)).bytes());
  const Bytes first = pattern(5100, 1), second = pattern(1280, 77);
  EXPECT_TRUE(std::equal(second.begin(), second.end(), scenario.mrgn.begin()));
  // The shorter form overwrites the first 1280 bytes and leaves the remaining 3820 from the
  // extended section in place.
  EXPECT_TRUE(std::equal(first.begin() + 1280, first.end(), scenario.mrgn.begin() + 1280));
  // The flag follows the last accepted section and not the storage, so it is false here although
  // the upper records still hold data.
  EXPECT_FALSE(scenario.mrgnExtended);
}

// Terrain, fog and strings: a shorter later section covers the start of the earlier one, as the
// game builds them; a longer one replaces it.
TEST(ReaderRepeats, ShorterTerrainIsLaidOverTheStartOfTheEarlierOne) {
  Scenario scenario;
  const auto walk = read(scenario, Chk()
                             .section("MTXM", pattern(10, 1))
                             .section("MTXM", pattern(4, 200))
                             .section("MASK", pattern(6, 1))
                             .section("MASK", pattern(2, 90))
                             .bytes());
  EXPECT_EQ(scenario.mtxm, (Bytes{200, 201, 202, 203, 5, 6, 7, 8, 9, 10}));
  // The count comes from the merged length, 10 / 2 = 5 tiles, and not from the 4 bytes of the
  // later section.
  EXPECT_EQ(scenario.mtxmTileCount, 5);
  EXPECT_EQ(scenario.mask, (Bytes{90, 91, 3, 4, 5, 6}));
  EXPECT_EQ(scenario.maskSize, 6);
  // The mark belongs to the section that was laid over an earlier one, so the first MTXM does not
  // carry it.
  EXPECT_FALSE(walk[0].overlaid);
  EXPECT_TRUE(walk[1].overlaid);
}

TEST(ReaderRepeats, LongerTerrainReplacesTheEarlierOne) {
  Scenario scenario;
  read(scenario, Chk().section("MTXM", pattern(4, 1)).section("MTXM", pattern(8, 50)).bytes());
  // A later section at least as long leaves nothing of the earlier one visible, so the result
  // equals the second body exactly.
  EXPECT_EQ(scenario.mtxm, pattern(8, 50));
}

TEST(ReaderRepeats, OneByteStringSectionLeavesTheTableInForce) {
  Scenario scenario;
  const auto walk = read(scenario, 
      Chk().section("STR ", stringBody({"alpha", "beta"})).section("STR ", Bytes{0x65}).bytes());
  // A table needs at least its two-byte count word. Were the single byte laid over the table
  // anyway, the low byte of the count would change from 2 to 0x65, which is 101.
  ASSERT_EQ(scenario.str.count, 2);
  EXPECT_EQ(scenario.str.strings[1], "beta");
  EXPECT_EQ(walk[1].fate, SectionFate::sizeRejected);
}

TEST(ReaderRepeats, ShorterStringSectionIsLaidOverTheEarlierTable) {
  Scenario scenario;
  // The second body changes the first offset only: string 1 now starts one byte later.
  Bytes first = stringBody({"alpha", "beta"});  // offsets 6 and 12
  // The 4-byte second body covers the count and the first offset, while the second offset and both
  // texts stay from the first body. The strings must therefore be parsed from the merged bytes:
  // offset 7 lands on the second letter of "alpha", and 12 still finds "beta".
  read(scenario, Chk().section("STR ", first).section("STR ", u16s({2, 7})).bytes());
  ASSERT_EQ(scenario.str.count, 2);
  EXPECT_EQ(scenario.str.strings[0], "lpha");
  EXPECT_EQ(scenario.str.strings[1], "beta");
}

// ---------------------------------------------------------------------------------------------
// Reset and re-reading.

TEST(ReaderReset, SecondReadLeavesNothingOfTheFirst) {
  Scenario scenario;
  // Fills fixed structs, byte vectors, derived counts, the extended flag and the string table, so
  // that each kind of state has something to lose in the second read.
  read(scenario, Chk()
           .section("VER ", u16s({205}))
           .section("MTXM", pattern(8))
           .section("UNIT", pattern(36))
           .section("MRGN", pattern(5100))
           .section("STR ", stringBody({"x"}))
           .section("PUPx", pattern(2318))
           .bytes());
  // These are set by hand to non-zero values, so the zeros expected below can come only from the
  // reset at the start of the second read.
  scenario.locationRefCount = 3;
  scenario.locationUsed[3] = 1;
  scenario.playerClass[2] = 9;
  read(scenario, Chk().section("ERA ", u16s({4})).bytes());
  EXPECT_EQ(scenario.era, 4);
  EXPECT_EQ(scenario.ver, 0);
  EXPECT_TRUE(scenario.mtxm.empty());
  EXPECT_EQ(scenario.mtxmTileCount, 0);
  EXPECT_TRUE(scenario.unit.empty());
  EXPECT_EQ(scenario.unitCount, 0);
  EXPECT_FALSE(scenario.mrgnExtended);
  // The full 5100 bytes are compared, which would also reveal upper location records surviving
  // from the first image.
  EXPECT_EQ(bytesOf(scenario.mrgn), Bytes(5100, 0));
  EXPECT_EQ(bytesOf(scenario.pupx), Bytes(2318, 0));
  EXPECT_EQ(scenario.str.count, 0);
  EXPECT_TRUE(scenario.str.strings.empty());
  EXPECT_EQ(scenario.str.used.size(), 1u);  // string number 0 only
  EXPECT_EQ(scenario.str.newNumber.size(), 1u);
  EXPECT_EQ(scenario.locationRefCount, 0u);
  EXPECT_EQ(scenario.locationUsed[3], 0);
  EXPECT_EQ(scenario.playerClass[2], 0);
}

TEST(ReaderReset, ResetTwiceIsHarmless) {
  Scenario scenario;
  read(scenario, Chk().section("UNIT", pattern(36)).section("STR ", stringBody({"a", "b"})).bytes());
  // Assigning a fresh object is the reset. Doing it again starts from an object that is already
  // empty.
  scenario = Scenario{};
  scenario = Scenario{};
  EXPECT_EQ(scenario.unitCount, 0);
  EXPECT_TRUE(scenario.unit.empty());
  EXPECT_EQ(scenario.str.count, 0);
  EXPECT_TRUE(scenario.str.offsets.empty());
  // A default Scenario has no entry even for string number 0. A read adds that entry, which is why
  // the previous test expects size 1 after reading an image without strings.
  EXPECT_TRUE(scenario.str.newNumber.empty());
}

// ---------------------------------------------------------------------------------------------
// Malformed images: nothing is read outside the image, the walk ends, the sections before the
// fault are kept.

struct FaultCase {
  // Used unchanged as the test name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  Bytes image;
  std::vector<SectionFate> fates;  // the walk, in order
  std::uint16_t ver;               // VER as kept
  std::size_t terrainBytes;        // MTXM bytes as kept
};

// Takes 10 bytes, 8 of header and 2 of body, so whatever is joined after it starts at offset 10.
Bytes verSection() { return Chk().section("VER ", u16s({205})).bytes(); }

// The first argument is taken by value and extended, so callers can pass temporaries or keep their
// original.
Bytes join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The next header lies at offset + 8 + declared size, so a negative size could stop or reverse the
// walk. With -8 at offset 10 the sum is 10 again, and with -18 it is 0, the start of the image.
// Both must end the walk at that section, and the VER placed after the -8 section is not read.
std::vector<FaultCase> faultCases() {
  using F = SectionFate;
  // A section running past the end is cut to the bytes present and then judged by that length.
  // MTXM takes any length and keeps 10 of 1000, UNIT declares a valid 72 but its 40 bytes are no
  // multiple of 36, and VER has 1 byte of its 2. With 0x7FFFFFFF as the declared size, adding the
  // offset and header no longer fits a signed 32-bit integer.
  return {
      {"EmptyImage", {}, {}, 0, 0},
      {"ImageShorterThanAHeader", {'V', 'E', 'R', ' ', 2}, {F::shortHeader}, 0, 0},
      {"TrailingBytesAfterLastSection", join(verSection(), {1, 2, 3}), {F::kept, F::shortHeader},
       205, 0},
      {"LastSectionEndsExactlyAtTheEnd",
       Chk().section("VER ", u16s({205})).section("MTXM", pattern(6)).bytes(), {F::kept, F::kept},
       205, 6},
      {"TerrainRunsPastTheEndKeepsWhatIsThere",
       join(verSection(), Chk().sectionDeclared("MTXM", 1000, pattern(10)).bytes()),
       {F::kept, F::kept}, 205, 10},
      {"FixedSectionCutShortIsSkipped",
       Chk().section("VER ", u16s({205})).sectionDeclared("VER ", 2, {0x3B}).bytes(),
       {F::kept, F::sizeRejected}, 205, 0},
      {"NonsenseSizeOnLastSectionCostsNothingBefore",
       join(verSection(), Chk().sectionDeclared(std::string_view("\0Pro", 4), 0x7FFFFFFF, pattern(20)).bytes()),
       {F::kept, F::unknownId}, 205, 0},
      {"NegativeSizeStopsTheWalk",
       Chk()
           .section("VER ", u16s({205}))
           .sectionDeclared("ISOM", -115266131, {})
           .section("MTXM", pattern(4))
           .bytes(),
       {F::kept, F::negativeSize}, 205, 0},
      {"MinusEightWouldStandStill",
       Chk().section("MTXM", pattern(2)).sectionDeclared("XXXX", -8, {}).section("VER ", u16s({59})).bytes(),
       {F::kept, F::negativeSize}, 0, 2},
      {"MinusSixteenWouldLoopBack",
       Chk().section("VER ", u16s({59})).sectionDeclared("JUMP", -18, {}).bytes(),
       {F::kept, F::negativeSize}, 59, 0},
      {"RecordSectionCutShortIsSkipped",
       Chk().section("MTXM", pattern(2)).sectionDeclared("UNIT", 72, pattern(40)).bytes(),
       {F::kept, F::sizeRejected}, 0, 2},
      {"HeaderCutShortAfterSections", join(verSection(), {'M', 'T', 'X', 'M', 8, 0}),
       {F::kept, F::shortHeader}, 205, 0},
  };
}

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, WalkEndsAndKeepsWhatCameBefore) {
  Scenario scenario;
  const FaultCase& c = GetParam();
  // A copy sized exactly, so the sanitizer sees any read past the end.
  const std::vector<std::uint8_t> image(c.image.begin(), c.image.end());
  const auto walk = read(scenario, image);
  std::vector<SectionFate> fates;
  for (const auto& s : walk) fates.push_back(s.fate);
  // Comparing whole lists checks the number of sections as well as their fates, so a walk that
  // goes on past the fault fails here.
  EXPECT_EQ(fates, c.fates);
  EXPECT_EQ(scenario.ver, c.ver);
  EXPECT_EQ(scenario.mtxm.size(), c.terrainBytes);
  for (const auto& s : walk) {
    // The extra 8 allows for a short header, whose full 8 bytes are not there. In the 5-byte image
    // the section at offset 0 with an empty body gives 8, against a limit of 13.
    EXPECT_LE(s.offset + 8 + s.bodySize, static_cast<std::int64_t>(image.size()) + 8);
    // The body may be shorter than declared but never longer, and a negative declared size allows
    // no body at all.
    EXPECT_LE(s.bodySize, std::max<std::int64_t>(s.declaredSize, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(Malformed, FaultTest, ::testing::ValuesIn(faultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderFaults, ClippedSectionIsReportedWithThePresentBytes) {
  Scenario scenario;
  const auto walk = read(scenario, join(verSection(), Chk().sectionDeclared("MTXM", 1000, pattern(10)).bytes()));
  ASSERT_EQ(walk.size(), 2u);
  // Clipping does not alter the declared size. The report carries both numbers, so a caller can
  // tell how much was missing.
  EXPECT_TRUE(walk[1].clipped);
  EXPECT_EQ(walk[1].declaredSize, 1000);
  EXPECT_EQ(walk[1].bodySize, 10);
  // The offset is that of the section's header and not of its body; the VER section before it
  // takes 10 bytes.
  EXPECT_EQ(walk[1].offset, 10);
  EXPECT_EQ(scenario.mtxm, pattern(10));
}

TEST(ReaderFaults, ShortHeaderReportsTheIdBytesThatAreThere) {
  Scenario scenario;
  const auto walk = read(scenario, join(verSection(), {'M', 'T'}));
  ASSERT_EQ(walk.size(), 2u);
  // Only the first idLength characters of the id come from the image, so code that prints an id
  // must respect this length.
  EXPECT_EQ(walk[1].idLength, 2);
  EXPECT_EQ(walk[1].id[0], 'M');
  EXPECT_EQ(walk[1].id[1], 'T');
}

// ---------------------------------------------------------------------------------------------
// The string table.

struct StringCase {
  const char* name;
  Bytes body;
  // An empty optional means the string is absent, which differs from a present string of length
  // zero.
  std::vector<std::optional<std::string>> strings;
};

// The view carries its own length, so callers can include zero bytes by building a string with an
// explicit size. A plain literal such as "tail" arrives without its terminator, which makes a text
// that runs up to the end of the section.
Bytes withText(Bytes head, std::string_view text) {
  head.insert(head.end(), text.begin(), text.end());
  return head;
}

std::vector<StringCase> stringCases() {
  using S = std::optional<std::string>;
  // Offsets count from the start of the section body. In {3, 8, 8, 9} the words take 8 bytes, so 8
  // finds "ab" and 9 finds "b". In an 8-byte body, offset 9 is absent while 8, the exact size, is
  // empty. {2, 4, 3} points into its own table: offset 4 reads the stored 3 and offset 3 meets a
  // zero byte. The count is limited to the whole offsets present, so {5, 6, 6} gives (6 - 2) / 2 =
  // 2.
  return {
      {"LaidOutAsWritten", stringBody({"abc", "", "de"}), {S("abc"), S(""), S("de")}},
      {"SharedTextBecomesSeparateCopies", withText(u16s({3, 8, 8, 9}), std::string("ab\0", 3)),
       {S("ab"), S("ab"), S("b")}},
      {"OffsetBeyondTheSectionIsAbsent", withText(u16s({2, 6, 9}), std::string("x\0", 2)),
       {S("x"), std::nullopt}},
      {"OffsetEqualToTheSizeIsEmpty", withText(u16s({2, 6, 8}), std::string("x\0", 2)),
       {S("x"), S("")}},
      {"TextRunningToTheEndEndsThere", withText(u16s({1, 4}), "tail"), {S("tail")}},
      {"OffsetIntoTheHeaderReadsTheStoredBytes", withText(u16s({2, 0, 7}), std::string("z\0", 2)),
       {S(std::string("\x02")), S("")}},
      {"OffsetIntoTheOffsetTable", withText(u16s({2, 4, 3}), std::string("q\0", 2)),
       {S(std::string("\x03")), S("")}},
      {"CountLargerThanTheOffsetsPresentIsCut", u16s({5, 6, 6}), {S(""), S("")}},
      {"CountWordAlone", u16s({0}), {}},
      {"CountWithNoOffsets", u16s({3}), {}},
      {"OddTrailingByteAfterOffsets", Bytes{2, 0, 5, 0, 0}, {S("")}},
  };
}

class StringTableTest : public ::testing::TestWithParam<StringCase> {};

// Reads a scenario of one string section `id` holding the case's body and checks the table.
void expectStringTable(std::string_view id, const StringCase& c) {
  Scenario scenario;
  read(scenario, Chk().section(id, c.body).bytes());
  const StringTable& t = scenario.str;
  // The count is the number of strings actually read, which can be lower than the number stored in
  // the body.
  EXPECT_EQ(t.count, c.strings.size());
  EXPECT_EQ(t.offsets.size(), c.strings.size());
  // Comparing optionals makes an absent string differ from an empty one.
  EXPECT_EQ(t.strings, c.strings);
  // These two are indexed by string number, where 0 is reserved and the first string is number 1.
  // The strings vector has no such slot and starts at index 0, hence one entry more here.
  EXPECT_EQ(t.used.size(), c.strings.size() + 1);
  EXPECT_EQ(t.newNumber.size(), c.strings.size() + 1);
}

TEST_P(StringTableTest, ReadsEachStringWithinTheBody) { expectStringTable("STR ", GetParam()); }

INSTANTIATE_TEST_SUITE_P(Strings, StringTableTest, ::testing::ValuesIn(stringCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StringTableRead, OffsetsAreKeptExactlyAsStored) {
  Scenario scenario;
  read(scenario, Chk().section("STR ", withText(u16s({3, 8, 8, 99}), std::string("ab\0", 3))).bytes());
  // The body is 11 bytes long, so 99 points outside it. The string is absent, but its offset is
  // still kept and not cleared or clamped.
  EXPECT_EQ(scenario.str.offsets, (std::vector<std::uint16_t>{8, 8, 99}));
}

TEST(StringTableRead, StringTableInAClippedLastSection) {
  Scenario scenario;
  Bytes body = stringBody({"first", "second"});
  body.resize(body.size() - 4);  // "seco" is there, the rest of the declared body is not
  // Declaring 500 bytes makes the reader clip the section, and the table must then be bounded by
  // the bytes present.
  read(scenario, Chk().sectionDeclared("STR ", 500, body).bytes());
  ASSERT_EQ(scenario.str.count, 2);
  EXPECT_EQ(scenario.str.strings[0], "first");
  // The second text and its zero byte take 7 bytes, so cutting 4 leaves 3. With no zero byte left,
  // the end of the present bytes ends the string.
  EXPECT_EQ(scenario.str.strings[1], "sec");
}

TEST(StringTableRead, ManyStringsSharingOneLongTextStayWithinTheBudget) {
  Scenario scenario;
  // 1000 strings all pointing at one 100000-byte text with no zero byte: 100 MB of copies asked.
  constexpr std::size_t kCount = 1000, kText = 100000;
  Bytes body;
  appendU16(body, kCount);
  // The shared offset is 2 + 2 * 1000 = 2002, just past the offset table.
  for (std::size_t i = 0; i < kCount; ++i) appendU16(body, 2 + 2 * kCount);
  body.insert(body.end(), kText, 'x');
  read(scenario, Chk().section("STR ", body).bytes());
  // The count covers all entries even when the budget leaves some without text, so string numbers
  // keep their meaning.
  ASSERT_EQ(scenario.str.count, kCount);
  std::size_t copied = 0, present = 0;
  for (const auto& s : scenario.str.strings)
    if (s) {
      copied += s->size();
      ++present;
      // A string is copied whole or left absent; the budget does not shorten one.
      EXPECT_EQ(s->size(), kText);
    }
  EXPECT_LE(copied, kStringTextBudget);
  // Copies are made as long as a whole text still fits, so the number present is the budget
  // divided by the text length, rounded down. The last string must come out absent.
  EXPECT_EQ(present, kStringTextBudget / kText);
  EXPECT_FALSE(scenario.str.strings.back().has_value());
}

// ---------------------------------------------------------------------------------------------
// The extended string table ("STRx": 32-bit count and offsets) of the remastered editors.

Bytes u32s(std::initializer_list<std::uint32_t> values) {
  Bytes b;
  for (auto v : values) appendU32(b, v);
  return b;
}

// An extended table body: the count, the offsets of the texts laid out in order, the texts.
Bytes extendedStringBody(const std::vector<std::string>& texts) { return stringBody(texts, 4); }

std::vector<StringCase> extendedStringCases() {
  using S = std::optional<std::string>;
  // The same rules with 4-byte words. {4, 24, 23, 20, 23} takes 20 bytes, so "ab" starts at 20 and
  // "cd" at 23, and offset 24 reads just "d". {5, 12, 12} has room for (12 - 4) / 4 = 2 offsets.
  // In the last case 3 bytes remain after one offset, too few for another.
  return {
      {"LaidOutAsWritten", extendedStringBody({"abc", "", "de"}), {S("abc"), S(""), S("de")}},
      {"OffsetsInAnyOrderAndShared", withText(u32s({4, 24, 23, 20, 23}), std::string("ab\0cd\0", 6)),
       {S("d"), S("cd"), S("ab"), S("cd")}},
      {"OffsetBeyondTheSectionIsAbsent", withText(u32s({2, 12, 15}), std::string("x\0", 2)),
       {S("x"), std::nullopt}},
      {"OffsetEqualToTheSizeIsEmpty", withText(u32s({2, 12, 14}), std::string("x\0", 2)), {S("x"), S("")}},
      {"TextRunningToTheEndEndsThere", withText(u32s({1, 8}), "tail"), {S("tail")}},
      {"OffsetIntoTheCountReadsTheStoredBytes", withText(u32s({1, 0}), ""), {S(std::string("\x01"))}},
      {"CountLargerThanTheOffsetsPresentIsCut", u32s({5, 12, 12}), {S(""), S("")}},
      {"CountAlone", u32s({0}), {}},
      {"TrailingBytesShorterThanAnOffset", Bytes{1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0}, {S("")}},
  };
}

class ExtendedStringTableTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(ExtendedStringTableTest, ReadsEachStringWithinTheBody) { expectStringTable("STRx", GetParam()); }

INSTANTIATE_TEST_SUITE_P(ExtendedStrings, ExtendedStringTableTest, ::testing::ValuesIn(extendedStringCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExtendedStringTableRead, TheClassicTableWinsWhenBothArePresent) {
  // One Scenario serves both orders, so the second pass also relies on the read clearing the table
  // left by the first.
  Scenario scenario;
  for (const bool classicFirst : {true, false}) {
    SCOPED_TRACE(classicFirst);
    Chk chk;
    if (classicFirst) chk.section("STR ", stringBody({"classic"}));
    chk.section("STRx", extendedStringBody({"extended", "more"}));
    if (!classicFirst) chk.section("STR ", stringBody({"classic"}));
    read(scenario, chk.bytes());
    // The extended table holds two strings, so a count of 1 shows that the tables are neither
    // merged nor chosen by their position in the image.
    ASSERT_EQ(scenario.str.count, 1);
    EXPECT_EQ(scenario.str.strings[0], "classic");
  }
}

TEST(ExtendedStringTableRead, RepeatedSectionsAreLaidOverEachOther) {
  Scenario scenario;
  // The second body changes the count and the first offset only.
  read(scenario, Chk().section("STRx", extendedStringBody({"alpha", "beta"})).section("STRx", u32s({2, 13})).bytes());
  ASSERT_EQ(scenario.str.count, 2);
  EXPECT_EQ(scenario.str.strings[0], "lpha");
  EXPECT_EQ(scenario.str.strings[1], "beta");
}

TEST(ExtendedStringTableRead, TextsPastTheSixteenBitRangeAndCountsPastIt) {
  Scenario scenario;
  // 70000 strings: the first 65535 are read (string numbers are 16-bit); every one points at a
  // text that starts past offset 65535, which the extended table can address.
  constexpr std::uint32_t kCount = 70000;
  Bytes body;
  appendU32(body, kCount);
  // The texts start at 4 + 4 * 70000 = 280004. The first text takes 6 bytes with its zero, so the
  // second is at textAt + 6.
  const std::uint32_t textAt = 4 + 4 * kCount;
  for (std::uint32_t i = 0; i < kCount; ++i) appendU32(body, i % 2 == 0 ? textAt : textAt + 6);
  // The explicit length of 13 keeps both zero bytes; without it the string would end after
  // "first".
  const std::string texts("first\0second\0", 13);
  body.insert(body.end(), texts.begin(), texts.end());
  read(scenario, Chk().section("STRx", body).bytes());
  ASSERT_EQ(scenario.str.count, 0xFFFF);
  ASSERT_EQ(scenario.str.strings.size(), 0xFFFFu);
  EXPECT_EQ(scenario.str.strings[0], "first");
  EXPECT_EQ(scenario.str.strings[1], "second");
  // Index 65534 is the last string read, and being even it points at the first text.
  EXPECT_EQ(scenario.str.strings[0xFFFE], "first");
  // The kept offsets are 16-bit, so this one is only an indication. The text itself was found
  // through the full 32-bit offset, as the checks above show.
  EXPECT_EQ(scenario.str.offsets[0], 0xFFFF) << "an offset past 65535 is shown cut to 65535";
}


// ---------------------------------------------------------------------------------------------
// Copies and damaged images.

TEST(ReaderCopies, ScenarioDoesNotPointIntoTheImage) {
  Scenario scenario;
  Bytes image = Chk()
                    .section("MTXM", pattern(8))
                    .section("UNIT", pattern(36))
                    .section("STR ", stringBody({"kept"}))
                    .bytes();
  readScenario(scenario, image);
  // Overwriting before releasing means that a Scenario still pointing into the image would show
  // 0xAA bytes or touch freed memory.
  std::fill(image.begin(), image.end(), 0xAA);
  image.clear();
  image.shrink_to_fit();
  EXPECT_EQ(scenario.mtxm, pattern(8));
  EXPECT_EQ(scenario.unit, pattern(36));
  EXPECT_EQ(scenario.str.strings[0], "kept");
}

// The sample with sizes and bytes damaged at random, and cut at random lengths: every walk stays
// inside the image, moves forward and ends; the sanitizers watch every read.
TEST(ReaderDamage, DamagedImagesAreReadWithinBounds) {
  Scenario scenario;
  const Bytes sample = makeSampleScenario();
  std::vector<std::size_t> headers;  // offsets of the sample's section sizes
  {
    std::vector<SectionReport> walk;
    readScenario(scenario, sample, &walk);
    // The report gives the header's offset, and the size field follows the 4-byte id.
    for (const auto& s : walk) headers.push_back(static_cast<std::size_t>(s.offset) + 4);
  }
  // A fixed seed makes a failing round repeatable with the same build.
  std::mt19937 random(20261215);
  for (int round = 0; round < 400; ++round) {
    Bytes image = sample;
    const int damage = 1 + static_cast<int>(random() % 4);
    for (int d = 0; d < damage; ++d) {
      // Picks a section and then one of the four bytes of its size, so the result may be negative,
      // huge or only slightly wrong.
      const std::size_t at = headers[random() % headers.size()] + random() % 4;
      image[at] = static_cast<std::uint8_t>(random());
    }
    if (round % 3 == 0)
      image[random() % image.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    // The cut must come after the damage: the positions above were measured on the full sample,
    // and a cut to length 0 would leave the bit flip dividing by zero.
    if (round % 2 == 0) image.resize(random() % image.size());
    // Asks for a buffer without spare capacity, so that a read past the end leaves the allocation
    // and the sanitizer can notice it.
    image.shrink_to_fit();
    std::vector<SectionReport> walk;
    readScenario(scenario, image, &walk);
    for (std::size_t i = 0; i < walk.size(); ++i) {
      const auto& s = walk[i];
      ASSERT_LE(s.offset + 8 + s.bodySize, static_cast<std::int64_t>(image.size()) + 8);
      if (i > 0) {
        // Strictly rising offsets within a finite image are what guarantees that the walk ends.
        ASSERT_GT(s.offset, walk[i - 1].offset);
      }
      if (s.fate == SectionFate::negativeSize || s.fate == SectionFate::shortHeader) {
        // Neither fate leaves a usable position for a next header, so such a section has to be the
        // last one reported.
        ASSERT_EQ(i + 1, walk.size());
      }
    }
    // Whatever the damage, the derived counts must match the storage: a slot per string counted,
    // one more for number 0, and whole records only in the unit and trigger lists.
    EXPECT_EQ(scenario.str.strings.size(), scenario.str.count);
    EXPECT_EQ(scenario.str.used.size(), scenario.str.count + 1u);
    EXPECT_EQ(static_cast<std::size_t>(scenario.unitCount) * 36, scenario.unit.size());
    EXPECT_EQ(static_cast<std::size_t>(scenario.trigCount) * 2400, scenario.trig.size());
  }
}

}  // namespace
}  // namespace shrinko2
