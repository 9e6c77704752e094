// The native form of every numeric array argument: an owned, contiguous copy
// of the caller's numbers as 64-bit floats. The caller's object is never
// referenced after conversion, so kernels may run with the interpreter released.
#pragma once
#include <cstddef>
#include <span>
#include <vector>

namespace inkweave {

struct F64Data {
  std::vector<double> values;

  std::size_t size() const noexcept { return values.size(); }
  bool empty() const noexcept { return values.empty(); }
  const double* data() const noexcept { return values.data(); }
  double operator[](std::size_t i) const noexcept { return values[i]; }
  std::span<const double> span() const noexcept { return values; }
};

}  // namespace inkweave
