// shrinko2 sample OUT.chk: writes the project's own small custom-game scenario.
// shrinko2 sample OUT.scx (or .scm): writes it as a map archive, with one short sound.
#include <iostream>
#include <string>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/sample_map.h"
#include "common/safe_write.h"
#include "common/utf8_path.h"
#include "scenario/sample_scenario.h"

namespace shrinko2::cli {

void addSampleCommand(CLI::App& app) {
  CLI::App* sample = app.add_subcommand(
      "sample", "Write a small custom-game scenario made by this program to OUT.chk, or a map archive with a "
                "sound to OUT.scx");
  auto path = std::make_shared<std::string>();
  auto force = std::make_shared<bool>(false);
  sample->add_option("OUT", *path, "Scenario file to write")->required();
  sample->add_flag("-f,--force", *force, "Replace OUT when it exists (never a read-only one)");
  sample->callback([path, force] {
    if (std::optional<std::string> refusal = outputRefusal(*path, *force)) fail("not written: " + *refusal);
    const std::string ext = choiceKey(utf8FromPath(pathFromUtf8(*path).extension()));
    const bool archive = ext == ".scx" || ext == ".scm";
    // The name says what is written: another name would hide which of the two it is.
    if (!archive && ext != ".chk")
      fail(*path + ": OUT must end in .chk (a bare scenario) or .scx/.scm (a map archive)");
    const std::vector<std::uint8_t> bytes = archive ? makeSampleArchive() : makeSampleScenario();
    if (Status written = writeFileSafely(pathFromUtf8(*path), bytes, *force ? WriteMode::Replace : WriteMode::New); !written) fail(written.message());
    std::cout << "wrote " << *path << " (" << bytes.size() << " bytes)\n";
  });
}

}  // namespace shrinko2::cli
