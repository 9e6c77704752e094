/*
 * Tests the fastpath layer: decimal parsing, scale functions, run thinning, and the line, band,
 * marker, colour-index and colormapped-image builders that produce scene nodes. Most tests run a
 * table of cases through one public function and compare the outputs exactly, so the expected
 * numbers themselves define each rule. The ColorMapper tests check the batch map_color_indices
 * against the one-value index call, and the two must agree lane for lane. The helpers reduce a
 * Path to the first point of each command, so shapes can be compared as point lists.
 */
#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "fastpath/color_mapping.h"
#include "fastpath/draw.h"
#include "fastpath/scale.h"

using namespace inkweave;
using namespace inkweave::fastpath;
using scene::Path;
using scene::Point;
using scene::Verb;

namespace {

// Takes p[0] of every command, Close included, so tests with closed paths drop Close commands
// before comparing.
std::vector<Point> points_of(const Path& p) {
  std::vector<Point> out;
  for (const auto& c : p) out.push_back(c.p[0]);
  return out;
}

// thin_run writes into the Path it is given, so each call starts from a fresh empty one.
Path thinned(const std::vector<Point>& run, double tau) {
  Path out;
  thin_run(run, tau, out);
  return out;
}

}  // namespace

// Accepts an optional sign, digits with an optional fraction, an exponent and "inf". It refuses
// surrounding spaces, a doubled sign, hex, a bare exponent, a lone dot and a decimal comma.
TEST(ParseDecimal, AcceptsTheUsualFormsOnly) {
  const struct {
    const char* text;
    double want;  // NaN: refused
  } cases[] = {{"0.5", 0.5}, {"+2", 2},        {"-2", -2},        {"1e3", 1000}, {".25", 0.25},
               {"5.", 5},    {"2.5E-1", 0.25}, {"inf", INFINITY}, {"", NAN},     {" 1", NAN},
               {"1 ", NAN},  {"2:3", NAN},     {"+-1", NAN},      {"++1", NAN},  {"0x10", NAN},
               {"1e", NAN},  {"abc", NAN},     {".", NAN},        {"1,5", NAN}};
  // A NaN want marks a refused string, which must give an empty optional rather than a value.
  for (const auto& c : cases) {
    const auto v = parse_decimal(c.text);
    if (std::isnan(c.want))
      EXPECT_FALSE(v) << c.text;
    else
      EXPECT_EQ(v.value_or(-999), c.want) << c.text;
  }
  // "nan" is accepted, but its result is checked with isnan because NaN never compares equal.
  EXPECT_TRUE(std::isnan(parse_decimal("nan").value_or(0)));
}

// Only exact lowercase names are recognised, and anything else gives Linear. A bad symlog
// threshold (empty, non-positive, infinite, NaN or with a second colon) keeps the kind but falls
// back to 1. Any suffix on "log" drops to Linear.
TEST(ScaleFn, ParsesNamesAndThresholds) {
  const struct {
    const char* name;
    ScaleKind kind;
    double threshold;
  } cases[] = {{"log", ScaleKind::Log, 1},
               {"logit", ScaleKind::Logit, 1},
               {"symlog", ScaleKind::Symlog, 1},
               {"symlog:0.5", ScaleKind::Symlog, 0.5},
               {"symlog:", ScaleKind::Symlog, 1},
               {"symlog:-2", ScaleKind::Symlog, 1},
               {"symlog:0", ScaleKind::Symlog, 1},
               {"symlog:inf", ScaleKind::Symlog, 1},
               {"symlog:nan", ScaleKind::Symlog, 1},
               {"symlog:2:3", ScaleKind::Symlog, 1},
               {"symlog:1e-300", ScaleKind::Symlog, 1e-300},
               {"", ScaleKind::Linear, 1},
               {"Log", ScaleKind::Linear, 1},
               {"log:2", ScaleKind::Linear, 1},
               {"symlog10", ScaleKind::Linear, 1}};
  for (const auto& c : cases) {
    const ScaleFn f = ScaleFn::parse(c.name);
    EXPECT_EQ(f.kind, c.kind) << c.name;
    // Threshold is only checked for Symlog, since the other kinds do not use it.
    if (f.kind == ScaleKind::Symlog) {
      EXPECT_EQ(f.threshold, c.threshold) << c.name;
    }
  }
}

TEST(ScaleFn, ForwardValuesAndDomains) {
  const ScaleFn lin{}, lg{ScaleKind::Log}, lt{ScaleKind::Logit}, sl{ScaleKind::Symlog, 10};
  // Log is base ten here: 1000 maps to exactly 3.
  EXPECT_EQ(lg.forward(1000), 3);
  for (double v : {0.0, -1.0, double{NAN}}) EXPECT_TRUE(std::isnan(lg.forward(v))) << v;
  // Logit is defined only strictly between 0 and 1, and 0.5 maps to 0.
  for (double v : {0.0, 1.0, 2.0, double{NAN}}) EXPECT_TRUE(std::isnan(lt.forward(v))) << v;
  EXPECT_EQ(lt.forward(0.5), 0);
  // With threshold 10, values inside the threshold are scaled by a fixed factor. At 100, ten times
  // the threshold, the result is 10 * (factor + 1), and the sign carries over for -100.
  EXPECT_EQ(sl.forward(5), 5 * 1.1111111111111112);
  EXPECT_DOUBLE_EQ(sl.forward(100), 10 * (1 + 1.1111111111111112));
  EXPECT_DOUBLE_EQ(sl.forward(-100), -10 * (1 + 1.1111111111111112));
  EXPECT_EQ(sl.forward(10), 10 * 1.1111111111111112);  // the branches meet at the threshold
  EXPECT_TRUE(std::isnan(sl.forward(NAN)));
  EXPECT_EQ(lin.forward(-7.25), -7.25);
  // The block map is the scalar formula, multiply then add, for every kind.
  const double in[] = {0.3, 7, -2, 1e-3, 0.9};
  for (const ScaleFn& f : {lin, lg, lt, sl}) {
    double out[5];
    // map(a, b, in, out, n) fills out[i] with a * forward(in[i]) + b for each of the n inputs.
    f.map(1.7, 0.1, in, out, 5);
    for (int i = 0; i < 5; ++i) {
      // The volatile store forces the product to be rounded before the add, so the expected value
      // cannot be fused into one multiply-add; map must match this two-rounding result bit for
      // bit.
      volatile double m = 1.7 * f.forward(in[i]);
      const double want = m + 0.1;
      // Inputs outside a kind's domain give NaN, which EXPECT_EQ cannot match, so those are
      // checked with isnan.
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(out[i]));
      else
        EXPECT_EQ(out[i], want) << i;
    }
  }
}

TEST(Thinning, CollinearRunKeepsItsEnds) {
  std::vector<Point> run;
  // A thousand points on one straight line: every interior point lies within tau of the chord, so
  // only the two ends survive.
  for (int i = 0; i < 1000; ++i) run.push_back({i * 0.37, 5 + i * 0.11});
  EXPECT_EQ(points_of(thinned(run, 0.1)), (std::vector<Point>{run.front(), run.back()}));
}

TEST(Thinning, WorkedCases) {
  const struct {
    const char* what;
    std::vector<Point> run;
    double tau;
    std::vector<Point> want;
  } cases[] = {
      {"zigzag wider than tau keeps its turns",
       {{0, 0}, {10, 1}, {20, 0}, {30, 1}, {40, 0}},
       0.5,
       {{0, 0}, {10, 1}, {20, 0}, {30, 1}, {40, 0}}},
      {"zigzag narrower than tau collapses", {{0, 0}, {10, 1}, {20, 0}, {30, 1}, {40, 0}}, 5, {{0, 0}, {40, 0}}},
      // 0.3 on each side, 0.6 together: the sides are summed, not maxed.
      {"two-sided deviation sums", {{0, 0}, {10, 0}, {11, 0.3}, {12, -0.3}}, 0.5, {{0, 0}, {11, 0.3}, {12, -0.3}}},
      {"points within tau of the start", {{0, 0}, {0.01, 0}, {0, 0.02}, {0.03, 0.01}}, 0.1, {{0, 0}, {0.03, 0.01}}},
      {"last point equal to the last kept one", {{0, 0}, {0.01, 0}, {0, 0}}, 0.1, {{0, 0}}},
      // Running ahead and coming back keeps the farthest point, then the turn.
      {"turn back keeps the peak", {{0, 0}, {10, 0}, {5, 0}, {-1, 0}}, 0.1, {{0, 0}, {10, 0}, {5, 0}, {-1, 0}}},
      {"peak inside a run",
       {{0, 0}, {0, 5}, {0, 10}, {0, 3}, {0, 8}, {0, 1}, {0, -2}},
       0.1,
       {{0, 0}, {0, 10}, {0, 1}, {0, -2}}},
      {"peak at the end of a run", {{0, 0}, {0, 5}, {0, 10}, {0, 3}}, 0.1, {{0, 0}, {0, 10}, {0, 3}}},
  };
  // Whatever the case, a thinned run is one subpath: a MoveTo followed only by LineTo commands.
  for (const auto& c : cases) {
    const Path p = thinned(c.run, c.tau);
    EXPECT_EQ(points_of(p), c.want) << c.what;
    // ASSERT stops the case before front() is called on an empty path.
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.front().verb, Verb::MoveTo) << c.what;
    for (std::size_t i = 1; i < p.size(); ++i) EXPECT_EQ(p[i].verb, Verb::LineTo) << c.what;
  }
}

// NaN or infinite coordinates in either array split the line into separate runs, each starting
// with MoveTo. A one-point run is a lone MoveTo. Runs of two points are never thinned, while
// longer runs are thinned only when simplify is on and tau is above zero. Arrays of unequal length
// are cut to the shorter one.
TEST(LineNode, SplitsAtMissingPointsAndThinsOnlyLongRuns) {
  const double nan = NAN, inf = INFINITY;
  const struct {
    const char* what;
    std::vector<double> xs, ys;
    bool simplify;
    double tau;
    std::vector<Verb> verbs;
  } cases[] = {
      {"empty", {}, {}, true, 0.1, {}},
      {"nan in the middle",
       {0, 1, 2, 3, 4},
       {0, 1, nan, 3, 4},
       true,
       0.1,
       {Verb::MoveTo, Verb::LineTo, Verb::MoveTo, Verb::LineTo}},
      {"leading and trailing nan", {nan, 1, 2, inf}, {0, 1, 5, 3}, true, 0.1, {Verb::MoveTo, Verb::LineTo}},
      {"lone point", {0, 1, 2}, {nan, 1, nan}, true, 0.1, {Verb::MoveTo}},
      {"two equal points are not thinned", {1, 1}, {1, 1}, true, 100, {Verb::MoveTo, Verb::LineTo}},
      {"three points thinned", {0, 1, 2}, {0, 0, 0}, true, 0.1, {Verb::MoveTo, Verb::LineTo}},
      {"tau zero keeps everything", {0, 1, 2}, {0, 0, 0}, true, 0, {Verb::MoveTo, Verb::LineTo, Verb::LineTo}},
      {"simplify off", {0, 1, 2}, {0, 0, 0}, false, 0.1, {Verb::MoveTo, Verb::LineTo, Verb::LineTo}},
      {"longer array ignored", {0, 1, 2, 3}, {0, 0}, false, 0.1, {Verb::MoveTo, Verb::LineTo}},
  };
  for (const auto& c : cases) {
    const scene::PathNode n = line_node(c.xs, c.ys, AxisMap{}, scene::Stroke{}, c.simplify, c.tau);
    std::vector<Verb> verbs;
    for (const auto& cmd : n.path) verbs.push_back(cmd.verb);
    EXPECT_EQ(verbs, c.verbs) << c.what;
    // Line nodes always carry a stroke and never a fill.
    EXPECT_TRUE(n.stroke.has_value());
    EXPECT_FALSE(n.fill.has_value());
  }
  // Log axes: zero and negatives are gaps; coordinates are a * f(v) + b.
  AxisMap m;
  m.ax = 2;
  m.bx = 1;
  m.fx = ScaleFn{ScaleKind::Log};
  // With log x, a = 2 and b = 1, x = 10 gives 2 * 1 + 1 = 3, 100 gives 5 and 1000 gives 7. The
  // default y map leaves 1, 3, 5 unchanged, and 0 and -1 are dropped.
  const scene::PathNode n = line_node(std::vector<double>{10, 0, 100, -1, 1000}, std::vector<double>{1, 2, 3, 4, 5}, m,
                                      scene::Stroke{}, false, 0.1);
  EXPECT_EQ(points_of(n.path), (std::vector<Point>{{3, 1}, {5, 3}, {7, 5}}));
}

// The polygon runs along lo in sequence order, then back along hi. With swap the sequence becomes
// the y coordinate, so lo and hi supply x. A NaN in hi drops only that hi vertex, and the lo
// vertex at the same index stays.
TEST(BandNode, PolygonsWithAndWithoutSwap) {
  const std::vector<double> seq{0, 1, 2}, lo{0, 0, 0}, hi{1, 2, 1}, hi_nan{1, NAN, 1};
  const scene::Color c{1, 2, 3, 4};
  const struct {
    const std::vector<double>* hi;
    bool swap;
    std::vector<Point> want;
  } cases[] = {
      {&hi, false, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 2}, {0, 1}}},
      {&hi, true, {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 1}, {1, 0}}},
      {&hi_nan, false, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {0, 1}}},
  };
  for (const auto& k : cases) {
    const auto n = band_node(seq, lo, *k.hi, AxisMap{}, c, k.swap);
    ASSERT_TRUE(n);
    std::vector<Point> pts;
    for (const auto& cmd : n->path)
      if (cmd.verb != Verb::Close) pts.push_back(cmd.p[0]);
    EXPECT_EQ(pts, k.want);
    // Each band is closed and filled with the given colour, with no stroke.
    EXPECT_EQ(n->path.back().verb, Verb::Close);
    EXPECT_EQ(n->fill, c);
    EXPECT_FALSE(n->stroke);
  }
  // A one-element sequence, or all-NaN limits, give no node at all.
  EXPECT_FALSE(band_node(std::vector<double>{1}, lo, hi, AxisMap{}, c, false));
  const std::vector<double> nans{NAN, NAN, NAN};
  EXPECT_FALSE(band_node(seq, nans, nans, AxisMap{}, c, false));
  AxisMap logy;
  logy.fy = ScaleFn{ScaleKind::Log};
  // On a log y axis the lo value 0 has no position, so one vertex goes and five remain.
  const auto n = band_node(seq, std::vector<double>{0, 1, 1}, std::vector<double>{10, 10, 10}, logy, c, false);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->path.size(), 6u);  // five vertices and the close
}

TEST(Markers, ShapesByExactName) {
  const struct {
    const char* name;
    std::vector<Verb> verbs;
    std::vector<Point> first;
  } cases[] = {
      {"^", {Verb::MoveTo, Verb::LineTo, Verb::LineTo, Verb::Close}, {{0, -5}, {4.75, 4}, {-4.75, 4}}},
      {"v", {Verb::MoveTo, Verb::LineTo, Verb::LineTo, Verb::Close}, {{0, 5}, {-4.75, -4}, {4.75, -4}}},
      {"s", {Verb::MoveTo, Verb::LineTo, Verb::LineTo, Verb::LineTo, Verb::Close}, {{-5, -5}, {5, -5}, {5, 5}}},
      {"D", {Verb::MoveTo, Verb::LineTo, Verb::LineTo, Verb::LineTo, Verb::Close}, {{0, -5}, {4, 0}, {0, 5}}},
      {"+", {Verb::MoveTo, Verb::LineTo, Verb::MoveTo, Verb::LineTo}, {{-5, 0}, {5, 0}, {0, -5}}},
      {"x", {Verb::MoveTo, Verb::LineTo, Verb::MoveTo, Verb::LineTo}, {{-5, -5}, {5, 5}, {-5, 5}}},
  };
  for (const auto& c : cases) {
    Path p;
    // Each listed name gives a fixed shape scaled by the size. "+" and "x" are two open strokes
    // with no Close, and the rest are closed polygons.
    append_marker(p, c.name, 5);
    std::vector<Verb> verbs;
    for (const auto& cmd : p) verbs.push_back(cmd.verb);
    EXPECT_EQ(verbs, c.verbs) << c.name;
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(p[i].p[0], c.first[i]) << c.name << i;
  }
  // Any name not matched exactly, including near misses by case or trailing space, falls back to
  // the circle.
  for (const char* circle : {"o", "circle", "^^", "S", "", "X", "+ "}) {
    Path p;
    append_marker(p, circle, 5);
    EXPECT_EQ(p.size(), 6u) << circle;  // MoveTo, four arcs, Close
    EXPECT_EQ(p.front().p[0], (Point{5, 0})) << circle;
  }
  // Circle markers use a 0.2 unit tolerance: four arcs up to r = 0.2 * 5099.96.
  for (const auto& [r, arcs] : std::vector<std::pair<double, std::size_t>>{{1019, 4}, {1021, 5}, {INFINITY, 4}}) {
    Path p;
    append_marker(p, "o", r);
    // Two commands beyond the arcs: the MoveTo and the Close.
    EXPECT_EQ(p.size(), arcs + 2) << r;
  }
}

// "+" and "x" are never filled. Without an edge colour they are stroked in the fill colour at
// width 1.0, whatever edge width is given, NaN included. With an edge colour they use that colour
// and width. Filled shapes get a stroke only when an edge colour is set. Every stroke has round
// caps and joins and no dash.
TEST(Markers, NodeFieldsFollowTheStrokeRules) {
  const std::vector<double> xs{0, 1, 2, 3, 4}, ys{0, 1, 2, NAN, 4};
  const scene::Color fill{9, 8, 7, 255}, edge{1, 1, 1, 255};
  const struct {
    const char* marker;
    std::optional<scene::Color> edge;
    double edge_width;
    bool has_fill;
    std::optional<scene::Color> stroke;
    double stroke_width;
  } cases[] = {
      {"+", std::nullopt, 0.5, false, fill, 1.0},      {"x", edge, 3.0, false, edge, 3.0},
      {"s", std::nullopt, 5.0, true, std::nullopt, 0}, {"o", edge, 0.5, true, edge, 0.5},
      {"x", std::nullopt, NAN, false, fill, 1.0},
  };
  for (const auto& c : cases) {
    const MarkerStyle style{c.marker, 10, c.edge, c.edge_width};
    const scene::MarkersNode n = markers_node(xs, ys, AxisMap{}, style, fill);
    EXPECT_EQ(n.fill.has_value(), c.has_fill) << c.marker;
    ASSERT_EQ(n.stroke.has_value(), c.stroke.has_value()) << c.marker;
    if (n.stroke) {
      EXPECT_EQ(n.stroke->color, *c.stroke) << c.marker;
      EXPECT_EQ(n.stroke->width, c.stroke_width) << c.marker;
      EXPECT_EQ(n.stroke->cap, scene::LineCap::Round);
      EXPECT_EQ(n.stroke->join, scene::LineJoin::Round);
      EXPECT_FALSE(n.stroke->dash);
    }
    // The NaN y at index 3 drops that point, and the remaining positions keep their order.
    EXPECT_EQ(n.positions, (std::vector<Point>{{0, 0}, {1, 1}, {2, 2}, {4, 4}})) << c.marker;
    EXPECT_FALSE(n.colors);
  }
}

// The count is the shortest of xs, ys and colours, here 4. A point dropped for a NaN coordinate
// drops its colour too, so colours stay index-aligned with positions.
TEST(Markers, ColouredNodesKeepColoursParallel) {
  const std::vector<double> xs{0, 1, 2, 3, 4}, ys{0, 1, 2, NAN, 4};
  const std::vector<scene::Color> colors{{1, 0, 0, 255}, {2, 0, 0, 255}, {3, 0, 0, 255}, {4, 0, 0, 255}};
  const scene::MarkersNode n = colored_markers_node(xs, ys, colors, AxisMap{}, MarkerStyle{"o", 6, {}, 1});
  EXPECT_EQ(n.positions, (std::vector<Point>{{0, 0}, {1, 1}, {2, 2}}));  // colours limit n to 4; index 3 is NaN
  EXPECT_EQ(*n.colors, (std::vector<scene::Color>{colors[0], colors[1], colors[2]}));
  // The node's fill is the first kept colour. An empty input has no fill, but it still has an
  // empty colour list.
  EXPECT_EQ(n.fill, colors[0]);
  EXPECT_FALSE(n.stroke);
  const scene::MarkersNode empty = colored_markers_node({}, {}, {}, AxisMap{}, MarkerStyle{"o", 6, {}, 1});
  EXPECT_FALSE(empty.fill);
  EXPECT_TRUE(empty.colors && empty.colors->empty());
  // A colour-mapped "+" is stroked in each point's colour: colours and a stroke, no fill.
  const scene::MarkersNode plus = colored_markers_node(xs, ys, colors, AxisMap{}, MarkerStyle{"+", 6, {}, 0.25});
  EXPECT_FALSE(plus.fill);
  ASSERT_TRUE(plus.stroke);
  // Without an edge colour, the per-point stroke width is 1.0 rather than the requested 0.25.
  EXPECT_EQ(plus.stroke->width, 1.0);
  const scene::MarkersNode edged =
      colored_markers_node(xs, ys, colors, AxisMap{}, MarkerStyle{"+", 6, scene::Color{0, 0, 0, 255}, 2});
  // With an edge colour a "+" gains a fill of the first colour and a stroke in the edge colour.
  EXPECT_EQ(edged.fill, colors[0]);
  EXPECT_EQ(edged.stroke->color, (scene::Color{0, 0, 0, 255}));
}

namespace {
// 256 RGBA entries whose red channel equals the entry index, with alpha 255, so a pixel's red
// value reveals which entry was picked.
std::vector<std::uint8_t> ramp_lut() {
  std::vector<std::uint8_t> lut(1024);
  for (int i = 0; i < 256; ++i) {
    lut[4 * i] = static_cast<std::uint8_t>(i);
    lut[4 * i + 3] = 255;
  }
  return lut;
}
}  // namespace

// Values are normalised by the limits, scaled to 0..255 and clamped, so linear 0..1 sends 0.5 to
// 128 and clamps -1 and 2 to 0 and 255. NaN and infinities get kNoColor. Both the equal and
// reversed limit cases fit a span of 1: 3.5 with vmin 3 gives 0.5 and entry 128.
TEST(ColorMapper, IndicesThroughTheNorm) {
  const auto lut = ramp_lut();
  const std::uint16_t none = ColorMapper::kNoColor;
  const struct {
    const char* norm;
    double vmin, vmax;
    std::vector<double> values;
    std::vector<std::uint16_t> want;
  } cases[] = {
      {"linear", 0, 1, {0.5, -1, 2, NAN, INFINITY, -INFINITY, 0, 1}, {128, 0, 255, none, none, none, 0, 255}},
      {"log", 0, 100, {1, 50, 0, -3}, {0, 0, none, none}},  // a NaN low end puts every value at entry 0
      {"log", 1, 100, {10, 100, 1000}, {128, 255, 255}},
      {"linear", 2, 2, {2.5, 3}, {128, 255}},  // equal limits: span 1
      {"linear", 3, 1, {3.5, 2}, {128, 0}},    // reversed limits do not reverse the map
      {"linear", NAN, 1, {0.5}, {0}},
      // Half-way cases round away from zero in 32-bit floats: 0.5 / 255 * 255.
      {"linear", 0, 255, {0.5, 1.5, 254.5}, {1, 2, 255}},
  };
  for (const auto& c : cases) {
    const ColorMapper m(lut, c.norm, c.vmin, c.vmax);
    EXPECT_EQ(map_color_indices(c.values, m), c.want) << c.norm << " " << c.vmin << " " << c.vmax;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      double t;
      // index also writes t, and its entry must equal the batch result for the same value.
      EXPECT_EQ(m.index(c.values[i], t), c.want[i]);
    }
  }
}

// The linear norm maps whole vectors at a time: every lane must give the
// one-value rule's entry, including rounding ties, bounds, NaN limits and
// values with no colour, and the highest entry must only count coloured ones.
TEST(ColorMapper, VectorLoopAgreesWithTheOneValueRule) {
  const std::vector<std::uint8_t> lut(1024, 7);
  std::vector<double> values;
  // k runs past both ends of 0..255, so clamping is tested alongside each exact half and its two
  // neighbours.
  for (int k = -3; k <= 258; ++k) {  // every entry, exact halves and their neighbours
    const double half = (k + 0.5) / 255.0;
    values.insert(values.end(), {k / 255.0, half, std::nextafter(half, 0.0), std::nextafter(half, 1.0)});
  }
  const double special[] = {NAN, INFINITY, -INFINITY, 0.0, -0.0, 1.0, 1e300, -1e300, 5e-324};
  // 97 extra values make the total length odd, so the vector loop ends on a partial tail.
  for (int i = 0; i < 97; ++i) values.push_back(special[i % std::size(special)]);
  for (const auto& [vmin, vmax] : {std::pair{0.0, 1.0}, {1.0, 0.0}, {-2.0, 3.5}, {NAN, 1.0}, {0.25, 0.25}}) {
    const ColorMapper m(lut, "linear", vmin, vmax);
    for (std::size_t start = 0; start < 3; ++start) {  // every alignment of the tail
      const std::span<const double> part(values.data() + start, values.size() - start);
      const std::vector<std::uint16_t> got = map_color_indices(part, m);
      for (std::size_t i = 0; i < part.size(); ++i) {
        double t;
        ASSERT_EQ(got[i], m.index(part[i], t)) << "value " << part[i] << " limits " << vmin << ", " << vmax;
      }
    }
  }
  // Only the colourless values reach past the table: a short table must not fail for them.
  const std::vector<std::uint8_t> one_entry(4, 1);
  const ColorMapper m(one_entry, "linear", 0, 1);
  EXPECT_NO_THROW(map_color_indices(std::vector<double>(37, NAN), m));
  EXPECT_THROW(map_color_indices(std::vector<double>(37, 0.5), m), InternalError);
}

TEST(ColorMapper, ShortTablesFailOnlyWhenReached) {
  const std::vector<std::uint8_t> lut(8, 7);  // entries 0 and 1
  const ColorMapper m(lut, "linear", 0, 1);
  // Two entries: 0 and 0.001 both round to entry 0 and NaN gives 256, but 1 needs entry 255 and
  // throws.
  EXPECT_EQ(map_color_indices(std::vector<double>{0, NAN, 0.001}, m), (std::vector<std::uint16_t>{0, 256, 0}));
  EXPECT_THROW(map_color_indices(std::vector<double>{0, 1}, m), InternalError);
  const ColorMapper empty({}, "linear", 0, 1);
  EXPECT_EQ(map_color_indices(std::vector<double>{NAN}, empty), (std::vector<std::uint16_t>{256}));
  EXPECT_THROW(map_color_indices(std::vector<double>{0.5}, empty), InternalError);
}

TEST(ColormappedImage, OrientationFlagsAndField) {
  const auto lut = ramp_lut();
  // With the ramp table the four values pick entries 0, 85, 170 and 255, so the red channel shows
  // where each value landed.
  const std::vector<double> values{0, 1.0 / 3, 2.0 / 3, 1};  // 2 x 2, data row 0 first
  const struct {
    bool upper, flip_x;
    std::uint8_t want[4];  // red channel of the pixels, top row first
  } cases[] = {
      {true, false, {0, 85, 170, 255}},
      {false, false, {170, 255, 0, 85}},
      {false, true, {255, 170, 85, 0}},
      {true, true, {85, 0, 255, 170}},
  };
  for (const auto& c : cases) {
    ColormappedImageArgs a;
    a.values = values;
    a.width = a.height = 2;
    a.lut = lut;
    a.norm = "linear";
    // origin_upper puts data row 0 on top, otherwise the last data row is on top. flip_x reverses
    // each row.
    a.origin_upper = c.upper;
    a.flip_x = c.flip_x;
    a.x = 10;
    a.w = -4;
    a.y = 1;
    a.h = 2;
    const scene::ImageNode n = colormapped_image(a);
    ASSERT_TRUE(n.image.has_full_buffer());
    for (int i = 0; i < 4; ++i) EXPECT_EQ((*n.image.rgba)[4 * i], c.want[i]) << c.upper << c.flip_x << i;
    ASSERT_TRUE(n.image.field);
    // The field stores, for each pixel, the normalised value of the colour it shows, to float
    // precision.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR((*n.image.field->values)[i], c.want[i] / 255.0, 1e-6);
    EXPECT_EQ(n.image.field->table->size(), 1024u);
    // A negative width is ordered: x = 10 with w = -4 spans 6 to 10.
    EXPECT_EQ(n.x0, 6);
    EXPECT_EQ(n.x1, 10);
  }
}

TEST(ColormappedImage, MissingValuesAndNanPositions) {
  const auto lut = ramp_lut();
  ColormappedImageArgs a;
  const std::vector<double> values{NAN, 5, -1, 0};
  a.values = values;
  a.width = 4;
  a.height = 1;
  a.lut = lut;
  a.norm = "log";
  a.vmin = 0;  // NaN low end: entry 0 for every positive value
  a.vmax = 10;
  const scene::ImageNode n = colormapped_image(a);
  const auto& v = *n.image.field->values;
  EXPECT_TRUE(std::isnan(v[0]));
  // A pixel with no colour is fully transparent and keeps NaN in the field.
  EXPECT_EQ((*n.image.rgba)[3], 0);
  // The coloured pixel stores the value of the colour it shows, not NaN, so
  // resampling keeps it.
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_EQ((*n.image.rgba)[7], 255);
  // Under the log norm -1 and 0 have no position, so they get no colour and NaN.
  EXPECT_TRUE(std::isnan(v[2]) && std::isnan(v[3]));
}

TEST(ColormappedImage, RefusesShortValuesBeforeAllocating) {
  const auto lut = ramp_lut();
  ColormappedImageArgs a;
  const std::vector<double> values(3, 0.5);
  a.values = values;
  a.lut = lut;
  a.width = 2;
  a.height = 2;
  // Three values cannot fill a 2 x 2 image.
  EXPECT_THROW(colormapped_image(a), InternalError);
  // A product far beyond memory is refused by the size check, not by an allocation.
  a.width = a.height = 4000000000u;
  EXPECT_THROW(colormapped_image(a), InternalError);
  // A zero dimension gives an empty image without error, even though the other dimension is huge.
  a.width = 0;
  const scene::ImageNode n = colormapped_image(a);
  EXPECT_TRUE(n.image.rgba->empty());
}
