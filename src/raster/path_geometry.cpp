// Path geometry for the rasteriser: flattening curves, dashing, the caps of
// zero-length strokes and cutting a stroke into the pieces each band needs.
// Only arithmetic on polylines happens here (curves are subdivided with the
// library's own curve arithmetic, so flattening matches what it would do);
// everything that touches the scan converter lives in rasterizer.cpp.
#include "raster/path_geometry_internal.h"

#include <agg_curves.h>

#include <algorithm>
#include <cmath>

namespace inkweave::raster {
namespace {

// Flattens one cubic (control points in local units) into f, without its start
// point. Pieces whose control hull lies outside the view become straight chords:
// the curve and its chord both stay inside that hull, so nothing visible
// changes, while a huge arc (a clip circle of astronomic radius, say) no longer
// asks for billions of segments. Visible pieces are halved until they are about
// the size of the view, then flattened with the usual tolerance.
void add_cubic(Flat& f, std::array<double, 8> c, double approx_scale, const Transform& m, const View& v) {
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
      const double px = pc.c[2 * k], py = pc.c[2 * k + 1];
      const double x = px * m.a + py * m.c + m.e, y = px * m.b + py * m.d + m.f;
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

// Zero-length strokes. The stroker drops a subpath whose points all coincide,
// and with it the caps that SVG and PDF viewers draw there: a disc for round
// caps, a square for square caps, oriented along the segment the point lies on
// or, where there is none, along the local axes. Such a point becomes a
// segment far shorter than a device pixel in that direction, which the stroker
// caps like any other; its ink is then the cap shape, culled per band and
// wound like the rest of the stroke, so overlaps with it are not painted twice.
void add_cap_dot(Flat& out, double x, double y, double ux, double uy, const CapDots& dots) {
  // Long enough for the stroker (it merges points closer than 1e-14) and for
  // the coordinates to differ in double precision.
  const double h = std::max({dots.len, (std::fabs(x) + std::fabs(y)) * 1e-12, 1e-12}) / 2;
  out.start();
  out.add(x - ux * h, y - uy * h);
  out.add(x + ux * h, y + uy * h);
}

}  // namespace

// m maps local units to device pixels; v is the device area that matters.
Flat flatten(const RasterPath& p, double approx_scale, const Transform& m, const View& v) {
  Flat f;
  const float* xy = p.xy.data();
  double cx = 0, cy = 0;  // current point
  double sx = 0, sy = 0;  // start of the current subpath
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
        add_cubic(f,
                  {cx, cy, cx + 2.0 / 3 * (qx - cx), cy + 2.0 / 3 * (qy - cy), ex + 2.0 / 3 * (qx - ex),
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
void bucket_segments(PreparedPath& pp, const Flat& st, double reach, std::uint32_t band_rows, std::uint32_t n_bands) {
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
    for (std::size_t i = 0; i < nseg; ++i) band_range(s.begin + i, s.begin + (i + 1) % s.count, lo[i], hi[i]);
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
    const std::size_t si = static_cast<std::size_t>(std::upper_bound(pp.seg_base.begin(), pp.seg_base.end(), ids[k]) -
                                                    pp.seg_base.begin()) -
                           1;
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

}  // namespace inkweave::raster
