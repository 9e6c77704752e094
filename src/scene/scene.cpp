#include "scene/scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace inkweave::scene {

void destroy_nodes(std::vector<Node>& nodes) noexcept {
  // Detach nested groups onto an explicit stack so that destroying one group
  // never recurses into another: depth is bounded only by the caller.
  std::vector<std::unique_ptr<Group>> pending;
  auto detach = [&pending](std::vector<Node>& list) {
    for (Node& n : list)
      if (auto* g = std::get_if<std::unique_ptr<Group>>(&n); g && *g) pending.push_back(std::move(*g));
  };
  detach(nodes);
  nodes.clear();
  while (!pending.empty()) {
    std::unique_ptr<Group> g = std::move(pending.back());
    pending.pop_back();
    detach(g->children);
    g.reset();  // its children hold no groups any more
  }
}

Group::~Group() { destroy_nodes(children); }

Scene::~Scene() {
  destroy_nodes(root_);
  for (auto& g : stack_) destroy_nodes(g->children);
}

void Scene::push(Node node) {
  if (stack_.empty())
    root_.push_back(std::move(node));
  else
    stack_.back()->children.push_back(std::move(node));
}

void Scene::begin_group(const Transform& t, std::optional<ClipPath> clip, float opacity) {
  auto g = std::make_unique<Group>();
  g->transform = t;
  g->clip = std::move(clip);
  g->opacity = opacity;
  stack_.push_back(std::move(g));
}

void Scene::end_group() {
  if (stack_.empty()) return;
  std::unique_ptr<Group> g = std::move(stack_.back());
  stack_.pop_back();
  push(Node(std::move(g)));
}

FillRule parse_fill_rule(std::string_view word) noexcept {
  return word == "evenodd" ? FillRule::EvenOdd : FillRule::NonZero;
}

LineCap parse_cap(std::string_view word) noexcept {
  if (word == "square") return LineCap::Square;
  if (word == "round") return LineCap::Round;
  return LineCap::Butt;
}

LineJoin parse_join(std::string_view word) noexcept {
  if (word == "miter") return LineJoin::Miter;
  if (word == "bevel") return LineJoin::Bevel;
  return LineJoin::Round;
}

PathBounds path_bounds(const Path& path) {
  // A NaN anywhere makes the bounds NaN: std::min and std::max would pass over
  // it as their second operand, and a box that hides a NaN point lies.
  auto lo = [](double a, double v) { return v < a || std::isnan(v) ? v : a; };
  auto hi = [](double a, double v) { return v > a || std::isnan(v) ? v : a; };
  PathBounds b;
  bool any = false;
  for (const PathCommand& c : path)
    for (int k = 0; k < point_count(c.verb); ++k) {
      const Point& p = c.p[k];
      if (!any) {
        b = {p.x, p.y, p.x, p.y};
        any = true;
      }
      b.x0 = lo(b.x0, p.x);
      b.x1 = hi(b.x1, p.x);
      b.y0 = lo(b.y0, p.y);
      b.y1 = hi(b.y1, p.y);
    }
  return b;
}

Path polyline_path(const std::vector<Point>& points, bool close) {
  Path path;
  if (points.empty()) return path;
  path.reserve(points.size() + (close ? 1 : 0));
  path.push_back({Verb::MoveTo, {points[0]}});
  for (std::size_t i = 1; i < points.size(); ++i) path.push_back({Verb::LineTo, {points[i]}});
  if (close) path.push_back({Verb::Close, {}});
  return path;
}

Path rect_path(double x, double y, double w, double h) {
  return {{Verb::MoveTo, {Point{x, y}}},
          {Verb::LineTo, {Point{x + w, y}}},
          {Verb::LineTo, {Point{x + w, y + h}}},
          {Verb::LineTo, {Point{x, y + h}}},
          {Verb::Close, {}}};
}

Path circle_path(double cx, double cy, double r, double tolerance) {
  // The arc count grows as the sixth root of the radius, so an infinite or
  // astronomic radius would ask for billions of arcs. 1024 arcs stay within
  // the tolerance up to a radius of about 5e16, where the 32-bit coordinates
  // the rasteriser takes are already billions of units apart; past that the
  // count stops growing. A non-finite radius keeps the four-arc form, whose
  // non-finite points every renderer refuses.
  constexpr std::uint32_t kMaxArcs = 1024;
  const double s = std::fabs(r) / tolerance;
  std::uint32_t n = 4;
  double k = 0.551915024494;
  if (std::isfinite(r) && !(s < 5099.959200326397)) {
    const double want = std::ceil(std::pow(1.1163 * s, 1.0 / 6.0));
    n = want >= kMaxArcs ? kMaxArcs : want > 4 ? static_cast<std::uint32_t>(want) : 4u;
    k = 4.0 / 3.0 * std::tan((std::numbers::pi / 2) / n);
  }
  const double delta = 2 * std::numbers::pi / n;
  Path path;
  path.reserve(n + 2);
  path.push_back({Verb::MoveTo, {Point{cx + r, cy}}});
  for (std::uint32_t i = 1; i <= n; ++i) {
    const double t0 = (i - 1) * delta, t1 = i * delta;
    const double s0 = std::sin(t0), c0 = std::cos(t0);
    // The last arc ends exactly where the first began.
    const double s1 = i == n ? 0.0 : std::sin(t1), c1 = i == n ? 1.0 : std::cos(t1);
    path.push_back({Verb::CubicTo,
                    {Point{cx + r * (c0 - k * s0), cy + r * (s0 + k * c0)},
                     Point{cx + r * (c1 + k * s1), cy + r * (s1 - k * c1)}, Point{cx + r * c1, cy + r * s1}}});
  }
  path.push_back({Verb::Close, {}});
  return path;
}

namespace {
// min/max that return the other operand when one is NaN.
double nan_min(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
double nan_max(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }
}  // namespace

ImageNode make_image_node(AddImageArgs args) {
  ImageNode node;
  // Counted in pixels: the byte count width x height x 4 can wrap around 64 bits.
  const std::uint64_t pixels = std::uint64_t{args.width} * args.height;
  if ((args.flip_x || args.flip_y) && pixels == 0) {
    // Nothing to flip; a zero width must not walk billions of empty rows.
    args.rgba.clear();
  } else if ((args.flip_x || args.flip_y) && args.rgba.size() / 4 >= pixels) {
    std::vector<std::uint8_t> out(pixels * 4);
    const std::uint64_t w = args.width, h = args.height;
    for (std::uint64_t r = 0; r < h; ++r) {
      const std::uint64_t sr = args.flip_y ? h - 1 - r : r;
      const std::uint8_t* src = args.rgba.data() + sr * w * 4;
      std::uint8_t* dst = out.data() + r * w * 4;
      if (!args.flip_x) {
        std::copy(src, src + w * 4, dst);
      } else {
        for (std::uint64_t c = 0; c < w; ++c) std::copy_n(src + (w - 1 - c) * 4, 4, dst + c * 4);
      }
    }
    args.rgba = std::move(out);
  }
  node.image.rgba = freeze(std::move(args.rgba));
  node.image.width = args.width;
  node.image.height = args.height;
  node.x0 = nan_min(args.x, args.x + args.w);
  node.x1 = nan_max(args.x, args.x + args.w);
  node.y0 = nan_min(args.y, args.y + args.h);
  node.y1 = nan_max(args.y, args.y + args.h);
  return node;
}

}  // namespace inkweave::scene
