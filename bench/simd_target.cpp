// Prints the instruction set that the vector loops dispatch to on this
// machine, after INKWEAVE_SIMD (if set) has capped the choice.
#include <cstdio>

#include "base/simd.h"

int main() {
  std::printf("%s\n", inkweave::simd::active_target());
  return 0;
}
