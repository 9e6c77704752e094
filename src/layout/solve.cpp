// Figure layout in one pass.
//
// The inner area (the figure minus the outer margin, the suptitle band at the
// top and the legend column at the right) is split into column and row tracks;
// an axes covers a rectangle of tracks including the gaps between them. Inside
// its cell the bands are carved off in a fixed arrangement:
//
//   +-------------------- title --------------------+
//   | ylabel | y_tick | (gap) |   plot    | right | cbar
//   |        |        |       |  x_tick   |       |
//   |        |        |       |  xlabel   |       |
//   |        |        |       | cbar (horizontal)  |
//
// The y label spans the whole cell height; a horizontal colorbar replaces the
// vertical one but the vertical width still narrows the plot, so a figure can
// switch orientation without the plot jumping. Sizes are clamped at zero only
// where a negative width or height would come out; band values are used as given.
#include "layout/solve.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/error.h"
#include "base/format.h"

namespace inkweave::layout {
namespace {

// Grids beyond this would need gigabytes before a single rectangle is placed;
// refuse them up front rather than let the allocation fail half-way.
constexpr double kMaxBytes = 4e9;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

struct CellRange {
  std::size_t r0, r1, c0, c1;  // half-open track ranges, never empty
};

Rect cell_rect(const Tracks& cols, const Tracks& rows, const CellRange& g, double left, double top) {
  Rect c;
  c.x = left + cols.offsets[g.c0];
  c.y = top + rows.offsets[g.r0];
  c.w = std::max(cols.offsets[g.c1 - 1] + cols.sizes[g.c1 - 1] - cols.offsets[g.c0], 0.0);
  c.h = std::max(rows.offsets[g.r1 - 1] + rows.sizes[g.r1 - 1] - rows.offsets[g.r0], 0.0);
  return c;
}

AxesLayout place_axes(const Rect& cell, const CellBands& b) {
  AxesLayout a;
  a.cell = cell;
  // Room that left_min_w adds beyond the tick labels; it sits between them and the plot.
  const double extra_left = std::max(b.left_min_w - b.y_tick_w, 0.0);
  const double gutter = b.ylabel_w + b.y_tick_w + extra_left;
  a.plot.x = cell.x + gutter;
  a.plot.y = cell.y + b.title_h;
  a.plot.w = std::max(cell.w - b.ylabel_w - b.right_w - b.y_tick_w - b.cbar_w - extra_left, 0.0);
  a.plot.h = std::max(cell.h - b.title_h - b.xlabel_h - b.x_tick_h - b.cbar_h, 0.0);
  const Rect& p = a.plot;
  a.title = {cell.x, cell.y, cell.w, b.title_h};
  a.xlabel = {p.x, p.y + p.h + b.x_tick_h, p.w, b.xlabel_h};
  a.ylabel = {cell.x, cell.y, b.ylabel_w, cell.h};
  a.x_tick = {p.x, p.y + p.h, p.w, b.x_tick_h};
  a.y_tick = {cell.x + b.ylabel_w, p.y, b.y_tick_w, p.h};
  if (b.cbar_h > 0)
    a.cbar = {p.x, p.y + p.h + b.x_tick_h + b.xlabel_h, p.w, b.cbar_h};
  else
    a.cbar = {cell.x + cell.w - b.cbar_w, cell.y, b.cbar_w, cell.h};
  return a;
}

void check_size(std::uint64_t nrows, std::uint64_t ncols, double n_axes) {
  const double bytes =
      (static_cast<double>(nrows) + static_cast<double>(ncols)) * 2 * sizeof(double) + n_axes * sizeof(AxesLayout);
  if (bytes > kMaxBytes)
    throw MemoryLimitError("solve_layout would allocate a " + std::to_string(nrows) + " x " + std::to_string(ncols) +
                           " grid (" + format_fixed(bytes / 1e9, 1) + " GB, limit 4 GB); reduce nrows or ncols");
}

}  // namespace

Tracks tracks(std::size_t n, std::span<const double> ratios, double total, double gap) {
  Tracks t;
  if (n == 0) return t;
  const bool use_ratios = ratios.size() == n &&
                          std::all_of(ratios.begin(), ratios.end(), [](double r) { return std::isfinite(r) && r > 0; });
  const double avail = std::max(total - static_cast<double>(n - 1) * gap, 0.0);
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += use_ratios ? ratios[i] : 1.0;
  t.sizes.resize(n);
  t.offsets.resize(n);
  double offset = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double weight = use_ratios ? ratios[i] : 1.0;
    t.sizes[i] = weight * avail / sum;
    t.offsets[i] = offset;
    offset = offset + t.sizes[i] + gap;
  }
  return t;
}

Layout solve_layout(const FigureSpec& spec) {
  const double m = spec.outer_margin;
  const std::uint64_t ncols = std::max<std::uint64_t>(spec.ncols, 1);
  const std::uint64_t nrows = std::max<std::uint64_t>(spec.nrows, 1);
  // Without spans the axes count is nrows x ncols, which can pass 2^64: count in doubles.
  check_size(
      nrows, ncols,
      spec.spans ? static_cast<double>(spec.spans->size()) : static_cast<double>(nrows) * static_cast<double>(ncols));

  const double inner_w = std::max(spec.width - 2 * m, 0.0);
  const Tracks cols = tracks(ncols, spec.width_ratios, std::max(inner_w - spec.legend_w, 0.0), spec.wspace);
  const double inner_h = std::max(std::max(spec.height - 2 * m, 0.0) - spec.suptitle_h, 0.0);
  const Tracks rows = tracks(nrows, spec.height_ratios, inner_h, spec.hspace);
  const double top = m + spec.suptitle_h;

  const auto bands = [&](std::size_t i) { return i < spec.cells.size() ? spec.cells[i] : CellBands{}; };
  Layout out;
  if (spec.spans) {
    out.axes.reserve(spec.spans->size());
    for (std::size_t i = 0; i < spec.spans->size(); ++i) {
      const Span& s = (*spec.spans)[i];
      CellRange g;
      g.r0 = std::min(s.row, nrows - 1);
      g.c0 = std::min(s.col, ncols - 1);
      // Saturate: a huge span must clamp to the grid edge, not wrap around to a small one.
      g.r1 = std::min(saturating_add(g.r0, std::max<std::uint64_t>(s.rowspan, 1)), nrows);
      g.c1 = std::min(saturating_add(g.c0, std::max<std::uint64_t>(s.colspan, 1)), ncols);
      out.axes.push_back(place_axes(cell_rect(cols, rows, g, m, top), bands(i)));
    }
  } else {
    out.axes.reserve(nrows * ncols);
    for (std::size_t j = 0; j < nrows; ++j)
      for (std::size_t k = 0; k < ncols; ++k)
        out.axes.push_back(place_axes(cell_rect(cols, rows, {j, j + 1, k, k + 1}, m, top), bands(j * ncols + k)));
  }
  out.suptitle = {m, m, inner_w, spec.suptitle_h};
  out.legend = {m + inner_w - spec.legend_w, top, spec.legend_w, inner_h};
  return out;
}

}  // namespace inkweave::layout
