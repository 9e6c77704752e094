#include "base/format.h"

#include <cstdio>

namespace inkweave {

std::string format_fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

}  // namespace inkweave
