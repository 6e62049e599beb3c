// "Did you mean ...?" for what a user mistyped: an option, a command or a choice.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shrinko2::cli {

// The one of `known` closest to `typed` when it is close enough to be what was meant: at most a
// third of its letters differ (letter case not counted), or `typed` begins it. Nothing otherwise.
std::optional<std::string> closestName(const std::string& typed, const std::vector<std::string>& known);

// " (did you mean X?)" for `typed` among `known`, or nothing when none is close.
std::string didYouMean(const std::string& typed, const std::vector<std::string>& known);

// A choice an option takes: what the user typed is compared without letter case, blanks, '-' and
// '_' with each spelling (first: the spelling, second: the choice it stands for, which the option
// then holds). Anything else is refused listing the choices, with the closest one suggested.
CLI::Validator choiceOf(std::vector<std::pair<std::string, std::string>> spellings, std::vector<std::string> shown);

// Every option spelling of `command` ("--force", "-f", ...), the help flag included.
std::vector<std::string> optionNames(const CLI::App& command);

// The names of `command`'s subcommands.
std::vector<std::string> subcommandNames(const CLI::App& command);

}  // namespace shrinko2::cli
