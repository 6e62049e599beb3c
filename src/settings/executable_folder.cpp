#include "settings/executable_folder.h"

#include "common/executable_path.h"

namespace shrinko2 {

std::string executableFolder() {
  const std::string path = executablePath();
#ifdef _WIN32
  std::size_t cut = path.find_last_of("\\/");
#else
  std::size_t cut = path.find_last_of('/');
#endif
  if (cut == std::string::npos) return {};
  return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);  // a program in the root folder
}

}  // namespace shrinko2
