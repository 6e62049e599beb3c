// The program keeps every path as UTF-8 text. std::filesystem reads a plain narrow string in the
// system's narrow encoding, which on Windows is not UTF-8 (a Korean map name would name another
// file, or none); these build the path from the UTF-8 bytes, and back, on every system.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

namespace shrinko2 {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// std::fopen with a UTF-8 path. On Windows through the wide-character call, and the "x" of a
// mode (create, fail when the file exists), which the Windows C runtime does not know, through
// an exclusive create.
inline std::FILE* openFile(std::string_view path, const char* mode) {
#ifdef _WIN32
  const std::filesystem::path native = pathFromUtf8(path);
  if (std::strchr(mode, 'x')) {
    const int fd = _wopen(native.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    return fd < 0 ? nullptr : _fdopen(fd, "wb");
  }
  const std::wstring wideMode(mode, mode + std::strlen(mode));
  return _wfopen(native.c_str(), wideMode.c_str());
#else
  return std::fopen(std::string(path).c_str(), mode);
#endif
}

}  // namespace shrinko2
