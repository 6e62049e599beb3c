#include "scenario/scenario.h"

#include <bit>

namespace shrinko2 {

static_assert(std::endian::native == std::endian::little,
              "sections are copied straight into little-endian records");

Scenario scenario;

// Everything goes back to the state at start-up: zero-filled storage, zero counts, no buffers.
// Buffers are released (not merely cleared) so a large scenario read before does not keep its
// memory while a small one is worked on.
void resetScenario() {
  scenario = Scenario{};
}

}  // namespace shrinko2
