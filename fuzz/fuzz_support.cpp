#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

void fail(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzzsupport
