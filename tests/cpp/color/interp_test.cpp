#include "color/interp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/error.h"

namespace inkweave::color {
namespace {

constexpr Rgb8 kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{255, 0, 0}, kBlue{0, 0, 255};

TEST(TableFromStops, GreyRampPerSpace) {
  const ColorStop stops[] = {{0.0, kBlack}, {1.0, kWhite}};
  const auto srgb = table_from_stops(stops, "srgb");
  for (int i = 0; i < 256; ++i) EXPECT_EQ(srgb[i], (Rgb8{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)})) << i;
  // Interpolating light rather than encoded values brightens the middle.
  const auto linear = table_from_stops(stops, "linear");
  EXPECT_GT(linear[64][0], srgb[64][0]);
  EXPECT_GT(linear[128][0], srgb[128][0]);
  // Every space reproduces the end colours exactly; unknown words mean Oklab.
  for (const char* space : {"srgb", "linear", "lab", "oklab", "Oklab", ""}) {
    const auto t = table_from_stops(stops, space);
    EXPECT_EQ(t.front(), kBlack) << space;
    EXPECT_EQ(t.back(), kWhite) << space;
  }
  EXPECT_EQ(table_from_stops(stops, "nonsense"), table_from_stops(stops, "oklab"));
}

TEST(TableFromStops, OrderingExtensionAndHardSteps) {
  // Given out of order: sorted by position before sampling.
  const ColorStop shuffled[] = {{1.0, kWhite}, {0.0, kBlack}};
  EXPECT_EQ(table_from_stops(shuffled, "srgb")[100], (Rgb8{100, 100, 100}));

  // Stops inside (0.25, 0.75): the end colours extend outwards.
  const ColorStop inner[] = {{0.25, kRed}, {0.75, kBlue}};
  const auto t = table_from_stops(inner, "srgb");
  EXPECT_EQ(t[0], kRed);
  EXPECT_EQ(t[63], kRed);
  EXPECT_EQ(t[192], kBlue);
  EXPECT_EQ(t[255], kBlue);

  // Hard step at 128/255: the exact sample takes the earlier stop, the next the later.
  const double p = 128.0 / 255.0;
  const ColorStop step[] = {{0.0, kRed}, {p, kRed}, {p, kBlue}, {1.0, kBlue}};
  const auto s = table_from_stops(step, "oklab");
  EXPECT_EQ(s[128], kRed);
  EXPECT_EQ(s[129], kBlue);

  // One stop: a constant table.
  const ColorStop one[] = {{0.3, kRed}};
  for (const Rgb8& c : table_from_stops(one, "lab")) EXPECT_EQ(c, kRed);
}

TEST(TableFromStops, TotalOrderOfPositions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // -0 sorts before +0, keeping the later-listed +0 stop second: a hard step at 0.
  const ColorStop zeros[] = {{0.0, kBlue}, {-0.0, kRed}};
  const auto z = table_from_stops(zeros, "srgb");
  EXPECT_EQ(z[0], kRed);
  EXPECT_EQ(z[1], kBlue);
  // NaN positions sort to the ends by sign and never break sampling.
  const ColorStop with_nan[] = {{nan, kWhite}, {0.0, kBlack}, {1.0, kRed}, {-nan, kBlue}};
  const auto n = table_from_stops(with_nan, "srgb");
  EXPECT_EQ(n[128], (Rgb8{128, 0, 0}));  // the numeric stops still interpolate
  EXPECT_EQ(n[255], kRed);               // the segment ending at 1.0 reaches t = 1
  // Equal positions keep input order (stable).
  const ColorStop ties[] = {{0.5, kRed}, {0.5, kBlue}, {0.5, kWhite}};
  const auto tt = table_from_stops(ties, "srgb");
  EXPECT_EQ(tt[0], kRed);
  EXPECT_EQ(tt[255], kWhite);
}

TEST(TableFromStops, NoStopsIsAnError) {
  try {
    table_from_stops({}, "oklab");
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "table_from_stops needs at least one stop");
  }
}

TEST(RgbaLut, AlphaAndLength) {
  std::vector<Rgb8> table(256);
  for (int i = 0; i < 256; ++i) table[i] = {std::uint8_t(i), std::uint8_t(255 - i), 7};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double alpha;
    int want;
  } cases[] = {{0.5, 128}, {2.0, 255}, {-1.0, 0}, {nan, 0}, {1.0, 255}, {0.2, 51}};
  for (const auto& c : cases) {
    const auto lut = colormap_rgba_lut(table, c.alpha);
    ASSERT_EQ(lut.size(), 1024u);
    EXPECT_EQ(lut[4 * 200], 200);
    EXPECT_EQ(lut[4 * 200 + 1], 55);
    EXPECT_EQ(lut[4 * 200 + 2], 7);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(lut[4 * i + 3], c.want) << c.alpha;
  }
  for (const std::size_t n : {0u, 255u, 257u}) {
    table.resize(n);
    EXPECT_THROW(colormap_rgba_lut(table, 1.0), ValueError) << n;
  }
}

}  // namespace
}  // namespace inkweave::color
