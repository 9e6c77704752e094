// Marching squares and filled-band images.
//
// Lines: for each level, every cell (the square between samples (c, r) and
// (c + 1, r + 1)) is classified by which corners are at or above the level;
// crossing points are interpolated linearly along the cell's edges and each
// cell emits zero, one or two segments whose ends carry the key of the grid
// edge they lie on. The key of the edge from (c, r) to (c + 1, r) is
// 2 (r w + c) and of the edge from (c, r) to (c, r + 1) is 2 (r w + c) + 1, so
// neighbouring cells agree on their shared edge. Ambiguous (saddle) cells join
// the high corners through the centre when the cell mean is at or above the
// level. Stitching indexes the segments by edge key (at most two per edge),
// walks from every loose end first, giving the open polylines, then walks what
// is left, giving the closed ones. Segment order, walk order and the choice at
// each edge are fixed, so the output is a deterministic function of the input.
//
// Filled images: each output pixel samples the grid bilinearly at
// (j / F, (H - 1 - i) / F), so data row 0 lands on the bottom image row, and
// takes the colour of the band its value falls in, with a small tolerance at
// both outer edges.
#include "kernels/contour.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "base/error.h"
#include "kernels/guards.h"

namespace inkweave::kernels {
namespace {

inline bool finite(double v) noexcept { return v - v == 0.0; }

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

struct IsoSeg {
  GridPoint p0, p1;
  std::uint64_t e0, e1;
};

// Edge key -> the (at most two) segments touching that edge. Open addressing
// with linear probing; keys are below 2 w h, so the all-ones key marks a free
// slot. Reused across levels to keep one allocation per call.
class EdgeIndex {
 public:
  struct Slot {
    std::uint64_t key;
    std::size_t first;
    std::size_t second;
  };

  void reset(std::size_t n_segments) {
    // Each segment has two ends, so at most 2 n keys; keep the load under half.
    std::size_t cap = 16;
    while (cap < 4 * n_segments) cap *= 2;
    mask_ = cap - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(cap));
    slots_.assign(cap, Slot{kFree, kNone, kNone});
  }

  void add(std::uint64_t key, std::size_t seg) {
    Slot& s = probe(key);
    if (s.key == kFree) s.key = key;
    if (s.first == kNone)
      s.first = seg;
    else
      s.second = seg;
  }

  const Slot& find(std::uint64_t key) { return probe(key); }

 private:
  static constexpr std::uint64_t kFree = ~std::uint64_t{0};

  Slot& probe(std::uint64_t key) {
    std::size_t i = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
    while (slots_[i].key != key && slots_[i].key != kFree) i = (i + 1) & mask_;
    return slots_[i];
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  unsigned shift_ = 0;
};

// The allocation limit of contour_lines. The output size is only known as it
// is produced (a checkerboard field gives two segments per cell and level, a
// smooth one a few per row), so the estimate is kept up to date while tracing:
// what the finished levels hold, plus what the segments of the current level
// will cost once indexed, stitched and copied by the caller.
class ContourBudget {
 public:
  ContourBudget(EntryBytes point_bytes, EntryBytes line_bytes)
      : per_point_(sizeof(GridPoint) + point_bytes), per_line_(sizeof(Polyline) + line_bytes) {}

  // Every so many segments of the level being traced.
  static constexpr std::size_t kCheckEvery = std::size_t{1} << 14;
  void check_segments(std::size_t n_segments) const {
    // A segment becomes at most one point of its own; its index slots (at most
    // eight of 24 bytes) and taken flag live until the level is stitched.
    constexpr double kPerSegment = sizeof(IsoSeg) + 8.0 * 24.0 + 1.0;
    check(points_ + static_cast<double>(n_segments),
          committed_ + static_cast<double>(n_segments) * (kPerSegment + per_point_));
  }
  void add_lines(const std::vector<Polyline>& out, std::size_t from) {
    for (std::size_t i = from; i < out.size(); ++i) {
      points_ += static_cast<double>(out[i].points.size());
      committed_ += per_line_ + static_cast<double>(out[i].points.size()) * per_point_;
    }
    check(points_, committed_);
  }

 private:
  static void check(double points, double bytes) {
    check_alloc("contour_lines", "at least " + std::to_string(static_cast<std::uint64_t>(points)) + " contour points",
                bytes);
  }
  double per_point_, per_line_;
  double points_ = 0, committed_ = 0;
};

// Segments of one level, in cell order (rows, then columns).
void trace_level(const double* v, std::uint64_t w, std::uint64_t h, double level, std::vector<IsoSeg>& segs,
                 std::vector<std::uint8_t>& above_top, std::vector<std::uint8_t>& above_bot,
                 const ContourBudget& budget) {
  segs.clear();
  auto classify = [&](const double* row, std::uint8_t* out) {
    for (std::uint64_t c = 0; c < w; ++c) out[c] = row[c] >= level;
  };
  auto t_of = [level](double a, double b) { return b == a ? 0.5 : (level - a) / (b - a); };
  std::uint8_t* top = above_top.data();
  std::uint8_t* bot = above_bot.data();
  classify(v, top);
  for (std::uint64_t r = 0; r + 1 < h; ++r) {
    const double* vt = v + r * w;
    const double* vb = vt + w;
    classify(vb, bot);
    const double rd = static_cast<double>(r);
    for (std::uint64_t c = 0; c + 1 < w; ++c) {
      const unsigned idx = (top[c] << 3) | (top[c + 1] << 2) | (bot[c + 1] << 1) | bot[c];
      if (idx == 0 || idx == 15) continue;
      const double tl = vt[c], tr = vt[c + 1], bl = vb[c], br = vb[c + 1];
      if (!finite(tl) || !finite(tr) || !finite(bl) || !finite(br)) continue;
      const double cd = static_cast<double>(c);
      const std::uint64_t k = 2 * (r * w + c);
      struct End {
        GridPoint p;
        std::uint64_t key;
      };
      auto T = [&] { return End{{cd + t_of(tl, tr), rd}, k}; };
      auto B = [&] { return End{{cd + t_of(bl, br), rd + 1.0}, k + 2 * w}; };
      auto Lf = [&] { return End{{cd, rd + t_of(tl, bl)}, k + 1}; };
      auto R = [&] { return End{{cd + 1.0, rd + t_of(tr, br)}, k + 3}; };
      auto emit = [&](End a, End b) {
        segs.push_back({a.p, b.p, a.key, b.key});
        if (segs.size() % ContourBudget::kCheckEvery == 0) budget.check_segments(segs.size());
      };
      switch (idx) {
        case 1:
        case 14: emit(B(), Lf()); break;
        case 2:
        case 13: emit(R(), B()); break;
        case 3:
        case 12: emit(R(), Lf()); break;
        case 4:
        case 11: emit(T(), R()); break;
        case 6:
        case 9: emit(T(), B()); break;
        case 7:
        case 8: emit(T(), Lf()); break;
        default: {  // saddles 5 and 10
          const bool mean_high = (tl + tr + br + bl) * 0.25 >= level;
          if ((idx == 5) == mean_high) {
            emit(Lf(), T());
            emit(R(), B());
          } else {
            emit(T(), R());
            emit(B(), Lf());
          }
        }
      }
    }
    std::swap(top, bot);
  }
}

// Joins one level's segments into polylines appended to out.
void stitch(const std::vector<IsoSeg>& segs, std::uint32_t level, EdgeIndex& index, std::vector<std::uint8_t>& taken,
            std::vector<Polyline>& out) {
  if (segs.empty()) return;
  index.reset(segs.size());
  for (std::size_t i = 0; i < segs.size(); ++i) {
    index.add(segs[i].e0, i);
    index.add(segs[i].e1, i);
  }
  taken.assign(segs.size(), 0);

  auto walk = [&](std::size_t s, std::uint64_t start) {
    Polyline pl{level, false, {}};
    pl.points.push_back(segs[s].e0 == start ? segs[s].p0 : segs[s].p1);
    std::uint64_t prev = start;
    for (;;) {
      taken[s] = 1;
      const IsoSeg& g = segs[s];
      const std::uint64_t f = g.e0 == prev ? g.e1 : g.e0;
      if (f == start) {
        pl.closed = true;
        break;
      }
      pl.points.push_back(f == g.e0 ? g.p0 : g.p1);
      const EdgeIndex::Slot& slot = index.find(f);
      if (slot.first != kNone && !taken[slot.first])
        s = slot.first;
      else if (slot.second == kNone || taken[slot.second])
        break;
      else
        s = slot.second;
      prev = f;
    }
    out.push_back(std::move(pl));
  };

  for (std::size_t i = 0; i < segs.size(); ++i) {
    if (taken[i]) continue;
    if (index.find(segs[i].e0).second == kNone)
      walk(i, segs[i].e0);
    else if (index.find(segs[i].e1).second == kNone)
      walk(i, segs[i].e1);
  }
  for (std::size_t i = 0; i < segs.size(); ++i)
    if (!taken[i]) walk(i, segs[i].e0);
}

std::string to_decimal(unsigned __int128 v) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return s;
}

// The band of value v: the first k with v < edges[k + 1], or the last band.
// Ascending edges allow a binary search with the same answer; anything else
// (NaN among them) takes the literal scan.
class BandFinder {
 public:
  explicit BandFinder(std::span<const double> edges) : edges_(edges) {
    sorted_ = std::all_of(edges.begin(), edges.end(), [](double e) { return e == e; }) &&
              std::is_sorted(edges.begin(), edges.end());
  }
  std::size_t operator()(double v) const noexcept {
    const std::size_t last_band = edges_.size() - 2;
    if (sorted_ && edges_.size() > 16) {
      if (v != v) return 0;  // no comparison holds, as in the scan
      const auto first = edges_.begin() + 1, end = edges_.begin() + static_cast<std::ptrdiff_t>(last_band + 1);
      return static_cast<std::size_t>(std::upper_bound(first, end, v) - first);
    }
    std::size_t k = 0;
    while (k < last_band && v >= edges_[k + 1]) ++k;
    return k;
  }

 private:
  std::span<const double> edges_;
  bool sorted_ = false;
};

}  // namespace

std::vector<Polyline> contour_lines(std::span<const double> values, std::uint64_t w, std::uint64_t h,
                                    std::span<const double> levels, EntryBytes point_bytes, EntryBytes line_bytes) {
  check_grid(values.size(), w, h, "contour_lines");
  std::vector<Polyline> out;
  if (w <= 1 || h <= 1 || levels.empty()) return out;
  std::vector<IsoSeg> segs;
  std::vector<std::uint8_t> above_top(w), above_bot(w), taken;
  EdgeIndex index;
  ContourBudget budget(point_bytes, line_bytes);
  for (std::size_t n = 0; n < levels.size(); ++n) {
    trace_level(values.data(), w, h, levels[n], segs, above_top, above_bot, budget);
    budget.check_segments(segs.size());
    const std::size_t before = out.size();
    stitch(segs, static_cast<std::uint32_t>(n), index, taken, out);
    budget.add_lines(out, before);
  }
  return out;
}

RgbaImage contourf_image(std::span<const double> values, std::uint64_t w, std::uint64_t h,
                         std::span<const double> edges, std::span<const std::uint8_t> band_lut,
                         std::uint64_t upsample) {
  check_grid(values.size(), w, h, "contourf_image");
  RgbaImage img;
  if (edges.size() < 2 || w <= 1 || h <= 1) return img;
  const std::uint64_t f = upsample == 0 ? 1 : upsample;
  using U128 = unsigned __int128;
  const U128 big_w = U128{f} * (w - 1) + 1, big_h = U128{f} * (h - 1) + 1;
  check_alloc("contourf_image", to_decimal(big_w) + " x " + to_decimal(big_h) + " px",
              static_cast<double>(big_w) * static_cast<double>(big_h) * 4.0);
  const auto W = static_cast<std::uint64_t>(big_w), H = static_cast<std::uint64_t>(big_h);
  img.width = W;
  img.height = H;
  img.rgba.assign(W * H * 4, 0);

  const double e_first = edges.front(), e_last = edges.back();
  const double tol = std::fabs(e_last - e_first) * 1e-9;
  const double lo = e_first - tol, hi = e_last + tol;
  const BandFinder band_of(edges);
  const double fd = static_cast<double>(f);

  // Columns repeat on every row: precompute their sample pair and weight.
  std::vector<std::uint64_t> x0s(W), x1s(W);
  std::vector<double> txs(W);
  for (std::uint64_t j = 0; j < W; ++j) {
    const double fx = static_cast<double>(j) / fd;
    const double x0 = std::floor(fx);
    x0s[j] = static_cast<std::uint64_t>(x0);
    x1s[j] = std::min(x0s[j] + 1, w - 1);
    txs[j] = fx - x0;
  }
  const double* v = values.data();
  for (std::uint64_t i = 0; i < H; ++i) {
    const double fy = static_cast<double>(H - 1 - i) / fd;
    const double y0d = std::floor(fy);
    const double ty = fy - y0d;
    const auto y0 = static_cast<std::uint64_t>(y0d);
    const std::uint64_t y1 = std::min(y0 + 1, h - 1);
    const double* r0 = v + y0 * w;
    const double* r1 = v + y1 * w;
    std::uint8_t* px = img.rgba.data() + i * W * 4;
    for (std::uint64_t j = 0; j < W; ++j, px += 4) {
      const double q00 = r0[x0s[j]], q01 = r0[x1s[j]], q10 = r1[x0s[j]], q11 = r1[x1s[j]];
      // Skipped even when the non-finite sample has zero weight, so a hole in
      // the data never shrinks to nothing at exact sample positions.
      if (!finite(q00) || !finite(q01) || !finite(q10) || !finite(q11)) continue;
      const double tx = txs[j];
      const double top = q00 + tx * (q01 - q00);
      const double bottom = q10 + tx * (q11 - q10);
      const double val = top + ty * (bottom - top);
      if (val < lo || val > hi) continue;
      const std::size_t k = band_of(val);
      IW_CHECK(k < band_lut.size() / 4, "band_lut has no colour for a band that occurs");
      std::memcpy(px, band_lut.data() + 4 * k, 4);
    }
  }
  return img;
}

}  // namespace inkweave::kernels
