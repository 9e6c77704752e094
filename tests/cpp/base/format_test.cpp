/*
 * Tests the number-to-text helpers by their exact output: fixed text with three decimals, shortest
 * text without an exponent, and the decimal count a value needs within a tolerance.
 */
#include "base/format.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

using namespace inkweave;

namespace {

// Collects the text append_fixed3 appends into a fresh string, so each case sees only its own
// value.
std::string fixed3(double v) {
  std::string s;
  append_fixed3(s, v);
  return s;
}

}  // namespace

TEST(Numbers, ThreeDecimalsRoundTheExactValueTiesToEven) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // An exact binary tie goes to the even digit (0.0625 gives 0.062, 2.0625 gives 2.062); 3.0005
  // has no exact binary form, so its stored value decides.
  const struct {
    double v;
    const char* want;
  } cases[] = {
      {12.3, "12.300"},
      {-0.5, "-0.500"},
      {0.0, "0.000"},
      {-0.0, "-0.000"},
      {-0.0004, "-0.000"},
      {0.0625, "0.062"},
      {0.1875, "0.188"},
      {3.0005, "3.001"},
      {2.0625, "2.062"},
      {999999.9995, "1000000.000"},
      {1e7 + 0.0625, "10000000.062"},
      {1e20, "100000000000000000000.000"},
      {nan, "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
      {123456.7894, "123456.789"},
      {-7.0, "-7.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed3(c.v), c.want) << c.v;
}

TEST(Numbers, ShortestWithoutExponent) {
  EXPECT_EQ(format_shortest(640.0), "640");
  EXPECT_EQ(format_shortest(460.8), "460.8");
  EXPECT_EQ(format_shortest(0.1), "0.1");
  EXPECT_EQ(format_shortest(1e40), "1" + std::string(40, '0'));
  EXPECT_EQ(format_shortest(1.5e-7), "0.00000015");
  EXPECT_EQ(format_shortest(-2.5), "-2.5");
  EXPECT_EQ(format_shortest(0.1f), "0.1");  // read back as a float
  EXPECT_EQ(format_shortest(12.5f), "12.5");
}

TEST(Numbers, MoreDecimalsOnlyWhereTheStretchNeedsThem) {
  // At a tolerance of 0.001, 1.0 and 2.0 keep three decimals, 1000.0 needs six, NaN keeps three
  // and 1e300 is held to fifteen.
  EXPECT_EQ(decimals_within(1.0, 0.001), 3);
  EXPECT_EQ(decimals_within(2.0, 0.001), 3);  // groups scaled up to 2 keep three decimals
  EXPECT_EQ(decimals_within(1000.0, 0.001), 6);
  EXPECT_EQ(decimals_within(std::numeric_limits<double>::quiet_NaN(), 0.001), 3);
  EXPECT_EQ(decimals_within(1e300, 0.001), 15);  // capped
  std::string s;
  append_fixed(s, 0.0125, 6);
  EXPECT_EQ(s, "0.012500");
  s.clear();
  append_fixed(s, 2.5, 3);
  EXPECT_EQ(s, "2.500");
}
