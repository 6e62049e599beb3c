#include "common/executable_path.h"

#include "common/utf8_path.h"

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
// The one Win32 call needed, declared by hand so that the core does not include <windows.h>. The
// wide-character form: the narrow one answers in the system's code page, which a folder named in
// another script (a Korean user name, say) does not survive.
extern "C" __declspec(dllimport) unsigned long __stdcall GetModuleFileNameW(void* module, wchar_t* name,
                                                                            unsigned long size);
#endif

namespace shrinko2 {

std::string executablePath() {
#if defined(_WIN32)
  // A path longer than the buffer comes back cut short (and unusable): say so by returning empty.
  std::wstring path(32768, L'\0');
  const unsigned long length = GetModuleFileNameW(nullptr, path.data(), static_cast<unsigned long>(path.size()));
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  return utf8FromPath(std::filesystem::path(path));
#elif defined(__linux__)
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : target.string();
#else
  return {};
#endif
}

}  // namespace shrinko2
