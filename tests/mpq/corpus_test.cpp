// Every archive of the shared maps folder: our reader lists the same names and reads the same bytes
// as StormLib, and fails cleanly where StormLib fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "mpq/listfile.h"
#include "mpq/reader.h"
#include "mpq_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string normalised(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = '\\';
  }
  return name;
}

// Names StormLib makes up for files it cannot name.
bool isMadeUpName(const std::string& name) {
  // "File" + 8 digits + "." + an extension of letters and digits.
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const auto isAlnum = [&](char c) { return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (name.size() < 14 || name.compare(0, 4, "File") != 0 || name[12] != '.') return false;
  return std::all_of(name.begin() + 4, name.begin() + 12, isDigit) &&
         std::all_of(name.begin() + 13, name.end(), isAlnum);
}

std::set<std::string> stormNames(HANDLE mpq, const fs::path& listfile) {
  std::set<std::string> names;
  SFILE_FIND_DATA found{};
  HANDLE find = SFileFindFirstFile(mpq, "*", &found, listfile.c_str());
  if (!find) return names;
  do {
    if (!isMadeUpName(found.cFileName)) names.insert(normalised(found.cFileName));
  } while (SFileFindNextFile(find, &found));
  SFileFindClose(find);
  return names;
}


TEST(MapCorpusPresence, MapsFolderHasArchives) {
  const auto maps = testsupport::sharedMaps({".scm", ".scx"});
  if (maps.empty()) GTEST_SKIP() << testsupport::mapsMissingMessage();
  EXPECT_GT(maps.size(), 100u);
}

TEST(MapCorpus, ListsAndReadsWhatStormLibDoes) {
  const auto maps = testsupport::sharedMaps({".scm", ".scx"});
  if (maps.empty()) GTEST_SKIP() << testsupport::mapsMissingMessage();
  testsupport::TempDir dir;
  const fs::path listfile = dir / "names.txt";
  // The names StormLib knows by itself are given to both readers.
  const std::string names = "staredit\\scenario.chk\r\n(listfile)\n(attributes)\n(signature)\n";
  testsupport::writeFileBytes(listfile, std::vector<std::uint8_t>(names.begin(), names.end()));
  const std::vector<std::string> extraNames = {"(attributes)", "(signature)"};
  int readByBoth = 0, readOnlyByUs = 0, refusedCodec = 0;
  for (const fs::path& map : maps) {
    SCOPED_TRACE(map.string());
    std::string error;
    auto ours = mpq::Archive::open(testsupport::readFileBytes(map), error);
    mpqtest::StormArchive storm(map);
    if (!storm) {
      EXPECT_FALSE(ours) << "StormLib cannot open this archive";
      continue;
    }
    ASSERT_TRUE(ours) << error;

    std::set<std::string> ourNames;
    std::map<std::string, std::uint32_t> slotOf;
    // A "(listfile)" packed with a codec the game lacks cannot name anything for us; StormLib reads
    // it. Its names are then given to us as a user's listfile would, and the rest compares as usual.
    std::vector<std::string> names = extraNames;
    std::string listError;
    if (!ours->read("(listfile)", listError) && listError.find("unsupported compression") != std::string::npos)
      for (const std::string& n : stormNames(storm.get(), listfile)) names.push_back(n);
    const auto slots = mpq::listArchive(*ours, names);
    for (std::uint32_t i = 0; i < slots.size(); ++i) {
      if (slots[i].status != mpq::SlotStatus::named) continue;
      ourNames.insert(normalised(slots[i].name));
      slotOf.try_emplace(normalised(slots[i].name), i);
    }
    EXPECT_EQ(ourNames, stormNames(storm.get(), listfile));

    for (const auto& [name, slot] : slotOf) {
      SCOPED_TRACE(name);
      std::string readError;
      const auto ourBytes = ours->read(name, readError);
      const auto stormBytes = storm.read(name);
      if (stormBytes && !ourBytes) {
        // StormLib knows codecs StarCraft never had (zlib, bzip2); the game cannot read such a
        // file and neither do we.
        EXPECT_NE(readError.find("unsupported compression"), std::string::npos) << readError;
        ++refusedCodec;
      } else if (stormBytes) {
        EXPECT_TRUE(name.ends_with(".WAV") ? mpqtest::sameButOddWaveTail(*ourBytes, *stormBytes)
                                           : *ourBytes == *stormBytes)
            << "bytes differ";
        ++readByBoth;
      } else if (ourBytes) {
        // We read a file StormLib cannot: it must be what the game reads, which the folder holds
        // beside the map as a bare scenario for the scenario file.
        fs::path expected = map;
        expected.replace_extension(".chk");
        ASSERT_TRUE(name == normalised(std::string(mpq::kScenarioName)) && fs::exists(expected))
            << "read a file StormLib refuses, with nothing to check it against";
        EXPECT_TRUE(*ourBytes == testsupport::readFileBytes(expected));
        ++readOnlyByUs;
      } else {
        EXPECT_FALSE(readError.empty());
      }
    }
  }
  std::printf("files read by both: %d, read only by us (checked against the bare scenario): %d, "
              "refused for a codec the game lacks: %d\n",
              readByBoth, readOnlyByUs, refusedCodec);
  EXPECT_LE(refusedCodec, 12) << "only two maps hold files packed with zlib";
}

}  // namespace
