// shrinko2 sample OUT.chk: writes the project's own small custom-game scenario.
// shrinko2 sample OUT.scx (or .scm): writes it as a map archive, with one short sound.
#include <fstream>
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "cli/sample_map.h"
#include "scenario/sample_scenario.h"

namespace shrinko2::cli {

void addSampleCommand(CLI::App& app) {
  CLI::App* sample = app.add_subcommand(
      "sample", "Write a small custom-game scenario made by this program to OUT.chk, or a map archive with a "
                "sound to OUT.scx");
  auto path = std::make_shared<std::string>();
  sample->add_option("OUT", *path, "Scenario file to write")->required();
  sample->callback([path] {
    const std::string ext = path->size() >= 4 ? path->substr(path->size() - 4) : std::string();
    if (ext == ".scx" || ext == ".scm" || ext == ".SCX" || ext == ".SCM") {
      if (!writeSampleArchive(*path)) {
        std::cerr << "shrinko2: cannot write " << *path << '\n';
        throw CLI::RuntimeError(1);
      }
      std::cout << "wrote " << *path << '\n';
      return;
    }
    const std::vector<std::uint8_t> bytes = makeSampleScenario();
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::cerr << "shrinko2: cannot write " << *path << '\n';
      throw CLI::RuntimeError(1);  // exit code 1, message already shown
    }
    std::cout << "wrote " << *path << " (" << bytes.size() << " bytes)\n";
  });
}

}  // namespace shrinko2::cli
