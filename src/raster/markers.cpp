// Marker painting.
//
// Stamping: a tile of phase (px, py) holds the marker drawn with its centre at
// (cx + px / 8, cy + py / 8). A marker whose device centre is d uses the phase
// nearest to d's fraction and lands at the integer position round(d - c -
// phase / 8), so its centre is off by at most 1/16 pixel, and the tile is
// blended with integer arithmetic. Positions that cannot touch the target are
// skipped before any integer conversion: a zoomed scatter puts points far
// outside the raster, beyond what 32-bit positions hold.
//
// Colours: a batch with one colour per marker stamps white coverage tiles,
// tinted per marker; its edge, if any, comes from separate untinted tiles over
// them. A batch of line markers with per-marker colours and no fill (an open
// "+" or "x") is stroked in each marker's colour instead.
#include "raster/markers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "scene/walk.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace inkweave::raster {
namespace {

using scene::Color;
using scene::MarkersNode;

using Tint = scene::MarkerTint;

Tint tint_of(const MarkersNode& n) { return scene::marker_tint(n); }

Color colour_at(const MarkersNode& n, Tint tint, std::size_t i) { return scene::marker_color(n, tint, i); }

struct LinearBounds {
  double x0, y0, x1, y1;
};

// Bounds of every point of the shape under the linear part of t; nullopt when
// not finite.
std::optional<LinearBounds> linear_bounds(const scene::Path& shape, const Transform& t) {
  LinearBounds b{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const scene::PathCommand& c : shape)
    for (int k = 0; k < scene::point_count(c.verb); ++k) {
      const double x = t.a * c.p[k].x + t.c * c.p[k].y, y = t.b * c.p[k].x + t.d * c.p[k].y;
      b.x0 = std::min(b.x0, x);
      b.x1 = std::max(b.x1, x);
      b.y0 = std::min(b.y0, y);
      b.y1 = std::max(b.y1, y);
    }
  if (!std::isfinite(b.x0) || !std::isfinite(b.x1) || !std::isfinite(b.y0) || !std::isfinite(b.y1)) return std::nullopt;
  return b;
}

// How far a stroke's ink reaches beyond the outline in device pixels: half its
// width times the largest stretch of the linear part (markers have round joins).
double stroke_reach(const scene::Stroke& s, const Transform& t) {
  const double r = std::fabs(s.width) * 0.5 * t.max_stretch();
  return std::isfinite(r) ? r : 0.0;
}

// mul(a, b) of the blend: (a b + 127) / 255, truncating.
inline std::uint32_t mul(std::uint32_t a, std::uint32_t b) { return (a * b + 127) / 255; }

void compute_rows(const std::vector<std::uint8_t>& tiles, std::uint32_t w, std::uint32_t h,
                  std::vector<std::uint8_t>& rows) {
  const std::size_t n_tiles = tiles.size() / (std::size_t{w} * h * 4);
  rows.assign(n_tiles * h * 4, 0);
  for (std::size_t r = 0; r < n_tiles * h; ++r) {
    const std::uint8_t* px = tiles.data() + r * w * 4;
    std::uint32_t first = w, end = 0;
    for (std::uint32_t c = 0; c < w; ++c)
      if (px[c * 4 + 3]) {
        first = std::min(first, c);
        end = c + 1;
      }
    // The longest run of opaque pixels: copied or filled without blending.
    std::uint32_t best0 = 0, best1 = 0;
    for (std::uint32_t c = 0; c < w;) {
      if (px[c * 4 + 3] != 255) {
        ++c;
        continue;
      }
      std::uint32_t e = c;
      while (e < w && px[e * 4 + 3] == 255) ++e;
      if (e - c > best1 - best0) {
        best0 = c;
        best1 = e;
      }
      c = e;
    }
    rows[4 * r] = static_cast<std::uint8_t>(end ? first : 0);
    rows[4 * r + 1] = static_cast<std::uint8_t>(end);
    rows[4 * r + 2] = static_cast<std::uint8_t>(best0);
    rows[4 * r + 3] = static_cast<std::uint8_t>(best1);
  }
}

// Rounds halves away from zero and floors, for values already known to lie
// near the target (well inside the int range), without a library call.
inline int round_near(float v) {
  int k = static_cast<int>(v);
  const float f = v - static_cast<float>(k);
  k += f >= 0.5f ? 1 : (f <= -0.5f ? -1 : 0);
  return k;
}
inline int floor_near(float v) {
  const int k = static_cast<int>(v);
  return static_cast<float>(k) > v ? k - 1 : k;
}

// Draws every marker as a path under t translated to its position.
void paint_as_paths(const Target& tg, const MarkersNode& node, const Transform& t, const std::uint8_t* mask) {
  const Tint tint = tint_of(node);
  const std::optional<LinearBounds> lb = linear_bounds(node.shape, t);
  if (!lb) return;
  const StrokeStyle style = node.stroke ? stroke_style(*node.stroke) : StrokeStyle{};
  const double reach = (node.stroke ? stroke_reach(*node.stroke, t) : 0.0) + 2.0;
  const bool fills = node.fill.has_value();
  // The transform already holds the band's shift; the band's own rows are all
  // the prepared path needs to know about.
  Target local = tg;
  local.row0 = 0;
  for (std::size_t i = 0; i < node.positions.size(); ++i) {
    const scene::Point& p = node.positions[i];
    const float ex = static_cast<float>(t.a * p.x + t.c * p.y + t.e);
    const float ey = static_cast<float>(t.b * p.x + t.d * p.y + t.f);
    if (!std::isfinite(ex) || !std::isfinite(ey)) continue;
    if (ex + lb->x1 + reach < 0 || ex + lb->x0 - reach > tg.width || ey + lb->y1 + reach < 0 ||
        ey + lb->y0 - reach > tg.height)
      continue;
    const Transform m{t.a, t.b, t.c, t.d, ex, ey};
    const auto pp = PreparedPath::make(node.shape, m, fills, node.stroke ? &style : nullptr, tg.width, tg.height, 1);
    if (!pp) continue;
    if (fills)
      fill_path(local, *pp, tint == Tint::Fill ? colour_at(node, tint, i) : *node.fill, node.fill_rule, m, mask);
    if (node.stroke)
      stroke_path(local, *pp, tint == Tint::Stroke ? colour_at(node, tint, i) : node.stroke->color, style, m, mask);
  }
}

// The tile and integer position of the marker at p under t, or false when it
// cannot touch a w x h target (decided in 64-bit before any integer conversion,
// as a zoomed scatter puts points far beyond what 32-bit positions hold).
bool place(const StampTiles& st, const Transform& t, const scene::Point& p, double w, double h, StampPlacement& out) {
  const float dx = static_cast<float>(t.a * p.x + t.c * p.y + t.e);
  const float dy = static_cast<float>(t.b * p.x + t.d * p.y + t.f);
  if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
  const double ox = double{dx} - st.cx, oy = double{dy} - st.cy;
  if (ox + st.width + 1 < 0 || ox - 1 > w || oy + st.height + 1 < 0 || oy - 1 > h) return false;
  // A fraction that rounds to 8 eighths is phase 0 of the next pixel.
  const int px = std::max(round_near((dx - static_cast<float>(floor_near(dx))) * 8.0f) % 8, 0);
  const int py = std::max(round_near((dy - static_cast<float>(floor_near(dy))) * 8.0f) % 8, 0);
  out.x = round_near(dx - st.cx - static_cast<float>(px) / 8.0f);
  out.y = round_near(dy - st.cy - static_cast<float>(py) / 8.0f);
  out.tile = static_cast<std::uint16_t>(px + 8 * py);
  return true;
}

void stamp_one(const Target& tg, const MarkersNode& node, Tint tint, const StampTiles& st, const StampPlacement& pl,
               std::int64_t y, const std::uint8_t* mask) {
  const std::size_t tb = st.tile_bytes(), k = pl.tile;
  const std::uint8_t* rows = st.fill_rows.data() + k * st.height * 4;
  if (st.tinted) {
    const Color c = colour_at(node, tint, pl.index);
    blit_tile(tg.pixels, tg.width, tg.height, st.fill.data() + k * tb, st.width, st.height, rows, pl.x, y, mask, &c);
  } else {
    blit_tile(tg.pixels, tg.width, tg.height, st.fill.data() + k * tb, st.width, st.height, rows, pl.x, y, mask,
              nullptr);
  }
  if (!st.stroke.empty())
    blit_tile(tg.pixels, tg.width, tg.height, st.stroke.data() + k * tb, st.width, st.height,
              st.stroke_rows.data() + k * st.height * 4, pl.x, y, mask, nullptr);
}

// One bit per pixel of a target: set where a stamp already drawn (walking
// back from the last) leaves an opaque pixel.
class Cover {
 public:
  Cover(std::uint32_t width, std::uint32_t height) : width_(width), height_(height), words_((width + 63) / 64) {
    bits_.assign(std::size_t{words_} * height, 0);
  }

  // Whether every pixel of row y in columns [a, b) is covered; the columns are
  // clipped to the target.
  bool covered(std::int64_t y, std::int64_t a, std::int64_t b) const {
    a = std::max<std::int64_t>(a, 0);
    b = std::min<std::int64_t>(b, width_);
    if (a >= b) return true;
    const std::uint64_t* row = bits_.data() + static_cast<std::size_t>(y) * words_;
    const std::int64_t w0 = a >> 6, w1 = (b - 1) >> 6;
    for (std::int64_t w = w0; w <= w1; ++w) {
      std::uint64_t need = ~std::uint64_t{0};
      if (w == w0) need &= ~std::uint64_t{0} << (a & 63);
      if (w == w1) need &= ~std::uint64_t{0} >> (63 - ((b - 1) & 63));
      if ((row[w] & need) != need) return false;
    }
    return true;
  }

  void set(std::int64_t y, std::int64_t a, std::int64_t b) {
    a = std::max<std::int64_t>(a, 0);
    b = std::min<std::int64_t>(b, width_);
    if (a >= b) return;
    std::uint64_t* row = bits_.data() + static_cast<std::size_t>(y) * words_;
    const std::int64_t w0 = a >> 6, w1 = (b - 1) >> 6;
    for (std::int64_t w = w0; w <= w1; ++w) {
      std::uint64_t put = ~std::uint64_t{0};
      if (w == w0) put &= ~std::uint64_t{0} << (a & 63);
      if (w == w1) put &= ~std::uint64_t{0} >> (63 - ((b - 1) & 63));
      row[w] |= put;
    }
  }

  std::uint32_t height() const { return height_; }

 private:
  std::uint32_t width_, height_, words_;
  std::vector<std::uint64_t> bits_;
};

// Marks the stamps of list that change the target. An opaque tile pixel
// (under no mask and, when tinted, an opaque colour) becomes that pixel
// whatever lies below, so a stamp whose every inked pixel lies under opaque
// pixels of later stamps leaves no trace; in a dense scatter most stamps are
// such. Walking back from the last stamp, each visible one adds its opaque
// runs to the cover. The bytes are those of drawing every stamp.
void find_visible(const Target& tg, const MarkersNode& node, Tint tint, const StampTiles& st,
                  std::span<const StampPlacement> list, std::int64_t row0, std::vector<std::uint8_t>& visible) {
  visible.assign(list.size(), 1);
  Cover cover(tg.width, tg.height);
  const std::int64_t th = st.height, h = tg.height;
  for (std::size_t n = list.size(); n-- > 0;) {
    const StampPlacement& pl = list[n];
    const std::uint8_t* rows = st.fill_rows.data() + std::size_t{pl.tile} * st.height * 4;
    const std::int64_t y = pl.y - row0;
    const std::int64_t r0 = std::max<std::int64_t>(0, -y), r1 = std::min<std::int64_t>(th, h - y);
    bool hidden = true;
    for (std::int64_t r = r0; r < r1 && hidden; ++r) {
      const std::uint8_t* span = rows + 4 * r;
      hidden = span[1] == 0 || cover.covered(y + r, pl.x + span[0], pl.x + span[1]);
    }
    if (hidden) {
      visible[n] = 0;
      continue;
    }
    if (st.tinted && colour_at(node, tint, pl.index).a != 255) continue;
    for (std::int64_t r = r0; r < r1; ++r) {
      const std::uint8_t* span = rows + 4 * r;
      if (span[3] > span[2]) cover.set(y + r, pl.x + span[2], pl.x + span[3]);
    }
  }
}

// Paints stamps whose tile rows start at row y = pl.y - row0 of the target.
void stamp_list(const Target& tg, const MarkersNode& node, Tint tint, const StampTiles& st,
                std::span<const StampPlacement> list, std::int64_t row0, const std::uint8_t* mask) {
  if (mask || !st.stroke.empty() || list.size() < 2) {
    for (const StampPlacement& pl : list) stamp_one(tg, node, tint, st, pl, pl.y - row0, mask);
    return;
  }
  static thread_local std::vector<std::uint8_t> visible;
  find_visible(tg, node, tint, st, list, row0, visible);
  for (std::size_t n = 0; n < list.size(); ++n)
    if (visible[n]) stamp_one(tg, node, tint, st, list[n], list[n].y - row0, mask);
}

void paint_stamps(const Target& tg, const MarkersNode& node, const Transform& t, const std::uint8_t* mask,
                  const StampTiles& st, const StampPlan* plan) {
  const Tint tint = tint_of(node);
  if (plan) {
    const std::size_t band = plan->rows_per_band ? tg.row0 / plan->rows_per_band : 0;
    if (band >= plan->bands.size()) return;
    stamp_list(tg, node, tint, st, plan->bands[band], tg.row0, mask);
    return;
  }
  std::vector<StampPlacement> list;
  StampPlacement pl{};
  for (std::size_t i = 0; i < node.positions.size(); ++i) {
    if (!place(st, t, node.positions[i], tg.width, tg.height, pl)) continue;
    pl.index = static_cast<std::uint32_t>(i);
    list.push_back(pl);
  }
  stamp_list(tg, node, tint, st, list, 0, mask);
}

}  // namespace

std::unique_ptr<const StampTiles> build_stamp_tiles(const MarkersNode& node, const Transform& t) {
  if (!RasterPath::from(node.shape)) return nullptr;
  const std::optional<LinearBounds> lb = linear_bounds(node.shape, t);
  if (!lb) return nullptr;
  // The tile holds the outline plus room for anti-aliasing and for the edge
  // stroke, which would otherwise be cut square at the tile's border.
  const double margin = 1.5 + (node.stroke ? stroke_reach(*node.stroke, t) : 0.0);
  const double left = std::floor(lb->x0 - margin), top = std::floor(lb->y0 - margin);
  const double right = std::ceil(lb->x1 + margin), bottom = std::ceil(lb->y1 + margin);
  const double w = right - left, h = bottom - top;
  if (!(w >= 1 && w <= StampTiles::kMaxSide && h >= 1 && h <= StampTiles::kMaxSide)) return nullptr;

  auto st = std::make_unique<StampTiles>();
  st->width = static_cast<std::uint32_t>(w);
  st->height = static_cast<std::uint32_t>(h);
  st->cx = static_cast<float>(-left);
  st->cy = static_cast<float>(-top);
  const Tint tint = tint_of(node);
  st->tinted = tint != Tint::None;
  const std::size_t tb = st->tile_bytes();
  st->fill.assign(tb * 64, 0);
  const bool separate_stroke = tint == Tint::Fill && node.stroke;
  if (separate_stroke) st->stroke.assign(tb * 64, 0);

  static constexpr Color kWhite{255, 255, 255, 255};
  const bool fills = node.fill.has_value();
  const Color fill_paint = tint == Tint::Fill ? kWhite : node.fill.value_or(Color{});
  const StrokeStyle style = node.stroke ? stroke_style(*node.stroke) : StrokeStyle{};
  const Color stroke_paint = tint == Tint::Stroke ? kWhite : node.stroke ? node.stroke->color : Color{};
  for (int py = 0; py < StampTiles::kPhases; ++py)
    for (int px = 0; px < StampTiles::kPhases; ++px) {
      const std::size_t k = static_cast<std::size_t>(px + 8 * py);
      const Transform m{t.a, t.b, t.c, t.d, px / 8.0 - left, py / 8.0 - top};
      const auto pp =
          PreparedPath::make(node.shape, m, fills, node.stroke ? &style : nullptr, st->width, st->height, 1);
      if (!pp) return nullptr;
      const Target tile{st->fill.data() + k * tb, st->width, st->height, 0};
      if (fills) fill_path(tile, *pp, fill_paint, node.fill_rule, m, nullptr);
      if (node.stroke) {
        const Target stroke_tile =
            separate_stroke ? Target{st->stroke.data() + k * tb, st->width, st->height, 0} : tile;
        stroke_path(stroke_tile, *pp, stroke_paint, style, m, nullptr);
      }
    }
  compute_rows(st->fill, st->width, st->height, st->fill_rows);
  if (separate_stroke) compute_rows(st->stroke, st->width, st->height, st->stroke_rows);
  return st;
}

namespace {

// Blends tile pixels [c, end) of one row; see blit_tile. Pixels the tile
// leaves clear (or the mask hides, or a tint makes clear) are kept as they are.
inline void blend_span_scalar(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* m, std::int64_t c,
                              std::int64_t end, const Color* tint) {
  const std::uint32_t R = tint ? tint->r : 0, G = tint ? tint->g : 0, B = tint ? tint->b : 0, A = tint ? tint->a : 0;
  for (; c < end; ++c) {
    std::uint32_t a = s[c * 4 + 3];
    if (a == 0) continue;
    const std::uint32_t mv = m ? m[c] : 255;
    if (mv == 0) continue;
    std::uint8_t* o = d + c * 4;
    std::uint32_t sr, sg, sb;
    if (tint) {
      const std::uint32_t e = a * A;
      if (e < 128) continue;
      a = (e + 127) / 255;
      sr = mul(a, R);
      sg = mul(a, G);
      sb = mul(a, B);
    } else {
      if (a == 255 && mv == 255) {
        std::copy_n(s + c * 4, 4, o);
        continue;
      }
      sr = s[c * 4];
      sg = s[c * 4 + 1];
      sb = s[c * 4 + 2];
    }
    if (mv < 255) {
      a = mul(mv, a);
      sr = mul(mv, sr);
      sg = mul(mv, sg);
      sb = mul(mv, sb);
    }
    const std::uint32_t inv = 255 - a;
    const std::uint32_t oa = std::min<std::uint32_t>(a + mul(o[3], inv), 255);
    o[0] = static_cast<std::uint8_t>(std::min(sr + mul(o[0], inv), oa));
    o[1] = static_cast<std::uint8_t>(std::min(sg + mul(o[1], inv), oa));
    o[2] = static_cast<std::uint8_t>(std::min(sb + mul(o[2], inv), oa));
    o[3] = static_cast<std::uint8_t>(oa);
  }
}

#if defined(__SSE2__)
// The same blend, two pixels per register of 16-bit lanes. mul is exact in
// 16 bits: (x + 127) / 255 == (t + (t >> 8)) >> 8 with t = x + 128 for every
// product of two bytes. The skipped pixels of the scalar loop become a select
// that keeps the destination, so the bytes match it exactly.
inline __m128i mul16(__m128i a, __m128i b) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}
inline __m128i alpha16(__m128i v) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// Two pixels: s and o unpacked to 16 bits, mv the mask per lane (null mask: 255).
template <bool kTint, bool kMask>
inline __m128i blend2(__m128i s, __m128i o, __m128i mv, __m128i tint_a, __m128i tint_rgb1) {
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
  __m128i a = alpha16(s);
  if constexpr (kTint) {
    a = mul16(a, tint_a);
    s = mul16(a, tint_rgb1);
  }
  __m128i keep = _mm_cmpeq_epi16(a, zero);
  if constexpr (kMask) {
    keep = _mm_or_si128(keep, _mm_cmpeq_epi16(mv, zero));
    s = mul16(s, mv);
  }
  const __m128i inv = _mm_sub_epi16(full, alpha16(s));
  __m128i r = _mm_min_epi16(_mm_add_epi16(s, mul16(o, inv)), full);
  r = _mm_min_epi16(r, alpha16(r));
  return _mm_or_si128(_mm_and_si128(keep, o), _mm_andnot_si128(keep, r));
}

// The blend constants of one tint (zero without one).
struct Tint16 {
  __m128i a, rgb1;
  explicit Tint16(const Color* tint)
      : a(_mm_set1_epi16(static_cast<short>(tint ? tint->a : 0))),
        rgb1(tint ? _mm_setr_epi16(tint->r, tint->g, tint->b, 255, tint->r, tint->g, tint->b, 255)
                  : _mm_setzero_si128()) {}
};

// Blends the four tile pixels at s over d.
template <bool kTint, bool kMask>
inline void blend4(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* m, const Tint16& tint) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(sv, 24), zero)) == 0xFFFF) return;  // all clear
  const __m128i ov = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  __m128i mlo = zero, mhi = zero;
  if constexpr (kMask) {
    std::uint32_t m4;
    std::memcpy(&m4, m, 4);
    // Each mask byte spread over its pixel's four lanes.
    const __m128i mb = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(m4)), zero);
    const __m128i mw = _mm_unpacklo_epi16(mb, mb);
    mlo = _mm_unpacklo_epi32(mw, mw);
    mhi = _mm_unpackhi_epi32(mw, mw);
  }
  const __m128i lo =
      blend2<kTint, kMask>(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(ov, zero), mlo, tint.a, tint.rgb1);
  const __m128i hi =
      blend2<kTint, kMask>(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(ov, zero), mhi, tint.a, tint.rgb1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
}

template <bool kTint, bool kMask>
void blend_span_sse2(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* m, std::int64_t c, std::int64_t end,
                     const Color* tint) {
  const Tint16 t16(tint);
  for (; c + 4 <= end; c += 4) blend4<kTint, kMask>(d + c * 4, s + c * 4, kMask ? m + c : nullptr, t16);
  blend_span_scalar(d, s, m, c, end, tint);
}
#endif

inline void blend_span(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* m, std::int64_t c, std::int64_t end,
                       const Color* tint) {
#if defined(__SSE2__)
  if (end - c >= 4) {
    if (tint)
      m ? blend_span_sse2<true, true>(d, s, m, c, end, tint) : blend_span_sse2<true, false>(d, s, m, c, end, tint);
    else
      m ? blend_span_sse2<false, true>(d, s, m, c, end, tint) : blend_span_sse2<false, false>(d, s, m, c, end, tint);
    return;
  }
#endif
  blend_span_scalar(d, s, m, c, end, tint);
}

// Writes the opaque run [o0, o1) of a row: the tile's pixels, or solid ones
// when src is null. Runs are short (a marker's width): a library copy of a
// variable length costs more than the run itself, so the run is written in
// blocks of four pixels, the last one overlapping its predecessor.
inline void write_run(std::uint8_t* d, const std::uint8_t* src, const std::uint8_t solid[4], std::int64_t o0,
                      std::int64_t o1) {
  std::uint8_t block[16];
  for (int k = 0; k < 4; ++k) std::memcpy(block + 4 * k, solid, 4);
  auto put = [&](std::int64_t c, std::size_t bytes) { std::memcpy(d + c * 4, src ? src + c * 4 : block, bytes); };
  if (o1 - o0 < 4) {
    for (std::int64_t c = o0; c < o1; ++c) put(c, 4);
    return;
  }
  for (std::int64_t c = o0; c + 4 < o1; c += 4) put(c, 16);
  put(o1 - 4, 16);
}

// The blended pixels [first, o0) and [o1, end) either side of the opaque run
// [o0, o1) of a row without mask, under no tint or an opaque one. Blocks of
// four may reach into the run: blending an opaque pixel gives the tile's
// pixel whatever lies below, just as the run's copy does. Called before the
// run is written, so that no block loads what narrower stores just wrote.
template <class T16>
inline void blend_edges(std::uint8_t* d, const std::uint8_t* s, std::int64_t first, std::int64_t o0, std::int64_t o1,
                        std::int64_t end, const Color* tint, const T16& t16) {
#if defined(__SSE2__)
  const std::int64_t left = first + (o0 - first + 3) / 4 * 4, right = end - (end - o1 + 3) / 4 * 4;
  auto block = [&](std::int64_t c) {
    if (tint)
      blend4<true, false>(d + c * 4, s + c * 4, nullptr, t16);
    else
      blend4<false, false>(d + c * 4, s + c * 4, nullptr, t16);
  };
  if (left <= o1) {
    for (std::int64_t c = first; c < o0; c += 4) block(c);
  } else {
    blend_span_scalar(d, s, nullptr, first, o0, tint);
  }
  if (right >= o0) {
    for (std::int64_t c = right; c < end; c += 4) block(c);
  } else {
    blend_span_scalar(d, s, nullptr, o1, end, tint);
  }
#else
  (void)t16;
  blend_span(d, s, nullptr, first, o0, tint);
  blend_span(d, s, nullptr, o1, end, tint);
#endif
}

}  // namespace

void blit_tile(std::uint8_t* dst, std::uint32_t dw, std::uint32_t dh, const std::uint8_t* tile, std::uint32_t tw,
               std::uint32_t th, const std::uint8_t* rows, std::int64_t x, std::int64_t y, const std::uint8_t* mask,
               const Color* tint) {
  const std::int64_t c0 = std::max<std::int64_t>(0, -x), c1 = std::min<std::int64_t>(tw, std::int64_t{dw} - x);
  const std::int64_t r0 = std::max<std::int64_t>(0, -y), r1 = std::min<std::int64_t>(th, std::int64_t{dh} - y);
  if (c0 >= c1 || r0 >= r1) return;
  // Opaque tile pixels outside a mask need no blending: untinted they are
  // copied, tinted by an opaque colour they become that colour.
  const bool plain = !mask && (!tint || tint->a == 255);
  const std::uint8_t solid[4] = {tint ? tint->r : std::uint8_t{0}, tint ? tint->g : std::uint8_t{0},
                                 tint ? tint->b : std::uint8_t{0}, 255};
#if defined(__SSE2__)
  const Tint16 t16(plain ? tint : nullptr);
#else
  const int t16 = 0;
#endif
  for (std::int64_t r = r0; r < r1; ++r) {
    const std::uint8_t* span = rows + 4 * r;
    const std::int64_t first = std::max<std::int64_t>(c0, span[0]), end = std::min<std::int64_t>(c1, span[1]);
    if (first >= end) continue;
    const std::size_t drow = static_cast<std::size_t>(y + r) * dw + static_cast<std::size_t>(x);
    const std::uint8_t* s = tile + (static_cast<std::size_t>(r) * tw) * 4;
    std::uint8_t* d = dst + drow * 4;
    const std::uint8_t* m = mask ? mask + drow : nullptr;
    const std::int64_t o0 = std::clamp<std::int64_t>(span[2], first, end);
    const std::int64_t o1 = std::clamp<std::int64_t>(span[3], o0, end);
    if (!plain || o0 >= o1) {
      blend_span(d, s, m, first, end, tint);
      continue;
    }
    blend_edges(d, s, first, o0, o1, end, tint, t16);
    write_run(d, tint ? nullptr : s, solid, o0, o1);
  }
}

std::unique_ptr<const StampPlan> plan_stamps(const MarkersNode& node, const Transform& t, const StampTiles& st,
                                             std::uint32_t width, std::uint32_t rows_per_band, std::uint32_t n_bands) {
  auto plan = std::make_unique<StampPlan>();
  plan->rows_per_band = rows_per_band;
  plan->bands.resize(n_bands);
  if (rows_per_band == 0) return plan;
  const double height = static_cast<double>(rows_per_band) * n_bands;
  StampPlacement pl{};
  for (std::size_t i = 0; i < node.positions.size(); ++i) {
    if (!place(st, t, node.positions[i], width, height, pl)) continue;
    pl.index = static_cast<std::uint32_t>(i);
    const std::int64_t first = std::max<std::int64_t>(pl.y, 0) / rows_per_band;
    const std::int64_t last = std::min<std::int64_t>((pl.y + st.height - 1) / static_cast<std::int64_t>(rows_per_band),
                                                     std::int64_t{n_bands} - 1);
    for (std::int64_t b = first; b <= last; ++b) plan->bands[static_cast<std::size_t>(b)].push_back(pl);
  }
  return plan;
}

void paint_markers(const Target& tg, const MarkersNode& node, const Transform& t, const std::uint8_t* mask,
                   const StampSource& source) {
  if (node.positions.empty() || (!node.fill && !node.stroke)) return;
  if (!RasterPath::from(node.shape)) return;
  const StampTiles* stamps = nullptr;
  std::unique_ptr<const StampTiles> own;
  if (node.positions.size() > kMaxPathMarkers) {
    if (source.from_cache) {
      stamps = source.cached;
    } else {
      own = build_stamp_tiles(node, t);
      stamps = own.get();
    }
  }
  if (stamps)
    paint_stamps(tg, node, t, mask, *stamps, source.from_cache ? source.plan : nullptr);
  else
    paint_as_paths(tg, node, t, mask);
}

}  // namespace inkweave::raster
