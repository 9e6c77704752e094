// Binning kernels. Bin indices come from a division and a truncation towards
// zero, clamped to the last bin, so that a value on the upper bound is counted
// and the results match a plain per-value formula bit for bit; the counting
// loops (binning_simd.cpp) are arranged for speed around that formula, never
// by changing it.
#include "kernels/binning.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/error.h"
#include "base/format.h"
#include "kernels/guards.h"
#include "kernels/loops_internal.h"

namespace inkweave::kernels {
namespace {

using detail::finite;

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

  out.counts.resize(nbins);
  const std::uint64_t total =
      detail::count_bins(values.data(), values.size(), {lo, hi, width, nbins}, out.counts.data());
  const double scale = width * static_cast<double>(total);
  if (density && scale != 0.0)
    for (double& c : out.counts) c /= scale;
  return out;
}

std::vector<double> hist2d(std::span<const double> xs, std::span<const double> ys, std::uint64_t nx, std::uint64_t ny,
                           double xlo, double xhi, double ylo, double yhi, EntryBytes entry_bytes) {
  if (nx == 0 || ny == 0) throw ValueError("hist2d needs at least one bin on each axis; got nx=0 or ny=0");
  check_alloc("hist2d", std::to_string(nx) + " x " + std::to_string(ny) + " bins",
              static_cast<double>(nx) * static_cast<double>(ny) * (8.0 + entry_bytes));

  // One slot more than the grid: the sink for the pairs that are not counted.
  std::vector<double> counts(nx * ny + 1, 0.0);
  const double dx = xlo < xhi ? xhi - xlo : 1.0;
  const double dy = ylo < yhi ? yhi - ylo : 1.0;
  const std::size_t n = std::min(xs.size(), ys.size());
  detail::count_cells(xs.data(), ys.data(), n, {xlo, xhi, ylo, yhi, dx, dy, nx, ny}, counts.data());
  counts.pop_back();
  return counts;
}

std::vector<HexCell> hexbin(std::span<const double> xs, std::span<const double> ys, std::uint64_t gridsize, double xlo,
                            double xhi, double ylo, double yhi, EntryBytes entry_bytes) {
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
  std::vector<double> counts(size1 + size2 + 1, 0.0);
  const std::size_t n = std::min(xs.size(), ys.size());
  detail::count_hexes(xs.data(), ys.data(), n, {xmin, ymin, sx, sy, nx, ny}, counts.data());
  const double* lattice1 = counts.data();
  const double* lattice2 = counts.data() + size1;

  std::vector<HexCell> out;
  out.reserve(size1 + size2);
  for (std::uint64_t iy = 0; iy <= ny; ++iy)
    for (std::uint64_t ix = 0; ix <= nx; ++ix)
      out.push_back(
          {xmin + static_cast<double>(ix) * sx, ymin + static_cast<double>(iy) * sy, lattice1[ix * stride1 + iy]});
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
