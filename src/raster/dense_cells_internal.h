// A scan converter that adds cell coverage straight into dense per-pixel sums.
//
// It follows the library's scan converter step for step: the same clipper,
// the same 24.8 fixed-point decomposition of each edge into cells with the
// same integer cover and area, the same polygon closing, the same conversion
// of summed area to coverage under both fill rules. Only the storage differs.
// The library keeps every cell it makes and sorts each scanline's cells by
// column before the sweep adds up those of equal column; here each cell's
// cover and area are added at once into one integer pair per pixel, and the
// sweep reads the pairs in column order. Integer sums do not depend on their
// order (they wrap the same way in both), so every pixel gets the same
// coverage, and the pixels left out (coverage 0) are the same too.
//
// A dense line (tens of cells per pixel) then costs two adds per cell instead
// of storing, bucketing and sorting it. The price is a sweep over every pixel
// of the touched rectangle, which the caller weighs before choosing this path.
//
// Only rasters less than 16384 pixels wide: wider edges are split by the
// library in a way that this converter does not copy.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <agg_basics.h>
#include <agg_rasterizer_sl_clip.h>

namespace inkweave::raster::detail {

// Cover and area sums of one pixel; kept unsigned so that sums wrap as the
// library's int sums do in practice, without undefined behaviour.
struct CellSum {
  std::uint32_t cover = 0, area = 0;
};

// The cell store: one CellSum per pixel of a grid that covers the clip box
// with a margin. Cells outside the grid (which the clipper should never make)
// are counted as lost, and the caller then paints the classic way.
class DenseCells {
 public:
  static constexpr int kMaxWidth = 16000;

  // Grid for cell columns [x0, x0 + w) and rows [y0, y0 + h). The sums are
  // zero after construction and after each sweep, so the grid is reusable.
  void resize(int x0, int y0, int w, int h) {
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    if (n > sums_.size()) {
      sums_.clear();
      sums_.shrink_to_fit();
      sums_.resize(n);
    }
    gx0_ = x0;
    gy0_ = y0;
    gw_ = w;
    gh_ = h;
    reset();
  }
  std::size_t bytes() const { return sums_.size() * sizeof(CellSum); }

  void reset() {
    min_x_ = min_y_ = std::numeric_limits<int>::max();
    max_x_ = max_y_ = std::numeric_limits<int>::min();
    lost_ = false;
    cur_ = &sink_;
  }
  bool lost() const { return lost_; }
  bool empty() const { return min_x_ > max_x_; }
  int min_x() const { return min_x_; }
  int max_x() const { return max_x_; }
  int min_y() const { return min_y_; }
  int max_y() const { return max_y_; }

  // The sums of row y, indexed by cell column.
  CellSum* row(int y) { return sums_.data() + static_cast<std::size_t>(y - gy0_) * gw_ - gx0_; }

  // Zeroes rows [y0, y1] of the touched columns (those inside the grid).
  void clear_rows(int y0, int y1) {
    if (empty()) return;
    const int xa = std::max(min_x_, gx0_), xb = std::min(max_x_, gx0_ + gw_ - 1);
    y0 = std::max({y0, min_y_, gy0_});
    y1 = std::min({y1, max_y_, gy0_ + gh_ - 1});
    for (int y = y0; y <= y1 && xa <= xb; ++y) std::fill(row(y) + xa, row(y) + xb + 1, CellSum{});
  }

  // One edge in 24.8 fixed point, decomposed into cells as the library does.
  void line(int x1, int y1, int x2, int y2) {
    constexpr int shift = agg::poly_subpixel_shift, scale = agg::poly_subpixel_scale, mask = agg::poly_subpixel_mask;
    const long long dx = (long long)x2 - (long long)x1;
    long long dy = (long long)y2 - (long long)y1;
    const int ex1 = x1 >> shift, ex2 = x2 >> shift;
    int ey1 = y1 >> shift;
    const int ey2 = y2 >> shift;
    const int fy1 = y1 & mask, fy2 = y2 & mask;
    min_x_ = std::min({min_x_, ex1, ex2});
    max_x_ = std::max({max_x_, ex1, ex2});
    min_y_ = std::min({min_y_, ey1, ey2});
    max_y_ = std::max({max_y_, ey1, ey2});
    set_cell(ex1, ey1);

    if (ey1 == ey2) {  // a single row
      hline(ey1, x1, fy1, x2, fy2);
      return;
    }
    int incr = 1, first;
    if (dx == 0) {  // vertical: one cell per row, equal sums in between
      const int ex = x1 >> shift;
      const int two_fx = (x1 - (ex << shift)) << 1;
      first = scale;
      if (dy < 0) {
        first = 0;
        incr = -1;
      }
      int delta = first - fy1;
      add(delta, two_fx * delta);
      ey1 += incr;
      set_cell(ex, ey1);
      delta = first + first - scale;
      const int area = two_fx * delta;
      while (ey1 != ey2) {
        add(delta, area);
        ey1 += incr;
        set_cell(ex, ey1);
      }
      delta = fy2 - scale + first;
      add(delta, two_fx * delta);
      return;
    }
    // Several rows.
    long long p = (scale - fy1) * dx;
    first = scale;
    if (dy < 0) {
      p = fy1 * dx;
      first = 0;
      incr = -1;
      dy = -dy;
    }
    int delta = (int)(p / dy);
    int mod = (int)(p % dy);
    if (mod < 0) {
      --delta;
      mod += (int)dy;
    }
    int x_from = x1 + delta;
    hline(ey1, x1, fy1, x_from, first);
    ey1 += incr;
    set_cell(x_from >> shift, ey1);
    if (ey1 != ey2) {
      p = (long long)scale * dx;
      int lift = (int)(p / dy);
      int rem = (int)(p % dy);
      if (rem < 0) {
        --lift;
        rem += (int)dy;
      }
      mod -= (int)dy;
      while (ey1 != ey2) {
        delta = lift;
        mod += rem;
        if (mod >= 0) {
          mod -= (int)dy;
          ++delta;
        }
        const int x_to = x_from + delta;
        hline(ey1, x_from, scale - first, x_to, first);
        x_from = x_to;
        ey1 += incr;
        set_cell(x_from >> shift, ey1);
      }
    }
    hline(ey1, x_from, scale - first, x2, fy2);
  }

 private:
  void set_cell(int x, int y) {
    const auto cx = static_cast<unsigned>(x - gx0_), cy = static_cast<unsigned>(y - gy0_);
    if (cx < static_cast<unsigned>(gw_) && cy < static_cast<unsigned>(gh_)) {
      cur_ = sums_.data() + static_cast<std::size_t>(cy) * gw_ + cx;
    } else {
      cur_ = &sink_;
      lost_ = true;
    }
  }
  void add(int cover, int area) {
    cur_->cover += static_cast<std::uint32_t>(cover);
    cur_->area += static_cast<std::uint32_t>(area);
  }

  // The part of an edge within row ey; the current cell is the one holding x1.
  void hline(int ey, int x1, int y1, int x2, int y2) {
    constexpr int shift = agg::poly_subpixel_shift, scale = agg::poly_subpixel_scale, mask = agg::poly_subpixel_mask;
    int ex1 = x1 >> shift;
    const int ex2 = x2 >> shift;
    const int fx1 = x1 & mask, fx2 = x2 & mask;
    if (y1 == y2) {
      set_cell(ex2, ey);
      return;
    }
    if (ex1 == ex2) {
      const int delta = y2 - y1;
      add(delta, (fx1 + fx2) * delta);
      return;
    }
    // A run of adjacent cells.
    int p = (scale - fx1) * (y2 - y1);
    int first = scale, incr = 1;
    long long dx = (long long)x2 - (long long)x1;
    if (dx < 0) {
      p = fx1 * (y2 - y1);
      first = 0;
      incr = -1;
      dx = -dx;
    }
    int delta = (int)(p / dx);
    int mod = (int)(p % dx);
    if (mod < 0) {
      --delta;
      mod += (int)dx;
    }
    add(delta, (fx1 + first) * delta);
    ex1 += incr;
    set_cell(ex1, ey);
    y1 += delta;
    if (ex1 != ex2) {
      p = scale * (y2 - y1 + delta);
      int lift = (int)(p / dx);
      int rem = (int)(p % dx);
      if (rem < 0) {
        --lift;
        rem += (int)dx;
      }
      mod -= (int)dx;
      while (ex1 != ex2) {
        delta = lift;
        mod += rem;
        if (mod >= 0) {
          mod -= (int)dx;
          ++delta;
        }
        add(delta, scale * delta);
        y1 += delta;
        ex1 += incr;
        set_cell(ex1, ey);
      }
    }
    delta = y2 - y1;
    add(delta, (fx2 + scale - first) * delta);
  }

  std::vector<CellSum> sums_;
  int gx0_ = 0, gy0_ = 0, gw_ = 0, gh_ = 0;
  CellSum* cur_ = &sink_;
  CellSum sink_;
  bool lost_ = false;
  int min_x_ = 0, min_y_ = 0, max_x_ = 0, max_y_ = 0;
};

// The library's scan-converter interface (paths in, scanlines out) over DenseCells.
class DenseRasterizer {
 public:
  explicit DenseRasterizer(DenseCells& cells) : cells_(cells) {}

  void clip_box(double x1, double y1, double x2, double y2) { clipper_.clip_box(x1, y1, x2, y2); }
  void even_odd(bool on) { even_odd_ = on; }

  template <class VertexSource>
  void add_path(VertexSource& vs) {
    double x, y;
    unsigned cmd;
    vs.rewind(0);
    while (!agg::is_stop(cmd = vs.vertex(&x, &y))) {
      if (agg::is_move_to(cmd)) {
        close_polygon();
        clipper_.move_to(start_x_ = x, start_y_ = y);
        open_ = false;
      } else if (agg::is_vertex(cmd)) {
        clipper_.line_to(cells_, x, y);
        open_ = true;
      } else if (agg::is_close(cmd)) {
        close_polygon();
      }
    }
  }

  bool rewind_scanlines() {
    close_polygon();
    if (cells_.empty()) return false;
    scan_y_ = cells_.min_y();
    return true;
  }
  int min_x() const { return cells_.min_x(); }
  int max_x() const { return cells_.max_x(); }

  // Rows in order, each read and zeroed; rows without coverage are skipped.
  // Between cells the coverage is that of the running cover alone, so runs of
  // empty pixels become one span (or nothing, outside the shape).
  template <class Scanline>
  bool sweep_scanline(Scanline& sl) {
    const int x0 = cells_.min_x(), x1 = cells_.max_x();
    for (;;) {
      if (scan_y_ > cells_.max_y()) return false;
      sl.reset_spans();
      CellSum* row = cells_.row(scan_y_);
      std::uint32_t cover = 0;
      int x = x0;
      while (x <= x1) {
        const CellSum c = row[x];
        if ((c.cover | c.area) == 0) {
          int end = x + 1;
          while (end <= x1 && (row[end].cover | row[end].area) == 0) ++end;
          if (cover) {
            const unsigned alpha = calculate_alpha(cover << (agg::poly_subpixel_shift + 1));
            if (alpha) sl.add_span(x, static_cast<unsigned>(end - x), alpha);
          }
          x = end;
          continue;
        }
        row[x] = CellSum{};
        cover += c.cover;
        // Coverage 0 marks no pixel, as in the library's sweep.
        const unsigned alpha = calculate_alpha((cover << (agg::poly_subpixel_shift + 1)) - c.area);
        if (alpha) sl.add_cell(x, alpha);
        ++x;
      }
      if (sl.num_spans()) break;
      ++scan_y_;
    }
    sl.finalize(scan_y_);
    ++scan_y_;
    return true;
  }

  // Zeroes whatever the sweep has not read (all of it when it did not run).
  void finish() {
    close_polygon();
    cells_.clear_rows(scan_y_ == kNoSweep ? cells_.min_y() : scan_y_, cells_.max_y());
  }

 private:
  static constexpr int kNoSweep = std::numeric_limits<int>::min();

  void close_polygon() {
    if (open_) {
      clipper_.line_to(cells_, start_x_, start_y_);
      open_ = false;
    }
  }

  unsigned calculate_alpha(std::uint32_t area_bits) const {
    constexpr int aa_scale = 256, aa_mask = 255, aa_scale2 = 512, aa_mask2 = 511;
    int cover = static_cast<std::int32_t>(area_bits) >> (agg::poly_subpixel_shift * 2 + 1 - 8);
    if (cover < 0) cover = -cover;
    if (even_odd_) {
      cover &= aa_mask2;
      if (cover > aa_scale) cover = aa_scale2 - cover;
    }
    if (cover > aa_mask) cover = aa_mask;
    return static_cast<unsigned>(cover);
  }

  DenseCells& cells_;
  agg::rasterizer_sl_clip_dbl clipper_;
  bool even_odd_ = false;
  bool open_ = false;
  double start_x_ = 0, start_y_ = 0;
  int scan_y_ = kNoSweep;
};

}  // namespace inkweave::raster::detail
