// What every command of the program shares: how an output file may be written, how an input
// file is read and what is wrong with one that cannot be, how a choice typed by a user is
// compared, and how wide a name shows on a terminal.
#pragma once

#include "gamedata/game_data.h"
#include "map/shrink_job.h"
#include "settings/settings.h"
#include "scenario/required_sections.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shrinko2::cli {

// Makes `option` take exactly one value each time it is given, and collect every use: without
// this a list option swallows the arguments after it ("--listfile a.txt b.scx c.scx").
CLI::Option* oneValueEach(CLI::Option* option);

// Ends a command with `status` after its message has been shown (CLI11 passes the status on).
[[noreturn]] void exitWith(int status);

// Prints "shrinko2: <message>" on standard error and ends the command with status 1.
[[noreturn]] void fail(const std::string& message);

// Why OUT must not be written, or nothing when it may (common/safe_write.h): nothing existing is
// replaced without `force`; a file the user may not write is not replaced even with it, nor is
// anything but a regular file, nor is a symbolic link written through that leads nowhere. A
// link is judged by the file it leads to, which is what a write replaces.
std::optional<std::string> outputRefusal(const std::string& path, bool force);

// Reads a bare scenario for the chk commands. Ends the command (status 1, with the reason) when
// the file cannot be read, is a folder, or is a map archive rather than a scenario.
std::vector<std::uint8_t> readScenarioFileOrFail(const std::string& path);

// Columns a UTF-8 text takes on a terminal: East Asian wide characters take two, combining marks
// none; a byte that is not UTF-8 counts as one column.
std::size_t displayWidth(std::string_view text);

// `text` padded with blanks to `width` columns (as displayWidth counts them).
std::string padded(const std::string& text, std::size_t width);

// What to do when the program's own game data cannot be loaded (loadGameData's failure), on this
// platform, naming the program's file.
std::string gameDataAdvice(GameDataFailure failure);

// Checks that a file named by an option exists and can be read; the failure names the option
// and the file ("--listfile names.txt: no such file").
std::optional<std::string> unreadableOptionFile(const std::string& option, const std::string& path);

}  // namespace shrinko2::cli
