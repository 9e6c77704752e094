/*
 * Implements the two shared guards: check_grid rejects a grid whose w x h overflows or needs more
 * samples than were given, and check_alloc raises once a byte estimate passes the 4 GB limit.
 */
#include "kernels/guards.h"

#include "base/error.h"
#include "base/format.h"

namespace inkweave::kernels {

void check_grid(std::size_t n_values, std::uint64_t w, std::uint64_t h, std::string_view name) {
  std::uint64_t n = 0;
  const std::string shape = std::to_string(w) + "x" + std::to_string(h);
  // Checked multiply: 2^32 x 2^32 wraps past 64 bits and is reported instead of comparing a
  // wrapped count.
  if (__builtin_mul_overflow(w, h, &n)) throw ValueError(std::string(name) + ": grid shape " + shape + " overflows");
  if (n_values < n)
    throw ValueError(std::string(name) + ": grid is " + shape + " = " + std::to_string(n) + " values but only " +
                     std::to_string(n_values) + " were given; rows must all be the same length");
}

void check_alloc(std::string_view name, std::string_view what, double bytes) {
  // Strictly above the limit throws, so exactly 4e9 bytes is still allowed.
  if (!(bytes > kAllocLimitBytes)) return;
  throw MemoryLimitError(std::string(name) + " would allocate " + std::string(what) + " (" +
                         format_fixed(bytes / 1e9, 1) + " GB, limit 4 GB); reduce the resolution or the bin count");
}

}  // namespace inkweave::kernels
