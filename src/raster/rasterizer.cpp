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
// uncut stroke. Geometry is clipped against the whole raster, never the band.
//
// The library's cell store silently drops coverage once it holds more than its
// block limit; the limit here is raised far beyond any path we can hold in memory.
#include "raster/rasterizer.h"

#include <algorithm>
#include <cmath>

#include <agg_alpha_mask_u8.h>
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_curves.h>
#include <agg_pixfmt_gray.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_scanline_u.h>
#include <agg_trans_affine.h>

namespace inkweave::raster {
namespace {

constexpr unsigned kCellBlockLimit = 1u << 22;

using Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>;

struct SubPath {
  std::size_t begin, count;  // points in Flat::pts (pairs)
  bool closed;
};

// Polylines in local units.
struct Flat {
  std::vector<double> pts;
  std::vector<SubPath> subs;

  void start() { subs.push_back({pts.size() / 2, 0, false}); }
  void add(double x, double y) {
    pts.push_back(x);
    pts.push_back(y);
    ++subs.back().count;
  }
};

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
      if (close) return unsigned{agg::path_cmd_end_poly} | unsigned{agg::path_flags_close};
    }
    return agg::path_cmd_stop;
  }

 private:
  const Flat& f_;
  std::size_t sub_ = 0, i_ = 0;
};

agg::trans_affine to_agg(const Affine& m) {
  // The rasteriser takes the transform as 32-bit floats.
  return agg::trans_affine(static_cast<float>(m.sx), static_cast<float>(m.ky), static_cast<float>(m.kx),
                           static_cast<float>(m.sy), static_cast<float>(m.tx), static_cast<float>(m.ty));
}

double scale_of(const agg::trans_affine& t) {
  const double s = std::sqrt(std::fabs(t.determinant()));
  return std::isfinite(s) && s > 1e-9 ? s : 1.0;
}

Flat flatten(const RasterPath& p, double approx_scale) {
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
        agg::curve3_div c;
        c.approximation_scale(approx_scale);
        c.init(cx, cy, xy[0], xy[1], xy[2], xy[3]);
        double x, y;
        c.rewind(0);
        c.vertex(&x, &y);  // the start point, already present
        while (!agg::is_stop(c.vertex(&x, &y))) f.add(x, y);
        cx = xy[2];
        cy = xy[3];
        xy += 4;
        break;
      }
      case RasterPath::Cubic: {
        ensure_open();
        agg::curve4_div c;
        c.approximation_scale(approx_scale);
        c.init(cx, cy, xy[0], xy[1], xy[2], xy[3], xy[4], xy[5]);
        double x, y;
        c.rewind(0);
        c.vertex(&x, &y);
        while (!agg::is_stop(c.vertex(&x, &y))) f.add(x, y);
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

// Dashes a Flat in local units into open pieces.
Flat dashed(const Flat& in, const std::vector<float>& dash) {
  FlatSource src(in);
  agg::conv_dash<FlatSource> d(src);
  for (std::size_t i = 0; i + 1 < dash.size(); i += 2) d.add_dash(dash[i], dash[i + 1]);
  d.dash_start(0);
  Flat out;
  double x, y;
  d.rewind(0);
  for (unsigned cmd; !agg::is_stop(cmd = d.vertex(&x, &y));) {
    if (agg::is_move_to(cmd)) {
      out.start();
      out.add(x, y);
    } else if (agg::is_vertex(cmd) && !out.subs.empty()) {
      out.add(x, y);
    }
  }
  return out;
}

// Keeps the runs of segments whose device y-extent meets [ylo, yhi].
Flat culled(const Flat& in, const agg::trans_affine& m, double ylo, double yhi) {
  Flat out;
  std::vector<double> ydev;
  std::vector<char> keep, emit;
  for (const SubPath& s : in.subs) {
    if (s.count == 0) continue;
    ydev.resize(s.count);
    for (std::size_t i = 0; i < s.count; ++i) {
      const double x = in.pts[(s.begin + i) * 2], y = in.pts[(s.begin + i) * 2 + 1];
      ydev[i] = m.shy * x + m.sy * y + m.ty;
    }
    if (s.count == 1) {  // a lone point: the stroker may cap it
      if (ydev[0] >= ylo && ydev[0] <= yhi) {
        out.start();
        out.add(in.pts[s.begin * 2], in.pts[s.begin * 2 + 1]);
        out.subs.back().closed = s.closed;
      }
      continue;
    }
    const std::size_t nseg = s.closed ? s.count : s.count - 1;
    keep.assign(nseg, 0);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < nseg; ++i) {
      const double a = ydev[i], b = ydev[(i + 1) % s.count];
      keep[i] = std::max(a, b) >= ylo && std::min(a, b) <= yhi;
      kept += keep[i];
    }
    if (kept == 0) continue;
    auto copy_point = [&](std::size_t i) {
      const std::size_t k = (s.begin + i % s.count) * 2;
      out.add(in.pts[k], in.pts[k + 1]);
    };
    if (kept == nseg) {
      out.start();
      for (std::size_t i = 0; i < s.count; ++i) copy_point(i);
      out.subs.back().closed = s.closed;
      continue;
    }
    // Widen each run by one segment on either side, so the pieces keep the
    // joins of their neighbours.
    emit.assign(nseg, 0);
    for (std::size_t i = 0; i < nseg; ++i) {
      if (!keep[i]) continue;
      emit[i] = 1;
      if (i > 0 || s.closed) emit[(i + nseg - 1) % nseg] = 1;
      if (i + 1 < nseg || s.closed) emit[(i + 1) % nseg] = 1;
    }
    // For a closed subpath start just after a gap so a run may wrap around.
    std::size_t first = 0;
    if (s.closed) {
      std::size_t gap = nseg;
      for (std::size_t i = 0; i < nseg; ++i)
        if (!emit[i]) {
          gap = i;
          break;
        }
      if (gap == nseg) {  // every segment is needed: keep the ring whole
        out.start();
        for (std::size_t i = 0; i < s.count; ++i) copy_point(i);
        out.subs.back().closed = true;
        continue;
      }
      first = gap + 1;
    }
    bool in_run = false;
    for (std::size_t k = 0; k < nseg; ++k) {
      const std::size_t i = (first + k) % nseg;
      if (emit[i]) {
        if (!in_run) {
          out.start();
          copy_point(i);
          in_run = true;
        }
        copy_point(i + 1);
      } else {
        in_run = false;
      }
    }
  }
  return out;
}

struct Buffers {
  agg::rendering_buffer rbuf;
  agg::pixfmt_rgba32_pre pixf;
  agg::renderer_base<agg::pixfmt_rgba32_pre> ren;
  explicit Buffers(const Target& t)
      : rbuf(t.pixels, t.width, t.height, static_cast<int>(t.width) * 4), pixf(rbuf), ren(pixf) {}
};

void setup_rasterizer(Rasterizer& ras, const Target& t, agg::filling_rule_e rule) {
  const double full = t.full_height ? t.full_height : t.height;
  ras.clip_box(0, -static_cast<double>(t.row0), t.width, full - t.row0);
  ras.filling_rule(rule);
}

void render(Rasterizer& ras, const Target& t, scene::Color c, const std::uint8_t* mask) {
  Buffers b(t);
  agg::rgba8 colour(c.r, c.g, c.b, c.a);
  colour.premultiply();
  if (mask) {
    agg::rendering_buffer mbuf(const_cast<std::uint8_t*>(mask), t.width, t.height, static_cast<int>(t.width));
    agg::alpha_mask_gray8 am(mbuf);
    agg::scanline_u8_am<agg::alpha_mask_gray8> sl(am);
    agg::render_scanlines_aa_solid(ras, sl, b.ren, colour);
  } else {
    agg::scanline_u8 sl;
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

void rasterize_fill(Rasterizer& ras, const RasterPath& p, const agg::trans_affine& m) {
  const Flat flat = flatten(p, scale_of(m));
  FlatSource src(flat);
  agg::trans_affine mt = m;  // the adaptor wants a mutable reference
  agg::conv_transform<FlatSource> tr(src, mt);
  ras.add_path(tr);
}

}  // namespace

bool Affine::finite() const {
  return std::isfinite(sx) && std::isfinite(ky) && std::isfinite(kx) && std::isfinite(sy) && std::isfinite(tx) &&
         std::isfinite(ty);
}

std::optional<RasterPath> RasterPath::from(const scene::Path& path) {
  RasterPath rp;
  rp.cmds.reserve(path.size());
  rp.xy.reserve(path.size() * 2);
  std::size_t points = 0;
  bool bounded = false;
  bool last_was_close = true;  // nothing open yet
  auto point = [&](const scene::Point& q) {
    const float x = static_cast<float>(q.x), y = static_cast<float>(q.y);
    rp.xy.push_back(x);
    rp.xy.push_back(y);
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
    switch (c.verb) {
      case scene::Verb::MoveTo:
        rp.cmds.push_back(Move);
        point(c.p[0]);
        last_was_close = false;
        break;
      case scene::Verb::LineTo:
        rp.cmds.push_back(Line);
        point(c.p[0]);
        last_was_close = false;
        break;
      case scene::Verb::QuadTo:
        rp.cmds.push_back(Quad);
        point(c.p[0]);
        point(c.p[1]);
        rp.has_curves = true;
        last_was_close = false;
        break;
      case scene::Verb::CubicTo:
        rp.cmds.push_back(Cubic);
        point(c.p[0]);
        point(c.p[1]);
        point(c.p[2]);
        rp.has_curves = true;
        last_was_close = false;
        break;
      case scene::Verb::Close:
        if (!last_was_close) rp.cmds.push_back(Close);
        last_was_close = true;
        break;
    }
  }
  if (points < 2) return std::nullopt;
  if (!std::isfinite(rp.x0) || !std::isfinite(rp.x1) || !std::isfinite(rp.y0) || !std::isfinite(rp.y1))
    return std::nullopt;
  return rp;
}

void fill_path(const Target& t, const RasterPath& p, scene::Color c, scene::FillRule rule, const Affine& m,
               const std::uint8_t* mask) {
  const agg::trans_affine tm = to_agg(m);
  if (!device_bounds_finite(p, tm)) return;
  Rasterizer ras(kCellBlockLimit);
  setup_rasterizer(ras, t, rule_of(rule));
  rasterize_fill(ras, p, tm);
  render(ras, t, c, mask);
}

void stroke_path(const Target& t, const RasterPath& p, scene::Color c, const StrokeStyle& s, const Affine& m,
                 const std::uint8_t* mask) {
  agg::trans_affine tm = to_agg(m);
  // A non-finite width would put NaN coordinates into the scan converter.
  if (!std::isfinite(s.width) || !device_bounds_finite(p, tm)) return;
  const double scale = scale_of(tm);
  Flat flat = flatten(p, scale);
  if (!s.dash.empty()) flat = dashed(flat, s.dash);

  // Reach of the stroke beyond its centre line, in device pixels.
  const double norm = std::sqrt(tm.sx * tm.sx + tm.shx * tm.shx + tm.shy * tm.shy + tm.sy * tm.sy);
  const double half = std::fabs(s.width) * 0.5 * norm;
  const double reach = half * (s.join == scene::LineJoin::Miter ? std::max(1.5, double(s.miter_limit)) : 1.5) + 2.0;
  if (std::isfinite(reach)) flat = culled(flat, tm, -reach, t.height + reach);
  if (flat.subs.empty()) return;

  FlatSource src(flat);
  agg::conv_stroke<FlatSource> stroke(src);
  stroke.width(s.width);
  stroke.miter_limit(s.miter_limit);
  stroke.approximation_scale(scale);
  stroke.line_cap(s.cap == scene::LineCap::Round    ? agg::round_cap
                  : s.cap == scene::LineCap::Square ? agg::square_cap
                                                    : agg::butt_cap);
  // Revert to bevel past the limit, as PostScript and SVG do.
  stroke.line_join(s.join == scene::LineJoin::Miter   ? agg::miter_join_revert
                   : s.join == scene::LineJoin::Bevel ? agg::bevel_join
                                                      : agg::round_join);
  agg::conv_transform<agg::conv_stroke<FlatSource>> tr(stroke, tm);
  Rasterizer ras(kCellBlockLimit);
  setup_rasterizer(ras, t, agg::fill_non_zero);
  ras.add_path(tr);
  render(ras, t, c, mask);
}

void fill_mask(const Target& t, std::uint8_t* mask, const RasterPath& p, scene::FillRule rule, const Affine& m) {
  const agg::trans_affine tm = to_agg(m);
  if (!device_bounds_finite(p, tm)) return;
  Rasterizer ras(kCellBlockLimit);
  setup_rasterizer(ras, t, rule_of(rule));
  rasterize_fill(ras, p, tm);
  agg::rendering_buffer mbuf(mask, t.width, t.height, static_cast<int>(t.width));
  agg::pixfmt_gray8 pixf(mbuf);
  agg::renderer_base<agg::pixfmt_gray8> ren(pixf);
  agg::scanline_u8 sl;
  agg::render_scanlines_aa_solid(ras, sl, ren, agg::gray8(255));
}

}  // namespace inkweave::raster
