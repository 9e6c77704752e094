// Binning and density: 1D histograms, 2D histograms, hexagonal binning on two
// interleaved lattices and Gaussian kernel density estimates. Each call owns
// its output; pure functions, safe from any thread. Arrays of unequal length
// are read over their common prefix. Huge bin counts are refused with
// MemoryLimitError before anything is allocated.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kernels/guards.h"
#include "kernels/ranges.h"

namespace inkweave::kernels {

struct Histogram {
  std::vector<double> edges;   // nbins + 1 entries, edges[i] = i * width + lo
  std::vector<double> counts;  // nbins entries (densities when asked)
};

// bins 0 counts as 1. Without a range (or with a non-finite bound) the finite
// extent of values is used, (0, 1) when there is none; an empty range is
// widened to (lo, lo + 1). Values outside [lo, hi] and non-finite ones are
// skipped; hi itself falls into the last bin. A reversed range is used as is
// and counts nothing.
// Each of the 2 nbins + 1 numbers of the result is counted with entry_bytes
// more in the allocation limit (see guards.h), as for the other binning calls.
Histogram histogram(std::span<const double> values, std::uint64_t bins, std::optional<Range> range, bool density,
                    EntryBytes entry_bytes = 0);

// nx x ny counts of the pairs inside the closed box; the count of x bin i and
// y bin j is at i + nx * j. Throws ValueError when nx or ny is 0.
std::vector<double> hist2d(std::span<const double> xs, std::span<const double> ys, std::uint64_t nx, std::uint64_t ny,
                           double xlo, double xhi, double ylo, double yhi, EntryBytes entry_bytes = 0);

struct HexCell {
  double x;
  double y;
  double count;
  bool operator==(const HexCell&) const = default;
};

// Counts on two hexagon-centre lattices, (nx + 1) x (ny + 1) corner centres
// then nx x ny inner centres, each row by row (y outer, x inner), empty
// hexagons included; nx = gridsize (0 counts as 1), ny = nx / sqrt(3).
std::vector<HexCell> hexbin(std::span<const double> xs, std::span<const double> ys, std::uint64_t gridsize, double xlo,
                            double xhi, double ylo, double yhi, EntryBytes entry_bytes = 0);

// Density at each grid point. bandwidth <= 0 or NaN selects the rule of thumb
// (population standard deviation x n^-1/5, or 1 when that is not positive).
// No samples give zeros. Samples are not filtered: a NaN sample makes every
// density NaN; an infinite one adds nothing at finite grid points but counts in n
// (and makes the rule-of-thumb spread NaN, so h falls back to 1).
std::vector<double> gaussian_kde(std::span<const double> samples, std::span<const double> grid, double bandwidth);

}  // namespace inkweave::kernels
