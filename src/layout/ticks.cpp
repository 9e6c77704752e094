// Tick placement and labelling.
//
// The step is the smallest of 1, 2, 2.5, 5 and 10 times the power of ten below
// span / n that divides the span into at most n - 1 intervals (with a 1e-9
// allowance so that an exact fit is not lost to rounding). Ticks are the
// multiples k * step inside [lo, hi], widened by a billionth of the step at both
// ends for the same reason. Each product k * step carries binary noise
// (0.05 * 3 = 0.15000000000000002), so it is rounded to 12 significant digits,
// which keeps every value the user would type and drops the noise.
//
// Labels share one decimal count, the fewest that write the step exactly, so a
// column of labels lines up ("0.0", "2.5", "5.0"). They are printed from the
// exact binary value with ties to even, so a degenerate 2.5 with no decimals
// reads "2".
//
// The multiples are counted with a 64-bit integer, not a floating counter: past
// 2^53 adding 1.0 to a double no longer changes it, and a range such as
// [1e16, 1e16 + 2] (step 0.5, k near 2e16) would loop forever. A range that
// would need more than kMaxTicks ticks, or whose multiples cannot be counted at
// all (a span that overflows to infinity, bounds so far from zero that
// bound / step overflows), falls back to its two ends like a range that holds
// no multiple of the step.
#include "layout/ticks.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace inkweave::layout {
namespace {

// x^n by binary powering; the cleaning rounds at m = 10^(11 - e) built this way,
// which for large exponents differs in the last bit from pow().
double powi(double x, std::int64_t n) noexcept {
  std::uint64_t bits = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  double result = (bits & 1) ? x : 1.0;
  while (bits >>= 1) {
    x *= x;
    if (bits & 1) result *= x;
  }
  return n < 0 ? 1.0 / result : result;
}

// Converts to a signed 64-bit integer, saturating; NaN gives 0.
std::int64_t saturate_i64(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// Rounds v to 12 significant digits; zero (of either sign) becomes +0.0.
double clean(double v) noexcept {
  if (v == 0) return 0.0;
  if (!std::isfinite(v)) return v;
  const double e = std::floor(std::log10(std::fabs(v)));  // finite: v is finite and non-zero
  const double m = powi(10.0, 11 - static_cast<std::int64_t>(e));
  if (std::isfinite(m) && m != 0) v = std::round(v * m) / m;
  return v == 0 ? 0.0 : v;
}

std::vector<Tick> labelled(std::vector<double> values, double label_step) {
  const int d = label_decimals(label_step);
  std::vector<Tick> out;
  out.reserve(values.size());
  for (double v : values) out.push_back({v, tick_label(v, d)});
  return out;
}

}  // namespace

double nice_step(double span, std::uint64_t n) {
  if (span == 0 || !std::isfinite(span)) return 1.0;
  const double nd = static_cast<double>(n);
  const double base = std::pow(10.0, std::floor(std::log10(span / nd)));
  const double allowance = static_cast<double>(n - 1) + 1e-9;
  for (double f : {1.0, 2.0, 2.5, 5.0})
    if (span / (f * base) <= allowance) return f * base;
  return 10.0 * base;
}

int label_decimals(double step) {
  if (step == 0 || !std::isfinite(step)) return 0;
  double scale = 1.0;  // 10^x, exact for every x used here
  for (int x = 0; x <= 17; ++x, scale *= 10.0) {
    const double y = scale * step;
    if (y >= 0.999999999 && std::fabs(y - std::round(y)) < 1e-6 * y) return x;
  }
  return 17;
}

std::string tick_label(double v, int decimals) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0) v = 0.0;
  // Longest case: a sign, 309 integer digits, the point and 17 decimals.
  char buf[400];
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (s.size() >= 2 && s[0] == '-' && s[1] == '0' && s.find_first_not_of("0.", 1) == std::string::npos) s.erase(0, 1);
  return s;
}

std::vector<Tick> nice_ticks(double vmin, double vmax, std::uint64_t max_ticks) {
  const std::uint64_t n = max_ticks < 2 ? 2 : max_ticks;
  // An unordered pair (a NaN bound) takes vmax as lo.
  const bool ordered = vmin <= vmax;
  const double lo = ordered ? vmin : vmax;
  const double hi = ordered ? vmax : vmin;
  if (!std::isfinite(lo) || !std::isfinite(hi) || vmin == vmax) return labelled({lo}, 1.0);

  const double step = nice_step(std::fabs(hi - lo), n);
  const double eps = 1e-9 * step;
  const double k0 = std::ceil((lo - eps) / step);
  const double k1 = std::floor((hi + eps) / step);
  const std::int64_t gaps = saturate_i64(k1 - k0);
  if (gaps < 0) return labelled({lo, hi}, step);
  // k0 and k1 are finite whole numbers below 2^63 here, so gaps + 1 counts the
  // multiples exactly (up to rounding of k0 itself past 2^53).
  const bool countable = std::isfinite(k0) && std::isfinite(k1) && std::fabs(k0) < 9.2e18 && std::fabs(k1) < 9.2e18 &&
                         static_cast<std::uint64_t>(gaps) < kMaxTicks;
  if (!countable) return labelled({lo, hi}, step);

  std::vector<double> values(static_cast<std::size_t>(gaps) + 1);
  for (std::int64_t i = 0; i <= gaps; ++i) values[i] = clean(step * (k0 + static_cast<double>(i)));
  return labelled(std::move(values), step);
}

}  // namespace inkweave::layout
