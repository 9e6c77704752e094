#include "kernels/projection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace inkweave::kernels {
namespace {

constexpr double kRadPerDeg = 0.017453292519943295;

double dot(const Vec3& a, const Vec3& b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

Camera make_camera(double elev_deg, double azim_deg) {
  const double e = elev_deg * kRadPerDeg;
  const double a = azim_deg * kRadPerDeg;
  Camera c;
  const Vec3 dir{std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
  const double n = std::sqrt(dot(dir, dir));
  c.v = n < 1e-12 ? Vec3{} : Vec3{dir.x / n, dir.y / n, dir.z / n};
  // Right is up-axis x view; when the view is (anti)parallel to the up axis the
  // cross product vanishes and any horizontal direction would do, so pick +x.
  Vec3 r{-c.v.y, c.v.x, 0.0};
  if (dot(r, r) < 1e-12) r = {1.0, 0.0, 0.0};
  const double rn = std::sqrt(dot(r, r));
  c.u = rn < 1e-12 ? Vec3{} : Vec3{r.x / rn, r.y / rn, r.z / rn};
  const Vec3& v = c.v;
  const Vec3& u = c.u;
  c.w = {v.y * u.z - v.z * u.y, v.z * u.x - v.x * u.z, v.x * u.y - v.y * u.x};
  return c;
}

ScreenBox cube_screen_bbox(double elev_deg, double azim_deg) {
  const Camera c = make_camera(elev_deg, azim_deg);
  constexpr double inf = std::numeric_limits<double>::infinity();
  ScreenBox b{inf, -inf, inf, -inf};
  for (int i = 0; i < 8; ++i) {
    const Vec3 p{(i & 1) ? 0.5 : -0.5, (i & 2) ? 0.5 : -0.5, (i & 4) ? 0.5 : -0.5};
    const double su = dot(p, c.u);
    const double sw = dot(p, c.w);
    // Written as comparisons so that a NaN never replaces a running bound.
    if (su < b.xmin) b.xmin = su;
    if (su > b.xmax) b.xmax = su;
    if (sw < b.ymin) b.ymin = sw;
    if (sw > b.ymax) b.ymax = sw;
  }
  return b;
}

Projected project3d(std::span<const double> xs, std::span<const double> ys, std::span<const double> zs,
                    const ProjectionParams& p) {
  const Camera c = make_camera(p.elev_deg, p.azim_deg);
  const std::size_t n = std::min({xs.size(), ys.size(), zs.size()});
  Projected out;
  out.x.resize(n);
  out.y.resize(n);
  out.depth.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 q{(xs[i] - p.xmin) / p.xspan - 0.5, (ys[i] - p.ymin) / p.yspan - 0.5, (zs[i] - p.zmin) / p.zspan - 0.5};
    out.x[i] = (dot(q, c.u) - p.scx) * p.scale + p.ccx;
    out.y[i] = p.ccy - (dot(q, c.w) - p.scy) * p.scale;  // device y grows down, screen up is w
    out.depth[i] = dot(q, c.v);
  }
  return out;
}

}  // namespace inkweave::kernels
