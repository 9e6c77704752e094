/*
 * Turns a glyph's outline into pen calls on an OutlineSink. HarfBuzz walks the glyph with one
 * shared, immutable set of draw callbacks. Each callback scales the font-unit coordinates by the
 * factor in the DrawData passed alongside. A GlyphOutlines holds its opened face through a shared
 * pointer, so its copies share one face.
 */
#include "text/outline.h"

#include "text/open_face.h"

namespace inkweave::text {
namespace {

// The per-call context the callbacks receive as their user data: the sink to forward to and the
// factor from font units to output units.
struct DrawData {
  OutlineSink* sink;
  float scale;
};

void on_move(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
  auto* p = static_cast<DrawData*>(d);
  p->sink->move_to(x * p->scale, y * p->scale);
}
void on_line(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
  auto* p = static_cast<DrawData*>(d);
  p->sink->line_to(x * p->scale, y * p->scale);
}
void on_quad(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
  auto* p = static_cast<DrawData*>(d);
  p->sink->quad_to(cx * p->scale, cy * p->scale, x * p->scale, y * p->scale);
}
void on_cubic(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x, float y,
              void*) {
  auto* p = static_cast<DrawData*>(d);
  p->sink->cubic_to(c1x * p->scale, c1y * p->scale, c2x * p->scale, c2y * p->scale, x * p->scale, y * p->scale);
}
void on_close(hb_draw_funcs_t*, void* d, hb_draw_state_t*, void*) { static_cast<DrawData*>(d)->sink->close(); }

hb_draw_funcs_t* draw_funcs() {
  // Built once and made immutable, so every draw on any thread shares it.
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(f, on_move, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(f, on_line, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(f, on_quad, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(f, on_cubic, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(f, on_close, nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

}  // namespace

std::optional<GlyphOutlines> GlyphOutlines::open(const scene::FontData& font) {
  auto face = detail::open_face(font);
  if (!face) return std::nullopt;
  GlyphOutlines out;
  out.face_ = std::move(face);
  return out;
}

void GlyphOutlines::draw(std::uint16_t glyph_id, float size, OutlineSink& sink) const {
  // For size 12 and 2048 units per em, the factor is 12 / 2048 ≈ 0.00586, so a point at x = 1024
  // lands at 6.
  DrawData data{&sink, size / static_cast<float>(face_->units_per_em)};
  // The font's scale is its units per em, so HarfBuzz hands out font units.
  hb_font_get_glyph_shape(face_->font, glyph_id, draw_funcs(), &data);
}

GlyphOutlines::Box GlyphOutlines::em_box(float size) const noexcept {
  const float s = size / static_cast<float>(face_->units_per_em);
  return {face_->x_min * s, face_->y_min * s, face_->x_max * s, face_->y_max * s};
}

}  // namespace inkweave::text
