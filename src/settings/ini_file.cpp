#include "settings/ini_file.h"

#include "common/safe_write.h"
#include "common/utf8_path.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace shrinko2 {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string& s) {
  std::size_t begin = 0, end = s.size();
  while (begin < end && isBlank(s[begin])) ++begin;
  while (end > begin && isBlank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

bool equalsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "[name]" (the closing bracket may be missing): the trimmed name; none for any other line.
std::optional<std::string> sectionName(const std::string& line) {
  std::string t = trim(line);
  if (t.empty() || t[0] != '[') return std::nullopt;
  std::size_t close = t.find(']');
  return trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

bool isComment(const std::string& line) {
  std::string t = trim(line);
  return !t.empty() && t[0] == ';';
}

// The trimmed key of a "key=value" line; none for a line with no '=' or a comment.
std::optional<std::string> keyName(const std::string& line) {
  if (isComment(line)) return std::nullopt;
  std::size_t eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return trim(line.substr(0, eq));
}

int digitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

}  // namespace

std::int32_t parseProfileInt(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int base = 10;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  std::uint32_t value = 0;  // unsigned, so that an overlong number wraps instead of overflowing
  for (; i < text.size(); ++i) {
    int d = digitValue(text[i], base);
    if (d < 0) break;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

IniFile IniFile::parse(const std::string& text) {
  IniFile ini;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ini.lines_.push_back(std::move(line));
    start = end + 1;
  }
  return ini;
}

IniFile IniFile::load(const std::string& path) {
  std::ifstream in(pathFromUtf8(path), std::ios::binary);
  if (!in) return IniFile{};
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str());
}

std::optional<IniFile::Found> IniFile::findSection(const std::string& section) const {
  const std::string wanted = trim(section);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    std::optional<std::string> name = sectionName(lines_[i]);
    if (!name || !equalsNoCase(*name, wanted)) continue;
    std::size_t end = i + 1;
    while (end < lines_.size() && !sectionName(lines_[end])) ++end;
    return Found{i, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> IniFile::findKey(const Found& section, const std::string& key) const {
  const std::string wanted = trim(key);
  for (std::size_t i = section.sectionLine + 1; i < section.end; ++i) {
    std::optional<std::string> name = keyName(lines_[i]);
    if (name && equalsNoCase(*name, wanted)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> IniFile::getString(const std::string& section, const std::string& key) const {
  std::optional<Found> s = findSection(section);
  if (!s) return std::nullopt;
  std::optional<std::size_t> line = findKey(*s, key);
  if (!line) return std::nullopt;
  const std::string& text = lines_[*line];
  std::string value = trim(text.substr(text.find('=') + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

std::int32_t IniFile::getInt(const std::string& section, const std::string& key, std::int32_t fallback) const {
  std::optional<std::string> value = getString(section, key);
  if (!value || value->empty()) return fallback;
  return parseProfileInt(*value);
}

void IniFile::setString(const std::string& section, const std::string& key, const std::string& value) {
  std::optional<Found> s = findSection(section);
  if (!s) {
    if (!lines_.empty() && !trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + section + "]");
    lines_.push_back(key + "=" + value);
    return;
  }
  if (std::optional<std::size_t> line = findKey(*s, key)) {
    // Keep the key as the file spells it; only the value changes.
    lines_[*line] = *keyName(lines_[*line]) + "=" + value;
    return;
  }
  // After the section's last line that is not blank, so the blank line before the next section stays.
  std::size_t at = s->sectionLine + 1;
  for (std::size_t i = s->sectionLine + 1; i < s->end; ++i)
    if (!trim(lines_[i]).empty()) at = i + 1;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), key + "=" + value);
}

std::string IniFile::text() const {
  std::string out;
  for (const std::string& line : lines_) out += line + "\r\n";
  return out;
}

Status IniFile::save(const std::string& path) const {
  // Made as every file of the program is (common/safe_write.h): the settings file is replaced
  // when it is a regular file the user may write, and only when complete.
  // The folder is made when the file is first written (a user's configuration folder).
  const std::string t = text();
  const std::filesystem::path file = pathFromUtf8(path);
  std::error_code ec;
  if (file.has_parent_path() && !std::filesystem::exists(file.parent_path(), ec))
    std::filesystem::create_directories(file.parent_path(), ec);
  return writeFileSafely(pathFromUtf8(path), std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()),
                         WriteMode::Replace);
}

}  // namespace shrinko2
