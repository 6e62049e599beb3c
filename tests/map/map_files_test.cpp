#include "map/map_files.h"

#include "map/save_map.h"

#include "optimiser/detection.h"
#include "scenario/scenario.h"
#include "scenario/trigger.h"
#include "settings/settings.h"
#include "support/chk_fixture.h"
#include "support/hostile_fixtures.h"
#include "mpq/reader.h"
#include "support/shared_data.h"
#include "support/stormlib/stormlib_files.h"

#include <StormLib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace shrinko2 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// --- Fixtures: small scenarios and archives made here -------------------------------------------

constexpr auto put16 = chkfixture::appendU16;
constexpr auto put32 = chkfixture::appendU32;

void section(Bytes& chk, const char* id, const Bytes& body) {
  chk.insert(chk.end(), id, id + 4);
  put32(chk, static_cast<std::uint32_t>(body.size()));
  chk.insert(chk.end(), body.begin(), body.end());
}

Bytes stringSection(const std::vector<std::string>& strings) { return chkfixture::stringBody(strings); }

Bytes records(const std::vector<TriggerRecord>& list) {
  Bytes body(list.size() * sizeof(TriggerRecord));
  if (!list.empty()) std::memcpy(body.data(), list.data(), body.size());
  return body;
}

Bytes chkImage(std::uint16_t version, const std::vector<std::string>& strings,
               const std::vector<TriggerRecord>& triggers = {}, const std::vector<TriggerRecord>& briefings = {}) {
  Bytes chk;
  Bytes ver;
  put16(ver, version);
  section(chk, "VER ", ver);
  section(chk, "STR ", stringSection(strings));
  section(chk, "TRIG", records(triggers));
  section(chk, "MBRF", records(briefings));
  return chk;
}

// A trigger for player 1 with empty conditions whose first action plays string `sound`.
TriggerRecord trigger(std::uint8_t actionType, std::uint32_t sound) {
  TriggerRecord r;
  std::memset(&r, 0, sizeof r);
  r.actions[0].type = actionType;
  r.actions[0].sound = sound;
  r.players[0] = 1;
  return r;
}

// A briefing for player 1: the briefing condition, and a first action playing string `sound`.
TriggerRecord briefing(std::uint8_t actionType, std::uint32_t sound) {
  TriggerRecord r = trigger(actionType, sound);
  r.conditions[0].type = 13;
  return r;
}

MapFile entry(const std::string& name, Bytes data = {1, 2, 3}) {
  MapFile f;
  f.name = name;
  f.data = std::move(data);
  f.size = static_cast<std::uint32_t>(f.data.size());
  f.storedSize = f.size;
  return f;
}

void setTable(OpenMap& map, std::vector<MapFile> files) {
  map.files.entries = std::move(files);
  map.files.count = static_cast<std::uint32_t>(map.files.entries.size());
}

const MapFile& file(OpenMap& map, const std::string& name) {
  for (const MapFile& f : map.files.entries)
    if (f.name == name) return f;
  throw std::runtime_error("no table entry " + name);
}

// Every test starts with no map open and default settings: values of its own.
class MapFiles : public testing::Test {
protected:
  // Opens map.path as an archive (unnamed files refused) or as a bare scenario; what the open said
  // is kept in `opened`.
  bool openArchive(UnknownFiles unknown = UnknownFiles::Refuse) {
    opened = openMapArchive(map, settings.listfileString, unknown);
    return opened.opened;
  }
  bool openBare() {
    opened = openBareScenario(map);
    return opened.opened;
  }

  // Opens through openMap; the fixture's map becomes the one opened (an empty one when nothing
  // opened), as a caller keeps it.
  OpenOutcome openWhole(const std::string& path, MapKind how, UnknownFiles unknown) {
    OpenOutcome outcome = openMap(path, how, unknown, settings, choices);
    map = outcome.map ? std::move(*outcome.map) : OpenMap{};
    return outcome;
  }

  OpenMap map;
  Scenario& scenario = map.scenario;
  Settings settings;
  Choices choices;
  GameChoices& gameChoices = choices.game;
  OpenOutcome opened;
  testsupport::TempDir dir;
};

std::vector<std::string> texts(const std::vector<Notice>& notices) {
  std::vector<std::string> all;
  for (const Notice& n : notices) all.push_back(n.text);
  return all;
}

// --- Choice mappings ------------------------------------------------------------------------------

TEST(MapFileChoices, SettingValuesMapToSaveFlags) {
  struct Case {
    std::int32_t value;
    std::uint32_t file;
    std::uint32_t sound;
  };
  // Values no setting can mean store the file uncompressed: kept, never guessed or dropped.
  const Case cases[] = {
      {0, kSaveDoNotAdd, kSaveDoNotAdd | kSaveSound},
      {1, 0, kSaveSound},
      {2, kSaveType1, kSaveSound | 3},
      {3, kSaveType2, kSaveSound | 1},
      {4, 0, kSaveSound | 2},
      {5, 0, kSaveSound},
      {-1, 0, kSaveSound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileChoiceFlags(c.value), c.file) << c.value;
    EXPECT_EQ(soundChoiceFlags(c.value), c.sound) << c.value;
  }
}

// --- Per-file defaults ----------------------------------------------------------------------------

struct DefaultsCase {
  const char* what;
  Settings settings;
  std::uint32_t scenario, sound, listfile, other;
  std::int32_t soundConvert;
};

Settings with(void (*change)(Settings&)) {
  Settings s;
  change(s);
  return s;
}

class MapFileDefaults : public MapFiles, public testing::WithParamInterface<DefaultsCase> {};

TEST_P(MapFileDefaults, FollowTheSettings) {
  const DefaultsCase& c = GetParam();
  settings = c.settings;
  setTable(map, {entry("staredit\\scenario.chk", chkImage(205, {})), entry("sound\\a.WAV"), entry("(LISTFILE)"),
            entry("other.txt"), entry("wav"), entry(".wav")});
  prepareMapFiles(map, settings);
  EXPECT_EQ(file(map, "staredit\\scenario.chk").saveFlags, c.scenario);
  EXPECT_EQ(file(map, "sound\\a.WAV").saveFlags, c.sound);
  EXPECT_EQ(file(map, "sound\\a.WAV").waveConvert, c.soundConvert);
  EXPECT_EQ(file(map, ".wav").saveFlags, c.sound) << "a name of exactly four characters is tested";
  EXPECT_EQ(file(map, "(LISTFILE)").saveFlags, c.listfile);
  EXPECT_EQ(file(map, "other.txt").saveFlags, c.other);
  EXPECT_EQ(file(map, "wav").saveFlags, c.other) << "a name shorter than four characters is no sound";
  for (const MapFile& f : map.files.entries) {
    if (!(f.saveFlags & kSaveSound)) {
      EXPECT_EQ(f.waveConvert, kWaveKeep) << f.name;
    }
    EXPECT_EQ(f.builtWith, 0u) << f.name;
    EXPECT_EQ(f.soundState, SoundState::AsRead) << f.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapFileDefaults,
    testing::Values(
        DefaultsCase{"defaults", Settings{}, kSaveScenario | kSaveType2, kSaveSound | 2, kSaveDoNotAdd, kSaveDoNotAdd,
                     kWaveConvert},
        DefaultsCase{"stored, kept",
                     with([](Settings& s) { s.chk = 1; s.wav = 1; s.listfile = 1; s.other = 1; s.wavcomp = 0; }),
                     kSaveScenario, kSaveSound, 0, 0, kWaveKeep},
        // The "listfile" setting applies to "(listfile)" and "other" to every other file, as the
        // Options window labels them.
        DefaultsCase{"labelled choices",
                     with([](Settings& s) { s.chk = 2; s.wav = 3; s.listfile = 2; s.other = 3; }),
                     kSaveScenario | kSaveType1, kSaveSound | 1, kSaveType1, kSaveType2, kWaveConvert},
        DefaultsCase{"sound low, scenario not added", with([](Settings& s) { s.chk = 0; s.wav = 2; }),
                     kSaveScenario | kSaveDoNotAdd, kSaveSound | 3, kSaveDoNotAdd, kSaveDoNotAdd, kWaveConvert},
        DefaultsCase{"sound not added", with([](Settings& s) { s.wav = 0; }), kSaveScenario | kSaveType2,
                     kSaveSound | kSaveDoNotAdd, kSaveDoNotAdd, kSaveDoNotAdd, kWaveConvert},
        // "wavcomp" is a flag: any other value than 0 converts.
        DefaultsCase{"wavcomp 2 converts", with([](Settings& s) { s.wavcomp = 2; }), kSaveScenario | kSaveType2,
                     kSaveSound | 2, kSaveDoNotAdd, kSaveDoNotAdd, kWaveConvert}),
    [](const testing::TestParamInfo<DefaultsCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// Which ".chk" of a table is the scenario: the game's "staredit\\scenario.chk" where the table has
// it (a protected map may carry an empty or false ".chk" after it, which stays an ordinary file),
// else the last ".chk" read.
TEST_F(MapFiles, TheGamesScenarioFileElseTheLastScenarioFileIsTheOneParsed) {
  struct Case {
    const char* what;
    std::vector<MapFile> table;
    int version;                            // of the Scenario afterwards
    std::vector<std::string> scenarioFiles;  // the entries flagged as the scenario
  };
  const std::vector<Case> cases = {
      {"a false copy after the game's file",
       {entry("staredit\\scenario.chk", chkImage(59, {})), entry("b.CHK", chkImage(205, {})), entry("c.txt")},
       59,
       {"staredit\\scenario.chk"}},
      {"an empty copy after the game's file",
       {entry("staredit\\scenario.chk", chkImage(205, {})), entry("scenario.chk", {}), entry("c.txt")},
       205,
       {"staredit\\scenario.chk"}},
      {"the game's file named in other letters and with a slash",
       {entry("x.chk", chkImage(59, {})), entry("STAREDIT/Scenario.CHK", chkImage(205, {})), entry("y.chk", chkImage(63, {})),
        entry("c.txt")},
       205,
       {"STAREDIT/Scenario.CHK"}},
      {"no game's file: the last one read",
       {entry("a.chk", chkImage(59, {})), entry("b.CHK", chkImage(205, {})), entry("c.txt")},
       205,
       {"a.chk", "b.CHK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setTable(map, c.table);
    prepareMapFiles(map, settings);
    EXPECT_EQ(scenario.ver, c.version);
    for (const MapFile& f : map.files.entries) {
      const bool isScenario =
          std::find(c.scenarioFiles.begin(), c.scenarioFiles.end(), f.name) != c.scenarioFiles.end();
      if (isScenario) {
        EXPECT_EQ(f.saveFlags, kSaveScenario | kSaveType2) << f.name;
      } else {
        // Any other file takes the choice of "Other File", as the text file does.
        EXPECT_EQ(f.saveFlags, file(map, "c.txt").saveFlags) << f.name;
      }
    }
  }
}

TEST_F(MapFiles, AMapWithoutAScenarioLeavesNoScenarioBehind) {
  scenario.ver = 59;  // as if an earlier map had been open
  setTable(map, {entry("a.txt")});
  prepareMapFiles(map, settings);
  EXPECT_EQ(scenario.ver, 0);
}

// --- Sound references -----------------------------------------------------------------------------

const std::vector<std::string> kStrings = {"sound\\a.wav", "sound\\b.wav", "other.txt", "SOUND\\C.WAV"};
constexpr std::uint32_t kA = 1, kB = 2, kOther = 3, kUpperC = 4;

struct RefCase {
  const char* what;
  std::vector<TriggerRecord> triggers;
  std::vector<TriggerRecord> briefings;
  std::uint32_t trigRefs;  // of sound\a.wav
  std::uint32_t mbrfRefs;
};

template <typename Change>
TriggerRecord changed(TriggerRecord r, Change change) {
  change(r);
  return r;
}

class SoundRefs : public MapFiles, public testing::WithParamInterface<RefCase> {};

TEST_P(SoundRefs, CountOnlyRecordsThatCanRun) {
  const RefCase& c = GetParam();
  setTable(map, {entry("staredit\\scenario.chk", chkImage(205, kStrings, c.triggers, c.briefings)),
            entry("sound\\a.wav"), entry("sound\\b.wav")});
  prepareMapFiles(map, settings);
  const MapFile& a = file(map, "sound\\a.wav");
  EXPECT_EQ(a.trigRefs, c.trigRefs);
  EXPECT_EQ(a.mbrfRefs, c.mbrfRefs);
  if (c.trigRefs == 0 && c.mbrfRefs == 0) {
    EXPECT_EQ(a.saveFlags, kSaveDoNotAdd | kSaveSound);
    EXPECT_EQ(a.waveConvert, kWaveKeep);
  } else {
    EXPECT_EQ(a.saveFlags, kSaveSound | 2);
    EXPECT_EQ(a.waveConvert, kWaveConvert);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundRefs,
    testing::Values(
        RefCase{"play sound", {trigger(8, kA)}, {}, 1, 0},
        RefCase{"transmission", {trigger(7, kA)}, {}, 1, 0},
        RefCase{"two triggers and two actions",
                {trigger(8, kA), changed(trigger(8, kA), [](TriggerRecord& r) { r.actions[5] = r.actions[0]; })},
                {},
                3,
                0},
        RefCase{"other action type with a sound field", {trigger(9, kA)}, {}, 0, 0},
        RefCase{"nothing plays it", {}, {}, 0, 0},
        RefCase{"all conditions disabled",
                {changed(trigger(8, kA),
                         [](TriggerRecord& r) {
                           for (TriggerCondition& c : r.conditions) c.flags = 0x02;
                         })},
                {},
                0,
                0},
        RefCase{"all conditions of type 23",
                {changed(trigger(8, kA),
                         [](TriggerRecord& r) {
                           for (TriggerCondition& c : r.conditions) c.type = 23;
                         })},
                {},
                0,
                0},
        RefCase{"one condition of type 22 among 23s",
                {changed(trigger(8, kA),
                         [](TriggerRecord& r) {
                           for (TriggerCondition& c : r.conditions) c.type = 23;
                           r.conditions[15].type = 22;
                         })},
                {},
                1,
                0},
        RefCase{"sound action disabled and alone",
                {changed(trigger(8, kA), [](TriggerRecord& r) { r.actions[0].flags = 0x02; })},
                {},
                0,
                0},
        // A disabled sound action still counts when the record can run through another action.
        RefCase{"sound action disabled beside an enabled one",
                {changed(trigger(8, kA),
                         [](TriggerRecord& r) {
                           r.actions[0].flags = 0x02;
                           r.actions[1].type = 59;
                         })},
                {},
                1,
                0},
        RefCase{"only action types above 59 enabled",
                {changed(trigger(8, kA),
                         [](TriggerRecord& r) {
                           r.actions[0].flags = 0x02;
                           r.actions[1].type = 60;
                         })},
                {},
                0,
                0},
        RefCase{"player 8", {changed(trigger(8, kA), [](TriggerRecord& r) { r.players[0] = 0; r.players[7] = 1; })}, {}, 1, 0},
        RefCase{"player 9 only", {changed(trigger(8, kA), [](TriggerRecord& r) { r.players[0] = 0; r.players[8] = 1; })}, {}, 0, 0},
        RefCase{"all players", {changed(trigger(8, kA), [](TriggerRecord& r) { r.players[0] = 0; r.players[17] = 1; })}, {}, 1, 0},
        RefCase{"force 4", {changed(trigger(8, kA), [](TriggerRecord& r) { r.players[0] = 0; r.players[21] = 1; })}, {}, 1, 0},
        RefCase{"slot 22", {changed(trigger(8, kA), [](TriggerRecord& r) { r.players[0] = 0; r.players[22] = 1; })}, {}, 0, 0},
        RefCase{"briefing play sound", {}, {briefing(2, kA)}, 0, 1},
        RefCase{"briefing transmission", {}, {briefing(8, kA)}, 0, 1},
        RefCase{"briefing action 7 is no sound", {}, {briefing(7, kA)}, 0, 0},
        RefCase{"briefing without condition 13", {}, {trigger(2, kA)}, 0, 0},
        RefCase{"briefing condition disabled",
                {},
                {changed(briefing(2, kA), [](TriggerRecord& r) { r.conditions[0].flags = 0x02; })},
                0,
                0},
        RefCase{"briefing action type 10 only",
                {},
                {changed(briefing(2, kA),
                         [](TriggerRecord& r) {
                           r.actions[0].flags = 0x02;
                           r.actions[1].type = 10;
                         })},
                0,
                0},
        RefCase{"both sections", {trigger(8, kA)}, {briefing(2, kA)}, 1, 1},
        // A trigger played from a briefing-only type or a briefing from a trigger record counts nothing.
        RefCase{"trigger with briefing sound type", {trigger(2, kA)}, {}, 0, 0}),
    [](const testing::TestParamInfo<RefCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST_F(MapFiles, OnlySoundsNamedByAStringCanBeDropped) {
  // b.wav: named, never played. d.wav: no string names it. C.wav: named only in other letter case.
  // other.txt: named and played, but no ".wav".
  setTable(map, {entry("staredit\\scenario.chk",
                  chkImage(205, kStrings, {trigger(8, kOther), trigger(8, kUpperC), trigger(8, 0), trigger(8, 999)})),
            entry("sound\\b.wav"), entry("sound\\d.wav"), entry("sound\\c.wav"), entry("other.txt")});
  settings.other = 2;
  prepareMapFiles(map, settings);
  EXPECT_EQ(file(map, "sound\\b.wav").saveFlags, kSaveDoNotAdd | kSaveSound);
  EXPECT_EQ(file(map, "sound\\b.wav").waveConvert, kWaveKeep);
  EXPECT_EQ(file(map, "sound\\d.wav").saveFlags, kSaveSound | 2);
  EXPECT_EQ(file(map, "sound\\d.wav").waveConvert, kWaveConvert);
  EXPECT_EQ(file(map, "sound\\c.wav").saveFlags, kSaveSound | 2);
  // A file a trigger plays is a sound whatever its name ends in: kept, never converted.
  EXPECT_EQ(file(map, "other.txt").saveFlags, kSaveSound | 2);
  EXPECT_EQ(file(map, "other.txt").waveConvert, kWaveKeep);
  EXPECT_EQ(file(map, "other.txt").trigRefs, 1u);
}

TEST_F(MapFiles, ReferencesGoToTheFirstEntryOfAName) {
  setTable(map, {entry("staredit\\scenario.chk", chkImage(205, kStrings, {trigger(8, kA)})), entry("sound\\a.wav"),
            entry("sound\\a.wav")});
  prepareMapFiles(map, settings);
  EXPECT_EQ(map.files.entries[1].trigRefs, 1u);
  EXPECT_EQ(map.files.entries[2].trigRefs, 0u);
  EXPECT_EQ(map.files.entries[2].saveFlags, kSaveSound | 2) << "only the first entry is the string's";
}

// A string names a file by the archive's rule (letter case ignored, '/' the same as '\\'), as the
// game finds it: the table's name comes from the first string (here an unplayed one in lower
// case), the trigger plays the same file under another spelling, and the sound counts as played.
TEST_F(MapFiles, AStringNamesAFileByTheArchivesNameRule) {
  const std::vector<std::string> strings = {"staredit\\wav\\sample.wav", "STAREDIT/WAV/SAMPLE.WAV",
                                            "tab\tsound.wav"};
  setTable(map, {entry("staredit\\scenario.chk", chkImage(205, strings, {trigger(8, 2), trigger(8, 3)})),
            entry("staredit\\wav\\sample.wav"), entry("tab\tsound.wav")});
  prepareMapFiles(map, settings);
  EXPECT_EQ(file(map, "staredit\\wav\\sample.wav").trigRefs, 1u);
  EXPECT_EQ(file(map, "staredit\\wav\\sample.wav").saveFlags, kSaveSound | 2) << "played: added at the wav default";
  EXPECT_EQ(file(map, "tab\tsound.wav").trigRefs, 1u) << "a tab is part of a name";
  EXPECT_TRUE(filesTheSaveWouldLose(map).empty());
}

// What a save would lose: the scenario, and every played file not added, unless dropped by name
// (an explicit "do not add"). Names are printed with control characters escaped.
TEST_F(MapFiles, TheSaveInvariantNamesWhatWouldBeLost) {
  const std::vector<std::string> strings = {"a.wav", "tab\tb.wav", "c.wav"};
  struct Case {
    const char* what;
    void (*choose)(std::vector<MapFile>&);
    std::vector<std::string> lost;  // parts of the lines, in order
  };
  const Case cases[] = {
      {"nothing dropped", [](std::vector<MapFile>&) {}, {}},
      {"a played sound dropped by the wav setting",
       [](std::vector<MapFile>& t) { t[1].saveFlags |= kSaveDoNotAdd; }, {"A.WAV (played by 1 trigger"}},
      {"a played sound dropped by name", [](std::vector<MapFile>& t) {
         t[1].saveFlags |= kSaveDoNotAdd;
         t[1].explicitChoice = true;
       }, {}},
      {"an unplayed sound dropped", [](std::vector<MapFile>& t) { t[3].saveFlags |= kSaveDoNotAdd; }, {}},
      {"a played sound with a tab that could not be read", [](std::vector<MapFile>& t) {
         t[2].saveFlags |= kSaveDoNotAdd;
         t[2].unreadable = true;
       }, {"tab\\tb.wav (played by 1 trigger and 1 briefing action(s); it could not be read"}},
      {"the scenario not added", [](std::vector<MapFile>& t) { t[0].saveFlags |= kSaveDoNotAdd; }, {"the scenario"}},
  };
  for (const Case& c : cases) {
    setTable(map, {entry("staredit\\scenario.chk", chkImage(205, strings, {trigger(8, 1), trigger(7, 2)}, {briefing(2, 2)})),
              entry("A.WAV"), entry("tab\tb.wav"), entry("c.wav")});
    prepareMapFiles(map, settings);
    c.choose(map.files.entries);
    const std::vector<std::string> lost = filesTheSaveWouldLose(map);
    ASSERT_EQ(lost.size(), c.lost.size()) << c.what << (lost.empty() ? "" : ": " + lost.front());
    for (std::size_t i = 0; i < lost.size(); ++i)
      EXPECT_NE(lost[i].find(c.lost[i]), std::string::npos) << c.what << ": " << lost[i];
  }
}

TEST(MapFileNames, PrintableNamesEscapeControlCharacters) {
  EXPECT_EQ(printableName("staredit\\wav\\a b.wav"), "staredit\\wav\\a b.wav");
  EXPECT_EQ(printableName("tab\there\r\n"), "tab\\there\\r\\n");
  EXPECT_EQ(printableName(std::string("x\x01\x1f\x7f\xc3\xa9", 6)), "x\\x01\\x1F\\x7F\xc3\xa9");
  EXPECT_EQ(archiveKey("StarEdit/WAV\\Tab\tA.wav"), "staredit\\wav\\tab\ta.wav");
}

// Only the scenario cannot be left out: any way of choosing asks refusedChoice first.
TEST(MapFileChoices, LeavingTheScenarioOutIsRefused) {
  MapFile chk = entry("staredit\\scenario.chk");
  chk.saveFlags = kSaveScenario | kSaveType2;
  MapFile wav = entry("a.wav");
  wav.saveFlags = kSaveSound | 2;
  const Status refusal = refusedChoice(chk, kSaveScenario | kSaveDoNotAdd);
  ASSERT_FALSE(refusal);
  EXPECT_NE(refusal.message().find("staredit\\scenario.chk cannot be left out"), std::string::npos) << refusal.message();
  EXPECT_TRUE(refusedChoice(chk, kSaveScenario | kSaveType1));
  EXPECT_TRUE(refusedChoice(wav, kSaveSound | kSaveDoNotAdd));
}

// A scenario whose last section runs past the end of the file is read as far as it goes; the
// file records the cut for the save's warning. A whole scenario has none.
TEST_F(MapFiles, ACutOffScenarioRecordsWhereItWasCut) {
  Bytes chk = chkImage(205, {"a.wav"});
  const std::size_t whole = chk.size();
  section(chk, "UNIT", Bytes(36 * 3, 0));
  chk.resize(chk.size() - 50);
  setTable(map, {entry("staredit\\scenario.chk", chk)});
  prepareMapFiles(map, settings);
  const MapFile& scenarioFile = map.files.entries[0];
  ASSERT_TRUE(scenarioFile.cut);
  EXPECT_EQ(scenarioFile.cut->id, "UNIT");
  EXPECT_EQ(scenarioFile.cut->offset, static_cast<std::int64_t>(whole));
  EXPECT_EQ(scenarioFile.cut->declared, 108);
  EXPECT_EQ(scenarioFile.cut->present, 58);
  EXPECT_EQ(cutWarning(scenarioFile),
            "The scenario staredit\\scenario.chk is cut off: its last section \"UNIT\" at offset " +
                std::to_string(whole) +
                " declares 108 bytes, but the file holds 58 of them (50 missing). The map is saved with what the "
                "file holds; what the cut took is lost.");

  setTable(map, {entry("staredit\\scenario.chk", chkImage(205, {"a.wav"}))});
  prepareMapFiles(map, settings);
  EXPECT_FALSE(map.files.entries[0].cut);
  EXPECT_EQ(cutWarning(map.files.entries[0]), "");

  // Protected maps end with a section that claims far more than the file holds: an id the game
  // does not know, or a known one with a size no such section has ("WAV " is 512 bytes). Nothing
  // of the map was cut there.
  for (const auto& [id, declared] : {std::pair<const char*, std::uint32_t>{"uBeR", 1332302912u}, {"WAV ", 16621u}}) {
    Bytes junk = chkImage(205, {"a.wav"});
    junk.insert(junk.end(), id, id + 4);
    put32(junk, declared);
    junk.resize(junk.size() + 32, 0);
    setTable(map, {entry("staredit\\scenario.chk", junk)});
    prepareMapFiles(map, settings);
    EXPECT_FALSE(map.files.entries[0].cut) << id;
  }
}

TEST_F(MapFiles, ASecondPreparationStartsTheCountsAgain) {
  setTable(map, {entry("staredit\\scenario.chk", chkImage(205, kStrings, {trigger(8, kA)})), entry("sound\\a.wav")});
  prepareMapFiles(map, settings);
  prepareMapFiles(map, settings);
  EXPECT_EQ(file(map, "sound\\a.wav").trigRefs, 1u);
}

// --- Opening archives -----------------------------------------------------------------------------

TEST_F(MapFiles, OpensAnArchiveAndReadsEveryFile) {
  Bytes chk = chkImage(205, kStrings, {trigger(8, kA)});
  Bytes wav(5000, 7);
  Bytes other(300, 1);
  std::filesystem::path path = dir / "map.scx";
  testsupport::writeStormArchive(path, {{"staredit\\scenario.chk", chk}, {"sound\\a.wav", wav}, {"notes.txt", other}}, true);
  map.path = path.string();
  ASSERT_TRUE(openArchive());
  EXPECT_TRUE(opened.notices.empty());
  EXPECT_TRUE(map.archive);
  EXPECT_EQ(map.totalSize, std::filesystem::file_size(path));
  ASSERT_EQ(map.files.count, 4u);  // the three files and the archive's "(listfile)"
  std::map<std::string, Bytes> expected = {{"staredit\\scenario.chk", chk}, {"sound\\a.wav", wav}, {"notes.txt", other}};

  HANDLE mpq = nullptr;
  ASSERT_TRUE(SFileOpenArchive(path.c_str(), 0, MPQ_OPEN_READ_ONLY, &mpq));
  for (const MapFile& f : map.files.entries) {
    EXPECT_EQ(f.size, f.data.size());
    EXPECT_EQ(f.builtWith, 0u);
    EXPECT_EQ(f.soundState, SoundState::AsRead);
    if (expected.count(f.name)) {
      EXPECT_EQ(f.data, expected[f.name]) << f.name;
    }
    HANDLE h = nullptr;
    ASSERT_TRUE(SFileOpenFileEx(mpq, f.name.c_str(), 0, &h)) << f.name;
    DWORD stored = 0;
    ASSERT_TRUE(SFileGetFileInfo(h, SFileInfoCompressedSize, &stored, sizeof stored, nullptr));
    EXPECT_EQ(f.storedSize, stored) << f.name;
    SFileCloseFile(h);
  }
  SFileCloseArchive(mpq);

  prepareMapFiles(map, settings);
  EXPECT_EQ(scenario.ver, 205);
  EXPECT_EQ(file(map, "sound\\a.wav").trigRefs, 1u);
}

TEST_F(MapFiles, UnknownFilesRefuseTheMapUntilAListfileNamesThem) {
  std::filesystem::path path = dir / "map.scm";
  testsupport::writeStormArchive(path, {{"staredit\\scenario.chk", chkImage(59, {})}, {"sound\\secret.wav", Bytes(10, 1)}}, false);
  map.path = path.string();
  EXPECT_FALSE(openArchive());
  ASSERT_EQ(opened.notices.size(), 2u) << "the error, then the question the policy answered no";
  EXPECT_EQ(opened.notices[1].question, QuestionId::DropUnknownFiles);
  EXPECT_FALSE(opened.notices[1].answer);
  EXPECT_FALSE(opened.mustAsk);
  EXPECT_EQ(opened.notices[0].text,
            "One or more unknown files were found in the MPQ.\nPlease update your listfile in the Options window and "
            "try again.");
  EXPECT_EQ(opened.notices[0].caption, "Error!");
  EXPECT_EQ(opened.notices[0].icon, MessageIcon::None);
  EXPECT_EQ(map.files.count, 0u);
  EXPECT_TRUE(map.files.entries.empty());
  EXPECT_FALSE(map.archive);

  std::filesystem::path listfile = dir / "names.txt";
  std::string names = "sound\\secret.wav\r\n";
  testsupport::writeFileBytes(listfile, Bytes(names.begin(), names.end()));
  settings.listfilePaths = {"/no/such/listfile.txt", listfile.string()};
  settings.listfileString = joinListfiles(settings.listfilePaths);
  ASSERT_TRUE(openArchive());
  EXPECT_EQ(map.files.count, 2u);
  EXPECT_EQ(file(map, "sound\\secret.wav").data, Bytes(10, 1));
}

TEST_F(MapFiles, AListedFileThatCannotBeDecodedIsKeptAsStoredAndReported) {
  // StormLib's sparse codec (0x20) is none this program reads; its stored form is kept instead.
  std::filesystem::path path = dir / "map.scx";
  Bytes sound(4000, 0);
  sound[100] = 7;
  testsupport::writeStormArchive(path,
               {{"staredit\\scenario.chk", chkImage(205, {})}, {"sound\\z.wav", sound, MPQ_COMPRESSION_SPARSE}}, true);
  map.path = path.string();
  ASSERT_TRUE(openArchive());
  const MapFile& z = file(map, "sound\\z.wav");
  EXPECT_TRUE(z.unreadable);
  EXPECT_TRUE(z.data.empty());
  EXPECT_EQ(z.size, sound.size());
  ASSERT_TRUE(z.storedForm);
  EXPECT_EQ(z.storedForm->fileSize, sound.size());
  ASSERT_EQ(z.storedForm->sectors.size(), 1u);
  EXPECT_EQ(z.storedForm->sectors[0].at(0), MPQ_COMPRESSION_SPARSE);
  ASSERT_EQ(opened.notices.size(), 1u);
  EXPECT_NE(opened.notices[0].text.find("are saved as the map stores them:\nsound\\z.wav"), std::string::npos)
      << opened.notices[0].text;
  EXPECT_EQ(opened.notices[0].icon, MessageIcon::Warning);
  prepareMapFiles(map, settings);
  EXPECT_EQ(file(map, "sound\\z.wav").saveFlags & kSaveDoNotAdd, 0u);
  EXPECT_EQ(file(map, "staredit\\scenario.chk").saveFlags, kSaveScenario | kSaveType2);
  MapFile again = z;
  EXPECT_FALSE(readMapFileAgain(map, again));
}

// Sixty-four names of one block of 1 MiB in an archive of some 40 KB: the archive decodes the block
// once, and the table holds copies only up to what the archive may decode (128 bytes per byte);
// the names past that are not read but kept as stored, and said so.
TEST_F(MapFiles, OneBlockUnderManyNamesIsHeldOnlyUpToTheArchivesBudget) {
  constexpr std::uint32_t kNames = 64;
  const Bytes image = hostile::sharedBlockArchive(kNames, 1u << 20, 32768);
  std::filesystem::path path = dir / "shared.scx";
  testsupport::writeFileBytes(path, image);
  map.path = path.string();
  ASSERT_TRUE(openArchive());
  std::uint64_t held = 0;
  std::uint32_t readable = 0;
  std::uint32_t listed = 0;
  for (const MapFile& f : map.files.entries) {
    held += f.data.size() + (f.storedForm ? f.storedForm->storedSize() : 0);
    if (f.name.rfind("shared", 0) != 0) continue;
    ++listed;
    // A name past the budget keeps the block's stored form, which costs far less than a copy.
    EXPECT_EQ(f.unreadable, f.storedForm.has_value()) << f.name;
    if (f.unreadable) continue;
    ++readable;
    EXPECT_EQ(f.data, Bytes(1u << 20, 0)) << f.name;
  }
  EXPECT_EQ(listed, kNames);
  EXPECT_GE(readable, 1u);
  EXPECT_LT(readable, kNames);
  EXPECT_LE(held, mpq::decodeBudgetFor(image.size()));
  ASSERT_EQ(opened.notices.size(), 1u);
  EXPECT_NE(opened.notices[0].text.find("could not be read"), std::string::npos);
}

TEST_F(MapFiles, AFileThatIsNoArchiveFailsWithoutAMessage) {
  std::filesystem::path path = dir / "map.chk";
  testsupport::writeFileBytes(path, chkImage(205, {}));
  map.path = path.string();
  EXPECT_FALSE(openArchive());
  EXPECT_TRUE(opened.notices.empty());
  EXPECT_EQ(map.files.count, 0u);
  EXPECT_FALSE(map.archive);
}

TEST_F(MapFiles, ABareScenarioIsOneEntryWhateverItsName) {
  Bytes chk = chkImage(63, {"x"});
  std::filesystem::path path = dir / "My Map.CHK";
  testsupport::writeFileBytes(path, chk);
  map.path = path.string();
  ASSERT_TRUE(openBare());
  ASSERT_EQ(map.files.count, 1u);
  const MapFile& f = map.files.entries[0];
  EXPECT_EQ(f.name, "staredit\\scenario.chk");
  EXPECT_EQ(f.data, chk);
  EXPECT_EQ(f.size, chk.size());
  EXPECT_EQ(f.storedSize, chk.size());
  EXPECT_EQ(map.totalSize, chk.size());
  EXPECT_FALSE(map.archive);
}

TEST_F(MapFiles, AnUnreadableBareScenarioFailsWithAMessage) {
  map.path = (dir / "missing.chk").string();
  EXPECT_FALSE(openBare());
  EXPECT_EQ(texts(opened.notices), std::vector<std::string>{"Could not open file!"});
  EXPECT_EQ(map.files.count, 0u);

  map.path = dir.path().string();  // a folder opens on some systems but cannot be read
  EXPECT_FALSE(openBare());
  EXPECT_EQ(map.files.count, 0u);
}

TEST_F(MapFiles, ReadingAgainRestoresTheBytesAsOpened) {
  Bytes chk = chkImage(205, {});
  std::filesystem::path archivePath = dir / "map.scx";
  testsupport::writeStormArchive(archivePath, {{"staredit\\scenario.chk", chk}}, false);
  map.path = archivePath.string();
  ASSERT_TRUE(openArchive());
  ASSERT_EQ(map.files.count, 1u);
  MapFile& inArchive = map.files.entries.at(0);
  inArchive.data = {9, 9};
  ASSERT_TRUE(readMapFileAgain(map, inArchive));
  EXPECT_EQ(inArchive.data, chk);

  // A bare scenario has no archive: its bytes come from the copy made at opening, even when the
  // file on disk has changed or gone since.
  map = OpenMap{};
  std::filesystem::path barePath = dir / "bare.chk";
  testsupport::writeFileBytes(barePath, chk);
  map.path = barePath.string();
  ASSERT_TRUE(openBare());
  std::filesystem::remove(barePath);
  MapFile& bare = map.files.entries.at(0);
  bare.data = {1};
  bare.size = 1;
  ASSERT_TRUE(readMapFileAgain(map, bare));
  EXPECT_EQ(bare.data, chk);
  EXPECT_EQ(bare.size, chk.size());

  map = OpenMap{};
  MapFile stray = entry("x");
  EXPECT_FALSE(readMapFileAgain(map, stray)) << "no map open: nothing to read from";
  EXPECT_EQ(stray.data, (Bytes{1, 2, 3}));
}

// --- The open -----------------------------------------------------------------------------------

TEST_F(MapFiles, OpenReadsABareScenarioAndGuessesTheGame) {
  std::filesystem::path sub = dir / "my maps";
  std::filesystem::create_directory(sub);
  std::filesystem::path path = sub / "m.chk";
  testsupport::writeFileBytes(path, chkImage(59, {}));
  const OpenOutcome o = openWhole(path.string(), MapKind::BareScenario, UnknownFiles::Refuse);
  ASSERT_TRUE(o.opened);
  EXPECT_TRUE(o.notices.empty());
  EXPECT_FALSE(o.mustAsk);
  EXPECT_EQ(map.path, path.string());
  EXPECT_EQ(folderOf(path.string()), sub.string()) << "the folder, without a trailing separator";
  EXPECT_EQ(map.files.count, 1u);
  EXPECT_EQ(map.files.entries[0].saveFlags, kSaveScenario | kSaveType2);
  EXPECT_EQ(gameChoices.openedVersion, 59);
}

TEST_F(MapFiles, StartFolderStaysWhenItIsNotRemembered) {
  settings.SaveLastDir = 0;
  settings.StartDir = "keep";
  std::filesystem::path path = dir / "m.chk";
  testsupport::writeFileBytes(path, chkImage(205, {}));
  ASSERT_TRUE(openWhole(path.string(), MapKind::BareScenario, UnknownFiles::Refuse).opened);
  EXPECT_EQ(settings.StartDir, "keep");
}

TEST_F(MapFiles, TheKindAskedForDecidesHowTheFileIsRead) {
  // A ".chk" opened as an archive fails quietly and no map stays open, the previous one included.
  std::filesystem::path first = dir / "first.chk";
  testsupport::writeFileBytes(first, chkImage(205, {}));
  ASSERT_TRUE(openWhole(first.string(), MapKind::BareScenario, UnknownFiles::Refuse).opened);
  const OpenOutcome failed = openWhole(first.string(), MapKind::Archive, UnknownFiles::Refuse);
  EXPECT_FALSE(failed.opened);
  EXPECT_TRUE(failed.notices.empty());
  EXPECT_EQ(map.files.count, 0u);
  EXPECT_EQ(scenario.ver, 0);
  EXPECT_EQ(gameChoices.openedVersion, 0) << "with no map open a save must be refused";

  // An archive opened as a bare scenario is read as a (meaningless) bare scenario.
  std::filesystem::path archive = dir / "m.scx";
  testsupport::writeStormArchive(archive, {{"staredit\\scenario.chk", chkImage(205, {})}}, false);
  ASSERT_TRUE(openWhole(archive.string(), MapKind::BareScenario, UnknownFiles::Refuse).opened);
  EXPECT_EQ(map.files.count, 1u);
  EXPECT_EQ(map.files.entries[0].size, std::filesystem::file_size(archive));
}

// Files no name reaches: the policy answers the question. Ask stops at it with nothing open, and
// asking again with the answer repeats the same notices up to the question, then goes on.
TEST_F(MapFiles, TheUnknownFilesPolicyAnswersTheQuestion) {
  std::filesystem::path path = dir / "map.scm";
  testsupport::writeStormArchive(path, {{"staredit\\scenario.chk", chkImage(59, {})}, {"sound\\secret.wav", Bytes(10, 1)}}, false);
  const std::string error =
      "One or more unknown files were found in the MPQ.\nPlease update your listfile in the Options window and try "
      "again.";

  const OpenOutcome asked = openWhole(path.string(), MapKind::Archive, UnknownFiles::Ask);
  EXPECT_FALSE(asked.opened);
  ASSERT_EQ(asked.mustAsk, QuestionId::DropUnknownFiles);
  ASSERT_EQ(asked.notices.size(), 2u);
  EXPECT_EQ(asked.notices[0].text, error);
  EXPECT_FALSE(asked.notices[0].question);
  const Notice& question = asked.notices[1];
  EXPECT_EQ(question.question, QuestionId::DropUnknownFiles);
  EXPECT_EQ(question.caption, "Unknown files");
  EXPECT_EQ(question.icon, MessageIcon::Warning);
  EXPECT_NE(question.text.find("1 file(s) of this map:\n  slot "), std::string::npos) << question.text;
  EXPECT_NE(question.text.find("\nOpen the map without them (they will not be saved)?"), std::string::npos);
  EXPECT_FALSE(map.archive) << "nothing stays open while the question waits";
  EXPECT_EQ(map.files.count, 0u);

  const OpenOutcome refused = openWhole(path.string(), MapKind::Archive, UnknownFiles::Refuse);
  EXPECT_FALSE(refused.opened);
  EXPECT_FALSE(refused.mustAsk);
  ASSERT_EQ(refused.notices.size(), 2u);
  EXPECT_EQ(refused.notices[1].text, question.text);
  EXPECT_FALSE(refused.notices[1].answer);
  EXPECT_EQ(refused.unknownFiles.size(), 1u) << "the caller can say which files kept the map closed";
  EXPECT_FALSE(map.archive);

  const OpenOutcome dropped = openWhole(path.string(), MapKind::Archive, UnknownFiles::Drop);
  EXPECT_TRUE(dropped.opened);
  EXPECT_FALSE(dropped.mustAsk);
  ASSERT_EQ(dropped.notices.size(), 2u);
  EXPECT_EQ(texts(dropped.notices), texts(asked.notices));
  EXPECT_TRUE(dropped.notices[1].answer);
  EXPECT_EQ(map.files.count, 1u);
  EXPECT_EQ(gameChoices.openedVersion, 59);
}

// --- Real maps ------------------------------------------------------------------------------------

bool endsWithWav(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ending = name.substr(name.size() - 4);
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ending == ".wav";
}

// Every shared map StormLib can list completely: the table holds each named file with exactly the
// bytes StormLib extracts, and the stored size StormLib reports.
TEST_F(MapFiles, RealMapsReadLikeStormLibReadsThem) {
  std::vector<std::filesystem::path> maps = testsupport::sharedMaps({".scm", ".scx"});
  if (maps.empty()) GTEST_SKIP() << testsupport::mapsMissingMessage();
  int opened = 0;
  int unreadable = 0;
  for (const std::filesystem::path& path : maps) {
    map = OpenMap{};
    map.path = path.string();
    if (!openArchive()) continue;  // protected maps with unnamed files are refused
    ++opened;
    HANDLE mpq = nullptr;
    if (!SFileOpenArchive(path.c_str(), 0, MPQ_OPEN_READ_ONLY, &mpq)) continue;
    for (const MapFile& f : map.files.entries) {
      HANDLE h = nullptr;
      if (!SFileOpenFileEx(mpq, f.name.c_str(), 0, &h)) {
        ADD_FAILURE() << path << ": StormLib cannot open " << f.name;
        continue;
      }
      Bytes bytes(SFileGetFileSize(h, nullptr));
      DWORD read = 0;
      bool ok = bytes.empty() || SFileReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
      SFileCloseFile(h);
      if (!ok || read != bytes.size()) continue;  // StormLib cannot read it either
      // Files our archive library cannot decode (a compression StarCraft does not use, for
      // one) stay in the table as unreadable and are never added: counted, not failed.
      if (f.unreadable) {
        ++unreadable;
        continue;
      }
      // The wave compression codes 16-bit samples; the last byte of an odd-sized sound is not
      // one, and decoders differ in what they put there. Everything else must be equal.
      Bytes ours = f.data;
      if (ours.size() == bytes.size() && ours.size() % 2 == 1 && endsWithWav(f.name)) {
        ours.back() = bytes.back();
      }
      if (ours != bytes) {
        std::size_t first = 0, differing = 0;
        for (std::size_t i = 0; i < std::min(ours.size(), bytes.size()); ++i)
          if (ours[i] != bytes[i] && differing++ == 0) first = i;
        ADD_FAILURE() << path << ": " << f.name << " differs from StormLib's bytes: sizes " << f.data.size() << " and "
                      << bytes.size() << ", " << differing << " bytes differ, the first at " << first;
      }
    }
    SFileCloseArchive(mpq);
    prepareMapFiles(map, settings);  // must not fail on any real scenario
    for (const MapFile& f : map.files.entries) {
      if (f.unreadable) {
        EXPECT_NE(f.saveFlags & kSaveDoNotAdd, 0u) << path << ": " << f.name;
      }
    }
  }
  EXPECT_GT(opened, 0);
  RecordProperty("unreadableFiles", unreadable);
}

}  // namespace
}  // namespace shrinko2
