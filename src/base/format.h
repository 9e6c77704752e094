// Number helpers shared by messages, kernels and the vector writers.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>

namespace inkweave {

// Appends the decimal digits of v, without sign or separators.
void append_u64(std::string& out, std::uint64_t v);

// Fixed-point text with the given number of decimals ("4.5").
std::string format_fixed(double v, int decimals);

// Exactly three decimals, rounded to nearest from the exact binary value with
// ties to even; negative zero and values that round to it keep the sign
// ("-0.000"); NaN prints "NaN", infinities "inf" and "-inf".
void append_fixed3(std::string& out, double v);

// Fixed-point with the given number of decimals (3 or more), rounded like
// append_fixed3; with 3 it is append_fixed3.
void append_fixed(std::string& out, double v, int decimals);

// The fewest decimals, at least 3, that keep a number written in local units
// within `tolerance` of its value once stretched by `stretch` (how far the
// enclosing transform stretches a unit length): a vector writer keeps
// positions inside a group scaled up as exact on the page as outside it.
int decimals_within(double stretch, double tolerance);

// The shortest decimal text that reads back to the same value, never in
// exponent form and without a trailing ".0" ("640", "460.8", "0.1"). The
// float overload reads back as a 32-bit value. Non-finite values print as
// append_fixed3 spells them.
std::string format_shortest(double v);
std::string format_shortest(float v);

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
