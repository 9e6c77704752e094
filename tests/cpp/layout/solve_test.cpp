/*
 * Checks the layout solver. tracks splits a total length into n tracks with fixed gaps between
 * them, and falls back to equal sizes when the ratios are empty, the wrong count, or hold a zero
 * or NaN. solve_layout places one cell per grid slot inside the outer margin, the title strip and
 * the legend column. Spans whose indices fall far outside the grid are clamped into it. Grids
 * whose cell count is too large raise MemoryLimitError.
 */
#include "layout/solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/error.h"

namespace inkweave::layout {
namespace {

TEST(Tracks, SizesAndOffsets) {
  const double nan = std::nan("");
  // Each case gives the track count, ratios, total and gap, then the expected sizes and start
  // offsets. In the first case, 210 minus one gap of 10 leaves 200, giving two tracks of 100, and
  // the second starts at 100 + 10 = 110. A negative total gives size 0.
  const struct {
    std::size_t n;
    std::vector<double> ratios;
    double total, gap;
    std::vector<double> sizes, offsets;
  } cases[] = {
      {2, {}, 210, 10, {100, 100}, {0, 110}},
      {2, {1, 3}, 400, 0, {100, 300}, {0, 100}},
      {2, {1, 0}, 400, 0, {200, 200}, {0, 200}},
      {2, {1, nan}, 400, 0, {200, 200}, {0, 200}},
      {2, {1, 2, 3}, 400, 0, {200, 200}, {0, 200}},
      {3, {}, 10, 20, {0, 0, 0}, {0, 20, 40}},  // gaps wider than the total: no room, gaps stay
      {1, {5}, -7, 3, {0}, {0}},
      {0, {}, 100, 10, {}, {}},
  };
  for (const auto& c : cases) {
    const Tracks t = tracks(c.n, c.ratios, c.total, c.gap);
    EXPECT_EQ(t.sizes, c.sizes) << c.n << " tracks over " << c.total;
    EXPECT_EQ(t.offsets, c.offsets) << c.n << " tracks over " << c.total;
  }
}

// Without bands the cells tile the inner area: each gap is exactly the spacing
// and the last track ends at the inner edge, for odd sizes and ratios too.
TEST(SolveLayout, CellsTileTheInnerArea) {
  const struct {
    std::uint64_t nrows, ncols;
    std::vector<double> wr, hr;
  } cases[] = {{3, 7, {}, {}}, {5, 2, {}, {1, 2, 3, 4, 5}}, {1, 4, {0.3, 0.1, 0.7, 2.9}, {}}};
  for (const auto& c : cases) {
    FigureSpec spec;
    spec.width = 641.3;
    spec.height = 479.9;
    spec.nrows = c.nrows;
    spec.ncols = c.ncols;
    spec.wspace = 7.5;
    spec.hspace = 3.25;
    spec.outer_margin = 4;
    spec.suptitle_h = 12;
    spec.legend_w = 40;
    spec.width_ratios = c.wr;
    spec.height_ratios = c.hr;
    const Layout l = solve_layout(spec);
    // One entry per grid slot, stored row by row, so slot (j, k) sits at j * ncols + k.
    ASSERT_EQ(l.axes.size(), c.nrows * c.ncols);
    for (std::size_t j = 0; j < c.nrows; ++j) {
      for (std::size_t k = 0; k < c.ncols; ++k) {
        const Rect& cell = l.axes[j * c.ncols + k].cell;
        // Without bands the plot area fills the whole cell.
        EXPECT_EQ(cell, l.axes[j * c.ncols + k].plot);
        if (k == 0) {
          EXPECT_DOUBLE_EQ(cell.x, 4);
        }
        if (k + 1 < c.ncols) {
          EXPECT_DOUBLE_EQ(l.axes[j * c.ncols + k + 1].cell.x - cell.x1(), 7.5);
        }
        if (k + 1 == c.ncols) {
          // The last column ends at the width minus the margin minus the 40-wide legend: 641.3 - 4
          // - 40 = 597.3.
          EXPECT_NEAR(cell.x1(), 641.3 - 4 - 40, 1e-9);
        }
        if (j == 0) {
          // The first row starts below the margin plus the title strip: 4 + 12 = 16.
          EXPECT_DOUBLE_EQ(cell.y, 16);
        }
        if (j + 1 < c.nrows) {
          EXPECT_NEAR(l.axes[(j + 1) * c.ncols + k].cell.y - cell.y1(), 3.25, 1e-9);
        }
        if (j + 1 == c.nrows) {
          EXPECT_NEAR(cell.y1(), 479.9 - 4, 1e-9);
        }
      }
    }
    // The legend column sits right of the grid and ends at the right margin: 641.3 - 4.
    EXPECT_NEAR(l.legend.x1(), 641.3 - 4, 1e-9);
  }
}

TEST(SolveLayout, HugeSpansClampWithoutWrapping) {
  FigureSpec spec;
  spec.width = spec.height = 220;
  spec.nrows = spec.ncols = 2;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Indices far past the 2 x 2 grid are clamped to its last row or column rather than wrapping
  // round. Each span ends up on one cell 105 wide, since 5 + 105 + 105 + 5 = 220.
  spec.spans = std::vector<Span>{{kMax, kMax, kMax, kMax}, {1, 0, kMax, 1}};
  const Layout l = solve_layout(spec);
  ASSERT_EQ(l.axes.size(), 2u);
  EXPECT_EQ(l.axes[0].cell, (Rect{110, 110, 105, 105}));
  EXPECT_EQ(l.axes[1].cell, (Rect{5, 110, 105, 105}));
}

TEST(SolveLayout, RefusesGridsBeyondTheMemoryLimit) {
  // Each grid must throw rather than let its cell count wrap. For example, 2^32 x 2^32 = 2^64
  // would become 0 in a 64-bit product, and so would 2^62 x 2^62.
  const struct {
    std::uint64_t nrows, ncols;
    bool with_spans;
  } cases[] = {{1ull << 32, 1ull << 32, false},
               {1ull << 62, 1ull << 62, false},
               {1ull << 40, 1, true},
               {std::numeric_limits<std::uint64_t>::max(), 1, true}};
  for (const auto& c : cases) {
    FigureSpec spec;
    spec.width = spec.height = 100;
    spec.nrows = c.nrows;
    spec.ncols = c.ncols;
    // A single default span is enough to take the span path with 2^40 or more rows.
    if (c.with_spans) spec.spans = std::vector<Span>{Span{}};
    EXPECT_THROW(solve_layout(spec), MemoryLimitError) << c.nrows << " x " << c.ncols;
  }
}

}  // namespace
}  // namespace inkweave::layout
