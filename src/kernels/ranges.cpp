// Range scans. The reference rule is a strict-comparison scan in index order,
// so among equal values the first one met wins; only zeros can be equal and
// still differ (by sign). data_range and positive_range, the ones run over
// the largest arrays, use vector lanes that see the values out of order;
// data_range then settles a zero bound by looking up the first zero in index
// order, which gives the same answer as the in-order scan, and positive_range
// never meets a zero.
#include "kernels/ranges.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernels/loops_internal.h"

namespace inkweave::kernels {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

using detail::finite;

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

// The first zero in index order, with its sign; only called when one exists.
double first_zero(std::span<const double> values) noexcept {
  for (double v : values)
    if (v == 0.0) return v;
  return 0.0;
}

}  // namespace

std::optional<Range> data_range(std::span<const double> values) {
  double lo, hi;
  detail::finite_min_max(values.data(), values.size(), lo, hi);
  if (lo == kInf) return std::nullopt;  // any finite value would have lowered it
  if (lo == 0.0) lo = first_zero(values);
  if (hi == 0.0) hi = first_zero(values);
  return Range{lo, hi};
}

std::optional<Range> copy_with_data_range(std::span<const double> src, double* dst) {
  // 32 KiB: the block just written is still in the first-level cache.
  constexpr std::size_t kBlock = 4096;
  double lo = kInf, hi = -kInf;
  for (std::size_t i = 0; i < src.size(); i += kBlock) {
    const std::size_t n = std::min(kBlock, src.size() - i);
    std::copy_n(src.data() + i, n, dst + i);
    double block_lo, block_hi;
    detail::finite_min_max(dst + i, n, block_lo, block_hi);
    // Zeros of either sign compare equal here; the sign is settled below in
    // index order, as data_range does.
    if (block_lo < lo) lo = block_lo;
    if (block_hi > hi) hi = block_hi;
  }
  if (lo == kInf) return std::nullopt;
  const std::span<const double> copied(dst, src.size());
  if (lo == 0.0) lo = first_zero(copied);
  if (hi == 0.0) hi = first_zero(copied);
  return Range{lo, hi};
}

std::optional<Range> positive_range(std::span<const double> values) {
  double lo, hi;
  detail::positive_min_max(values.data(), values.size(), lo, hi);
  if (lo == kInf) return std::nullopt;
  return Range{lo, hi};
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

std::optional<Range> offset_range(std::span<const double> values, std::span<const double> offsets, bool two_sided) {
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
