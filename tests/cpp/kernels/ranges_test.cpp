#include "kernels/ranges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

namespace inkweave::kernels {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The plain in-order scan with strict comparisons, as the contract reads.
std::optional<Range> reference(const std::vector<double>& v) {
  double lo = kInf, hi = -kInf;
  bool seen = false;
  for (double c : v) {
    if (!std::isfinite(c)) continue;
    if (c < lo) lo = c;
    if (c > hi) hi = c;
    seen = true;
  }
  if (!seen) return std::nullopt;
  return Range{lo, hi};
}

void expect_same_bits(const std::optional<Range>& got, const std::optional<Range>& want, const char* what) {
  ASSERT_EQ(got.has_value(), want.has_value()) << what;
  if (!want) return;
  EXPECT_EQ(got->lo, want->lo) << what;
  EXPECT_EQ(got->hi, want->hi) << what;
  EXPECT_EQ(std::signbit(got->lo), std::signbit(want->lo)) << what << ": sign of lo";
  EXPECT_EQ(std::signbit(got->hi), std::signbit(want->hi)) << what << ": sign of hi";
}

// data_range scans in SIMD lanes and settles zero bounds afterwards; it must
// agree bit for bit (zero signs included) with the in-order scan, for every
// tail length and whatever lane the first zero falls in.
TEST(DataRange, AgreesWithInOrderScanBitForBit) {
  std::mt19937_64 rng(7);
  const double pool[] = {0.0, -0.0, kNaN, kInf, -kInf, 1.5, -2.5, 1e-320, -1e-320};
  for (int trial = 0; trial < 400; ++trial) {
    const std::size_t n = trial % 23;
    std::vector<double> v(n);
    const bool only_special = trial % 3 == 0;  // zeros and non-finite values only: zero bounds
    for (double& x : v) {
      const std::size_t pick = rng() % (only_special ? 5 : std::size(pool));
      x = pool[pick];
    }
    expect_same_bits(data_range(v), reference(v), "random mix");
  }
}

TEST(DataRange, ZeroSignsFollowFirstOccurrence) {
  const struct {
    std::vector<double> values;
    double lo, hi;
  } cases[] = {
      {{0.0, -0.0}, 0.0, 0.0},
      {{-0.0, 0.0}, -0.0, -0.0},
      {{1.0, 2.0, 3.0, 4.0, 5.0, -0.0, 0.0}, -0.0, 5.0},  // the zero sits in the scalar tail
      {{-3.0, kNaN, -1.0, -2.0, -5.0, 0.0, -0.0, -4.0, -6.0}, -6.0, 0.0},
  };
  for (const auto& c : cases) {
    const auto r = data_range(c.values);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lo, c.lo);
    EXPECT_EQ(std::signbit(r->lo), std::signbit(c.lo));
    EXPECT_EQ(std::signbit(r->hi), std::signbit(c.hi));
  }
}

// The copying scan works block by block: lengths around the block size, and
// zeros of both signs placed in different blocks, must give data_range's bits.
TEST(DataRange, CopyingScanMatchesAndCopiesExactly) {
  std::mt19937_64 rng(11);
  const double pool[] = {0.0, -0.0, kNaN, kInf, -kInf, 1.5, -2.5};
  for (const std::size_t n : {0u, 1u, 4095u, 4096u, 4097u, 12289u}) {
    for (int trial = 0; trial < 6; ++trial) {
      std::vector<double> v(n);
      for (double& x : v) x = pool[rng() % (trial % 2 ? 5 : std::size(pool))];
      if (n > 5000 && trial >= 4) {  // the first zero in index order lies in a later block
        for (double& x : v) x = x == 0.0 ? kNaN : x;
        v[n - 1] = trial == 4 ? 0.0 : -0.0;
        v[4500] = trial == 4 ? -0.0 : 0.0;
      }
      std::vector<double> copy(n, 7.0);
      expect_same_bits(copy_with_data_range(v, copy.data()), data_range(v), "copying scan");
      for (std::size_t i = 0; i < n; ++i)
        ASSERT_TRUE(std::memcmp(&copy[i], &v[i], sizeof(double)) == 0) << "element " << i;
    }
  }
}

TEST(OffsetRange, DifferenceComesBeforeSumAtEachIndex) {
  // Both candidates are zero: the difference (-0.0 - 0.0 = -0.0) is met
  // first, so it decides the sign of both bounds.
  const std::vector<double> v{-0.0}, off{0.0};
  const auto r = offset_range(v, off, true);
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::signbit(r->lo));
  EXPECT_TRUE(std::signbit(r->hi));
  const auto one_sided = offset_range(v, off, false);  // only -0.0 + 0.0 = 0.0
  ASSERT_TRUE(one_sided);
  EXPECT_FALSE(std::signbit(one_sided->lo));
}

}  // namespace
}  // namespace inkweave::kernels
