#include "cli/commands.h"

namespace shrinko2::cli {

void addGameDataCommands(CLI::App& app) { app.add_subcommand("gamedata", "(not yet available)"); }

}  // namespace shrinko2::cli
