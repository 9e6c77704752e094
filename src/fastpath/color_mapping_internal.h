// Between the colour-mapping rule and its vector loop.
#pragma once
#include <cstddef>
#include <cstdint>

namespace inkweave::fastpath::detail {

struct LinearIndices {
  std::size_t done;     // values mapped, a whole number of vectors from the start
  std::uint16_t top;    // the highest entry among them that has a colour (0 if none)
};

// The linear-norm table entries of the leading whole vectors of v[0, n).
LinearIndices map_linear_vector(const double* v, std::uint16_t* out, std::size_t n, double lo, double span);

}  // namespace inkweave::fastpath::detail
