#include "math/math_font.h"

#include <hb-ot.h>

#include <vector>

#include "text/open_face.h"

namespace inkweave::math {
namespace {

// Outline callbacks in font units (the opened font's scale is its units per
// em), mapped to page coordinates in 64-bit so large sizes keep their detail.
struct Outliner {
  scene::Path* out;
  double ox, oy, s;
  scene::Point at(float x, float y) const { return {ox + x * s, oy - y * s}; }
  void push(scene::Verb v, scene::Point a = {}, scene::Point b = {}, scene::Point c = {}) const {
    scene::PathCommand cmd;
    cmd.verb = v;
    cmd.p = {a, b, c};
    out->push_back(cmd);
  }
};

void on_move(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
  auto* o = static_cast<Outliner*>(d);
  o->push(scene::Verb::MoveTo, o->at(x, y));
}
void on_line(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
  auto* o = static_cast<Outliner*>(d);
  o->push(scene::Verb::LineTo, o->at(x, y));
}
void on_quad(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
  auto* o = static_cast<Outliner*>(d);
  o->push(scene::Verb::QuadTo, o->at(cx, cy), o->at(x, y));
}
void on_cubic(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x,
              float y, void*) {
  auto* o = static_cast<Outliner*>(d);
  o->push(scene::Verb::CubicTo, o->at(c1x, c1y), o->at(c2x, c2y), o->at(x, y));
}
void on_close(hb_draw_funcs_t*, void* d, hb_draw_state_t*, void*) {
  static_cast<Outliner*>(d)->push(scene::Verb::Close);
}

hb_draw_funcs_t* draw_funcs() {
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

std::optional<MathFont> MathFont::open(const FontData& font) {
  auto face = text::detail::open_face(font);
  if (!face) return std::nullopt;
  MathFont m;
  m.upem_ = static_cast<float>(face->units_per_em);
  m.has_math_ = hb_ot_math_has_data(face->face);
  m.face_ = std::move(face);
  m.data_ = font;
  return m;
}

std::optional<std::uint16_t> MathFont::glyph(char32_t c) const {
  hb_codepoint_t g = 0;
  if (!hb_font_get_nominal_glyph(face_->font, c, &g) || g == 0 || g > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(g);
}

float MathFont::advance(std::uint16_t glyph, float size) const {
  return static_cast<float>(hb_font_get_glyph_h_advance(face_->font, glyph)) * scale(size);
}

GlyphBox MathFont::box(std::uint16_t glyph, float size) const {
  hb_glyph_extents_t e{};
  if (!hb_font_get_glyph_extents(face_->font, glyph, &e)) return {};
  const float s = scale(size);
  return {static_cast<float>(e.x_bearing) * s, static_cast<float>(e.y_bearing + e.height) * s,
          static_cast<float>(e.x_bearing + e.width) * s, static_cast<float>(e.y_bearing) * s};
}

float MathFont::italic(std::uint16_t glyph, float size) const {
  if (!has_math_) return 0;
  return static_cast<float>(hb_ot_math_get_glyph_italics_correction(face_->font, glyph)) * scale(size);
}

float MathFont::constant_units(MathConstant c) const {
  if (!has_math_) return 0;
  return static_cast<float>(hb_ot_math_get_constant(face_->font, static_cast<hb_ot_math_constant_t>(c)));
}

float MathFont::math_kern(std::uint16_t glyph, Corner corner, float height, float size) const {
  if (!has_math_) return 0;
  const auto kind = static_cast<hb_ot_math_kern_t>(corner);
  // The library's own height lookup picks the wrong entry at an exact
  // correction height, so read the whole record and search it here: the
  // entry of the first height strictly above, else the last entry.
  hb_ot_math_kern_entry_t entries[16];
  unsigned count = 16;
  const unsigned total = hb_ot_math_get_glyph_kernings(face_->font, glyph, kind, 0, &count, entries);
  if (total == 0 || count == 0) return 0;
  std::vector<hb_ot_math_kern_entry_t> all;
  const hb_ot_math_kern_entry_t* e = entries;
  if (total > count) {
    all.resize(total);
    count = total;
    hb_ot_math_get_glyph_kernings(face_->font, glyph, kind, 0, &count, all.data());
    e = all.data();
  }
  const float s = scale(size);
  // n heights come with n + 1 values; the last entry carries no real height.
  for (unsigned i = 0; i + 1 < count; ++i)
    if (static_cast<float>(e[i].max_correction_height) * s > height) return static_cast<float>(e[i].kern_value) * s;
  return static_cast<float>(e[count - 1].kern_value) * s;
}

std::uint16_t MathFont::vertical_variant(std::uint16_t glyph, float size, float target) const {
  if (!has_math_) return glyph;
  hb_ot_math_glyph_variant_t v[32];
  const float s = scale(size);
  unsigned offset = 0;
  hb_codepoint_t last = glyph;
  for (;;) {
    unsigned count = 32;
    const unsigned total = hb_ot_math_get_glyph_variants(face_->font, glyph, HB_DIRECTION_TTB, offset, &count, v);
    for (unsigned i = 0; i < count; ++i) {
      last = v[i].glyph;
      if (static_cast<float>(v[i].advance) * s >= target) return last > 0xFFFF ? glyph : static_cast<std::uint16_t>(last);
    }
    offset += count;
    if (count == 0 || offset >= total) break;
  }
  return last > 0xFFFF ? glyph : static_cast<std::uint16_t>(last);
}

void MathFont::outline(std::uint16_t glyph, float size, double ox, double oy, scene::Path& out) const {
  Outliner o{&out, ox, oy, static_cast<double>(size) / static_cast<double>(upem_)};
  hb_font_get_glyph_shape(face_->font, glyph, draw_funcs(), &o);
}

}  // namespace inkweave::math
