#include "settings/ini_file.h"

#include "support/shared_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace shrinko2 {
namespace {

struct ReadCase {
  const char* what;
  std::string text;
  const char* section;
  const char* key;
  std::optional<std::string> value;
};

class IniRead : public testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, FindsTheValue) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(IniFile::parse(c.text).getString(c.section, c.key), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    testing::Values(
        ReadCase{"plain", "[S]\r\nk=v\r\n", "S", "k", "v"},
        ReadCase{"line feeds only", "[S]\nk=v\n", "S", "k", "v"},
        ReadCase{"no line end at the end", "[S]\nk=v", "S", "k", "v"},
        ReadCase{"names ignore letter case", "[sEtTiNgS]\nSAVELAST=1\n", "Settings", "SaveLast", "1"},
        ReadCase{"blanks around names and value", "  [ S ]  \n\t k \t=  v w  \n", "S", "k", "v w"},
        ReadCase{"double quotes removed", "[S]\nk=\"  a b \"\n", "S", "k", "  a b "},
        ReadCase{"single quotes removed", "[S]\nk='x'\n", "S", "k", "x"},
        ReadCase{"unmatched quotes kept", "[S]\nk=\"x'\n", "S", "k", "\"x'"},
        ReadCase{"a lone quote kept", "[S]\nk=\"\n", "S", "k", "\""},
        ReadCase{"empty value", "[S]\nk=\n", "S", "k", ""},
        ReadCase{"value holding '='", "[S]\nk=a=b\n", "S", "k", "a=b"},
        ReadCase{"first of two keys", "[S]\nk=1\nk=2\n", "S", "k", "1"},
        ReadCase{"only the first section of a name", "[S]\na=1\n[T]\n[S]\nk=2\n", "S", "k", std::nullopt},
        ReadCase{"key of another section", "[S]\n[T]\nk=1\n", "S", "k", std::nullopt},
        ReadCase{"key before any section", "k=1\n[S]\n", "S", "k", std::nullopt},
        ReadCase{"comment line", "[S]\n;k=1\n k=2\n", "S", "k", "2"},
        ReadCase{"line without '='", "[S]\nk\n", "S", "k", std::nullopt},
        ReadCase{"missing bracket still names a section", "[S\nk=1\n", "S", "k", "1"},
        ReadCase{"missing section", "", "S", "k", std::nullopt}),
    [](const testing::TestParamInfo<ReadCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

struct IntCase {
  const char* text;
  std::int32_t value;
};

class ProfileInt : public testing::TestWithParam<IntCase> {};

TEST_P(ProfileInt, Parses) { EXPECT_EQ(parseProfileInt(GetParam().text), GetParam().value) << GetParam().text; }

INSTANTIATE_TEST_SUITE_P(Cases, ProfileInt,
                         testing::Values(IntCase{"0", 0}, IntCase{"42", 42}, IntCase{"-5", -5}, IntCase{"+3", 3},
                                         IntCase{" 7", 7}, IntCase{"12abc", 12}, IntCase{"abc", 0}, IntCase{"", 0},
                                         IntCase{"0x1F", 31}, IntCase{"0XdFd3Cc", 0xDFD3CC},
                                         IntCase{"0xFFFFFFFF", -1}, IntCase{"-0x10", -16}, IntCase{"0x", 0},
                                         IntCase{"0xG", 0}, IntCase{"4294967297", 1}, IntCase{"1.5", 1},
                                         IntCase{"08", 8}));

TEST(IniFileInt, FallbackOnlyWhenMissingOrEmpty) {
  IniFile ini = IniFile::parse("[S]\nempty=\nword=yes\nzero=0\n");
  EXPECT_EQ(ini.getInt("S", "missing", 7), 7);
  EXPECT_EQ(ini.getInt("S", "empty", 7), 7);
  EXPECT_EQ(ini.getInt("S", "word", 7), 0);
  EXPECT_EQ(ini.getInt("S", "zero", 7), 0);
}

TEST(IniFileWrite, ReplacesInPlaceAndKeepsEveryOtherLine) {
  IniFile ini = IniFile::parse("; my notes\r\n[Settings]\r\n SAVELAST = 1 \r\nMine=yes\r\n\r\n[Other]\r\nx=1\r\n");
  ini.setString("settings", "SaveLast", "0");
  EXPECT_EQ(ini.text(), "; my notes\r\n[Settings]\r\nSAVELAST=0\r\nMine=yes\r\n\r\n[Other]\r\nx=1\r\n");
}

TEST(IniFileWrite, AddsAKeyAtTheEndOfItsSectionBeforeTheBlankLines) {
  IniFile ini = IniFile::parse("[A]\na=1\n\n[B]\nb=1\n");
  ini.setString("A", "new", "2");
  ini.setString("B", "last", "3");
  EXPECT_EQ(ini.text(), "[A]\r\na=1\r\nnew=2\r\n\r\n[B]\r\nb=1\r\nlast=3\r\n");
}

TEST(IniFileWrite, AddsAMissingSectionAtTheEnd) {
  IniFile ini;
  ini.setString("A", "a", "1");
  ini.setString("B", "b", "");
  ini.setString("A", "c", "x y");
  EXPECT_EQ(ini.text(), "[A]\r\na=1\r\nc=x y\r\n\r\n[B]\r\nb=\r\n");
  EXPECT_EQ(IniFile::parse(ini.text()).getString("A", "c"), "x y");
}

TEST(IniFileSave, WritesTheFileAndLeavesNoTemporary) {
  testsupport::TempDir dir;
  std::string path = (dir / "x.ini").string();
  IniFile ini;
  ini.setString("A", "a", "1");
  ASSERT_TRUE(ini.save(path));
  EXPECT_EQ(IniFile::load(path).getString("A", "a"), "1");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(IniFileSave, AFailedWriteKeepsTheOldFile) {
  testsupport::TempDir dir;
  std::string path = (dir / "x.ini").string();
  testsupport::writeFileBytes(path, {'[', 'A', ']', '\n', 'a', '=', '1', '\n'});
  // A read-only settings file is not replaced (for root too: it has no write permission bit).
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  IniFile ini;
  ini.setString("A", "a", "2");
  EXPECT_FALSE(ini.save(path));
  EXPECT_EQ(IniFile::load(path).getString("A", "a"), "1");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);

  // No fixed temporary name: whatever holds the name a save once used does not stop the save,
  // and is left alone.
  std::filesystem::create_directory(path + ".new");
  EXPECT_TRUE(ini.save(path));
  EXPECT_EQ(IniFile::load(path).getString("A", "a"), "2");
  EXPECT_TRUE(std::filesystem::is_directory(path + ".new"));
}

TEST(IniFileLoad, MissingFileIsEmpty) {
  testsupport::TempDir dir;
  IniFile ini = IniFile::load((dir / "none.ini").string());
  EXPECT_EQ(ini.text(), "");
}

}  // namespace
}  // namespace shrinko2
