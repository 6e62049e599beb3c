#include "cli/commands.h"

namespace shrinko2::cli {

void addChkCommands(CLI::App& app) {
  CLI::App* chk = app.add_subcommand("chk", "Read and rebuild bare scenario (.chk) files");
  chk->require_subcommand(1);
  addChkRebuildCommand(*chk);
  addChkDetectCommand(*chk);
}

}  // namespace shrinko2::cli
