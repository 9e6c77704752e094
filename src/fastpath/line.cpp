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

// The thinning state of one run, fed point by point. A run need not be held
// whole: once a point is emitted, the state updates that follow produce no
// output, so whether the run ends there only matters at finish().
class Thinner {
 public:
  Thinner(double tau, Path& out) : tau_(tau), tau2_(tau * tau), out_(out) {}

  void add(Point q) {
    if (count_++ == 0) {
      make_room(out_, 2);
      out_.push_back({Verb::MoveTo, {q}});
      last_out_ = a_ = p_ = last_ = q;
      has_dir_ = false;
      pmax_ = nmax_ = 0;
      return;
    }
    last_ = q;
    if (!has_dir_) {
      dx_ = q.x - a_.x;
      dy_ = q.y - a_.y;
      d2_ = dx_ * dx_ + dy_ * dy_;
      p_ = f_ = q;
      pa_ = fa_ = d2_;
      has_dir_ = d2_ > tau2_;
      return;
    }
    const double tx = q.x - a_.x, ty = q.y - a_.y;
    const double along = dx_ * tx + dy_ * ty;
    const double perp2 = std::max(0.0, tx * tx + ty * ty - along * along / d2_);
    const double cross = dx_ * ty - dy_ * tx;
    if (cross >= 0) pmax_ = std::max(pmax_, perp2);
    bool emit = along < 0;
    if (!emit) {
      if (!(cross >= 0)) nmax_ = std::max(nmax_, perp2);
      emit = std::sqrt(pmax_) + std::sqrt(nmax_) > tau_;
    }
    if (!emit) {
      p_ = q;
      pa_ = along;
      if (along > fa_) {
        f_ = q;
        fa_ = along;
      }
      return;
    }
    if (out_.size() + 2 > out_.capacity()) make_room(out_, 2);
    keep_farthest();
    out_.push_back({Verb::LineTo, {p_}});
    last_out_ = p_;
    a_ = p_;
    pmax_ = nmax_ = 0;
    const double ex = q.x - p_.x, ey = q.y - p_.y, e2 = ex * ex + ey * ey;
    has_dir_ = e2 > tau2_;
    if (has_dir_) {
      dx_ = ex;
      dy_ = ey;
      d2_ = e2;
    }
    p_ = f_ = q;
    pa_ = fa_ = e2;
  }

  // Ends the run: its last point closes the subpath unless it was just kept.
  void finish() {
    if (count_ > 1 && has_dir_) keep_farthest();
    if (count_ > 0 && !(last_ == last_out_)) out_.push_back({Verb::LineTo, {last_}});
    count_ = 0;
  }

  std::size_t count() const { return count_; }

 private:
  // A segment that ran ahead and came back keeps its farthest point, or the
  // thinned line would lose the peaks of every dense, noisy signal.
  void keep_farthest() {
    if (fa_ > pa_) {
      out_.push_back({Verb::LineTo, {f_}});
      last_out_ = f_;
    }
  }

  double tau_, tau2_;
  Path& out_;
  std::size_t count_ = 0;
  Point last_out_, a_, p_, last_;
  double dx_ = 0, dy_ = 0, d2_ = 0;
  // F is the point farthest ahead along the direction since A; fa and pa are
  // how far F and P lie along it, times |D|.
  Point f_;
  double pa_ = 0, fa_ = 0;
  bool has_dir_ = false;
  double pmax_ = 0, nmax_ = 0;
};

}  // namespace

void thin_run(std::span<const Point> run, double tau, Path& out) {
  make_room(out, run.size() / 2 + 2);
  Thinner t(tau, out);
  for (const Point& p : run) t.add(p);
  t.finish();
}

scene::PathNode line_node(std::span<const double> xs, std::span<const double> ys, const AxisMap& map,
                          scene::Stroke stroke, bool simplify, double tau) {
  scene::PathNode node;
  node.stroke = std::move(stroke);
  node.fill_rule = scene::FillRule::NonZero;
  const std::size_t n = std::min(xs.size(), ys.size());
  Path& path = node.path;
  if (simplify && tau > 0) {
    // Runs of one or two points are kept whole: they differ from a thinned
    // run only when the second point repeats the first exactly.
    Thinner thinner(tau, path);
    Point second{};
    auto close_run = [&] {
      const bool pair = thinner.count() == 2;
      const std::size_t before = path.size();
      thinner.finish();
      if (pair && path.size() == before) path.push_back({Verb::LineTo, {second}});
    };
    for_each_mapped(map, xs.data(), ys.data(), n, [&](std::size_t, double x, double y) {
      if (std::isfinite(x) && std::isfinite(y)) {
        if (thinner.count() == 1) second = {x, y};
        thinner.add({x, y});
      } else {
        close_run();
      }
    });
    close_run();
    return node;
  }
  bool open = false;
  for_each_mapped(map, xs.data(), ys.data(), n, [&](std::size_t, double x, double y) {
    if (std::isfinite(x) && std::isfinite(y)) {
      if (path.size() == path.capacity()) make_room(path, 1);
      path.push_back({open ? Verb::LineTo : Verb::MoveTo, {Point{x, y}}});
      open = true;
    } else {
      open = false;
    }
  });
  return node;
}

}  // namespace inkweave::fastpath
