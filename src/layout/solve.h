// The figure layout solver: splits a figure into row and column tracks, places
// each axes over its cell or span and carves the decoration bands (title, axis
// labels, tick labels, colorbar) out of the cell. Pure functions of their
// arguments, safe from any thread. Lengths are points, origin top-left, y down.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace inkweave::layout {

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  double x1() const noexcept { return x + w; }
  double y1() const noexcept { return y + h; }
  bool operator==(const Rect&) const = default;
};

// Room the decorations of one grid cell need, as measured by the caller.
// Negative sizes are not rejected: they enter the sums as given.
struct CellBands {
  double title_h = 0;     // title band at the top of the cell
  double xlabel_h = 0;    // x label under the x tick band
  double ylabel_w = 0;    // y label at the left of the cell
  double x_tick_h = 0;    // x tick labels under the plot
  double y_tick_w = 0;    // y tick labels between the y label and the plot
  double cbar_w = 0;      // vertical colorbar at the right edge of the cell
  double cbar_h = 0;      // horizontal colorbar under the x label; > 0 replaces the vertical one
  double left_min_w = 0;  // the plot starts at least this far right of the y label
  double right_w = 0;     // kept free between the plot and the vertical colorbar

  // The nine values in the order above.
  static CellBands from_array(const std::array<double, 9>& a) noexcept {
    return {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]};
  }
};

// An axes covering rows [row, row + rowspan) and columns [col, col + colspan);
// out-of-grid values are clamped into the grid, spans of 0 count as 1.
struct Span {
  std::uint64_t row = 0, col = 0, rowspan = 1, colspan = 1;
};

struct FigureSpec {
  std::vector<CellBands> cells;  // row-major without spans, one per span with them
  std::optional<std::vector<Span>> spans;
  std::vector<double> width_ratios;  // ignored unless one finite positive ratio per column
  std::vector<double> height_ratios;
  double width = 0, height = 0;
  std::uint64_t nrows = 1, ncols = 1;  // 0 behaves as 1
  double outer_margin = 5.0;
  double hspace = 0, wspace = 0;
  double suptitle_h = 0, legend_w = 0;
};

struct AxesLayout {
  Rect cell, plot, title, xlabel, ylabel, x_tick, y_tick, cbar;
  bool operator==(const AxesLayout&) const = default;
};

struct Layout {
  std::vector<AxesLayout> axes;  // input order
  Rect suptitle, legend;
};

struct Tracks {
  std::vector<double> sizes;
  std::vector<double> offsets;  // offset[0] = 0; each next one adds the size and the gap
};

// Splits total into n tracks separated by gap. The ratios weight the tracks
// when there is exactly one per track and all are finite and > 0; otherwise the
// tracks are equal.
Tracks tracks(std::size_t n, std::span<const double> ratios, double total, double gap);

// Never fails on band values; throws MemoryLimitError when the grid is so large
// that its tracks and axes records would pass 4 GB.
Layout solve_layout(const FigureSpec& spec);

}  // namespace inkweave::layout
