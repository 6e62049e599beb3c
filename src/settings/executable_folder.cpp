#include "settings/executable_folder.h"

#ifdef _WIN32
// The one Win32 call needed here, declared by hand so that the core does not include <windows.h>.
extern "C" __declspec(dllimport) unsigned long __stdcall GetModuleFileNameA(void* module, char* path,
                                                                            unsigned long size);
#else
#include <unistd.h>
#endif

#include <vector>

namespace shrinko2 {

namespace {

// Full path of the running executable; empty when the platform cannot say.
std::string runningExecutable() {
#ifdef _WIN32
  char path[260] = {};
  unsigned long length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A full buffer means the path was cut: better no path than a wrong one.
  if (length == 0 || length >= sizeof path) return {};
  return std::string(path, length);
#else
  // readlink does not say whether it cut the path, so grow the buffer until it fits with room.
  for (std::size_t size = 256; size <= 65536; size *= 2) {
    std::vector<char> buffer(size);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(length));
  }
  return {};
#endif
}

}  // namespace

std::string executableFolder() {
  std::string path = runningExecutable();
#ifdef _WIN32
  std::size_t cut = path.find_last_of("\\/");
#else
  std::size_t cut = path.find_last_of('/');
#endif
  if (cut == std::string::npos) return {};
  return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);  // a program in the root folder
}

}  // namespace shrinko2
