// Prints the instruction set that the vector loops dispatch to on this
// machine, after INKWEAVE_SIMD (if set) has capped the choice. Settings of the
// environment that could not be honoured are named on stderr.
#include <cstdio>
#include <string>

#include "base/env.h"
#include "base/simd.h"

int main() {
  for (const std::string& notice : inkweave::env::take_notices()) std::fprintf(stderr, "warning: %s\n", notice.c_str());
  std::printf("%s\n", inkweave::simd::active_target());
  return 0;
}
