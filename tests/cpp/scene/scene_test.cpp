/*
 * Checks circle and polyline path building, path bounds, scene group nesting, image node
 * construction and the parsing of line style words. The count helper tallies the commands of one
 * verb in a path, which is how the arc counts are measured.
 */
#include "scene/scene.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace inkweave::scene;

namespace {
int count(const Path& p, Verb v) {
  int n = 0;
  for (const auto& c : p) n += c.verb == v;
  return n;
}
}  // namespace

// Radii up to 100, including zero and negative ones, give four arcs. Larger radii add arcs (300
// gives five), and the count stops at 1024. Each path is a move, then the arcs, then a close.
TEST(CirclePath, ArcCountGrowsWithRadius) {
  const struct {
    double r;
    int arcs;
  } cases[] = {{100, 4},
               {0, 4},
               {-100, 4},
               {300, 5},
               {1e9, 54},
               {5e16, 1019},
               // The count stops growing past about 5e16, however large the radius.
               {1e17, 1024},
               {-1e45, 1024},
               {1e308, 1024}};
  for (const auto& c : cases) {
    const Path p = circle_path(5, 7, c.r);
    EXPECT_EQ(count(p, Verb::CubicTo), c.arcs) << c.r;
    EXPECT_EQ(p.front().verb, Verb::MoveTo);
    EXPECT_EQ(p.back().verb, Verb::Close);
    // The last arc ends exactly on the first point.
    EXPECT_EQ(p[p.size() - 2].p[2], p.front().p[0]) << c.r;
  }
}

TEST(CirclePath, NonFiniteRadiusKeepsFourArcs) {
  // Not billions of arcs: four, whose points are non-finite, which renderers refuse.
  for (double r : {INFINITY, -INFINITY, NAN}) {
    const Path p = circle_path(0, 0, r);
    EXPECT_EQ(count(p, Verb::CubicTo), 4) << r;
    const PathBounds b = path_bounds(p);
    EXPECT_FALSE(std::isfinite(b.x0) && std::isfinite(b.x1) && std::isfinite(b.y0) && std::isfinite(b.y1)) << r;
  }
}

// A NaN or infinite coordinate in any point, whether first, middle or last, must leave at least
// one bound non-finite.
TEST(PathBounds, ANonFinitePointAnywhereMakesThemNonFinite) {
  const struct {
    std::vector<Point> pts;
    bool finite;
  } cases[] = {
      {{{0, 0}, {4, 2}, {1, 3}}, true},
      {{{0, 0}, {4, NAN}, {1, 3}}, false},
      {{{NAN, 0}, {4, 2}, {1, 3}}, false},
      {{{0, 0}, {4, 2}, {INFINITY, 3}}, false},
  };
  for (const auto& c : cases) {
    const PathBounds b = path_bounds(polyline_path(c.pts, true));
    EXPECT_EQ(std::isfinite(b.x0) && std::isfinite(b.x1) && std::isfinite(b.y0) && std::isfinite(b.y1), c.finite)
        << c.pts[1].y;
  }
  // An open polyline's bounds are the plain minimum and maximum of its points.
  const PathBounds b = path_bounds(polyline_path({{0, 0}, {4, 2}, {1, 3}}, false));
  EXPECT_EQ(b.x0, 0);
  EXPECT_EQ(b.x1, 4);
  EXPECT_EQ(b.y1, 3);
}

// The first point is (r, 0) and the first cubic ends at (0, r). With y growing downward, that
// turns clockwise on screen.
TEST(CirclePath, RunsClockwiseOnScreenFromTheRight) {
  const Path p = circle_path(0, 0, 10);
  EXPECT_EQ(p[0].p[0], (Point{10, 0}));
  EXPECT_NEAR(p[1].p[2].x, 0, 1e-12);  // the first quarter ends at the bottom (y down)
  EXPECT_NEAR(p[1].p[2].y, 10, 1e-12);
}

// Nodes pushed while groups are open go into the innermost open group. A group reaches its parent,
// and finally the root, only when end_group closes it.
TEST(Scene, GroupsJoinTheTreeWhenClosed) {
  Scene s(10, 10);
  s.end_group();  // nothing open: ignored
  s.begin_group({}, std::nullopt, 1);
  s.begin_group({}, std::nullopt, 1);
  s.push(PathNode{});
  s.end_group();
  EXPECT_TRUE(s.root().empty());
  EXPECT_EQ(s.open_groups(), 1u);
  s.end_group();
  ASSERT_EQ(s.root().size(), 1u);
  const auto& outer = std::get<std::unique_ptr<Group>>(s.root()[0]);
  ASSERT_EQ(outer->children.size(), 1u);
  EXPECT_EQ(std::get<std::unique_ptr<Group>>(outer->children[0])->children.size(), 1u);
}

TEST(Scene, DeepTreesAreFreedWithoutRecursion) {
  // Deep enough to overflow the native stack if destruction recursed.
  for (bool close_all : {true, false}) {
    auto s = std::make_unique<Scene>(1, 1);
    for (int i = 0; i < 1'000'000; ++i) s->begin_group({}, std::nullopt, 1);
    if (close_all)
      for (int i = 0; i < 1'000'000; ++i) s->end_group();
    s.reset();
  }
}

// A negative width yields x0 = -10 and x1 = 0. flip_x swaps the order of pixels within the row,
// here the two 4-byte pixels.
TEST(AddImage, FlipsAndNormalisesTheRectangle) {
  AddImageArgs a;
  a.rgba = {1, 1, 1, 1, 2, 2, 2, 2};
  a.width = 2;
  a.height = 1;
  a.w = -10;
  a.h = 5;
  a.flip_x = true;
  const ImageNode n = make_image_node(a);
  EXPECT_EQ(*n.image.rgba, (std::vector<std::uint8_t>{2, 2, 2, 2, 1, 1, 1, 1}));
  EXPECT_EQ(n.x0, -10);
  EXPECT_EQ(n.x1, 0);
  EXPECT_EQ(n.y0, 0);
  EXPECT_EQ(n.y1, 5);

  a.flip_x = false;
  a.flip_y = true;
  a.rgba = {9, 9, 9};  // too short to flip: stored as given
  a.w = NAN;           // min and max pass over the NaN operand
  const ImageNode m = make_image_node(a);
  EXPECT_EQ(*m.image.rgba, (std::vector<std::uint8_t>{9, 9, 9}));
  EXPECT_EQ(m.x0, 0);
  EXPECT_EQ(m.x1, 0);
}

// Matching is exact and case-sensitive: "Round" with a capital and the spelling "mitre" are not
// recognised, so they fall back to butt and round.
TEST(Words, UnknownWordsSelectDefaults) {
  EXPECT_EQ(parse_cap("Round"), LineCap::Butt);
  EXPECT_EQ(parse_cap("square"), LineCap::Square);
  EXPECT_EQ(parse_join("mitre"), LineJoin::Round);
  EXPECT_EQ(parse_join("bevel"), LineJoin::Bevel);
  EXPECT_EQ(parse_fill_rule("even-odd"), FillRule::NonZero);
  EXPECT_EQ(parse_fill_rule("evenodd"), FillRule::EvenOdd);
}

TEST(CirclePath, ToleranceScalesTheArcCountThreshold) {
  // Markers use 0.2 units: four arcs up to a radius of 0.2 x 5099.96.
  const struct {
    double r, tolerance;
    int arcs;
  } cases[] = {{1019, 0.2, 4}, {1021, 0.2, 5}, {1e30, 0.2, 1024}, {INFINITY, 0.2, 4}};
  for (const auto& c : cases) EXPECT_EQ(count(circle_path(0, 0, c.r, c.tolerance), Verb::CubicTo), c.arcs) << c.r;
}
