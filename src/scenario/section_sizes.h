// Whether a section header's declared size is one the reader would keep: the size test of the
// section kept under its id. A scenario cut off by the end of its file is told by it from a
// protected map's last section, which declares a size no such section has.
#pragma once

#include "scenario/chk_reader.h"

namespace shrinko2 {

// True when the reader keeps sections of this id and a body of the declared size passes their
// size test; false for ids the reader skips and for a header cut short.
bool declaredSizeFits(const SectionReport& section);

}  // namespace shrinko2
