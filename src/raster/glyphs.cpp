// Glyphs are drawn as true outlines, unhinted, so raster, SVG and PDF output
// agree in shape. Each glyph is its own fill; there is no glyph cache, since
// an outline read costs little next to its scan conversion.
//
// Coordinates: the outline reader hands out points scaled to the run's size
// with y up; the pen maps them to the node's local space, y down, at the glyph
// origin (node x + glyph x, node y + glyph y), in 32-bit floats.
#include "raster/glyphs.h"

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "scene/walk.h"
#include "text/outline.h"

namespace inkweave::raster {
namespace {

class GlyphPen final : public text::OutlineSink {
 public:
  GlyphPen(float ox, float oy) : ox_(ox), oy_(oy) {}

  void move_to(float x, float y) override {
    // A move straight after a move replaces it.
    if (!path_.empty() && path_.back().verb == scene::Verb::MoveTo) path_.pop_back();
    push(scene::Verb::MoveTo, {map(x, y)});
    open_ = true;
    last_ = map(x, y);
  }
  void line_to(float x, float y) override {
    start_if_needed();
    push(scene::Verb::LineTo, {map(x, y)});
  }
  void quad_to(float cx, float cy, float x, float y) override {
    start_if_needed();
    push(scene::Verb::QuadTo, {map(cx, cy), map(x, y)});
  }
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override {
    start_if_needed();
    push(scene::Verb::CubicTo, {map(c1x, c1y), map(c2x, c2y), map(x, y)});
  }
  void close() override {
    if (!open_ || path_.empty() || path_.back().verb == scene::Verb::Close) return;
    path_.push_back({scene::Verb::Close, {}});
    open_ = false;
  }

  const scene::Path& path() const { return path_; }

 private:
  scene::Point map(float x, float y) const { return {ox_ + x, oy_ - y}; }
  // A segment with no open subpath starts one at the last point.
  void start_if_needed() {
    if (open_) return;
    path_.push_back({scene::Verb::MoveTo, {last_}});
    open_ = true;
  }
  void push(scene::Verb v, std::initializer_list<scene::Point> pts) {
    scene::PathCommand c{v, {}};
    std::size_t k = 0;
    for (const auto& p : pts) c.p[k++] = p;
    last_ = c.p[k - 1];
    path_.push_back(c);
  }

  float ox_, oy_;
  scene::Path path_;
  bool open_ = false;
  scene::Point last_{};
};

}  // namespace

void paint_text(const Target& tg, const scene::TextNode& node, const Transform& t, const std::uint8_t* mask) {
  if (!t.finite()) return;
  for (const scene::GlyphRun& run : node.runs) {
    if (!scene::run_drawn(node, run)) continue;
    const auto outlines = text::GlyphOutlines::open(run.font);
    if (!outlines) throw InternalError("invalid font data");
    text::GlyphOutlines::Box em = outlines->em_box(run.size);
    // A face whose box says nothing (all zero, or inverted) gets a generous one.
    if (!(em.x1 > em.x0 && em.y1 > em.y0)) em = {-run.size, -run.size, 2 * run.size, 2 * run.size};
    for (const scene::PositionedGlyph& g : run.glyphs) {
      const float ox = static_cast<float>(node.x + g.x), oy = static_cast<float>(node.y + g.y);
      // The face box bounds every glyph of the face; a glyph whose box misses
      // this target (a band, usually) is not read at all.
      const Box b = t.bounds(std::min(ox + em.x0, ox + em.x1), std::min(oy - em.y0, oy - em.y1),
                             std::max(ox + em.x0, ox + em.x1), std::max(oy - em.y0, oy - em.y1));
      if (!(b.y1 >= -2.0 && b.y0 <= tg.height + 2.0 && b.x1 >= -2.0 && b.x0 <= tg.width + 2.0)) continue;
      GlyphPen pen(ox, oy);
      outlines->draw(g.glyph_id, run.size, pen);
      const auto prepared = PreparedPath::make(pen.path(), t, true, nullptr, tg.width, tg.height, 1);
      if (!prepared) continue;  // empty, degenerate or non-finite
      fill_path(tg, *prepared, node.color, scene::FillRule::NonZero, t, mask);
    }
  }
}

}  // namespace inkweave::raster
