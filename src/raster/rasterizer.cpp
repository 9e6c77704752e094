// The rasteriser wrapper. Paths are flattened into polylines (curves in local
// units with a tolerance scaled by the transform), dashed in local units, culled
// to the target's rows, stroked in local units and only then transformed to
// device space: dash lengths and stroke widths are local lengths.
//
// Culling: a band must not re-stroke the whole path. Segments whose vertical
// device extent misses the target rows widened by the stroke's reach (half
// width times the miter limit, plus anti-aliasing) cannot put ink in the target,
// so runs of kept segments are stroked as open pieces. A vertex at a cut lies
// outside that widened range, so whatever the stroker puts there (a cap instead
// of a join) cannot reach the target either, and the target's pixels match an
// uncut stroke.
//
// The library's cell store silently drops coverage once it holds more than its
// block limit; the limit here is raised far beyond any path we can hold in memory.
#include "raster/rasterizer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include <agg_alpha_mask_u8.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_curves.h>
#include <agg_math_stroke.h>
#include <agg_pixfmt_gray.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_scanline_u.h>
#include <agg_trans_affine.h>

#include "raster/dense_cells_internal.h"
#include "raster/path_geometry_internal.h"
#include "raster/rasterizer_internal.h"
#include "scene/walk.h"

namespace agg {

// The cells of one scanline, ordered by x for the sweep. The sweep adds up
// the cells of equal x (integer sums), so any order among them gives the same
// coverage. A dense stroke (a long noisy line) puts thousands of cells on a
// scanline within a few hundred columns; counting them by column reads each
// cell twice instead of the log n times of the library's quicksort, which
// otherwise dominates such renders.
template <>
inline void qsort_cells<cell_aa>(cell_aa** start, unsigned num) {
  auto by_x = [](const cell_aa* a, const cell_aa* b) { return a->x < b->x; };
  if (num < 64) {
    std::sort(start, start + num, by_x);
    return;
  }
  // The columns are read once: the cells lie scattered over the cell blocks.
  static thread_local std::vector<int> xs;
  static thread_local std::vector<unsigned> first;
  static thread_local std::vector<cell_aa*> sorted;
  xs.resize(num);
  int lo = start[0]->x, hi = lo;
  for (unsigned i = 0; i < num; ++i) {
    const int x = start[i]->x;
    xs[i] = x;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  const std::uint64_t range = static_cast<std::uint64_t>(std::int64_t{hi} - lo) + 1;
  if (range > 4 * std::uint64_t{num}) {
    std::sort(start, start + num, by_x);
    return;
  }
  first.assign(range + 1, 0);
  sorted.resize(num);
  for (unsigned i = 0; i < num; ++i) ++first[static_cast<std::size_t>(xs[i] - lo) + 1];
  for (std::size_t k = 1; k <= range; ++k) first[k] += first[k - 1];
  for (unsigned i = 0; i < num; ++i) sorted[first[static_cast<std::size_t>(xs[i] - lo)]++] = start[i];
  std::copy_n(sorted.data(), num, start);
}

}  // namespace agg

namespace inkweave::raster {

namespace {

constexpr unsigned kCellBlockLimit = 1u << 22;

using Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>;

// A vertex source over a Flat, for the library's adaptors.
class FlatSource {
 public:
  explicit FlatSource(const Flat& f) : f_(f) {}
  void rewind(unsigned) {
    sub_ = 0;
    i_ = 0;
  }
  unsigned vertex(double* x, double* y) {
    while (sub_ < f_.subs.size()) {
      const SubPath& s = f_.subs[sub_];
      if (i_ < s.count) {
        const std::size_t k = (s.begin + i_) * 2;
        *x = f_.pts[k];
        *y = f_.pts[k + 1];
        return i_++ == 0 ? agg::path_cmd_move_to : agg::path_cmd_line_to;
      }
      const bool close = s.closed && i_ == s.count && s.count > 0;
      ++sub_;
      i_ = 0;
      if (close) return end(x, y, unsigned{agg::path_cmd_end_poly} | unsigned{agg::path_flags_close});
    }
    return end(x, y, agg::path_cmd_stop);
  }

 private:
  // Commands without a point still set one: the library's path loop passes
  // both coordinates on whatever the command, which GCC flags as unset.
  static unsigned end(double* x, double* y, unsigned cmd) {
    *x = *y = 0;
    return cmd;
  }

  const Flat& f_;
  std::size_t sub_ = 0, i_ = 0;
};

agg::trans_affine to_agg(const Transform& m) {
  // The rasteriser takes the transform as 32-bit floats.
  return agg::trans_affine(static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
                           static_cast<float>(m.d), static_cast<float>(m.e), static_cast<float>(m.f));
}

// The transform as the rasteriser takes it, in 32-bit values, for the geometry
// that works out device positions itself.
Transform narrowed(const Transform& m) {
  return {static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
          static_cast<float>(m.d), static_cast<float>(m.e), static_cast<float>(m.f)};
}

// How many device pixels a local unit spans, for the curve and join tolerances.
// A tiny scale is taken as it is: a shape scaled far down needs few segments,
// and counting it as 1 would cut a glyph of size 1e20 in a group scaled by
// 1e-20 into more segments than memory holds.
double scale_of(const agg::trans_affine& t) {
  const double s = std::sqrt(std::fabs(t.determinant()));
  return std::isfinite(s) && s > 0 ? s : 1.0;
}

// The stroker's settings for a style: the library's stroke generator and its
// join and cap arithmetic take the same ones.
template <class Stroker>
void configure_stroker(Stroker& k, const StrokeStyle& s, double approx_scale) {
  k.width(s.width);
  k.miter_limit(s.miter_limit);
  // Round joins and caps take about sqrt(device width) points each; past a
  // million pixels of width the arcs are approximated as if the stroke were a
  // million pixels wide, which keeps the point count bounded.
  const double device_width = std::fabs(s.width) * approx_scale;
  k.approximation_scale(device_width > 1e6 ? approx_scale * 1e6 / device_width : approx_scale);
  k.line_cap(s.cap == scene::LineCap::Round    ? agg::round_cap
             : s.cap == scene::LineCap::Square ? agg::square_cap
                                               : agg::butt_cap);
  // Revert to bevel past the limit, as PostScript and SVG do.
  k.line_join(s.join == scene::LineJoin::Miter   ? agg::miter_join_revert
              : s.join == scene::LineJoin::Bevel ? agg::bevel_join
                                                 : agg::round_join);
}

bool same_style(const StrokeStyle& a, const StrokeStyle& b) {
  return a.width == b.width && a.miter_limit == b.miter_limit && a.cap == b.cap && a.join == b.join;
}

using JoinStroker = agg::math_stroke<agg::pod_bvector<agg::point_d, 6>>;

}  // namespace

// Joins shared by all bands. A band strokes the runs of segments that can
// reach it, and a steep line's segments reach several bands, so every band
// would compute the same joins again (a noisy line: four to five times
// each). The join at a point depends only on it and its two neighbours, so it
// is computed once here, with the stroker's own arithmetic, and each band
// adds its caps and copies its joins in the order the stroke generator emits
// them: start cap, joins forward, end cap, joins backward. Subpaths the
// generator would treat differently (closed ones, points it would merge) are
// left to it.
struct StrokeJoins {
  StrokeStyle style;
  // Per stroke point: 0 not shared, 1 in a shared subpath, 2 joins computed,
  // [fwd, bwd) the forward join's points and [bwd, end) the backward one's.
  std::vector<std::uint8_t> state;
  std::vector<std::uint32_t> fwd, bwd, end;
  std::vector<double> pts;
};

namespace {

constexpr std::size_t kMaxJoinCoords = std::size_t{1} << 24;

std::unique_ptr<StrokeJoins> shared_joins(const PreparedPath& pp, const StrokeStyle& style) {
  const Flat& st = *pp.stroke;
  JoinStroker k;
  configure_stroker(k, style, pp.approx_scale);
  // A round join's arc takes a point every da radians; wide strokes make
  // many, which stay with the per-band generator rather than fill memory.
  if (style.join == scene::LineJoin::Round) {
    const double w = std::fabs(style.width) * 0.5,
                 scale = std::fabs(style.width) * pp.approx_scale > 1e6
                             ? pp.approx_scale * 1e6 / (std::fabs(style.width) * pp.approx_scale)
                             : pp.approx_scale;
    const double da = std::acos(w / (w + 0.125 / scale)) * 2;
    if (!(da > 2 * M_PI / 64)) return nullptr;
  }
  std::size_t n_seg = 0;
  for (const SubPath& sp : st.subs) n_seg += sp.count < 2 ? 0 : (sp.closed ? sp.count : sp.count - 1);
  std::vector<std::uint8_t> used(n_seg, 0);
  for (const auto& bucket : pp.buckets)
    for (std::uint32_t id : bucket) used[id] = 1;
  auto out = std::make_unique<StrokeJoins>();
  out->style = style;
  const std::size_t n = st.pts.size() / 2;
  out->state.assign(n, 0);
  out->fwd.assign(n, 0);
  out->bwd.assign(n, 0);
  out->end.assign(n, 0);
  agg::pod_bvector<agg::point_d, 6> vc;
  std::vector<double> dist;
  auto point = [&](std::size_t g) { return agg::vertex_dist(st.pts[2 * g], st.pts[2 * g + 1]); };
  auto append = [&] {
    for (unsigned j = 0; j < vc.size(); ++j) {
      out->pts.push_back(vc[j].x);
      out->pts.push_back(vc[j].y);
    }
    return static_cast<std::uint32_t>(out->pts.size() / 2);
  };
  for (std::size_t si = 0; si < st.subs.size(); ++si) {
    const SubPath& sp = st.subs[si];
    if (sp.closed || sp.count < 2) continue;
    dist.resize(sp.count - 1);
    bool clean = true;
    for (std::size_t i = 0; i + 1 < sp.count && clean; ++i) {
      dist[i] = agg::calc_distance(st.pts[2 * (sp.begin + i)], st.pts[2 * (sp.begin + i) + 1],
                                   st.pts[2 * (sp.begin + i + 1)], st.pts[2 * (sp.begin + i + 1) + 1]);
      clean = dist[i] > agg::vertex_dist_epsilon;
    }
    if (!clean) continue;
    const std::uint32_t base = pp.seg_base[si];
    for (std::size_t i = 0; i < sp.count; ++i) out->state[sp.begin + i] = 1;
    for (std::size_t i = 1; i + 1 < sp.count; ++i) {
      if (!used[base + i - 1] && !used[base + i]) continue;
      const std::size_t g = sp.begin + i;
      const agg::vertex_dist v0 = point(g - 1), v1 = point(g), v2 = point(g + 1);
      out->fwd[g] = static_cast<std::uint32_t>(out->pts.size() / 2);
      k.calc_join(vc, v0, v1, v2, dist[i - 1], dist[i]);
      out->bwd[g] = append();
      k.calc_join(vc, v2, v1, v0, dist[i], dist[i - 1]);
      out->end[g] = append();
      out->state[g] = 2;
      if (out->pts.size() > kMaxJoinCoords) return nullptr;
    }
  }
  return out;
}

// The outline polygons of one band, in local units, as the stroke generator
// would emit them.
class Outline {
 public:
  void rewind(unsigned) { i_ = 0; }
  unsigned vertex(double* x, double* y) {
    if (i_ == cmds_.size()) {
      *x = *y = 0;
      return agg::path_cmd_stop;
    }
    *x = xy_[2 * i_];
    *y = xy_[2 * i_ + 1];
    return cmds_[i_++];
  }
  void add(unsigned cmd, double x, double y) {
    cmds_.push_back(cmd);
    xy_.push_back(x);
    xy_.push_back(y);
  }
  void clear() {
    cmds_.clear();
    xy_.clear();
    i_ = 0;
  }
  std::size_t capacity() const { return xy_.capacity(); }

 private:
  std::vector<unsigned> cmds_;
  std::vector<double> xy_;
  std::size_t i_ = 0;
};

// A band's piece of the stroke and its outline, kept per thread so that each
// band reuses the memory of the last instead of faulting in fresh pages.
struct BandScratch {
  Flat piece, rest;
  std::vector<std::int64_t> first_of;
  Outline outline;
};
thread_local std::unique_ptr<BandScratch> t_scratch;

// After a very large piece the scratch memory is returned.
void done_with_scratch() {
  constexpr std::size_t kKeepCoords = std::size_t{1} << 22;
  const BandScratch& b = *t_scratch;
  if (b.piece.pts.capacity() > kKeepCoords || b.rest.pts.capacity() > kKeepCoords || b.outline.capacity() > kKeepCoords)
    t_scratch.reset();
}

// One vertex source after another.
template <class A, class B>
class Chain {
 public:
  Chain(A& a, B& b) : a_(a), b_(b) {}
  void rewind(unsigned id) {
    a_.rewind(id);
    b_.rewind(id);
    in_b_ = false;
  }
  unsigned vertex(double* x, double* y) {
    if (!in_b_) {
      const unsigned cmd = a_.vertex(x, y);
      if (!agg::is_stop(cmd)) return cmd;
      in_b_ = true;
    }
    return b_.vertex(x, y);
  }

 private:
  A& a_;
  B& b_;
  bool in_b_ = false;
};

// Splits a band's piece: runs whose joins are all shared become outline
// polygons here; the other subpaths go to rest for the stroke generator.
void outline_from_joins(const Flat& piece, const std::vector<std::int64_t>& first_of, const StrokeJoins& j,
                        const StrokeStyle& style, double approx_scale, Outline& outline, Flat& rest) {
  JoinStroker k;
  configure_stroker(k, style, approx_scale);
  agg::pod_bvector<agg::point_d, 6> vc;
  auto emit = [&](bool first) {
    for (unsigned m = 0; m < vc.size(); ++m)
      outline.add(first && m == 0 ? agg::path_cmd_move_to : agg::path_cmd_line_to, vc[m].x, vc[m].y);
  };
  auto copy_join = [&](std::uint32_t a, std::uint32_t b) {
    for (std::uint32_t m = a; m < b; ++m) outline.add(agg::path_cmd_line_to, j.pts[2 * m], j.pts[2 * m + 1]);
  };
  for (std::size_t si = 0; si < piece.subs.size(); ++si) {
    const SubPath& sp = piece.subs[si];
    const std::int64_t g0 = first_of[si];
    bool shared = g0 >= 0 && !sp.closed && sp.count >= 2 && j.state[static_cast<std::size_t>(g0)] >= 1;
    for (std::size_t i = 1; shared && i + 1 < sp.count; ++i) shared = j.state[static_cast<std::size_t>(g0) + i] == 2;
    if (!shared) {
      rest.start();
      for (std::size_t i = 0; i < sp.count; ++i)
        rest.add(piece.pts[2 * (sp.begin + i)], piece.pts[2 * (sp.begin + i) + 1]);
      rest.subs.back().closed = sp.closed;
      continue;
    }
    const std::size_t g = static_cast<std::size_t>(g0), last = sp.count - 1;
    auto point = [&](std::size_t i) {
      return agg::vertex_dist(piece.pts[2 * (sp.begin + i)], piece.pts[2 * (sp.begin + i) + 1]);
    };
    const agg::vertex_dist a0 = point(0), a1 = point(1), b0 = point(last), b1 = point(last - 1);
    k.calc_cap(vc, a0, a1, agg::calc_distance(a0.x, a0.y, a1.x, a1.y));
    emit(true);
    for (std::size_t i = 1; i < last; ++i) copy_join(j.fwd[g + i], j.bwd[g + i]);
    k.calc_cap(vc, b0, b1, agg::calc_distance(b1.x, b1.y, b0.x, b0.y));
    emit(false);
    for (std::size_t i = last - 1; i >= 1; --i) copy_join(j.bwd[g + i], j.end[g + i]);
    outline.add(unsigned{agg::path_cmd_end_poly} | unsigned{agg::path_flags_close} | unsigned{agg::path_flags_cw}, 0,
                0);
  }
}

// A horizontal slice of a target, at most kTileWidth pixels wide; wider
// rasters are painted tile by tile, each with the transform shifted left by
// the tile's first column. The library's scan converter mishandles an edge
// that spans 16384 pixels or more across: it splits the edge in two and then
// draws the whole edge over the halves as well, misplacing it by up to a
// pixel. Clipped to a tile this narrow, no edge is ever that long. (Its 24.8
// fixed point would also overflow past about 8.4 million pixels.)
constexpr std::uint32_t kTileWidth = 16000;

struct Tile {
  std::uint32_t x0, width, height;
  int stride;       // bytes per pixel row of the target
  int mask_stride;  // bytes per mask row
};

std::vector<Tile> tiles_of(const Target& t) {
  std::vector<Tile> out;
  for (std::uint64_t x0 = 0; x0 < t.width || (x0 == 0 && t.width == 0); x0 += kTileWidth) {
    const auto w = static_cast<std::uint32_t>(std::min<std::uint64_t>(kTileWidth, t.width - x0));
    // One-row targets may be wider than an int stride can express; their
    // stride is never used to step rows.
    const bool one_row = t.height <= 1;
    out.push_back({static_cast<std::uint32_t>(x0), w, t.height,
                   one_row ? static_cast<int>(w) * 4 : static_cast<int>(t.width) * 4,
                   one_row ? static_cast<int>(w) : static_cast<int>(t.width)});
    if (t.width == 0) break;
  }
  return out;
}

agg::trans_affine shifted(agg::trans_affine m, const Tile& tile) {
  m.tx -= tile.x0;
  return m;
}

struct Buffers {
  agg::rendering_buffer rbuf;
  agg::pixfmt_rgba32_pre pixf;
  agg::renderer_base<agg::pixfmt_rgba32_pre> ren;
  Buffers(const Target& t, const Tile& tile)
      : rbuf(t.pixels + std::size_t{tile.x0} * 4, tile.width, tile.height, tile.stride), pixf(rbuf), ren(pixf) {}
};

// One scan converter per thread, reset between uses: its cell blocks stay
// allocated, so each band does not pay fresh page faults for every path. After
// a very large path the converter is dropped instead, so a worker thread does
// not keep hundreds of megabytes of cells for the rest of the process.
thread_local std::unique_ptr<Rasterizer> t_rasterizer;

Rasterizer& thread_rasterizer() {
  if (!t_rasterizer) t_rasterizer = std::make_unique<Rasterizer>(kCellBlockLimit);
  t_rasterizer->reset();
  t_rasterizer->reset_clipping();
  return *t_rasterizer;
}

void done_with_rasterizer(std::size_t points) {
  constexpr std::size_t kKeepBelowPoints = 200000;
  if (points >= kKeepBelowPoints) t_rasterizer.reset();
}

void setup_rasterizer(Rasterizer& ras, const Tile& tile, agg::filling_rule_e rule) {
  // Clip to the target's own rows (and one beyond): a long edge crossing many
  // bands then costs each band only its own rows. The clipped edge starts at a
  // rounded crossing point, so a band may differ from an unbanded render by the
  // scan converter's sub-pixel rounding, never by the thread count.
  ras.clip_box(-1, -1, tile.width + 1.0, tile.height + 1.0);
  ras.filling_rule(rule);
}

// The 32-bit scanlines: the library's plain ones keep span starts and lengths
// in 16 bits, so on rasters wider than 32767 pixels spans wrap, paint the wrong
// columns and read masks out of bounds. Its scanline renderer asks a mutable
// scanline for a const iterator, which the 32-bit classes only give from a
// const object; this shim offers just that overload.
template <class Base>
struct Scanline32 : Base {
  using Base::Base;
  typename Base::const_iterator begin() const { return Base::begin(); }
};

template <class Ras>
void render(Ras& ras, const Target& t, const Tile& tile, scene::Color c, const std::uint8_t* mask) {
  Buffers b(t, tile);
  agg::rgba8 colour(c.r, c.g, c.b, c.a);
  colour.premultiply();
  if (mask) {
    agg::rendering_buffer mbuf(const_cast<std::uint8_t*>(mask) + tile.x0, tile.width, tile.height, tile.mask_stride);
    agg::alpha_mask_gray8 am(mbuf);
    Scanline32<agg::scanline32_u8_am<agg::alpha_mask_gray8>> sl(am);
    agg::render_scanlines_aa_solid(ras, sl, b.ren, colour);
  } else {
    Scanline32<agg::scanline32_u8> sl;
    agg::render_scanlines_aa_solid(ras, sl, b.ren, colour);
  }
}

agg::filling_rule_e rule_of(scene::FillRule r) {
  return r == scene::FillRule::EvenOdd ? agg::fill_even_odd : agg::fill_non_zero;
}

bool device_bounds_finite(const RasterPath& p, const agg::trans_affine& m) {
  const double xs[2] = {p.x0, p.x1}, ys[2] = {p.y0, p.y1};
  for (double x : xs)
    for (double y : ys) {
      double dx = x, dy = y;
      m.transform(&dx, &dy);
      if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
    }
  return true;
}

// Choosing the cell store. The library's store costs per cell (kept, bucketed
// by row, sorted by column); the dense one costs two adds per cell plus a sweep
// over the touched rectangle. Cells are estimated from the polyline before
// stroking: a segment makes about one cell per pixel it crosses on each
// outline side. Dense wins once the cells are a fair fraction of the pixels
// swept; below that the sweep over empty pixels costs more than it saves.
std::atomic<CellStore> g_cell_store{CellStore::Auto};

std::atomic<std::uint64_t> g_dense_sweeps{0};

constexpr double kDenseCellsPerPixel = 0.25;
constexpr std::size_t kMaxDenseBytes = std::size_t{64} << 20;
constexpr std::size_t kKeepDenseBytes = std::size_t{16} << 20;

struct CellEstimate {
  double cells = 0;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;  // device bounds of what counts
};

// sides: 2 for a stroke outline, 1 for a fill; reach widens the bounds.
CellEstimate estimate_cells(const Flat& f, const agg::trans_affine& m, double reach, double rows, int sides) {
  CellEstimate e;
  for (const SubPath& s : f.subs) {
    if (s.count == 0) continue;
    const std::size_t n = s.count + (s.closed || sides == 1 ? 1 : 0);  // fills close every subpath
    double px = 0, py = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t k = (s.begin + i % s.count) * 2;
      const double x = m.sx * f.pts[k] + m.shx * f.pts[k + 1] + m.tx;
      const double y = m.shy * f.pts[k] + m.sy * f.pts[k + 1] + m.ty;
      if (i == 0) {
        px = x;
        py = y;
      }
      if (i > 0 || s.count == 1) {  // a segment from (px, py), or a lone point
        const double lo = std::min(y, py) - reach, hi = std::max(y, py) + reach;
        if (hi >= -1 && lo <= rows + 1) {  // the clipper drops segments outside the rows
          e.cells += sides * (std::fabs(x - px) + std::min(std::fabs(y - py), rows + 2) + 1) + (sides - 1) * reach;
          e.x0 = std::min({e.x0, x - reach, px - reach});
          e.x1 = std::max({e.x1, x + reach, px + reach});
          e.y0 = std::min(e.y0, lo);
          e.y1 = std::max(e.y1, hi);
        }
      }
      px = x;
      py = y;
    }
  }
  return e;
}

// The cell columns and rows a dense store needs: the estimate's bounds inside
// the clip box, with a margin for rounding. Cells outside it are not lost
// silently: the path is then painted the classic way.
struct Grid {
  int x0, y0, w, h;
};

std::optional<Grid> dense_grid(const Tile& tile, const CellEstimate& e) {
  const CellStore mode = g_cell_store.load(std::memory_order_relaxed);
  if (mode == CellStore::Classic || tile.width > detail::DenseCells::kMaxWidth || !(e.x0 <= e.x1) || !(e.y0 <= e.y1))
    return std::nullopt;  // NaN bounds too
  const double w = tile.width + 1.0, h = tile.height + 1.0;
  const double x0 = std::floor(std::clamp(e.x0, -1.0, w)), x1 = std::floor(std::clamp(e.x1, -1.0, w));
  const double y0 = std::floor(std::clamp(e.y0, -1.0, h)), y1 = std::floor(std::clamp(e.y1, -1.0, h));
  const double area = (x1 - x0 + 1) * (y1 - y0 + 1);
  if (mode == CellStore::Auto && !(e.cells >= kDenseCellsPerPixel * area)) return std::nullopt;
  constexpr int kMargin = 2;
  const Grid g{static_cast<int>(x0) - kMargin, static_cast<int>(y0) - kMargin,
               static_cast<int>(x1 - x0) + 1 + 2 * kMargin, static_cast<int>(y1 - y0) + 1 + 2 * kMargin};
  if (static_cast<double>(g.w) * g.h * sizeof(detail::CellSum) > kMaxDenseBytes) return std::nullopt;
  return g;
}

// One dense store per thread, like the scan converter; dropped after a large grid.
thread_local std::unique_ptr<detail::DenseCells> t_dense;

// Scan-converts src into the tile and hands the converter to paint, which
// sweeps it: densely when a grid is given and every cell fell inside it (it
// always should), through the library's converter otherwise.
template <class Source, class Paint>
void scan(const Tile& tile, agg::filling_rule_e rule, Source& src, const std::optional<Grid>& grid, std::size_t points,
          Paint&& paint) {
  if (grid) {
    if (!t_dense) t_dense = std::make_unique<detail::DenseCells>();
    detail::DenseCells& cells = *t_dense;
    cells.resize(grid->x0, grid->y0, grid->w, grid->h);
    detail::DenseRasterizer ras(cells);
    ras.clip_box(-1, -1, tile.width + 1.0, tile.height + 1.0);
    ras.even_odd(rule == agg::fill_even_odd);
    ras.add_path(src);
    const bool ok = !cells.lost();
    if (ok) {
      paint(ras);
      g_dense_sweeps.fetch_add(1, std::memory_order_relaxed);
    }
    ras.finish();
    if (cells.bytes() > kKeepDenseBytes) t_dense.reset();
    if (ok) return;
  }
  Rasterizer& ras = thread_rasterizer();
  setup_rasterizer(ras, tile, rule);
  ras.add_path(src);
  paint(ras);
  done_with_rasterizer(points);
}

}  // namespace

void set_cell_store(CellStore s) { g_cell_store.store(s, std::memory_order_relaxed); }

std::uint64_t dense_sweeps() { return g_dense_sweeps.load(std::memory_order_relaxed); }

static_assert(int(RasterPath::Cubic) == int(scene::Verb::CubicTo) && int(RasterPath::Close) == int(scene::Verb::Close),
              "raster commands are numbered as the scene's verbs");

std::optional<RasterPath> RasterPath::from(const scene::Path& path) {
  RasterPath rp;
  rp.cmds.reserve(path.size());
  rp.xy.reserve(path.size() * 2);
  std::size_t points = 0;
  bool bounded = false;
  bool finite = true;
  bool last_was_close = true;  // nothing open yet
  auto point = [&](const scene::Point& q) {
    const float x = static_cast<float>(q.x), y = static_cast<float>(q.y);
    rp.xy.push_back(x);
    rp.xy.push_back(y);
    // Checked point by point: min and max pass over a NaN second operand, so
    // the bounds alone would hide a NaN anywhere after the first point.
    finite = finite && std::isfinite(x) && std::isfinite(y);
    if (!bounded) {
      rp.x0 = rp.x1 = x;
      rp.y0 = rp.y1 = y;
      bounded = true;
    } else {
      rp.x0 = std::min(rp.x0, x);
      rp.x1 = std::max(rp.x1, x);
      rp.y0 = std::min(rp.y0, y);
      rp.y1 = std::max(rp.y1, y);
    }
    ++points;
  };
  for (const scene::PathCommand& c : path) {
    if (c.verb == scene::Verb::Close) {
      // Ignored when nothing is open or the previous command already closed.
      if (!last_was_close) rp.cmds.push_back(Close);
      last_was_close = true;
      continue;
    }
    // The scene's verbs and ours share their numbering up to Close.
    rp.cmds.push_back(static_cast<Cmd>(static_cast<std::uint8_t>(c.verb)));
    for (int k = 0; k < scene::point_count(c.verb); ++k) point(c.p[k]);
    last_was_close = false;
  }
  if (points < 2 || !finite) return std::nullopt;
  return rp;
}

StrokeStyle stroke_style(const scene::Stroke& st) {
  StrokeStyle s;
  s.width = static_cast<float>(st.width);
  s.miter_limit = 4;
  s.cap = st.cap;
  s.join = st.join;
  if (st.dash && scene::dash_usable(*st.dash)) s.dash = *st.dash;
  return s;
}

PreparedPath::~PreparedPath() = default;

void PreparedPath::drop_shared_joins() { joins.reset(); }

std::unique_ptr<PreparedPath> PreparedPath::make(const scene::Path& path, const Transform& m, bool fill,
                                                 const StrokeStyle* stroke, std::uint32_t width,
                                                 std::uint32_t band_rows, std::uint32_t n_bands) {
  const auto rp = RasterPath::from(path);
  if (!rp) return nullptr;
  const agg::trans_affine tm = to_agg(m);
  if (!device_bounds_finite(*rp, tm)) return nullptr;
  auto out = std::make_unique<PreparedPath>();
  out->approx_scale = scale_of(tm);
  // Reach of the stroke beyond its centre line, in device pixels: half the
  // width, times the miter limit for miter joins (square caps and round joins
  // stay within 1.5 half-widths), plus room for anti-aliasing.
  const bool stroked = stroke && std::isfinite(stroke->width);  // NaN would reach the scan converter
  if (stroked) {
    const double norm = std::sqrt(tm.sx * tm.sx + tm.shx * tm.shx + tm.shy * tm.shy + tm.sy * tm.sy);
    const double half = std::fabs(stroke->width) * 0.5 * norm;
    const double factor = stroke->join == scene::LineJoin::Miter ? std::max(1.5, double(stroke->miter_limit)) : 1.5;
    out->reach = half * factor + 2.0;
    if (!std::isfinite(out->reach)) out->reach = 1e300;
  }
  const double margin = std::max(out->reach, 2.0);
  const View view{-margin, -margin, width + margin, static_cast<double>(band_rows) * n_bands + margin};
  Flat flat = flatten(*rp, out->approx_scale, narrowed(m), view);
  if (stroked) {
    // Patterns so fine that they would cut the path into more dashes than this
    // are far below a device pixel over any visible stretch; they stroke solid
    // rather than exhaust memory.
    constexpr double kMaxDashes = 5e6;
    const bool dash = !stroke->dash.empty() && dash_count(flat, stroke->dash) <= kMaxDashes;
    CapDots dots;
    dots.on = stroke->cap != scene::LineCap::Butt;
    dots.len = 1e-3 / out->approx_scale;  // a thousandth of a device pixel
    out->stroke = std::make_unique<Flat>(dash ? dashed(flat, stroke->dash, dots) : with_cap_dots(flat, dots));
    const Flat& st = *out->stroke;
    out->stroke_ydev.resize(st.pts.size() / 2);
    for (std::size_t i = 0; i < out->stroke_ydev.size(); ++i)
      out->stroke_ydev[i] = static_cast<float>(tm.shy * st.pts[2 * i] + tm.sy * st.pts[2 * i + 1] + tm.ty);
    for (std::size_t i = 0; i < st.subs.size(); ++i)
      if (st.subs[i].count == 1) out->lone_points.push_back(i);
    bucket_segments(*out, st, out->reach, band_rows, n_bands);
    if (n_bands > 1) out->joins = shared_joins(*out, *stroke);
  }
  if (fill) out->fill = std::make_unique<Flat>(std::move(flat));
  return out;
}

void fill_path(const Target& t, const PreparedPath& p, scene::Color c, scene::FillRule rule, const Transform& m,
               const std::uint8_t* mask) {
  if (!p.fill) return;
  for (const Tile& tile : tiles_of(t)) {
    const agg::trans_affine tm = shifted(to_agg(m), tile);
    const auto grid = dense_grid(tile, estimate_cells(*p.fill, tm, 0, tile.height, 1));
    FlatSource src(*p.fill);
    agg::trans_affine mt = tm;  // the adaptor wants a mutable reference
    agg::conv_transform<FlatSource> tr(src, mt);
    scan(tile, rule_of(rule), tr, grid, p.fill->pts.size() / 2, [&](auto& ras) { render(ras, t, tile, c, mask); });
  }
}

void stroke_path(const Target& t, const PreparedPath& p, scene::Color c, const StrokeStyle& s, const Transform& m,
                 const std::uint8_t* mask) {
  if (!p.stroke) return;
  agg::trans_affine tm = to_agg(m);
  const std::size_t band = p.band_rows ? t.row0 / p.band_rows : 0;
  if (band >= p.buckets.size()) return;
  if (!t_scratch) t_scratch = std::make_unique<BandScratch>();
  BandScratch& scratch = *t_scratch;
  Flat& piece = scratch.piece;
  Flat& rest = scratch.rest;
  Outline& outline = scratch.outline;
  piece_for_band(p, band, piece, scratch.first_of);
  rest.clear();
  outline.clear();
  if (piece.subs.empty()) return;
  const bool shared = p.joins && same_style(p.joins->style, s);
  if (shared) outline_from_joins(piece, scratch.first_of, *p.joins, s, p.approx_scale, outline, rest);
  FlatSource src(shared ? rest : piece);
  agg::conv_stroke<FlatSource> stroke(src);
  configure_stroker(stroke, s, p.approx_scale);
  Chain<Outline, agg::conv_stroke<FlatSource>> both(outline, stroke);
  for (const Tile& tile : tiles_of(t)) {
    agg::trans_affine tile_m = shifted(tm, tile);
    const auto grid = dense_grid(tile, estimate_cells(piece, tile_m, p.reach, tile.height, 2));
    agg::conv_transform<Chain<Outline, agg::conv_stroke<FlatSource>>> tr(both, tile_m);
    scan(tile, agg::fill_non_zero, tr, grid, piece.pts.size() / 2, [&](auto& ras) { render(ras, t, tile, c, mask); });
  }
  done_with_scratch();
}

bool fill_mask(const Target& t, std::uint8_t* mask, const RasterPath& p, scene::FillRule rule, const Transform& m) {
  const agg::trans_affine tm = to_agg(m);
  if (!device_bounds_finite(p, tm)) return false;
  const Flat flat = flatten(p, scale_of(tm), narrowed(m), View{-2.0, -2.0, t.width + 2.0, t.height + 2.0});
  for (const Tile& tile : tiles_of(t)) {
    agg::trans_affine tile_m = shifted(tm, tile);
    const auto grid = dense_grid(tile, estimate_cells(flat, tile_m, 0, tile.height, 1));
    FlatSource src(flat);
    agg::conv_transform<FlatSource> tr(src, tile_m);
    scan(tile, rule_of(rule), tr, grid, flat.pts.size() / 2, [&](auto& ras) {
      agg::rendering_buffer mbuf(mask + tile.x0, tile.width, tile.height, tile.mask_stride);
      agg::pixfmt_gray8 pixf(mbuf);
      agg::renderer_base<agg::pixfmt_gray8> ren(pixf);
      Scanline32<agg::scanline32_u8> sl;
      agg::render_scanlines_aa_solid(ras, sl, ren, agg::gray8(255));
    });
  }
  return true;
}

}  // namespace inkweave::raster
