// Where the running program's executable lives: the settings file sits beside it.
#pragma once

#include <string>

namespace shrinko2 {

// The executable's folder: its full path cut at the last path separator, without the separator.
// Empty when the platform cannot say where the executable is, or the path has no separator.
std::string executableFolder();

}  // namespace shrinko2
