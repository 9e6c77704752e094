// Separable two-pass box filtering with precomputed taps. Sums are four 32-bit
// floats per pixel. The colour path filters premultiplied colour so alpha acts
// as a weight; it runs the pass that shrinks the intermediate buffer first. The
// field path keeps (sum of value x weight, sum of weight) per sample and skips
// non-finite values, so the final weight is the covered fraction of real data.
#include "scene/resample.h"

#include <algorithm>
#include <cmath>

#include "base/format.h"

namespace inkweave::scene {

AxisTaps box_filter(std::uint32_t s, std::uint32_t d) {
  AxisTaps t;
  t.scale = static_cast<double>(s) / d;
  t.offsets.reserve(std::size_t{d} + 1);
  t.offsets.push_back(0);
  t.taps.reserve(std::size_t{d} * (static_cast<std::size_t>(std::ceil(t.scale)) + 1));
  for (std::uint32_t j = 0; j < d; ++j) {
    const double x0 = j * t.scale;
    const double x1 = t.scale + x0;
    const double first_d = std::clamp(std::floor(x0), 0.0, 4294967295.0);
    const std::uint32_t first = std::min(static_cast<std::uint32_t>(first_d), s - 1);
    std::uint32_t end = static_cast<std::uint32_t>(std::clamp(std::ceil(x1), 0.0, 4294967295.0));
    if (end <= first)
      end = first + 1;
    else
      end = std::min(end, s);
    const std::size_t start = t.taps.size();
    double total = 0;
    for (std::uint32_t k = first; k < end; ++k) {
      const double overlap = std::min(x1, k + 1.0) - std::max(x0, static_cast<double>(k));
      if (overlap > 0) {
        t.taps.push_back({k, static_cast<float>(overlap)});
        total += overlap;
      }
    }
    if (total > 0) {
      const float inv = static_cast<float>(1.0 / total);
      for (std::size_t i = start; i < t.taps.size(); ++i) t.taps[i].weight *= inv;
    } else {
      t.taps.push_back({first, 1.0f});
    }
    t.offsets.push_back(static_cast<std::uint32_t>(t.taps.size()));
  }
  return t;
}

namespace {

using Px = std::array<float, 4>;

// Filters along rows: src is rows x sw samples, dst rows x taps-destination samples.
template <std::size_t C>
void pass_horizontal(const std::vector<float>& src, std::size_t rows, std::size_t sw, const AxisTaps& tx,
                     std::vector<float>& dst) {
  const std::size_t dw = tx.offsets.size() - 1;
  dst.assign(rows * dw * C, 0.0f);
  for (std::size_t r = 0; r < rows; ++r) {
    const float* srow = src.data() + r * sw * C;
    float* drow = dst.data() + r * dw * C;
    for (std::size_t c = 0; c < dw; ++c) {
      float acc[C] = {};
      for (std::uint32_t t = tx.offsets[c]; t < tx.offsets[c + 1]; ++t) {
        const float* s = srow + std::size_t{tx.taps[t].index} * C;
        const float w = tx.taps[t].weight;
        for (std::size_t k = 0; k < C; ++k) acc[k] += s[k] * w;
      }
      std::copy_n(acc, C, drow + c * C);
    }
  }
}

// Filters along columns: src is sh x cols samples, dst taps-destination x cols.
template <std::size_t C>
void pass_vertical(const std::vector<float>& src, std::size_t cols, const AxisTaps& ty, std::vector<float>& dst) {
  const std::size_t dh = ty.offsets.size() - 1;
  const std::size_t stride = cols * C;
  dst.assign(dh * stride, 0.0f);
  for (std::size_t r = 0; r < dh; ++r) {
    float* drow = dst.data() + r * stride;
    for (std::uint32_t t = ty.offsets[r]; t < ty.offsets[r + 1]; ++t) {
      const float* srow = src.data() + std::size_t{ty.taps[t].index} * stride;
      const float w = ty.taps[t].weight;
      for (std::size_t i = 0; i < stride; ++i) drow[i] += srow[i] * w;
    }
  }
}

std::uint8_t unit_byte(float v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

ImageData resample_colour(const ImageData& img, std::uint32_t tw, std::uint32_t th) {
  const std::size_t w = img.width, h = img.height;
  const AxisTaps tx = box_filter(img.width, tw);
  const AxisTaps ty = box_filter(img.height, th);
  std::vector<float> pre(w * h * 4);
  const std::uint8_t* p = img.rgba->data();
  for (std::size_t i = 0; i < w * h; ++i) {
    const float a = p[i * 4 + 3];
    const float a1 = a * 0.003921569f;
    pre[i * 4 + 0] = p[i * 4 + 0] * a1;
    pre[i * 4 + 1] = p[i * 4 + 1] * a1;
    pre[i * 4 + 2] = p[i * 4 + 2] * a1;
    pre[i * 4 + 3] = a;
  }
  std::vector<float> mid, out;
  if (static_cast<std::uint64_t>(w) * th < static_cast<std::uint64_t>(h) * tw) {
    pass_vertical<4>(pre, w, ty, mid);
    pre = {};
    pass_horizontal<4>(mid, th, w, tx, out);
  } else {
    pass_horizontal<4>(pre, h, w, tx, mid);
    pre = {};
    pass_vertical<4>(mid, tw, ty, out);
  }
  std::vector<std::uint8_t> bytes(std::size_t{tw} * th * 4, 0);
  for (std::size_t i = 0; i < std::size_t{tw} * th; ++i) {
    const float alpha = out[i * 4 + 3];
    if (!(alpha > 0)) continue;
    const float f = 255.0f / alpha;
    for (int k = 0; k < 3; ++k) bytes[i * 4 + k] = unit_byte(out[i * 4 + k] * f);
    bytes[i * 4 + 3] = static_cast<std::uint8_t>(std::min(alpha + 0.5f, 255.0f));
  }
  ImageData r;
  r.rgba = freeze(std::move(bytes));
  r.width = tw;
  r.height = th;
  return r;
}

ImageData resample_field(const ImageData& img, std::uint32_t tw, std::uint32_t th) {
  const std::size_t w = img.width, h = img.height;
  const AxisTaps tx = box_filter(img.width, tw);
  const AxisTaps ty = box_filter(img.height, th);
  const std::vector<float>& values = *img.field->values;
  const std::uint8_t* table = img.field->table->data();
  // (value x weight, weight) pairs; non-finite samples contribute nothing.
  std::vector<float> src(w * h * 2);
  for (std::size_t i = 0; i < w * h; ++i) {
    const float v = values[i];
    const bool ok = std::isfinite(v);
    src[i * 2] = ok ? v : 0.0f;
    src[i * 2 + 1] = ok ? 1.0f : 0.0f;
  }
  std::vector<float> mid, out;
  pass_horizontal<2>(src, h, w, tx, mid);
  src = {};
  pass_vertical<2>(mid, tw, ty, out);
  const std::size_t n = std::size_t{tw} * th;
  std::vector<std::uint8_t> bytes(n * 4, 0);
  std::vector<float> field(n, std::nanf(""));
  for (std::size_t i = 0; i < n; ++i) {
    const float a = out[i * 2], wsum = out[i * 2 + 1];
    if (!(wsum > 0)) continue;
    const float v = std::clamp(a / wsum, 0.0f, 1.0f);
    field[i] = v;
    const std::size_t e = std::min<std::size_t>(static_cast<std::size_t>(std::round(v * 255.0f)), 255);
    bytes[i * 4 + 0] = table[e * 4 + 0];
    bytes[i * 4 + 1] = table[e * 4 + 1];
    bytes[i * 4 + 2] = table[e * 4 + 2];
    bytes[i * 4 + 3] = static_cast<std::uint8_t>(std::clamp(wsum * table[e * 4 + 3] + 0.5f, 0.0f, 255.0f));
  }
  ImageData r;
  r.rgba = freeze(std::move(bytes));
  r.width = tw;
  r.height = th;
  r.field = ImageField{freeze(std::move(field)), img.field->table};
  return r;
}

}  // namespace

ImageData resampled_to(const ImageData& image, std::uint32_t tw, std::uint32_t th) {
  const bool sizes_ok = image.width && image.height && tw && th;
  if (sizes_ok && image.field && image.field->values && image.field->table &&
      image.field->values->size() == std::uint64_t{image.width} * image.height && image.field->table->size() == 1024)
    return resample_field(image, tw, th);
  if (sizes_ok && image.has_full_buffer()) return resample_colour(image, tw, th);
  // Nothing usable: an empty buffer labelled tw x th, which readers that check
  // the length never draw. Handing on the source bytes could pass that check by
  // coincidence (16 bytes of a 4 x 4 image read as a full 2 x 2 one).
  ImageData none;
  none.rgba = freeze(std::vector<std::uint8_t>{});
  none.width = tw;
  none.height = th;
  return none;
}

ImageData with_field(ImageData image, std::vector<float> values, std::vector<std::uint8_t> table) {
  image.field = ImageField{freeze(std::move(values)), freeze(std::move(table))};
  return image;
}

constexpr double kMaxEmbeddedPixels = 16000000.0;

PixelSize embedded_raster_size(const ImageNode& node, const Transform& ctm, double dpi) {
  const std::uint32_t sw = node.image.width, sh = node.image.height;
  const double w = std::max(node.x0, node.x1) - std::min(node.x0, node.x1);
  const double h = std::max(node.y0, node.y1) - std::min(node.y0, node.y1);
  const double sx = std::hypot(ctm.a * w, ctm.b * w);
  const double sy = std::hypot(ctm.c * h, ctm.d * h);
  const double ppi = std::isfinite(dpi) && dpi > 0 ? dpi : 200.0;
  auto target = [](double s, double page, double wanted) {
    if (s > wanted) return wanted;
    if (s < 2) return s;
    if (s < page) return wanted;
    return s;
  };
  const double tw = target(sw, sx, sx * ppi / 72.0);
  const double th = target(sh, sy, sy * ppi / 72.0);
  if (sw == 0 || sh == 0 || !std::isfinite(tw) || !std::isfinite(th) || !(tw > 0) || !(th > 0)) return {sw, sh};
  double rw = std::max(round_half_away(tw), 1.0);
  double rh = std::max(round_half_away(th), 1.0);
  if (rw * rh > kMaxEmbeddedPixels) {
    const double k = std::sqrt(kMaxEmbeddedPixels / (rw * rh));
    rw = std::max(round_half_away(rw * k), 1.0);
    rh = std::max(round_half_away(rh * k), 1.0);
  }
  // With one side held at one pixel the scaling above cannot bring an extreme
  // aspect ratio under the cap; the longer side then shrinks to fit.
  if (rw * rh > kMaxEmbeddedPixels) {
    if (rw >= rh)
      rw = std::max(std::floor(kMaxEmbeddedPixels / rh), 1.0);
    else
      rh = std::max(std::floor(kMaxEmbeddedPixels / rw), 1.0);
  }
  return {saturate_u32(rw), saturate_u32(rh)};
}

}  // namespace inkweave::scene
