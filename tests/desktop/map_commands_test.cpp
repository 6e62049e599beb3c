// The desktop program's open and save commands, run natively against a recording desktop: which
// dialogs they show, which boxes, in which order, owned by which window. The core they call says
// what it has to say in its outcome; these tests hold the commands to showing it as the program
// always has.
#include "ui/map_commands.h"

#include "gamedata/game_data.h"
#include "map/map_files.h"
#include "optimiser/detection.h"
#include "scenario/sample_scenario.h"
#include "scenario/scenario.h"
#include "settings/settings.h"
#include "support/recording_desktop.h"
#include "support/shared_data.h"
#include "support/stormlib/stormlib_files.h"

#include <StormLib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace shrinko2 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testsupport::RecordingDesktop;

// Compared as the whole message text, so the spelling must stay letter for letter what the program
// shows.
constexpr const char* kRefused = "Incompatable map, game type, and compatability.";
constexpr const char* kUnknownFilesError =
    "One or more unknown files were found in the MPQ.\nPlease update your listfile in the Options window and try "
    "again.";

// The sample scenario with its "VER " section saying `version`.
Bytes sampleOfVersion(std::uint16_t version) {
  // A section starts with its four-letter name and a four-byte size, so its body lies 8 bytes
  // after the name. The version goes in low byte first: 206 is 0x00CE and is stored as CE 00. The
  // section's size is left alone, since the two bytes overwrite two others.
  Bytes chk = makeSampleScenario();
  const auto at = std::search(chk.begin(), chk.end(), "VER ", "VER " + 4);
  EXPECT_NE(at, chk.end());
  const std::size_t body = static_cast<std::size_t>(at - chk.begin()) + 8;
  chk[body] = static_cast<std::uint8_t>(version & 0xFF);
  chk[body + 1] = static_cast<std::uint8_t>(version >> 8);
  return chk;
}


// Each test gets a fresh session, recorder and temporary folder, while the game data is shared by
// the whole suite. A test scripts the answers in `ui`, runs a command on `session`, then reads
// back from `ui` what was asked and shown.
class MapCommands : public testing::Test {
protected:
  // The object lives inside the function, so it is built on first use and outlives the single
  // fixtures.
  static GameData& gameData() {
    static GameData data;
    return data;
  }
  static void SetUpTestSuite() {
    // A static local runs its initialiser once, so the program file is read a single time even if
    // the suite is set up again in the same process. The result is kept, and a failed load fails
    // the later set-up too.
    static bool loaded = loadGameDataFrom(testsupport::cliPath(), gameData()).isOk();
    ASSERT_TRUE(loaded) << "the game data rides on the shrinko2 program";
  }
  // Opening and saving then leave StartDir alone, so a test that sets it can compare it with what
  // the dialogs were given. The test about remembered folders turns this on itself.
  void SetUp() override { settings.SaveLastDir = 0; }

  // Opens a bare scenario through the command and forgets what it asked and showed.
  void openBare(const Bytes& chk) {
    // Every call writes the same map.chk, so opening a second scenario in one test replaces the
    // first file.
    const fs::path path = dir / "map.chk";
    testsupport::writeFileBytes(path, chk);
    // Index 1 picks the raw scenario filter; with 0 the file would be read as an archive and the
    // open would fail.
    ui.openAnswers.push_back(OpenFileAnswer{path.string(), 1});
    ASSERT_TRUE(ui::openMapCommand(session)) << testing::PrintToString(ui.messageTexts());
    // Assigning to the same object keeps it the installed desktop while dropping its records and
    // unused scripted answers. Answers for the next command must therefore be queued after
    // openBare, not before it.
    ui = RecordingDesktop{};
  }

  // The three references below point into this session, so it must be declared before them.
  // Writing through them changes what the commands read.
  ui::Session session;
  Settings& settings = session.settings;
  GameChoices& gameChoices = session.choices.game;
  SaveOptions& saveOptions = session.choices.options;
  RecordingDesktop ui;
  // Declared after `ui`, so it is destroyed first and the recorder is uninstalled while it still
  // exists.
  ScopedDesktop installed{ui};
  testsupport::TempDir dir;
};

// --- Open -------------------------------------------------------------------------------------

TEST_F(MapCommands, OpenAsksWithBothFiltersAndTheStartFolderAndACancelKeepsTheOpenMap) {
  // With a map already open, the checks at the end can tell that a failed open leaves its path and
  // its single file in place.
  openBare(makeSampleScenario());
  const std::string opened = session.map->path;
  settings.StartDir = "/maps";
  EXPECT_FALSE(ui::openMapCommand(session));  // no scripted answer: cancelled
  ASSERT_EQ(ui.openRequests.size(), 1u);
  const OpenFileRequest& r = ui.openRequests[0];
  ASSERT_EQ(r.filters.size(), 2u);
  EXPECT_EQ(r.filters[0].description, "Starcraft Scenarios (*.scm;*.scx)");
  EXPECT_EQ(r.filters[0].pattern, "*.scm;*.scx");
  EXPECT_EQ(r.filters[1].description, "Raw Scenario (*.chk)");
  EXPECT_EQ(r.filters[1].pattern, "*.chk");
  EXPECT_EQ(r.initialFilter, 0);
  EXPECT_EQ(r.initialDir, "/maps");
  EXPECT_EQ(r.owner, DialogOwner::None);
  // Cancelling the open dialog does show a box, unlike cancelling the save dialog, which stays
  // silent.
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Could not open file!");
  EXPECT_EQ(ui.messages[0].caption, "Error");
  EXPECT_EQ(ui.messages[0].owner, DialogOwner::None);
  EXPECT_EQ(session.map->path, opened);
  EXPECT_EQ(session.map->files.count, 1u);
}

TEST_F(MapCommands, TheChosenFilterDecidesHowTheFileIsRead) {
  const fs::path path = dir / "m.chk";
  testsupport::writeFileBytes(path, makeSampleScenario());
  // Same file, two filters: the index in the answer picks the reader, not the .chk ending of the
  // name.
  ui.openAnswers.push_back(OpenFileAnswer{path.string(), 0});  // the archive filter: no archive
  EXPECT_FALSE(ui::openMapCommand(session));
  EXPECT_TRUE(ui.messages.empty()) << "the window says itself that it is no map archive";
  ui.openAnswers.push_back(OpenFileAnswer{path.string(), 1});
  EXPECT_TRUE(ui::openMapCommand(session));
  EXPECT_EQ(session.map->files.count, 1u);
}

// Files no name reaches: the error box, then the question, each once, unowned; the answer decides.
TEST_F(MapCommands, UnknownFilesAreToldThenAskedOnce) {
  const fs::path path = dir / "secret.scx";
  testsupport::writeStormArchive(path, {{"staredit\\scenario.chk", makeSampleScenario()}, {"secret\\data.bin", Bytes(5000, 7)}}, false);
  // Declining has to come first. No map is open yet, so an empty entry list shows that nothing was
  // opened; after a successful round the entries of that map would still be there.
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "open without them" : "do not open");
    ui = RecordingDesktop{};
    ui.openAnswers.push_back(OpenFileAnswer{path.string(), 0});
    ui.questionAnswers.push_back(drop);
    EXPECT_EQ(ui::openMapCommand(session), drop);
    EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{kUnknownFilesError});
    EXPECT_EQ(ui.messages[0].caption, "Error!");
    EXPECT_EQ(ui.messages[0].owner, DialogOwner::None);
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].id, QuestionId::DropUnknownFiles);
    EXPECT_EQ(ui.questions[0].caption, "Unknown files");
    EXPECT_EQ(ui.questions[0].owner, DialogOwner::None);
    // The size is that of secret\data.bin, built as 5000 bytes of value 7. The question must tell
    // how much would be lost.
    EXPECT_NE(ui.questions[0].text.find("5000 bytes"), std::string::npos) << ui.questions[0].text;
    // Declining leaves the list empty, while accepting opens the map with at least its scenario in
    // it.
    EXPECT_EQ(session.map->files.entries.empty(), !drop);
  }
}

// --- Save -------------------------------------------------------------------------------------

TEST_F(MapCommands, ACancelledSaveDialogWritesNothingWithoutAMessage) {
  openBare(makeSampleScenario());
  gameChoices.gameType = GameType::UseMapSettings;
  gameChoices.compatibility = Compatibility::BroodWar;
  settings.StartDir = "/maps";
  // No save answer is scripted, so the dialog counts as cancelled.
  const SaveOutcome out = ui::saveMapCommand(session, gameData());
  EXPECT_EQ(out.result, SaveResult::Cancelled);
  EXPECT_TRUE(ui.messages.empty());
  ASSERT_EQ(ui.saveRequests.size(), 1u);
  const SaveFileRequest& request = ui.saveRequests[0];
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].description, "Starcraft Scenarios (*.scm;*.scx)");
  EXPECT_EQ(request.filters[0].pattern, "*.scm;*.scx");
  EXPECT_EQ(request.initialDir, "/maps");
  EXPECT_EQ(request.owner, DialogOwner::MainWindow);
  // openBare left map.chk in the folder, so a count of 1 means that no output and no temporary
  // file was added.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1) << "the map alone";
}

// The folder of the map opened, and of the map saved, becomes the dialogs' start folder when the
// settings ask for it ("SaveLastDir"); otherwise the start folder stays.
TEST_F(MapCommands, OpenAndSaveRememberTheirFolderOnlyWhenAsked) {
  for (const bool remember : {true, false}) {
    SCOPED_TRACE(remember ? "remembered" : "kept");
    settings.SaveLastDir = remember ? 1 : 0;
    // Put back in each round, because the remembering round ends with StartDir on its output
    // folder.
    settings.StartDir = "keep";
    // Each round has folders of its own. Were out.scx already there in the second round, the save
    // would ask whether to replace it.
    const fs::path opened = dir / (remember ? "in-a" : "in-b");
    fs::create_directories(opened);
    testsupport::writeFileBytes(opened / "map.chk", makeSampleScenario());
    ui.openAnswers.push_back(OpenFileAnswer{(opened / "map.chk").string(), 1});
    ASSERT_TRUE(ui::openMapCommand(session));
    EXPECT_EQ(settings.StartDir, remember ? opened.string() : "keep");

    gameChoices.gameType = GameType::UseMapSettings;
    gameChoices.compatibility = Compatibility::BroodWar;
    const fs::path saved = dir / (remember ? "out-a" : "out-b");
    fs::create_directories(saved);
    ui.saveAnswers.push_back((saved / "out.scx").string());
    ASSERT_EQ(ui::saveMapCommand(session, gameData()).result, SaveResult::Saved);
    // In the remembering round StartDir moves twice, first to the folder opened from and now to
    // the one saved to, so the latest command wins.
    EXPECT_EQ(settings.StartDir, remember ? saved.string() : "keep");
    ui = RecordingDesktop{};
  }
}

// Where no build exists: the refusal box, then the question, before any path; declined, nothing
// more is asked or shown.
TEST_F(MapCommands, NoBuildShowsTheRefusalThenAsksBeforeThePath) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "declined");
    // Version 206 together with Compatibility::Both is the pair that has no build here. Reopening
    // in each round also clears the recorder, so it must come before the answers are queued.
    openBare(sampleOfVersion(206));
    gameChoices.gameType = GameType::UseMapSettings;
    gameChoices.compatibility = Compatibility::Both;
    ui.questionAnswers.push_back(keep);
    const fs::path out = dir / (keep ? "kept.scx" : "declined.scx");
    // Queued even in the declining round: the path is there for the taking, so zero save requests
    // and no file prove that the command stopped at the question.
    ui.saveAnswers.push_back(out.string());
    const SaveOutcome o = ui::saveMapCommand(session, gameData());
    EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{kRefused}) << "shown once, before the question";
    EXPECT_EQ(ui.messages[0].owner, DialogOwner::MainWindow);
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].id, QuestionId::KeepScenario);
    EXPECT_EQ(ui.questions[0].caption, "Keep the scenario?");
    EXPECT_EQ(ui.questions[0].owner, DialogOwner::MainWindow);
    EXPECT_EQ(ui.saveRequests.size(), keep ? 1u : 0u);
    EXPECT_EQ(o.result, keep ? SaveResult::Saved : SaveResult::Refused);
    EXPECT_EQ(fs::exists(out), keep);
  }
}

TEST_F(MapCommands, AnExistingTargetIsReplacedOnlyWhenTheUserSaysSo) {
  openBare(makeSampleScenario());
  gameChoices.gameType = GameType::UseMapSettings;
  gameChoices.compatibility = Compatibility::BroodWar;
  const fs::path out = dir / "out.scx";
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "kept");
    // Written afresh in each round, so the target exists before the save and its three bytes can
    // be recognised afterwards.
    testsupport::writeFileBytes(out, Bytes{'o', 'l', 'd'});
    ui = RecordingDesktop{};
    ui.saveAnswers.push_back(out.string());
    ui.questionAnswers.push_back(replace);
    const SaveOutcome o = ui::saveMapCommand(session, gameData());
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].id, QuestionId::ReplaceExisting);
    EXPECT_EQ(ui.questions[0].text, out.string() + " exists.\nDo you want to replace it?");
    EXPECT_EQ(ui.questions[0].caption, "Confirm Save As");
    EXPECT_EQ(ui.questions[0].owner, DialogOwner::MainWindow);
    // A declined replacement is reported as WriteFailed rather than Cancelled, so a caller can't
    // tell it from a real write error by the result alone.
    EXPECT_EQ(o.result, replace ? SaveResult::Saved : SaveResult::WriteFailed);
    // The bytes are still "old" exactly when the user declined; after a replacement they must
    // differ.
    EXPECT_EQ(testsupport::readFileBytes(out) == Bytes({'o', 'l', 'd'}), !replace);
    // Not replacing is the user's own choice: nothing to tell him.
    if (!replace) {
      EXPECT_TRUE(ui.messages.empty()) << testing::PrintToString(ui.messageTexts());
    }
  }
}

// The boxes of a save belong to the main window, but for the notes about single sounds, which are
// unowned (and captioned with the sound's name).
TEST_F(MapCommands, SaveBoxesAreOwnedByTheMainWindowButForSoundNotes) {
  const fs::path path = dir / "map.scx";
  // The sound is 3000 times the byte 0x5A, so it lacks the RIFF header a WAV starts with and the
  // save has something to note.
  testsupport::writeStormArchive(path, {{"staredit\\scenario.chk", makeSampleScenario()}, {"sound\\noise.wav", Bytes(3000, 0x5A)}},
               true);
  ui.openAnswers.push_back(OpenFileAnswer{path.string(), 0});
  ASSERT_TRUE(ui::openMapCommand(session)) << testing::PrintToString(ui.messageTexts());
  ui = RecordingDesktop{};
  gameChoices.gameType = GameType::UseMapSettings;
  gameChoices.compatibility = Compatibility::BroodWar;
  ui.saveAnswers.push_back((dir / "out.scx").string());
  const SaveOutcome o = ui::saveMapCommand(session, gameData());
  ASSERT_EQ(o.result, SaveResult::Saved) << testing::PrintToString(o.problems);
  ASSERT_FALSE(ui.messages.empty());
  // Remembers whether a sound note was seen at all. Without it the loop would also pass if the
  // note were missing and the other boxes had the right owner.
  bool soundNote = false;
  for (const Message& m : ui.messages) {
    SCOPED_TRACE(m.text);
    const bool aboutTheSound = m.caption == "sound\\noise.wav";
    soundNote = soundNote || aboutTheSound;
    EXPECT_EQ(m.owner, aboutTheSound ? DialogOwner::None : DialogOwner::MainWindow);
  }
  EXPECT_TRUE(soundNote) << "a sound that is no WAV gets a note";
}

}  // namespace
}  // namespace shrinko2
