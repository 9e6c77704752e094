#include "svg/svg_writer.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "base/format.h"
#include "text/fonts.h"
#include "text/shape.h"

using namespace inkweave;
using namespace inkweave::scene;

namespace {

const std::string kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100pt\" height=\"50pt\" viewBox=\"0 0 100 50\">\n";

std::string fixed3(double v) {
  std::string s;
  append_fixed3(s, v);
  return s;
}

Path triangle() {
  return {{Verb::MoveTo, {{{0, -5}}}}, {Verb::LineTo, {{{4.75, 4}}}}, {Verb::LineTo, {{{-4.75, 4}}}}, {Verb::Close, {}}};
}

MarkersNode markers(std::vector<Point> at) {
  MarkersNode m;
  m.shape = triangle();
  m.positions = std::move(at);
  m.fill = Color{255, 0, 0, 255};
  return m;
}

std::string body_of(Scene& s) {
  const std::string svg = svg::scene_to_svg(s, 200);
  return svg.substr(kHeader.size());
}

}  // namespace

TEST(Numbers, ThreeDecimalsRoundTheExactValueTiesToEven) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    const char* want;
  } cases[] = {
      {12.3, "12.300"},   {-0.5, "-0.500"},   {0.0, "0.000"},      {-0.0, "-0.000"},     {-0.0004, "-0.000"},
      {0.0625, "0.062"},  {0.1875, "0.188"},  {3.0005, "3.001"},   {2.0625, "2.062"},    {999999.9995, "1000000.000"},
      {1e7 + 0.0625, "10000000.062"},         {1e20, "100000000000000000000.000"},     {nan, "NaN"},
      {inf, "inf"},       {-inf, "-inf"},     {123456.7894, "123456.789"},             {-7.0, "-7.000"},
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

TEST(RasterSize, FollowsDpiAndStaysUnderTheCap) {
  const struct {
    std::uint32_t sw, sh;
    double w, h, dpi;
    Transform ctm;
    svg::RasterSize want;
  } cases[] = {
      {10, 10, 100, 100, 200, {}, {278, 278}},      // upsampled: fewer than one pixel per point
      {4000, 10, 100, 100, 200, {}, {278, 278}},    // downsampled
      {150, 150, 100, 100, 200, {}, {150, 150}},    // enough pixels: kept
      {200, 200, 100, 100, 72, {}, {100, 100}},
      {1, 1, 100, 100, 200, {}, {1, 1}},            // one pixel is never upsampled
      {10, 10, 100, 100, 0, {}, {278, 278}},        // bad dpi: 200
      {10, 10, 50, 50, 200, {2, 0, 0, 2, 0, 0}, {278, 278}},  // page size through the transform
      {10, 10, 100, 100, 200, {0, 1, -1, 0, 0, 0}, {278, 278}},
      {0, 10, 100, 100, 200, {}, {0, 10}},          // empty source: unchanged
      {10, 10, 0, 100, 200, {}, {10, 10}},          // zero width: no target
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
    const svg::RasterSize got = svg::embedded_raster_size(n, c.ctm, c.dpi);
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

TEST(Markers, OneShapeManyUses) {
  Scene s(100, 50);
  s.push(markers({{1, 2}, {3.5, 4}}));
  s.push(markers({}));  // writes nothing and takes no number
  MarkersNode colored = markers({{1, 1}, {2, 2}, {3, 3}});
  colored.colors = std::vector<Color>{{0, 0, 0, 0}, {0, 128, 255, 255}};
  colored.fill = Color{0, 0, 0, 0};  // the first colour, a NaN value mapped to transparent
  colored.stroke = Stroke{std::nullopt, 0.5, {9, 9, 9, 255}, LineCap::Round, LineJoin::Round};
  s.push(std::move(colored));
  MarkersNode odd = markers({{std::nan(""), 1}, {5, 6}});
  s.push(std::move(odd));
  EXPECT_EQ(body_of(s),
            "<defs><path id=\"m0\" d=\"M0.000 -5.000 L4.750 4.000 L-4.750 4.000 Z\"/>\n"
            "<path id=\"m1\" d=\"M0.000 -5.000 L4.750 4.000 L-4.750 4.000 Z\"/>\n"
            "<path id=\"m2\" d=\"M0.000 -5.000 L4.750 4.000 L-4.750 4.000 Z\"/>\n</defs>\n"
            "<g fill=\"#ff0000\" stroke=\"none\">\n"
            "<use xlink:href=\"#m0\" x=\"1.000\" y=\"2.000\"/>\n"
            "<use xlink:href=\"#m0\" x=\"3.500\" y=\"4.000\"/>\n</g>\n"
            "<g fill=\"#000000\" fill-opacity=\"0.000\" stroke=\"#090909\" stroke-width=\"0.500\" "
            "stroke-linecap=\"round\" stroke-linejoin=\"round\">\n"
            "<use xlink:href=\"#m1\" x=\"1.000\" y=\"1.000\" fill=\"#000000\" fill-opacity=\"0.000\"/>\n"
            "<use xlink:href=\"#m1\" x=\"2.000\" y=\"2.000\" fill=\"#0080ff\" fill-opacity=\"1.000\"/>\n</g>\n"
            "<g fill=\"#ff0000\" stroke=\"none\">\n"
            "<use xlink:href=\"#m2\" x=\"5.000\" y=\"6.000\"/>\n</g>\n"
            "</svg>\n");
}

TEST(Text, ClustersBecomeTspansWhereGlyphsAndCharactersDiffer) {
  const FontData font = text::body_faces()[0];
  auto run_of = [&](std::string text, std::vector<PositionedGlyph> glyphs) {
    GlyphRun r;
    r.text = std::move(text);
    r.glyphs = std::move(glyphs);
    r.font = font;
    r.size = 10;
    return r;
  };
  TextNode n;
  n.x = 1;
  n.y = 2;
  n.color = {0, 0, 0, 255};
  // A ligature for "ffi", a space, a base with a mark of its own.
  n.runs.push_back(run_of("ffi e\xcc\x81", {{0, 0, 8, 0, 1}, {8, 0, 3, 3, 2}, {11, 0, 5, 4, 3}, {11.5f, -1, 0, 4, 4}}));
  // Plain one-to-one text keeps per-glyph lists.
  n.runs.push_back(run_of("ab", {{20, 0, 5, 0, 5}, {25, 0, 5, 1, 6}}));
  Scene s(100, 50);
  s.push(std::move(n));
  const std::string svg = svg::scene_to_svg(s, 200);
  const std::string attrs = " font-family=\"'InkweaveFont0', sans-serif\" font-size=\"10\" fill=\"#000000\" "
                            "xml:space=\"preserve\">";
  EXPECT_NE(svg.find("<text x=\"1.000\" y=\"2.000\"" + attrs +
                     "<tspan x=\"1.000\" y=\"2.000\">ffi</tspan><tspan x=\"9.000\" y=\"2.000\"> </tspan>"
                     "<tspan x=\"12.000\" y=\"2.000\">e\xcc\x81</tspan></text>\n"),
            std::string::npos)
      << svg.substr(svg.find("<text"));
  EXPECT_NE(svg.find("<text x=\"21.000 26.000\" y=\"2.000 2.000\"" + attrs + "ab</text>\n"), std::string::npos);
}

TEST(StandaloneFace, RefusesDamagedCollections) {
  std::vector<std::uint8_t> ttc(64, 0);
  std::memcpy(ttc.data(), "ttcf", 4);
  ttc[11] = 1;   // one face
  ttc[15] = 16;  // its directory at 16
  ttc[21] = 1;   // one table ...
  ttc[16 + 12 + 8 + 3] = 60;
  ttc[16 + 12 + 12 + 3] = 200;  // ... running past the end
  EXPECT_TRUE(svg::standalone_face(ttc, 0).empty());
  EXPECT_TRUE(svg::standalone_face(ttc, 1).empty());  // no such face
  EXPECT_TRUE(svg::standalone_face(std::vector<std::uint8_t>(ttc.begin(), ttc.begin() + 14), 0).empty());
  ttc[16 + 12 + 12 + 3] = 4;
  const auto face = svg::standalone_face(ttc, 0);
  ASSERT_EQ(face.size(), 12u + 16u + 4u);
  EXPECT_EQ(face[12 + 8 + 3], 28);  // the table moved right behind the directory
}
