/*
 * Implements the pixel loops declared in the header: solid fill, byte-wise mask multiplication,
 * whole-layer compositing and nearest-neighbour drawing of a transformed pixmap. Both compositing
 * paths reduce opacity, and any mask byte, to one 0..255 coverage and pass each pixel to a single
 * source-over helper. That helper takes shortcuts for full coverage and for opaque sources.
 * draw_pixmap_nearest inverts the transform once, limits work to the image's transformed bounding
 * box clipped to the target, and samples the source at each target pixel centre.
 */
#include "raster/composite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace inkweave::raster {
namespace {

// Source-over of one premultiplied pixel scaled by cov (0..255).
inline void blend_over(std::uint8_t* d, const std::uint8_t* s, std::uint32_t cov) {
  // At full coverage the source is used unscaled, so an opaque source simply replaces the
  // destination bytes.
  if (cov == 255) {
    const std::uint32_t sa = s[3];
    if (sa == 255) {
      std::memcpy(d, s, 4);
      return;
    }
    if (sa == 0) return;
    const std::uint32_t inv = 255 - sa;
    for (int k = 0; k < 4; ++k) d[k] = static_cast<std::uint8_t>(s[k] + mul255(d[k], inv));
    return;
  }
  if (cov == 0) return;
  const std::uint32_t sa = mul255(s[3], cov);
  // A zero scaled alpha with zero colour adds nothing, so the destination is left untouched.
  if (sa == 0 && s[0] == 0 && s[1] == 0 && s[2] == 0) return;
  const std::uint32_t inv = 255 - sa;
  // Colour is capped at 255 because the two products are rounded separately before being summed.
  for (int k = 0; k < 3; ++k) d[k] = static_cast<std::uint8_t>(std::min(255u, mul255(s[k], cov) + mul255(d[k], inv)));
  d[3] = static_cast<std::uint8_t>(sa + mul255(d[3], inv));
}

}  // namespace

void fill_solid(std::uint8_t* px, std::size_t n_pixels, const std::uint8_t rgba[4]) {
  // When all four bytes are equal, one memset fills the buffer, for example transparent black
  // (0,0,0,0) or opaque white (255 in all four).
  if (rgba[0] == rgba[1] && rgba[1] == rgba[2] && rgba[2] == rgba[3]) {
    std::memset(px, rgba[0], n_pixels * 4);
    return;
  }
  for (std::size_t i = 0; i < n_pixels; ++i) std::memcpy(px + i * 4, rgba, 4);
}

void multiply_mask(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<std::uint8_t>(mul255(dst[i], src[i]));
}

void composite_layer(std::uint8_t* dst, const std::uint8_t* layer, std::size_t n_pixels, float opacity) {
  // Opacity is rounded to 0..255; for example, 0.5 gives lround(127.5) = 128.
  const std::uint32_t op = static_cast<std::uint32_t>(std::lround(std::clamp(opacity, 0.0f, 1.0f) * 255.0f));
  if (op == 0) return;
  for (std::size_t i = 0; i < n_pixels; ++i) blend_over(dst + i * 4, layer + i * 4, op);
}

void draw_pixmap_nearest(const Target& t, const Pixmap& src, const Transform& m, float opacity,
                         const std::uint8_t* mask) {
  if (src.width == 0 || src.height == 0 || src.data.size() != std::size_t{src.width} * src.height * 4) return;
  if (!m.finite()) return;
  const double det = m.a * m.d - m.c * m.b;
  // A near-zero or non-finite determinant has no usable inverse, so nothing is drawn.
  if (!(std::fabs(det) > 1e-300) || !std::isfinite(det)) return;
  // Inverse transform: target pixel -> image pixel.
  const double ia = m.d / det, ib = -m.b / det, ic = -m.c / det, id = m.a / det;
  const double ie = -(ia * m.e + ic * m.f), iff = -(ib * m.e + id * m.f);
  const double w = src.width, h = src.height;
  const auto [x0, y0, x1, y1] = m.bounds(0, 0, w, h);
  // Clamping to -1 before flooring, and to the target size before ceiling, keeps the casts to long
  // within range for far-off bounds.
  const long px0 = std::max(0L, static_cast<long>(std::floor(std::max(x0, -1.0))));
  const long px1 = std::min(static_cast<long>(t.width), static_cast<long>(std::ceil(std::min(x1, double(t.width)))));
  const long py0 = std::max(0L, static_cast<long>(std::floor(std::max(y0, -1.0))));
  const long py1 = std::min(static_cast<long>(t.height), static_cast<long>(std::ceil(std::min(y1, double(t.height)))));
  if (px0 >= px1 || py0 >= py1) return;
  const std::uint32_t op = static_cast<std::uint32_t>(std::lround(std::clamp(opacity, 0.0f, 1.0f) * 255.0f));
  if (op == 0) return;
  const std::uint8_t* sp = src.data.data();
  const std::size_t sstride = std::size_t{src.width} * 4;
  // Without rotation or skew, u depends only on x and v only on y. Each column's source index is
  // therefore computed once, and each row checks v once.
  const bool axis_aligned = m.c == 0 && m.b == 0;
  // For axis-aligned draws the source column of each target column is fixed.
  std::vector<long> col_of;
  if (axis_aligned) {
    col_of.resize(static_cast<std::size_t>(px1 - px0));
    for (long x = px0; x < px1; ++x) {
      const double u = ia * (x + 0.5) + ie;
      // -1 marks target columns whose centre falls outside the image; with ia = 0.5 and ie = 0, x
      // = 3 gives u = 1.75, which is column 1.
      col_of[x - px0] = (u >= 0 && u < w) ? static_cast<long>(u) : -1;
    }
  }
  for (long y = py0; y < py1; ++y) {
    std::uint8_t* drow = t.pixels + std::size_t(y) * t.width * 4;
    const std::uint8_t* mrow = mask ? mask + std::size_t(y) * t.width : nullptr;
    const double yc = y + 0.5;
    if (axis_aligned) {
      const double v = id * yc + iff;
      if (!(v >= 0 && v < h)) continue;
      const std::uint8_t* srow = sp + static_cast<std::size_t>(v) * sstride;
      for (long x = px0; x < px1; ++x) {
        const long c = col_of[x - px0];
        if (c < 0) continue;
        // The mask byte scales the opacity; for example, a mask of 128 at opacity 255 gives a
        // coverage of 128.
        const std::uint32_t cov = mrow ? mul255(mrow[x], op) : op;
        blend_over(drow + x * 4, srow + c * 4, cov);
      }
    } else {
      for (long x = px0; x < px1; ++x) {
        const double xc = x + 0.5;
        const double u = ia * xc + ic * yc + ie, v = ib * xc + id * yc + iff;
        if (!(u >= 0 && u < w && v >= 0 && v < h)) continue;
        const std::uint32_t cov = mrow ? mul255(mrow[x], op) : op;
        blend_over(drow + x * 4, sp + static_cast<std::size_t>(v) * sstride + static_cast<std::size_t>(u) * 4, cov);
      }
    }
  }
}

}  // namespace inkweave::raster
