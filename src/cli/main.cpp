// shrinko2: the command-line face of the portable core.
#include "cli/cli_suggest.h"
#include "cli/commands.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using shrinko2::cli::didYouMean;
using shrinko2::cli::optionNames;
using shrinko2::cli::subcommandNames;

constexpr int kExitUsage = 1;

// With --json a run prints one JSON document whatever happens, a mistyped command line too.
bool asksForJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--json") == 0) return true;
  return false;
}

// The command the user's words reached: the deepest subcommand that was parsed.
const CLI::App& reachedCommand(const CLI::App& app) {
  for (const CLI::App* sub : app.get_subcommands())
    if (sub->parsed()) return reachedCommand(*sub);
  return app;
}

// The usage error's line: CLI11's own, or for a word the command does not know, what it knows
// and the closest name ("unknown option --forse (did you mean --force?)").
std::string usageMessage(const CLI::App& app, const CLI::ParseError& e) {
  const CLI::App& command = reachedCommand(app);
  const std::vector<std::string> remaining = command.remaining();
  const std::string path = command.get_parent() ? (&command == &app ? "" : command.get_name()) : "";
  if (command.get_subcommands().empty() && !command.get_subcommands({}).empty() && !remaining.empty() &&
      remaining.front().rfind('-', 0) != 0) {
    const std::vector<std::string> names = subcommandNames(command);
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    return "unknown command \"" + (path.empty() ? "" : path + " ") + remaining.front() + "\" (commands" +
           (path.empty() ? "" : " of " + path) + ": " + list + ")" + didYouMean(remaining.front(), names);
  }
  for (const std::string& word : remaining) {
    if (word.size() < 2 || word[0] != '-') continue;
    const std::string option = word.substr(0, word.find('='));
    return "unknown option " + option + (path.empty() ? "" : " for " + path) + didYouMean(option, optionNames(command));
  }
  return e.what();
}

// The program proper, with the arguments as UTF-8.
int run(int argc, char** argv) {
  CLI::App app{"Shrinko2: makes StarCraft and Brood War maps smaller", "shrinko2"};
  // GNU-style options only, on Windows too: "/maps/x.scm" is a path, not an option.
  app.allow_windows_style_options(false);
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
    const std::string message = usageMessage(app, e);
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

}  // namespace

#ifdef _WIN32
// The arguments as the system has them (UTF-16), made UTF-8: the narrow ones are in the user's
// code page, in which an accented or Korean file name may not exist.
int wmain(int argc, wchar_t** wargv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, text.data(), size, nullptr, nullptr);
    text.resize(std::strlen(text.c_str()));
    args.push_back(std::move(text));
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return run(argc, argv.data());
}
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
