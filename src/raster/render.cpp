// The raster renderer.
//
// Coordinates: the root transform maps points to device pixels (scale, no
// offset, y down). A band is painted with the same transform shifted up by the
// band's first row, so each band holds exactly its rows of the whole picture.
//
// Every reading of the node tree (work estimate, cache build, painting) goes
// through the shared walk, which decides what is drawn and what each group
// contributes, as it does for the vector writers. Each group level that clips
// or fades owns one mask or layer of the pixmap's size while its children
// paint; a guard refuses nestings whose live masks and layers would not fit in
// memory.
//
// Large busy scenes are split into bands of about 32 rows painted in parallel.
// The split depends only on the raster height and the work estimate, never on
// the number of threads, so the bytes are the same on any machine. Images are
// resampled once per render into a shared read-only cache instead of once per band.
#include "raster/render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <new>
#include <tuple>
#include <unordered_map>

#include "base/error.h"
#include "base/format.h"
#include "base/pool.h"
#include "codec/png_writer.h"
#include "raster/composite.h"
#include "raster/glyphs.h"
#include "raster/markers.h"
#include "raster/rasterizer.h"
#include "scene/resample.h"
#include "scene/walk.h"

namespace inkweave::raster {
namespace {

using scene::ImageNode;
using scene::MarkersNode;
using scene::Node;
using scene::PathNode;
using scene::TextNode;

constexpr double kMaxRasterBytes = 4000000000.0;
constexpr double kMaxLiveGroupBytes = 8e9;
constexpr std::uint64_t kMaxImagePixels = 16000000;

using ImageKey = std::tuple<const void*, std::uint32_t, std::uint32_t>;

struct RenderCache {
  std::map<ImageKey, std::shared_ptr<const Pixmap>> images;
  std::unordered_map<const PathNode*, std::unique_ptr<PreparedPath>> paths;
  std::unordered_map<const MarkersNode*, std::unique_ptr<const StampTiles>> stamps;
  std::unordered_map<const MarkersNode*, std::unique_ptr<const StampPlan>> stamp_plans;
};

std::uint64_t sat_mul(double a, double b) { return saturate_u64(a * b); }

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Vertical device extent of the bounding box of every point of a path.
double vertical_extent(const scene::Path& path, const Transform& t) {
  const scene::PathBounds p = scene::path_bounds(path);
  const Box b = t.bounds(p.x0, p.y0, p.x1, p.y1);
  return b.y1 - b.y0;
}

struct DeviceBox {
  double w, h;
};

DeviceBox device_box(double x0, double y0, double x1, double y1, const Transform& t) {
  const Box b = t.bounds(x0, y0, x1, y1);
  return {b.x1 - b.x0, b.y1 - b.y0};
}

// The work of painting each drawn node under its device transform.
struct WorkEstimate : scene::Visitor {
  std::uint64_t total = 0;

  void path(const PathNode& p, const scene::Placement& at) {
    add(sat_mul(static_cast<double>(p.path.size()), std::max(1.0, vertical_extent(p.path, at.ctm))));
  }
  void text(const TextNode& tn, const scene::Placement& at) {
    for (const auto& run : tn.runs)
      add(sat_mul(static_cast<double>(run.glyphs.size()), std::max(1.0, run.size * std::fabs(at.ctm.d))));
  }
  void image(const ImageNode& im, const scene::Placement& at) {
    const DeviceBox b = device_box(im.x0, im.y0, im.x1, im.y1, at.ctm);
    add(saturate_u64(std::max(0.0, b.w * b.h) / 32.0));
  }
  void markers(const MarkersNode& m, const scene::Placement& at) {
    const scene::PathBounds p = scene::path_bounds(m.shape);
    const DeviceBox b = device_box(p.x0, p.y0, p.x1, p.y1, at.ctm);
    add(sat_mul(static_cast<double>(m.positions.size()) * std::max(1.0, b.w), std::max(1.0, b.h)));
  }
  void add(std::uint64_t w) { total = sat_add(total, w); }
};

// The pixel size an image is prepared at before nearest-neighbour drawing.
std::pair<std::uint32_t, std::uint32_t> image_target(const ImageNode& im, const Transform& t) {
  const double dw = im.x1 - im.x0, dh = im.y1 - im.y0;
  const double w = im.image.width, h = im.image.height;
  const double ew = std::hypot(t.a * dw, t.b * dw), eh = std::hypot(t.c * dh, t.d * dh);
  // Enlargements beyond 8 times are left to the nearest-neighbour draw, which
  // keeps pixel blocks sharp; otherwise aim at the device size.
  auto pick = [](double src, double dev) { return src >= dev ? dev : (dev / src > 8 ? src : dev); };
  double tw = pick(w, ew), th = pick(h, eh);
  if (w == 0 || h == 0 || !std::isfinite(tw) || !(tw > 0) || !std::isfinite(th) || !(th > 0))
    return {im.image.width, im.image.height};
  tw = std::max(std::round(tw), 1.0);
  th = std::max(std::round(th), 1.0);
  if (tw * th > static_cast<double>(kMaxImagePixels)) {
    const double f = std::sqrt(kMaxImagePixels / (tw * th));
    tw = std::max(std::round(tw * f), 1.0);
    th = std::max(std::round(th * f), 1.0);
  }
  return {saturate_u32(tw), saturate_u32(th)};
}

// Resamples if needed and premultiplies; null when there is nothing to draw.
std::shared_ptr<const Pixmap> prepare_image(const scene::ImageData& img, std::uint32_t tw, std::uint32_t th) {
  // A buffer that does not hold exactly width x height pixels is not an image
  // of that size, whatever a resampled copy of it might look like.
  if (!img.has_full_buffer() &&
      !(img.field && img.field->values && img.field->values->size() == std::uint64_t{img.width} * img.height))
    return nullptr;
  scene::ImageData chosen = img;
  if (tw != img.width || th != img.height) chosen = scene::resampled_to(img, tw, th);
  if (chosen.width == 0 || chosen.height == 0 || !chosen.has_full_buffer() || chosen.width > 536870911u) return nullptr;
  auto pm = std::make_shared<Pixmap>();
  pm->width = chosen.width;
  pm->height = chosen.height;
  pm->data.assign(chosen.rgba->begin(), chosen.rgba->end());
  std::uint8_t* p = pm->data.data();
  const std::size_t n = pm->data.size() / 4;
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    const unsigned a = p[3];
    if (a == 255) continue;
    p[0] = static_cast<std::uint8_t>((p[0] * a + 127) / 255);
    p[1] = static_cast<std::uint8_t>((p[1] * a + 127) / 255);
    p[2] = static_cast<std::uint8_t>((p[2] * a + 127) / 255);
  }
  return pm;
}

scene::Color to_color(scene::Color c) { return c; }

// t is the node's transform for the whole raster, without any band shift.
// stroked: whether the node's stroke is drawn at all (the shared rule).
std::unique_ptr<PreparedPath> prepare_path(const PathNode& p, const Transform& t, bool stroked, std::uint32_t width,
                                           std::uint32_t band_rows, std::uint32_t n_bands) {
  if (!p.fill && !stroked) return nullptr;
  const StrokeStyle style = stroked ? stroke_style(*p.stroke) : StrokeStyle{};
  return PreparedPath::make(p.path, t, p.fill.has_value(), stroked ? &style : nullptr, width, band_rows, n_bands);
}

void paint_path(const Target& tg, const PathNode& p, const scene::Placement& at, const std::uint8_t* mask,
                const RenderCache* cache) {
  const Transform& t = at.ctm;
  const bool stroked = p.stroke && scene::stroke_drawn(*p.stroke, at.page);
  std::unique_ptr<PreparedPath> own;
  const PreparedPath* pp = nullptr;
  if (cache) {
    if (auto it = cache->paths.find(&p); it != cache->paths.end()) pp = it->second.get();
  } else {
    // Unbanded: the target is the whole raster.
    own = prepare_path(p, t, stroked, tg.width, tg.height, 1);
    pp = own.get();
  }
  if (!pp) return;
  if (p.fill) fill_path(tg, *pp, to_color(*p.fill), p.fill_rule, t, mask);
  if (stroked) stroke_path(tg, *pp, p.stroke->color, stroke_style(*p.stroke), t, mask);
}

// The most memory that clip masks and opacity layers hold at once while one
// target of plane pixels is painted: the deepest chain of clipping or fading
// groups decides it.
struct GroupMemory : scene::Visitor {
  double plane, held = 0, peak = 0;
  std::vector<double> own;
  explicit GroupMemory(double p) : plane(p) {}
  void enter(const scene::GroupEffect& e) {
    own.push_back((e.clip ? plane : 0.0) + (e.faded() ? 4 * plane : 0.0));
    held += own.back();
    peak = std::max(peak, held);
  }
  void leave(const scene::GroupEffect&) {
    held -= own.back();
    own.pop_back();
  }
};

double peak_group_bytes(const std::vector<Node>& root, double plane) {
  GroupMemory m(plane);
  scene::walk(root, Transform{}, m);
  return m.peak;
}

struct CacheBuilder : scene::Visitor {
  RenderCache& cache;
  std::uint32_t width;
  const BandPlan& plan;
  CacheBuilder(RenderCache& c, std::uint32_t w, const BandPlan& p) : cache(c), width(w), plan(p) {}

  void image(const ImageNode& im, const scene::Placement& at) {
    const auto [tw, th] = image_target(im, at.ctm);
    if (auto pm = prepare_image(im.image, tw, th)) cache.images[{im.image.rgba.get(), tw, th}] = std::move(pm);
  }
  void path(const PathNode& p, const scene::Placement& at) {
    const bool stroked = p.stroke && scene::stroke_drawn(*p.stroke, at.page);
    cache.paths[&p] = prepare_path(p, at.ctm, stroked, width, plan.rows_per_band, plan.bands);
  }
  void markers(const MarkersNode& m, const scene::Placement& at) {
    if (m.positions.size() <= kMaxPathMarkers) return;
    if (auto st = build_stamp_tiles(m, at.ctm)) {
      cache.stamp_plans[&m] = plan_stamps(m, at.ctm, *st, width, plan.rows_per_band, plan.bands);
      cache.stamps[&m] = std::move(st);
    }
  }
};

RenderCache build_cache(const scene::Scene& s, const Transform& root, std::uint32_t width, const BandPlan& plan) {
  RenderCache cache;
  CacheBuilder b(cache, width, plan);
  scene::walk(s.root(), root, b);
  return cache;
}

void paint_image(const Target& tg, const ImageNode& im, const Transform& t, const std::uint8_t* mask,
                 const RenderCache* cache) {
  const auto [tw, th] = image_target(im, t);
  std::shared_ptr<const Pixmap> pm;
  if (cache) {
    if (auto it = cache->images.find({im.image.rgba.get(), tw, th}); it != cache->images.end()) pm = it->second;
  }
  if (!pm) pm = prepare_image(im.image, tw, th);
  if (!pm) return;
  const double dw = im.x1 - im.x0, dh = im.y1 - im.y0;
  const Transform m = t.then({dw / pm->width, 0, 0, dh / pm->height, im.x0, im.y0});
  draw_pixmap_nearest(tg, *pm, m, 1.0f, mask);
}

StampSource stamp_source(const MarkersNode& m, const RenderCache* cache) {
  if (!cache) return {};
  const auto it = cache->stamps.find(&m);
  if (it == cache->stamps.end()) return {true, nullptr, nullptr};
  return {true, it->second.get(), cache->stamp_plans.at(&m).get()};
}

// Paints the root nodes into one target (a band or the whole raster). Each
// group that clips or fades gives its children a mask or a layer of the
// target's size, composited when the group ends.
class Painter : public scene::Visitor {
 public:
  Painter(const Target& band, const RenderCache* cache) : cache_(cache), plane_(std::size_t{band.width} * band.height) {
    stack_.push_back({band});
  }

  void path(const PathNode& p, const scene::Placement& at) { paint_path(top().target, p, at, top().mask, cache_); }
  void image(const ImageNode& im, const scene::Placement& at) {
    paint_image(top().target, im, at.ctm, top().mask, cache_);
  }
  void text(const TextNode& tn, const scene::Placement& at) { paint_text(top().target, tn, at.ctm, top().mask); }
  void markers(const MarkersNode& m, const scene::Placement& at) {
    paint_markers(top().target, m, at.ctm, top().mask, stamp_source(m, cache_));
  }

  void enter(const scene::GroupEffect& e) {
    const Frame& f = top();
    Frame child{f.target, f.mask};
    // A clip the rasteriser refuses leaves the group unclipped by it.
    if (e.clip) {
      if (const std::optional<RasterPath> clip = RasterPath::from(e.clip->path)) {
        child.own_mask.assign(plane_, 0);
        if (fill_mask(f.target, child.own_mask.data(), *clip, e.clip->fill_rule, e.inner.ctm)) {
          if (f.mask) multiply_mask(child.own_mask.data(), f.mask, plane_);
          child.mask = child.own_mask.data();
        } else {
          std::vector<std::uint8_t>().swap(child.own_mask);
        }
      }
    }
    if (e.faded()) {
      child.layer.assign(plane_ * 4, 0);
      child.opacity = e.opacity;
      child.parent_pixels = f.target.pixels;
      child.target.pixels = child.layer.data();
    }
    stack_.push_back(std::move(child));
  }

  void leave(const scene::GroupEffect&) {
    Frame& f = top();
    if (!f.layer.empty()) composite_layer(f.parent_pixels, f.layer.data(), plane_, f.opacity);
    stack_.pop_back();
  }

 private:
  struct Frame {
    Target target;                       // where the children paint
    const std::uint8_t* mask = nullptr;  // active for the children
    std::vector<std::uint8_t> own_mask{};
    std::vector<std::uint8_t> layer{};
    float opacity = 1;
    std::uint8_t* parent_pixels = nullptr;
  };
  Frame& top() { return stack_.back(); }

  const RenderCache* cache_;
  std::size_t plane_;
  std::vector<Frame> stack_;
};

void paint_root(const Target& band, const std::vector<Node>& root, const Transform& root_t, const RenderCache* cache) {
  Painter p(band, cache);
  scene::walk(root, root_t, p);
}

}  // namespace

RasterSize raster_size(const scene::Scene& s, double scale) {
  if (!std::isfinite(scale) || !(scale > 0)) scale = 1.0;
  auto side = [scale](double pts) {
    double v = std::round(pts * scale);
    if (!(v >= 1)) v = 1;  // NaN too
    return saturate_u32(v);
  };
  const RasterSize size{side(s.width()), side(s.height())};
  const double bytes = static_cast<double>(size.width) * size.height * 4;
  if (bytes > kMaxRasterBytes)
    throw ValueError("raster would be " + std::to_string(size.width) + " x " + std::to_string(size.height) + " px (" +
                     format_fixed(bytes / 1e9, 1) + " GB, limit 4 GB); reduce the figure size or the dpi");
  return size;
}

BandPlan plan_bands(const scene::Scene& s, double scale, RasterSize size) {
  if (!std::isfinite(scale) || !(scale > 0)) scale = 1.0;
  BandPlan plan;
  WorkEstimate work;
  scene::walk(s.root(), Transform{scale, 0, 0, scale, 0, 0}, work);
  plan.work = work.total;
  const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
  const std::uint32_t n = (size.height + 31) / 32;
  plan.bands = (pixels >= 250000 && plan.work >= 400000 && n > 1) ? n : 1;
  plan.rows_per_band = (size.height + plan.bands - 1) / plan.bands;
  return plan;
}

Pixmap render(const scene::Scene& s, double scale, bool transparent) {
  if (!std::isfinite(scale) || !(scale > 0)) scale = 1.0;
  return render_with_plan(s, scale, transparent, plan_bands(s, scale, raster_size(s, scale)));
}

namespace {

// One render: the raster, its cache and how it is split. Bands are painted by
// paint_band, each independently of the others.
class RenderJob {
 public:
  RenderJob(const scene::Scene& s, double scale, bool transparent, const BandPlan& plan)
      : scene_(s), transparent_(transparent), plan_(plan), root_{scale, 0, 0, scale, 0, 0} {
    const RasterSize size = raster_size(s, scale);
    IW_CHECK(
        plan.bands >= 1 && plan.rows_per_band >= 1 && std::uint64_t{plan.bands} * plan.rows_per_band >= size.height,
        "band plan does not cover the raster");
    out_.width = size.width;
    out_.height = size.height;
    try {
      out_.data.resize(std::size_t{size.width} * size.height * 4);  // every band fills its rows
    } catch (const std::bad_alloc&) {
      throw ValueError("cannot allocate a " + std::to_string(size.width) + " x " + std::to_string(size.height) +
                       " px raster");
    }
    // Refuse before painting anything when nested groups would hold more masks
    // and layers at once than memory allows.
    const double peak = peak_group_bytes(s.root(), static_cast<double>(size.width) * plan.rows_per_band);
    if (peak > kMaxLiveGroupBytes)
      throw ValueError("groups nest too deeply: their clip masks and opacity layers would need " +
                       format_fixed(peak / 1e9, 1) + " GB at once");
    if (plan.bands > 1) cache_ = build_cache(s, root_, size.width, plan);
  }

  std::uint32_t rows_per_band() const { return plan_.rows_per_band; }
  std::uint32_t bands() const { return (out_.height + plan_.rows_per_band - 1) / plan_.rows_per_band; }
  Pixmap& pixmap() { return out_; }

  // Paints band i; with unpremultiply, its rows end as straight alpha.
  void paint_band(std::size_t i, bool unpremultiply_after) {
    static constexpr std::uint8_t kBackground[4] = {255, 255, 255, 255}, kClear[4] = {0, 0, 0, 0};
    const std::uint32_t r = plan_.rows_per_band;
    const std::uint32_t row0 = static_cast<std::uint32_t>(i) * r;
    const std::uint32_t rows = std::min(r, out_.height - row0);
    const std::size_t n = std::size_t{out_.width} * rows;
    Target t{out_.data.data() + std::size_t{row0} * out_.width * 4, out_.width, rows, row0};
    fill_solid(t.pixels, n, transparent_ ? kClear : kBackground);
    Transform shifted = root_;
    shifted.f -= row0;
    paint_root(t, scene_.root(), shifted, plan_.bands > 1 ? &cache_ : nullptr);
    if (unpremultiply_after) unpremultiply({t.pixels, n * 4});
  }

 private:
  const scene::Scene& scene_;
  bool transparent_;
  BandPlan plan_;
  Transform root_;
  Pixmap out_;
  RenderCache cache_;
};

}  // namespace

Pixmap render_with_plan(const scene::Scene& s, double scale, bool transparent, const BandPlan& plan) {
  if (!std::isfinite(scale) || !(scale > 0)) scale = 1.0;
  RenderJob job(s, scale, transparent, plan);
  pool::parallel_for(job.bands(), [&](std::size_t i) { job.paint_band(i, false); });
  return std::move(job.pixmap());
}

void unpremultiply(std::span<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 255) continue;
    if (a == 0) {
      rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
      continue;
    }
    const double f = a / 255.0;
    for (int k = 0; k < 3; ++k) rgba[i + k] = static_cast<std::uint8_t>(std::clamp(rgba[i + k] / f + 0.5, 0.0, 255.0));
  }
}

std::vector<std::uint8_t> scene_to_png(const scene::Scene& s, double dpi, bool transparent) {
  if (!std::isfinite(dpi) || !(dpi > 0)) dpi = 72.0;
  const double scale = dpi / 72.0;
  RenderJob job(s, scale, transparent, plan_bands(s, scale, raster_size(s, scale)));
  Pixmap& pm = job.pixmap();
  codec::png::ImageSlices slices(pm.data, std::size_t{pm.width} * 4, pm.height);
  // Painting and compression overlap. The filters of a band's rows are chosen
  // once the band and the one above it (which holds the row above its first)
  // are painted; a slice starts as soon as the filters of every row it holds
  // are chosen, so no core idles at the boundary between the phases. Which
  // task runs when does not change any byte.
  const std::uint32_t r = job.rows_per_band(), bands = job.bands();
  std::unique_ptr<std::atomic<std::uint32_t>[]> painted_around(new std::atomic<std::uint32_t>[bands]);
  for (std::uint32_t b = 0; b < bands; ++b) painted_around[b].store(b > 0 ? 2 : 1);
  std::vector<std::vector<std::size_t>> waiting_on(bands);
  std::unique_ptr<std::atomic<std::uint32_t>[]> pending(new std::atomic<std::uint32_t>[slices.count()]);
  std::vector<std::size_t> ready_at_once;
  for (std::size_t k = 0; k < slices.count(); ++k) {
    const auto [first, last] = slices.rows_covered(k);
    if (last == first) {
      pending[k].store(0);
      ready_at_once.push_back(k);
      continue;
    }
    const std::size_t b0 = first / r, b1 = (last - 1) / r;
    pending[k].store(static_cast<std::uint32_t>(b1 - b0 + 1));
    for (std::size_t b = b0; b <= b1; ++b) waiting_on[b].push_back(k);
  }
  pool::TaskGroup tasks;
  auto painted = [&](std::uint32_t b) {
    for (std::uint32_t c = b; c < bands && c <= b + 1; ++c) {
      if (painted_around[c].fetch_sub(1) != 1) continue;
      slices.choose_filters(std::size_t{c} * r, std::size_t{c + 1} * r);
      for (std::size_t k : waiting_on[c])
        if (pending[k].fetch_sub(1) == 1) tasks.run([&, k] { slices.compress(k); });
    }
  };
  for (std::size_t k : ready_at_once) tasks.run([&, k] { slices.compress(k); });
  for (std::uint32_t b = 0; b < bands; ++b)
    tasks.run([&, b] {
      job.paint_band(b, transparent);
      painted(b);
    });
  tasks.wait();
  const std::uint32_t ppm = saturate_u32(std::round(dpi / 0.0254));
  return codec::png::still_png(slices.zlib_stream(), pm.width, pm.height, ppm);
}

}  // namespace inkweave::raster
