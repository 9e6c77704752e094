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
#include <agg_math_stroke.h>
#include <agg_curves.h>
#include <agg_pixfmt_gray.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_scanline_u.h>
#include <agg_trans_affine.h>

#include "raster/dense_cells_internal.h"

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

struct SubPath {
  std::size_t begin, count;  // points in Flat::pts (pairs)
  bool closed;
};

// Polylines in local units.
struct Flat {
  std::vector<double> pts;
  std::vector<SubPath> subs;

  void start() { subs.push_back({pts.size() / 2, 0, false}); }
  void clear() {
    pts.clear();
    subs.clear();
  }
  void add(double x, double y) {
    pts.push_back(x);
    pts.push_back(y);
    ++subs.back().count;
  }
};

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

double scale_of(const agg::trans_affine& t) {
  const double s = std::sqrt(std::fabs(t.determinant()));
  return std::isfinite(s) && s > 1e-9 ? s : 1.0;
}

// A device-space rectangle; ink outside it cannot reach the pixels painted.
struct View {
  double x0, y0, x1, y1;
};

// Flattens one cubic (control points in local units) into f, without its start
// point. Pieces whose control hull lies outside the view become straight chords:
// the curve and its chord both stay inside that hull, so nothing visible
// changes, while a huge arc (a clip circle of astronomic radius, say) no longer
// asks for billions of segments. Visible pieces are halved until they are about
// the size of the view, then flattened with the usual tolerance.
void add_cubic(Flat& f, std::array<double, 8> c, double approx_scale, const agg::trans_affine& m, const View& v) {
  const double span = 4 * std::max(v.x1 - v.x0, v.y1 - v.y0) + 64;
  struct Piece {
    std::array<double, 8> c;
    int depth;
  };
  std::vector<Piece> todo{{c, 0}};
  while (!todo.empty()) {
    const Piece pc = todo.back();
    todo.pop_back();
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (int k = 0; k < 4; ++k) {
      double x = pc.c[2 * k], y = pc.c[2 * k + 1];
      m.transform(&x, &y);
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
    if (x1 < v.x0 || x0 > v.x1 || y1 < v.y0 || y0 > v.y1) {
      f.add(pc.c[6], pc.c[7]);
      continue;
    }
    if (std::max(x1 - x0, y1 - y0) > span && pc.depth < 64) {
      // de Casteljau at t = 1/2; the second half goes on the stack first.
      const auto& p = pc.c;
      std::array<double, 8> a, b;
      for (int k = 0; k < 2; ++k) {
        const double p01 = (p[k] + p[2 + k]) / 2, p12 = (p[2 + k] + p[4 + k]) / 2, p23 = (p[4 + k] + p[6 + k]) / 2;
        const double p012 = (p01 + p12) / 2, p123 = (p12 + p23) / 2, mid = (p012 + p123) / 2;
        a[k] = p[k], a[2 + k] = p01, a[4 + k] = p012, a[6 + k] = mid;
        b[k] = mid, b[2 + k] = p123, b[4 + k] = p23, b[6 + k] = p[6 + k];
      }
      todo.push_back({b, pc.depth + 1});
      todo.push_back({a, pc.depth + 1});
      continue;
    }
    agg::curve4_div curve;
    curve.approximation_scale(approx_scale);
    curve.init(pc.c[0], pc.c[1], pc.c[2], pc.c[3], pc.c[4], pc.c[5], pc.c[6], pc.c[7]);
    double x, y;
    curve.rewind(0);
    curve.vertex(&x, &y);  // the start point, already present
    while (!agg::is_stop(curve.vertex(&x, &y))) f.add(x, y);
  }
}

// m maps local units to device pixels; v is the device area that matters.
Flat flatten(const RasterPath& p, double approx_scale, const agg::trans_affine& m, const View& v) {
  Flat f;
  const float* xy = p.xy.data();
  double cx = 0, cy = 0;      // current point
  double sx = 0, sy = 0;      // start of the current subpath
  bool open = false;
  auto ensure_open = [&] {
    if (!open) {
      f.start();
      f.add(cx, cy);
      sx = cx;
      sy = cy;
      open = true;
    }
  };
  for (const RasterPath::Cmd cmd : p.cmds) {
    switch (cmd) {
      case RasterPath::Move:
        cx = *xy++;
        cy = *xy++;
        // A MoveTo right after a MoveTo replaces it.
        if (open && f.subs.back().count == 1) {
          f.pts.resize(f.pts.size() - 2);
          f.subs.pop_back();
        }
        f.start();
        f.add(cx, cy);
        sx = cx;
        sy = cy;
        open = true;
        break;
      case RasterPath::Line:
        ensure_open();
        cx = *xy++;
        cy = *xy++;
        f.add(cx, cy);
        break;
      case RasterPath::Quad: {
        ensure_open();
        // Elevate to a cubic: exact, and one subdivision routine serves both.
        const double qx = xy[0], qy = xy[1], ex = xy[2], ey = xy[3];
        add_cubic(f, {cx, cy, cx + 2.0 / 3 * (qx - cx), cy + 2.0 / 3 * (qy - cy), ex + 2.0 / 3 * (qx - ex),
                      ey + 2.0 / 3 * (qy - ey), ex, ey},
                  approx_scale, m, v);
        cx = ex;
        cy = ey;
        xy += 4;
        break;
      }
      case RasterPath::Cubic: {
        ensure_open();
        add_cubic(f, {cx, cy, xy[0], xy[1], xy[2], xy[3], xy[4], xy[5]}, approx_scale, m, v);
        cx = xy[4];
        cy = xy[5];
        xy += 6;
        break;
      }
      case RasterPath::Close:
        if (open) {
          f.subs.back().closed = true;
          open = false;
          cx = sx;
          cy = sy;
        }
        break;
    }
  }
  return f;
}

// The number of dashes a pattern would cut a Flat into.
double dash_count(const Flat& in, const std::vector<float>& dash) {
  double length = 0, period = 0;
  for (const SubPath& s : in.subs)
    for (std::size_t i = 1; i < s.count + (s.closed ? 1 : 0); ++i) {
      const std::size_t a = s.begin + i - 1, b = s.begin + i % s.count;
      length += std::hypot(in.pts[2 * b] - in.pts[2 * a], in.pts[2 * b + 1] - in.pts[2 * a + 1]);
    }
  for (float d : dash) period += d;
  return length / period * (dash.size() / 2.0);
}

// Zero-length strokes. The stroker drops a subpath whose points all coincide,
// and with it the caps that SVG and PDF viewers draw there: a disc for round
// caps, a square for square caps, oriented along the segment the point lies on
// or, where there is none, along the local axes. Such a point becomes a
// segment far shorter than a device pixel in that direction, which the stroker
// caps like any other; its ink is then the cap shape, culled per band and
// wound like the rest of the stroke, so overlaps with it are not painted twice.
struct CapDots {
  bool on = false;    // round or square caps
  double len = 0;     // the segment's length in local units
};

void add_cap_dot(Flat& out, double x, double y, double ux, double uy, const CapDots& dots) {
  // Long enough for the stroker (it merges points closer than 1e-14) and for
  // the coordinates to differ in double precision.
  const double h = std::max({dots.len, (std::fabs(x) + std::fabs(y)) * 1e-12, 1e-12}) / 2;
  out.start();
  out.add(x - ux * h, y - uy * h);
  out.add(x + ux * h, y + uy * h);
}

// A subpath of one repeated point that still counts as a stroke: at least two
// points, or a single closed one (a lone MoveTo draws nothing).
bool is_zero_length(const Flat& f, const SubPath& s) {
  if (s.count == 0 || (s.count == 1 && !s.closed)) return false;
  const double x = f.pts[2 * s.begin], y = f.pts[2 * s.begin + 1];
  for (std::size_t i = 1; i < s.count; ++i)
    if (f.pts[2 * (s.begin + i)] != x || f.pts[2 * (s.begin + i) + 1] != y) return false;
  return true;
}

// The stroke of an undashed Flat: zero-length subpaths become cap dots.
Flat with_cap_dots(const Flat& in, const CapDots& dots) {
  if (!dots.on) return in;
  Flat out;
  out.pts.reserve(in.pts.size());
  out.subs.reserve(in.subs.size());
  for (const SubPath& s : in.subs) {
    if (dots.on && is_zero_length(in, s)) {
      add_cap_dot(out, in.pts[2 * s.begin], in.pts[2 * s.begin + 1], 1, 0, dots);
      continue;
    }
    out.subs.push_back({out.pts.size() / 2, s.count, s.closed});
    out.pts.insert(out.pts.end(), in.pts.begin() + 2 * s.begin, in.pts.begin() + 2 * (s.begin + s.count));
  }
  return out;
}

// Dashes a Flat in local units into open pieces; the pattern restarts at phase
// 0 on every subpath and a dash running over a vertex keeps that vertex, so its
// join survives. Our own loop rather than the library's dasher, which keeps
// only the first 16 on/off pairs of a pattern and silently drops the rest.
// Dashes of length zero (a 0 in the pattern, the dotted-line idiom) and
// zero-length subpaths become cap dots.
Flat dashed(const Flat& in, const std::vector<float>& dash, const CapDots& dots) {
  Flat out;
  for (const SubPath& s : in.subs) {
    if (dots.on && is_zero_length(in, s)) {
      add_cap_dot(out, in.pts[2 * s.begin], in.pts[2 * s.begin + 1], 1, 0, dots);
      continue;
    }
    const std::size_t nseg = s.count < 2 ? 0 : (s.closed ? s.count : s.count - 1);
    std::size_t di = 0;
    double left = dash[0];
    bool drawing = false;  // an "on" piece is open in out
    for (std::size_t i = 0; i < nseg; ++i) {
      const std::size_t a = 2 * (s.begin + i), b = 2 * (s.begin + (i + 1) % s.count);
      const double ax = in.pts[a], ay = in.pts[a + 1], dx = in.pts[b] - ax, dy = in.pts[b + 1] - ay;
      const double len = std::hypot(dx, dy);
      if (!(len > 0)) continue;
      double pos = 0;
      for (;;) {
        const double step = std::min(left, len - pos);
        if (di % 2 == 0 && !drawing && !(left > 0)) {
          // A dash of length zero: only its cap shows.
          if (dots.on) add_cap_dot(out, ax + dx * (pos / len), ay + dy * (pos / len), dx / len, dy / len, dots);
        } else if (di % 2 == 0) {
          if (!drawing) {
            out.start();
            out.add(ax + dx * (pos / len), ay + dy * (pos / len));
            drawing = true;
          }
          out.add(ax + dx * ((pos + step) / len), ay + dy * ((pos + step) / len));
        }
        pos += step;
        left -= step;
        if (left <= 0) {
          di = (di + 1) % dash.size();
          left = dash[di];
          drawing = false;
        }
        if (pos >= len) break;
      }
    }
  }
  return out;
}

// Assigns every stroke segment to the bands its ink may reach: the bands its
// device y-extent, widened by the stroke's reach, overlaps, together with those
// of its two neighbours, so the pieces keep the joins next to a cut. Buckets are
// filled in segment order, so each stays sorted.
void bucket_segments(PreparedPath& pp, const Flat& st, double reach, std::uint32_t band_rows,
                     std::uint32_t n_bands) {
  pp.band_rows = band_rows;
  pp.buckets.assign(n_bands, {});
  pp.seg_base.clear();
  const std::vector<float>& y = pp.stroke_ydev;
  const double last = static_cast<double>(n_bands) * band_rows;
  auto band_range = [&](std::size_t a, std::size_t b, long& lo, long& hi) {
    const double y0 = std::min(y[a], y[b]) - reach, y1 = std::max(y[a], y[b]) + reach;
    if (!(y1 >= 0) || !(y0 < last)) {  // misses the raster (or is NaN)
      lo = 1;
      hi = 0;
      return;
    }
    lo = static_cast<long>(std::max(0.0, std::floor(y0 / band_rows)));
    hi = static_cast<long>(std::min(static_cast<double>(n_bands - 1), std::floor(y1 / band_rows)));
  };
  std::uint32_t base = 0;
  std::vector<long> lo, hi;
  for (const SubPath& s : st.subs) {
    pp.seg_base.push_back(base);
    const std::size_t nseg = s.count < 2 ? 0 : (s.closed ? s.count : s.count - 1);
    lo.resize(nseg);
    hi.resize(nseg);
    for (std::size_t i = 0; i < nseg; ++i)
      band_range(s.begin + i, s.begin + (i + 1) % s.count, lo[i], hi[i]);
    for (std::size_t i = 0; i < nseg; ++i) {
      long l = lo[i], h = hi[i];
      auto widen = [&](std::size_t j) {
        if (lo[j] > hi[j]) return;
        if (l > h) {
          l = lo[j];
          h = hi[j];
        } else {
          l = std::min(l, lo[j]);
          h = std::max(h, hi[j]);
        }
      };
      if (i > 0 || s.closed) widen((i + nseg - 1) % nseg);
      if (i + 1 < nseg || s.closed) widen((i + 1) % nseg);
      for (long b = l; b <= h; ++b) pp.buckets[b].push_back(base + static_cast<std::uint32_t>(i));
    }
    base += static_cast<std::uint32_t>(nseg);
  }
}

// The part of the stroke that can reach one band, as open runs of segments
// (or whole rings when a closed subpath is needed entirely). first_of gets,
// per subpath of the piece, the index in the stroke of its first point when it
// is a run of an open subpath, and -1 otherwise.
void piece_for_band(const PreparedPath& pp, std::size_t band, Flat& out, std::vector<std::int64_t>& first_of) {
  const Flat& st = *pp.stroke;
  out.clear();
  first_of.clear();
  auto copy_point = [&](const SubPath& s, std::size_t i) {
    const std::size_t k = (s.begin + i % s.count) * 2;
    out.add(st.pts[k], st.pts[k + 1]);
  };
  // Lone points: the stroker may cap them.
  for (std::size_t si : pp.lone_points) {
    const SubPath& s = st.subs[si];
    const double y = pp.stroke_ydev[s.begin];
    if (y >= static_cast<double>(band) * pp.band_rows - pp.reach &&
        y <= static_cast<double>(band + 1) * pp.band_rows + pp.reach) {
      out.start();
      copy_point(s, 0);
      out.subs.back().closed = s.closed;
      first_of.push_back(-1);
    }
  }
  const std::vector<std::uint32_t>& ids = pp.buckets[band];
  std::size_t k = 0;
  while (k < ids.size()) {
    // The subpath holding ids[k]: the last base not above it.
    const std::size_t si =
        static_cast<std::size_t>(std::upper_bound(pp.seg_base.begin(), pp.seg_base.end(), ids[k]) -
                                 pp.seg_base.begin()) - 1;
    const SubPath& s = st.subs[si];
    const std::uint32_t base = pp.seg_base[si];
    const std::size_t nseg = s.closed ? s.count : s.count - 1;
    std::size_t end = k;
    while (end < ids.size() && ids[end] < base + nseg) ++end;
    const std::size_t n = end - k;
    if (s.closed && n == nseg) {
      out.start();
      for (std::size_t i = 0; i < s.count; ++i) copy_point(s, i);
      out.subs.back().closed = true;
      first_of.push_back(-1);
      k = end;
      continue;
    }
    // Runs of consecutive segments; on a ring, a run through the last segment
    // continues into one that starts at segment 0.
    std::size_t first = k;
    if (s.closed && ids[k] == base && ids[end - 1] == base + nseg - 1) {
      first = k + 1;
      while (first < end && ids[first] == ids[first - 1] + 1) ++first;
    }
    bool open = false;
    std::uint32_t prev = 0;
    for (std::size_t m = 0; m < n; ++m) {
      const std::size_t idx = k + (first - k + m) % n;
      const std::uint32_t seg = ids[idx] - base;
      const bool continues = open && (seg == prev + 1 || (s.closed && prev == nseg - 1 && seg == 0));
      if (!continues) {
        out.start();
        copy_point(s, seg);
        first_of.push_back(s.closed ? -1 : static_cast<std::int64_t>(s.begin + seg));
      }
      copy_point(s, seg + 1);
      open = true;
      prev = seg;
    }
    k = end;
  }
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
// used to compute the same joins again (a noisy line: four to five times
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
    const double w = std::fabs(style.width) * 0.5, scale = std::fabs(style.width) * pp.approx_scale > 1e6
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
  if (b.piece.pts.capacity() > kKeepCoords || b.rest.pts.capacity() > kKeepCoords ||
      b.outline.capacity() > kKeepCoords)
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
      for (std::size_t i = 0; i < sp.count; ++i) rest.add(piece.pts[2 * (sp.begin + i)], piece.pts[2 * (sp.begin + i) + 1]);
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
    outline.add(unsigned{agg::path_cmd_end_poly} | unsigned{agg::path_flags_close} | unsigned{agg::path_flags_cw}, 0, 0);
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
  if (mode == CellStore::Classic || tile.width > detail::DenseCells::kMaxWidth || !(e.x0 <= e.x1) ||
      !(e.y0 <= e.y1))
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
void scan(const Tile& tile, agg::filling_rule_e rule, Source& src, const std::optional<Grid>& grid,
          std::size_t points, Paint&& paint) {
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
  if (st.dash && st.dash->size() >= 2 && st.dash->size() % 2 == 0) {
    double sum = 0;
    bool ok = true;
    for (float d : *st.dash) {
      if (!(d >= 0)) ok = false;
      sum += d;
    }
    if (ok && std::isfinite(sum) && sum > 0) s.dash = *st.dash;
  }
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
  Flat flat = flatten(*rp, out->approx_scale, tm, view);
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
    scan(tile, agg::fill_non_zero, tr, grid, piece.pts.size() / 2,
         [&](auto& ras) { render(ras, t, tile, c, mask); });
  }
  done_with_scratch();
}

bool fill_mask(const Target& t, std::uint8_t* mask, const RasterPath& p, scene::FillRule rule, const Transform& m) {
  const agg::trans_affine tm = to_agg(m);
  if (!device_bounds_finite(p, tm)) return false;
  const Flat flat = flatten(p, scale_of(tm), tm, View{-2.0, -2.0, t.width + 2.0, t.height + 2.0});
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
