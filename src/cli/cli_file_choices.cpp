/*
 * Turns a choice for a whole kind of file into one applyFileChoices call per map file, passing
 * over files the user named one by one, and gathers a warning for each refusal instead of
 * stopping.
 */
#include "cli/cli_file_choices.h"

#include "map/map_files.h"
#include "map/shrink_job.h"

#include <optional>
#include <set>

namespace shrinko2::cli {

std::vector<std::string> applyChoicesOfEveryFile(OpenMap& map, const std::string& sounds, const std::string& others,
                                                 const std::vector<std::string>& fileChoices) {
  std::vector<std::string> warnings;
  if (sounds.empty() && others.empty()) return warnings;
  std::set<std::string> named;
  // The last '=' divides an entry, so a name may contain one: "a=b=low" names a=b. Both sides of
  // the later comparison go through archiveKey and so match on the same form.
  for (const std::string& entry : fileChoices)
    if (const std::size_t eq = entry.rfind('='); eq != std::string::npos)
      named.insert(archiveKey(archiveName(entry.substr(0, eq))));
  std::vector<std::string> choices;
  for (const MapFile& file : map.files.entries) {
    const bool sound = (file.saveFlags & kSaveSound) != 0;
    const bool scenario = (file.saveFlags & kSaveScenario) != 0;
    const std::string& choice = sound ? sounds : scenario ? std::string() : others;
    if (choice.empty() || named.count(archiveKey(file.name))) continue;
    // Each file on its own, so that one file that cannot take the choice does not stop the others.
    if (Status problem = applyFileChoices(map, {file.name + "=" + choice}); !problem)
      warnings.push_back("shrinko2: Warning!: " + printableName(file.name) + " keeps its own choice: " + problem.message());
  }
  return warnings;
}

}  // namespace shrinko2::cli
