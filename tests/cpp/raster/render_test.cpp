/*
 * Checks the banded raster renderer: a plan with several bands must match a single-band render
 * within small rounding, raster_size must round and limit dimensions, plan_bands must band only
 * busy scenes, and unreadable font bytes must raise InternalError. busy_scene supplies the heavy
 * case: a 20000-point stroke, two dashed strokes and a translucent group clipped to a circle.
 */
#include "raster/render.h"

#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "base/error.h"

using namespace inkweave;
using namespace inkweave::scene;

namespace {

// An open stroked polyline with square caps, a fixed blue and an optional dash pattern.
PathNode polyline(std::vector<Point> pts, double width, LineJoin join, std::optional<std::vector<float>> dash = {}) {
  PathNode n;
  n.path = polyline_path(pts, false);
  Stroke st;
  st.width = width;
  st.color = {10, 20, 200, 255};
  st.join = join;
  st.cap = LineCap::Square;
  st.dash = std::move(dash);
  n.stroke = st;
  return n;
}

std::unique_ptr<Scene> busy_scene() {
  auto sp = std::make_unique<Scene>(640, 480);
  Scene& s = *sp;
  std::vector<Point> pts;
  for (int i = 0; i < 20000; ++i)
    pts.push_back({20 + i * 0.03, 240 + 220 * std::sin(i * 0.011) * std::cos(i * 0.0005)});
  s.push(polyline(pts, 1.5, LineJoin::Round));
  s.push(polyline({{10, 10}, {630, 470}, {630, 10}, {10, 470}}, 12, LineJoin::Miter, std::vector<float>{30, 9}));
  // Square dots turned along a diagonal, crossing many bands.
  s.push(polyline({{10, 400}, {630, 15}}, 5, LineJoin::Round, std::vector<float>{0, 7}));
  s.begin_group({}, ClipPath{circle_path(320, 240, 180), FillRule::NonZero}, 0.6f);
  PathNode fill;
  fill.path = rect_path(100, 50, 400, 400);
  fill.fill = Color{200, 30, 30, 180};
  s.push(std::move(fill));
  s.end_group();
  return sp;
}

}  // namespace

TEST(Render, BandsMatchAnUnbandedRender) {
  const auto sp = busy_scene();
  const Scene& s = *sp;
  // 200 pixels per inch over 72 units per inch.
  const double scale = 200.0 / 72;
  const auto size = raster::raster_size(s, scale);
  const raster::BandPlan planned = raster::plan_bands(s, scale, size);
  ASSERT_GT(planned.bands, 1u);
  // One band holding every row is the unbanded reference.
  raster::BandPlan whole;
  whole.bands = 1;
  whole.rows_per_band = size.height;
  const auto banded = raster::render_with_plan(s, scale, false, planned);
  const auto single = raster::render_with_plan(s, scale, false, whole);
  ASSERT_EQ(banded.data.size(), single.data.size());
  // Bands clip the scan converter to their rows; the crossing points it rounds
  // may move coverage by a step or two, never more.
  std::size_t differing = 0;
  int worst = 0;
  for (std::size_t i = 0; i < banded.data.size(); ++i) {
    const int d = std::abs(int(banded.data[i]) - int(single.data[i]));
    differing += d != 0;
    worst = std::max(worst, d);
  }
  EXPECT_LE(worst, 3);
  // Fewer than one byte in a thousand may differ at all.
  EXPECT_LT(differing, banded.data.size() / 1000);
}

TEST(Render, SizeRulesAndLimit) {
  // 100 * 200 / 72 is 277.8 and becomes 278; 50 * 200 / 72 is 138.9 and becomes 139.
  EXPECT_EQ(raster::raster_size(Scene(100, 50), 200.0 / 72).width, 278u);
  EXPECT_EQ(raster::raster_size(Scene(100, 50), 200.0 / 72).height, 139u);
  // A negative scale gives 100, the same width as scale 1.
  EXPECT_EQ(raster::raster_size(Scene(100, 50), -1).width, 100u);
  // A NaN width and a near-zero height still give at least one pixel.
  EXPECT_EQ(raster::raster_size(Scene(NAN, 1e-9), 1).width, 1u);
  // 100000 pixels square at scale 1 exceeds the size limit and throws.
  EXPECT_THROW(raster::raster_size(Scene(1e5, 1e5), 1), ValueError);
}

TEST(Render, WorkEstimateDecidesBanding) {
  Scene small(640, 480);
  small.push(polyline({{0, 0}, {640, 480}}, 1, LineJoin::Round));
  const double scale = 200.0 / 72;
  // A single diagonal line is too little work to split, so one band is planned.
  EXPECT_EQ(raster::plan_bands(small, scale, raster::raster_size(small, scale)).bands, 1u);
  const auto bp = busy_scene();
  const Scene& busy = *bp;
  // 480 units at 200 / 72 give 1333 rows, cut into bands of 32.
  const auto plan = raster::plan_bands(busy, scale, raster::raster_size(busy, scale));
  EXPECT_EQ(plan.bands, 42u);  // ceil(1333 / 32)
  EXPECT_EQ(plan.rows_per_band, 32u);
}

TEST(RenderText, UnreadableFontIsAnInternalFailure) {
  Scene s(20, 20);
  TextNode t;
  GlyphRun run;
  run.glyphs.push_back({0, 0, 5, 0, 3});
  run.font = {freeze(std::vector<std::uint8_t>(100, 7)), 0};
  run.size = 10;
  t.runs.push_back(run);
  t.x = 5;
  t.y = 15;
  t.color = {0, 0, 0, 255};
  s.push(std::move(t));
  try {
    (void)inkweave::raster::render(s, 1.0, false);
    FAIL() << "rendered garbage font bytes";
  } catch (const InternalError& e) {
    // rfind with position 0 tests that the message starts with the text, so more detail may follow
    // it.
    EXPECT_EQ(std::string(e.what()).rfind("invalid font data", 0), 0u);
  }
}
