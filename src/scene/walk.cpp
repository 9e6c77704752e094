/*
 * Implements the tests and group entry that walk applies at each node. Coordinates and widths are
 * judged after narrowing to float, as renderers take them. group_effect composes both placements
 * before judging them. The functions share no state; marker_color expects the tint that
 * marker_tint returned for the same node.
 */
#include "scene/walk.h"

#include <algorithm>

namespace inkweave::scene {
namespace {

bool finite_f(double v) noexcept { return std::isfinite(static_cast<float>(v)); }

}  // namespace

bool path_drawable(const Path& path) noexcept {
  std::size_t points = 0;
  for (const PathCommand& c : path)
    for (int k = 0; k < point_count(c.verb); ++k) {
      if (!finite_f(c.p[k].x) || !finite_f(c.p[k].y)) return false;
      ++points;
    }
  // Points are counted across all commands, so a lone MoveTo or a path of Close commands is not
  // drawable.
  return points >= 2;
}

bool dash_usable(const std::vector<float>& dash) noexcept {
  if (dash.size() < 2 || dash.size() % 2) return false;
  double sum = 0;
  for (float d : dash) {
    // Written negated so that NaN entries are also rejected.
    if (!(d >= 0)) return false;
    sum += d;
  }
  // Summing in double keeps large float entries from overflowing early; a list such as {0, 0} sums
  // to zero and would dash nothing.
  return std::isfinite(sum) && sum > 0;
}

bool stroke_drawn(const Stroke& s, const Transform& page) noexcept {
  const float w = static_cast<float>(s.width);
  // With a width of 0.001 under a transform that scales by at most 0.5, the page width is 0.0005
  // and the stroke is still drawn.
  return std::isfinite(w) && w * page.max_stretch() >= kMinStrokeWidth;
}

bool run_drawn(const TextNode& n, const GlyphRun& run) noexcept {
  if (run.glyphs.empty() || !std::isfinite(run.size) || !(run.size > 0)) return false;
  for (const auto& g : run.glyphs)
    if (!finite_f(n.x + static_cast<double>(g.x)) || !finite_f(n.y + static_cast<double>(g.y))) return false;
  return true;
}

bool image_drawn(const ImageNode& n) noexcept {
  const double w = n.x1 - n.x0, h = n.y1 - n.y0;
  // The extents are taken in double and then narrowed, so a positive width too small for float
  // becomes 0 and fails.
  return finite_f(n.x0) && finite_f(n.y0) && finite_f(n.x1) && finite_f(n.y1) && static_cast<float>(w) > 0 &&
         static_cast<float>(h) > 0 && n.image.width > 0 && n.image.height > 0 && n.image.has_full_buffer();
}

bool markers_drawn(const MarkersNode& n, const Transform& page) noexcept {
  return !n.positions.empty() && (n.fill || (n.stroke && stroke_drawn(*n.stroke, page))) && path_drawable(n.shape);
}

bool path_node_drawn(const PathNode& n, const Transform& page) noexcept {
  return (n.fill || (n.stroke && stroke_drawn(*n.stroke, page))) && path_drawable(n.path);
}

bool group_effect(const Group& g, const Placement& outer, GroupEffect& out) noexcept {
  // The group's own transform is checked before composing, so an outer scale cannot rescue an
  // entry that is not finite.
  if (!g.transform.finite_narrowed()) return false;
  out.group = &g;
  out.inner.ctm = outer.ctm.then(g.transform);
  out.inner.page = outer.page.then(g.transform);
  for (const Transform* t : {&out.inner.ctm, &out.inner.page}) {
    const double det = t->determinant();
    if (!t->finite_narrowed() || !std::isfinite(det) || det == 0) return false;
  }
  // An opacity above 1 is clamped to 1.
  const float opacity = std::isnan(g.opacity) ? 1.0f : std::min(g.opacity, 1.0f);
  if (!(opacity > 0)) return false;
  out.opacity = opacity;
  // An undrawable clip drops only the clip; the group is still entered.
  out.clip = g.clip && path_drawable(g.clip->path) ? &*g.clip : nullptr;
  return true;
}

MarkerTint marker_tint(const MarkersNode& n) noexcept {
  if (!n.colors) return MarkerTint::None;
  // When the batch has both a fill and a stroke, the fill takes the colours.
  if (n.fill) return MarkerTint::Fill;
  return n.stroke ? MarkerTint::Stroke : MarkerTint::None;
}

Color marker_color(const MarkersNode& n, MarkerTint tint, std::size_t i) noexcept {
  if (n.colors && i < n.colors->size()) return (*n.colors)[i];
  return tint == MarkerTint::Fill ? *n.fill : n.stroke->color;
}

}  // namespace inkweave::scene
