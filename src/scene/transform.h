// The one affine transform of the scene and of every renderer: group
// transforms, the page-to-device mapping and the composed transform of a node.
#pragma once
#include <algorithm>
#include <cmath>

namespace inkweave::scene {

struct Box {
  double x0, y0, x1, y1;
};

// (x, y) -> (a x + c y + e, b x + d y + f)
struct Transform {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  // this ∘ local: local is applied first, as a group's transform is applied
  // to its children before the transform of everything around it.
  Transform then(const Transform& g) const noexcept {
    return {a * g.a + c * g.b, b * g.a + d * g.b,     a * g.c + c * g.d,
            b * g.c + d * g.d, a * g.e + c * g.f + e, b * g.e + d * g.f + f};
  }

  // Exactly 1 0 0 1 0 0; a NaN entry makes it different.
  bool is_identity() const noexcept { return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0; }

  bool finite() const noexcept {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
           std::isfinite(f);
  }

  // Every entry finite once narrowed to 32 bits, as the rasteriser and the PDF
  // file take them.
  bool finite_narrowed() const noexcept {
    const float v[6] = {static_cast<float>(a), static_cast<float>(b), static_cast<float>(c),
                        static_cast<float>(d), static_cast<float>(e), static_cast<float>(f)};
    return std::all_of(v, v + 6, [](float x) { return std::isfinite(x); });
  }

  double determinant() const noexcept { return a * d - b * c; }

  // How far a unit length may stretch at most (the larger singular value of
  // the linear part).
  double max_stretch() const noexcept {
    const double q = a * a + b * b + c * c + d * d, det = determinant();
    return std::sqrt((q + std::sqrt(std::max(0.0, q * q - 4 * det * det))) / 2);
  }

  // Bounding box of the rectangle (x0, y0)-(x1, y1) once transformed.
  Box bounds(double x0, double y0, double x1, double y1) const noexcept {
    const double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    Box r{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (int k = 0; k < 4; ++k) {
      const double dx = a * xs[k] + c * ys[k] + e, dy = b * xs[k] + d * ys[k] + f;
      r.x0 = std::min(r.x0, dx);
      r.x1 = std::max(r.x1, dx);
      r.y0 = std::min(r.y0, dy);
      r.y1 = std::max(r.y1, dy);
    }
    return r;
  }
};

}  // namespace inkweave::scene
