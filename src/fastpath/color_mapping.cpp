// Colour mapping. The table index is computed in 32-bit floating point,
// round(float(t) x 255) with halves away from zero, so the same value always
// lands on the same entry whichever call maps it. The loops are specialised per
// norm so the linear one, the common case, vectorises.
#include "fastpath/color_mapping.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/error.h"
#include "fastpath/color_mapping_internal.h"
#include "scene/resample.h"

namespace inkweave::fastpath {
namespace {

// Entry of the clamped position t in [0, 1] or NaN (which gives entry 0).
inline std::uint16_t entry_of(double t) noexcept {
  float x = static_cast<float>(t) * 255.0f;
  x = x > 0 ? x : 0.0f;  // NaN too
  // Round half away from zero by truncating and comparing the remainder:
  // x + 0.5 would round up just below a half (0.49999997 + 0.5 is 1 in float).
  const int k = static_cast<int>(x);
  const int r = k + (x - static_cast<float>(k) >= 0.5f ? 1 : 0);
  return static_cast<std::uint16_t>(r < 255 ? r : 255);
}

inline double clamp_unit(double t) noexcept {
  t = t < 0 ? 0 : t;  // NaN stays NaN
  return t > 1 ? 1 : t;
}

template <ScaleKind K>
inline double norm_value(double v, double threshold) noexcept {
  if constexpr (K == ScaleKind::Linear) {
    (void)threshold;
    return v;
  } else {
    return ScaleFn{K, threshold}.forward(v);
  }
}

template <ScaleKind K>
void index_loop(const double* v, std::uint16_t* out, std::size_t n, double lo, double span, double threshold) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    const double m = norm_value<K>(v[i], threshold);
    const std::uint16_t k = entry_of(clamp_unit((m - lo) / span));
    out[i] = std::isfinite(m) ? k : ColorMapper::kNoColor;
  }
}

[[noreturn]] void throw_short_table(std::size_t bytes, std::uint16_t entry) {
  throw InternalError("lookup table of " + std::to_string(bytes) + " bytes has no entry " + std::to_string(entry));
}

// nan_min / nan_max: the other operand when one is NaN.
double nan_min(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
double nan_max(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

}  // namespace

ColorMapper::ColorMapper(std::span<const std::uint8_t> lut, std::string_view norm, double vmin, double vmax) noexcept
    : lut_(lut), norm_(ScaleFn::parse(norm)) {
  const double lo = norm_.forward(vmin), hi = norm_.forward(vmax);
  lo_ = lo;
  span_ = lo < hi ? hi - lo : 1.0;
}

std::uint16_t ColorMapper::index(double v, double& t) const noexcept {
  const double m = norm_.forward(v);
  t = clamp_unit((m - lo_) / span_);
  return std::isfinite(m) ? entry_of(t) : kNoColor;
}

std::vector<std::uint16_t> map_color_indices(std::span<const double> values, const ColorMapper& mapper) {
  std::vector<std::uint16_t> out(values.size());
  map_color_indices(values, mapper, out.data());
  return out;
}

IndexCounts map_color_indices(std::span<const double> values, const ColorMapper& mapper, std::uint16_t* out) {
  const std::size_t n = values.size();
  const double lo = mapper.lo(), span = mapper.span(), th = mapper.norm().threshold;
  const double* v = values.data();
  // Four interleaved count arrays: neighbouring values often share a colour,
  // and one array would make each increment wait on the one before. Each
  // block is counted right after it is mapped, while its entries are in cache.
  constexpr std::size_t kSplits = 4, kSlots = ColorMapper::kNoColor + 1, kBlock = 4096;
  std::array<std::uint64_t, kSplits * kSlots> split{};
  for (std::size_t b = 0; b < n; b += kBlock) {
    const std::size_t m = std::min(kBlock, n - b);
    const double* vb = v + b;
    std::uint16_t* ob = out + b;
    switch (mapper.norm().kind) {
      case ScaleKind::Linear: {
        const std::size_t done = detail::map_linear_vector(vb, ob, m, lo, span);
        index_loop<ScaleKind::Linear>(vb + done, ob + done, m - done, lo, span, th);
        break;
      }
      case ScaleKind::Log: index_loop<ScaleKind::Log>(vb, ob, m, lo, span, th); break;
      case ScaleKind::Symlog: index_loop<ScaleKind::Symlog>(vb, ob, m, lo, span, th); break;
      case ScaleKind::Logit: index_loop<ScaleKind::Logit>(vb, ob, m, lo, span, th); break;
    }
    std::size_t i = 0;
    for (; i + kSplits <= m; i += kSplits)
      for (std::size_t k = 0; k < kSplits; ++k) ++split[k * kSlots + ob[i + k]];
    for (; i < m; ++i) ++split[ob[i]];
  }
  IndexCounts counts{};
  for (std::size_t s = 0; s < kSplits; ++s)
    for (std::size_t e = 0; e < kSlots; ++e) counts[e] += split[s * kSlots + e];
  // Checked once after the loop: a short table is rare, and only an entry a
  // value actually reaches needs to exist.
  std::size_t top = ColorMapper::kNoColor;
  while (top > 0 && counts[top - 1] == 0) --top;
  if (top > 0 && top * 4 > mapper.lut().size())
    throw_short_table(mapper.lut().size(), static_cast<std::uint16_t>(top - 1));
  return counts;
}

scene::ImageNode colormapped_image(const ColormappedImageArgs& a) {
  const std::uint64_t w = a.width, h = a.height;
  const std::uint64_t pixels = w * h;  // below 2^64: both factors are below 2^32
  if (a.values.size() < pixels)
    throw InternalError("values hold " + std::to_string(a.values.size()) + " entries, expected " + std::to_string(w) +
                        " x " + std::to_string(h));
  const ColorMapper mapper(a.lut, a.norm, a.vmin, a.vmax);
  std::vector<std::uint8_t> rgba(pixels * 4, 0);
  std::vector<float> field(pixels, NAN);
  const std::uint8_t* lut = a.lut.data();
  const std::size_t lut_size = a.lut.size();
  // An image without pixels may still claim four billion empty rows.
  for (std::uint64_t r = 0; pixels > 0 && r < h; ++r) {
    const std::uint64_t data_row = a.origin_upper ? r : h - 1 - r;
    const double* src = a.values.data() + data_row * w;
    std::uint8_t* px = rgba.data() + r * w * 4;
    float* val = field.data() + r * w;
    for (std::uint64_t c = 0; c < w; ++c) {
      double t;
      const std::uint16_t k = mapper.index(src[a.flip_x ? w - 1 - c : c], t);
      if (k == ColorMapper::kNoColor) continue;
      if ((std::size_t{k} + 1) * 4 > lut_size) throw_short_table(lut_size, k);
      std::copy_n(lut + std::size_t{k} * 4, 4, px + c * 4);
      // A NaN position (a log norm with vmin <= 0) is coloured with entry 0;
      // store the value of that colour so a resampled image keeps it.
      val[c] = std::isnan(t) ? 0.0f : static_cast<float>(t);
    }
  }
  scene::ImageNode node;
  node.image.rgba = freeze(std::move(rgba));
  node.image.width = a.width;
  node.image.height = a.height;
  node.image =
      scene::with_field(std::move(node.image), std::move(field), std::vector<std::uint8_t>(a.lut.begin(), a.lut.end()));
  node.x0 = nan_min(a.x, a.x + a.w);
  node.x1 = nan_max(a.x, a.x + a.w);
  node.y0 = nan_min(a.y, a.y + a.h);
  node.y1 = nan_max(a.y, a.y + a.h);
  return node;
}

}  // namespace inkweave::fastpath
