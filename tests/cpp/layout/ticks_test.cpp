#include "layout/ticks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace inkweave::layout {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NiceStep, PicksTheSmallestNiceStepThatFits) {
  const struct {
    double span;
    std::uint64_t n;
    double step;
  } cases[] = {
      {1, 7, 0.2},    {15, 7, 2.5}, {0.3, 7, 0.05}, {1e6, 7, 2e5},
      {7, 7, 2},      {6, 7, 1},  // exactly six intervals still fit
      {6.9999, 7, 1},             // none of 1, 2, 2.5, 5 x 0.1 fits: ten times the base
      {10, 2, 10},    {0, 7, 1},    {kInf, 7, 1},   {std::nan(""), 7, 1},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(nice_step(c.span, c.n), c.step) << c.span << " / " << c.n;
}

TEST(LabelDecimals, FewestThatWriteTheStep) {
  const struct {
    double step;
    int decimals;
  } cases[] = {{0.2, 1},    {2.5, 1},    {0.05, 2}, {0.25, 2}, {200000, 0},      {1, 0},
               {1e-17, 17}, {2e-19, 17}, {0, 0},    {kInf, 0}, {std::nan(""), 0}};
  for (const auto& c : cases) EXPECT_EQ(label_decimals(c.step), c.decimals) << c.step;
}

TEST(TickLabel, FixedPointTiesToEvenAndNoNegativeZero) {
  const struct {
    double v;
    int decimals;
    const char* text;
  } cases[] = {
      {2.5, 0, "2"},      {3.5, 0, "4"},      {0.125, 2, "0.12"},
      {-0.0, 1, "0.0"},   {-0.04, 1, "0.0"},  {-0.5, 0, "0"},
      {-0.06, 1, "-0.1"}, {-10, 0, "-10"},    {1e22, 0, "10000000000000000000000"},
      {kInf, 3, "inf"},   {-kInf, 0, "-inf"}, {std::nan(""), 2, "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(tick_label(c.v, c.decimals), c.text) << c.v;
}

TEST(TickLabel, LargestValuesAreWrittenInFull) {
  const std::string s = tick_label(-std::numeric_limits<double>::max(), 17);
  EXPECT_EQ(s.size(), 1u + 309 + 1 + 17);
  EXPECT_EQ(s.substr(0, 6), "-17976");
  EXPECT_EQ(s.substr(s.size() - 18), "." + std::string(17, '0'));
}

// Ranges a floating counter could not finish: the count is bounded and each
// result is the documented fallback.
TEST(NiceTicks, PathologicalRangesAreBounded) {
  const struct {
    double vmin, vmax;
    std::uint64_t max_ticks;
    std::size_t count;
  } cases[] = {
      {1e16, 1e16 + 2, 7, 5},  // k near 2e16: adding 1.0 to a double counter stalls there
      {-1e308, 1e308, 7, 2},   // span overflows; the step falls back to 1
      {-1.7e308, 1.7e308, 1ull << 40, 2},
      {0, 5e-324, 7, 2},  // span / n underflows to a zero step
      {0, 1, std::numeric_limits<std::uint64_t>::max(), 2},
      {0, 99999, 100000, 100000},  // exactly kMaxTicks
      {0, 100000, 100001, 2},      // one past it
      {1e300, 1e300 * (1 + 4e-16), 7, 5},
  };
  for (const auto& c : cases) {
    const auto ticks = nice_ticks(c.vmin, c.vmax, c.max_ticks);
    EXPECT_EQ(ticks.size(), c.count) << c.vmin << " .. " << c.vmax << " / " << c.max_ticks;
    if (c.count == 2) {
      EXPECT_EQ(ticks.front().value, c.vmin);
      EXPECT_EQ(ticks.back().value, c.vmax);
    }
  }
}

TEST(NiceTicks, ValuesAreCleanedToTwelveDigits) {
  const auto ticks = nice_ticks(0, 0.3, 7);
  ASSERT_EQ(ticks.size(), 7u);
  EXPECT_EQ(ticks[3].value, 0.15);
  EXPECT_EQ(ticks[6].value, 0.3);
  // Beyond 12 digits distinct multiples collapse onto one cleaned value.
  const auto close = nice_ticks(1, 1 + 1e-13, 7);
  ASSERT_GE(close.size(), 2u);
  for (const auto& t : close) EXPECT_EQ(t.value, 1.0);
}

}  // namespace
}  // namespace inkweave::layout
