// Between the colour-mapping rule and its vector loop.
#pragma once
#include <cstddef>
#include <cstdint>

namespace inkweave::fastpath::detail {

// The linear-norm table entries of the leading whole vectors of v[0, n);
// returns how many values that is.
std::size_t map_linear_vector(const double* v, std::uint16_t* out, std::size_t n, double lo, double span);

}  // namespace inkweave::fastpath::detail
