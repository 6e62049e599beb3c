#include "scenario/scenario.h"

#include <bit>

namespace shrinko2 {

static_assert(std::endian::native == std::endian::little,
              "sections are copied straight into little-endian records");


}  // namespace shrinko2
