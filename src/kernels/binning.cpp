// Binning kernels. Bin indices come from a division and a truncation towards
// zero, clamped to the last bin, so that a value on the upper bound is counted
// and the results match a plain per-value formula bit for bit; the loops are
// arranged for speed around that formula, never by changing it.
#include "kernels/binning.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/error.h"
#include "base/format.h"
#include "kernels/guards.h"

namespace inkweave::kernels {
namespace {

inline bool finite(double v) noexcept { return v - v == 0.0; }

// Several interleaved count arrays let consecutive values that land in the
// same bin proceed without waiting on each other's store; worth it only while
// the copies stay small enough to live in cache.
constexpr std::uint64_t kSplitBinLimit = 4096;
constexpr std::size_t kSplits = 4;

// min(trunc(q), last) with NaN and negative q giving 0, as the general
// saturating conversion would, in branch-free form (max, min, truncate). The
// allocation guard keeps last far below 2^53, so last_d is exact.
inline std::uint64_t clamp_index(double q, double last_d) noexcept {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::min(last_d, std::max(0.0, q))));
}

// The widened span of one hexbin axis when its bounds coincide.
void hex_axis(double a, double b, double& lo, double& hi) noexcept {
  lo = std::fmin(a, b);
  hi = std::fmax(a, b);
  if (lo == hi) {
    if (lo != 0.0 || hi != 0.0) {
      lo -= 0.1 * std::fabs(lo);
      hi += 0.1 * std::fabs(hi);
    } else {
      lo = -0.1;
      hi = 0.1;
    }
  }
}

}  // namespace

Histogram histogram(std::span<const double> values, std::uint64_t bins, std::optional<Range> range, bool density,
                    EntryBytes entry_bytes) {
  const std::uint64_t nbins = bins == 0 ? 1 : bins;
  const double nbins_d = static_cast<double>(nbins);
  // Edges and counts, the integer tallies behind the counts, and the caller's copies.
  check_alloc("histogram", std::to_string(nbins) + " bins",
              (2.0 * nbins_d + 1.0) * (8.0 + entry_bytes) + nbins_d * 8.0);

  Range r = range ? *range : data_range(values).value_or(Range{0.0, 1.0});
  if (!finite(r.lo) || !finite(r.hi)) r = {0.0, 1.0};
  if (r.lo == r.hi) r.hi = r.lo + 1.0;
  const double lo = r.lo, hi = r.hi;
  const double width = (hi - lo) / nbins_d;

  Histogram out;
  out.edges.resize(nbins + 1);
  for (std::uint64_t i = 0; i <= nbins; ++i) out.edges[i] = static_cast<double>(i) * width + lo;

  const std::uint64_t last = nbins - 1;
  const std::size_t splits = nbins <= kSplitBinLimit ? kSplits : 1;
  std::vector<std::uint64_t> counts(splits * nbins, 0);
  std::uint64_t total = 0;
  const double last_d = static_cast<double>(last);
  auto bin_of = [&](double v, std::uint64_t& k) noexcept {
    if (!(v >= lo && v <= hi)) return false;  // also drops NaN and infinities
    k = clamp_index((v - lo) / width, last_d);
    return true;
  };
  const double* p = values.data();
  const std::size_t n = values.size();
  std::size_t i = 0;
  std::uint64_t k = 0;
  if (splits == kSplits) {
    std::uint64_t* c0 = counts.data();
    std::uint64_t* c1 = c0 + nbins;
    std::uint64_t* c2 = c1 + nbins;
    std::uint64_t* c3 = c2 + nbins;
    for (; i + 4 <= n; i += 4) {
      if (bin_of(p[i], k)) ++c0[k], ++total;
      if (bin_of(p[i + 1], k)) ++c1[k], ++total;
      if (bin_of(p[i + 2], k)) ++c2[k], ++total;
      if (bin_of(p[i + 3], k)) ++c3[k], ++total;
    }
  }
  for (; i < n; ++i)
    if (bin_of(p[i], k)) ++counts[k], ++total;

  out.counts.resize(nbins);
  for (std::uint64_t b = 0; b < nbins; ++b) {
    std::uint64_t sum = 0;
    for (std::size_t s = 0; s < splits; ++s) sum += counts[s * nbins + b];
    out.counts[b] = static_cast<double>(sum);
  }
  const double scale = width * static_cast<double>(total);
  if (density && scale != 0.0)
    for (double& c : out.counts) c /= scale;
  return out;
}

std::vector<double> hist2d(std::span<const double> xs, std::span<const double> ys, std::uint64_t nx,
                           std::uint64_t ny, double xlo, double xhi, double ylo, double yhi,
                           EntryBytes entry_bytes) {
  if (nx == 0 || ny == 0) throw ValueError("hist2d needs at least one bin on each axis; got nx=0 or ny=0");
  check_alloc("hist2d", std::to_string(nx) + " x " + std::to_string(ny) + " bins",
              static_cast<double>(nx) * static_cast<double>(ny) * (8.0 + entry_bytes));

  std::vector<double> counts(nx * ny, 0.0);
  const double dx = xlo < xhi ? xhi - xlo : 1.0;
  const double dy = ylo < yhi ? yhi - ylo : 1.0;
  const double nx_d = static_cast<double>(nx), ny_d = static_cast<double>(ny);
  const double xlast = nx_d - 1.0, ylast = ny_d - 1.0;
  const std::size_t n = std::min(xs.size(), ys.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double x = xs[i], y = ys[i];
    // The closed-box test also drops NaN; infinities only pass with infinite
    // bounds, so test finiteness too.
    if (!(x >= xlo && x <= xhi && y >= ylo && y <= yhi) || !finite(x) || !finite(y)) continue;
    const std::uint64_t ix = clamp_index((x - xlo) / dx * nx_d, xlast);
    const std::uint64_t iy = clamp_index((y - ylo) / dy * ny_d, ylast);
    counts[ix + nx * iy] += 1.0;
  }
  return counts;
}

std::vector<HexCell> hexbin(std::span<const double> xs, std::span<const double> ys, std::uint64_t gridsize,
                            double xlo, double xhi, double ylo, double yhi, EntryBytes entry_bytes) {
  const std::uint64_t nx = gridsize == 0 ? 1 : gridsize;
  const double nx_d = static_cast<double>(nx);
  std::uint64_t ny = saturate_u64(nx_d / 1.7320508075688772);
  if (ny == 0) ny = 1;
  const double ny_d = static_cast<double>(ny);
  // Per hexagon: its count, its output cell and the caller's copy of the cell.
  check_alloc("hexbin", "a " + std::to_string(nx) + " x " + std::to_string(ny) + " hexagon grid",
              ((nx_d + 1.0) * (ny_d + 1.0) + nx_d * ny_d) * (8.0 + sizeof(HexCell) + entry_bytes));

  double xmin, xmax, ymin, ymax;
  hex_axis(xlo, xhi, xmin, xmax);
  hex_axis(ylo, yhi, ymin, ymax);
  // Widen x slightly so that a point on xmax still lands on the lattice.
  const double pad = (xmax - xmin) * 1e-9;
  xmin -= pad;
  const double sx = (xmax + pad - xmin) / nx_d;
  const double sy = (ymax - ymin) / ny_d;

  // Both lattices and a sink for dropped points share one array, so that each
  // point picks its slot without a branch: the nearer-centre test is a coin
  // toss on scattered data and would mispredict half the time.
  const std::uint64_t stride1 = ny + 1;
  const std::uint64_t size1 = (nx + 1) * (ny + 1), size2 = nx * ny;
  const std::uint64_t sink = size1 + size2;
  std::vector<double> counts(sink + 1, 0.0);
  // Lattice coordinates beyond these bounds miss both lattices whatever the
  // rounding, so clamping to them changes no outcome and keeps every value
  // well inside the integer range (NaN clamps to the low bound and is dropped).
  const double xcap = nx_d + 2.0, ycap = ny_d + 2.0;
  const auto nx1 = static_cast<std::int64_t>(nx) + 1, ny1 = static_cast<std::int64_t>(ny) + 1;
  const auto nxi = static_cast<std::int64_t>(nx), nyi = static_cast<std::int64_t>(ny);
  const std::size_t n = std::min(xs.size(), ys.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double x = xs[i], y = ys[i];
    if (!finite(x) || !finite(y)) continue;
    const double X = std::min(xcap, std::max(-2.0, (x - xmin) / sx));
    const double Y = std::min(ycap, std::max(-2.0, (y - ymin) / sy));
    const auto tx = static_cast<std::int64_t>(X), ty = static_cast<std::int64_t>(Y);
    const double fx = X - static_cast<double>(tx), fy = Y - static_cast<double>(ty);  // exact
    // Rounding half away from zero, and floor, from the truncation.
    const std::int64_t ix1 = tx + (fx >= 0.5) - (fx <= -0.5), iy1 = ty + (fy >= 0.5) - (fy <= -0.5);
    const std::int64_t ix2 = tx - (fx < 0.0), iy2 = ty - (fy < 0.0);
    const double ax = X - static_cast<double>(ix1), ay = Y - static_cast<double>(iy1);
    const double bx = X - static_cast<double>(ix2) - 0.5, by = Y - static_cast<double>(iy2) - 0.5;
    const double d1 = ax * ax + 3.0 * (ay * ay);
    const double d2 = bx * bx + 3.0 * (by * by);
    const bool in1 = (ix1 >= 0) & (ix1 < nx1) & (iy1 >= 0) & (iy1 < ny1);
    const bool in2 = (ix2 >= 0) & (ix2 < nxi) & (iy2 >= 0) & (iy2 < nyi);
    const std::uint64_t slot1 = in1 ? static_cast<std::uint64_t>(ix1 * ny1 + iy1) : sink;
    const std::uint64_t slot2 = in2 ? size1 + static_cast<std::uint64_t>(ix2 * nyi + iy2) : sink;
    counts[d1 <= d2 ? slot1 : slot2] += 1.0;  // ties go to the corner lattice
  }
  const double* lattice1 = counts.data();
  const double* lattice2 = counts.data() + size1;

  std::vector<HexCell> out;
  out.reserve(size1 + size2);
  for (std::uint64_t iy = 0; iy <= ny; ++iy)
    for (std::uint64_t ix = 0; ix <= nx; ++ix)
      out.push_back({xmin + static_cast<double>(ix) * sx, ymin + static_cast<double>(iy) * sy,
                     lattice1[ix * stride1 + iy]});
  for (std::uint64_t iy = 0; iy < ny; ++iy)
    for (std::uint64_t ix = 0; ix < nx; ++ix)
      out.push_back({xmin + (static_cast<double>(ix) + 0.5) * sx, ymin + (static_cast<double>(iy) + 0.5) * sy,
                     lattice2[ix * ny + iy]});
  return out;
}

std::vector<double> gaussian_kde(std::span<const double> samples, std::span<const double> grid, double bandwidth) {
  std::vector<double> out(grid.size(), 0.0);
  const std::size_t n = samples.size();
  if (n == 0) return out;
  const double n_d = static_cast<double>(n);

  double sum = 0.0;
  for (double s : samples) sum += s;
  const double mean = sum / n_d;
  double ss = 0.0;
  for (double s : samples) ss += (s - mean) * (s - mean);
  double h = bandwidth;
  if (!(h > 0.0)) {
    h = std::sqrt(ss / n_d) * std::pow(n_d, -0.2);
    if (!(h > 0.0)) h = 1.0;
  }
  const double norm = 1.0 / (n_d * h * 2.5066282746310002);

  // Four grid points share each pass over the samples: independent sums give
  // the processor work to overlap while each sum still adds in sample order.
  const double* s = samples.data();
  std::size_t g = 0;
  for (; g + 4 <= grid.size(); g += 4) {
    const double g0 = grid[g], g1 = grid[g + 1], g2 = grid[g + 2], g3 = grid[g + 3];
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double z0 = (g0 - s[i]) / h, z1 = (g1 - s[i]) / h, z2 = (g2 - s[i]) / h, z3 = (g3 - s[i]) / h;
      a0 += std::exp(-0.5 * (z0 * z0));
      a1 += std::exp(-0.5 * (z1 * z1));
      a2 += std::exp(-0.5 * (z2 * z2));
      a3 += std::exp(-0.5 * (z3 * z3));
    }
    out[g] = norm * a0;
    out[g + 1] = norm * a1;
    out[g + 2] = norm * a2;
    out[g + 3] = norm * a3;
  }
  for (; g < grid.size(); ++g) {
    double a = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double z = (grid[g] - s[i]) / h;
      a += std::exp(-0.5 * (z * z));
    }
    out[g] = norm * a;
  }
  return out;
}

}  // namespace inkweave::kernels
