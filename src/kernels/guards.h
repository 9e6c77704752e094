// Argument guards shared by the grid and binning kernels: the shape check of a
// row-major grid and the allocation limit that stops runaway sizes before any
// memory is asked for (with overcommit, a huge request would otherwise get the
// process killed instead of raising). Pure functions, safe from any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace inkweave::kernels {

// Largest output, in bytes, that a kernel may allocate.
inline constexpr double kAllocLimitBytes = 4e9;

// Throws ValueError when w x h overflows 64 bits or exceeds n_values; extra
// values beyond w x h are accepted. name is the calling function's.
void check_grid(std::size_t n_values, std::uint64_t w, std::uint64_t h, std::string_view name);

// What a caller spends on its own copy of each result entry beyond the
// kernel's storage: the boxed objects a binding turns every count or point
// into, often several times the native size. Kernels count it in their
// estimate so that the limit bounds the peak of the whole call.
using EntryBytes = double;

// Throws MemoryLimitError when bytes exceeds the limit. what describes the
// request for the message ("40001 x 40001 px"). bytes is a double so that
// callers can compute it without overflow for any argument values.
void check_alloc(std::string_view name, std::string_view what, double bytes);

}  // namespace inkweave::kernels
