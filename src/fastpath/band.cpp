#include <algorithm>
#include <cmath>
#include <vector>

#include "fastpath/draw.h"

namespace inkweave::fastpath {

std::optional<scene::PathNode> band_node(std::span<const double> seq, std::span<const double> lo,
                                         std::span<const double> hi, const AxisMap& map, scene::Color fill,
                                         bool swap_axes) {
  const std::size_t n = std::min({seq.size(), lo.size(), hi.size()});
  if (n < 2) return std::nullopt;
  // Room for both bounds, so the upper one joins without regrowth.
  std::vector<scene::Point> poly;
  poly.reserve(2 * n);
  auto keep = [&poly](std::size_t, double x, double y) {
    if (std::isfinite(x) && std::isfinite(y)) poly.push_back({x, y});
  };
  const double* s = seq.data();
  if (swap_axes) {
    for_each_mapped(map, lo.data(), s, n, keep);
  } else {
    for_each_mapped(map, s, lo.data(), n, keep);
  }
  // The upper bound is walked backwards: map it forwards, then reverse it in place.
  const std::size_t lower = poly.size();
  if (swap_axes) {
    for_each_mapped(map, hi.data(), s, n, keep);
  } else {
    for_each_mapped(map, s, hi.data(), n, keep);
  }
  std::reverse(poly.begin() + static_cast<std::ptrdiff_t>(lower), poly.end());
  if (poly.size() <= 2) return std::nullopt;
  scene::PathNode node;
  node.path = scene::polyline_path(poly, true);
  node.fill = fill;
  node.fill_rule = scene::FillRule::NonZero;
  return node;
}

}  // namespace inkweave::fastpath
