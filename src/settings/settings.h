// The program's options, kept in "Shrinko2.ini" beside the executable. Each field carries the
// name of its key; the defaults below are what a missing file or key gives. The settings are a
// value: loadSettings reads one, the caller keeps it (and the path of its file) and passes it on.
//
//   [Settings]  SaveLast AutoDetect SaveLastDir StartDir
//   [Defaults]  GameType Compatability DelName TrimMTXM DelSPActs listfile chk wav other wavcomp
//   [Skin]      FormBG FormFG InputBG InputFG       (colours 0x00BBGGRR, written as "0x%X")
//   [Listfiles] Count 0 1 ... Count-1               (full paths of listfiles)
//
// "Compatability" is spelled as the files in use spell it.
#pragma once

#include "common/result.h"
#include "optimiser/build_options.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shrinko2 {

// File choice values ("listfile", "chk", "other"): 0 do not add, 1 none, 2 "Type 1", 3 "Type 2".
// Sound choice values ("wav"): 0 do not add, 1 none, 2 "Low", 3 "Medium", 4 "High".
// The file may give them as numbers or as the words the command line's --file takes (skip, none,
// type1, type2; skip, none, low, medium, high), in any case and spacing; "wavcomp" takes convert
// or keep as well as a number. The scenario ("chk") cannot be left out: 0 and skip are no value of it.
struct Settings {
  // [Settings]
  std::int32_t SaveLast = 1;     // at exit, store the current choices as the new defaults
  std::int32_t AutoDetect = 1;   // guess game type and compatibility when a map is opened
  std::int32_t SaveLastDir = 1;  // remember the folder of the last opened or saved map in StartDir
  std::string StartDir;          // where the open and save dialogs start; at most 259 characters

  // [Defaults]
  std::int32_t GameType = 1;       // 0 Melee, 1 Use Map Settings
  std::int32_t Compatability = 2;  // 0 StarCraft, 1 Brood War, 2 Both
  std::int32_t DelName = 0;        // "Replace Game Name with Filename"
  std::int32_t TrimMTXM = 0;       // "Remove Bottom Row of Terrain"
  std::int32_t DelSPActs = 1;      // "Remove Single Player Actions"
  std::int32_t listfile = 0;       // file choice shown as "(listfile)"
  std::int32_t chk = 3;            // file choice of the scenario file
  std::int32_t wav = 4;            // sound choice of sound files
  std::int32_t other = 0;          // file choice shown as "Other File"
  std::int32_t wavcomp = 1;        // 1: sounds are converted to mono 16-bit by default

  // [Skin]
  std::uint32_t FormBG = 0xDFD3CC;
  std::uint32_t FormFG = 0;
  std::uint32_t InputBG = 0xFFFFFF;
  std::uint32_t InputFG = 0;

  // [Listfiles], in key order, and the same paths joined with one line feed between each two
  // (no line feed at the end; empty when there are none), as the archive listing takes them.
  std::vector<std::string> listfilePaths;
  std::string listfileString;
};

// Where the settings file is when no other is named: on Windows (and the web edition's virtual
// file system) "Shrinko2.ini" beside the executable; elsewhere in the user's configuration folder,
// settingsPathUnder($XDG_CONFIG_HOME, $HOME).
std::string defaultSettingsPath();

// "<configHome>/shrinko2/Shrinko2.ini" when `configHome` is an absolute path, else
// "<home>/.config/shrinko2/Shrinko2.ini"; "Shrinko2.ini" (the current folder) without either.
std::string settingsPathUnder(const char* configHome, const char* home);

// Reads the settings file at `path` (defaults for a missing file or key). A choice key whose value
// is no value of that key gets its default instead; `problems` gets one line for each such key,
// naming the file, the key, the value and the values allowed (empty when every value was good).
Settings loadSettings(const std::string& path, std::vector<std::string>& problems);

// The choices the settings' defaults give: game type, compatibility and the rebuild options.
Choices defaultChoices(const Settings& settings);

// A choice as users type it, reduced to compare: letter case, blanks, '-' and '_' do not count,
// so "Type 2", "type2" and "TYPE-2" are one choice.
std::string choiceKey(std::string_view text);

// Replaces the whole file at `path` by the values in `settings`: keys not written here are lost.
// The caller puts the Options window's listfile list into settings.listfilePaths first;
// listfileString is rebuilt. Fails when the file could not be written (the old file is then left
// as it was).
Status writeSettingsFile(const std::string& path, Settings& settings);

// At the end of the run: stores `choices` as the defaults in the file at `path` when "SaveLast" is
// on, and settings.StartDir when "SaveLastDir" is on; every other line of the file stays. Fails
// when the file could not be written.
Status writeExitSettings(const std::string& path, const Settings& settings, const Choices& choices);

// Joins paths with one line feed between each two.
std::string joinListfiles(const std::vector<std::string>& paths);

// The most listfile paths read from the file: a larger "Count" is cut to this, so that a damaged
// count cannot make the program fill its memory with empty paths.
inline constexpr std::int32_t kMaxListfiles = 1024;

}  // namespace shrinko2
