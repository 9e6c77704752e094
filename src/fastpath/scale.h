// Axis scale functions shared by every data-array drawing call, and the strict
// number reader behind the "symlog:<threshold>" form. Scale functions never
// fail: a value outside a scale's domain maps to NaN, which callers treat as a
// missing point. Values are plain data; safe from any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace inkweave::fastpath {

enum class ScaleKind : std::uint8_t { Linear, Log, Symlog, Logit };

struct ScaleFn {
  ScaleKind kind = ScaleKind::Linear;
  double threshold = 1.0;  // symlog only: finite and > 0

  // "log", "logit", "symlog" and "symlog:<number>" (a finite threshold above
  // zero, else 1); every other string, the empty one included, is linear.
  static ScaleFn parse(std::string_view name) noexcept;

  double forward(double v) const noexcept;

  // out[i] = a * forward(in[i]) + b, multiplied then added (never fused), so
  // every caller maps a value to the same bits.
  void map(double a, double b, const double* in, double* out, std::size_t n) const noexcept;
};

// A whole string as a decimal number: optional sign, digits with an optional
// fraction, an optional exponent, or "inf", "infinity", "nan" in any case.
// Correctly rounded and independent of the process locale; anything else,
// including surrounding space, gives nullopt.
std::optional<double> parse_decimal(std::string_view text) noexcept;

}  // namespace inkweave::fastpath
