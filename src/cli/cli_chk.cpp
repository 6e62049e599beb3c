#include "cli/commands.h"

namespace shrinko2::cli {

void addChkCommands(CLI::App& app) { app.add_subcommand("chk", "(not yet available)"); }

}  // namespace shrinko2::cli
