// CHK reader, location marks and game type detection on any bytes.
#include "fuzz_support.h"

#include "optimiser/detection.h"
#include "scenario/chk_reader.h"
#include "scenario/scenario.h"
#include "scenario/trigger.h"

#include <vector>

using namespace shrinko2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> image(data, size);
  std::vector<SectionReport> walk;
  Scenario scenario;
  readScenario(scenario, image, &walk);

  // Everything kept was copied out of the image, and no buffer is larger than the image.
  fuzzsupport::check(scenario.mtxm.size() <= size && scenario.mask.size() <= size, "a terrain or fog buffer larger than the image");
  fuzzsupport::check(scenario.unit.size() + scenario.thg2.size() + scenario.trig.size() + scenario.mbrf.size() <= size,
                     "record lists larger than the image");
  fuzzsupport::check(scenario.unitCount >= 0 && static_cast<std::size_t>(scenario.unitCount) * 36 == scenario.unit.size(),
                     "unit count and unit buffer disagree");
  fuzzsupport::check(static_cast<std::size_t>(scenario.trigCount) * 2400 == scenario.trig.size(),
                     "trigger count and trigger buffer disagree");

  markLocationRefs(scenario);
  GameChoices gameChoices;
  detectGameType(scenario, gameChoices, true);
  countPlayerUnits(scenario);
  return 0;
}
