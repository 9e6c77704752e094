#include "kernels/binning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "base/error.h"

namespace inkweave::kernels {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double total(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

// Ranges whose bin width is zero or infinite must still give defined bins
// (everything truncates to bin 0) instead of converting NaN or infinity to an
// integer.
TEST(Histogram, DegenerateWidthsFallIntoTheFirstBin) {
  const struct {
    const char* what;
    std::vector<double> values;
    Range range;
  } cases[] = {
      {"lo + 1 == lo", {1e300, 1e300}, {1e300, 1e300}},
      {"span overflows", {-1e308, 0.0, 1e308}, {-1e308, 1e308}},
  };
  for (const auto& c : cases) {
    const Histogram h = histogram(c.values, 4, c.range, false);
    ASSERT_EQ(h.counts.size(), 4u) << c.what;
    EXPECT_EQ(h.counts[0], static_cast<double>(c.values.size())) << c.what;
    EXPECT_EQ(total(h.counts), static_cast<double>(c.values.size())) << c.what;
  }
}

// The split count arrays of small bin counts and the single array of large
// ones must count the same values.
TEST(Histogram, LargeAndSmallBinCountsAgree) {
  std::vector<double> v;
  for (int i = 0; i < 10007; ++i) v.push_back(std::sin(i * 0.37) * 10.0);
  const Histogram small = histogram(v, 8, Range{-10.0, 10.0}, false);
  const Histogram large = histogram(v, 8192, Range{-10.0, 10.0}, false);
  for (std::size_t k = 0; k < 8; ++k) {
    double merged = 0.0;
    for (std::size_t j = k * 1024; j < (k + 1) * 1024; ++j) merged += large.counts[j];
    EXPECT_EQ(small.counts[k], merged) << "bin " << k;
  }
  EXPECT_EQ(total(small.counts), 10007.0);
}

TEST(SizeGuards, RefuseBeforeAllocating) {
  EXPECT_THROW(histogram({}, std::uint64_t{1} << 40, std::nullopt, false), MemoryLimitError);
  EXPECT_THROW(hexbin({}, {}, std::uint64_t{1} << 40, 0, 1, 0, 1), MemoryLimitError);
  EXPECT_THROW(hexbin({}, {}, UINT64_MAX, 0, 1, 0, 1), MemoryLimitError);
  EXPECT_THROW(hist2d({}, {}, UINT64_MAX, UINT64_MAX, 0, 1, 0, 1), MemoryLimitError);
}

// Far-away, huge and infinite-bound inputs are dropped or binned without
// undefined conversions; finite points inside the box are all counted.
TEST(Hexbin, ExtremeCoordinatesAreDroppedSafely) {
  const std::vector<double> xs{0.5, 1e308, -1e308, kNaN, 0.25, kInf};
  const std::vector<double> ys{0.5, 0.5, 0.5, 0.5, 1e300, 0.5};
  double sum = 0.0;
  for (const HexCell& c : hexbin(xs, ys, 10, 0.0, 1.0, 0.0, 1.0)) sum += c.count;
  EXPECT_EQ(sum, 1.0);
  for (const HexCell& c : hexbin(xs, ys, 10, -kInf, kInf, 0.0, 1.0)) EXPECT_EQ(c.count, c.count);
}

TEST(GaussianKde, NonFiniteSampleMakesEveryDensityNaN) {
  const std::vector<double> samples{0.0, kNaN, 1.0}, grid{-1.0, 0.0, 2.0};
  for (double d : gaussian_kde(samples, grid, 0.5)) EXPECT_TRUE(std::isnan(d));
}

}  // namespace
}  // namespace inkweave::kernels
