#include "cli/commands.h"

namespace shrinko2::cli {

void addChkDetectCommand(CLI::App&) {}

}  // namespace shrinko2::cli
