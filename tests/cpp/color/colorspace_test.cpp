#include "color/colorspace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace inkweave::color {
namespace {

// Every 15th byte level on each channel: 18^3 colours, corners included.
std::vector<Rgb8> grid() {
  std::vector<Rgb8> out;
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 15)
        out.push_back({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)});
  return out;
}

TEST(ColorSpace, EveryConversionRoundTripsBytes) {
  const struct {
    const char* name;
    Rgb8 (*round_trip)(Rgb8);
  } cases[] = {
      {"linear", [](Rgb8 c) { return linear_to_srgb(srgb_to_linear(c)); }},
      {"xyz", [](Rgb8 c) { return xyz_to_srgb(srgb_to_xyz(c)); }},
      {"lab", [](Rgb8 c) { return lab_to_srgb(srgb_to_lab(c)); }},
      {"oklab", [](Rgb8 c) { return oklab_to_srgb(srgb_to_oklab(c)); }},
      {"oklch", [](Rgb8 c) { return oklch_to_srgb(srgb_to_oklch(c)); }},
      {"cam16ucs", [](Rgb8 c) { return cam16ucs_to_srgb(srgb_to_cam16ucs(c)); }},
  };
  const auto colours = grid();
  for (const auto& c : cases) {
    int failures = 0;
    for (const Rgb8& rgb : colours) {
      const Rgb8 back = c.round_trip(rgb);
      if (back != rgb && ++failures <= 3)
        ADD_FAILURE() << c.name << ": (" << +rgb[0] << ", " << +rgb[1] << ", " << +rgb[2] << ") came back as ("
                      << +back[0] << ", " << +back[1] << ", " << +back[2] << ")";
    }
  }
}

TEST(ColorSpace, TransferFunctionsAtTheirThresholds) {
  // Byte 10 (0.0392) is below the 0.04045 knee and takes the linear segment.
  EXPECT_DOUBLE_EQ(srgb_to_linear({10, 10, 10})[0], 10.0 / 255.0 * 0.07739938080495357);
  EXPECT_DOUBLE_EQ(srgb_to_linear({255, 0, 0})[0], 1.0);
  // Linear segment below 0.0031308, power curve above; both meet near 0.04045.
  EXPECT_NEAR(srgb_encode(0.0031308), 0.04045, 1e-6);
  EXPECT_NEAR(srgb_encode(0.00313081), 0.04045, 1e-6);
  EXPECT_EQ(linear_to_srgb({0.5, 2.0, -1.0}), (Rgb8{188, 255, 0}));
}

TEST(ColorSpace, UnitToByteClampsAndRoundsHalvesAway) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    int want;
  } cases[] = {{nan, 0},
               {-nan, 0},
               {-inf, 0},
               {-0.5, 0},
               {0.0, 0},
               {inf, 255},
               {1.5, 255},
               {127.5 / 255.0, 128},
               {127.49 / 255.0, 127},
               {0.5 / 255.0, 1},
               {254.6 / 255.0, 255}};
  for (const auto& c : cases) EXPECT_EQ(unit_to_byte(c.in), c.want) << c.in;
}

TEST(ColorSpace, HueNormalisation) {
  const struct {
    double in, want;
  } cases[] = {{-30.0, 330.0},
               {720.0, 0.0},
               {360.0, 0.0},
               {725.5, 5.5},
               {-0.0, 0.0},
               // Rounds to 360 after wrapping: must not escape [0, 360).
               {-1e-300, 0.0},
               {1e-310, 0.0}};
  for (const auto& c : cases) {
    const double h = normalize_hue(c.in);
    EXPECT_EQ(h, c.want) << c.in;
    EXPECT_TRUE(h >= 0.0 && h < 360.0) << c.in;
  }
}

TEST(ColorSpace, KnownValues) {
  // White clamps to the white point in XYZ and to L* = 100 in CIELAB.
  EXPECT_EQ(srgb_to_xyz({255, 255, 255}), kWhiteD65);
  const Vec3 white_lab = srgb_to_lab({255, 255, 255});
  EXPECT_EQ(white_lab[0], 100.0);
  EXPECT_NEAR(white_lab[1], 0.0, 1e-3);
  EXPECT_NEAR(white_lab[2], 0.0, 1e-3);
  // Published D65 CIELAB and Oklab coordinates of sRGB red.
  const Vec3 red_lab = srgb_to_lab({255, 0, 0});
  EXPECT_NEAR(red_lab[0], 53.2408, 1e-3);
  EXPECT_NEAR(red_lab[1], 80.0925, 1e-3);
  EXPECT_NEAR(red_lab[2], 67.2032, 1e-3);
  const Vec3 red_ok = srgb_to_oklab({255, 0, 0});
  EXPECT_NEAR(red_ok[0], 0.627955, 1e-5);
  EXPECT_NEAR(red_ok[1], 0.224863, 1e-5);
  EXPECT_NEAR(red_ok[2], 0.125846, 1e-5);
  // Out-of-gamut Oklab clips each channel on its own: red saturates while green
  // and blue keep their own values (a gamut mapping would have moved all three).
  const Rgb8 clipped = oklab_to_srgb({1.0, 0.4, 0.0});
  EXPECT_EQ(clipped[0], 255);
  EXPECT_GT(clipped[1], 0);
  EXPECT_LT(clipped[2], 255);
  EXPECT_GT(clipped[2], clipped[1]);
}

TEST(ColorSpace, Cam16UcsMatchesAnIndependentImplementation) {
  // J', M', h from an independent CAM16 implementation under the same viewing
  // conditions (D65, L_A 40, Y_b 20, average surround, illuminant not discounted).
  const struct {
    Rgb8 rgb;
    Vec3 want;
  } cases[] = {
      {{255, 0, 0}, {59.3864804206, 51.8124711060, 27.4125181157}},
      {{0, 255, 0}, {86.6392827326, 50.3092854966, 141.9345149076}},
      {{0, 0, 255}, {36.4481362598, 43.9927471097, 282.8184989002}},
      {{128, 128, 128}, {56.4415387008, 1.2358350556, 209.5234209288}},
      {{255, 255, 255}, {100.0, 1.8556146441, 209.5224012652}},
      {{68, 1, 84}, {19.2470056224, 30.3997057813, 325.5436238100}},
      {{10, 200, 100}, {71.7055646130, 38.5993998143, 152.5616640089}},
  };
  for (const auto& c : cases) {
    const Vec3 got = srgb_to_cam16ucs(c.rgb);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(got[k], c.want[k], 1e-6) << +c.rgb[0] << "," << +c.rgb[1] << "," << +c.rgb[2];
  }
  EXPECT_EQ(srgb_to_cam16ucs({0, 0, 0}), (Vec3{0.0, 0.0, 0.0}));
  EXPECT_EQ(cam16ucs_to_srgb({0.0, 40.0, 120.0}), (Rgb8{0, 0, 0}));
}

TEST(ColorSpace, NanInputsGiveZeroChannels) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(linear_to_srgb({nan, 1.0, 0.0}), (Rgb8{0, 255, 0}));
  EXPECT_EQ(xyz_to_srgb({nan, nan, nan}), (Rgb8{0, 0, 0}));
  EXPECT_EQ(oklab_to_srgb({nan, 0.0, 0.0}), (Rgb8{0, 0, 0}));
  EXPECT_EQ(oklch_to_srgb({0.5, 0.1, nan}), (Rgb8{0, 0, 0}));
  EXPECT_EQ(cam16ucs_to_srgb({nan, 10.0, 10.0}), (Rgb8{0, 0, 0}));
}

}  // namespace
}  // namespace inkweave::color
