#include "cli/commands.h"

namespace shrinko2::cli {

void addShrinkCommand(CLI::App&) {}

}  // namespace shrinko2::cli
