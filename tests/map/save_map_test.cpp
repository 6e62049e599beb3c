#include "map/save_map.h"

#include "gamedata/game_data.h"
#include "map/map_files.h"
#include "map/shrink_job.h"
#include "mpq/writer.h"
#include "optimiser/build_mode.h"
#include "optimiser/detection.h"
#include "scenario/chk_reader.h"
#include "scenario/sample_scenario.h"
#include "scenario/scenario.h"
#include "scenario/trigger.h"
#include "settings/settings.h"
#include "sound/wav.h"
#include "support/chk_fixture.h"
#include "support/shared_data.h"
#include "support/stormlib/stormlib_files.h"

#include <StormLib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace shrinko2 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kChk = "staredit\\scenario.chk";
constexpr const char* kSound = "staredit\\wav\\sample.wav";  // the sample scenario's trigger plays it

// --- Fixtures made here ---------------------------------------------------------------------

constexpr auto put16 = chkfixture::appendU16;
constexpr auto put32 = chkfixture::appendU32;

// A PCM sound of `frames` frames: a tone, the channels differing so a mix changes them.
Bytes pcmSound(std::uint16_t channels, std::uint16_t bits, std::uint32_t frames) {
  const std::uint32_t align = channels * bits / 8u;
  Bytes w;
  auto tag = [&](const char* t) { w.insert(w.end(), t, t + 4); };
  tag("RIFF");
  put32(w, 36 + frames * align);
  tag("WAVE");
  tag("fmt ");
  put32(w, 16);
  put16(w, 1);
  put16(w, channels);
  put32(w, 11025);
  put32(w, 11025 * align);
  put16(w, align);
  put16(w, bits);
  tag("data");
  put32(w, frames * align);
  for (std::uint32_t i = 0; i < frames; ++i)
    for (std::uint16_t c = 0; c < channels; ++c) {
      const double v = std::sin(i * 0.05 * (c + 1)) * 9000.0;
      if (bits == 16) put16(w, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
      else w.push_back(static_cast<std::uint8_t>(128 + v / 256));
    }
  return w;
}

// `chk` with the body of every section `id` replaced by `body`, or those sections dropped when
// there is none.
Bytes withSection(const Bytes& in, const char* id, const std::optional<Bytes>& body) {
  Bytes out;
  std::size_t pos = 0;
  while (pos + 8 <= in.size()) {
    std::uint32_t length;
    std::memcpy(&length, in.data() + pos + 4, 4);
    const std::size_t end = pos + 8 + length;
    if (std::memcmp(in.data() + pos, id, 4) == 0) {
      if (body) {
        out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(pos), in.begin() + static_cast<std::ptrdiff_t>(pos) + 4);
        put32(out, static_cast<std::uint32_t>(body->size()));
        out.insert(out.end(), body->begin(), body->end());
      }
    } else {
      out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(pos), in.begin() + static_cast<std::ptrdiff_t>(end));
    }
    pos = end;
  }
  return out;
}

// The body of the first section `id` of `chk`.
Bytes sectionBody(const Bytes& chk, const char* id) {
  for (std::size_t pos = 0; pos + 8 <= chk.size();) {
    std::uint32_t length;
    std::memcpy(&length, chk.data() + pos + 4, 4);
    if (std::memcmp(chk.data() + pos, id, 4) == 0)
      return Bytes(chk.begin() + static_cast<std::ptrdiff_t>(pos + 8), chk.begin() + static_cast<std::ptrdiff_t>(pos + 8 + length));
    pos += 8 + length;
  }
  return {};
}

// The sample scenario with its "VER " section set to `version`, or dropped when none.
Bytes sampleWithVersion(std::optional<std::uint16_t> version) {
  if (!version) return withSection(makeSampleScenario(), "VER ", std::nullopt);
  return withSection(makeSampleScenario(), "VER ", Bytes{static_cast<std::uint8_t>(*version), static_cast<std::uint8_t>(*version >> 8)});
}

// A file to pack, imploded in sectors unless told otherwise.
struct Packed {
  std::string name;
  Bytes data;
  mpq::AddOptions how{mpq::kFileCompress, mpq::kCompressionImplode, 0};
};

// An archive of `files` written with our own library, its hash table sized for `slots` files.
void writeArchive(const fs::path& path, const std::vector<Packed>& files, std::size_t slots) {
  mpq::Writer writer(static_cast<std::uint32_t>(slots));
  std::string error;
  for (const Packed& f : files) ASSERT_TRUE(writer.add(f.name, f.data, f.how, error)) << f.name << ": " << error;
  testsupport::writeFileBytes(path, writer.finish());
}

// An archive written with our own library, as an editor stores a map, with a "(listfile)".
void writeMap(const fs::path& path, std::vector<Packed> files) {
  std::string listfile;
  for (const Packed& f : files) listfile += f.name + "\r\n";
  files.push_back({"(listfile)", Bytes(listfile.begin(), listfile.end()), {}});
  writeArchive(path, files, files.size());
}

// One file of an archive as StormLib reads it; none when it cannot.
std::optional<Bytes> stormRead(const fs::path& archivePath, const std::string& name) {
  return testsupport::stormReadFile(archivePath, name);
}

std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(folder)) found.push_back(e.path().filename());
  std::sort(found.begin(), found.end());
  return found;
}

Bytes readBytes(const fs::path& p) { return testsupport::readFileBytes(p); }

// A listfile of every string of the map's scenario (as StormLib extracts it), written at `out`;
// the path to give the listing, or empty when the map has no scenario StormLib can read.
std::string listfileFromStrings(const fs::path& map, const fs::path& out) {
  const std::optional<Bytes> chk = stormRead(map, "staredit\\scenario.chk");
  if (!chk) return {};
  Scenario scenario;
  readScenario(scenario, *chk);
  std::string names;
  for (const std::optional<std::string>& s : scenario.str.strings)
    if (s && !s->empty() && s->find('\n') == std::string::npos) names += *s + "\n";
  std::ofstream(out, std::ios::binary) << names;
  return out.string();
}

// What the opens and saves of a test said, in order: the questions apart from the other notices.
struct Said {
  std::vector<Notice> messages;
  std::vector<Notice> questions;

  void add(const std::vector<Notice>& notices) {
    for (const Notice& n : notices) (n.question ? questions : messages).push_back(n);
  }
  std::vector<std::string> messageTexts() const {
    std::vector<std::string> texts;
    for (const Notice& n : messages) texts.push_back(n.text);
    return texts;
  }
};

// Every test starts with no map open, default settings and the game data loaded; the settings
// never remember a folder, so nothing depends on an earlier test.
class SaveMap : public testing::Test {
protected:
  // The game data the program carries, loaded once for every test of the suite.
  static GameData& gameData() {
    static GameData data;
    return data;
  }

  static void SetUpTestSuite() {
    static bool loaded = loadGameDataFrom(testsupport::cliPath(), gameData()).isOk();
    ASSERT_TRUE(loaded) << "the game data rides on the shrinko2 program";
  }
  void SetUp() override { settings.SaveLastDir = 0; }

  // Writes the sample map (scenario, a stereo sound, a text file) and opens it.
  void openSample(Bytes chk = makeSampleScenario(), Bytes sound = pcmSound(2, 16, 6000)) {
    mapFile = dir / "map.scx";
    writeMap(mapFile, {{kChk, std::move(chk)}, {kSound, std::move(sound)}, {"staredit\\notes.txt", Bytes(700, 'n')}});
    open(mapFile, 0);
  }

  void open(const fs::path& path, int filter) {
    OpenOutcome o = openMap(path.string(), filter == 0 ? MapKind::Archive : MapKind::BareScenario, unknown, settings,
                            choices);
    said.add(o.notices);
    map = o.map ? std::move(*o.map) : OpenMap{};
    ASSERT_TRUE(o.opened) << testing::PrintToString(said.messageTexts());
  }

  void choose(GameType gameType, Compatibility compat, SaveOptions options = {}) {
    gameChoices.gameType = gameType;
    gameChoices.compatibility = compat;
    saveOptions = options;
  }

  SaveOutcome save(const fs::path& out) {
    SaveOutcome o = saveMap(gameData(), map, choices, out.string(), overrides, noBuild, existing);
    said.add(o.notices);
    return o;
  }

  MapFile& entry(const std::string& name) {
    for (MapFile& f : map.files.entries)
      if (f.name == name) return f;
    throw std::runtime_error("no table entry " + name);
  }

  Settings settings;
  Choices choices;
  GameChoices& gameChoices = choices.game;
  SaveOptions& saveOptions = choices.options;
  OpenMap map;
  Scenario& scenario = map.scenario;
  Said said;                // what every open and save of the test said
  SaveOverrides overrides;  // what save() passes
  // The answers to the questions: no, unless a test says yes.
  UnknownFiles unknown = UnknownFiles::Refuse;
  NoBuild noBuild = NoBuild::Refuse;
  ExistingTarget existing = ExistingTarget::Keep;
  testsupport::TempDir dir;
  fs::path mapFile;
};

// --- Build keys -----------------------------------------------------------------------------

TEST(SaveBuildKey, HoldsModeAndOptionsAndIsNeverZero) {
  struct Case {
    BuildMode mode;
    SaveOptions options;
    std::uint32_t key;
  };
  const Case cases[] = {
      {BuildMode::MeleeAny, {0, 0, 0}, 0x400},  // the mode and options alone would give 0: "not built"
      {BuildMode::MeleeStarCraft, {0, 0, 0}, 0x401},
      {BuildMode::MeleeBroodWar, {1, 0, 0}, 0x482},
      {BuildMode::CustomBroodWar, {0, 1, 0}, 0x520},
      {BuildMode::CustomHybridBoth, {0, 0, 1}, 0x640},
      {BuildMode::CustomBoth, {1, 1, 1}, 0x788},
  };
  for (const Case& c : cases) EXPECT_EQ(saveBuildKey(c.mode, c.options), c.key) << "mode " << buildModeNumber(c.mode);
}

// --- Caching --------------------------------------------------------------------------------

TEST_F(SaveMap, ASecondSaveWithTheSameChoicesRebuildsAndConvertsNothing) {
  openSample();
  choose(GameType::UseMapSettings, Compatibility::BroodWar);
  const SaveOutcome first = save(dir / "first.scx");
  ASSERT_EQ(first.result, SaveResult::Saved) << testing::PrintToString(said.messageTexts());
  EXPECT_EQ(first.buildMode, BuildMode::CustomBroodWar);
  const MapFile& chk = entry(kChk);
  const MapFile& sound = entry(kSound);
  EXPECT_EQ(chk.builtWith, saveBuildKey(BuildMode::CustomBroodWar, saveOptions));
  EXPECT_EQ(sound.soundState, SoundState::Converted);
  EXPECT_EQ(getWAVChannels(sound.data), 1);
  const std::uint8_t* builtScenario = chk.data.data();
  const std::uint8_t* convertedSound = sound.data.data();

  const SaveOutcome second = save(dir / "second.scx");
  ASSERT_EQ(second.result, SaveResult::Saved);
  // Neither buffer was replaced: nothing was rebuilt, read again or converted.
  EXPECT_EQ(chk.data.data(), builtScenario);
  EXPECT_EQ(sound.data.data(), convertedSound);
  for (const char* name : {kChk, kSound}) {
    std::optional<Bytes> a = stormRead(dir / "first.scx", name), b = stormRead(dir / "second.scx", name);
    ASSERT_TRUE(a && b) << name;
    EXPECT_EQ(*a, *b) << name;
  }
  EXPECT_FALSE(stormRead(dir / "second.scx", "staredit\\notes.txt")) << "other files are not added by default";
  EXPECT_TRUE(said.messages.empty()) << testing::PrintToString(said.messageTexts());
  // The report reads the new archive's sizes.
  EXPECT_EQ(second.newArchiveSize, fs::file_size(dir / "second.scx"));
  EXPECT_NE(second.report.find(" <Skipped>"), std::string::npos) << "the (listfile) is not added by default";
}

// The open map holds its archive: moved to another value and back (as a window's session or a
// batch's thread takes it), it still reads its scenario again for another build, and a value it
// was moved from holds no archive.
TEST_F(SaveMap, AMovedMapStillReadsItsArchive) {
  openSample();
  choose(GameType::UseMapSettings, Compatibility::BroodWar);
  ASSERT_EQ(save(dir / "first.scx").result, SaveResult::Saved);  // the scenario now holds a build
  std::optional<OpenMap> elsewhere(std::move(map));
  EXPECT_FALSE(map.archive);
  ASSERT_TRUE(elsewhere->archive);
  map = std::move(*elsewhere);
  EXPECT_FALSE(elsewhere->archive);
  elsewhere.reset();

  choose(GameType::Melee, Compatibility::StarCraft);
  ASSERT_EQ(save(dir / "moved.scx").result, SaveResult::Saved) << testing::PrintToString(said.messageTexts());
  map = OpenMap{};
  open(mapFile, 0);
  choose(GameType::Melee, Compatibility::StarCraft);
  ASSERT_EQ(save(dir / "fresh.scx").result, SaveResult::Saved);
  const std::optional<Bytes> moved = stormRead(dir / "moved.scx", kChk);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved, stormRead(dir / "fresh.scx", kChk)) << "the build started from the map's own scenario";
}

// After any first save, a save with other choices must write exactly what a save of the freshly
// opened map with those choices writes: the scenario is read from the map again, not rebuilt
// from what the first build left.
struct ChoicePair {
  const char* name;
  GameType gameType1;
  Compatibility compat1;
  SaveOptions options1;
  GameType gameType2;
  Compatibility compat2;
  SaveOptions options2;
};

class SaveMapChoices : public SaveMap, public testing::WithParamInterface<ChoicePair> {};

TEST_P(SaveMapChoices, ChangedChoicesBuildFromTheMapAsOpened) {
  const ChoicePair& p = GetParam();
  openSample();
  choose(p.gameType2, p.compat2, p.options2);
  ASSERT_EQ(save(dir / "fresh.scx").result, SaveResult::Saved);
  const std::optional<Bytes> fresh = stormRead(dir / "fresh.scx", kChk);

  map = OpenMap{};
  open(mapFile, 0);
  choose(p.gameType1, p.compat1, p.options1);
  ASSERT_EQ(save(dir / "first.scx").result, SaveResult::Saved);
  choose(p.gameType2, p.compat2, p.options2);
  const SaveOutcome out = save(dir / "second.scx");
  ASSERT_EQ(out.result, SaveResult::Saved);
  const std::optional<Bytes> second = stormRead(dir / "second.scx", kChk);
  ASSERT_TRUE(fresh && second);
  EXPECT_EQ(*second, *fresh);
  EXPECT_EQ(entry(kChk).builtWith, saveBuildKey(out.buildMode, p.options2));
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, SaveMapChoices,
    testing::Values(ChoicePair{"CustomThenMelee", GameType::UseMapSettings, Compatibility::BroodWar, {}, GameType::Melee, Compatibility::BroodWar, {}},
                    ChoicePair{"MeleeThenCustom", GameType::Melee, Compatibility::StarCraft, {}, GameType::UseMapSettings, Compatibility::BroodWar, {}},
                    ChoicePair{"MeleeStarCraftThenBroodWar", GameType::Melee, Compatibility::StarCraft, {}, GameType::Melee, Compatibility::BroodWar, {}},
                    ChoicePair{"OptionTurnedOn", GameType::UseMapSettings, Compatibility::BroodWar, {0, 0, 0}, GameType::UseMapSettings,
                               Compatibility::BroodWar, {1, 1, 0}},
                    ChoicePair{"OptionTurnedOff", GameType::UseMapSettings, Compatibility::BroodWar, {0, 0, 1}, GameType::UseMapSettings,
                               Compatibility::BroodWar, {0, 0, 0}}),
    [](const testing::TestParamInfo<ChoicePair>& info) { return std::string(info.param.name); });

TEST_F(SaveMap, BuildModeZeroWithNoOptionsIsNotRebuiltByTheNextSave) {
  // Melee for Brood War of a version-63 map has no mode of its own: BuildMode 0.
  openSample(sampleWithVersion(63));
  choose(GameType::Melee, Compatibility::BroodWar);
  const SaveOutcome first = save(dir / "first.scx");
  ASSERT_EQ(first.result, SaveResult::Saved) << testing::PrintToString(said.messageTexts());
  EXPECT_EQ(first.buildMode, BuildMode::MeleeAny);
  EXPECT_NE(entry(kChk).builtWith, 0u) << "a built scenario must never look unbuilt";
  const std::uint8_t* built = entry(kChk).data.data();
  ASSERT_EQ(save(dir / "second.scx").result, SaveResult::Saved);
  EXPECT_EQ(entry(kChk).data.data(), built);
  EXPECT_EQ(stormRead(dir / "first.scx", kChk), stormRead(dir / "second.scx", kChk));
}

// The hybrid custom modes keep the 255-location table only when the map's triggers refer to
// locations more often than a classic table holds. A melee save in between (its build reads the
// scenario again and clears the marks) must not change the mode the custom save picks: it counts
// the references of the map as opened, as a save of the freshly opened map does.
TEST_F(SaveMap, ACustomSaveAfterAMeleeSaveCountsTheLocationsOfTheMapAsOpened) {
  // The sample's triggers repeated until they refer to locations more than 63 times.
  const Bytes sample = sampleWithVersion(63);
  const Bytes triggers = sectionBody(sample, "TRIG");
  ASSERT_FALSE(triggers.empty());
  readScenario(scenario, sample);
  markLocationRefs(scenario);
  const std::uint32_t refsPerCopy = scenario.locationRefCount;
  ASSERT_GT(refsPerCopy, 0u) << "the sample's triggers name locations";
  Bytes many;
  while (many.size() / triggers.size() * refsPerCopy <= kClassicLocationRefs) many.insert(many.end(), triggers.begin(), triggers.end());
  openSample(withSection(sample, "TRIG", many));

  for (const Compatibility compat : {Compatibility::StarCraft, Compatibility::Both}) {
    SCOPED_TRACE(numberOf(compat));
    const BuildMode expected = compat == Compatibility::StarCraft ? BuildMode::CustomHybrid : BuildMode::CustomHybridBoth;
    map = OpenMap{};
    open(mapFile, 0);
    choose(GameType::UseMapSettings, compat);
    const std::string suffix = std::to_string(numberOf(compat)) + ".scx";  // new names: no file is replaced
    const SaveOutcome fresh = save(dir / ("fresh" + suffix));
    ASSERT_EQ(fresh.result, SaveResult::Saved) << testing::PrintToString(said.messageTexts());
    EXPECT_EQ(fresh.buildMode, expected);

    map = OpenMap{};
    open(mapFile, 0);
    choose(GameType::Melee, Compatibility::StarCraft);
    ASSERT_EQ(save(dir / ("melee" + suffix)).result, SaveResult::Saved);
    choose(GameType::UseMapSettings, compat);
    const SaveOutcome after = save(dir / ("after" + suffix));
    ASSERT_EQ(after.result, SaveResult::Saved) << testing::PrintToString(said.messageTexts());
    EXPECT_EQ(after.buildMode, expected);
    EXPECT_EQ(stormRead(dir / ("after" + suffix), kChk), stormRead(dir / ("fresh" + suffix), kChk));
  }
}

// --- The check of a written archive -----------------------------------------------------------

// The check reads every added file back and compares it with what the save meant to write: each
// kind of difference is reported, and an intact archive gives no problem.
TEST(CheckWrittenArchive, ReportsEveryDifferenceFromWhatWasMeant) {
  testsupport::TempDir dir;
  const fs::path path = dir / "written.scx";
  Bytes text;
  for (int i = 0; i < 3000; ++i) text.push_back(static_cast<std::uint8_t>("check-me:"[i % 9]));
  const Bytes sound = pcmSound(2, 16, 6000);
  writeArchive(path,
               {{"notes.txt", text, {}},
                {"tone.wav", sound, {mpq::kFileCompress, mpq::kCompressionAdpcmStereo | mpq::kCompressionHuffman, 2}}},
               2);
  const auto mapFile = [](const std::string& name, Bytes data) {
    MapFile f;
    f.name = name;
    f.size = f.newSize = static_cast<std::uint32_t>(data.size());
    f.data = std::move(data);
    return f;
  };
  Bytes otherChannels = sound;
  otherChannels[22] = 1;  // the header says mono: the written sound's header does not
  Bytes longer = text;
  longer.push_back('!');
  Bytes shorter = text;
  shorter.pop_back();
  Bytes changed = text;
  changed[1500] ^= 0x20;

  struct Case {
    const char* name;
    MapFile file;
    bool lossy;
    const char* problem;  // a piece of the one problem expected; none when all is as meant
  };
  const Case cases[] = {
      {"intact stored file", mapFile("notes.txt", text), false, nullptr},
      {"intact wave-coded sound", mapFile("tone.wav", sound), true, nullptr},
      {"a byte differs", mapFile("notes.txt", changed), false, "was written wrongly"},
      {"a byte more was meant", mapFile("notes.txt", longer), false, "has 3000 bytes in the written archive, not 3001"},
      {"a byte less was meant", mapFile("notes.txt", shorter), false, "has 3000 bytes in the written archive, not 2999"},
      {"missing from the archive", mapFile("other.txt", text), false, "is missing from the written archive"},
      {"a wave-coded sound compared byte for byte", mapFile("tone.wav", sound), false, "was written wrongly"},
      {"a sound whose format differs", mapFile("tone.wav", otherChannels), true, "does not hold the sound's header and format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> problems = checkWrittenArchive(path.string(), {{&c.file, c.lossy}});
    if (!c.problem) {
      EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
    } else {
      ASSERT_EQ(problems.size(), 1u) << testing::PrintToString(problems);
      EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
      EXPECT_EQ(problems[0].rfind(c.file.name, 0), 0u) << "the problem names the file: " << problems[0];
    }
  }

  // Damage in the archive itself: a byte of the stored text changed on disk.
  Bytes archiveBytes = readBytes(path);
  const auto at = std::search(archiveBytes.begin(), archiveBytes.end(), text.begin(), text.end());
  ASSERT_NE(at, archiveBytes.end()) << "a stored file sits in the archive as it is";
  at[100] ^= 0x01;
  testsupport::writeFileBytes(path, archiveBytes);
  const MapFile meant = mapFile("notes.txt", text);
  const std::vector<std::string> damaged = checkWrittenArchive(path.string(), {{&meant, false}});
  ASSERT_EQ(damaged.size(), 1u);
  EXPECT_NE(damaged[0].find("was written wrongly"), std::string::npos) << damaged[0];

  // Not an archive at all.
  testsupport::writeFileBytes(path, Bytes(2000, 0x55));
  const std::vector<std::string> none = checkWrittenArchive(path.string(), {{&meant, false}});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0], "the written archive cannot be opened again");
}

TEST_F(SaveMap, SoundsFollowTheirConversionChoiceBetweenSaves) {
  const Bytes original = pcmSound(2, 16, 6000);
  openSample(makeSampleScenario(), original);
  choose(GameType::UseMapSettings, Compatibility::BroodWar);
  MapFile& sound = entry(kSound);
  ASSERT_EQ(sound.waveConvert, kWaveConvert);

  ASSERT_EQ(save(dir / "a.scx").result, SaveResult::Saved);
  EXPECT_EQ(sound.soundState, SoundState::Converted);
  EXPECT_EQ(sound.newSize, sound.data.size());
  EXPECT_LT(sound.newSize, original.size());

  // Converted -> kept: the sound is read from the map again and inspected.
  sound.waveConvert = kWaveKeep;
  ASSERT_EQ(save(dir / "b.scx").result, SaveResult::Saved);
  EXPECT_EQ(sound.data, original);
  EXPECT_EQ(sound.soundState, SoundState::Inspected);
  EXPECT_EQ(sound.channels, 2);
  EXPECT_EQ(sound.newSize, original.size());

  // Kept -> converted: the sound as read from the map is converted.
  sound.waveConvert = kWaveConvert;
  ASSERT_EQ(save(dir / "c.scx").result, SaveResult::Saved);
  EXPECT_EQ(sound.soundState, SoundState::Converted);
  EXPECT_EQ(stormRead(dir / "a.scx", kSound)->size(), stormRead(dir / "c.scx", kSound)->size());

  // Level code 0 stores the converted sound uncompressed: exactly its bytes, its whole size.
  sound.saveFlags = kSaveSound;
  ASSERT_EQ(save(dir / "d.scx").result, SaveResult::Saved);
  EXPECT_EQ(stormRead(dir / "d.scx", kSound), sound.data);
  EXPECT_EQ(sound.newStoredSize, sound.data.size());
}

TEST_F(SaveMap, ASoundThatCannotBeReadIsReportedAndStillAddedAsItIs) {
  const Bytes garbage(3000, 0x5A);
  struct Case {
    std::int32_t waveConvert;
    const char* text;
  };
  const Case cases[] = {
      {kWaveKeep, "Debug: Invalid WAV or Error During Reading -- Could not get nChannels\ngetWAVChannels"},
      {kWaveConvert, "Debug: Invalid WAV or Error During Reading -- Did not compress\ncompWAV"},
  };
  openSample(makeSampleScenario(), garbage);
  choose(GameType::UseMapSettings, Compatibility::BroodWar);
  int n = 0;
  for (const Case& c : cases) {
    said.messages.clear();
    MapFile& sound = entry(kSound);
    sound.waveConvert = c.waveConvert;
    sound.soundState = SoundState::AsRead;
    const fs::path out = dir / ("out" + std::to_string(n++) + ".scx");
    ASSERT_EQ(save(out).result, SaveResult::Saved);
    ASSERT_EQ(said.messages.size(), 1u);
    EXPECT_EQ(said.messages[0].text, c.text);
    EXPECT_EQ(said.messages[0].caption, kSound);
    EXPECT_EQ(stormRead(out, kSound), garbage);
  }
}

TEST_F(SaveMap, FilesMarkedNotToBeAddedAreNeitherCountedNorWritten) {
  openSample();
  choose(GameType::UseMapSettings, Compatibility::BroodWar);
  entry("staredit\\notes.txt").saveFlags = kSaveDoNotAdd;
  const SaveOutcome out = save(dir / "out.scx");
  ASSERT_EQ(out.result, SaveResult::Saved);
  EXPECT_FALSE(stormRead(dir / "out.scx", "staredit\\notes.txt"));
  EXPECT_FALSE(stormRead(dir / "out.scx", "(listfile)"));
  EXPECT_TRUE(stormRead(dir / "out.scx", kChk));
  EXPECT_NE(out.report.find("Unknown  <Skipped>                    staredit\\notes.txt"), std::string::npos) << out.report;
  // Two files added: the archive's hash table was sized for two, not four.
  HANDLE mpq = nullptr;
  ASSERT_TRUE(SFileOpenArchive((dir / "out.scx").c_str(), 0, MPQ_OPEN_READ_ONLY, &mpq));
  DWORD slots = 0;
  ASSERT_TRUE(SFileGetFileInfo(mpq, SFileMpqHashTableSize, &slots, sizeof slots, nullptr));
  EXPECT_EQ(slots, 2u);
  SFileCloseArchive(mpq);
}

TEST_F(SaveMap, ABareScenarioIsBuiltAgainFromItsBytesAsOpened) {
  const fs::path chk = dir / "bare.chk";
  testsupport::writeFileBytes(chk, makeSampleScenario());
  open(chk, 1);
  choose(GameType::Melee, Compatibility::StarCraft);
  ASSERT_EQ(save(dir / "fresh.scm").result, SaveResult::Saved);

  map = OpenMap{};
  open(chk, 1);
  choose(GameType::UseMapSettings, Compatibility::BroodWar);
  ASSERT_EQ(save(dir / "custom.scx").result, SaveResult::Saved);
  choose(GameType::Melee, Compatibility::StarCraft);
  ASSERT_EQ(save(dir / "melee.scm").result, SaveResult::Saved);
  EXPECT_EQ(stormRead(dir / "melee.scm", kChk), stormRead(dir / "fresh.scm", kChk));
}

// --- Several maps in one process ------------------------------------------------------------

// Two different maps with different choices, opened and saved one after the other in one process
// (and the first again after the second), give the bytes and the report each gives saved alone by
// a program of its own: nothing of one map or its save is left over for the next.
// Two maps with different choices, each also shrunk alone by the command line in a process of its
// own: what a save in this process writes and reports must not depend on what was opened or saved
// in it before.
class SaveMapsTogether : public SaveMap {
protected:
  struct Job {
    const char* name;
    Bytes chk;
    GameType gameType;
    Compatibility compat;
    SaveOptions options;
    std::vector<std::string> arguments;  // the same choices on the command line
  };

  void SetUp() override {
    SaveMap::SetUp();
    jobs = {
        {"custom", makeSampleScenario(), GameType::UseMapSettings, Compatibility::BroodWar, {1, 0, 1},
         {"--game-type", "ums", "--compat", "broodwar", "--replace-name"}},
        {"melee", sampleWithVersion(59), GameType::Melee, Compatibility::StarCraft, {0, 1, 0},
         {"--game-type", "melee", "--compat", "starcraft", "--trim-terrain", "--keep-sp-actions"}},
    };
    const fs::path settingsFile = dir / "empty.ini";
    testsupport::writeFileBytes(settingsFile, {});
    for (const Job& job : jobs) {
      writeMap(input(job), {{kChk, job.chk}, {kSound, pcmSound(2, 16, 6000)}, {"staredit\\notes.txt", Bytes(700, 'n')}});
      std::vector<std::string> argv = {testsupport::cliPath(), "shrink", input(job).string(), alone(job).string(),
                                       "--settings", settingsFile.string()};
      argv.insert(argv.end(), job.arguments.begin(), job.arguments.end());
      const testsupport::CommandResult result = testsupport::runCommand(argv);
      ASSERT_EQ(result.exitCode, 0) << result.output;
      reportsAlone.push_back(result.output);
    }
  }

  fs::path input(const Job& job) const { return dir / (std::string(job.name) + ".scx"); }
  fs::path alone(const Job& job) const { return dir / (std::string(job.name) + "-alone.scx"); }

  // A map as opened, with the choices its open made (what the detection found of the map), the
  // job's game type, compatibility and options chosen on them.
  struct Opened {
    OpenMap map;
    Choices choices;
  };

  Opened openJob(std::size_t j) {
    const Job& job = jobs[j];
    Opened opened;
    opened.choices = defaultChoices(settings);
    OpenOutcome o = openMap(input(job).string(), MapKind::Archive, unknown, settings, opened.choices);
    said.add(o.notices);
    EXPECT_TRUE(o.opened && o.map) << testing::PrintToString(said.messageTexts());
    if (o.map) opened.map = std::move(*o.map);
    opened.choices.game.gameType = job.gameType;
    opened.choices.game.compatibility = job.compat;
    opened.choices.options = job.options;
    return opened;
  }

  // Saves `m` with its choices to a new file and checks it against the job shrunk alone.
  void saveAndCompare(Opened& m, std::size_t j, const std::string& outName) {
    const Job& job = jobs[j];
    SCOPED_TRACE(std::string(job.name) + " saved as " + outName);
    const fs::path out = dir / outName;
    const SaveOutcome outcome = saveMap(gameData(), m.map, m.choices, out.string(), overrides, noBuild, existing);
    ASSERT_EQ(outcome.result, SaveResult::Saved) << testing::PrintToString(outcome.problems);
    EXPECT_EQ(readBytes(out), readBytes(alone(job)));
    EXPECT_EQ(outcome.newArchiveSize, fs::file_size(out));
    EXPECT_NE(reportsAlone[j].find(withLineFeeds(outcome.report)), std::string::npos)
        << reportsAlone[j] << "\n---\n" << outcome.report;
  }

  std::vector<Job> jobs;
  std::vector<std::string> reportsAlone;
};

TEST_F(SaveMapsTogether, MapsOpenedAndSavedOneAfterAnotherAreSavedAsEachAlone) {
  int n = 0;
  for (const std::size_t j : {0u, 1u, 0u}) {
    Opened m = openJob(j);
    saveAndCompare(m, j, "after" + std::to_string(n++) + ".scx");
  }
}

// Two maps open at once, each a value of its own: checks and saves interleaved, in either order, and
// each map saved again after the other, write what each map alone writes.
TEST_F(SaveMapsTogether, TwoOpenMapsSavedInEitherOrderAreSavedAsEachAlone) {
  for (const bool customFirst : {true, false}) {
    SCOPED_TRACE(customFirst ? "custom first" : "melee first");
    std::array<Opened, 2> maps = {openJob(0), openJob(1)};
    const std::size_t first = customFirst ? 0 : 1;
    const std::size_t second = 1 - first;
    const std::string order = customFirst ? "cm" : "mc";
    // The checks of both before either save: a check marks its own map's scenario only.
    const SaveCheck checkFirst = checkSave(maps[first].map, maps[first].choices, overrides, noBuild);
    const SaveCheck checkSecond = checkSave(maps[second].map, maps[second].choices, overrides, noBuild);
    ASSERT_TRUE(checkFirst.ready && checkSecond.ready);
    for (const auto& [j, check] : {std::pair{second, &checkSecond}, std::pair{first, &checkFirst}}) {
      const fs::path out = dir / (order + "-checked-" + jobs[j].name + ".scx");
      const SaveOutcome outcome =
          saveMap(gameData(), maps[j].map, maps[j].choices, *check, out.string(), overrides, existing);
      ASSERT_EQ(outcome.result, SaveResult::Saved) << testing::PrintToString(outcome.problems);
      EXPECT_EQ(readBytes(out), readBytes(alone(jobs[j]))) << jobs[j].name;
    }
    saveAndCompare(maps[first], first, order + "-again-first.scx");
    saveAndCompare(maps[second], second, order + "-again-second.scx");
    // The other map's game type, compatibility and options on a map, then its own again: nothing of
    // the other save stays.
    Choices crossedChoices = maps[first].choices;
    crossedChoices.game.gameType = jobs[second].gameType;
    crossedChoices.game.compatibility = jobs[second].compat;
    crossedChoices.options = jobs[second].options;
    const SaveOutcome crossed = saveMap(gameData(), maps[first].map, crossedChoices,
                                        (dir / (order + "-crossed.scx")).string(), overrides, noBuild, existing);
    EXPECT_TRUE(crossed.result == SaveResult::Saved || crossed.result == SaveResult::Refused)
        << testing::PrintToString(crossed.problems);
    saveAndCompare(maps[first], first, order + "-own-again.scx");
  }
}

// --- Refusals -------------------------------------------------------------------------------

struct Refusal {
  const char* name;
  std::optional<std::uint16_t> version;
  GameType gameType;
  Compatibility compat;
};

class SaveMapRefusals : public SaveMap, public testing::WithParamInterface<Refusal> {};

TEST_P(SaveMapRefusals, AreShownBeforeAnyPathIsAskedAndWriteNothing) {
  const Refusal& r = GetParam();
  openSample(sampleWithVersion(r.version));
  choose(r.gameType, r.compat);
  const std::size_t filesBefore = filesIn(dir.path()).size();
  const SaveOutcome out = save(dir / "out.scx");
  EXPECT_EQ(out.result, SaveResult::Refused);
  ASSERT_EQ(said.messages.size(), 1u);
  EXPECT_EQ(said.messages[0].text, "Incompatable map, game type, and compatability.");
  EXPECT_EQ(said.messages[0].caption, "Error!");
  EXPECT_EQ(said.messages[0].icon, MessageIcon::Error);
  EXPECT_TRUE(out.path.empty()) << "refused before the path is looked at";
  EXPECT_EQ(filesIn(dir.path()).size(), filesBefore);
  EXPECT_EQ(entry(kChk).builtWith, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveMapRefusals,
    testing::Values(Refusal{"NoVersionMelee", std::nullopt, GameType::Melee, Compatibility::StarCraft},
                    Refusal{"NoVersionCustom", std::nullopt, GameType::UseMapSettings, Compatibility::Both},
                    // A version no custom-game build serves: a melee build would drop the triggers.
                    Refusal{"Remastered206Both", 206, GameType::UseMapSettings, Compatibility::Both},
                    Refusal{"Remastered206BroodWar", 206, GameType::UseMapSettings, Compatibility::BroodWar},
                    Refusal{"Version64StarCraft", 64, GameType::UseMapSettings, Compatibility::StarCraft},
                    Refusal{"BroodWarVersionForStarCraft", 205, GameType::UseMapSettings, Compatibility::StarCraft}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Every spelling of the opened map's path is refused, and the map stays as it was.
TEST_F(SaveMap, TheOpenedMapIsNeverOverwrittenWhateverTheSpelling) {
  fs::create_directories(dir / "sub");
  openSample();
  const Bytes before = readBytes(mapFile);
  fs::create_symlink(mapFile, dir / "link.scx");
  fs::create_hard_link(mapFile, dir / "hard.scx");
  const std::vector<fs::path> spellings = {
      mapFile, dir.path() / "." / "map.scx", dir.path() / "sub" / ".." / "map.scx", dir / "link.scx", dir / "hard.scx",
      fs::relative(mapFile, fs::current_path()),
  };
  choose(GameType::UseMapSettings, Compatibility::BroodWar);
  for (const fs::path& spelling : spellings) {
    said.messages.clear();
    EXPECT_EQ(save(spelling).result, SaveResult::SameAsMap) << spelling;
    ASSERT_EQ(said.messages.size(), 1u) << spelling;
    EXPECT_EQ(said.messages[0].text, "As a safety precaution, you cannot overwrite the original file.");
    EXPECT_EQ(said.messages[0].caption, "Warning!");
    EXPECT_EQ(said.messages[0].icon, MessageIcon::Warning);
  }
  EXPECT_EQ(readBytes(mapFile), before);
  EXPECT_EQ(entry(kChk).builtWith, 0u) << "refused before anything was built";
}

TEST_F(SaveMap, ASuccessfulSaveReplacesTheTargetAndLeavesNoTemporaryFile) {
  openSample();
  choose(GameType::UseMapSettings, Compatibility::BroodWar);
  testsupport::writeFileBytes(dir / "out.scx", Bytes{'o', 'l', 'd'});
  existing = ExistingTarget::Replace;
  ASSERT_EQ(save(dir / "out.scx").result, SaveResult::Saved);
  ASSERT_EQ(said.questions.size(), 1u);
  EXPECT_EQ(*said.questions[0].question, QuestionId::ReplaceExisting);
  EXPECT_TRUE(stormRead(dir / "out.scx", kChk));
  EXPECT_EQ(filesIn(dir.path()), (std::vector<fs::path>{"map.scx", "out.scx"}));
}

// A save that fails keeps the file at the target, says so, and leaves nothing behind.
TEST_F(SaveMap, AFailedSaveKeepsTheFileThatWasThere) {
  openSample();
  choose(GameType::UseMapSettings, Compatibility::BroodWar);
  ASSERT_EQ(save(dir / "first.scx").result, SaveResult::Saved);
  const Bytes old{'o', 'l', 'd'};
  testsupport::writeFileBytes(dir / "out.scx", old);

  // The map archive is gone, so the scenario cannot be read again for another build.
  map.archive.reset();
  choose(GameType::Melee, Compatibility::StarCraft);
  said.messages.clear();
  existing = ExistingTarget::Replace;
  const SaveOutcome out = save(dir / "out.scx");
  EXPECT_EQ(out.result, SaveResult::ReadFailed);
  ASSERT_EQ(said.messages.size(), 1u);
  EXPECT_EQ(said.messages[0].caption, "Error!");
  EXPECT_EQ(readBytes(dir / "out.scx"), old);
  EXPECT_EQ(filesIn(dir.path()), (std::vector<fs::path>{"first.scx", "map.scx", "out.scx"}));
}

TEST_F(SaveMap, AFolderAtTheTargetIsLeftAloneAndTheSaveFails) {
  openSample();
  choose(GameType::UseMapSettings, Compatibility::BroodWar);
  fs::create_directories(dir / "folder.scx" / "inside");
  const SaveOutcome out = save(dir / "folder.scx");
  EXPECT_EQ(out.result, SaveResult::WriteFailed);
  EXPECT_EQ(said.messages.size(), 1u);
  EXPECT_TRUE(fs::is_directory(dir / "folder.scx" / "inside"));
}

// The save checks the chosen target itself, whatever the dialog checked: a read-only file, a
// FIFO, a link leading nowhere are refused with the command line's words; an existing file is
// replaced only when the user says so (a desktop whose dialog asked already answers by itself).
TEST_F(SaveMap, TheChosenTargetIsCheckedBeforeTheSaveWhateverTheDialogChecked) {
  openSample();
  choose(GameType::UseMapSettings, Compatibility::BroodWar);
  const Bytes old{'o', 'l', 'd'};
  struct Case {
    const char* name;
    std::function<fs::path()> make;
    std::optional<bool> replace;  // the answer to the question, when it is asked
    SaveResult result;
    const char* says;             // in the error message, or "" for none
  };
  int n = 0;
  auto file = [&](fs::perms perms) {
    const fs::path p = dir / ("t" + std::to_string(n++) + ".scx");
    testsupport::writeFileBytes(p, old);
    fs::permissions(p, perms);
    return p;
  };
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const std::vector<Case> cases = {
      {"read-only", [&] { return file(readOnly); }, std::nullopt, SaveResult::WriteFailed,
       "exists and is read-only: it is not replaced (make it writable first)"},
      {"FIFO",
       [&] {
         const fs::path p = dir / "fifo.scx";
         EXPECT_EQ(mkfifo(p.c_str(), 0666), 0);
         return p;
       },
       std::nullopt, SaveResult::WriteFailed, "is a FIFO (named pipe), not a regular file"},
      {"link leading nowhere",
       [&] {
         const fs::path p = dir / "dangling.scx";
         fs::create_symlink(dir / "nowhere.scx", p);
         return p;
       },
       std::nullopt, SaveResult::WriteFailed, "is a symbolic link to"},
      {"existing, not replaced", [&] { return file(fs::perms::owner_all); }, false, SaveResult::WriteFailed, ""},
      {"existing, replaced", [&] { return file(fs::perms::owner_all); }, true, SaveResult::Saved, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = c.make();
    const bool wasFile = fs::is_regular_file(fs::symlink_status(target));
    said.messages.clear();
    said.questions.clear();
    existing = c.replace.value_or(false) ? ExistingTarget::Replace : ExistingTarget::Keep;
    const SaveOutcome out = save(target);
    EXPECT_EQ(out.result, c.result);
    ASSERT_EQ(said.questions.size(), c.replace ? 1u : 0u);
    if (c.replace) {
      EXPECT_EQ(*said.questions[0].question, QuestionId::ReplaceExisting);
    }
    if (*c.says) {
      ASSERT_EQ(said.messages.size(), 1u);
      EXPECT_NE(said.messages[0].text.find(c.says), std::string::npos) << said.messages[0].text;
    }
    if (wasFile) {
      EXPECT_EQ(readBytes(target) == old, out.result != SaveResult::Saved);
    }
  }
  EXPECT_FALSE(fs::exists(dir / "nowhere.scx"));
  EXPECT_TRUE(fs::is_fifo(dir / "fifo.scx"));
  for (const fs::path& p : filesIn(dir.path())) EXPECT_EQ(p.string().find(".shrinko2-"), std::string::npos) << p;
}

// --- Keeping the scenario as it is ---------------------------------------------------------

// The sample scenario with a Set Deaths action on group 27 in its first trigger: an EUD map.
Bytes sampleWithEudAction() {
  const Bytes chk = makeSampleScenario();
  Bytes trig = sectionBody(chk, "TRIG");
  EXPECT_GE(trig.size(), sizeof(TriggerRecord));
  TriggerRecord record;
  std::memcpy(&record, trig.data(), sizeof record);
  TriggerAction& last = record.actions[kTriggerActions - 1];
  last = TriggerAction{};
  last.type = 45;
  last.group = 27;
  last.modifier = 7;
  std::memcpy(trig.data(), &record, sizeof record);
  return withSection(chk, "TRIG", trig);
}

struct KeepCase {
  const char* what;
  Bytes chk;
  bool asked;                       // saveOverrides.keepScenario
  std::optional<bool> questionYes;  // the answer to "keep the scenario?", when it is asked
  ScenarioKept kept;
  std::vector<std::string> messages;  // texts shown, in order (the question not included)
};

// The save never waits for anyone: a question the caller leaves open (Ask) ends the call at once
// with the question as the last notice and nothing written, and a second call with the answer says
// the same up to the question and goes on from there.
TEST_F(SaveMap, AQuestionLeftToTheCallerEndsTheSaveWithNothingWritten) {
  openSample(sampleWithVersion(206));  // no custom-game build serves version 206
  choose(GameType::UseMapSettings, Compatibility::Both);
  const fs::path out = dir / "out.scx";

  const SaveCheck check = checkSave(map, choices, overrides, NoBuild::Ask);
  EXPECT_FALSE(check.ready);
  ASSERT_EQ(check.outcome.mustAsk, QuestionId::KeepScenario);
  ASSERT_EQ(check.outcome.notices.size(), 2u);
  EXPECT_EQ(check.outcome.notices[0].text, "Incompatable map, game type, and compatability.");
  EXPECT_EQ(check.outcome.notices[0].icon, MessageIcon::Error);
  const Notice& question = check.outcome.notices[1];
  EXPECT_EQ(question.question, QuestionId::KeepScenario);
  EXPECT_EQ(question.caption, "Keep the scenario?");
  EXPECT_EQ(question.icon, MessageIcon::Warning);
  const SaveOutcome stopped = saveMap(gameData(), map, choices, check, out.string(), overrides, ExistingTarget::Replace);
  EXPECT_EQ(stopped.mustAsk, QuestionId::KeepScenario);
  EXPECT_FALSE(fs::exists(out)) << "a save whose check waits for an answer writes nothing";

  const SaveCheck answered = checkSave(map, choices, overrides, NoBuild::KeepScenario);
  ASSERT_TRUE(answered.ready);
  EXPECT_FALSE(answered.outcome.mustAsk);
  ASSERT_GE(answered.outcome.notices.size(), 2u);
  EXPECT_EQ(answered.outcome.notices[0].text, check.outcome.notices[0].text);
  EXPECT_EQ(answered.outcome.notices[1].text, question.text);
  EXPECT_TRUE(answered.outcome.notices[1].answer);

  // An existing target: Ask ends the save at the question and leaves the file as it was.
  const Bytes old{'o', 'l', 'd'};
  testsupport::writeFileBytes(out, old);
  const SaveOutcome asked = saveMap(gameData(), map, choices, answered, out.string(), overrides, ExistingTarget::Ask);
  ASSERT_EQ(asked.mustAsk, QuestionId::ReplaceExisting);
  EXPECT_NE(asked.result, SaveResult::Saved);
  ASSERT_EQ(asked.notices.size(), answered.outcome.notices.size() + 1);
  EXPECT_EQ(asked.notices.back().question, QuestionId::ReplaceExisting);
  EXPECT_EQ(asked.notices.back().text, out.string() + " exists.\nDo you want to replace it?");
  EXPECT_EQ(asked.notices.back().caption, "Confirm Save As");
  EXPECT_EQ(readBytes(out), old);
  EXPECT_EQ(filesIn(dir.path()), (std::vector<fs::path>{"map.scx", "out.scx"})) << "no temporary file either";

  const SaveOutcome kept = saveMap(gameData(), map, choices, answered, out.string(), overrides, ExistingTarget::Keep);
  EXPECT_EQ(kept.result, SaveResult::WriteFailed);
  EXPECT_FALSE(kept.mustAsk);
  EXPECT_EQ(readBytes(out), old);

  const SaveOutcome replaced = saveMap(gameData(), map, choices, answered, out.string(), overrides, ExistingTarget::Replace);
  ASSERT_EQ(replaced.result, SaveResult::Saved) << testing::PrintToString(replaced.problems);
  EXPECT_EQ(replaced.scenarioKept, ScenarioKept::NoBuild);
  EXPECT_EQ(replaced.notices[asked.notices.size() - 1].text, asked.notices.back().text);
  EXPECT_TRUE(replaced.notices[asked.notices.size() - 1].answer);
  EXPECT_EQ(stormRead(out, kChk), sampleWithVersion(206));
}

TEST_F(SaveMap, TheScenarioIsKeptByteForByteWhenAskedForEudMapsAndWhereNoBuildExists) {
  const std::string eud =
      "This map's triggers read or write the game's memory (an EUD map). A rebuild would move and shrink the "
      "scenario data they point at, so the scenario is kept as it is; everything else is shrunk.";
  const std::string refused = "Incompatable map, game type, and compatability.";
  const KeepCase cases[] = {
      {"asked for", makeSampleScenario(), true, std::nullopt, ScenarioKept::Asked, {}},
      {"EUD triggers", sampleWithEudAction(), false, std::nullopt, ScenarioKept::EudTriggers, {eud}},
      {"version 206, the user agrees", sampleWithVersion(206), false, true, ScenarioKept::NoBuild, {refused}},
      {"version 206, the user declines", sampleWithVersion(206), false, false, ScenarioKept::No, {refused}},
  };
  int n = 0;
  for (const KeepCase& c : cases) {
    SCOPED_TRACE(c.what);
    map = OpenMap{};
    fs::remove(dir / "map.scx");
    said = Said{};
    openSample(c.chk);
    choose(GameType::UseMapSettings, Compatibility::Both);
    overrides.keepScenario = c.asked;
    noBuild = c.questionYes.value_or(false) ? NoBuild::KeepScenario : NoBuild::Refuse;
    const fs::path out = dir / ("kept" + std::to_string(n++) + ".scx");
    const SaveOutcome outcome = save(out);
    EXPECT_EQ(said.messageTexts(), c.messages);
    ASSERT_EQ(said.questions.size(), c.questionYes ? 1u : 0u);
    if (c.questionYes) {
      EXPECT_EQ(*said.questions[0].question, QuestionId::KeepScenario);
    }
    EXPECT_EQ(outcome.scenarioKept, c.kept);
    if (c.kept == ScenarioKept::No) {
      EXPECT_EQ(outcome.result, SaveResult::Refused);
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    ASSERT_EQ(outcome.result, SaveResult::Saved) << testing::PrintToString(outcome.problems);
    EXPECT_EQ(stormRead(out, kChk), c.chk) << "the scenario must come out byte for byte";
    EXPECT_EQ(entry(kChk).storedSize >= entry(kChk).newStoredSize, true);
    EXPECT_EQ(getWAVChannels(*stormRead(out, kSound)), 1) << "the sound is still converted";
    EXPECT_NE(outcome.report.find("The scenario was kept as it is"), std::string::npos) << outcome.report;
  }
}

// --- Files as the map stored them -----------------------------------------------------------

// A map whose sound is stored with the smallest ADPCM code: storing it anew at the default, best
// code would make it larger and lose a second time, so it goes in as it was stored.
TEST_F(SaveMap, AFileThatWouldNotBeSmallerIsCarriedOverAsTheMapStoredIt) {
  mapFile = dir / "low.scx";
  const Bytes chk = makeSampleScenario();
  const Bytes sound = pcmSound(1, 16, 30000);
  writeArchive(mapFile,
               {{kChk, chk},
                {kSound, sound, {mpq::kFileCompress, mpq::kCompressionAdpcmMono | mpq::kCompressionHuffman, 2}}},
               2);
  open(mapFile, 0);
  choose(GameType::UseMapSettings, Compatibility::BroodWar);
  const MapFile& wav = entry(kSound);
  const Bytes asRead = wav.data;
  const SaveOutcome outcome = save(dir / "out.scx");
  ASSERT_EQ(outcome.result, SaveResult::Saved) << testing::PrintToString(outcome.problems);
  EXPECT_TRUE(wav.carriedOver);
  EXPECT_EQ(wav.newStoredSize, wav.storedSize);
  EXPECT_EQ(wav.data, asRead) << "the conversion gave way to the sound as read";
  EXPECT_EQ(stormRead(dir / "out.scx", kSound), asRead) << "the carried sectors decode to the same samples";
  EXPECT_NE(outcome.report.find(std::string(kSound) + " (carried over)"), std::string::npos) << outcome.report;
  EXPECT_FALSE(entry(kChk).carriedOver) << "the rebuilt scenario is smaller";

  // A choice the user made himself is written as chosen.
  entry(kSound).explicitChoice = true;
  ASSERT_EQ(save(dir / "chosen.scx").result, SaveResult::Saved);
  EXPECT_FALSE(entry(kSound).carriedOver);
  EXPECT_GT(entry(kSound).newStoredSize, entry(kSound).storedSize);
}

// --- Names ---------------------------------------------------------------------------------

// An archive with no listfile of its own: the scenario, the sound its strings name, and `more`.
void writeUnlistedMap(const fs::path& path, const std::vector<Packed>& more) {
  std::vector<Packed> files = {{kChk, makeSampleScenario()}, {kSound, pcmSound(1, 16, 3000)}};
  files.insert(files.end(), more.begin(), more.end());
  writeArchive(path, files, files.size());
}

TEST_F(SaveMap, TheScenarioStringsNameTheMapsFilesAndWhatStaysUnnamedIsListed) {
  mapFile = dir / "unlisted.scx";
  writeUnlistedMap(mapFile, {{"(attributes)", Bytes(40, 1)}});
  open(mapFile, 0);
  EXPECT_NO_THROW(entry(kSound));
  EXPECT_NO_THROW(entry("(attributes)"));
  EXPECT_TRUE(map.unknownFiles.empty());

  mapFile = dir / "secret.scx";
  writeUnlistedMap(mapFile, {{"secret\\data.bin", Bytes(5000, 7)}});
  said = Said{};
  const OpenOutcome declined = openMap(mapFile.string(), MapKind::Archive, UnknownFiles::Refuse, settings, choices);
  said.add(declined.notices);
  EXPECT_FALSE(declined.opened) << "the user declines to open it without the unnamed file";
  ASSERT_EQ(said.questions.size(), 1u);
  EXPECT_EQ(*said.questions[0].question, QuestionId::DropUnknownFiles);
  EXPECT_NE(said.questions[0].text.find("5000 bytes"), std::string::npos) << said.questions[0].text;
  EXPECT_NE(said.questions[0].text.find("No trigger or briefing can play them"), std::string::npos);
  EXPECT_EQ(said.messageTexts(), (std::vector<std::string>{
                                   "One or more unknown files were found in the MPQ.\nPlease update your listfile in "
                                   "the Options window and try again."}));
  ASSERT_EQ(declined.unknownFiles.size(), 1u);
  EXPECT_EQ(declined.unknownFiles[0].size, 5000u);
  EXPECT_FALSE(declined.map) << "nothing of the map is open";

  unknown = UnknownFiles::Drop;
  open(mapFile, 0);
  EXPECT_EQ(map.files.entries.size(), 2u) << "the scenario and the sound, without the unnamed file";
  choose(GameType::UseMapSettings, Compatibility::BroodWar);
  ASSERT_EQ(save(dir / "out.scx").result, SaveResult::Saved);
}

// The program opens what it wrote without any listfile, whatever the save left unnamed: a
// "(listfile)" names the files no string of the new scenario names. Saving it again gives no
// larger map.
TEST_F(SaveMap, ItsOwnOutputOpensAgainAndDoesNotGrowWhenSavedAgain) {
  mapFile = dir / "a.scx";
  writeUnlistedMap(mapFile, {});
  struct Case {
    const char* what;
    GameType gameType;
    std::size_t listed;  // files the written "(listfile)" names
  };
  // A melee build keeps no trigger strings: the sound it still holds must be listed.
  const Case cases[] = {{"custom game", GameType::UseMapSettings, 0}, {"melee", GameType::Melee, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    map = OpenMap{};
    open(mapFile, 0);
    choose(c.gameType, Compatibility::BroodWar);
    const fs::path b = dir / (std::string(c.what) + "-b.scx"), cc = dir / (std::string(c.what) + "-c.scx");
    const SaveOutcome first = save(b);
    ASSERT_EQ(first.result, SaveResult::Saved) << testing::PrintToString(first.problems);
    EXPECT_EQ(first.listedNames.size(), c.listed);
    EXPECT_EQ(stormRead(b, "(listfile)").has_value(), c.listed != 0);

    map = OpenMap{};
    open(b, 0);
    EXPECT_TRUE(map.unknownFiles.empty());
    choose(c.gameType, Compatibility::BroodWar);
    const SaveOutcome second = save(cc);
    ASSERT_EQ(second.result, SaveResult::Saved) << testing::PrintToString(second.problems);
    EXPECT_LE(fs::file_size(cc), fs::file_size(b));
    EXPECT_EQ(second.notSmaller, fs::file_size(cc) >= fs::file_size(b));
  }
}

// A remastered map plays an ".ogg" from a trigger: it is a sound whatever its name ends in, kept
// and stored without loss; a ".ogg" nothing plays keeps the choice of other files.
TEST_F(SaveMap, AFileATriggerPlaysIsKeptWhateverItsExtension) {
  Bytes chk = makeSampleScenario();
  const std::string from = "sample.wav", to = "sample.ogg";
  auto at = std::search(chk.begin(), chk.end(), from.begin(), from.end());
  ASSERT_NE(at, chk.end());
  std::copy(to.begin(), to.end(), at);
  const std::string played = "staredit\\wav\\sample.ogg";
  Bytes ogg = {'O', 'g', 'g', 'S'};
  ogg.resize(6000, 0x33);
  mapFile = dir / "ogg.scx";
  writeMap(mapFile, {{kChk, chk}, {played, ogg}, {"music\\unplayed.ogg", ogg}});
  open(mapFile, 0);
  EXPECT_TRUE(entry(played).saveFlags & kSaveSound);
  EXPECT_FALSE(entry(played).saveFlags & kSaveDoNotAdd);
  EXPECT_TRUE(entry("music\\unplayed.ogg").saveFlags & kSaveDoNotAdd);
  choose(GameType::UseMapSettings, Compatibility::BroodWar);
  const SaveOutcome outcome = save(dir / "out.scx");
  ASSERT_EQ(outcome.result, SaveResult::Saved) << testing::PrintToString(outcome.problems);
  EXPECT_TRUE(said.messages.empty()) << testing::PrintToString(said.messageTexts());
  EXPECT_EQ(stormRead(dir / "out.scx", played), ogg);
}

// --- The shared maps ------------------------------------------------------------------------

// One test per shared archive, so that the slow ones run side by side and a failure names its
// map. The map is saved in each game type and compatibility its version allows; each output must
// open in StormLib and in scm-extractor, hold a scenario bw-chk accepts, and hold every kept
// file with exactly the bytes written (wave-compressed sounds: their length and channels).
// Outputs that are not smaller than the map are printed with the files that grew; the sizes
// before and after are recorded per game type ("melee", "ums" properties).
class SaveMapCorpus : public SaveMap, public testing::WithParamInterface<std::string> {};

std::vector<std::string> corpusMaps() {
  std::vector<std::string> names;
  for (const fs::path& p : testsupport::sharedMaps({".scm", ".scx"})) names.push_back(p.string());
  return names;
}

TEST_P(SaveMapCorpus, SavesInEveryAllowedChoiceAndChecksOutWithTheOracles) {
  const fs::path path = GetParam();
  HANDLE probe = nullptr;
  if (!SFileOpenArchive(path.c_str(), 0, MPQ_OPEN_READ_ONLY, &probe)) GTEST_SKIP() << "StormLib cannot read it";
  SFileCloseArchive(probe);
  // Most maps carry no "(listfile)"; the scenario's strings name their sounds, so they make the
  // listfile a user would give.
  settings.listfileString = listfileFromStrings(path, dir / "names.lst");
  OpenOutcome opened = openMap(path.string(), MapKind::Archive, UnknownFiles::Refuse, settings, choices);
  said.add(opened.notices);
  if (opened.map) map = std::move(*opened.map);
  if (!opened.opened) GTEST_SKIP() << "not opened: " << testing::PrintToString(said.messageTexts());
  if (gameChoices.openedVersion == 0) GTEST_SKIP() << "no scenario version";

  struct Output {
    fs::path archive, chk;
    std::string label;
  };
  std::vector<Output> outputs;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> totals;
  int index = 0;
  for (GameType type : {GameType::Melee, GameType::UseMapSettings}) {
    gameChoices.gameType = type;
    applyChoiceRules(gameChoices);
    const std::array<bool, 3> allowed = gameChoices.allowed;
    for (Compatibility compat : kCompatibilities) {
      if (!allowed[compatibilityIndex(compat)]) continue;
      gameChoices.compatibility = compat;
      if (chooseBuildMode(type, compat, gameChoices.openedVersion, 1000) == BuildMode::None) continue;  // refused
      const std::string label =
          "type " + std::to_string(numberOf(type)) + " compat " + std::to_string(numberOf(compat));
      const fs::path out = dir / ("out" + std::to_string(index++) + ".scx");
      said.messages.clear();
      const SaveOutcome result = save(out);
      ASSERT_EQ(result.result, SaveResult::Saved) << label << ": " << testing::PrintToString(result.problems);
      auto& total = totals[type == GameType::Melee ? "melee" : "ums"];
      total.first += map.totalSize;
      total.second += result.newArchiveSize;
      if (result.newArchiveSize >= map.totalSize) {
        std::string grew;
        for (const MapFile& f : map.files.entries)
          if (!(f.saveFlags & kSaveDoNotAdd) && f.newStoredSize > f.storedSize)
            grew += " " + f.name + " " + std::to_string(f.storedSize) + "->" + std::to_string(f.newStoredSize);
        std::printf("not smaller: %s %s: %u -> %u (grew:%s)\n", path.filename().string().c_str(), label.c_str(),
                    map.totalSize, result.newArchiveSize, grew.c_str());
      }
      for (const MapFile& f : map.files.entries) {
        if (f.saveFlags & kSaveDoNotAdd) continue;
        std::optional<Bytes> back = stormRead(out, f.name);
        if (!back) {
          ADD_FAILURE() << label << ": StormLib cannot read " << f.name;
          continue;
        }
        const Bytes meant(f.data.begin(), f.data.begin() + std::min<std::size_t>(f.newSize, f.data.size()));
        if ((f.saveFlags & kSaveSound) && (f.saveFlags & kSaveSoundLevelMask) != 0) {
          EXPECT_EQ(back->size(), meant.size()) << label << ": " << f.name;
          EXPECT_EQ(getWAVChannels(*back), getWAVChannels(meant)) << label << ": " << f.name;
        } else {
          EXPECT_TRUE(*back == meant) << label << ": " << f.name << " differs";
        }
      }
      for (const MapFile& f : map.files.entries) {
        if (f.name != kChk || (f.saveFlags & kSaveDoNotAdd)) continue;
        const fs::path chkOut = dir / ("out" + std::to_string(index - 1) + ".chk");
        testsupport::writeFileBytes(chkOut, Bytes(f.data.begin(), f.data.begin() + f.newSize));
        outputs.push_back({out, chkOut, label});
      }
    }
  }
  for (const auto& [type, t] : totals) {
    RecordProperty(type + "Before", std::to_string(t.first));
    RecordProperty(type + "After", std::to_string(t.second));
  }
  if (outputs.empty() || !testsupport::nodeOraclesAvailable()) return;

  std::vector<std::string> chkArgs, pairs;
  for (const Output& o : outputs) {
    chkArgs.push_back(o.chk.string());
    pairs.push_back(o.archive.string());
    pairs.push_back(o.archive.string() + ".extracted");
  }
  const testsupport::CommandResult checked = testsupport::runNodeOracle("bw_chk_validate.js", chkArgs);
  const nlohmann::json results = nlohmann::json::parse(checked.output.substr(0, checked.output.find('\n')), nullptr, false);
  ASSERT_TRUE(results.is_array()) << checked.output.substr(0, 2000);
  for (std::size_t i = 0; i < results.size() && i < outputs.size(); ++i)
    EXPECT_TRUE(results[i].value("ok", false)) << outputs[i].label << ": " << results[i].dump();

  const testsupport::CommandResult extracted = testsupport::runNodeOracle("scm_extract_many.js", pairs);
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output.substr(0, 2000);
  for (const Output& o : outputs) {
    const fs::path got = o.archive.string() + ".extracted";
    if (!fs::exists(got)) {
      ADD_FAILURE() << o.label << ": scm-extractor read nothing";
      continue;
    }
    EXPECT_TRUE(readBytes(got) == readBytes(o.chk)) << o.label << ": scm-extractor reads another scenario";
  }
}

INSTANTIATE_TEST_SUITE_P(SharedMaps, SaveMapCorpus, testing::ValuesIn(corpusMaps()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = std::to_string(info.index) + "_" + fs::path(info.param).stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });
// Without the shared maps there is nothing to instantiate.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SaveMapCorpus);

}  // namespace
}  // namespace shrinko2
