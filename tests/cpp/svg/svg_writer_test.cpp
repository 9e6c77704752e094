/*
 * Checks the SVG text of whole scenes: marker shapes written once in defs and placed with use
 * elements, and glyph runs written as text elements. body_of renders a scene and drops the fixed
 * header for a 100 x 50 point page, so expected bodies begin at defs or text.
 */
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

Path triangle() {
  return {
      {Verb::MoveTo, {{{0, -5}}}}, {Verb::LineTo, {{{4.75, 4}}}}, {Verb::LineTo, {{{-4.75, 4}}}}, {Verb::Close, {}}};
}

MarkersNode markers(std::vector<Point> at) {
  MarkersNode m;
  m.shape = triangle();
  m.positions = std::move(at);
  m.fill = Color{255, 0, 0, 255};
  return m;
}

// Assumes the output begins with exactly kHeader; substr drops that many characters.
std::string body_of(Scene& s) {
  const std::string svg = svg::scene_to_svg(s, 200);
  return svg.substr(kHeader.size());
}

}  // namespace

// Each non-empty markers node gets its own shape id in push order, m0 to m2, even though all the
// shapes are equal; the empty node takes none. Per-marker colours are written on each use, after
// the group's fill. In the expected text the third position, which has no colour, does not appear,
// and neither does the NaN position.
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

// Clusters 0, 3, 4 and 4 are not one glyph per character, so each cluster becomes a tspan at the
// node's x plus its first glyph's x: 1 + 0, 1 + 8 and 1 + 11. The mark glyph shares the last
// tspan. The one-to-one run instead lists x values 21 and 26 on a single text element.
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
  const std::string attrs =
      " font-family=\"'InkweaveFont0', sans-serif\" font-size=\"10\" fill=\"#000000\" "
      "xml:space=\"preserve\">";
  EXPECT_NE(svg.find("<text x=\"1.000\" y=\"2.000\"" + attrs +
                     "<tspan x=\"1.000\" y=\"2.000\">ffi</tspan><tspan x=\"9.000\" y=\"2.000\"> </tspan>"
                     "<tspan x=\"12.000\" y=\"2.000\">e\xcc\x81</tspan></text>\n"),
            std::string::npos)
      << svg.substr(svg.find("<text"));
  EXPECT_NE(svg.find("<text x=\"21.000 26.000\" y=\"2.000 2.000\"" + attrs + "ab</text>\n"), std::string::npos);
}
