// Range scans. The reference rule is a strict-comparison scan in index order,
// so among equal values the first one met wins; only zeros can be equal and
// still differ (by sign). data_range, the one run over the largest arrays,
// uses SIMD lanes that see the values out of order and then settles a zero
// bound by looking up the first zero in index order, which gives the same
// answer as the in-order scan.
#include "kernels/ranges.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace inkweave::kernels {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

inline bool finite(double v) noexcept { return v - v == 0.0; }  // false for NaN and both infinities

struct MinMax {
  double lo = kInf;
  double hi = -kInf;
  bool seen = false;

  void add(double c) noexcept {
    if (c < lo) lo = c;
    if (c > hi) hi = c;
    seen = true;
  }
  std::optional<Range> result() const noexcept {
    if (!seen) return std::nullopt;
    return Range{lo, hi};
  }
};

// Minimum and maximum of the finite values, ignoring which zero comes first.
void unordered_min_max(const double* p, std::size_t n, double& lo_out, double& hi_out) noexcept {
  double lo = kInf, hi = -kInf;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128d zero = _mm_setzero_pd();
  const __m128d pinf = _mm_set1_pd(kInf);
  const __m128d ninf = _mm_set1_pd(-kInf);
  __m128d lo0 = pinf, lo1 = pinf, hi0 = ninf, hi1 = ninf;
  // A non-finite value is replaced by the bound that can never win, so NaN and
  // both infinities drop out without a branch.
  auto step = [&](__m128d v, __m128d& l, __m128d& h) {
    const __m128d fin = _mm_cmpeq_pd(_mm_sub_pd(v, v), zero);
    const __m128d kept = _mm_and_pd(fin, v);
    l = _mm_min_pd(l, _mm_or_pd(kept, _mm_andnot_pd(fin, pinf)));
    h = _mm_max_pd(h, _mm_or_pd(kept, _mm_andnot_pd(fin, ninf)));
  };
  for (; i + 4 <= n; i += 4) {
    step(_mm_loadu_pd(p + i), lo0, hi0);
    step(_mm_loadu_pd(p + i + 2), lo1, hi1);
  }
  double l[4], h[4];
  _mm_storeu_pd(l, lo0);
  _mm_storeu_pd(l + 2, lo1);
  _mm_storeu_pd(h, hi0);
  _mm_storeu_pd(h + 2, hi1);
  for (int k = 0; k < 4; ++k) {
    lo = std::min(lo, l[k]);
    hi = std::max(hi, h[k]);
  }
#endif
  for (; i < n; ++i) {
    const double v = p[i];
    if (!finite(v)) continue;
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  lo_out = lo;
  hi_out = hi;
}

// The first zero in index order, with its sign; only called when one exists.
double first_zero(std::span<const double> values) noexcept {
  for (double v : values)
    if (v == 0.0) return v;
  return 0.0;
}

}  // namespace

std::optional<Range> data_range(std::span<const double> values) {
  double lo, hi;
  unordered_min_max(values.data(), values.size(), lo, hi);
  if (lo == kInf) return std::nullopt;  // any finite value would have lowered it
  if (lo == 0.0) lo = first_zero(values);
  if (hi == 0.0) hi = first_zero(values);
  return Range{lo, hi};
}

std::optional<Range> positive_range(std::span<const double> values) {
  MinMax m;
  for (double v : values)
    if (v > 0.0 && v < kInf) m.add(v);
  return m.result();
}

std::optional<PairedRange> paired_range(std::span<const double> xs, std::span<const double> ys) {
  MinMax mx, my;
  const std::size_t n = std::min(xs.size(), ys.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double x = xs[i], y = ys[i];
    if (!finite(x) || !finite(y)) continue;
    mx.add(x);
    my.add(y);
  }
  if (!mx.seen) return std::nullopt;
  return PairedRange{*mx.result(), *my.result()};
}

std::optional<Range> offset_range(std::span<const double> values, std::span<const double> offsets,
                                  bool two_sided) {
  MinMax m;
  const std::size_t n = std::min(values.size(), offsets.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (two_sided) {
      const double lo = values[i] - offsets[i];
      if (finite(lo)) m.add(lo);
    }
    const double hi = values[i] + offsets[i];
    if (finite(hi)) m.add(hi);
  }
  return m.result();
}

}  // namespace inkweave::kernels
