#include "cli/commands.h"

namespace shrinko2::cli {

void addChkRebuildCommand(CLI::App&) {}

}  // namespace shrinko2::cli
