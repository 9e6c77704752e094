// Number helpers shared by messages and kernels.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>

namespace inkweave {

// Fixed-point text with the given number of decimals ("4.5").
std::string format_fixed(double v, int decimals);

// Rounds halves away from zero (std::round semantics, spelled out for intent).
inline double round_half_away(double v) noexcept { return std::round(v); }

// Converts to an unsigned 32-bit value with saturation; NaN gives 0.
inline std::uint32_t saturate_u32(double v) noexcept {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

// Converts to an unsigned 64-bit value with saturation; NaN gives 0.
inline std::uint64_t saturate_u64(double v) noexcept {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

}  // namespace inkweave
