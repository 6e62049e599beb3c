// The INI file: parse any text, read keys, write a key, and read the written text back the same.
#include "fuzz_support.h"

#include "settings/ini_file.h"

#include <string>

using namespace shrinko2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The first line names a section and a key to look up and set; the rest is the file.
  const std::size_t cut = text.find('\n');
  const std::string probe = cut == std::string::npos ? text : text.substr(0, cut);
  const std::string body = cut == std::string::npos ? std::string{} : text.substr(cut + 1);
  const std::size_t eq = probe.find('=');
  const std::string section = probe.substr(0, eq);
  const std::string key = eq == std::string::npos ? "key" : probe.substr(eq + 1);

  IniFile ini = IniFile::parse(body);
  ini.getString(section, key);
  ini.getInt(section, key, 7);
  parseProfileInt(body);

  // A value set is read back as set, also after the text is written and parsed again; section
  // and key names with characters an INI line cannot hold are left out.
  const bool plain = section.find_first_of("[]\r\n=;") == std::string::npos &&
                     key.find_first_of("[]\r\n=;") == std::string::npos && !section.empty() && !key.empty() &&
                     section.find_first_not_of(" \t") != std::string::npos &&
                     key.find_first_not_of(" \t") != std::string::npos &&
                     section.front() != ' ' && section.back() != ' ' && key.front() != ' ' && key.back() != ' ' &&
                     section.front() != '\t' && section.back() != '\t' && key.front() != '\t' && key.back() != '\t';
  if (!plain) return 0;
  ini.setString(section, key, "value 42");
  fuzzsupport::check(ini.getString(section, key) == "value 42", "a value set does not read back");
  const IniFile again = IniFile::parse(ini.text());
  fuzzsupport::check(again.getString(section, key) == "value 42", "a value set does not survive writing and reading");
  return 0;
}
