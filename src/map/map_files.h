// The open map's files: every file of the map read into memory once, with the per-file choices
// the save applies (add it or not, how to compress it, whether to convert a sound).
#pragma once

#include "common/result.h"
#include "map/notice.h"
#include "mpq/reader.h"
#include "mpq/stored_file.h"
#include "scenario/required_sections.h"
#include "optimiser/build_options.h"
#include "scenario/scenario.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shrinko2 {

struct Settings;

// MapFile::saveFlags bits.
inline constexpr std::uint32_t kSaveDoNotAdd = 0x10000000;  // the file stays out of the saved map
inline constexpr std::uint32_t kSaveScenario = 0x00020000;  // the scenario file (".chk")
inline constexpr std::uint32_t kSaveSound = 0x00010000;     // a sound file (".wav")
inline constexpr std::uint32_t kSaveType1 = 0x00000200;     // file choice "Type 1" (not for sounds)
inline constexpr std::uint32_t kSaveType2 = 0x00000100;     // file choice "Type 2" (not for sounds)
inline constexpr std::uint32_t kSaveFileCompressionMask = 0x00000300;
// Sounds only: the wave compression level code, 0 none, 3 "Low", 1 "Medium", 2 "High".
inline constexpr std::uint32_t kSaveSoundLevelMask = 0x00000003;

// MapFile::waveConvert values.
inline constexpr std::int32_t kWaveKeep = -1;    // add the sound as it is (every file that is no sound)
inline constexpr std::int32_t kWaveConvert = 0;  // convert it to mono 16-bit before adding

// What a sound's data holds, set by the save.
enum class SoundState : std::uint8_t {
  AsRead,     // the bytes as read from the map, not inspected yet
  Inspected,  // the bytes as read; MapFile::channels is the channel count found (0: unreadable)
  Converted,  // converted to mono 16-bit PCM
};

struct MapFile {
  std::vector<std::uint8_t> data;  // the whole file, uncompressed; the save may replace it
  std::string name;                // name inside the archive as listed, e.g. "staredit\scenario.chk"
  std::uint32_t size = 0;          // length of data
  std::uint32_t storedSize = 0;    // bytes it took in the opened archive; = size for a bare scenario
  std::uint32_t newSize = 0;       // set by the save: bytes it wrote
  std::uint32_t newStoredSize = 0; // set by the save: bytes the file takes in the written archive
  std::uint32_t mbrfRefs = 0;      // briefing sound actions that name this file (sounds only)
  std::uint32_t trigRefs = 0;      // trigger sound actions that name this file (sounds only)
  std::uint32_t saveFlags = 0;
  std::int32_t waveConvert = kWaveKeep;
  // What data holds, as the save records it (see map/save_map.h): for the scenario, the build
  // key of the rebuild it holds, 0 for the bytes as read; for a sound, its state.
  std::uint32_t builtWith = 0;
  SoundState soundState = SoundState::AsRead;
  std::uint16_t channels = 0;      // SoundState::Inspected only
  bool unreadable = false;         // listed but could not be read: data is empty
  // An unreadable file whose stored form could be read (its data cannot be decoded: a codec this
  // program does not know, a damaged sector): the save carries that form over unchanged, so the
  // file is not lost. Empty for every other file, and when the form is in sectors of another size
  // than the written archive's (such a file is never added).
  std::optional<mpq::StoredFile> storedForm;
  // A scenario file only: the sections every map needs that it lacks (a save refuses to build it).
  std::vector<RequiredSection> missingSections;
  // The user chose this file's compression or conversion himself: the save writes what he chose
  // even where the file as the map stored it would be smaller.
  bool explicitChoice = false;
  // Set by the save: the file went into the new archive as the map stored it (its compressed
  // sectors carried over), because storing it anew would not have been smaller.
  bool carriedOver = false;
  // A scenario file only: its last section runs past the end of the file (a damaged or cut-off
  // scenario). What the file holds is read and saved; the rest of that section is lost.
  struct Cut {
    std::string id;              // the section's id, control bytes escaped
    std::int64_t offset = 0;     // of the section header from the start of the file
    std::int64_t declared = 0;   // body bytes the header declares
    std::int64_t present = 0;    // body bytes the file holds
  };
  std::optional<Cut> cut;
};

// A file of the opened archive that no listfile, no special name and no string of the scenario
// names. Such a file cannot be played by the scenario: every sound a trigger or briefing plays is
// named by one of its strings, and each string was tried as a name.
struct UnknownFile {
  std::uint32_t slot = 0;        // hash-table slot
  std::uint32_t size = 0;        // uncompressed bytes
  std::uint32_t storedSize = 0;  // bytes in the archive
  std::uint32_t flags = 0;       // block flags
};

struct FileTable {
  std::vector<MapFile> entries;  // in the order the archive listed them
  std::uint32_t count = 0;       // entries.size(), kept for the callers that count in u32
};

// One opened map: its files read into memory, the archive they are read again from, and the
// scenario as opened. Every open makes a new value and every save takes one, so two maps can be
// open (and saved) side by side. The value holds the archive itself (the whole map file and what
// has been decoded of it), which goes with it; it moves, leaving no archive behind, but is never
// copied.
struct OpenMap {
  std::string path;             // full path of the map as opened
  FileTable files;
  std::optional<mpq::Archive> archive;  // none for a bare scenario
  // A bare scenario has no archive to read it from again: its bytes as read are kept here.
  std::optional<std::vector<std::uint8_t>> bareScenarioBytes;
  std::uint32_t totalSize = 0;  // bytes of the map file as opened
  // The files of the archive that no name reaches (left out of the table when the open was told
  // to drop them).
  std::vector<UnknownFile> unknownFiles;
  // Some scenario file of the map, in any of its trigger sections, has EUD triggers (hasEudTriggers).
  bool eudTriggers = false;
  // The last scenario file of the table as parsed at opening, location references marked when the
  // detection or a save needed them. Builds work on their own copies, so this stays the map's own.
  Scenario scenario;

  OpenMap() = default;
  OpenMap(OpenMap&& other) noexcept;
  OpenMap& operator=(OpenMap&& other) noexcept;
  OpenMap(const OpenMap&) = delete;
  OpenMap& operator=(const OpenMap&) = delete;
};

// The name a bare scenario gets in the table, whatever the file is called on disk.
inline constexpr const char* kScenarioFileName = "staredit\\scenario.chk";

// A name of a file in an archive as the archive compares it: letter case ignored, '/' the same as
// '\\'. Two names with the same key name the same file. Every comparison of names uses it.
std::string archiveKey(std::string_view name);

// A name (any byte string an archive can hold) as the program prints it: control characters as
// escapes ("\t", "\n", "\r", "\xNN" for the others and DEL); every other byte as it is.
std::string printableName(std::string_view name);

// True when the scenario the map was opened with plays the file: a trigger or briefing that
// counts names it in a sound action.
inline bool isPlayed(const MapFile& file) { return file.trigRefs != 0 || file.mbrfRefs != 0; }

// The refusal of a choice that leaves `file` out of the saved map where it cannot be left out
// (the scenario: a map without it does not load); success when the choice may be made. Every way
// of choosing (the file list, --file) asks this first.
Status refusedChoice(const MapFile& file, std::uint32_t saveFlags);

// The warning a saved scenario file that was cut off gets: which section, where, and how much of it
// is missing. Empty for a whole file.
std::string cutWarning(const MapFile& file);

// The largest file read into memory. A larger size in a damaged archive is not believed: the
// file is treated as unreadable instead of asking for gigabytes.
inline constexpr std::uint32_t kMaxMapFileSize = 256u << 20;

// How a map file is read: as an MPQ archive, or as a bare scenario (".chk") whatever its name.
enum class MapKind { Archive, BareScenario };

// What the open does with files of the archive that no name reaches.
enum class UnknownFiles {
  Ask,     // stop at the question (OpenOutcome::mustAsk); the caller asks and opens again
  Refuse,  // do not open the map
  Drop,    // open it without them (they will not be saved)
};

struct OpenOutcome {
  bool opened = false;
  // The map, when opened.
  std::optional<OpenMap> map;
  // The files of the archive that no name reaches, also when they kept the map closed.
  std::vector<UnknownFile> unknownFiles;
  // Everything to tell the user, in order. A question met on the way is in it (Notice::question)
  // with the policy's answer, or, when the policy was Ask, as the last notice.
  std::vector<Notice> notices;
  // The policy was Ask and the question must be put to the user: nothing is open. The caller asks
  // it and opens again with the answer as the policy; the notices of that second open up to and
  // including the question are the same as here.
  std::optional<QuestionId> mustAsk;
};

// Opens the map at `path`: reads it into a new OpenMap (outcome.map), gives every file the default
// choices of `settings`, parses the scenario and, in `choices`, records the opened version and
// flags and guesses the game type and compatibility (when settings.AutoDetect is on), then applies
// the choice rules. Names of files come from settings.listfileString besides the map's own.
// When the map does not open, `choices.game.openedVersion` is 0, so a save of it is refused.
OpenOutcome openMap(const std::string& path, MapKind how, UnknownFiles unknown, const Settings& settings,
                    Choices& choices);

// Opens map.path as an archive and reads every listed file into map.files. Names come from the
// `listfiles` (joined by line feeds), the archive's own "(listfile)", the special names and every
// string of the map's scenario. Files that none of them names are listed in map.unknownFiles, and
// `unknown` says whether the map opens without them. Not opened when it is no readable archive (no
// notice) or when unnamed files keep it closed; the table is then empty and no archive stays open.
OpenOutcome openMapArchive(OpenMap& map, const std::string& listfiles, UnknownFiles unknown);

// Reads map.path as a bare scenario into a one-entry table named "staredit\scenario.chk". Not
// opened (with a notice) when the file cannot be read.
OpenOutcome openBareScenario(OpenMap& map);

// Gives every file its default save choices, parses every scenario file in table order (the last
// one stays in the Scenario), counts which triggers and briefings play each sound, and marks
// the sounds that strings name but nothing plays as not to be added (not in a map with EUD
// triggers, which can play any string). A file a trigger or briefing plays is a sound whatever its
// name ends in: it is added, and compressed losslessly when it is not a WAV. The default choices
// come from `settings` ("wav", "wavcomp", "chk", "listfile", "other").
void prepareMapFiles(OpenMap& map, const Settings& settings);

// True when the name ends in ".wav" (letter case ignored): a sound the wave codecs may convert.
bool isWaveName(std::string_view name);

// Every string of `scenario` that could be a file name (not empty, shorter than 260 bytes).
std::vector<std::string> scenarioStringNames(const Scenario& scenario);

// The file `name` of the map archive as it is stored (decrypted, not decoded), when it is in
// sectors of the size the save writes and declares `size` bytes; none otherwise, and for a bare
// scenario.
std::optional<mpq::StoredFile> storedFormInMap(const OpenMap& map, const std::string& name, std::uint32_t size);

// Puts the file's bytes as they were when the map was opened back into file.data (and
// file.size): read again from the map archive, or for a bare scenario, which has no archive,
// from the copy kept at opening. When that fails, file.data is left as it was.
Status readMapFileAgain(const OpenMap& map, MapFile& file);

// The folder part of a path (cut at its last '\\' or '/', which is dropped), at most 259
// characters: what the settings' StartDir keeps of an opened or saved map's path.
std::string folderOf(const std::string& path);

// The save choice that a "listfile", "chk" or "other" setting value (file choice), or a "wav"
// value (sound choice, with the sound bit), gives a file.
std::uint32_t fileChoiceFlags(std::int32_t value);
std::uint32_t soundChoiceFlags(std::int32_t value);

}  // namespace shrinko2
