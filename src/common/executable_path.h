// Where the running program is: the game data travels inside its file, and the desktop program
// keeps its settings beside it.
#pragma once

#include <string>

namespace shrinko2 {

// The file the running program was started from, as a UTF-8 path; empty when the platform cannot
// tell (or, on Windows, when the path is longer than the system's longest).
std::string executablePath();

}  // namespace shrinko2
