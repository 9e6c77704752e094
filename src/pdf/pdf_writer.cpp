// The scene-to-PDF renderer.
//
// The page content is drawn in the scene's own space: one flip (1 0 0 -1 0 H)
// at the start of the page puts the origin top-left with y down, and every
// group transform, clip and translation is a q ... Q pair on top of it. Text
// undoes the flip in its text matrix so glyphs stand upright. Geometry is
// narrowed to 32-bit floats as it is written.
//
// Two passes over the scene through the shared walk, which decides what is
// drawn and what a group contributes: the first registers every glyph drawn,
// so fonts can be subset (CFF subsets renumber their glyphs) before any
// content refers to them, and text that is not drawn embeds nothing; the
// second writes the content. A group with an opacity draws its children into
// a transparency group form, painted once with that opacity, so overlapping
// children do not show through each other. A marker batch with one colour is
// one form placed at every position.
//
// Numbers get at most three decimals, or more inside a group scaled up far
// enough that three would move a point on the page by more than a thousandth
// of a point. Transform coefficients, stroke widths and font sizes keep their
// 32-bit value: a group scaled by 0.0125 must not become 0.013, nor a thin
// stroke "0 w", which readers draw as the thinnest line they can.
#include "pdf/pdf_writer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <unordered_map>

#include "base/error.h"
#include "base/format.h"
#include "codec/xml.h"
#include "pdf/pdf_internal.h"
#include "scene/resample.h"
#include "scene/walk.h"
#include "text/font_file.h"

namespace inkweave::pdf {
namespace {

using detail::append_real;
using detail::FontResource;
using detail::ObjectStore;
using scene::Color;
using scene::GroupEffect;
using scene::ImageNode;
using scene::MarkersNode;
using scene::Node;
using scene::Path;
using scene::PathNode;
using scene::Placement;
using scene::Stroke;
using scene::TextNode;
using scene::Transform;

float alpha_of(std::uint8_t a) { return std::min(a / 255.0f, 1.0f); }

// How far off the page a written position may be, in points.
constexpr double kPageTolerance = 0.001;

int decimals(const Transform& page) { return decimals_within(page.max_stretch(), kPageTolerance); }

// The text each glyph of a run stands for: from its cluster up to the next
// larger cluster of the run (the end of the text if none), which holds for
// right-to-left runs too, whose clusters fall along the glyphs. Of several
// glyphs shaped from one cluster only the first carries its text, so the text
// is read back once.
std::vector<std::string_view> glyph_texts(const scene::GlyphRun& run) {
  std::vector<std::uint32_t> clusters;
  clusters.reserve(run.glyphs.size());
  for (const auto& g : run.glyphs) clusters.push_back(g.cluster);
  std::sort(clusters.begin(), clusters.end());
  clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
  std::vector<bool> seen(clusters.size());
  std::vector<std::string_view> out;
  out.reserve(run.glyphs.size());
  const std::string_view text = run.text;
  for (const auto& g : run.glyphs) {
    const auto at = std::lower_bound(clusters.begin(), clusters.end(), g.cluster);
    const std::size_t k = static_cast<std::size_t>(at - clusters.begin());
    const std::size_t end = std::min<std::size_t>(k + 1 < clusters.size() ? clusters[k + 1] : text.size(), text.size());
    const std::size_t start = std::min<std::size_t>(g.cluster, text.size());
    out.push_back(seen[k] ? std::string_view() : text.substr(start, end > start ? end - start : 0));
    seen[k] = true;
  }
  return out;
}

// Path conversion with the usual builder rules: a move right after a move
// replaces it, a segment after a close starts again at the last move point,
// a repeated close is dropped, a trailing move is dropped. Empty when fewer
// than two elements remain or a coordinate is not finite.
std::string pdf_path(const Path& path, int decimals) {
  struct El {
    scene::Verb verb;
    float p[6];
  };
  std::vector<El> els;
  els.reserve(path.size() + 1);
  float mx = 0, my = 0, cx = 0, cy = 0;
  bool open = false;  // a move is in effect
  for (const auto& c : path) {
    const float x0 = static_cast<float>(c.p[0].x), y0 = static_cast<float>(c.p[0].y);
    switch (c.verb) {
      case scene::Verb::MoveTo:
        if (!els.empty() && els.back().verb == scene::Verb::MoveTo) els.pop_back();
        els.push_back({scene::Verb::MoveTo, {x0, y0}});
        mx = cx = x0;
        my = cy = y0;
        open = true;
        break;
      case scene::Verb::Close:
        if (els.empty() || els.back().verb == scene::Verb::Close || !open) break;
        els.push_back({scene::Verb::Close, {}});
        cx = mx;
        cy = my;
        break;
      default: {
        if (els.empty() || els.back().verb == scene::Verb::Close) {
          els.push_back({scene::Verb::MoveTo, {mx, my}});
          cx = mx;
          cy = my;
          open = true;
        }
        if (c.verb == scene::Verb::LineTo) {
          els.push_back({scene::Verb::LineTo, {x0, y0}});
          cx = x0;
          cy = y0;
        } else if (c.verb == scene::Verb::QuadTo) {
          // PDF has no quadratic: the same curve as a cubic.
          const float x1 = static_cast<float>(c.p[1].x), y1 = static_cast<float>(c.p[1].y);
          els.push_back({scene::Verb::CubicTo,
                         {cx + 2.0f / 3.0f * (x0 - cx), cy + 2.0f / 3.0f * (y0 - cy), x1 + 2.0f / 3.0f * (x0 - x1),
                          y1 + 2.0f / 3.0f * (y0 - y1), x1, y1}});
          cx = x1;
          cy = y1;
        } else {
          const float x1 = static_cast<float>(c.p[1].x), y1 = static_cast<float>(c.p[1].y);
          const float x2 = static_cast<float>(c.p[2].x), y2 = static_cast<float>(c.p[2].y);
          els.push_back({scene::Verb::CubicTo, {x0, y0, x1, y1, x2, y2}});
          cx = x2;
          cy = y2;
        }
      }
    }
  }
  if (els.size() > 1 && els.back().verb == scene::Verb::MoveTo) els.pop_back();
  if (els.size() < 2) return {};
  for (const auto& e : els) {
    const int n = e.verb == scene::Verb::Close ? 0 : e.verb == scene::Verb::CubicTo ? 6 : 2;
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(e.p[i])) return {};
  }
  std::string out;
  out.reserve(els.size() * 20);
  for (const auto& e : els) {
    const int n = e.verb == scene::Verb::Close ? 0 : e.verb == scene::Verb::CubicTo ? 6 : 2;
    for (int i = 0; i < n; ++i) {
      append_real(out, e.p[i], decimals);
      out += ' ';
    }
    switch (e.verb) {
      case scene::Verb::MoveTo: out += "m\n"; break;
      case scene::Verb::LineTo: out += "l\n"; break;
      case scene::Verb::CubicTo: out += "c\n"; break;
      default: out += "h\n";
    }
  }
  return out;
}

// The graphics state a content stream has set, so unchanged settings are not
// repeated. Unknown values are always written.
struct GState {
  bool fill_known = false, stroke_known = false;
  Color fill{}, stroke{};
  float fill_alpha = -1, stroke_alpha = -1;
  float width = -1;
  int cap = -1, join = -1;
  bool miter_known = false;
  std::string dash = "?";
};

struct Canvas {
  std::string out;
  GState cur;
  std::vector<GState> saved;
  int form = 0;  // object id of the form this canvas fills; 0 for the page
  std::string bbox;

  void push() {
    out += "q\n";
    saved.push_back(cur);
  }
  void pop() {
    out += "Q\n";
    cur = saved.back();
    saved.pop_back();
  }
};

class PdfRenderer {
 public:
  PdfRenderer(const scene::Scene& scene, const PdfOptions& o, float w, float h)
      : scene_(scene), opts_(o), page_w_(w), page_h_(h) {}
  std::vector<std::uint8_t> run();

  void path(Canvas& c, const PathNode& n, const Placement& at);
  void text(Canvas& c, const TextNode& n, const Placement& at);
  void image(Canvas& c, const ImageNode& n, const Placement& at);
  void markers(Canvas& c, const MarkersNode& n, const Placement& at);
  // Starts a group on c; false when nothing inside can show. Returns the pushes made.
  int enter(Canvas& c, const GroupEffect& e, std::vector<Canvas>& layers);
  void finish_layer(Canvas& layer);
  FontResource& font_for(const scene::FontData& f);

 private:
  void register_glyphs();

  void set_fill(Canvas& c, const Color& col);
  void set_fill_alpha(Canvas& c, float a);
  void set_stroke(Canvas& c, const Stroke& s);
  void paint(Canvas& c, const std::string& path, const std::optional<Color>& fill, scene::FillRule rule,
             const Stroke* stroke);
  std::string alpha_state(float fill, float stroke);

  const scene::Scene& scene_;
  const PdfOptions& opts_;
  float page_w_, page_h_;
  ObjectStore store_;
  int resources_ = 0;
  std::unordered_map<text::FontKey, std::unique_ptr<FontResource>, text::FontKeyHash> fonts_;
  std::vector<FontResource*> font_order_;
  std::map<std::pair<float, float>, std::string> alphas_;  // (ca, CA) -> resource name
  std::vector<std::pair<std::string, int>> xobjects_;
};

FontResource& PdfRenderer::font_for(const scene::FontData& f) {
  const text::FontKey key = text::font_key(f);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return *it->second;
  auto res = std::make_unique<FontResource>(f, static_cast<int>(font_order_.size()));
  font_order_.push_back(res.get());
  return *fonts_.emplace(key, std::move(res)).first->second;
}

// Registers every glyph drawn, so fonts hold exactly those glyphs.
struct GlyphRegistrar : scene::Visitor {
  PdfRenderer& r;
  explicit GlyphRegistrar(PdfRenderer& renderer) : r(renderer) {}
  void text(const TextNode& t, const Placement&) {
    for (const auto& run : t.runs) {
      if (!scene::run_drawn(t, run)) continue;
      FontResource& font = r.font_for(run.font);
      const std::vector<std::string_view> texts = glyph_texts(run);
      for (std::size_t i = 0; i < run.glyphs.size(); ++i) font.use(run.glyphs[i].glyph_id, texts[i]);
    }
  }
};

void PdfRenderer::register_glyphs() {
  GlyphRegistrar reg(*this);
  scene::walk(scene_.root(), Transform{}, reg);
  for (FontResource* f : font_order_) f->prepare();
}

std::string PdfRenderer::alpha_state(float fill, float stroke) {
  auto [it, fresh] = alphas_.try_emplace({fill, stroke}, "");
  if (fresh) it->second = "A" + std::to_string(alphas_.size() - 1);
  return it->second;
}

void PdfRenderer::set_fill_alpha(Canvas& c, float a) {
  if (c.cur.fill_alpha == a) return;
  c.out += '/' + alpha_state(a, -1) + " gs\n";
  c.cur.fill_alpha = a;
}

void PdfRenderer::set_fill(Canvas& c, const Color& col) {
  if (!c.cur.fill_known || !(c.cur.fill == Color{col.r, col.g, col.b, 0})) {
    append_real(c.out, col.r / 255.0);
    c.out += ' ';
    append_real(c.out, col.g / 255.0);
    c.out += ' ';
    append_real(c.out, col.b / 255.0);
    c.out += " rg\n";
    c.cur.fill_known = true;
    c.cur.fill = {col.r, col.g, col.b, 0};
  }
  set_fill_alpha(c, alpha_of(col.a));
}

void PdfRenderer::set_stroke(Canvas& c, const Stroke& s) {
  const Color col = s.color;
  GState& g = c.cur;
  if (!g.stroke_known || !(g.stroke == Color{col.r, col.g, col.b, 0})) {
    append_real(c.out, col.r / 255.0);
    c.out += ' ';
    append_real(c.out, col.g / 255.0);
    c.out += ' ';
    append_real(c.out, col.b / 255.0);
    c.out += " RG\n";
    g.stroke_known = true;
    g.stroke = {col.r, col.g, col.b, 0};
  }
  const float a = alpha_of(col.a);
  if (g.stroke_alpha != a) {
    c.out += '/' + alpha_state(-1, a) + " gs\n";
    g.stroke_alpha = a;
  }
  const float w = static_cast<float>(s.width);
  if (g.width != w) {
    // Never rounded to 0, which readers draw as the thinnest line they can.
    detail::append_exact_real(c.out, w);
    c.out += " w\n";
    g.width = w;
  }
  const int cap = static_cast<int>(s.cap), join = static_cast<int>(s.join);
  if (g.cap != cap) {
    c.out += std::to_string(cap) + " J\n";
    g.cap = cap;
  }
  if (g.join != join) {
    c.out += std::to_string(join) + " j\n";
    g.join = join;
  }
  if (!g.miter_known) {
    c.out += "10 M\n";
    g.miter_known = true;
  }
  std::string dash = "[] 0 d\n";
  if (s.dash && scene::dash_usable(*s.dash)) {
    dash = "[";
    for (std::size_t i = 0; i < s.dash->size(); ++i) {
      if (i) dash += ' ';
      detail::append_exact_real(dash, (*s.dash)[i]);
    }
    dash += "] 0 d\n";
  }
  if (g.dash != dash) {
    c.out += dash;
    g.dash = std::move(dash);
  }
}

// stroke is null when the node's stroke is absent or not drawn.
void PdfRenderer::paint(Canvas& c, const std::string& path, const std::optional<Color>& fill, scene::FillRule rule,
                        const Stroke* stroke) {
  if (fill) set_fill(c, *fill);
  if (stroke) set_stroke(c, *stroke);
  c.out += path;
  const bool eo = rule == scene::FillRule::EvenOdd;
  if (fill && stroke)
    c.out += eo ? "B*\n" : "B\n";
  else if (fill)
    c.out += eo ? "f*\n" : "f\n";
  else if (stroke)
    c.out += "S\n";
  else
    c.out += "n\n";
}

const Stroke* drawn_stroke(const std::optional<Stroke>& s, const Transform& page) {
  return s && scene::stroke_drawn(*s, page) ? &*s : nullptr;
}

void PdfRenderer::path(Canvas& c, const PathNode& n, const Placement& at) {
  const std::string p = pdf_path(n.path, decimals(at.page));
  if (!p.empty()) paint(c, p, n.fill, n.fill_rule, drawn_stroke(n.stroke, at.page));
}

void PdfRenderer::text(Canvas& c, const TextNode& n, const Placement& at) {
  const int dec = decimals(at.page);
  bool colour_set = false;
  const float ox = static_cast<float>(n.x), oy = static_cast<float>(n.y);
  for (const auto& run : n.runs) {
    if (!scene::run_drawn(n, run)) continue;
    if (!colour_set) set_fill(c, n.color);
    colour_set = true;
    FontResource& font = font_for(run.font);
    const float size = run.size;
    c.out += "BT\n/" + font.name() + ' ';
    detail::append_exact_real(c.out, size);
    c.out += " Tf\n";
    // Glyphs on one baseline share a TJ array whose numbers move each glyph
    // from where the previous glyph's advance left it to its shaped place. A
    // glyph whose text differs from what the Unicode map says for it (a
    // .notdef box drawn for several missing characters, the second glyph of
    // one character, which stands for nothing) stands alone in a span that
    // gives its real text.
    const std::vector<std::string_view> texts = glyph_texts(run);
    std::size_t i = 0;
    while (i < run.glyphs.size()) {
      const bool apart = texts[i].empty() || font.mapped_text(run.glyphs[i].glyph_id) != texts[i];
      if (apart) c.out += "/Span<</ActualText" + detail::text_string(texts[i]) + ">>BDC\n";
      const float y = oy + run.glyphs[i].y;
      const float x0 = ox + run.glyphs[i].x;
      c.out += "1 0 0 -1 ";
      append_real(c.out, x0, dec);
      c.out += ' ';
      append_real(c.out, y, dec);
      c.out += " Tm\n[<";
      double pen = x0;
      for (std::size_t first = i; i < run.glyphs.size() && oy + run.glyphs[i].y == y; ++i) {
        const auto& g = run.glyphs[i];
        if (i > first && (apart || texts[i].empty() || font.mapped_text(g.glyph_id) != texts[i])) break;
        const double x = ox + g.x;
        const double adjust = (pen - x) * 1000.0 / size;
        if (std::fabs(adjust) >= 0.01 && std::isfinite(adjust)) {
          c.out += '>';
          append_real(c.out, adjust);
          c.out += '<';
        }
        static constexpr char kHex[] = "0123456789ABCDEF";
        const std::uint16_t code = font.code(g.glyph_id);
        const char h[4] = {kHex[code >> 12], kHex[(code >> 8) & 15], kHex[(code >> 4) & 15], kHex[code & 15]};
        c.out.append(h, 4);
        pen = x + font.width(g.glyph_id) * size / 1000.0;
      }
      c.out += ">] TJ\n";
      if (apart) c.out += "EMC\n";
    }
    c.out += "ET\n";
  }
}

void PdfRenderer::image(Canvas& c, const ImageNode& n, const Placement& at) {
  const int dec = decimals(at.page);
  const float fx = static_cast<float>(n.x0), fy = static_cast<float>(n.y0), fw = static_cast<float>(n.x1 - n.x0),
              fh = static_cast<float>(n.y1 - n.y0);
  if (!std::isfinite(fy + fh)) return;
  const scene::PixelSize size = scene::embedded_raster_size(n, at.page, opts_.dpi);
  scene::ImageData resampled;
  const scene::ImageData* img = &n.image;
  if (size.width != n.image.width || size.height != n.image.height) {
    resampled = scene::resampled_to(n.image, size.width, size.height);
    if (!resampled.has_full_buffer() || size.width == 0 || size.height == 0) return;
    img = &resampled;
  }
  const std::size_t count = std::size_t{img->width} * img->height;
  const std::uint8_t* px = img->rgba->data();
  std::vector<std::uint8_t> rgb(count * 3), alpha(count);
  bool opaque = true;
  for (std::size_t i = 0; i < count; ++i) {
    rgb[3 * i] = px[4 * i];
    rgb[3 * i + 1] = px[4 * i + 1];
    rgb[3 * i + 2] = px[4 * i + 2];
    alpha[i] = px[4 * i + 3];
    opaque = opaque && alpha[i] == 255;
  }
  const std::string dims =
      "/Width " + std::to_string(img->width) + "/Height " + std::to_string(img->height) + "/BitsPerComponent 8";
  const int id = store_.reserve();
  std::string dict = "/Type/XObject/Subtype/Image" + dims + "/ColorSpace/DeviceRGB";
  if (!opaque) {
    const int mask = store_.reserve();
    store_.set_stream(mask, "/Type/XObject/Subtype/Image" + dims + "/ColorSpace/DeviceGray", alpha, true);
    dict += "/SMask " + std::to_string(mask) + " 0 R";
  }
  store_.set_stream(id, dict, rgb, true);
  const std::string name = "Im" + std::to_string(xobjects_.size());
  xobjects_.emplace_back(name, id);
  // Images take the fill alpha too; the node itself is opaque.
  set_fill_alpha(c, 1.0f);
  c.out += "q ";
  append_real(c.out, fw, dec);
  c.out += " 0 0 ";
  append_real(c.out, -fh, dec);
  c.out += ' ';
  append_real(c.out, fx, dec);
  c.out += ' ';
  append_real(c.out, fy + fh, dec);
  c.out += " cm /" + name + " Do Q\n";
}

void PdfRenderer::markers(Canvas& c, const MarkersNode& n, const Placement& at) {
  const int dec = decimals(at.page);
  const std::string shape = pdf_path(n.shape, dec);
  if (shape.empty()) return;
  const Stroke* stroke = drawn_stroke(n.stroke, at.page);
  auto place = [&](const scene::Point& p) {
    const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    c.push();
    c.out += "1 0 0 1 ";
    append_real(c.out, x, dec);
    c.out += ' ';
    append_real(c.out, y, dec);
    c.out += " cm\n";
    return true;
  };
  const scene::MarkerTint tint = scene::marker_tint(n);
  if (tint != scene::MarkerTint::None) {
    const std::size_t count = std::min(n.positions.size(), n.colors->size());
    Stroke tinted = stroke ? *stroke : Stroke{};
    for (std::size_t i = 0; i < count; ++i) {
      if (!place(n.positions[i])) continue;
      const Color col = scene::marker_color(n, tint, i);
      if (tint == scene::MarkerTint::Fill) {
        paint(c, shape, col, n.fill_rule, stroke);
      } else if (stroke) {
        tinted.color = col;
        paint(c, shape, std::nullopt, n.fill_rule, &tinted);
      }
      c.pop();
    }
    return;
  }
  // One form for the batch, its box covering the stroke: half the width out,
  // times the miter limit for miter joins and the diagonal for square caps.
  Canvas form;
  paint(form, shape, n.fill, n.fill_rule, stroke);
  const scene::PathBounds b = scene::path_bounds(n.shape);
  double pad = 0;
  if (stroke) {
    double k = 1;
    if (stroke->join == scene::LineJoin::Miter) k = 10;
    if (stroke->cap == scene::LineCap::Square) k = std::max(k, std::sqrt(2.0));
    pad = static_cast<float>(stroke->width) * 0.5 * k;
  }
  std::string bbox;
  const double box[4] = {b.x0 - pad, b.y0 - pad, b.x1 + pad, b.y1 + pad};
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(static_cast<float>(box[i]))) return;
    if (i) bbox += ' ';
    append_real(bbox, static_cast<float>(box[i]), dec);
  }
  const int id = store_.reserve();
  store_.set_stream(id,
                    "/Type/XObject/Subtype/Form/BBox[" + bbox + "]/Resources " + std::to_string(resources_) + " 0 R",
                    form.out, true);
  const std::string name = "M" + std::to_string(xobjects_.size());
  xobjects_.emplace_back(name, id);
  const std::string use = "/" + name + " Do\n";
  for (const auto& p : n.positions) {
    if (!place(p)) continue;
    c.out += use;
    c.pop();
  }
}

int PdfRenderer::enter(Canvas& c, const GroupEffect& e, std::vector<Canvas>& layers) {
  const scene::Group& g = *e.group;
  const Transform& t = g.transform;
  const Transform& inner = e.inner.page;
  const int dec = decimals(inner);
  int pushes = 0;
  if (!t.is_identity()) {
    c.push();
    ++pushes;
    const double v[6] = {t.a, t.b, t.c, t.d, t.e, t.f};
    for (double x : v) {
      detail::append_exact_real(c.out, static_cast<float>(x));
      c.out += ' ';
    }
    c.out += "cm\n";
  }
  if (e.clip) {
    const std::string clip = pdf_path(e.clip->path, dec);
    if (!clip.empty()) {
      c.push();
      ++pushes;
      c.out += clip;
      c.out += e.clip->fill_rule == scene::FillRule::EvenOdd ? "W* n\n" : "W n\n";
    }
  }
  if (e.faded()) {
    // The group's box is the page seen from inside the group.
    const double det = inner.determinant();
    double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (const auto& [px, py] :
         {std::pair{0.0, 0.0}, {double(page_w_), 0.0}, {0.0, double(page_h_)}, {double(page_w_), double(page_h_)}}) {
      const double dx = px - inner.e, dy = py - inner.f;
      const double u = (inner.d * dx - inner.c * dy) / det, v = (-inner.b * dx + inner.a * dy) / det;
      lo[0] = std::min(lo[0], u), lo[1] = std::min(lo[1], v);
      hi[0] = std::max(hi[0], u), hi[1] = std::max(hi[1], v);
    }
    std::string bbox;
    const double box[4] = {lo[0], lo[1], hi[0], hi[1]};
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i) {
      ok = std::isfinite(static_cast<float>(box[i]));
      if (i) bbox += ' ';
      if (ok) append_real(bbox, static_cast<float>(box[i]), dec);
    }
    if (!ok) bbox = "-3.4e38 -3.4e38 3.4e38 3.4e38";  // a page beyond 32 bits: the box cannot cut anything
    const int id = store_.reserve();
    const std::string name = "G" + std::to_string(xobjects_.size());
    xobjects_.emplace_back(name, id);
    c.push();
    ++pushes;
    c.out += '/' + alpha_state(e.opacity, e.opacity) + " gs /" + name + " Do\n";
    Canvas l;
    l.form = id;
    l.bbox = std::move(bbox);
    // Inside a transparency group the alpha constants start at 1.
    l.cur.fill_alpha = l.cur.stroke_alpha = 1.0f;
    layers.push_back(std::move(l));
  }
  return pushes;
}

void PdfRenderer::finish_layer(Canvas& l) {
  store_.set_stream(l.form,
                    "/Type/XObject/Subtype/Form/BBox[" + l.bbox + "]/Group<</S/Transparency/CS/DeviceRGB>>/Resources " +
                        std::to_string(resources_) + " 0 R",
                    l.out, true);
}

// Writes the page content: each node onto the innermost open canvas, which is
// the page or the form of a faded group.
struct ContentWriter : scene::Visitor {
  PdfRenderer& r;
  Canvas& page;
  std::vector<Canvas> layers;  // open transparency groups, innermost last
  struct Open {
    int pushes;
    bool layer;
  };
  std::vector<Open> open;

  ContentWriter(PdfRenderer& renderer, Canvas& p) : r(renderer), page(p) {}
  Canvas& current() { return layers.empty() ? page : layers.back(); }

  void path(const PathNode& n, const Placement& at) { r.path(current(), n, at); }
  void text(const TextNode& n, const Placement& at) { r.text(current(), n, at); }
  void image(const ImageNode& n, const Placement& at) { r.image(current(), n, at); }
  void markers(const MarkersNode& n, const Placement& at) { r.markers(current(), n, at); }
  void enter(const GroupEffect& e) {
    Canvas& c = current();
    const int pushes = r.enter(c, e, layers);
    open.push_back({pushes, e.faded()});
  }
  void leave(const GroupEffect&) {
    const Open o = open.back();
    open.pop_back();
    if (o.layer) {
      r.finish_layer(layers.back());
      layers.pop_back();
    }
    for (int i = 0; i < o.pushes; ++i) current().pop();
  }
};

std::string xmp(const PdfOptions& o, bool ua) {
  std::string x =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\">\n"
      "<pdf:Producer>inkweave</pdf:Producer>\n"
      "<dc:language><rdf:Bag><rdf:li>en</rdf:li></rdf:Bag></dc:language>\n";
  if (o.title)
    x += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + codec::xml_text(*o.title) +
         "</rdf:li></rdf:Alt></dc:title>\n";
  if (ua) x += "<pdfuaid:part>1</pdfuaid:part>\n";
  x += "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
  return x;
}

std::vector<std::uint8_t> PdfRenderer::run() {
  const int catalog = store_.reserve(), pages = store_.reserve(), page = store_.reserve(), contents = store_.reserve();
  resources_ = store_.reserve();
  register_glyphs();

  std::string size;
  append_real(size, page_w_);
  size += ' ';
  append_real(size, page_h_);

  Canvas c;
  c.cur.fill_alpha = c.cur.stroke_alpha = 1.0f;
  c.cur.width = 1;
  c.cur.cap = c.cur.join = 0;
  c.cur.miter_known = true;
  c.cur.dash = "[] 0 d\n";
  if (opts_.tagged) c.out += "/Figure<</MCID 0>>BDC\n";
  c.out += "q\n1 0 0 -1 0 ";
  append_real(c.out, page_h_);
  c.out += " cm\n";
  ContentWriter content(*this, c);
  scene::walk(scene_.root(), Transform{}, content);
  c.out += "Q\n";
  if (opts_.tagged) c.out += "EMC\n";
  store_.set_stream(contents, "", c.out, true);

  std::string res = "<<";
  if (!font_order_.empty()) {
    res += "/Font<<";
    for (const FontResource* f : font_order_) res += '/' + f->name() + ' ' + std::to_string(f->write(store_)) + " 0 R";
    res += ">>";
  }
  if (!xobjects_.empty()) {
    res += "/XObject<<";
    for (const auto& [name, id] : xobjects_) res += '/' + name + ' ' + std::to_string(id) + " 0 R";
    res += ">>";
  }
  if (!alphas_.empty()) {
    res += "/ExtGState<<";
    for (const auto& [key, name] : alphas_) {
      const int id = store_.reserve();
      std::string d = "<</Type/ExtGState";
      if (key.first >= 0) {
        d += "/ca ";
        append_real(d, key.first);
      }
      if (key.second >= 0) {
        d += "/CA ";
        append_real(d, key.second);
      }
      store_.set(id, d + ">>");
      res += '/' + name + ' ' + std::to_string(id) + " 0 R";
    }
    res += ">>";
  }
  store_.set(resources_, res + ">>");

  std::string page_dict = "<</Type/Page/Parent " + std::to_string(pages) + " 0 R/MediaBox[0 0 " + size +
                          "]/Resources " + std::to_string(resources_) + " 0 R/Contents " + std::to_string(contents) +
                          " 0 R/Group<</S/Transparency/CS/DeviceRGB>>";
  std::string cat = "<</Type/Catalog/Pages " + std::to_string(pages) + " 0 R";
  std::optional<int> info;
  if (opts_.tagged) {
    page_dict += "/StructParents 0/Tabs/S";
    const int root = store_.reserve(), figure = store_.reserve(), meta = store_.reserve();
    const std::string alt = codec::xml_safe(opts_.alt ? *opts_.alt : std::string("figure"));
    store_.set(figure, "<</Type/StructElem/S/Figure/P " + std::to_string(root) + " 0 R/Pg " + std::to_string(page) +
                           " 0 R/K 0/Alt" + detail::text_string(alt) + "/A<</O/Layout/BBox[0 0 " + size + "]>>>>");
    store_.set(root, "<</Type/StructTreeRoot/K " + std::to_string(figure) + " 0 R/ParentTree<</Nums[0[" +
                         std::to_string(figure) + " 0 R]]>>/ParentTreeNextKey 1>>");
    // The document claims PDF/UA only when every rule a one-figure document
    // can be checked against holds, which needs a title; fonts are always
    // embedded with a Unicode map.
    const bool ua = opts_.title.has_value();
    store_.set_stream(meta, "/Type/Metadata/Subtype/XML", xmp(opts_, ua), false);
    cat += "/MarkInfo<</Marked true>>/StructTreeRoot " + std::to_string(root) + " 0 R/Lang(en)/Metadata " +
           std::to_string(meta) + " 0 R";
    std::string inf = "<</Producer(inkweave)";
    if (opts_.title) {
      cat += "/ViewerPreferences<</DisplayDocTitle true>>";
      inf += "/Title" + detail::text_string(codec::xml_safe(*opts_.title));
    }
    info = store_.reserve();
    store_.set(*info, inf + ">>");
  }
  store_.set(page, page_dict + ">>");
  store_.set(pages, "<</Type/Pages/Kids[" + std::to_string(page) + " 0 R]/Count 1>>");
  store_.set(catalog, cat + ">>");
  return store_.finish(catalog, info);
}

}  // namespace

std::vector<std::uint8_t> scene_to_pdf(const scene::Scene& scene, const PdfOptions& options) {
  const float w = static_cast<float>(scene.width()), h = static_cast<float>(scene.height());
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
    throw ValueError("figure size must be positive, got " + format_shortest(scene.width()) + " x " +
                     format_shortest(scene.height()) + " pt");
  PdfRenderer r(scene, options, w, h);
  return r.run();
}

}  // namespace inkweave::pdf
