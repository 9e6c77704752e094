// The per-byte loops of the PNG row filters, each as its scalar rule (the
// reference, *_scalar) and as the vector loop dispatched to the best
// instruction set at run time. Both forms give the same bytes and sums.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace inkweave::codec::png::detail {

inline constexpr std::size_t kBpp = 4;

// The PNG Paeth predictor, branch-free: the compiler turns the selects into
// conditional moves.
inline int paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  const int ab = pa <= pb ? a : b;
  const int pab = pa <= pb ? pa : pb;
  return pab <= pc ? ab : c;
}

// Adds to cost[t] the cost of filter t (0-4) over bytes [begin, end) of a row:
// the sum of |byte read as signed 8-bit| of the filtered bytes. above is the
// unfiltered row above (all zeros for the first row); the first pixel has no
// left neighbour (left and upper-left read as zero).
void add_filter_costs(const std::uint8_t* row, const std::uint8_t* above, std::size_t begin, std::size_t end,
                      std::uint64_t cost[5]);
void add_filter_costs_scalar(const std::uint8_t* row, const std::uint8_t* above, std::size_t begin, std::size_t end,
                             std::uint64_t cost[5]);

// Bytes [begin, end) of the row filtered with type, written to out[begin, end)
// (out is indexed by the byte's place in the row).
void apply_filter(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* above, std::size_t begin,
                  std::size_t end, std::uint8_t* out);
void apply_filter_scalar(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* above, std::size_t begin,
                         std::size_t end, std::uint8_t* out);

}  // namespace inkweave::codec::png::detail
