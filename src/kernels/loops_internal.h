// The inner loops of the range and binning kernels, each in two forms: the
// scalar rule (the reference, named *_scalar) and the vector loop dispatched to
// the best instruction set at run time. Both forms give the same bits for every
// input; tests run the dispatched form under each compiled target and compare
// it with the reference.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace inkweave::kernels::detail {

inline bool finite(double v) noexcept { return v - v == 0.0; }  // false for NaN and both infinities

// min(trunc(q), last) with NaN and negative q giving 0, as the general
// saturating conversion would, in branch-free form (max, min, truncate). The
// allocation guards keep last far below 2^53, so last_d is exact.
inline std::uint64_t clamp_index(double q, double last_d) noexcept {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::min(last_d, std::max(0.0, q))));
}

// Minimum and maximum of the finite values of p[0, n), +inf and -inf when there
// is none. Which zero is reported when both signs occur is left open: callers
// settle it in index order.
void finite_min_max(const double* p, std::size_t n, double& lo, double& hi);
void finite_min_max_scalar(const double* p, std::size_t n, double& lo, double& hi);

// Minimum and maximum of the values that are finite and above zero; +inf and
// -inf when there is none. Equal candidates are equal bits, so order is moot.
void positive_min_max(const double* p, std::size_t n, double& lo, double& hi);
void positive_min_max_scalar(const double* p, std::size_t n, double& lo, double& hi);

// One histogram axis: a value v with lo <= v <= hi goes to bin
// min(trunc((v - lo) / width), nbins - 1), NaN and negative quotients to bin 0.
struct Bins1D {
  double lo, hi, width;
  std::uint64_t nbins;
};
// Writes the bin counts of p[0, n) to counts[0, nbins) and returns how many were counted.
std::uint64_t count_bins(const double* p, std::size_t n, const Bins1D& b, double* counts);
std::uint64_t count_bins_scalar(const double* p, std::size_t n, const Bins1D& b, double* counts);

// A 2D histogram grid: pairs inside the closed box with both coordinates
// finite go to cell ix + nx iy, ix = min(trunc((x - xlo) / dx * nx), nx - 1)
// (NaN and negative to 0), iy likewise.
struct Grid2D {
  double xlo, xhi, ylo, yhi, dx, dy;
  std::uint64_t nx, ny;
};
// Adds 1 to counts[cell] for every counted pair of the n pairs; counts holds
// nx ny + 1 entries, the last a sink for the pairs that are not counted.
void count_cells(const double* xs, const double* ys, std::size_t n, const Grid2D& g, double* counts);
void count_cells_scalar(const double* xs, const double* ys, std::size_t n, const Grid2D& g, double* counts);

// The two hexagon-centre lattices: (nx + 1) x (ny + 1) corner centres at slots
// ix (ny + 1) + iy, then nx x ny inner centres at size1 + ix ny + iy, then one
// sink slot for points on neither lattice.
struct HexGrid {
  double xmin, ymin, sx, sy;
  std::uint64_t nx, ny;
};
// Adds 1 to counts[slot] for each of the n pairs; pairs with a non-finite
// coordinate or on neither lattice go to the sink.
void count_hexes(const double* xs, const double* ys, std::size_t n, const HexGrid& g, double* counts);
void count_hexes_scalar(const double* xs, const double* ys, std::size_t n, const HexGrid& g, double* counts);

}  // namespace inkweave::kernels::detail
