// The data-array drawing calls: raw x and y arrays are mapped through the axis
// scales and a per-axis affine map (device = a * scale(v) + b) in one pass and
// become one scene node, with no per-point work outside this layer. Points that
// map to a non-finite coordinate are missing: lines break there, bands and
// markers leave them out. Pure functions of their arguments; safe on any thread.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "fastpath/scale.h"
#include "scene/scene.h"

namespace inkweave::fastpath {

// Data to scene units: X = ax * fx(x) + bx, Y = ay * fy(y) + by.
struct AxisMap {
  double ax = 1, bx = 0, ay = 1, by = 0;
  ScaleFn fx, fy;
};

// Calls fn(i, X, Y) for i in [0, n) with the mapped coordinates (possibly
// non-finite), mapping in blocks so each scale's loop runs over many points.
template <class Fn>
void for_each_mapped(const AxisMap& m, const double* xs, const double* ys, std::size_t n, Fn&& fn) {
  constexpr std::size_t kBlock = 256;
  double bx[kBlock], by[kBlock];
  for (std::size_t i0 = 0; i0 < n; i0 += kBlock) {
    const std::size_t k = n - i0 < kBlock ? n - i0 : kBlock;
    m.fx.map(m.ax, m.bx, xs + i0, bx, k);
    m.fy.map(m.ay, m.by, ys + i0, by, k);
    for (std::size_t j = 0; j < k; ++j) fn(i0 + j, bx[j], by[j]);
  }
}

// Thins one run of finite points with tolerance tau (> 0) and appends it as a
// subpath: MoveTo the first kept point, LineTo the others. A point is kept when
// the points since the last kept one stray from its direction by more than tau
// in total on both sides, or turn back behind it; the run's end is always kept.
void thin_run(std::span<const scene::Point> run, double tau, scene::Path& out);

// The stroked polyline of the first min(|xs|, |ys|) points, one subpath per
// run of finite points, each thinned when simplify is set, tau > 0 and the run
// has three points or more. The node is returned even when its path is empty.
scene::PathNode line_node(std::span<const double> xs, std::span<const double> ys, const AxisMap& map,
                          scene::Stroke stroke, bool simplify, double tau);

// The filled polygon between lo and hi over seq (seq runs along y instead with
// swap_axes): the lower bound forwards, then the upper bound backwards, with
// non-finite vertices left out. Nothing when fewer than two samples or three
// vertices remain.
std::optional<scene::PathNode> band_node(std::span<const double> seq, std::span<const double> lo,
                                         std::span<const double> hi, const AxisMap& map, scene::Color fill,
                                         bool swap_axes);

// Appends the outline of a marker of radius r (half its diameter) centred on
// the origin, y down: "^", "v", "s", "D", "+" and "x" by their exact one-letter
// names, a circle (within 0.2 units) for every other string.
void append_marker(scene::Path& path, std::string_view marker, double r);

// True for the markers that are open strokes and enclose no area.
bool is_line_marker(std::string_view marker) noexcept;

struct MarkerStyle {
  std::string_view marker;
  double diameter = 0;
  std::optional<scene::Color> edge_color;
  double edge_width = 1.0;
};

// One marker per kept point, all filled with fill (line markers are stroked
// with it instead, at least 1 unit wide, unless an edge colour is given).
scene::MarkersNode markers_node(std::span<const double> xs, std::span<const double> ys, const AxisMap& map,
                                const MarkerStyle& style, scene::Color fill);

// One marker per kept point, each in its own colour; the first min(|xs|, |ys|,
// |colors|) points are used and a dropped point drops its colour. Line markers
// without an edge colour are stroked in each point's colour: the node then has
// colours and a stroke but no fill.
scene::MarkersNode colored_markers_node(std::span<const double> xs, std::span<const double> ys,
                                        std::span<const scene::Color> colors, const AxisMap& map,
                                        const MarkerStyle& style);

}  // namespace inkweave::fastpath
