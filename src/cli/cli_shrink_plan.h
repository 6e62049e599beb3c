// Which maps a batch (shrink --out-dir DIR MAP...) shrinks, and where each goes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace shrinko2::cli::shrink {

struct PlannedMap {
  std::string input;
  std::string output;
  bool exists = false;  // something is already at `output`: skipped unless the run may replace it
};

struct BatchPlan {
  std::vector<PlannedMap> maps;        // in the order named, folders' maps sorted
  std::vector<std::string> warnings;   // folders not searched, or left out, and why
};

// The maps the arguments name: files as given, folders by their .scm, .scx and .chk files below
// them. A folder's maps keep their place below it in DIR (a/b/x.scm of folder a becomes DIR/b/x.scm),
// a file named by itself goes to DIR; a bare scenario becomes an archive (.scx). Each map is
// shrunk once however often, and however, it is named. The output folder and everything in it
// are left out, so a run never reads its own output. Two maps whose outputs would have one name
// (letter case ignored), or an output that would name an input of the run, get "-2", "-3", ...
// before the extension; the names depend on the arguments only, so a second run names the same
// outputs (and finds them there).
BatchPlan planBatch(const std::vector<std::string>& paths, const std::filesystem::path& outDir);

}  // namespace shrinko2::cli::shrink
