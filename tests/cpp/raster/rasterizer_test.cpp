// The dense cell store against the library's, and stroke joins shared by all
// bands against the library's stroke generator run per band: every pixel must
// come out the same, for fills under both rules, strokes culled per band,
// masks and clip masks, on paths chosen to stress the cell arithmetic, the
// clipper and the stroker.
#include "raster/rasterizer.h"
#include "raster/rasterizer_internal.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace inkweave;
using raster::CellStore;
using raster::StrokeStyle;
using raster::Transform;
using scene::FillRule;
using scene::Point;

namespace {

// One painting job: the path, whether to fill and under which rule, an optional stroke, a
// transform, the raster size and the band height; band_rows equal to height gives a single band.
struct Case {
  std::string name;
  scene::Path path;
  bool fill;
  FillRule rule;
  std::optional<StrokeStyle> stroke;
  Transform m;
  std::uint32_t width, height, band_rows;
};

StrokeStyle style(float width, scene::LineJoin join = scene::LineJoin::Round, scene::LineCap cap = scene::LineCap::Butt,
                  std::vector<float> dash = {}) {
  StrokeStyle s;
  s.width = width;
  s.join = join;
  s.cap = cap;
  s.dash = std::move(dash);
  return s;
}

// n points with t from 0 to 100, so the sine runs about sixteen periods; seed 7 makes the Gaussian
// noise repeat on every run. n must be at least 2, since t divides by n - 1.
scene::Path noisy_line(int n, double w, double h) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> noise(0, 0.1);
  std::vector<Point> pts;
  for (int i = 0; i < n; ++i) {
    const double t = 100.0 * i / (n - 1);
    pts.push_back({w * (0.05 + 0.9 * t / 100), h / 2 - h / 3 * (std::sin(t) + noise(rng))});
  }
  return scene::polyline_path(pts, false);
}

// Joins k points on a circle, stepping step points each time; with 7 and 3 the outline crosses
// itself and winding numbers reach 3, so the two fill rules disagree on some regions.
scene::Path star(double cx, double cy, double r, int k, int step) {
  std::vector<Point> pts;
  for (int i = 0; i < k; ++i)
    pts.push_back({cx + r * std::cos(2 * M_PI * i * step / k), cy + r * std::sin(2 * M_PI * i * step / k)});
  return scene::polyline_path(pts, true);
}

// Forty points per turn with the radius growing 0.9 per point and squashed to 0.7 high; 30 turns
// reach a radius near 1084, far beyond the raster, and closing the path draws an edge back across
// every turn.
scene::Path spiral(double cx, double cy, int turns) {
  std::vector<Point> pts;
  for (int i = 0; i < turns * 40; ++i) {
    const double a = i * 2 * M_PI / 40, r = 5 + 0.9 * i;
    pts.push_back({cx + r * std::cos(a), cy + 0.7 * r * std::sin(a)});
  }
  return scene::polyline_path(pts, true);
}

std::vector<Case> cases() {
  const Transform id{};
  const Transform skew{1.7, 0.3, -0.4, 1.2, 13.25, -7.5};
  std::vector<Case> c;
  c.push_back({"noisy line", noisy_line(20000, 300, 200), false, FillRule::NonZero, style(1.5), id, 300, 200, 32});
  c.push_back({"noisy line, miter joins, skewed", noisy_line(5000, 200, 150), false, FillRule::NonZero,
               style(3, scene::LineJoin::Miter, scene::LineCap::Square), skew, 300, 200, 16});
  c.push_back({"dashed noisy line", noisy_line(5000, 300, 200), false, FillRule::NonZero,
               style(1, scene::LineJoin::Bevel, scene::LineCap::Round, {2, 1, 0.5f, 1}), id, 300, 200, 32});
  for (FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
    const std::string r = rule == FillRule::NonZero ? ", non-zero" : ", even-odd";
    c.push_back({"star" + r, star(100, 100, 95, 7, 3), true, rule, std::nullopt, id, 200, 200, 200});
    c.push_back({"spiral over bands" + r, spiral(150, 100, 30), true, rule, style(0.5f), skew, 300, 200, 32});
    // A band height of 7 puts many band edges through the circle and its wide stroke.
    c.push_back({"circle over bands" + r, scene::circle_path(150, 100, 97.3), true, rule, style(9), id, 300, 200, 7});
  }
  // Tiny shapes: a sliver triangle and a hair line, below a pixel.
  c.push_back({"sliver", scene::polyline_path({{10.2, 10.1}, {10.5, 10.3}, {10.3, 10.9}}, true), true,
               FillRule::NonZero, style(0.05f), id, 32, 32, 32});
  c.push_back({"hair line", scene::polyline_path({{1, 1}, {30.7, 2.2}, {2, 31}}, false), false, FillRule::NonZero,
               style(0.02f), id, 32, 32, 8});
  // Huge coordinates: everything beyond the raster reaches the clipper.
  c.push_back({"huge fill", scene::polyline_path({{-1e30, -1e7}, {1e30, 50}, {150, 1e30}, {-3e7, 120}}, true), true,
               FillRule::EvenOdd, std::nullopt, id, 300, 200, 32});
  c.push_back({"huge stroke", scene::polyline_path({{-1e7, -1e7}, {1e7, 1e7}, {150, -1e6}}, false), false,
               FillRule::NonZero, style(4e3f, scene::LineJoin::Miter), id, 300, 200, 32});
  // A stroke a million units wide covers the whole raster from a line that starts and ends off it.
  c.push_back({"wide stroke off the page", scene::polyline_path({{-500, 90}, {800, 110}}, false), false,
               FillRule::NonZero, style(1e6f), id, 300, 200, 64});
  return c;
}

// The first byte where two paintings differ, or -1.
long first_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // Sizes that differ count as a difference at byte 0.
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return -1;
}

// plain is RGBA painted without a mask, masked the same under a varying mask, clip the coverage
// written by fill_mask; shared_joins records whether the prepared path kept shared joins.
struct Painted {
  std::vector<std::uint8_t> plain, masked, clip;
  bool shared_joins = false;
};

// The case in bands, each with its band-shifted transform, through one store;
// with the shared joins or with every band running the stroke generator.
Painted paint(const Case& c, CellStore store, bool shared_joins = true) {
  // The store choice is global, so it is set before preparing the path and reset to Auto at the
  // end.
  raster::set_cell_store(store);
  // Rounds up: 200 rows in bands of 32 give 7 bands, the last of 8 rows.
  const std::uint32_t n_bands = (c.height + c.band_rows - 1) / c.band_rows;
  const auto pp =
      raster::PreparedPath::make(c.path, c.m, c.fill, c.stroke ? &*c.stroke : nullptr, c.width, c.band_rows, n_bands);
  Painted out;
  // Without shared joins, each band runs the stroke generator itself, which is the reference for
  // the shared joins.
  if (pp && !shared_joins) pp->drop_shared_joins();
  out.shared_joins = pp && pp->joins != nullptr;
  const std::size_t n = std::size_t{c.width} * c.height;
  out.plain.assign(n * 4, 0);
  out.masked.assign(n * 4, 0);
  out.clip.assign(n, 0);
  std::vector<std::uint8_t> mask(n);
  // i * 37 mod 256 changes the mask at every pixel, so an offset mask shows up as different
  // pixels.
  for (std::size_t i = 0; i < n; ++i) mask[i] = static_cast<std::uint8_t>(i * 37 % 256);
  const scene::Color fill{30, 120, 200, 200}, ink{200, 40, 10, 255};
  for (std::uint32_t b = 0; b < n_bands; ++b) {
    const std::uint32_t row0 = b * c.band_rows, rows = std::min(c.band_rows, c.height - row0);
    Transform m = c.m;
    // Moving the transform up by row0 puts the band's first row at y = 0 of its buffer.
    m.f -= row0;
    const std::size_t off = std::size_t{row0} * c.width;
    for (int pass = 0; pass < 2; ++pass) {
      auto& px = pass ? out.masked : out.plain;
      const std::uint8_t* mk = pass ? mask.data() + off : nullptr;
      const raster::Target t{px.data() + off * 4, c.width, rows, row0};
      // A path that cannot be prepared paints nothing, leaving zeros in both passes.
      if (!pp) continue;
      if (c.fill) raster::fill_path(t, *pp, fill, c.rule, m, mk);
      if (c.stroke) raster::stroke_path(t, *pp, ink, *c.stroke, m, mk);
    }
    const auto rp = raster::RasterPath::from(c.path);
    if (rp) raster::fill_mask({out.plain.data() + off * 4, c.width, rows, row0}, out.clip.data() + off, *rp, c.rule, m);
  }
  raster::set_cell_store(CellStore::Auto);
  return out;
}

// Paints each case with the classic, dense and automatic stores and requires the same bytes
// everywhere; dense_sweeps must rise to prove the dense store ran. Cases with shared joins are
// painted again with the per-band generator.
TEST(DenseCells, SameCoverageAsTheLibraryStore) {
  int with_joins = 0;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Painted classic = paint(c, CellStore::Classic);
    const std::uint64_t before = raster::dense_sweeps();
    const Painted dense = paint(c, CellStore::Dense);
    EXPECT_GT(raster::dense_sweeps(), before) << "the dense store never ran";
    const Painted automatic = paint(c, CellStore::Auto);
    bool inked = false;
    for (std::uint8_t v : classic.plain) inked = inked || v != 0;
    // A blank image would match trivially, so every case must ink some pixel.
    EXPECT_TRUE(inked) << "a case that paints nothing shows nothing";
    EXPECT_EQ(first_difference(dense.plain, classic.plain), -1);
    EXPECT_EQ(first_difference(dense.masked, classic.masked), -1);
    EXPECT_EQ(first_difference(dense.clip, classic.clip), -1);
    EXPECT_EQ(first_difference(automatic.plain, classic.plain), -1);
    if (classic.shared_joins) {
      ++with_joins;
      const Painted generator = paint(c, CellStore::Classic, false);
      EXPECT_EQ(first_difference(classic.plain, generator.plain), -1) << "shared joins";
      EXPECT_EQ(first_difference(classic.masked, generator.masked), -1) << "shared joins";
    }
  }
  // At least four cases must actually share joins, or the join comparison has checked nothing.
  EXPECT_GE(with_joins, 4) << "the stroke joins were never shared";
}

}  // namespace
