/*
 * Turns the paths given to a batch into pairs of input and output, reading folders but writing
 * nothing. Named folders are searched by mapsBelow, the finds and the single files are cut to one
 * entry per input, and only then are output names given, because each name is tested against the
 * complete set of inputs as well as the outputs already handed out.
 */
#include "cli/cli_shrink_plan.h"

#include "cli/cli_common.h"
#include "cli/cli_shrink.h"
#include "common/safe_write.h"
#include "common/utf8_path.h"

#include <algorithm>
#include <set>

namespace shrinko2::cli::shrink {
namespace {

struct Found {
  fs::path input;
  fs::path relative;  // its place in the output folder
};

// True when `path` is `folder` or lies below it (both as placeKey gives them).
bool within(const std::string& pathKey, const std::string& folderKey) {
  if (pathKey == folderKey) return true;
  // The separator keeps a sibling out: "/out2/a" does not start with "/out/", though it does start
  // with "/out". A key that already ends in one, such as "/", is used as it is.
  const std::string prefix = folderKey.ends_with('/') || folderKey.ends_with('\\') ? folderKey : folderKey + "/";
  return pathKey.starts_with(prefix) || pathKey.starts_with(folderKey + "\\");
}

// The maps below `root`, each with its path relative to it, sorted; subfolders that are the
// output folder are not entered.
std::vector<Found> mapsBelow(const fs::path& root, const std::string& outKey, std::vector<std::string>& warnings) {
  std::vector<Found> found;
  std::vector<fs::path> folders = {root};
  while (!folders.empty()) {
    const fs::path folder = folders.back();
    folders.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // A folder that cannot be opened skips this loop, and an error midway ends it. Both leave `ec`
    // set for the warning below, and maps found until then are kept.
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code kind;
      if (it->is_directory(kind)) {
        if (placeKey(utf8FromPath(it->path())) != outKey) folders.push_back(it->path());
        continue;
      }
      if (!it->is_regular_file(kind)) continue;
      if (hasExtension(utf8FromPath(it->path()), {".scm", ".scx", ".chk"}))
        found.push_back({it->path(), it->path().lexically_relative(root)});
    }
    if (ec)
      warnings.push_back("shrinko2: Warning!: the folder " + utf8FromPath(folder) +
                         " was not searched for maps: " + writeFailureCause(ec.value()));
  }
  // Directory order is unspecified; sorting makes the "-2" numbering in planBatch repeatable.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.input < b.input; });
  return found;
}

}  // namespace

BatchPlan planBatch(const std::vector<std::string>& paths, const fs::path& outDir) {
  BatchPlan plan;
  const std::string outKey = placeKey(utf8FromPath(outDir));
  std::vector<Found> named;
  for (const std::string& path : paths) {
    std::error_code ec;
    const fs::path p = pathFromUtf8(path);
    if (!fs::is_directory(p, ec)) {
      named.push_back({p, p.filename()});
      continue;
    }
    if (within(placeKey(path), outKey)) {
      plan.warnings.push_back("shrinko2: Warning!: " + path +
                              " is the output folder or lies in it; its maps are left out (choose another --out-dir)");
      continue;
    }
    for (Found& f : mapsBelow(p, outKey, plan.warnings)) named.push_back(std::move(f));
  }

  // Once each, the first naming deciding where it goes.
  std::set<std::string> inputKeys;
  // Order matters: "a/b/x.scm" named before folder "a" goes to DIR/x.scm, named after it to
  // DIR/b/x.scm.
  std::vector<Found> maps;
  for (Found& f : named)
    if (inputKeys.insert(placeKey(utf8FromPath(f.input))).second) maps.push_back(std::move(f));

  std::set<std::string> used;
  for (const Found& f : maps) {
    fs::path name = f.relative;
    if (hasExtension(utf8FromPath(name), {".chk"})) name.replace_extension(".scx");
    const fs::path stem = name.parent_path() / name.stem();
    const std::string ext = utf8FromPath(name.extension());
    fs::path candidate = outDir / name;
    auto taken = [&](const fs::path& c) {
      return used.count(lowered(utf8FromPath(c))) > 0 || inputKeys.count(placeKey(utf8FromPath(c))) > 0;
    };
    // Each try starts from the stem, so x-2 is followed by x-3, not x-2-3. With x.chk and x.scx in
    // one folder, x.chk sorts first and takes x.scx, and the other becomes x-2.scx.
    for (int n = 2; taken(candidate); ++n)
      candidate = outDir / pathFromUtf8(utf8FromPath(stem) + "-" + std::to_string(n) + ext);
    used.insert(lowered(utf8FromPath(candidate)));
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link also counts as existing.
    const bool exists = fs::exists(fs::symlink_status(candidate, ec));
    plan.maps.push_back({utf8FromPath(f.input), utf8FromPath(candidate), exists});
  }
  return plan;
}

}  // namespace shrinko2::cli::shrink
