#include "map/map_files.h"

#include "common/read_file.h"
#include "mpq/archive_file.h"
#include "mpq/listfile.h"
#include "mpq/reader.h"
#include "mpq/writer.h"

#include "optimiser/detection.h"
#include "scenario/chk_reader.h"
#include "scenario/section_sizes.h"
#include "scenario/scenario.h"
#include "scenario/trigger.h"
#include "settings/settings.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace shrinko2 {

OpenMap::OpenMap(OpenMap&& other) noexcept
    : path(std::move(other.path)),
      files(std::move(other.files)),
      archive(std::exchange(other.archive, std::nullopt)),
      bareScenarioBytes(std::move(other.bareScenarioBytes)),
      totalSize(other.totalSize),
      unknownFiles(std::move(other.unknownFiles)),
      eudTriggers(other.eudTriggers),
      scenario(std::move(other.scenario)) {}

OpenMap& OpenMap::operator=(OpenMap&& other) noexcept {
  if (this == &other) return *this;
  path = std::move(other.path);
  files = std::move(other.files);
  archive = std::exchange(other.archive, std::nullopt);
  bareScenarioBytes = std::move(other.bareScenarioBytes);
  totalSize = other.totalSize;
  unknownFiles = std::move(other.unknownFiles);
  eudTriggers = other.eudTriggers;
  scenario = std::move(other.scenario);
  return *this;
}

namespace {

// Paths saved in the settings are cut to what a 260-character buffer holds.
constexpr std::size_t kMaxPathChars = 259;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The ending tests look at the last four characters; a shorter name never matches.
bool endsWithNoCase(std::string_view name, std::string_view ending) {
  return name.size() >= ending.size() && equalsNoCase(name.substr(name.size() - ending.size()), ending);
}

void setTableFromEntries(OpenMap& map) { map.files.count = static_cast<std::uint32_t>(map.files.entries.size()); }

// Reads `size` bytes of `name` from the map archive (with no size given, the file's own size as
// the archive lists it).
std::optional<std::vector<std::uint8_t>> readFromMap(const OpenMap& map, const std::string& name, std::optional<std::uint32_t> wanted) {
  if (!map.archive) return std::nullopt;
  return mpq::readFileWhole(*map.archive, name, kMaxMapFileSize, wanted);
}

// The question asked when files are left unnamed: which they are, and what opening without them means.
std::string unknownFilesText(const OpenMap& map, bool scenarioRead) {
  std::string text = "No listfile, special name or string of the scenario names " +
                     std::to_string(map.unknownFiles.size()) + " file(s) of this map:";
  for (const UnknownFile& f : map.unknownFiles)
    text += "\n  slot " + std::to_string(f.slot) + ": " + std::to_string(f.size) + " bytes (" +
            std::to_string(f.storedSize) + " stored)";
  text += scenarioRead ? "\nNo trigger or briefing can play them: every sound the scenario plays is named by one of "
                         "its strings."
                       : "\nThe map's scenario could not be read, so whether a trigger plays them is not known.";
  text += "\nOpen the map without them (they will not be saved)?";
  return text;
}

// --- Sound references --------------------------------------------------------------------------

// What makes a trigger or briefing record count: one enabled condition of an accepted type, one
// enabled action of an accepted type, and a player, all-players or force slot that runs it.
struct RecordTest {
  bool (*condition)(std::uint8_t type);
  bool (*action)(std::uint8_t type);
  bool (*soundAction)(std::uint8_t type);  // actions whose sound string is counted
};

// Triggers: conditions up to 22 (an empty slot, type 0, passes), actions 1-59; transmissions (7)
// and play-sound actions (8) play sounds.
const RecordTest kTriggerTest{
    [](std::uint8_t t) { return t <= 22; },
    [](std::uint8_t t) { return t >= 1 && t <= 59; },
    [](std::uint8_t t) { return t == 7 || t == 8; },
};

// Briefings: the briefing condition (13), actions 1-9; play sound (2) and transmission (8).
const RecordTest kBriefingTest{
    [](std::uint8_t t) { return t == 13; },
    [](std::uint8_t t) { return t >= 1 && t <= 9; },
    [](std::uint8_t t) { return t == 2 || t == 8; },
};

bool runsForSomePlayer(const TriggerRecord& record) {
  for (int p = 0; p < 8; ++p)  // players 1-8
    if (record.players[p]) return true;
  for (int p = 17; p <= 21; ++p)  // all players, forces 1-4
    if (record.players[p]) return true;
  return false;
}

bool counts(const TriggerRecord& record, const RecordTest& test) {
  bool condition = false, action = false;
  for (const TriggerCondition& c : record.conditions) condition |= c.enabled() && test.condition(c.type);
  for (const TriggerAction& a : record.actions) action |= a.enabled() && test.action(a.type);
  return condition && action && runsForSomePlayer(record);
}

// For each record of `section` that counts, every sound action (enabled or not) adds one to the
// reference count of the table entry its sound string names.
void countSoundRefs(OpenMap& map, const std::vector<std::uint8_t>& section, std::int32_t recordCount, const RecordTest& test,
                    const std::vector<std::optional<std::size_t>>& entryOfString,
                    std::uint32_t MapFile::*refs) {
  const std::size_t records =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(recordCount, 0)), section.size() / sizeof(TriggerRecord));
  for (std::size_t r = 0; r < records; ++r) {
    TriggerRecord record;
    std::memcpy(&record, section.data() + r * sizeof(TriggerRecord), sizeof record);
    if (!counts(record, test)) continue;
    for (const TriggerAction& a : record.actions) {
      if (!test.soundAction(a.type) || a.sound == 0) continue;
      // A sound string number outside the table counts nothing.
      if (a.sound >= entryOfString.size() || !entryOfString[a.sound]) continue;
      ++(map.files.entries[*entryOfString[a.sound]].*refs);
    }
  }
}

// Step 2 of the preparation: which table entry each string names (the first one whose name is
// the string by the archive's rule: letter case ignored, '/' the same as '\\', as the game finds
// the file), the reference counts, and the sounds nothing plays.
//
// Every file but a scenario is counted. A ".wav" that a string names and nothing plays is not
// added; a file of another kind that a trigger or briefing plays (remastered maps play ".ogg"
// files) becomes a sound: added, never converted, and compressed without loss since the wave
// codecs apply to PCM only. In a map with EUD triggers nothing is dropped: such triggers can
// change which string an action plays.
void countSoundReferences(OpenMap& map, const Settings& settings) {
  std::unordered_map<std::string, std::size_t> firstEntry;
  for (std::size_t i = 0; i < map.files.entries.size(); ++i) firstEntry.emplace(archiveKey(map.files.entries[i].name), i);

  const StringTable& str = map.scenario.str;
  std::vector<std::optional<std::size_t>> entryOfString(static_cast<std::size_t>(str.count) + 1);
  for (std::size_t s = 1; s <= str.count && s - 1 < str.strings.size(); ++s) {
    const std::optional<std::string>& text = str.strings[s - 1];
    if (!text) continue;  // a missing string matches no entry
    auto it = firstEntry.find(archiveKey(*text));
    if (it != firstEntry.end() && !(map.files.entries[it->second].saveFlags & kSaveScenario))
      entryOfString[s] = it->second;
  }

  countSoundRefs(map, map.scenario.trig, map.scenario.trigCount, kTriggerTest, entryOfString, &MapFile::trigRefs);
  countSoundRefs(map, map.scenario.mbrf, map.scenario.mbrfCount, kBriefingTest, entryOfString, &MapFile::mbrfRefs);

  const bool eud = map.eudTriggers || hasEudTriggers(map.scenario);
  for (const std::optional<std::size_t>& entry : entryOfString) {
    if (!entry) continue;
    MapFile& file = map.files.entries[*entry];
    const bool played = file.trigRefs != 0 || file.mbrfRefs != 0;
    if (!(file.saveFlags & kSaveSound)) {
      // In a map with EUD triggers any string may be played: a file one names is kept as a sound.
      if ((played || eud) && (!file.unreadable || file.storedForm)) {
        file.saveFlags = soundChoiceFlags(settings.wav);
        file.waveConvert = kWaveKeep;
      }
    } else if (!played && !eud) {
      file.saveFlags = kSaveDoNotAdd | kSaveSound;
      file.waveConvert = kWaveKeep;
    }
  }
}

// Sections of the game that the reader skips; any size may be theirs.
bool isSkippedGameSection(const std::array<std::uint8_t, 4>& id) {
  static constexpr const char* kIds[] = {"TYPE", "IVER", "IVE2", "IOWN", "ISOM", "TILE", "DD2 ", "UPUS", "SWNM"};
  return std::any_of(std::begin(kIds), std::end(kIds), [&](const char* k) { return std::memcmp(id.data(), k, 4) == 0; });
}

// The section of a scenario's walk that was cut off by the end of the file, if one was. Only the
// last section can run past the end: the walk ends with it. Protected maps end with a section the
// game never reads (an unknown id, or a known one whose declared size no such section has, such as
// a "WAV " of 16 KB) that claims megabytes: nothing of the map is cut there, so only a section of
// the game whose declared size is one it can have counts.
std::optional<MapFile::Cut> cutOf(const std::vector<SectionReport>& walk) {
  for (const SectionReport& section : walk) {
    if (!section.clipped || !(declaredSizeFits(section) || isSkippedGameSection(section.id))) continue;
    MapFile::Cut cut;
    cut.id = printableName(std::string_view(reinterpret_cast<const char*>(section.id.data()),
                                            static_cast<std::size_t>(std::clamp(section.idLength, 0, 4))));
    cut.offset = section.offset;
    cut.declared = section.declaredSize;
    cut.present = section.bodySize;
    return cut;
  }
  return std::nullopt;
}

}  // namespace

bool isWaveName(std::string_view name) { return endsWithNoCase(name, ".wav"); }

// Maps picked on Windows use backslashes; the command line on other systems passes forward
// slashes, so both count.
std::string folderOf(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/");
  std::string folder = cut == std::string::npos ? std::string{} : path.substr(0, cut);
  if (folder.size() > kMaxPathChars) folder.resize(kMaxPathChars);
  return folder;
}

std::vector<std::string> scenarioStringNames(const Scenario& scenario) {
  std::vector<std::string> names;
  for (const std::optional<std::string>& text : scenario.str.strings)
    if (text && !text->empty() && text->size() < 260) names.push_back(*text);
  return names;
}

std::uint32_t fileChoiceFlags(std::int32_t value) {
  switch (value) {
    case 0: return kSaveDoNotAdd;
    case 1: return 0;
    case 2: return kSaveType1;
    case 3: return kSaveType2;
    // A value the settings cannot mean (hand-edited): store the file uncompressed, which keeps
    // it in the map and is always valid, rather than guess a compression or drop it.
    default: return 0;
  }
}

std::uint32_t soundChoiceFlags(std::int32_t value) {
  switch (value) {
    case 0: return kSaveDoNotAdd | kSaveSound;
    case 1: return kSaveSound;
    case 2: return kSaveSound | 3;  // "Low"
    case 3: return kSaveSound | 1;  // "Medium"
    case 4: return kSaveSound | 2;  // "High"
    default: return kSaveSound;     // as for files: stored uncompressed
  }
}

OpenOutcome openMapArchive(OpenMap& map, const std::string& listfiles, UnknownFiles unknown) {
  OpenOutcome outcome;
  std::string error;
  std::optional<mpq::Archive> archive = mpq::openArchiveFile(map.path, kMaxMapFileSize, error);
  if (!archive) return outcome;
  map.archive = std::move(archive);

  // When unnamed files keep the map closed, the archive goes again: nothing of the map stays in
  // memory while the question waits.
  map.unknownFiles.clear();
  const std::vector<std::string> listfilePaths = mpq::splitLines(listfiles);
  std::vector<mpq::ListedSlot> slots = mpq::listArchive(*map.archive, {}, listfilePaths);
  const auto hasUnnamed = [&] {
    return std::any_of(slots.begin(), slots.end(),
                       [](const mpq::ListedSlot& s) { return s.status == mpq::SlotStatus::unnamed; });
  };
  // Every sound a trigger plays is named by a string of the scenario, so the strings name what a
  // listfile may not: each is tried as a name.
  bool scenarioRead = false;
  if (hasUnnamed()) {
    if (std::optional<std::vector<std::uint8_t>> chk = readFromMap(map, kScenarioFileName, std::nullopt)) {
      readScenario(map.scenario, *chk);
      scenarioRead = true;
      const std::vector<std::string> names = scenarioStringNames(map.scenario);
      map.scenario = Scenario{};
      slots = mpq::listArchive(*map.archive, names, listfilePaths);
    }
  }

  const auto isNamed = [](const mpq::ListedSlot& s) { return s.status == mpq::SlotStatus::named; };
  const std::size_t named = static_cast<std::size_t>(std::count_if(slots.begin(), slots.end(), isNamed));
  for (std::uint32_t i = 0; i < slots.size(); ++i)
    if (slots[i].status == mpq::SlotStatus::unnamed) {
      const mpq::BlockEntry& block = slots[i].info.block;
      map.unknownFiles.push_back({i, block.fileSize, block.storedSize, block.flags});
    }
  if (!map.unknownFiles.empty()) {
    outcome.notices.push_back(notice(
        "One or more unknown files were found in the MPQ.\nPlease update your listfile in the Options window and try "
        "again.",
        "Error!"));
    Notice question{unknownFilesText(map, scenarioRead), "Unknown files", MessageIcon::Warning,
                    QuestionId::DropUnknownFiles, unknown == UnknownFiles::Drop};
    outcome.notices.push_back(std::move(question));
    if (unknown == UnknownFiles::Ask) outcome.mustAsk = QuestionId::DropUnknownFiles;
    if (unknown != UnknownFiles::Drop) {
      map.archive.reset();
      return outcome;
    }
  }

  map.files.entries.reserve(named);
  std::string unreadable, keptStored;
  // Several slots may name one block, which the archive decodes once, but the table holds a copy
  // of it for each name: in all, the table holds no more than reading the archive may decode (see
  // decodeBudgetFor), and a file that would take it past that is unreadable. Real maps come
  // nowhere near it; an archive naming one large block a thousand times would otherwise ask for a
  // thousand copies.
  const std::uint64_t tableBudget = mpq::decodeBudgetFor(mpq::archiveFileSize(*map.archive));
  std::uint64_t held = 0;
  for (const mpq::ListedSlot& slot : slots) {
    if (!isNamed(slot)) continue;
    MapFile file;
    file.name = slot.name;
    file.size = slot.info.block.fileSize;
    file.storedSize = slot.info.block.storedSize;
    std::optional<std::vector<std::uint8_t>> bytes;
    if (held + file.size <= tableBudget) bytes = readFromMap(map, file.name, file.size);
    if (bytes) {
      file.data = std::move(*bytes);
      held += file.data.size();
    } else {
      file.unreadable = true;
      // A file whose data cannot be decoded (a codec this program does not know, a damaged
      // sector, or a copy past the table's budget) goes into the new map as the map stores it;
      // its stored bytes count against the table's budget like a decoded copy.
      std::optional<mpq::StoredFile> stored = storedFormInMap(map, file.name, file.size);
      if (stored && held + stored->storedSize() <= tableBudget) {
        held += stored->storedSize();
        file.storedForm = std::move(stored);
        keptStored += "\n" + printableName(file.name);
      } else {
        // A file the archive cannot deliver at all cannot be written either: it stays in the
        // table, so the user sees it, but is never added. Saying so keeps the loss from being
        // silent.
        unreadable += "\n" + printableName(file.name);
      }
    }
    map.files.entries.push_back(std::move(file));
  }
  setTableFromEntries(map);
  map.totalSize = mpq::archiveFileSize(*map.archive);
  if (!unreadable.empty())
    outcome.notices.push_back(notice("These files of the map could not be read and will not be saved:" + unreadable,
                                     "Warning!", MessageIcon::Warning));
  if (!keptStored.empty())
    outcome.notices.push_back(
        notice("These files of the map could not be read and are saved as the map stores them:" + keptStored,
               "Warning!", MessageIcon::Warning));
  outcome.opened = true;
  return outcome;
}

OpenOutcome openBareScenario(OpenMap& map) {
  OpenOutcome outcome;
  Result<std::vector<std::uint8_t>> bytes = readWholeFile(map.path, kMaxMapFileSize);
  if (!bytes) {
    outcome.notices.push_back(notice("Could not open file!", "Error"));
    return outcome;
  }
  MapFile file;
  file.name = kScenarioFileName;
  file.size = static_cast<std::uint32_t>(bytes->size());
  file.storedSize = file.size;
  file.data = *bytes;
  map.bareScenarioBytes = std::move(bytes).value();
  map.files.entries.push_back(std::move(file));
  setTableFromEntries(map);
  map.totalSize = map.files.entries[0].size;
  outcome.opened = true;
  return outcome;
}

std::string archiveKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = c == '/' ? '\\' : lower(c);
  return key;
}

std::string printableName(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      text += c;
      continue;
    }
    switch (c) {
      case '\t': text += "\\t"; break;
      case '\n': text += "\\n"; break;
      case '\r': text += "\\r"; break;
      default: {
        static constexpr char kHex[] = "0123456789ABCDEF";
        text += "\\x";
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
      }
    }
  }
  return text;
}

Status refusedChoice(const MapFile& file, std::uint32_t saveFlags) {
  const bool scenarioFile = (file.saveFlags & kSaveScenario) && !(file.saveFlags & kSaveSound);
  if (scenarioFile && (saveFlags & kSaveDoNotAdd))
    return fail("The scenario " + printableName(file.name) +
                " cannot be left out: a map without its scenario does not load.");
  return Status::ok();
}

std::string cutWarning(const MapFile& file) {
  if (!file.cut) return {};
  const MapFile::Cut& cut = *file.cut;
  return "The scenario " + printableName(file.name) + " is cut off: its last section \"" + cut.id + "\" at offset " +
         std::to_string(cut.offset) + " declares " + std::to_string(cut.declared) + " bytes, but the file holds " +
         std::to_string(cut.present) + " of them (" + std::to_string(cut.declared - cut.present) +
         " missing). The map is saved with what the file holds; what the cut took is lost.";
}

void prepareMapFiles(OpenMap& map, const Settings& settings) {
  // A map without a scenario file must not inherit the previous map's scenario: start empty.
  map.scenario = Scenario{};
  map.eudTriggers = false;

  // The game reads the scenario from "staredit\scenario.chk" and from nowhere else. Where the
  // archive holds that file, another ".chk" beside it (a protected map's empty or false copy) is
  // not the scenario: it is kept as any other file, and the map is read and rebuilt from the
  // game's file. Without that file, every ".chk" is a scenario and the last one read wins.
  const std::string gameScenario = archiveKey(kScenarioFileName);
  const auto isGameScenario = [&](const MapFile& file) { return archiveKey(file.name) == gameScenario; };
  const bool hasGameScenario = std::any_of(map.files.entries.begin(), map.files.entries.end(), isGameScenario);

  for (MapFile& file : map.files.entries) {
    file.waveConvert = kWaveKeep;
    if (isWaveName(file.name)) {
      file.saveFlags = soundChoiceFlags(settings.wav);
      // "wavcomp" is a flag: any value but 0 converts.
      file.waveConvert = settings.wavcomp ? kWaveConvert : kWaveKeep;
      file.mbrfRefs = file.trigRefs = 0;
    } else if (endsWithNoCase(file.name, ".chk") && (!hasGameScenario || isGameScenario(file))) {
      file.saveFlags = fileChoiceFlags(settings.chk) | kSaveScenario;
      // Every parse starts with a reset, so the last scenario file in the table wins.
      std::vector<SectionReport> walk;
      readScenario(map.scenario, file.data, &walk);
      file.missingSections = missingRequiredSections(walk);
      file.cut = cutOf(walk);
      map.eudTriggers = map.eudTriggers || hasEudTriggers(file.data, walk);
    } else if (equalsNoCase(file.name, "(listfile)")) {
      // The Options window shows the "listfile" setting as "(listfile)" and "other" as "Other
      // File"; each is applied to the files it is shown for.
      file.saveFlags = fileChoiceFlags(settings.listfile);
    } else {
      file.saveFlags = fileChoiceFlags(settings.other);
    }
    // An unreadable file is added only in its stored form, and never as the scenario (which is
    // read, not carried).
    if (file.unreadable && (!file.storedForm || (file.saveFlags & kSaveScenario))) file.saveFlags |= kSaveDoNotAdd;
  }

  countSoundReferences(map, settings);
}

std::optional<mpq::StoredFile> storedFormInMap(const OpenMap& map, const std::string& name, std::uint32_t size) {
  if (!map.archive) return std::nullopt;
  std::string error;
  std::optional<mpq::StoredFile> stored = map.archive->readStored(name, error);
  if (!stored || stored->sectorSize != mpq::kWrittenSectorSize || stored->fileSize != size) return std::nullopt;
  return stored;
}

Status readMapFileAgain(const OpenMap& map, MapFile& file) {
  const Failure unread = fail("Could not read " + file.name + " from the map again.");
  if (map.archive) {
    std::optional<std::vector<std::uint8_t>> bytes = readFromMap(map, file.name, file.size);
    if (!bytes) return unread;
    file.data = std::move(*bytes);
    return Status::ok();
  }
  // A bare scenario: its one file is the scenario as read at opening.
  if (map.bareScenarioBytes && file.name == kScenarioFileName) {
    file.data = *map.bareScenarioBytes;
    file.size = static_cast<std::uint32_t>(file.data.size());
    return Status::ok();
  }
  return unread;
}

OpenOutcome openMap(const std::string& path, MapKind how, UnknownFiles unknown, const Settings& settings,
                    Choices& choices) {
  choices.game.openedVersion = 0;
  OpenMap map;
  map.path = path;

  // How the file is read is the caller's choice (the filter the user picked), not its name.
  OpenOutcome outcome =
      how == MapKind::Archive ? openMapArchive(map, settings.listfileString, unknown) : openBareScenario(map);
  outcome.unknownFiles = map.unknownFiles;
  if (!outcome.opened) return outcome;
  prepareMapFiles(map, settings);
  detectGameType(map.scenario, choices.game, settings.AutoDetect != 0);
  choices.game.eudTriggers = choices.game.eudTriggers || map.eudTriggers;
  outcome.map = std::move(map);
  return outcome;
}

}  // namespace shrinko2
