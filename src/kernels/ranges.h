// Finite extents of numeric arrays for autoscaling: plain values, strictly
// positive values (log axes), paired vertices and values with offsets (error
// bars, bars). One pass each, no allocation. Non-finite candidates are
// skipped; among equal candidates the first in index order is reported, which
// decides between -0.0 and 0.0. Pure functions, safe from any thread.
#pragma once
#include <optional>
#include <span>

namespace inkweave::kernels {

struct Range {
  double lo;
  double hi;
  bool operator==(const Range&) const = default;
};

struct PairedRange {
  Range x;
  Range y;
  bool operator==(const PairedRange&) const = default;
};

// Every finite value; nullopt when there is none.
std::optional<Range> data_range(std::span<const double> values);

// data_range(src), while copying src into dst (room for src.size() values).
// Each block is scanned right after it is copied, while it is still in cache,
// so the values come from memory once instead of twice.
std::optional<Range> copy_with_data_range(std::span<const double> src, double* dst);

// Finite values strictly above zero (subnormals included, zeros excluded).
std::optional<Range> positive_range(std::span<const double> values);

// Pairs over the common prefix in which both coordinates are finite; a pair
// with one non-finite coordinate contributes nothing.
std::optional<PairedRange> paired_range(std::span<const double> xs, std::span<const double> ys);

// values[i] - offsets[i] (when two_sided) and values[i] + offsets[i] over the
// common prefix, difference before sum, each counted only when finite.
std::optional<Range> offset_range(std::span<const double> values, std::span<const double> offsets, bool two_sided);

}  // namespace inkweave::kernels
