// Opening a map through the file table (an archive, or a bare scenario when the first input byte
// is odd), preparing its files and detecting its game type; with the second bit of that byte set
// the map is then saved, the whole save pipeline included. Maps are written to and saved in a
// private temporary folder.
#include "fuzz_support.h"

#include "gamedata/game_data.h"
#include "map/map_files.h"
#include "map/save_map.h"
#include "optimiser/detection.h"
#include "settings/settings.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace shrinko2;
namespace fs = std::filesystem;

namespace {

const fs::path& workFolder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("shrinko2-fuzz-map-" + std::to_string(getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const GameData tables = [] {
    GameData loaded;
    (void)loadGameData(loaded);  // without them the builds still run
    return loaded;
  }();
  std::span<const std::uint8_t> input(data, size);
  const std::uint8_t how = fuzzsupport::takeByte(input);
  const bool bare = (how & 1) != 0;
  // The save's implode encoder is thorough rather than fast: saves are fuzzed on inputs up to
  // 64 KiB, so that a run stays within the fuzzer's time limit under the sanitizers.
  const bool save = (how & 2) != 0 && input.size() <= 64 * 1024;

  const fs::path map = workFolder() / (bare ? "map.chk" : "map.scx");
  const fs::path out = workFolder() / "out.scx";
  {
    std::ofstream file(map, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }
  std::error_code ec;
  fs::remove(out, ec);

  const Settings settings;
  Choices choices;
  OpenOutcome opened =
      openMap(map.string(), bare ? MapKind::BareScenario : MapKind::Archive, UnknownFiles::Refuse, settings, choices);
  if (opened.map && save) {
    const SaveOutcome outcome =
        saveMap(tables, *opened.map, choices, out.string(), SaveOverrides{}, NoBuild::Refuse, ExistingTarget::Keep);
    // A save that did not succeed leaves nothing behind at the output path.
    if (outcome.result != SaveResult::Saved) fuzzsupport::check(!fs::exists(out, ec), "a failed save left an output file");
  }
  fs::remove(out, ec);
  return 0;
}
