// shrinko2: the command-line face of the portable core.
#include "cli/commands.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  CLI::App app{"Shrinko2: makes StarCraft and Brood War maps smaller", "shrinko2"};
  // GNU convention: the program's name and version on one line, exit status 0.
  app.set_version_flag("--version", std::string("shrinko2 ") + SHRINKO2_VERSION);
  app.require_subcommand(1);
  shrinko2::cli::addChkCommands(app);
  shrinko2::cli::addMpqCommands(app);
  shrinko2::cli::addGameDataCommands(app);
  shrinko2::cli::addSampleCommand(app);
  shrinko2::cli::addShrinkCommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const std::exception& e) {
    std::cerr << "shrinko2: " << e.what() << '\n';
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
