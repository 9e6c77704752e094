#include "math/math_font.h"

#include <hb-ot.h>

#include <vector>

#include "text/open_face.h"
#include "text/outline.h"

namespace inkweave::math {
namespace {

// Receives an outline in font units (drawn at a size of one em) and maps it to
// page coordinates in 64-bit, so large sizes keep their detail.
class Outliner final : public text::OutlineSink {
 public:
  Outliner(scene::Path& out, double ox, double oy, double s) : out_(out), ox_(ox), oy_(oy), s_(s) {}
  void move_to(float x, float y) override { push(scene::Verb::MoveTo, at(x, y)); }
  void line_to(float x, float y) override { push(scene::Verb::LineTo, at(x, y)); }
  void quad_to(float cx, float cy, float x, float y) override { push(scene::Verb::QuadTo, at(cx, cy), at(x, y)); }
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override {
    push(scene::Verb::CubicTo, at(c1x, c1y), at(c2x, c2y), at(x, y));
  }
  void close() override { push(scene::Verb::Close); }

 private:
  scene::Point at(float x, float y) const { return {ox_ + x * s_, oy_ - y * s_}; }
  void push(scene::Verb v, scene::Point a = {}, scene::Point b = {}, scene::Point c = {}) {
    scene::PathCommand cmd;
    cmd.verb = v;
    cmd.p = {a, b, c};
    out_.push_back(cmd);
  }
  scene::Path& out_;
  double ox_, oy_, s_;
};

}  // namespace

std::optional<MathFont> MathFont::open(const FontData& font) {
  auto face = text::detail::open_face(font);
  if (!face) return std::nullopt;
  MathFont m;
  m.upem_ = static_cast<float>(face->units_per_em);
  m.has_math_ = hb_ot_math_has_data(face->face);
  m.face_ = std::move(face);
  m.outlines_ = *text::GlyphOutlines::open(font);  // the same cached face, already known to open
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
      if (static_cast<float>(v[i].advance) * s >= target)
        return last > 0xFFFF ? glyph : static_cast<std::uint16_t>(last);
    }
    offset += count;
    if (count == 0 || offset >= total) break;
  }
  return last > 0xFFFF ? glyph : static_cast<std::uint16_t>(last);
}

void MathFont::outline(std::uint16_t glyph, float size, double ox, double oy, scene::Path& out) const {
  Outliner o(out, ox, oy, static_cast<double>(size) / static_cast<double>(upem_));
  // Drawn at one em per unit: the outline reader's scale is then exactly 1.
  outlines_.draw(glyph, upem_, o);
}

}  // namespace inkweave::math
