#include "cli/commands.h"

namespace shrinko2::cli {

void addMpqCommands(CLI::App& app) { app.add_subcommand("mpq", "(not yet available)"); }

}  // namespace shrinko2::cli
