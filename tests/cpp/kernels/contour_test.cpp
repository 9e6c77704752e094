#include "kernels/contour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "kernels/guards.h"

namespace inkweave::kernels {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Segments a level must produce, counted straight from the cell corners: one
// per crossing cell, two per saddle, none for cells touching a non-finite value.
std::size_t expected_segments(const std::vector<double>& v, std::size_t w, std::size_t h, double level) {
  std::size_t n = 0;
  for (std::size_t r = 0; r + 1 < h; ++r)
    for (std::size_t c = 0; c + 1 < w; ++c) {
      const double q[4] = {v[r * w + c], v[r * w + c + 1], v[(r + 1) * w + c + 1], v[(r + 1) * w + c]};
      int above = 0;
      bool finite = true;
      for (double x : q) {
        finite = finite && std::isfinite(x);
        above += x >= level;
      }
      if (!finite || above == 0 || above == 4) continue;
      const bool saddle = above == 2 && (q[0] >= level) == (q[2] >= level);
      n += saddle ? 2 : 1;
    }
  return n;
}

// On a noisy field with holes, stitching must use every segment exactly once:
// an open polyline of k points holds k - 1 segments, a closed one k. Also no
// two polylines may share a crossing point, and open ones never close up.
TEST(ContourLines, StitchingUsesEverySegmentOnce) {
  const std::size_t w = 41, h = 37;
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(w * h);
  for (double& x : v) x = u(rng);
  for (std::size_t i = 0; i < v.size(); i += 53) v[i] = kNaN;
  const std::vector<double> levels{-0.5, 0.0, 0.3, 0.75};
  const auto lines = contour_lines(v, w, h, levels);
  std::vector<std::size_t> used(levels.size(), 0);
  std::vector<std::set<std::pair<double, double>>> seen(levels.size());
  for (const Polyline& pl : lines) {
    ASSERT_LT(pl.level, levels.size());
    ASSERT_GE(pl.points.size(), 2u);
    used[pl.level] += pl.closed ? pl.points.size() : pl.points.size() - 1;
    for (const GridPoint& p : pl.points) EXPECT_TRUE(seen[pl.level].insert({p.x, p.y}).second);
  }
  for (std::size_t n = 0; n < levels.size(); ++n)
    EXPECT_EQ(used[n], expected_segments(v, w, h, levels[n])) << "level " << levels[n];
}

TEST(ContourLines, OpenPolylinesComeBeforeClosedOnesPerLevel) {
  // A ring around a peak (closed) plus a ramp crossing the border (open).
  const std::size_t w = 9, h = 9;
  std::vector<double> v(w * h);
  for (std::size_t r = 0; r < h; ++r)
    for (std::size_t c = 0; c < w; ++c) {
      const double dx = c - 4.0, dy = r - 4.0;
      v[r * w + c] = std::exp(-(dx * dx + dy * dy) / 2.0) + 0.1 * c;
    }
  const std::vector<double> levels{0.5, 0.75};
  const auto lines = contour_lines(v, w, h, levels);
  bool closed_seen = false;
  std::uint32_t level = 0;
  for (const Polyline& pl : lines) {
    if (pl.level != level) closed_seen = false, level = pl.level;
    EXPECT_FALSE(closed_seen && !pl.closed) << "open polyline after a closed one";
    closed_seen = closed_seen || pl.closed;
  }
}

// The limit of contour_lines counts what the caller adds per point and per
// polyline, so a caller whose copies are large is stopped early: here 1 MB a
// point allows about 4000 points, while the field below has about 40000 per
// level. Found during tracing (many points at one level) and after stitching
// (few points per level, many levels) alike.
TEST(ContourLines, ResultBeyondTheLimitIsRefused) {
  const std::size_t n = 200;
  std::vector<double> board(n * n);
  for (std::size_t i = 0; i < board.size(); ++i) board[i] = static_cast<double>((i / n + i % n) % 2);
  EXPECT_NO_THROW(contour_lines(board, n, n, std::vector<double>{0.5}));
  try {
    contour_lines(board, n, n, std::vector<double>{0.5}, 1e6, 0);
    ADD_FAILURE() << "no error";
  } catch (const MemoryLimitError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("contour_lines would allocate at least ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find(" contour points ("), std::string::npos) << e.what();
  }
  const std::vector<double> small = {0, 1, 0, 1, 0, 1, 0, 1, 0};  // 3 x 3, a few points per level
  EXPECT_NO_THROW(contour_lines(small, 3, 3, std::vector<double>(1000, 0.5), 1e5, 1e5));
  EXPECT_THROW(contour_lines(small, 3, 3, std::vector<double>(10000, 0.5), 1e5, 1e5), MemoryLimitError);
}

TEST(Guards, MessagesCarryTheNumbers) {
  const struct {
    double bytes;
    const char* gb;
  } cases[] = {{6400320004.0, "(6.4 GB, limit 4 GB)"}, {4000000001.0, "(4.0 GB, limit 4 GB)"}};
  for (const auto& c : cases) {
    try {
      check_alloc("f", "x", c.bytes);
      ADD_FAILURE() << "no error for " << c.bytes;
    } catch (const MemoryLimitError& e) {
      EXPECT_NE(std::string(e.what()).find(c.gb), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(check_alloc("f", "x", 4e9));
  EXPECT_THROW(check_grid(10, std::uint64_t{1} << 32, std::uint64_t{1} << 32, "f"), ValueError);
  EXPECT_NO_THROW(check_grid(10, 3, 3, "f"));  // extra values are ignored
}

TEST(ContourfImage, HugeUpsampleIsRefusedWithoutOverflow) {
  // F x (w - 1) + 1 overflows 64 bits here; the guard must still see a huge size.
  const std::vector<double> v(4, 0.0), edges{0.0, 1.0};
  const std::vector<std::uint8_t> lut(4, 255);
  EXPECT_THROW(contourf_image(v, 2, 2, edges, lut, UINT64_MAX), MemoryLimitError);
}

TEST(ContourfImage, ManyEdgesPickTheSameBandAsFewWould) {
  // More than 16 ascending edges switch to a binary search; it must pick the
  // band the linear rule picks, values on an edge included.
  const std::size_t w = 33, h = 2;
  std::vector<double> v(w * h);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i % w) * 0.5;  // lands on edges
  std::vector<double> edges;
  for (int k = 0; k <= 20; ++k) edges.push_back(k);
  std::vector<std::uint8_t> lut;
  for (int k = 0; k < 20; ++k) lut.insert(lut.end(), {static_cast<std::uint8_t>(k), 0, 0, 255});
  const RgbaImage img = contourf_image(v, w, h, edges, lut, 1);
  for (std::size_t c = 0; c < w; ++c) {
    const double val = c * 0.5;
    const int want = val >= 20.0 ? 19 : static_cast<int>(std::floor(val));
    EXPECT_EQ(img.rgba[4 * c], want) << "value " << val;
  }
}

}  // namespace
}  // namespace inkweave::kernels
