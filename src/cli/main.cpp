// shrinko2: the command-line face of the portable core.
#include "cli/commands.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

constexpr int kExitUsage = 1;

// With --json a run prints one JSON document whatever happens, a mistyped command line too.
bool asksForJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--json") == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Shrinko2: makes StarCraft and Brood War maps smaller", "shrinko2"};
  // GNU convention: the program's name and version on one line, exit status 0.
  app.set_version_flag("--version", std::string("shrinko2 ") + SHRINKO2_VERSION);
  app.require_subcommand(1);
  app.footer("Exit status: 0 ok; 1 usage error or failure of chk/mpq/sample/gamedata; shrink has its own "
             "statuses (shrinko2 shrink --help).");
  shrinko2::cli::addChkCommands(app);
  shrinko2::cli::addMpqCommands(app);
  shrinko2::cli::addGameDataCommands(app);
  shrinko2::cli::addSampleCommand(app);
  shrinko2::cli::addShrinkCommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) {
    return e.get_exit_code();  // a command's own status, its message already shown
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    // A usage error exits 1, naming what was typed (CLI11's own statuses are not documented).
    std::string message = e.what();
    if (app.get_subcommands().empty() && !app.remaining().empty())
      message = "unknown command \"" + app.remaining().front() + "\" (commands: chk, mpq, gamedata, sample, shrink)";
    std::cerr << "shrinko2: " << message << "\nRun with --help for the options.\n";
    if (asksForJson(argc, argv))
      std::cout << nlohmann::json{{"ok", false}, {"status", kExitUsage}, {"error", message}}.dump(
                       2, ' ', false, nlohmann::json::error_handler_t::replace)
                << '\n';
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "shrinko2: " << e.what() << '\n';
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
