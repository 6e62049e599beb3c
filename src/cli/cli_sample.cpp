#include "cli/commands.h"

namespace shrinko2::cli {

void addSampleCommand(CLI::App& app) { app.add_subcommand("sample", "(not yet available)"); }

}  // namespace shrinko2::cli
