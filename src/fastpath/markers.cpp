#include <algorithm>
#include <cmath>
#include <vector>

#include "fastpath/draw.h"

namespace inkweave::fastpath {
namespace {

using scene::Color;
using scene::Path;
using scene::Point;
using scene::Verb;

// Markers stay within 0.2 device units of the true circle: they are small, and
// four arcs suffice far beyond any marker size a plot uses.
constexpr double kMarkerCircleTolerance = 0.2;

void polygon(Path& path, std::initializer_list<Point> pts) {
  bool first = true;
  for (const Point& p : pts) {
    path.push_back({first ? Verb::MoveTo : Verb::LineTo, {p}});
    first = false;
  }
  path.push_back({Verb::Close, {}});
}

void segment(Path& path, Point a, Point b) {
  path.push_back({Verb::MoveTo, {a}});
  path.push_back({Verb::LineTo, {b}});
}

scene::Stroke round_stroke(Color c, double width) {
  scene::Stroke s;
  s.width = width;
  s.color = c;
  s.cap = scene::LineCap::Round;
  s.join = scene::LineJoin::Round;
  return s;
}

// Appends the kept points of the first n pairs; keep(i) runs for each kept index.
template <class Keep>
void kept_positions(std::span<const double> xs, std::span<const double> ys, std::size_t n, const AxisMap& map,
                    std::vector<Point>& out, Keep&& keep) {
  out.reserve(n);
  for_each_mapped(map, xs.data(), ys.data(), n, [&](std::size_t i, double x, double y) {
    if (std::isfinite(x) && std::isfinite(y)) {
      out.push_back({x, y});
      keep(i);
    }
  });
}

}  // namespace

bool is_line_marker(std::string_view marker) noexcept { return marker == "+" || marker == "x"; }

void append_marker(Path& path, std::string_view marker, double r) {
  if (marker == "^") {
    polygon(path, {{0, -r}, {0.95 * r, 0.8 * r}, {-0.95 * r, 0.8 * r}});
  } else if (marker == "v") {
    polygon(path, {{0, r}, {-0.95 * r, -0.8 * r}, {0.95 * r, -0.8 * r}});
  } else if (marker == "s") {
    polygon(path, {{-r, -r}, {r, -r}, {r, r}, {-r, r}});
  } else if (marker == "D") {
    polygon(path, {{0, -r}, {0.8 * r, 0}, {0, r}, {-0.8 * r, 0}});
  } else if (marker == "+") {
    segment(path, {-r, 0}, {r, 0});
    segment(path, {0, -r}, {0, r});
  } else if (marker == "x") {
    segment(path, {-r, -r}, {r, r});
    segment(path, {-r, r}, {r, -r});
  } else {
    const Path circle = scene::circle_path(0, 0, r, kMarkerCircleTolerance);
    path.insert(path.end(), circle.begin(), circle.end());
  }
}

scene::MarkersNode markers_node(std::span<const double> xs, std::span<const double> ys, const AxisMap& map,
                                const MarkerStyle& style, Color fill) {
  scene::MarkersNode node;
  append_marker(node.shape, style.marker, style.diameter * 0.5);
  kept_positions(xs, ys, std::min(xs.size(), ys.size()), map, node.positions, [](std::size_t) {});
  node.fill_rule = scene::FillRule::NonZero;
  if (is_line_marker(style.marker)) {
    // Open strokes enclose nothing to fill: the marker colour strokes them,
    // never thinner than one unit so they stay visible.
    node.stroke = round_stroke(style.edge_color.value_or(fill), std::fmax(style.edge_width, 1.0));
  } else {
    node.fill = fill;
    if (style.edge_color) node.stroke = round_stroke(*style.edge_color, style.edge_width);
  }
  return node;
}

scene::MarkersNode colored_markers_node(std::span<const double> xs, std::span<const double> ys,
                                        std::span<const Color> colors, const AxisMap& map, const MarkerStyle& style) {
  scene::MarkersNode node;
  append_marker(node.shape, style.marker, style.diameter * 0.5);
  const std::size_t n = std::min({xs.size(), ys.size(), colors.size()});
  std::vector<Color> kept;
  kept.reserve(n);
  kept_positions(xs, ys, n, map, node.positions, [&](std::size_t i) { kept.push_back(colors[i]); });
  node.fill_rule = scene::FillRule::NonZero;
  if (style.edge_color) node.stroke = round_stroke(*style.edge_color, style.edge_width);
  if (!kept.empty()) {
    if (is_line_marker(style.marker) && !style.edge_color) {
      // A colour-mapped "+" or "x" is stroked in each point's own colour, as a
      // scatter user expects; the missing fill tells renderers so.
      node.stroke = round_stroke(kept.front(), std::fmax(style.edge_width, 1.0));
    } else {
      node.fill = kept.front();
    }
  }
  node.colors = std::move(kept);
  return node;
}

}  // namespace inkweave::fastpath
