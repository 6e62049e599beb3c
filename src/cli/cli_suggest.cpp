/*
 * Finds the known name nearest to a mistyped one and words it as a hint to append to an error
 * message. closestName scores the names by edit distance, didYouMean phrases its answer, and the
 * validator from choiceOf adds that phrase when it refuses a value. optionNames and
 * subcommandNames collect candidates from a CLI11 command.
 */
#include "cli/cli_suggest.h"

#include "settings/settings.h"

#include <algorithm>
#include <cstddef>

namespace shrinko2::cli {
namespace {

std::string folded(const std::string& text) {
  std::string out;
  for (char c : text) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// Letters to insert, delete, replace or swap (two neighbours) to turn `a` into `b`.
std::size_t editDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i letters of `a` and the first j of `b`.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // A swap counts once: "teh" to "the" takes d[1][1] + 1 = 1 instead of 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> closestName(const std::string& typed, const std::vector<std::string>& known) {
  const std::string t = folded(typed);
  // Dashes do not count towards the length: "--forse" has five letters.
  const std::size_t letters = t.size() - std::min(t.find_first_not_of('-'), t.size());
  if (letters == 0) return std::nullopt;
  std::optional<std::string> best;
  // The limit is exclusive: five letters give 2, so one edit passes and two do not. On a tie the
  // earlier name stays.
  std::size_t bestDistance = letters / 3 + 1;
  for (const std::string& name : known) {
    const std::string n = folded(name);
    std::size_t distance = editDistance(t, n);
    // "--for" is two edits from "--force", too far for three letters; as its beginning it counts
    // as one. An exact match keeps 0.
    if (letters >= 3 && n.starts_with(t)) distance = std::min<std::size_t>(distance, 1);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = name;
    }
  }
  return best;
}

std::string didYouMean(const std::string& typed, const std::vector<std::string>& known) {
  const std::optional<std::string> name = closestName(typed, known);
  return name ? " (did you mean " + *name + "?)" : std::string();
}

CLI::Validator choiceOf(std::vector<std::pair<std::string, std::string>> spellings, std::vector<std::string> shown) {
  std::string list;
  for (const std::string& name : shown) list += (list.empty() ? "" : ", ") + name;
  // The lambda holds copies of the lists, since it runs at parsing, after this function has
  // returned.
  return CLI::Validator(
      [spellings, shown, list](std::string& value) -> std::string {
        const std::string key = choiceKey(value);
        for (const auto& [spelling, choice] : spellings)
          if (choiceKey(spelling) == key) {
            value = choice;
            return {};
          }
        return "\"" + value + "\" is not a choice (choices: " + list + ")" + didYouMean(value, shown);
      },
      list);
}

std::vector<std::string> optionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    // CLI11 keeps these names without dashes; they are put back to match what is typed.
    for (const std::string& n : option->get_lnames()) names.push_back("--" + n);
    for (const std::string& n : option->get_snames()) names.push_back("-" + n);
  }
  return names;
}

std::vector<std::string> subcommandNames(const CLI::App& command) {
  std::vector<std::string> names;
  // With an empty filter CLI11 lists every subcommand; without an argument, only those parsed.
  for (const CLI::App* sub : command.get_subcommands({})) names.push_back(sub->get_name());
  return names;
}

}  // namespace shrinko2::cli
