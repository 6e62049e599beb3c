// A plain INI file read and written the way the Windows private-profile functions do it, so that
// the settings file means the same on every platform and a file written by one is read by another.
//
//   [Section]
//   key=value
//
// Reading: section and key names compare without regard to letter case and without the blanks
// around them; only the first section of a name is searched, and in it the first key of a name
// counts. A value loses the blanks around it, and one pair of matching quotes (" or ') around the
// whole value. A line whose first non-blank character is ';' is a comment. Integers are decimal,
// or hexadecimal after "0x", with an optional sign; reading stops at the first character that is
// no digit.
//
// Writing a key replaces the first such key of the first such section in place, or adds the key
// at the end of that section, or adds the section at the end of the file. Every other line, comments
// and keys the program does not know included, is kept as it was.
#pragma once

#include "common/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shrinko2 {

class IniFile {
public:
  IniFile() = default;

  // The file at `path`; a missing or unreadable file gives an empty document.
  static IniFile load(const std::string& path);
  static IniFile parse(const std::string& text);

  // The value of key in section, or none when the section or the key is absent.
  std::optional<std::string> getString(const std::string& section, const std::string& key) const;

  // The value as an integer in the private-profile way; `fallback` when the key is absent or its
  // value is empty, 0 when the value does not start with a number.
  std::int32_t getInt(const std::string& section, const std::string& key, std::int32_t fallback) const;

  void setString(const std::string& section, const std::string& key, const std::string& value);

  // The document as text, lines ended with CR LF as the Windows program writes them.
  std::string text() const;

  // Writes the document to `path` through a temporary file beside it that then replaces the old
  // file, so a failed write leaves the old file whole.
  Status save(const std::string& path) const;

private:
  // The lines of the file, without their line ends.
  std::vector<std::string> lines_;

  struct Found {
    std::size_t sectionLine;  // the "[Section]" line
    std::size_t end;          // one past the section's last line
  };
  std::optional<Found> findSection(const std::string& section) const;
  std::optional<std::size_t> findKey(const Found& section, const std::string& key) const;
};

// Parses an integer as the private-profile functions do: optional blanks, an optional sign, then
// decimal digits or "0x" and hexadecimal digits, stopping at the first other character. The
// result wraps to 32 bits like the functions' unsigned result. 0 when there are no digits.
std::int32_t parseProfileInt(const std::string& text);

}  // namespace shrinko2
