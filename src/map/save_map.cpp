#include "map/save_map.h"

#include "common/utf8_path.h"

#include "gamedata/game_data.h"
#include "map/map_files.h"
#include "mpq/archive_file.h"
#include "mpq/reader.h"
#include "mpq/writer.h"
#include "optimiser/build_mode.h"
#include "optimiser/custom_builder.h"
#include "optimiser/detection.h"
#include "optimiser/melee_builder.h"
#include "scenario/chk_reader.h"
#include "scenario/chk_writer.h"
#include "scenario/output_sections.h"
#include "scenario/scenario.h"
#include "scenario/trigger.h"
#include "sound/wav.h"
#include "common/safe_write.h"
#include "map/stats_report.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <span>
#include <system_error>
#include <unordered_set>

namespace shrinko2 {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRefusedText = "Incompatable map, game type, and compatability.";
constexpr const char* kSameFileText = "As a safety precaution, you cannot overwrite the original file.";
constexpr const char* kNoChannelsText =
    "Debug: Invalid WAV or Error During Reading -- Could not get nChannels\ngetWAVChannels";
constexpr const char* kNotConvertedText = "Debug: Invalid WAV or Error During Reading -- Did not compress\ncompWAV";
constexpr const char* kEudText =
    "This map's triggers read or write the game's memory (an EUD map). A rebuild would move and shrink the "
    "scenario data they point at, so the scenario is kept as it is; everything else is shrunk.";
constexpr const char* kKeepScenarioQuestion =
    "No rebuild exists for this game type and compatibility. Keep the scenario as it is (its triggers and "
    "everything else unchanged) and shrink only the other files?";

constexpr std::uint8_t kAddType = 8;              // implode, for the flag 0x200 adds
constexpr std::uint8_t kWaveMono = 0x41;          // ADPCM mono + Huffman
constexpr std::uint8_t kWaveStereo = 0x81;        // ADPCM stereo + Huffman
constexpr std::uint32_t kCompressFlag = 0x200;
constexpr const char* kListfileName = "(listfile)";

bool isSound(const MapFile& file) { return (file.saveFlags & kSaveSound) != 0; }
bool isScenarioFile(const MapFile& file) { return !isSound(file) && (file.saveFlags & kSaveScenario) != 0; }
bool added(const MapFile& file) { return (file.saveFlags & kSaveDoNotAdd) == 0; }

void failSave(SaveOutcome& outcome, SaveResult result, const std::string& text) {
  outcome.result = result;
  outcome.problems.push_back(text);
  outcome.notices.push_back(notice(text, "Error!", MessageIcon::Error));
}

// Steps 1-2: the location references the custom modes are chosen by are those of the map as
// opened: builds work on their own copies, so the map's scenario is still its own.
void markLocationsForChoice(OpenMap& map, const Choices& choices) {
  if (choices.game.gameType != GameType::UseMapSettings) return;
  if (map.scenario.locationRefCount == 0) markLocationRefs(map.scenario);
}

// Builds the scenario file with this save's mode. A build always starts from the file's own
// bytes as read from the map (read again when an earlier build replaced them), parsed into a
// Scenario of its own that the build reduces.
bool buildScenarioFile(const OpenMap& map, const Choices& choices, MapFile& file, BuildMode mode, std::uint32_t key,
                       const GameData& data, SaveOutcome& outcome) {
  if (file.builtWith != 0) {
    if (Status read = readMapFileAgain(map, file); !read) {
      failSave(outcome, SaveResult::ReadFailed, read.message());
      return false;
    }
    file.builtWith = 0;
  }
  Scenario scenario;
  readScenario(scenario, file.data);
  if (isCustomBuildMode(mode) && scenario.locationRefCount == 0) markLocationRefs(scenario);

  ChkImage image;
  image.bytes.resize(estimateBuildSize(mode, scenario));
  const std::int32_t written =
      isCustomBuildMode(mode) ? buildCustomScenario(scenario, image, mode, data, choices.options)
                              : buildMeleeScenario(scenario, image, mode, data, choices.options);
  if (written < 0 || image.overflow || static_cast<std::size_t>(written) > image.bytes.size()) {
    // The file keeps the bytes as read (key 0), so the next save builds again from them.
    failSave(outcome, SaveResult::BuildFailed,
         "The scenario " + file.name + " could not be rebuilt" +
             (image.stringTableTooLarge ? " (its string table is too large)" : "") + "; nothing was written.");
    return false;
  }
  image.bytes.resize(static_cast<std::size_t>(written));
  file.data = std::move(image.bytes);
  file.newSize = static_cast<std::uint32_t>(written);
  file.builtWith = key;
  return true;
}

// The file's own bytes as the map holds them: read again when an earlier save built or converted
// them. False (with the outcome set) when the map cannot deliver them.
bool restoreOwnBytes(const OpenMap& map, MapFile& file, SaveOutcome& outcome) {
  if (file.builtWith != 0 || file.soundState == SoundState::Converted) {
    if (Status read = readMapFileAgain(map, file); !read) {
      failSave(outcome, SaveResult::ReadFailed, read.message());
      return false;
    }
    file.builtWith = 0;
    file.soundState = SoundState::AsRead;
  }
  file.newSize = static_cast<std::uint32_t>(file.data.size());
  return true;
}

// The scenario written byte for byte: the bytes as read from the map.
bool keepScenarioFile(const OpenMap& map, MapFile& file, SaveOutcome& outcome) {
  return restoreOwnBytes(map, file, outcome);
}

// A note about one sound, captioned with its name.
void soundMessage(const MapFile& file, const char* text, SaveOutcome& outcome) {
  outcome.notices.push_back(notice(text, file.name));
}

// A sound kept as it is: read it again when an earlier save converted it, then inspect it.
bool keepSound(const OpenMap& map, MapFile& file, SaveOutcome& outcome) {
  if (file.soundState == SoundState::Inspected) return true;
  if (!restoreOwnBytes(map, file, outcome)) return false;
  const std::uint16_t channels = getWAVChannels(file.data);
  file.soundState = SoundState::Inspected;
  file.channels = channels;
  // A sound of another kind (an ".ogg" a trigger plays) has no channel count to find.
  if (channels == 0 && isWaveName(file.name)) soundMessage(file, kNoChannelsText, outcome);
  return true;
}

// A sound to convert: convert the bytes as read (a failed conversion is tried again next time).
void convertSound(MapFile& file, SaveOutcome& outcome) {
  if (file.soundState == SoundState::Converted) return;
  std::optional<std::vector<std::uint8_t>> converted = compWAV(file.data);
  if (converted) {
    // The converter writes a plain header whose RIFF size is the data length less 8.
    file.data = std::move(*converted);
    file.newSize = static_cast<std::uint32_t>(file.data.size());
    file.soundState = SoundState::Converted;
  } else {
    soundMessage(file, kNotConvertedText, outcome);
    file.soundState = SoundState::Inspected;
    file.channels = 0;
    file.newSize = static_cast<std::uint32_t>(file.data.size());
  }
}

// Step 7 for every file; false when the save must stop (nothing has been written yet).
bool prepareFiles(OpenMap& map, const Choices& choices, BuildMode mode, std::uint32_t key, bool keepScenario,
                  const GameData& data, std::uint32_t& filesToAdd, SaveOutcome& outcome) {
  filesToAdd = 0;
  for (MapFile& file : map.files.entries) {
    if (!added(file)) continue;
    ++filesToAdd;
    if (file.storedForm) {
      // Not decoded: it goes in as the map stores it, with nothing to build or convert.
      file.newSize = file.size;
    } else if (isSound(file)) {
      if (file.waveConvert == kWaveKeep || !isWaveName(file.name)) {
        if (!keepSound(map, file, outcome)) return false;
      } else {
        convertSound(file, outcome);
      }
    } else if (isScenarioFile(file)) {
      if (keepScenario) {
        if (!keepScenarioFile(map, file, outcome)) return false;
      } else if (file.builtWith != key && !buildScenarioFile(map, choices, file, mode, key, data, outcome)) {
        return false;
      }
    } else {
      file.newSize = static_cast<std::uint32_t>(file.data.size());
    }
  }
  return true;
}

// How a file is stored: the add its choices give (flags, compression types, level; the save adds
// its threads and the earlier stored form), and whether the result is wave-compressed (16-bit PCM
// under a lossy codec).
struct Encoding {
  mpq::AddOptions add;
  bool lossy = false;
};

// An add of `flags` with compression `types` at ADPCM `level`.
mpq::AddOptions addOptions(std::uint32_t flags, std::uint8_t types, int level = 0) {
  mpq::AddOptions add;
  add.flags = flags;
  add.types = types;
  add.level = level;
  return add;
}

Encoding encodingOf(const MapFile& file, std::span<const std::uint8_t> data) {
  if (!isSound(file)) return {addOptions(file.saveFlags & kSaveFileCompressionMask, kAddType), false};
  const std::uint32_t level = file.saveFlags & kSaveSoundLevelMask;
  if (level == 0) return {addOptions(0, kAddType), false};
  const int codecLevel = static_cast<int>(level) - 1;
  // A sound that is no WAV (an ".ogg" a trigger plays) is imploded: the wave codecs are for PCM.
  if (!isWaveName(file.name)) return {addOptions(kCompressFlag, kAddType), false};
  const bool lossy = mpq::isPcm16Wave(data);
  // A converted sound is mono; a sound as read has the channels its inspection found.
  const int channels = file.soundState == SoundState::Converted ? 1
                       : file.soundState == SoundState::Inspected ? file.channels
                                                                  : 0;
  // Two channels, or a count not known: the wave add, type 0x81.
  const std::uint8_t types = channels == 1 ? kWaveMono : kWaveStereo;
  return {addOptions(kCompressFlag, types, codecLevel), lossy};
}

// The stored form of `data` under `add`; none when it cannot be encoded.
std::optional<mpq::StoredFile> encode(std::span<const std::uint8_t> data, const mpq::AddOptions& add) {
  std::string error;
  return mpq::encodeFile(data, add, error);
}

// The stored form `file` goes into the new archive with. The file as the map stored it wins
// whenever storing it anew is not smaller: the map never grows by a save, and a sound is not coded
// a second time. Its bytes are then the map's own again, so a rebuilt scenario or a converted
// sound gives way to the file as read (unless the rebuild is forced). Within a sound, each sector
// is carried over on its own where it holds the same samples and is not larger.
std::optional<mpq::StoredFile> storedFormFor(const OpenMap& map, MapFile& file, const SaveOverrides& overrides, bool& lossy,
                                             SaveOutcome& outcome) {
  file.carriedOver = false;
  if (file.storedForm) {
    file.carriedOver = true;
    lossy = false;
    return file.storedForm;
  }
  const std::span<const std::uint8_t> data(file.data.data(), std::min<std::size_t>(file.newSize, file.data.size()));
  Encoding how = encodingOf(file, data);
  // The file as the map stores it, when it can go into the new archive as it is; none for a file
  // the user chose a compression for, and for a bare scenario (no archive).
  std::optional<mpq::StoredFile> old =
      file.explicitChoice ? std::nullopt : storedFormInMap(map, file.name, file.size);
  how.add.threads = overrides.sectorThreads;
  how.add.previous = old ? &*old : nullptr;
  std::optional<mpq::StoredFile> fresh = encode(data, how.add);
  if (!fresh) return std::nullopt;
  lossy = how.lossy;
  const bool rebuilt = isScenarioFile(file) && file.builtWith != 0;
  const bool changed = rebuilt || (isSound(file) && file.soundState == SoundState::Converted);
  if (!old || old->storedSize() > fresh->storedSize() || (rebuilt && overrides.forceRebuild)) return fresh;
  if (changed) {
    if (!readMapFileAgain(map, file).isOk()) return fresh;  // the new form is still right for the data held
    file.newSize = static_cast<std::uint32_t>(file.data.size());
    if (isScenarioFile(file)) {
      file.builtWith = 0;
      if (outcome.scenarioKept == ScenarioKept::No) outcome.scenarioKept = ScenarioKept::NotSmaller;
    } else {
      file.soundState = SoundState::Inspected;
      file.channels = getWAVChannels(file.data);
    }
  }
  file.carriedOver = true;
  lossy = false;  // the carried sectors decode to exactly the bytes read from the map
  return old;
}

}  // namespace

std::vector<std::string> checkWrittenArchive(const std::string& path, const std::vector<WrittenFile>& files) {
  std::vector<std::string> problems;
  std::string error;
  // The writer makes no archive larger than its u32 offsets reach, so that bound refuses nothing.
  const std::optional<mpq::Archive> archive = mpq::openArchiveFile(path, 0xFFFFFFFF, error);
  if (!archive) {
    problems.push_back("the written archive cannot be opened again");
    return problems;
  }
  for (const WrittenFile& entry : files) {
    const MapFile& file = *entry.file;
    const std::span<const std::uint8_t> meant(file.data.data(), std::min<std::size_t>(file.newSize, file.data.size()));
    if (!archive->findSlot(file.name)) {
      problems.push_back(file.name + " is missing from the written archive");
      continue;
    }
    if (file.storedForm) {
      // A file carried without being decoded is checked as stored: the same sectors, the same size.
      const std::optional<mpq::StoredFile> back = archive->readStored(file.name, error);
      const mpq::StoredFile& sent = *file.storedForm;
      if (!back || back->fileSize != sent.fileSize || back->sectors != sent.sectors ||
          (back->flags & (mpq::kFileImplode | mpq::kFileCompress)) != (sent.flags & (mpq::kFileImplode | mpq::kFileCompress)))
        problems.push_back(file.name + " was not carried over as the map stored it");
      continue;
    }
    if (!entry.lossy) {
      // Compared sector by sector as it is decoded: the written file is never held whole.
      std::size_t length = 0;
      bool same = true;
      const bool read = archive->readSectors(file.name, error, [&](std::span<const std::uint8_t> piece) {
        const bool fits = length <= meant.size() && piece.size() <= meant.size() - length;
        same = same && fits && std::equal(piece.begin(), piece.end(), meant.begin() + static_cast<std::ptrdiff_t>(length));
        length += piece.size();
        return true;
      });
      if (!read) {
        problems.push_back(file.name + " cannot be read from the written archive");
      } else if (length != meant.size()) {
        problems.push_back(file.name + " has " + std::to_string(length) + " bytes in the written archive, not " +
                           std::to_string(meant.size()));
      } else if (!same) {
        problems.push_back(file.name + " was written wrongly");
      }
      continue;
    }
    const std::optional<std::vector<std::uint8_t>> read = mpq::readFileWhole(*archive, file.name, mpq::kMaxFileSize);
    if (!read) {
      problems.push_back(file.name + " cannot be read from the written archive");
      continue;
    }
    const std::vector<std::uint8_t>& back = *read;
    if (back.size() != meant.size()) {
      problems.push_back(file.name + " has " + std::to_string(back.size()) + " bytes in the written archive, not " +
                         std::to_string(meant.size()));
    } else {
      const std::size_t header = std::min<std::size_t>(back.size(), mpq::kWrittenSectorSize);
      if (!std::equal(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(header), meant.begin()) ||
          getWAVChannels(back) != getWAVChannels(meant))
        problems.push_back(file.name + " does not hold the sound's header and format in the written archive");
    }
  }
  return problems;
}

namespace {

// The names of the added files that the new archive would not name by itself: neither a special
// name nor a string of a scenario it holds. A "(listfile)" naming them lets the map be opened
// again (by this program too) without a listfile. None when a "(listfile)" of the map is added.
std::vector<std::string> namesOnlyAListfileGives(const OpenMap& map) {
  std::set<std::string> reached;
  for (std::string_view special : {kListfileName, "(attributes)", "(signature)", kScenarioFileName})
    reached.insert(archiveKey(special));
  for (const MapFile& file : map.files.entries) {
    if (!added(file)) continue;
    if (archiveKey(file.name) == archiveKey(kListfileName)) return {};
    if (!isScenarioFile(file)) continue;
    // The strings of the scenario as it will be written.
    Scenario written;
    readScenario(written, std::span<const std::uint8_t>(file.data.data(), std::min<std::size_t>(file.newSize, file.data.size())));
    for (const std::string& name : scenarioStringNames(written)) reached.insert(archiveKey(name));
  }
  std::vector<std::string> names;
  std::set<std::string> listed;
  for (const MapFile& file : map.files.entries)
    if (added(file) && !reached.count(archiveKey(file.name)) && listed.insert(archiveKey(file.name)).second)
      names.push_back(file.name);
  return names;
}

// Steps 8-11: write, check and move into place. Any failure leaves the target as it was. The
// file is made as every file of the program is (common/safe_write.h): a temporary file of a new,
// unpredictable name beside the target, removed when the program is interrupted, moved into
// place only once read back correctly; `mode` says whether what is at the target may be replaced.
bool writeArchive(OpenMap& map, const std::string& path, std::uint32_t filesToAdd, WriteMode mode,
                  const SaveOverrides& overrides, SaveOutcome& outcome) {
  const fs::path target = writeTarget(pathFromUtf8(path));
  std::error_code ec;
  // Said only when there was a file to keep.
  const std::string keptNote = fs::exists(target, ec) ? " The file that was there was left as it is." : "";
  // Every stored form is made first: which files go in as the map stored them decides the
  // scenario written, and with it which names the new archive must list itself.
  struct Pending {
    MapFile* file;
    mpq::StoredFile stored;
    bool lossy;
  };
  std::vector<Pending> pending;
  std::vector<std::string> problems;
  std::unordered_set<std::string> pendingNames;  // archive keys of `pending`
  for (MapFile& file : map.files.entries) {
    if (!added(file)) continue;
    file.newStoredSize = 0;
    // Only the first of several entries with one archive name can be stored; the map delivers
    // the same bytes for each of them (they are read by name), so nothing is lost.
    if (!pendingNames.insert(archiveKey(file.name)).second) continue;
    bool lossy = false;
    std::optional<mpq::StoredFile> stored = storedFormFor(map, file, overrides, lossy, outcome);
    if (!stored) {
      problems.push_back(file.name + " could not be added");
      continue;
    }
    pending.push_back({&file, std::move(*stored), lossy});
  }
  MapFile listfile;
  outcome.listedNames = namesOnlyAListfileGives(map);
  if (!outcome.listedNames.empty()) {
    listfile.name = kListfileName;
    for (const std::string& name : outcome.listedNames) listfile.data.insert(listfile.data.end(), name.begin(), name.end()), listfile.data.push_back('\r'), listfile.data.push_back('\n');
    listfile.size = listfile.newSize = static_cast<std::uint32_t>(listfile.data.size());
    listfile.saveFlags = kSaveType1;
    mpq::AddOptions listfileAdd = addOptions(kCompressFlag, kAddType);
    listfileAdd.threads = overrides.sectorThreads;
    if (std::optional<mpq::StoredFile> stored = encode(listfile.data, listfileAdd))
      pending.push_back({&listfile, std::move(*stored), false});
    else
      problems.push_back(listfile.name + " could not be added");
    ++filesToAdd;
  }

  auto abandon = [&](SaveResult result, const std::string& text) {
    failSave(outcome, result, text + keptNote);
    return false;
  };
  mpq::Writer writer(filesToAdd);
  std::vector<WrittenFile> written;
  for (Pending& p : pending) {
    MapFile& file = *p.file;
    std::string error;
    if (!writer.addStored(file.name, p.stored, error)) {
      problems.push_back(file.name + " could not be added");
      continue;
    }
    written.push_back({&file, p.lossy});
    // A file its name does not find again keeps a stored size of 0.
    if (const mpq::WrittenFile* inArchive = writer.find(file.name))
      file.newStoredSize = inArchive->block.storedSize;
    else
      problems.push_back(file.name + " cannot be opened in the new archive");
  }
  outcome.newArchiveSize = static_cast<std::uint32_t>(writer.archiveSize());
  const std::vector<std::uint8_t> image = writer.finish();
  if (!problems.empty()) {
    outcome.problems.insert(outcome.problems.end(), problems.begin(), problems.end());
    return abandon(SaveResult::WriteFailed, "The map could not be written to " + path + ": " + problems.front() + ".");
  }

  PendingFile file;
  Status stored = file.open(pathFromUtf8(path), mode);
  if (stored) stored = file.write(image);
  if (!stored) return abandon(SaveResult::WriteFailed, "The map was not saved: " + stored.message() + ".");
  problems = checkWrittenArchive(utf8FromPath(file.temporaryPath()), written);
  if (!problems.empty()) {
    outcome.problems.insert(outcome.problems.end(), problems.begin(), problems.end());
    return abandon(SaveResult::CheckFailed,
                   "The written map does not hold what was meant (" + problems.front() + "); it was not saved.");
  }
  if (Status published = file.publish(); !published)
    return abandon(SaveResult::WriteFailed, "The map was not saved: " + published.message() + ".");
  return true;
}

// Step 5, the target: what the chosen path holds may be written over only when it is a regular
// file the user may write, and only when the user agreed to replace it (`existing`). A save dialog
// that asked that itself is not relied on for its other checks, since not every dialog makes them.
// The words are those of the command line. The mode of the write, or none when the save stops here.
std::optional<WriteMode> targetMode(const std::string& path, ExistingTarget existing, SaveOutcome& outcome) {
  const fs::path target = pathFromUtf8(path);
  const std::optional<WriteRefusal> refusal = writeRefusal(target, WriteMode::Replace);
  if (refusal) {
    failSave(outcome, SaveResult::WriteFailed, "The map was not saved: " + refusal->text + ".");
    return std::nullopt;
  }
  if (!writeRefusal(target, WriteMode::New)) return WriteMode::New;
  outcome.notices.push_back(Notice{path + " exists.\nDo you want to replace it?", "Confirm Save As",
                                   MessageIcon::Warning, QuestionId::ReplaceExisting,
                                   existing == ExistingTarget::Replace});
  if (existing == ExistingTarget::Ask) {
    outcome.mustAsk = QuestionId::ReplaceExisting;
    return std::nullopt;
  }
  if (existing != ExistingTarget::Replace) {
    outcome.result = SaveResult::WriteFailed;
    outcome.problems.push_back(path + " exists; it was not replaced");
    return std::nullopt;
  }
  return WriteMode::Replace;
}

}  // namespace

const char* scenarioKeptText(ScenarioKept kept) {
  switch (kept) {
    case ScenarioKept::No: return "rebuilt";
    case ScenarioKept::Asked: return "asked for";
    case ScenarioKept::EudTriggers: return "its triggers address the game's memory";
    case ScenarioKept::NoBuild: return "no rebuild exists for this game type and compatibility";
    case ScenarioKept::NotSmaller: return "the rebuild was not smaller";
  }
  return "rebuilt";
}

std::uint32_t saveBuildKey(BuildMode buildMode, const SaveOptions& options) {
  return (static_cast<std::uint32_t>(buildModeNumber(buildMode)) & 0x7F) | (options.DelName ? 0x80u : 0u) |
         (options.TrimMTXM ? 0x100u : 0u) | (options.DelSPActs ? 0x200u : 0u) | kBuildKeyBuilt;
}

std::optional<std::string> normalisedPath(const std::string& path) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(fs::absolute(pathFromUtf8(path), ec), ec);
  if (ec) return std::nullopt;
  const std::u8string text = canonical.u8string();  // any name, on every system
  return std::string(text.begin(), text.end());
}

bool namesSameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  if (fs::equivalent(pathFromUtf8(a), pathFromUtf8(b), ec) && !ec) return true;
  const std::optional<std::string> na = normalisedPath(a);
  if (!na) return false;
  const std::optional<std::string> nb = normalisedPath(b);
  return nb && *na == *nb;
}

std::vector<std::string> filesTheSaveWouldLose(const OpenMap& map) {
  std::vector<std::string> lost;
  std::set<std::string> addedKeys, droppedByName;
  bool scenarioAdded = false;
  for (const MapFile& file : map.files.entries) {
    if (added(file)) {
      addedKeys.insert(archiveKey(file.name));
      scenarioAdded = scenarioAdded || isScenarioFile(file);
    } else if (file.explicitChoice) {
      droppedByName.insert(archiveKey(file.name));
    }
  }
  if (!scenarioAdded) lost.push_back("the scenario (no scenario file is added)");
  std::set<std::string> named;
  for (const MapFile& file : map.files.entries) {
    if (!isPlayed(file)) continue;
    const std::string key = archiveKey(file.name);
    if (addedKeys.count(key) || droppedByName.count(key) || !named.insert(key).second) continue;
    lost.push_back(printableName(file.name) + " (played by " + std::to_string(file.trigRefs) + " trigger and " +
                   std::to_string(file.mbrfRefs) + " briefing action(s)" +
                   (file.unreadable ? "; it could not be read from the map" : "") + ")");
  }
  return lost;
}

SaveCheck checkSave(OpenMap& map, const Choices& choices, const SaveOverrides& overrides, NoBuild noBuild) {
  SaveCheck check;
  SaveOutcome& outcome = check.outcome;

  // Steps 1-3: the BuildMode, and the refusal when no version was read. A Use Map Settings choice
  // for a version no custom-game build serves (206, for one) has no build: a melee build would
  // drop every trigger of the map, so the scenario is kept as it is or the save refused.
  markLocationsForChoice(map, choices);
  const BuildMode mode = chooseBuildMode(choices.game.gameType, choices.game.compatibility, choices.game.openedVersion,
                                   map.scenario.locationRefCount);
  outcome.buildMode = mode;
  check.mode = mode;
  if (choices.game.openedVersion == 0) {
    outcome.result = SaveResult::Refused;
    outcome.problems.push_back(kRefusedText);
    outcome.notices.push_back(notice(kRefusedText, "Error!", MessageIcon::Error));
    return check;
  }
  // The scenario is kept as it is when the user asks for it, when its triggers address the game's
  // memory (a rebuild would break them), and, when the user agrees, where no build exists.
  if (overrides.keepScenario) {
    outcome.scenarioKept = ScenarioKept::Asked;
  } else if (choices.game.eudTriggers) {
    outcome.scenarioKept = ScenarioKept::EudTriggers;
    outcome.notices.push_back(notice(kEudText, "Warning!", MessageIcon::Warning));
  } else if (mode == BuildMode::None) {
    outcome.notices.push_back(notice(kRefusedText, "Error!", MessageIcon::Error));
    outcome.notices.push_back(Notice{kKeepScenarioQuestion, "Keep the scenario?", MessageIcon::Warning,
                                     QuestionId::KeepScenario, noBuild == NoBuild::KeepScenario});
    if (noBuild == NoBuild::Ask) {
      outcome.mustAsk = QuestionId::KeepScenario;
      return check;
    }
    if (noBuild != NoBuild::KeepScenario) {
      outcome.result = SaveResult::Refused;
      outcome.problems.push_back(kRefusedText);
      return check;
    }
    outcome.scenarioKept = ScenarioKept::NoBuild;
  }
  check.keepScenario = outcome.scenarioKept != ScenarioKept::No;

  // A scenario that lacks a section every map needs cannot be made into a map: its build would
  // write, say, a 0x0 terrain or no verification code, which no version of the game loads.
  for (const MapFile& file : map.files.entries) {
    if (!added(file) || !isScenarioFile(file) || file.missingSections.empty()) continue;
    failSave(outcome, SaveResult::ScenarioIncomplete,
         "The scenario " + file.name + " lacks what every version of the game needs to load a map: " +
             describeSections(file.missingSections) + "; nothing was written.");
    return check;
  }

  // Nothing the new map needs is lost without the user asking for it by name: a map that would
  // lack its scenario, or a sound its triggers play, is not written at all.
  if (const std::vector<std::string> lost = filesTheSaveWouldLose(map); !lost.empty()) {
    std::string list;
    for (const std::string& line : lost) list += (list.empty() ? "" : "; ") + line;
    failSave(outcome, SaveResult::WouldLoseFiles,
         "The new map would lose what its scenario needs: " + list +
             ". Nothing was written: a played file is left out only when it is dropped by name (\"Do Not Add\" for "
             "that file, or --file NAME=skip on the command line).");
    return check;
  }

  // A scenario cut off inside its last section is saved with what it holds, and the user is told.
  for (const MapFile& file : map.files.entries) {
    if (!added(file) || !isScenarioFile(file) || !file.cut) continue;
    check.cutNotes.push_back(cutWarning(file));
    outcome.notices.push_back(notice(check.cutNotes.back(), "Warning!", MessageIcon::Warning));
  }
  check.ready = true;
  return check;
}

SaveOutcome saveMap(const GameData& data, OpenMap& map, const Choices& choices, const SaveCheck& check,
                    const std::string& path, const SaveOverrides& overrides, ExistingTarget existing) {
  SaveOutcome outcome = check.outcome;
  if (!check.ready) return outcome;
  outcome.path = path;

  // Step 5: never over the opened map, in whatever spelling reaches it.
  if (namesSameFile(outcome.path, map.path)) {
    outcome.result = SaveResult::SameAsMap;
    outcome.problems.push_back(kSameFileText);
    outcome.notices.push_back(notice(kSameFileText, "Warning!", MessageIcon::Warning));
    return outcome;
  }

  const std::optional<WriteMode> writeMode = targetMode(outcome.path, existing, outcome);
  if (!writeMode) return outcome;

  // Step 7.
  const std::uint32_t key = saveBuildKey(check.mode, choices.options);
  outcome.buildKey = key;
  std::uint32_t filesToAdd = 0;
  if (!prepareFiles(map, choices, check.mode, key, check.keepScenario, data, filesToAdd, outcome)) return outcome;

  // Steps 8-11.
  if (!writeArchive(map, outcome.path, filesToAdd, *writeMode, overrides, outcome)) return outcome;

  // Step 12.
  outcome.notSmaller = outcome.newArchiveSize >= map.totalSize;
  std::vector<std::string> notes = check.cutNotes;
  if (outcome.scenarioKept != ScenarioKept::No)
    notes.push_back(std::string("The scenario was kept as it is (") + scenarioKeptText(outcome.scenarioKept) + ").");
  if (!outcome.listedNames.empty())
    notes.push_back("A (listfile) names " + std::to_string(outcome.listedNames.size()) +
                    " file(s) that no string of the scenario names.");
  if (outcome.notSmaller) {
    const std::string text = "The new map (" + std::to_string(outcome.newArchiveSize) +
                             " bytes) is not smaller than the map as opened (" + std::to_string(map.totalSize) + " bytes).";
    notes.push_back(text);
    outcome.notices.push_back(notice(text, "Warning!", MessageIcon::Warning));
  }
  outcome.report = formatStatsReport(map.files, map.totalSize, outcome.newArchiveSize, notes);
  outcome.result = SaveResult::Saved;
  return outcome;
}

SaveOutcome saveMap(const GameData& data, OpenMap& map, const Choices& choices, const std::string& path,
                    const SaveOverrides& overrides, NoBuild noBuild, ExistingTarget existing) {
  return saveMap(data, map, choices, checkSave(map, choices, overrides, noBuild), path, overrides, existing);
}

}  // namespace shrinko2
