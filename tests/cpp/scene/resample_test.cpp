/*
 * Checks the one-axis box filter, image resampling and the pixel size chosen for an embedded
 * raster. box_filter returns an AxisTaps whose offsets mark off each destination pixel's run of
 * taps, and taps_of unpacks those runs so whole filters can be compared with literal tables. The
 * image helper builds the ImageData fed to resampled_to. embedded_raster_size reads an ImageNode
 * whose rectangle and transform set the drawn size in points.
 */
#include "scene/resample.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

using namespace inkweave;
using namespace inkweave::scene;

namespace {

struct Tap {
  std::uint32_t index;
  float weight;
};

// There is one more offset than there are destination pixels. Pixel j takes the taps from
// offsets[j] up to, but not including, offsets[j+1]; with offsets {0, 2, 4}, pixel 0 gets taps 0
// and 1 and pixel 1 gets taps 2 and 3.
std::vector<std::vector<Tap>> taps_of(const AxisTaps& t) {
  std::vector<std::vector<Tap>> out;
  for (std::size_t j = 0; j + 1 < t.offsets.size(); ++j) {
    out.emplace_back();
    for (std::uint32_t k = t.offsets[j]; k < t.offsets[j + 1]; ++k)
      out.back().push_back({t.taps[k].index, t.taps[k].weight});
  }
  return out;
}

// Width and height are set independently of the byte count, so a test can build an image whose
// bytes do not fit its size.
ImageData image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> rgba) {
  ImageData im;
  im.width = w;
  im.height = h;
  im.rgba = freeze(std::move(rgba));
  return im;
}

}  // namespace

// Each destination pixel averages the source area it covers. For 3 to 2, pixel 0 spans 1.5 source
// pixels, all of pixel 0 and half of pixel 1, so its weights are 1 / 1.5 = 2/3 and 0.5 / 1.5 =
// 1/3. When upsampling, each pixel gets one tap of weight 1.
TEST(BoxFilter, TapsCoverExactlyTheSourceArea) {
  const struct {
    std::uint32_t s, d;
    std::vector<std::vector<Tap>> want;
  } cases[] = {
      {4, 2, {{{0, 0.5f}, {1, 0.5f}}, {{2, 0.5f}, {3, 0.5f}}}},
      {2, 4, {{{0, 1}}, {{0, 1}}, {{1, 1}}, {{1, 1}}}},
      {3, 2, {{{0, 2.f / 3}, {1, 1.f / 3}}, {{1, 1.f / 3}, {2, 2.f / 3}}}},
      {5, 5, {{{0, 1}}, {{1, 1}}, {{2, 1}}, {{3, 1}}, {{4, 1}}}},
  };
  for (const auto& c : cases) {
    const auto got = taps_of(box_filter(c.s, c.d));
    ASSERT_EQ(got.size(), c.want.size()) << c.s << "->" << c.d;
    for (std::size_t j = 0; j < got.size(); ++j) {
      ASSERT_EQ(got[j].size(), c.want[j].size()) << c.s << "->" << c.d << " pixel " << j;
      for (std::size_t k = 0; k < got[j].size(); ++k) {
        EXPECT_EQ(got[j][k].index, c.want[j][k].index);
        EXPECT_NEAR(got[j][k].weight, c.want[j][k].weight, 1e-6);
      }
    }
  }
}

// Ratios that do not divide evenly must still give weights summing to 1 within 1e-5, with every
// index inside the source.
TEST(BoxFilter, WeightsSumToOneForOddRatios) {
  for (std::uint32_t s : {7u, 13u, 1000u})
    for (std::uint32_t d : {3u, 9u, 64u, 999u}) {
      const AxisTaps t = box_filter(s, d);
      for (std::size_t j = 0; j + 1 < t.offsets.size(); ++j) {
        double sum = 0;
        for (std::uint32_t k = t.offsets[j]; k < t.offsets[j + 1]; ++k) {
          EXPECT_LT(t.taps[k].index, s);
          sum += t.taps[k].weight;
        }
        EXPECT_NEAR(sum, 1.0, 1e-5) << s << "->" << d;
      }
    }
}

// An opaque red pixel and a fully clear green one average to red, since the clear pixel adds no
// colour. It only halves the alpha: 255 / 2 = 127.5, stored as 128.
TEST(Resample, TransparentPixelsDoNotTint) {
  const ImageData red_and_clear = image(2, 1, {255, 0, 0, 255, 0, 255, 0, 0});
  const ImageData r = resampled_to(red_and_clear, 1, 1);
  EXPECT_EQ(*r.rgba, (std::vector<std::uint8_t>{255, 0, 0, 128}));
  EXPECT_FALSE(r.field);
}

TEST(Resample, SameSizeIsUnchanged) {
  std::vector<std::uint8_t> px;
  for (int i = 0; i < 3 * 2; ++i) px.insert(px.end(), {std::uint8_t(i * 40), 7, 200, 255});
  const ImageData im = image(3, 2, px);
  EXPECT_EQ(*resampled_to(im, 3, 2).rgba, px);
}

// Every case keeps the requested target size but leaves the pixel bytes empty: too few bytes, a
// zero source side, or a zero target width.
TEST(Resample, UnusableInputGivesNothingDrawableUnderTheNewSize) {
  // The second case is the trap: 16 bytes are not a 4 x 4 image, but they are
  // exactly as many as a 2 x 2 one holds.
  const struct {
    std::uint32_t w, h, tw, th;
    std::size_t bytes;
  } cases[] = {{2, 2, 5, 5, 4}, {4, 4, 2, 2, 16}, {0, 3, 2, 2, 0}, {2, 2, 0, 2, 16}};
  for (const auto& c : cases) {
    const ImageData r = resampled_to(image(c.w, c.h, std::vector<std::uint8_t>(c.bytes, 7)), c.tw, c.th);
    EXPECT_EQ(r.width, c.tw);
    EXPECT_EQ(r.height, c.th);
    EXPECT_TRUE(r.rgba->empty()) << c.w << "x" << c.h << " -> " << c.tw << "x" << c.th;
  }
}

// Table slot i maps to red i, green 10, blue 20 and alpha 200. Each two-pixel image carries a
// two-value field, and the 1 x 1 result must keep a field of one value.
TEST(Resample, ColourMappedImagesAverageTheirValues) {
  std::vector<std::uint8_t> table(1024);
  for (int i = 0; i < 256; ++i) {
    table[i * 4] = static_cast<std::uint8_t>(i);
    table[i * 4 + 1] = 10;
    table[i * 4 + 2] = 20;
    table[i * 4 + 3] = 200;
  }
  const struct {
    float a, b;
    std::vector<std::uint8_t> want;
  } cases[] = {
      {0.0f, NAN, {0, 10, 20, 100}},     // half the area is missing: half the alpha
      {0.0f, 1.0f, {128, 10, 20, 200}},  // the mean value, not the mean colour
      {NAN, INFINITY, {0, 0, 0, 0}},     // nothing finite: transparent
  };
  for (const auto& c : cases) {
    const ImageData im = with_field(image(2, 1, std::vector<std::uint8_t>(8, 0)), {c.a, c.b}, table);
    const ImageData r = resampled_to(im, 1, 1);
    EXPECT_EQ(*r.rgba, c.want) << c.a << ", " << c.b;
    ASSERT_TRUE(r.field);
    EXPECT_EQ(r.field->values->size(), 1u);
  }
}

// At 200 dpi a 100-point side wants 100 / 72 x 200 = 277.8, which rounds to 278 pixels. Sources
// with fewer pixels than points are raised to that size, sources above it are lowered, and those
// in between are kept. An 8000-point square would pass 16000000 pixels, so it is held to 4000 x
// 4000.
TEST(RasterSize, FollowsDpiAndStaysUnderTheCap) {
  const struct {
    std::uint32_t sw, sh;
    double w, h, dpi;
    Transform ctm;
    PixelSize want;
  } cases[] = {
      {10, 10, 100, 100, 200, {}, {278, 278}},    // upsampled: fewer than one pixel per point
      {4000, 10, 100, 100, 200, {}, {278, 278}},  // downsampled
      {150, 150, 100, 100, 200, {}, {150, 150}},  // enough pixels: kept
      {200, 200, 100, 100, 72, {}, {100, 100}},
      {1, 1, 100, 100, 200, {}, {1, 1}},                      // one pixel is never upsampled
      {10, 10, 100, 100, 0, {}, {278, 278}},                  // bad dpi: 200
      {10, 10, 50, 50, 200, {2, 0, 0, 2, 0, 0}, {278, 278}},  // page size through the transform
      {10, 10, 100, 100, 200, {0, 1, -1, 0, 0, 0}, {278, 278}},
      {0, 10, 100, 100, 200, {}, {0, 10}},              // empty source: unchanged
      {10, 10, 0, 100, 200, {}, {10, 10}},              // zero width: no target
      {8000, 8000, 8000, 8000, 200, {}, {4000, 4000}},  // the 16000000-pixel cap
      // Extreme aspect ratios: the scaling cannot help with one side at a pixel.
      {2, 2, 1e12, 10, 200, {}, {16000000, 28}},
      {2, 2, 10, 1e12, 200, {}, {28, 16000000}},
  };
  for (const auto& c : cases) {
    ImageNode n;
    n.image.width = c.sw;
    n.image.height = c.sh;
    n.x1 = c.w;
    n.y1 = c.h;
    const PixelSize got = embedded_raster_size(n, c.ctm, c.dpi);
    // For the two extreme aspect ratios only the pixel cap and which side is longer are checked.
    if (c.sw == 2 && c.w == 1e12) {
      EXPECT_LE(double(got.width) * got.height, 16e6);
      EXPECT_GT(got.width, got.height);
    } else if (c.sw == 2) {
      EXPECT_LE(double(got.width) * got.height, 16e6);
      EXPECT_GT(got.height, got.width);
    } else {
      EXPECT_EQ(got, c.want) << c.sw << " px drawn " << c.w << " pt at " << c.dpi;
    }
  }
}
