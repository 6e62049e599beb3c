#include "settings/settings.h"

#include "common/utf8_path.h"

#include "optimiser/build_options.h"
#include "optimiser/detection.h"
#include "settings/executable_folder.h"
#include "settings/ini_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <pwd.h>
#include <unistd.h>
#endif

namespace shrinko2 {

namespace {

// Strings are read into a 260-character buffer with its terminating zero, so a longer value is
// cut to 259 characters; paths longer than that do not reach the dialogs or the listing whole.
constexpr std::size_t kMaxPathChars = 259;

const char* const kSettings = "Settings";
const char* const kDefaults = "Defaults";
const char* const kSkin = "Skin";
const char* const kListfiles = "Listfiles";

std::string readPath(const IniFile& ini, const char* section, const std::string& key) {
  std::string value = ini.getString(section, key).value_or("");
  if (value.size() > kMaxPathChars) value.resize(kMaxPathChars);
  return value;
}

std::string decimal(std::int32_t value) { return std::to_string(value); }

std::string hexColour(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

// Integer keys in the order they are read and written, with the field each fills.
struct IntKey {
  const char* name;
  std::int32_t Settings::*field;
  std::int32_t fallback;
};

const IntKey kSettingsFlags[] = {
    {"SaveLast", &Settings::SaveLast, 1},
    {"AutoDetect", &Settings::AutoDetect, 1},
    {"SaveLastDir", &Settings::SaveLastDir, 1},
};

const IntKey kDefaultKeys[] = {
    {"GameType", &Settings::GameType, 1}, {"Compatability", &Settings::Compatability, 2},
    {"DelName", &Settings::DelName, 0},   {"TrimMTXM", &Settings::TrimMTXM, 0},
    {"DelSPActs", &Settings::DelSPActs, 1}, {"listfile", &Settings::listfile, 0},
    {"chk", &Settings::chk, 3},           {"wav", &Settings::wav, 4},
    {"other", &Settings::other, 0},       {"wavcomp", &Settings::wavcomp, 1},
};

// The keys whose value is a choice: the words each takes (as choiceKey reduces them) with their
// numbers, and the numbers it takes. Every other value of these keys is refused, since a value
// read as a number it does not start with (0) would silently mean "do not add".
struct ChoiceWord {
  const char* word;
  std::int32_t value;
};

struct ChoiceKey {
  const char* name;
  std::vector<ChoiceWord> words;
  std::int32_t lowest, highest;  // the numbers allowed
  bool anyNumber;                // a flag: every number is taken (0 off, anything else on)
  const char* allowed;           // the allowed values, as the error says them
};

const std::vector<ChoiceKey>& choiceKeys() {
  static const std::vector<ChoiceKey> keys = {
      {"listfile", {{"skip", 0}, {"none", 1}, {"type1", 2}, {"type2", 3}}, 0, 3, false,
       "0-3 or skip, none, type1, type2"},
      // A map without its scenario does not load: the scenario's choice has no "do not add".
      {"chk", {{"none", 1}, {"type1", 2}, {"type2", 3}}, 1, 3, false,
       "1-3 or none, type1, type2 (the scenario cannot be left out)"},
      {"wav", {{"skip", 0}, {"none", 1}, {"low", 2}, {"medium", 3}, {"high", 4}}, 0, 4, false,
       "0-4 or skip, none, low, medium, high"},
      {"other", {{"skip", 0}, {"none", 1}, {"type1", 2}, {"type2", 3}}, 0, 3, false,
       "0-3 or skip, none, type1, type2"},
      {"wavcomp", {{"keep", 0}, {"convert", 1}}, 0, 0, true, "a number (0 keep, 1 convert) or keep, convert"},
  };
  return keys;
}

// A number as the whole value (blanks around it allowed): optional sign, then decimal digits or
// "0x" and hexadecimal digits, nothing after them.
bool isWholeNumber(const std::string& text) {
  std::size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return false;
  if (text[i] == '+' || text[i] == '-') ++i;
  bool hex = false;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  const std::size_t digits = i;
  while (i < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[i])) != 0
                                 : std::isdigit(static_cast<unsigned char>(text[i])) != 0))
    ++i;
  if (i == digits) return false;
  return text.find_first_not_of(" \t", i) == std::string::npos;
}

// The value of a choice key: its number, or nothing when the value is none the key takes.
std::optional<std::int32_t> choiceValue(const ChoiceKey& key, const std::string& text) {
  if (isWholeNumber(text)) {
    const std::int32_t number = parseProfileInt(text);
    if (key.anyNumber || (number >= key.lowest && number <= key.highest)) return number;
    return std::nullopt;
  }
  const std::string word = choiceKey(text);
  for (const ChoiceWord& w : key.words)
    if (word == w.word) return w.value;
  return std::nullopt;
}

struct ColourKey {
  const char* name;
  std::uint32_t Settings::*field;
  std::uint32_t fallback;
};

const ColourKey kColourKeys[] = {
    {"FormBG", &Settings::FormBG, 0xDFD3CC},
    {"FormFG", &Settings::FormFG, 0},
    {"InputBG", &Settings::InputBG, 0xFFFFFF},
    {"InputFG", &Settings::InputFG, 0},
};


}  // namespace

std::string settingsPathUnder(const char* configHome, const char* home) {
  // A configuration folder that is not absolute is ignored, as the base directory convention asks.
  if (configHome && configHome[0] == '/') return std::string(configHome) + "/shrinko2/Shrinko2.ini";
  if (home && home[0] != '\0') return std::string(home) + "/.config/shrinko2/Shrinko2.ini";
  return "Shrinko2.ini";
}

std::string defaultSettingsPath() {
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
  // Beside the program; without a known folder the file is looked for in the current folder.
  std::string dir = executableFolder();
  if (dir.empty()) return "Shrinko2.ini";
#ifdef _WIN32
  return dir + "\\Shrinko2.ini";
#else
  return dir + "/Shrinko2.ini";
#endif
#else
  // An installed program's folder is not the user's to write: the file lives in the user's
  // configuration folder, which is made when the file is first written.
  const char* home = std::getenv("HOME");
  std::string fromPasswd;
  if (!home || !*home) {
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) fromPasswd = entry->pw_dir;
    home = fromPasswd.c_str();
  }
  return settingsPathUnder(std::getenv("XDG_CONFIG_HOME"), home);
#endif
}

std::string joinListfiles(const std::vector<std::string>& paths) {
  std::string joined;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i) joined += '\n';
    joined += paths[i];
  }
  return joined;
}

std::string choiceKey(std::string_view text) {
  std::string key;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '-' || c == '_') continue;
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

Settings loadSettings(const std::string& path, std::vector<std::string>& problems) {
  const IniFile ini = IniFile::load(path);
  Settings s;
  problems.clear();
  for (const IntKey& k : kSettingsFlags) s.*k.field = ini.getInt(kSettings, k.name, k.fallback);
  s.StartDir = readPath(ini, kSettings, "StartDir");
  // Numbers outside their ranges are kept as read (the users of each value decide what to do),
  // except for the choice keys, which take their own numbers and words only.
  for (const IntKey& k : kDefaultKeys) {
    s.*k.field = ini.getInt(kDefaults, k.name, k.fallback);
    const auto choice = std::find_if(choiceKeys().begin(), choiceKeys().end(),
                                     [&](const ChoiceKey& c) { return std::string_view(c.name) == k.name; });
    if (choice == choiceKeys().end()) continue;
    const std::optional<std::string> text = ini.getString(kDefaults, k.name);
    if (!text || text->find_first_not_of(" \t") == std::string::npos) {
      s.*k.field = k.fallback;  // absent or empty: the default
      continue;
    }
    if (const std::optional<std::int32_t> value = choiceValue(*choice, *text)) {
      s.*k.field = *value;
    } else {
      s.*k.field = k.fallback;
      problems.push_back(path + ": [" + kDefaults + "] " + k.name + "=" + *text + " is not a value of \"" +
                         k.name + "\" (allowed: " + choice->allowed + "; any case and spacing)");
    }
  }
  for (const ColourKey& k : kColourKeys)
    s.*k.field = static_cast<std::uint32_t>(ini.getInt(kSkin, k.name, static_cast<std::int32_t>(k.fallback)));

  // A negative count reads no paths; a count beyond the keys present gives empty paths.
  std::int32_t count = std::min(ini.getInt(kListfiles, "Count", 0), kMaxListfiles);
  for (std::int32_t i = 0; i < count; ++i) s.listfilePaths.push_back(readPath(ini, kListfiles, std::to_string(i)));
  s.listfileString = joinListfiles(s.listfilePaths);
  return s;
}

Choices defaultChoices(const Settings& settings) {
  Choices choices;
  choices.game.gameType = gameTypeFromNumber(settings.GameType);
  choices.game.compatibility = compatibilityFromNumber(settings.Compatability);
  choices.options.DelName = settings.DelName;
  choices.options.TrimMTXM = settings.TrimMTXM;
  choices.options.DelSPActs = settings.DelSPActs;
  return choices;
}

Status writeSettingsFile(const std::string& path, Settings& settings) {
  // The new file is built whole and then replaces the old one, so every key not written here is
  // dropped, and a failed write keeps the old file instead of leaving none.
  IniFile ini;
  for (const IntKey& k : kSettingsFlags) ini.setString(kSettings, k.name, decimal(settings.*k.field));
  ini.setString(kSettings, "StartDir", settings.StartDir);
  for (const IntKey& k : kDefaultKeys) ini.setString(kDefaults, k.name, decimal(settings.*k.field));
  for (const ColourKey& k : kColourKeys)
    if (settings.*k.field != k.fallback) ini.setString(kSkin, k.name, hexColour(settings.*k.field));
  ini.setString(kListfiles, "Count", decimal(static_cast<std::int32_t>(settings.listfilePaths.size())));
  for (std::size_t i = 0; i < settings.listfilePaths.size(); ++i)
    ini.setString(kListfiles, std::to_string(i), settings.listfilePaths[i]);
  settings.listfileString = joinListfiles(settings.listfilePaths);
  return ini.save(path);
}

Status writeExitSettings(const std::string& path, const Settings& settings, const Choices& choices) {
  if (!settings.SaveLast && !settings.SaveLastDir) return Status::ok();
  // Only the keys below change; the defaults in `settings` are not updated, only stored.
  // A file that exists but cannot be read is left alone rather than replaced by these few keys.
  std::error_code ec;
  if (std::ifstream probe(pathFromUtf8(path), std::ios::binary);
      !probe && std::filesystem::exists(pathFromUtf8(path), ec))
    return fail("cannot read " + path + "; it was left as it is");
  IniFile ini = IniFile::load(path);
  if (settings.SaveLast) {
    ini.setString(kDefaults, "GameType", decimal(numberOf(choices.game.gameType)));
    ini.setString(kDefaults, "Compatability", decimal(numberOf(choices.game.compatibility)));
    ini.setString(kDefaults, "DelName", decimal(choices.options.DelName));
    ini.setString(kDefaults, "TrimMTXM", decimal(choices.options.TrimMTXM));
    ini.setString(kDefaults, "DelSPActs", decimal(choices.options.DelSPActs));
  }
  if (settings.SaveLastDir) ini.setString(kSettings, "StartDir", settings.StartDir);
  return ini.save(path);
}

}  // namespace shrinko2
