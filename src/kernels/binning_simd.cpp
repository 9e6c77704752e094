// The counting loops of histogram, hist2d and hexbin: each scalar rule, then
// its vector loop. A vector loop computes the bin of several values at once
// with the rule's own operations in the rule's order (selects in place of
// std::min and std::max, so NaN and -0.0 behave the same), then increments the
// counts one lane at a time. Values that are not counted go to a sink slot, so
// the increments need no branch. Bin and slot numbers pass through 32-bit
// lanes; the allocation guards keep them far below 2^31, and larger grids take
// the scalar loop.
#include "kernels/loops_internal.h"

#include <vector>

#include "base/simd.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/binning_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#ifndef INKWEAVE_KERNELS_BINNING_RULES
#define INKWEAVE_KERNELS_BINNING_RULES
namespace inkweave::kernels::detail {
namespace {

// Several interleaved count arrays let consecutive values that land in the
// same bin proceed without waiting on each other's store; worth it only while
// the copies stay small enough to live in cache.
constexpr std::uint64_t kSplitBinLimit = 4096;
constexpr std::size_t kSplits = 4;

// Slot numbers that the vector loops may carry in 32-bit lanes.
constexpr std::uint64_t kMaxLaneSlot = 0x7FFFFFFF;

// The bin of v, or b.nbins when v is not counted.
inline std::uint64_t bin_slot(double v, const Bins1D& b, double last_d) noexcept {
  if (!(v >= b.lo && v <= b.hi)) return b.nbins;  // also drops NaN and infinities
  return clamp_index((v - b.lo) / b.width, last_d);
}

// The cell of (x, y), or nx ny when the pair is not counted.
inline std::uint64_t cell_slot(double x, double y, const Grid2D& g) noexcept {
  // The closed-box test also drops NaN; infinities only pass with infinite
  // bounds, so test finiteness too.
  if (!(x >= g.xlo && x <= g.xhi && y >= g.ylo && y <= g.yhi) || !finite(x) || !finite(y)) return g.nx * g.ny;
  const double nx_d = static_cast<double>(g.nx), ny_d = static_cast<double>(g.ny);
  const std::uint64_t ix = clamp_index((x - g.xlo) / g.dx * nx_d, nx_d - 1.0);
  const std::uint64_t iy = clamp_index((y - g.ylo) / g.dy * ny_d, ny_d - 1.0);
  return ix + g.nx * iy;
}

// The lattice slot of (x, y), the sink when a coordinate is not finite or the
// point is on neither lattice.
inline std::uint64_t hex_slot(double x, double y, const HexGrid& g) noexcept {
  const double nx_d = static_cast<double>(g.nx), ny_d = static_cast<double>(g.ny);
  const std::uint64_t size1 = (g.nx + 1) * (g.ny + 1), sink = size1 + g.nx * g.ny;
  if (!finite(x) || !finite(y)) return sink;
  // Lattice coordinates beyond these bounds miss both lattices whatever the
  // rounding, so clamping to them changes no outcome and keeps every value
  // well inside the integer range (NaN clamps to the low bound and is dropped).
  const double X = std::min(nx_d + 2.0, std::max(-2.0, (x - g.xmin) / g.sx));
  const double Y = std::min(ny_d + 2.0, std::max(-2.0, (y - g.ymin) / g.sy));
  const auto tx = static_cast<std::int64_t>(X), ty = static_cast<std::int64_t>(Y);
  const double fx = X - static_cast<double>(tx), fy = Y - static_cast<double>(ty);  // exact
  // Rounding half away from zero, and floor, from the truncation.
  const std::int64_t ix1 = tx + (fx >= 0.5) - (fx <= -0.5), iy1 = ty + (fy >= 0.5) - (fy <= -0.5);
  const std::int64_t ix2 = tx - (fx < 0.0), iy2 = ty - (fy < 0.0);
  const double ax = X - static_cast<double>(ix1), ay = Y - static_cast<double>(iy1);
  const double bx = X - static_cast<double>(ix2) - 0.5, by = Y - static_cast<double>(iy2) - 0.5;
  const double d1 = ax * ax + 3.0 * (ay * ay);
  const double d2 = bx * bx + 3.0 * (by * by);
  const auto nx1 = static_cast<std::int64_t>(g.nx) + 1, ny1 = static_cast<std::int64_t>(g.ny) + 1;
  const auto nxi = static_cast<std::int64_t>(g.nx), nyi = static_cast<std::int64_t>(g.ny);
  const bool in1 = (ix1 >= 0) & (ix1 < nx1) & (iy1 >= 0) & (iy1 < ny1);
  const bool in2 = (ix2 >= 0) & (ix2 < nxi) & (iy2 >= 0) & (iy2 < nyi);
  const std::uint64_t slot1 = in1 ? static_cast<std::uint64_t>(ix1 * ny1 + iy1) : sink;
  const std::uint64_t slot2 = in2 ? size1 + static_cast<std::uint64_t>(ix2 * nyi + iy2) : sink;
  return d1 <= d2 ? slot1 : slot2;  // ties go to the corner lattice
}

// Counts summed over the split copies into out[0, nbins); returns the total.
std::uint64_t merge_splits(const std::vector<std::uint64_t>& c, std::size_t splits, std::uint64_t nbins, double* out) {
  std::uint64_t total = 0;
  for (std::uint64_t b = 0; b < nbins; ++b) {
    std::uint64_t sum = 0;
    for (std::size_t s = 0; s < splits; ++s) sum += c[s * (nbins + 1) + b];
    out[b] = static_cast<double>(sum);
    total += sum;
  }
  return total;
}

}  // namespace
}  // namespace inkweave::kernels::detail
#endif  // INKWEAVE_KERNELS_BINNING_RULES

HWY_BEFORE_NAMESPACE();
namespace inkweave::kernels::detail::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Room for the slots of one vector of doubles on any target.
constexpr std::size_t kMaxLanes = 64;

// std::max(a, v) and std::min(a, v) exactly: a when v is NaN or equal.
template <class V>
HWY_INLINE V max_of(V a, V v) {
  return hn::IfThenElse(hn::Lt(a, v), v, a);
}
template <class V>
HWY_INLINE V min_of(V a, V v) {
  return hn::IfThenElse(hn::Lt(v, a), v, a);
}

template <class V, class D>
HWY_INLINE auto finite_mask(D d, V v) {
  return hn::Eq(hn::Sub(v, v), hn::Zero(d));
}

std::uint64_t CountBins(const double* p, std::size_t n, const Bins1D& b, double* counts) {
  const hn::ScalableTag<double> d;
  const hn::Rebind<std::int32_t, decltype(d)> di;
  const std::size_t N = hn::Lanes(d);
  const std::size_t splits = b.nbins <= kSplitBinLimit ? kSplits : 1;
  const std::size_t stride = b.nbins + 1;
  std::vector<std::uint64_t> c(splits * stride, 0);
  const double last_d = static_cast<double>(b.nbins - 1);
  const auto lo = hn::Set(d, b.lo), hi = hn::Set(d, b.hi), width = hn::Set(d, b.width);
  const auto last = hn::Set(d, last_d), sink = hn::Set(d, static_cast<double>(b.nbins)), zero = hn::Zero(d);
  // Lane j counts into copy j mod 4 (all the same copy when there is one).
  std::uint64_t* part[4];
  for (std::size_t s = 0; s < 4; ++s) part[s] = c.data() + (s % splits) * stride;
  HWY_ALIGN std::int32_t slot[kMaxLanes];
  std::size_t i = 0;
  if (N <= kMaxLanes && b.nbins <= kMaxLaneSlot) {
    for (; i + N <= n; i += N) {
      const auto v = hn::LoadU(d, p + i);
      const auto in = hn::And(hn::Ge(v, lo), hn::Le(v, hi));
      const auto q = min_of(last, max_of(zero, hn::Div(hn::Sub(v, lo), width)));
      hn::Store(hn::DemoteTo(di, hn::IfThenElse(in, q, sink)), di, slot);
      for (std::size_t j = 0; j < N; ++j) ++part[j & 3][static_cast<std::uint32_t>(slot[j])];
    }
  }
  for (; i < n; ++i) ++c[bin_slot(p[i], b, last_d)];
  return merge_splits(c, splits, b.nbins, counts);
}

void CountCells(const double* xs, const double* ys, std::size_t n, const Grid2D& g, double* counts) {
  const hn::ScalableTag<double> d;
  const hn::Rebind<std::int32_t, decltype(d)> di;
  const std::size_t N = hn::Lanes(d);
  const double nx_d = static_cast<double>(g.nx), ny_d = static_cast<double>(g.ny);
  const auto xlo = hn::Set(d, g.xlo), xhi = hn::Set(d, g.xhi), ylo = hn::Set(d, g.ylo), yhi = hn::Set(d, g.yhi);
  const auto dx = hn::Set(d, g.dx), dy = hn::Set(d, g.dy), nx = hn::Set(d, nx_d), ny = hn::Set(d, ny_d);
  const auto xlast = hn::Set(d, nx_d - 1.0), ylast = hn::Set(d, ny_d - 1.0), zero = hn::Zero(d);
  const auto sink = hn::Set(d, static_cast<double>(g.nx * g.ny));
  HWY_ALIGN std::int32_t slot[kMaxLanes];
  std::size_t i = 0;
  if (N <= kMaxLanes && g.nx * g.ny <= kMaxLaneSlot) {
    for (; i + N <= n; i += N) {
      const auto x = hn::LoadU(d, xs + i), y = hn::LoadU(d, ys + i);
      const auto box = hn::And(hn::And(hn::Ge(x, xlo), hn::Le(x, xhi)), hn::And(hn::Ge(y, ylo), hn::Le(y, yhi)));
      const auto in = hn::And(box, hn::And(finite_mask(d, x), finite_mask(d, y)));
      const auto ix = hn::Trunc(min_of(xlast, max_of(zero, hn::Mul(hn::Div(hn::Sub(x, xlo), dx), nx))));
      const auto iy = hn::Trunc(min_of(ylast, max_of(zero, hn::Mul(hn::Div(hn::Sub(y, ylo), dy), ny))));
      const auto cell = hn::Add(ix, hn::Mul(nx, iy));  // exact: both are integers below 2^31
      hn::Store(hn::DemoteTo(di, hn::IfThenElse(in, cell, sink)), di, slot);
      for (std::size_t j = 0; j < N; ++j) counts[static_cast<std::uint32_t>(slot[j])] += 1.0;
    }
  }
  for (; i < n; ++i) counts[cell_slot(xs[i], ys[i], g)] += 1.0;
}

void CountHexes(const double* xs, const double* ys, std::size_t n, const HexGrid& g, double* counts) {
  const hn::ScalableTag<double> d;
  const hn::Rebind<std::int32_t, decltype(d)> di;
  const std::size_t N = hn::Lanes(d);
  const std::uint64_t size1 = (g.nx + 1) * (g.ny + 1), sink_slot = size1 + g.nx * g.ny;
  const double nx_d = static_cast<double>(g.nx), ny_d = static_cast<double>(g.ny);
  const auto xmin = hn::Set(d, g.xmin), ymin = hn::Set(d, g.ymin), sx = hn::Set(d, g.sx), sy = hn::Set(d, g.sy);
  const auto xcap = hn::Set(d, nx_d + 2.0), ycap = hn::Set(d, ny_d + 2.0), low = hn::Set(d, -2.0);
  const auto zero = hn::Zero(d), one = hn::Set(d, 1.0), half = hn::Set(d, 0.5), mhalf = hn::Set(d, -0.5);
  const auto three = hn::Set(d, 3.0);
  const auto nx1 = hn::Set(d, nx_d + 1.0), ny1 = hn::Set(d, ny_d + 1.0), nx = hn::Set(d, nx_d), ny = hn::Set(d, ny_d);
  const auto base2 = hn::Set(d, static_cast<double>(size1)), sink = hn::Set(d, static_cast<double>(sink_slot));
  HWY_ALIGN std::int32_t slot[kMaxLanes];
  std::size_t i = 0;
  if (N <= kMaxLanes && sink_slot <= kMaxLaneSlot) {
    for (; i + N <= n; i += N) {
      const auto x = hn::LoadU(d, xs + i), y = hn::LoadU(d, ys + i);
      const auto fin = hn::And(finite_mask(d, x), finite_mask(d, y));
      const auto X = min_of(xcap, max_of(low, hn::Div(hn::Sub(x, xmin), sx)));
      const auto Y = min_of(ycap, max_of(low, hn::Div(hn::Sub(y, ymin), sy)));
      const auto tx = hn::Trunc(X), ty = hn::Trunc(Y);
      const auto fx = hn::Sub(X, tx), fy = hn::Sub(Y, ty);
      const auto ix1 =
          hn::Sub(hn::Add(tx, hn::IfThenElseZero(hn::Ge(fx, half), one)), hn::IfThenElseZero(hn::Le(fx, mhalf), one));
      const auto iy1 =
          hn::Sub(hn::Add(ty, hn::IfThenElseZero(hn::Ge(fy, half), one)), hn::IfThenElseZero(hn::Le(fy, mhalf), one));
      const auto ix2 = hn::Sub(tx, hn::IfThenElseZero(hn::Lt(fx, zero), one));
      const auto iy2 = hn::Sub(ty, hn::IfThenElseZero(hn::Lt(fy, zero), one));
      const auto ax = hn::Sub(X, ix1), ay = hn::Sub(Y, iy1);
      const auto bx = hn::Sub(hn::Sub(X, ix2), half), by = hn::Sub(hn::Sub(Y, iy2), half);
      const auto d1 = hn::Add(hn::Mul(ax, ax), hn::Mul(three, hn::Mul(ay, ay)));
      const auto d2 = hn::Add(hn::Mul(bx, bx), hn::Mul(three, hn::Mul(by, by)));
      const auto in1 =
          hn::And(hn::And(hn::Ge(ix1, zero), hn::Lt(ix1, nx1)), hn::And(hn::Ge(iy1, zero), hn::Lt(iy1, ny1)));
      const auto in2 =
          hn::And(hn::And(hn::Ge(ix2, zero), hn::Lt(ix2, nx)), hn::And(hn::Ge(iy2, zero), hn::Lt(iy2, ny)));
      // Slot arithmetic in doubles is exact: every value is an integer below 2^31.
      const auto slot1 = hn::IfThenElse(in1, hn::Add(hn::Mul(ix1, ny1), iy1), sink);
      const auto slot2 = hn::IfThenElse(in2, hn::Add(base2, hn::Add(hn::Mul(ix2, ny), iy2)), sink);
      const auto s = hn::IfThenElse(fin, hn::IfThenElse(hn::Le(d1, d2), slot1, slot2), sink);
      hn::Store(hn::DemoteTo(di, s), di, slot);
      for (std::size_t j = 0; j < N; ++j) counts[static_cast<std::uint32_t>(slot[j])] += 1.0;
    }
  }
  for (; i < n; ++i) counts[hex_slot(xs[i], ys[i], g)] += 1.0;
}

}  // namespace inkweave::kernels::detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace inkweave::kernels::detail {

HWY_EXPORT(CountBins);
HWY_EXPORT(CountCells);
HWY_EXPORT(CountHexes);

std::uint64_t count_bins_scalar(const double* p, std::size_t n, const Bins1D& b, double* counts) {
  const std::size_t splits = b.nbins <= kSplitBinLimit ? kSplits : 1;
  const std::size_t stride = b.nbins + 1;
  std::vector<std::uint64_t> c(splits * stride, 0);
  const double last_d = static_cast<double>(b.nbins - 1);
  std::size_t i = 0;
  if (splits == kSplits) {
    std::uint64_t* c0 = c.data();
    std::uint64_t* c1 = c0 + stride;
    std::uint64_t* c2 = c1 + stride;
    std::uint64_t* c3 = c2 + stride;
    for (; i + 4 <= n; i += 4) {
      ++c0[bin_slot(p[i], b, last_d)];
      ++c1[bin_slot(p[i + 1], b, last_d)];
      ++c2[bin_slot(p[i + 2], b, last_d)];
      ++c3[bin_slot(p[i + 3], b, last_d)];
    }
  }
  for (; i < n; ++i) ++c[bin_slot(p[i], b, last_d)];
  return merge_splits(c, splits, b.nbins, counts);
}

void count_cells_scalar(const double* xs, const double* ys, std::size_t n, const Grid2D& g, double* counts) {
  for (std::size_t i = 0; i < n; ++i) counts[cell_slot(xs[i], ys[i], g)] += 1.0;
}

void count_hexes_scalar(const double* xs, const double* ys, std::size_t n, const HexGrid& g, double* counts) {
  for (std::size_t i = 0; i < n; ++i) counts[hex_slot(xs[i], ys[i], g)] += 1.0;
}

std::uint64_t count_bins(const double* p, std::size_t n, const Bins1D& b, double* counts) {
  return IW_DISPATCH(CountBins)(p, n, b, counts);
}

void count_cells(const double* xs, const double* ys, std::size_t n, const Grid2D& g, double* counts) {
  IW_DISPATCH(CountCells)(xs, ys, n, g, counts);
}

void count_hexes(const double* xs, const double* ys, std::size_t n, const HexGrid& g, double* counts) {
  IW_DISPATCH(CountHexes)(xs, ys, n, g, counts);
}

}  // namespace inkweave::kernels::detail
#endif  // HWY_ONCE
