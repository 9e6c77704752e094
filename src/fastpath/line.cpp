#include <algorithm>
// The line fast path: map, split at missing points, thin, build one subpath per run.
//
// Thinning walks a run once, keeping an anchor A (the last kept point), a
// direction D from it and the pending point P (the last point still within
// tolerance). Each new point Q is measured against the line through A along D:
// its squared perpendicular distance feeds one of two side maxima, by the sign
// of the cross product. Once the two largest deviations together exceed the
// tolerance, or Q lies behind A, P is kept and becomes the new anchor. Summing
// both sides, rather than taking the larger, keeps a zigzag narrower than the
// tolerance on each side but wider in total. A direction is only taken from a
// point farther than the tolerance from the anchor, so a cluster of nearby
// points never sets it. No square roots besides the two of the side test.
#include <cmath>
#include <vector>

#include "fastpath/draw.h"

namespace inkweave::fastpath {
namespace {

using scene::Path;
using scene::PathCommand;
using scene::Point;
using scene::Verb;

// Grows geometrically: exact reserves per run would make many short runs
// reallocate the whole path every time.
void make_room(Path& path, std::size_t more) {
  const std::size_t need = path.size() + more;
  if (need > path.capacity()) path.reserve(std::max(need, path.capacity() * 2));
}

}  // namespace

void thin_run(std::span<const Point> run, double tau, Path& out) {
  const std::size_t n = run.size();
  if (n == 0) return;
  make_room(out, n / 2 + 2);
  const double tau2 = tau * tau;
  out.push_back({Verb::MoveTo, {run[0]}});
  Point last_out = run[0];
  Point a = run[0], p = run[0];
  double dx = 0, dy = 0, d2 = 0;
  bool has_dir = false;
  double pmax = 0, nmax = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const Point q = run[i];
    if (!has_dir) {
      dx = q.x - a.x;
      dy = q.y - a.y;
      d2 = dx * dx + dy * dy;
      p = q;
      has_dir = d2 > tau2;
      continue;
    }
    const double tx = q.x - a.x, ty = q.y - a.y;
    const double along = dx * tx + dy * ty;
    const double perp2 = std::max(0.0, tx * tx + ty * ty - along * along / d2);
    const double cross = dx * ty - dy * tx;
    if (cross >= 0) pmax = std::max(pmax, perp2);
    bool emit = along < 0;
    if (!emit) {
      if (!(cross >= 0)) nmax = std::max(nmax, perp2);
      emit = std::sqrt(pmax) + std::sqrt(nmax) > tau;
    }
    if (!emit) {
      p = q;
      continue;
    }
    out.push_back({Verb::LineTo, {p}});
    last_out = p;
    if (i == n - 1) break;
    a = p;
    pmax = nmax = 0;
    const double ex = q.x - p.x, ey = q.y - p.y, e2 = ex * ex + ey * ey;
    has_dir = e2 > tau2;
    if (has_dir) {
      dx = ex;
      dy = ey;
      d2 = e2;
    }
    p = q;
  }
  if (!(run[n - 1] == last_out)) out.push_back({Verb::LineTo, {run[n - 1]}});
}

scene::PathNode line_node(std::span<const double> xs, std::span<const double> ys, const AxisMap& map,
                          scene::Stroke stroke, bool simplify, double tau) {
  scene::PathNode node;
  node.stroke = std::move(stroke);
  node.fill_rule = scene::FillRule::NonZero;
  const std::size_t n = std::min(xs.size(), ys.size());
  const bool thin = simplify && tau > 0;
  Path& path = node.path;
  std::vector<Point> run;
  run.reserve(std::min<std::size_t>(n, 1 << 16));
  auto close_run = [&] {
    if (run.empty()) return;
    if (thin && run.size() >= 3) {
      thin_run(run, tau, path);
    } else {
      make_room(path, run.size());
      path.push_back({Verb::MoveTo, {run[0]}});
      for (std::size_t i = 1; i < run.size(); ++i) path.push_back({Verb::LineTo, {run[i]}});
    }
    run.clear();
  };
  for_each_mapped(map, xs.data(), ys.data(), n, [&](std::size_t, double x, double y) {
    if (std::isfinite(x) && std::isfinite(y))
      run.push_back({x, y});
    else
      close_run();
  });
  close_run();
  return node;
}

}  // namespace inkweave::fastpath
