// Box geometry follows the OpenType MATH model: every constant is read from the
// main math face and scaled by the size of the box it shapes; a face without a
// MATH table gets fixed fractions of the size instead. Glyph boxes use the
// outline bounds, so a box is exactly as tall as its ink. y grows downwards:
// a superscript raised by u sits at y = -u.
#include "math/layout.h"

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "text/shape.h"

namespace inkweave::math {
namespace {

using MC = MathConstant;

// The stand-in for each constant, in units of the size, when the face has no table.
float no_table_value(MC c) {
  // Each value is a fraction of the size that math_constant multiplies back, so at 10 pt
  // AxisHeight gives 2.5 pt. Constants not listed come out 0. The two script scale percentages are
  // among them, and they are read through percent_or with their own defaults instead.
  switch (c) {
    case MC::DisplayOperatorMinHeight: return 1.4f;
    case MC::AxisHeight: return 0.25f;
    case MC::SuperscriptShiftUp: return 0.45f;
    case MC::SuperscriptBaselineDropMax: return 0.3f;
    case MC::SuperscriptBottomMin: return 0.125f;
    case MC::SubscriptShiftDown: return 0.15f;
    case MC::SubscriptBaselineDropMin: return 0.05f;
    case MC::SubscriptTopMax: return 0.4f;
    case MC::SubSuperscriptGapMin: return 0.2f;
    case MC::SuperscriptBottomMaxWithSubscript: return 0.35f;
    case MC::SpaceAfterScript: return 0.04f;
    case MC::UpperLimitGapMin: return 0.1f;
    case MC::UpperLimitBaselineRiseMin: return 0.15f;
    case MC::LowerLimitGapMin: return 0.1f;
    case MC::LowerLimitBaselineDropMin: return 0.3f;
    case MC::FractionNumeratorShiftUp: return 0.4f;
    case MC::FractionDenominatorShiftDown: return 0.4f;
    case MC::FractionNumeratorGapMin: return 0.04f;
    case MC::FractionDenominatorGapMin: return 0.04f;
    case MC::FractionRuleThickness: return 0.04f;
    case MC::RadicalVerticalGap: return 0.05f;
    case MC::RadicalRuleThickness: return 0.04f;
    case MC::RadicalExtraAscender: return 0.04f;
    case MC::RadicalKernBeforeDegree: return 0.05f;
    case MC::RadicalKernAfterDegree: return -0.1f;
    default: return 0;
  }
}

// Characters that the "sans" set takes from the body face in styles 0 to 4, so
// that letters, digits and common operators match the surrounding text.
bool is_body_char(char32_t c) {
  // ASCII letters, digits and a fixed set of punctuation and relation signs. Any other ASCII
  // character is left to the math face.
  if (c < 0x80) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::u32string_view(U"!%'()+,./:;<=>?[\\]|").find(c) != std::u32string_view::npos;
  }
  // Basic Greek capitals and small letters, taken as plain code point ranges.
  if (c >= 0x391 && c <= 0x3A9) return true;
  if (c >= 0x3B1 && c <= 0x3C9) return true;
  return std::u32string_view(
             U"\u03D1\u03D5\u03D6\u03F0\u03F1\u03F5\u00AC\u00B0\u00B1\u00B7\u00D7\u00F7\u2026\u2032"
             U"\u2033\u2190\u2192\u2194\u2202\u2212\u221E\u2248\u2260\u2261\u2264\u2265")
             .find(c) != std::u32string_view::npos;
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_greek_symbol(char32_t c) {
  return c == 0x3D1 || c == 0x3D5 || c == 0x3D6 || c == 0x3F0 || c == 0x3F1 || c == 0x3F5;
}
bool is_greek(char32_t c) { return (c >= 0x391 && c <= 0x3A9) || (c >= 0x3B1 && c <= 0x3C9) || is_greek_symbol(c); }
// Lower-case Greek is italic in math, the variant forms (\varphi, \vartheta...)
// included; capitals stay upright.
bool is_italic_greek(char32_t c) { return (c >= 0x3B1 && c <= 0x3C9) || is_greek_symbol(c); }

// The position of c in `from` picks the character at the same position in `to`, so the two strings
// must line up one for one. 0 means no exception, which map_style tests as false.
char32_t from_exceptions(char32_t c, std::u32string_view from, std::u32string_view to) {
  const auto at = from.find(c);
  return at == std::u32string_view::npos ? 0 : to[at];
}

// Horizontal placement with running metrics: the builder of every list.
struct Hbuild {
  Layout box;
  // The x where the next box goes. Callers also add gaps to it directly between puts, as
  // make_delim and assemble do.
  float pen = 0;
  // False until the first put, so first_kern is taken from the first box only.
  bool any = false;
  // Places b at the pen, moved down by dy. A raised box (negative dy) reaches higher: height 5 at
  // dy = -2 lifts the list height to at least 7. The list's last_kern and italic correction follow
  // the latest box, so it kerns as its right end does.
  void put(Layout&& b, float dy = 0) {
    if (!any) box.first_kern = b.first_kern;
    any = true;
    box.last_kern = b.last_kern;
    box.italic_correction = b.italic_correction;
    box.height = std::max(box.height, b.height - dy);
    box.depth = std::max(box.depth, b.depth + dy);
    const float w = b.width;
    // The width is read first because place takes b by move.
    place(box, std::move(b), pen, dy);
    pen += w;
  }
  Layout finish() {
    // The width is the final pen, so a gap added to pen after the last put still counts.
    box.width = pen;
    return std::move(box);
  }
};

// Width is the advance, while height and depth come from the ink clamped at zero. A glyph lying
// wholly above the baseline therefore gets depth 0, not a negative depth.
Layout glyph_layout(const MathFont& face, std::uint16_t g, char32_t c, float size) {
  Layout b;
  const float adv = face.advance(g, size);
  const GlyphBox gb = face.box(g, size);
  b.width = adv;
  b.height = std::max(0.0f, gb.y_max);
  b.depth = std::max(0.0f, -gb.y_min);
  Draw d;
  d.run = single_glyph_run(face.data(), g, c, adv, size);
  b.draws.push_back(std::move(d));
  return b;
}

// Divides the raw constant by 100 to give a fraction, so 70 becomes 0.7. A face without a table,
// or a value of zero or less, gives dflt.
float percent_or(const MathFaces& f, MC c, float dflt) {
  if (!f.main.has_math_table()) return dflt;
  const float v = f.main.constant_units(c) / 100.0f;
  return v > 0 ? v : dflt;
}

// No KernRef means no kern. Otherwise the main face's kern table is read at the size the glyph was
// set at, which can differ from the caller's size.
float kern_at(const MathFaces& f, const std::optional<KernRef>& k, Corner corner, float height) {
  return k ? f.main.math_kern(k->glyph, corner, height, k->size) : 0.0f;
}

// The glyph for a delimiter or operator: main face, then the fallback, else .notdef.
struct FoundGlyph {
  const MathFont* face;
  std::uint16_t glyph;
  bool main;
};
// When neither face has the character, glyph 0 of the main face comes back with main false.
// Callers then draw .notdef and attach no kern reference.
FoundGlyph find_glyph(const MathFaces& f, char32_t c) {
  if (auto g = f.main.glyph(c)) return {&f.main, *g, true};
  if (f.fallback)
    if (auto g = f.fallback->glyph(c)) return {&*f.fallback, *g, false};
  return {&f.main, 0, false};
}

// A glyph centred on the math axis: a glyph run when it is the base glyph, an
// outline when it is a size variant (a variant has no character of its own).
Layout centred_glyph(const FoundGlyph& fg, std::uint16_t drawn, char32_t c, float size, float axis) {
  const GlyphBox gb = fg.face->box(drawn, size);
  // How far the ink's middle sits above the axis; moving the ink down by that much centres it on
  // the axis. Example: ink from -2 to 8 with axis 2.5 gives shift 0.5, height 7.5 and depth 2.5,
  // and the middle lands 2.5 above the baseline.
  const float shift = (gb.y_min + gb.y_max) / 2 - axis;
  Layout b;
  b.width = fg.face->advance(drawn, size);
  b.height = std::max(0.0f, gb.y_max - shift);
  b.depth = std::max(0.0f, shift - gb.y_min);
  if (drawn == fg.glyph) {
    Draw d;
    d.run = single_glyph_run(fg.face->data(), drawn, c, b.width, size);
    d.dy = shift;
    b.draws.push_back(std::move(d));
  } else {
    Path p;
    // The outline gets the same downward shift as the run's dy in the other branch.
    fg.face->outline(drawn, size, 0, shift, p);
    b.draws.push_back(fill_draw(std::move(p)));
  }
  return b;
}

}  // namespace

// Only the main math face must open. Slots and the fallback stay empty when their data is absent
// or does not open. The result keeps a pointer to `set`, so the set must outlive it.
std::optional<MathFaces> MathFaces::open(const text::MathFontSet& set) {
  auto main = MathFont::open(*set.math);
  if (!main) return std::nullopt;
  MathFaces f{{}, std::move(*main), std::nullopt, &set, set.stix_fontset};
  // Same order as MathFaces::slots. Indexes 2 and 3 are bold and indexes 1 and 3 italic, which is
  // the arithmetic styled_glyph_box uses.
  const FontData* slot_faces[5] = {set.regular, set.italic, set.bold, set.bold_italic, set.symbol};
  for (int i = 0; i < 5; ++i)
    if (slot_faces[i]) f.slots[i] = MathFont::open(*slot_faces[i]);
  if (set.stix) f.fallback = MathFont::open(*set.stix);
  return f;
}

// Bold adds 2 and italic adds 1, selecting regular, italic, bold or bold italic. The selected face
// must be present in the set, since its pointer is dereferenced directly.
const FontData& MathFaces::body_face() const {
  const FontData* faces[4] = {set->regular, set->italic, set->bold, set->bold_italic};
  return *faces[(set->want_bold ? 2 : 0) + (set->want_italic ? 1 : 0)];
}

// Default and italic styles map ASCII letters and lower-case Greek into the italic runs by offset,
// with 'h' given its own code point before the arithmetic. Example: 'b' becomes 0x1D44E + 1.
// Capital Greek and other characters stay as they are.
char32_t map_style(char32_t c, std::uint8_t style) noexcept {
  const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
  switch (style) {
    case kStyleDefault:
    case kStyleItalic:
      if (c == 'h') return 0x210E;
      if (upper) return 0x1D434 + (c - 'A');
      if (lower) return 0x1D44E + (c - 'a');
      if (c >= 0x3B1 && c <= 0x3C9) return 0x1D6FC + (c - 0x3B1);
      return c;
    case kStyleRoman: return c;
    default: break;
  }
  // Any style number past kStyleMono leaves c unchanged; the tables below are indexed by style, 0
  // to 10.
  if (style > kStyleMono) return c;
  // For letters, zero entries only occur at styles already returned above. In kDigit a zero means
  // the style has no digit run, so the digit check below leaves the digit unchanged.
  static constexpr char32_t kCapital[11] = {0,       0,       0x1D400, 0,       0x1D468, 0x1D538,
                                            0x1D49C, 0x1D504, 0x1D5A0, 0x1D5D4, 0x1D670};
  static constexpr char32_t kSmall[11] = {0,       0,       0x1D41A, 0,       0x1D482, 0x1D552,
                                          0x1D4B6, 0x1D51E, 0x1D5BA, 0x1D5EE, 0x1D68A};
  static constexpr char32_t kDigit[11] = {0, 0, 0x1D7CE, 0, 0, 0x1D7D8, 0, 0, 0x1D7E2, 0x1D7EC, 0x1D7F6};
  // Letters the block leaves out live in the Letterlike Symbols.
  if (upper || lower) {
    char32_t exc = 0;
    // Checked before the offset arithmetic. Example: 'R' in double-struck yields ℝ rather than
    // kCapital[5] + 17.
    if (style == kStyleDoubleStruck) exc = from_exceptions(c, U"CHNPQRZ", U"ℂℍℕℙℚℝℤ");
    if (style == kStyleScript) exc = from_exceptions(c, U"BEFHILMRego", U"ℬℰℱℋℐℒℳℛℯℊℴ");
    if (style == kStyleFraktur) exc = from_exceptions(c, U"CHIRZ", U"ℭℌℑℜℨ");
    if (exc) return exc;
    // Example: 'c' in Fraktur is not an exception, so it becomes kSmall[7] + 2.
    return upper ? kCapital[style] + (c - 'A') : kSmall[style] + (c - 'a');
  }
  if (digit && kDigit[style]) return kDigit[style] + (c - '0');
  return c;
}

float math_constant(const MathFaces& f, MathConstant c, float size) {
  if (!f.main.has_math_table()) return no_table_value(c) * size;
  return f.main.constant(c, size);
}

float axis_height(const MathFaces& f, float size) { return math_constant(f, MC::AxisHeight, size); }

// Scaling is relative to the list's own size. Level 0 scales by s, level 1 by ss / s so that two
// steps reach ss of the text size, and level 2 stays put. With defaults at 10 pt this gives 7 pt,
// then 5 pt, then 5 pt again. The size never drops below 4 pt.
ScriptState script_state(const MathFaces& f, std::uint8_t level, float size) {
  const float s = percent_or(f, MC::ScriptPercentScaleDown, 0.7f);
  const float ss = percent_or(f, MC::ScriptScriptPercentScaleDown, 0.5f);
  const float factor = level == 0 ? s : level == 1 ? ss / s : 1.0f;
  return {static_cast<std::uint8_t>(std::min(level + 1, 2)), std::max(4.0f, size * factor)};
}

ScriptState script_child(const MathFaces& f, std::uint8_t level, float size) {
  const float s = percent_or(f, MC::ScriptPercentScaleDown, 0.7f);
  const float ss = percent_or(f, MC::ScriptScriptPercentScaleDown, 0.5f);
  // A degree is set at scriptscript size: from a text-level list that is ss of
  // the size, not ss / s (which would leave it larger than a script).
  const float factor = level == 0 ? ss : level == 1 ? ss / s : 1.0f;
  // Always level 2. Example: a level-0 root at 10 pt with default percentages gets a 5 pt degree.
  return {2, std::max(4.0f, size * factor)};
}

std::optional<Layout> plain_glyph_box(const MathFont& face, char32_t c, bool italic, float size) {
  const auto g = face.glyph(c);
  if (!g) return std::nullopt;
  Layout b = glyph_layout(face, *g, c, size);
  if (italic) b.italic_correction = std::max(0.0f, face.box(*g, size).x_max - b.width);
  return b;
}

// Never fails, because find_glyph falls back to .notdef. Kern references are set only for
// main-face glyphs, since kern_at always reads the main face.
Layout math_glyph_box(const MathFaces& f, char32_t c, float size) {
  const FoundGlyph fg = find_glyph(f, c);
  Layout b = glyph_layout(*fg.face, fg.glyph, c, size);
  b.italic_correction = fg.face->italic(fg.glyph, size);
  if (fg.main) b.first_kern = b.last_kern = KernRef{fg.glyph, size};
  return b;
}

// There are three routes. The stix set sends every character, style-mapped, to the math face. Body
// characters in styles 0 to 4 try the body slots first. Everything else goes to the math face, or
// to the symbol slot when the character is unmapped and is not a letter.
Layout styled_glyph_box(const MathFaces& f, char32_t c, std::uint8_t style, float size) {
  if (f.stix) return math_glyph_box(f, map_style(c, style), size);
  const auto& symbol = f.slots[4];
  if (style <= kStyleBoldItalic && is_body_char(c)) {
    // The call's own bold wish makes even default-style letters bold.
    const bool bold = style == kStyleBold || style == kStyleBoldItalic || f.set->want_bold;
    bool italic = false;
    // want_italic counts only for roman. In default and italic style, only Latin letters and
    // lower-case Greek slant, and bold stays upright.
    if (style == kStyleRoman)
      italic = f.set->want_italic;
    else if (style == kStyleBoldItalic)
      italic = true;
    else if (style != kStyleBold)
      italic = is_ascii_letter(c) || is_italic_greek(c);
    const auto& face = f.slots[(bold ? 2 : 0) + (italic ? 1 : 0)];
    if (face)
      if (auto b = plain_glyph_box(*face, c, italic, size)) return std::move(*b);
    if (symbol)
      if (auto b = plain_glyph_box(*symbol, c, false, size)) return std::move(*b);
    // If neither slot has the glyph, the mapped character goes to the math face, so a slanted
    // letter lands in the math italic alphabet.
    return math_glyph_box(f, map_style(c, style), size);
  }
  const char32_t m = map_style(c, style);
  // Mapped characters, and any Latin letter or Greek, use the math face. Only other characters try
  // the symbol slot first.
  if (m != c || is_ascii_letter(c) || is_greek(c)) return math_glyph_box(f, m, size);
  if (symbol)
    if (auto b = plain_glyph_box(*symbol, c, false, size)) return std::move(*b);
  return math_glyph_box(f, m, size);
}

// Characters are abutted with no spacing. Each one takes the roman route, so outside the stix set
// a body character comes from the upright (or wanted) body face.
Layout upright_run(const MathFaces& f, std::u32string_view s, float size) {
  Hbuild h;
  for (char32_t c : s) h.put(styled_glyph_box(f, c, kStyleRoman, size));
  return h.finish();
}

// Shaped whole in the body face with no fallback. Height and depth are the face's ascent and
// descent rather than the ink, so every text run at one size has the same vertical extent.
Layout text_run(const MathFaces& f, std::string_view utf8, float size) {
  const FontData& face = f.body_face();
  Layout b;
  Draw d;
  d.run = text::shape_text(face, utf8, size);
  b.width = text::total_advance(d.run);
  const text::VMetrics m = text::font_vmetrics(face, size);
  b.height = m.ascent;
  b.depth = m.descent;
  b.draws.push_back(std::move(d));
  return b;
}

// One draw per run that fallback shaping returns. Height and depth are the largest ascent and
// descent among the faces those runs use.
Layout shaped_text_layout(const FontData& face, std::span<const FontData> fallbacks, std::string_view utf8,
                          float size) {
  Layout b;
  b.width = -0.0f;
  for (GlyphRun& run : text::shape_with_fallback(face, fallbacks, utf8, size)) {
    b.width += text::total_advance(run);
    const text::VMetrics m = text::font_vmetrics(run.font, size);
    b.height = std::max(b.height, m.ascent);
    b.depth = std::max(b.depth, m.descent);
    Draw d;
    d.run = std::move(run);
    b.draws.push_back(std::move(d));
  }
  return b;
}

// There are two passes. The first turns Bin atoms into Ord; the second places the boxes with class
// spacing, indexing the table by the left then the right AtomClass as int. Transparent items are
// skipped when looking for neighbours in the first pass, but in the second they break the chain,
// so no space goes before the next atom.
Layout assemble(std::vector<Item>&& items, bool script, float size) {
  // Spacing codes: 1 thin, 2 medium, 3 thick; negative ones are left out in scripts.
  static constexpr std::int8_t kSpacing[8][8] = {
      {0, 1, -2, -3, 0, 0, 0, -1},     {1, 1, 0, -3, 0, 0, 0, -1},     {-2, -2, 0, 0, -2, 0, 0, -2},
      {-3, -3, 0, 0, -3, 0, 0, -3},    {0, 0, 0, 0, 0, 0, 0, 0},       {0, 1, -2, -3, 0, 0, 0, -1},
      {-1, -1, 0, -1, -1, -1, -1, -1}, {-1, 1, -2, -3, -1, 0, -1, -1},
  };
  using AC = AtomClass;
  // A binary operator with nothing to combine on one side is an ordinary atom.
  int prev = -1;
  // prev tracks the last non-transparent item and is read after that item may already have become
  // Ord.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].transparent) continue;
    if (items[i].cls == AC::Bin) {
      const AC before = prev < 0 ? AC::Bin : items[prev].cls;
      std::size_t j = i + 1;
      while (j < items.size() && items[j].transparent) ++j;
      // Example: in "a + = b" the + is followed by a Rel and becomes Ord, and a - at the very
      // start of a list is always Ord.
      const bool no_left = prev < 0 || before == AC::Op || before == AC::Bin || before == AC::Rel ||
                           before == AC::Open || before == AC::Punct;
      const bool no_right =
          j >= items.size() || items[j].cls == AC::Rel || items[j].cls == AC::Close || items[j].cls == AC::Punct;
      if (no_left || no_right) items[i].cls = AC::Ord;
    }
    prev = static_cast<int>(i);
  }
  Hbuild h;
  int last = -1;  // class of the previous item when it was not transparent
  for (Item& it : items) {
    if (it.transparent) {
      last = -1;
    } else {
      if (last >= 0) {
        const int code = kSpacing[last][static_cast<int>(it.cls)];
        // Magnitudes 1, 2 and 3 give 3, 4 and 5 eighteenths of the size, so thick space at 10 pt
        // is 5 × 10 / 18, about 2.78 pt.
        if (code > 0 || (code < 0 && !script)) h.pen += static_cast<float>(std::abs(code) + 2) * size / 18.0f;
      }
      last = static_cast<int>(it.cls);
    }
    h.put(std::move(it.box));
  }
  return h.finish();
}

Layout attach_scripts(const MathFaces& f, Layout&& n, std::optional<Layout> sup, std::optional<Layout> sub,
                      float size) {
  auto K = [&](MC c) { return math_constant(f, c, size); };
  const float w = n.width, h = n.height, d = n.depth, ic = n.italic_correction;
  float u = 0, v = 0;
  if (sup)
    u = std::max(
        {K(MC::SuperscriptShiftUp), h - K(MC::SuperscriptBaselineDropMax), sup->depth + K(MC::SuperscriptBottomMin)});
  if (sub && !sup) {
    v = std::max(
        {K(MC::SubscriptShiftDown), d + K(MC::SubscriptBaselineDropMin), sub->height - K(MC::SubscriptTopMax)});
  } else if (sub) {
    v = std::max(K(MC::SubscriptShiftDown), d + K(MC::SubscriptBaselineDropMin));
    const float gap = (u - sup->depth) - (sub->height - v);
    const float gap_min = K(MC::SubSuperscriptGapMin);
    if (gap < gap_min) {
      v += gap_min - gap;
      const float r = K(MC::SuperscriptBottomMaxWithSubscript) - (u - sup->depth);
      if (r > 0) {
        u += r;
        v -= r;
      }
    }
  }
  Layout out;
  out.first_kern = n.first_kern;
  out.last_kern = n.last_kern;
  out.italic_correction = ic;
  out.height = h;
  out.depth = d;
  // Saved before n is moved into out; both corner kerns below need the nucleus's last glyph.
  const std::optional<KernRef> nucleus_kern = n.last_kern;
  place(out, std::move(n), 0, 0);
  float right = 0;
  if (sup) {
    // The nucleus's top-right kern and the script's bottom-left kern, read at height u, are
    // summed. The superscript also sits after the italic correction, whereas the subscript is
    // placed without it.
    const float kern =
        kern_at(f, nucleus_kern, Corner::TopRight, u) + kern_at(f, sup->first_kern, Corner::BottomLeft, u);
    right = std::max(right, ic + kern + sup->width);
    out.height = std::max(out.height, u + sup->height);
    out.depth = std::max(out.depth, sup->depth - u);
    out.last_kern = sup->last_kern;
    place(out, std::move(*sup), w + ic + kern, -u);
  }
  if (sub) {
    const float kern =
        kern_at(f, nucleus_kern, Corner::BottomRight, -v) + kern_at(f, sub->first_kern, Corner::TopLeft, -v);
    right = std::max(right, kern + sub->width);
    out.depth = std::max(out.depth, v + sub->depth);
    out.height = std::max(out.height, sub->height - v);
    out.last_kern = sub->last_kern;
    place(out, std::move(*sub), w + kern, v);
  }
  // right starts at 0, so a negative kern cannot make the box narrower than the nucleus.
  out.width = w + right + K(MC::SpaceAfterScript);
  return out;
}

// All three boxes are centred on the widest. Each limit clears the nucleus by the larger of its
// gap plus its own depth (or height) and a minimum baseline rise or drop. Italic correction and
// kerns play no part here.
Layout attach_limits(Layout&& n, std::optional<Layout> sup, std::optional<Layout> sub, const MathFaces& f, float size) {
  auto K = [&](MC c) { return math_constant(f, c, size); };
  const float w = n.width, h = n.height, d = n.depth;
  float W = w;
  if (sup) W = std::max(W, sup->width);
  if (sub) W = std::max(W, sub->width);
  Layout out;
  out.width = W;
  out.height = h;
  out.depth = d;
  place(out, std::move(n), (W - w) / 2, 0);
  if (sup) {
    const float up = h + std::max(sup->depth + K(MC::UpperLimitGapMin), K(MC::UpperLimitBaselineRiseMin));
    out.height = std::max(out.height, up + sup->height);
    const float x = (W - sup->width) / 2;
    place(out, std::move(*sup), x, -up);
  }
  if (sub) {
    const float down = d + std::max(sub->height + K(MC::LowerLimitGapMin), K(MC::LowerLimitBaselineDropMin));
    out.depth = std::max(out.depth, down + sub->depth);
    const float x = (W - sub->width) / 2;
    place(out, std::move(*sub), x, down);
  }
  return out;
}

// The numerator rises by up and the denominator drops by down. Each is at least the face's shift
// and enough to clear a rule centred on the axis by the gap. Without a rule, the thickness is 0
// and both gaps are 0.05 of the size.
Layout make_fraction(const MathFaces& f, Layout&& num, Layout&& den, bool rule, float size) {
  auto K = [&](MC c) { return math_constant(f, c, size); };
  const float a = axis_height(f, size);
  const float t = rule ? K(MC::FractionRuleThickness) : 0.0f;
  const float gn = rule ? K(MC::FractionNumeratorGapMin) : 0.05f * size;
  const float gd = rule ? K(MC::FractionDenominatorGapMin) : 0.05f * size;
  float up = std::max(K(MC::FractionNumeratorShiftUp), num.depth + a + t / 2 + gn);
  float down = std::max(K(MC::FractionDenominatorShiftDown), den.height - a + t / 2 + gd);
  if (!f.main.has_math_table()) {
    up = std::max(0.4f * size, up);
    down = std::max(0.4f * size, down);
  }
  // p pads both sides by 0.12 of the size. The rule is inset a quarter of p at each end, so it
  // overhangs the wider part by 0.75 p, which is 0.9 pt at 10 pt.
  const float W = std::max(num.width, den.width), p = 0.12f * size;
  Layout out;
  out.width = W + 2 * p;
  out.height = up + num.height;
  out.depth = down + den.depth;
  const float nx = (W - num.width) / 2 + p, dx = (W - den.width) / 2 + p;
  place(out, std::move(num), nx, -up);
  place(out, std::move(den), dx, down);
  // Spans y from -a - t/2 to -a + t/2, which centres the rule on the axis a above the baseline in
  // y-down coordinates.
  if (rule) add_draw(out, fill_draw(rect_path(0.25 * p, -a - t / 2, W + 2 * p - 0.25 * p, -a + t / 2)));
  return out;
}

// Picks the first vertical variant of √ at least as tall as the radicand plus gap and rule, or the
// last one listed. It aligns the sign's top with the bar and puts the radicand right after the
// sign's advance.
Layout make_radical(const MathFaces& f, Layout&& r, std::optional<Layout> degree, float size) {
  auto K = [&](MC c) { return math_constant(f, c, size); };
  const float rule = K(MC::RadicalRuleThickness), gap = K(MC::RadicalVerticalGap), extra = K(MC::RadicalExtraAscender);
  const FoundGlyph fg = find_glyph(f, U'\u221A');
  const std::uint16_t g = fg.face->vertical_variant(fg.glyph, size, r.height + r.depth + gap + rule);
  const GlyphBox gb = fg.face->box(g, size);
  const float adv = fg.face->advance(g, size);
  // The bar's upper edge; the bar fills from there down to r.height + gap, so it is exactly `rule`
  // thick.
  const float top = r.height + gap + rule;
  const float before = K(MC::RadicalKernBeforeDegree), after = K(MC::RadicalKernAfterDegree);
  // Room kept left of the sign for the degree. A negative after-kern lets the degree overlap the
  // sign, and the room never falls below 0.
  const float k = degree ? std::max(0.0f, degree->width + before + after) : 0.0f;
  Layout out;
  out.width = k + adv + r.width;
  out.height = top + extra;
  // Whatever of the sign hangs below the baseline once its top is aligned to `top`.
  out.depth = std::max(r.depth, gb.y_max - gb.y_min - top);
  Path sign;
  // oy = y_max - top maps the ink top y_max to page y = -top, because the outline turns y into oy
  // - y.
  fg.face->outline(g, size, k, gb.y_max - top, sign);
  add_draw(out, fill_draw(std::move(sign)));
  add_draw(out, fill_draw(rect_path(k + adv, -top, k + adv + r.width, -(r.height + gap))));
  place(out, std::move(r), k + adv, 0);
  if (degree) {
    // The degree's bottom is lifted to p of `top`, 0.6 by default: with top 10 and degree depth 1,
    // dy = -7. dx right-aligns the degree at k less any positive after-kern, clamped at 0.
    const float p = percent_or(f, MC::RadicalDegreeBottomRaisePercent, 0.6f);
    const float dx = std::max(0.0f, k - std::max(0.0f, after) - degree->width);
    const float dy = -(p * top + degree->depth);
    out.height = std::max(out.height, degree->height - dy);
    place(out, std::move(*degree), dx, dy);
  }
  return out;
}

// If no variant reaches target, the last listed variant is used. A face without a table keeps the
// base glyph.
Layout stretchy_delim(const MathFaces& f, char32_t c, float size, float target, float axis) {
  const FoundGlyph fg = find_glyph(f, c);
  return centred_glyph(fg, fg.face->vertical_variant(fg.glyph, size, target), c, size, axis);
}

// The target is twice the body's larger reach from the axis, so a delimiter centred there covers
// both sides. Height 8, depth 2 and axis 2.5 give 2 × max(5.5, 4.5) = 11.
Layout make_delim(const MathFaces& f, Layout&& body, char32_t left, char32_t right, float size) {
  const float axis = axis_height(f, size);
  const float target = 2 * std::max({0.0f, body.height - axis, body.depth + axis});
  const float pad = 0.05f * size;
  Hbuild h;
  if (left != '.') {
    h.put(stretchy_delim(f, left, size, target, axis));
    h.pen += pad;
  }
  const auto first = body.first_kern;
  h.put(std::move(body));
  if (right != '.') {
    h.pen += pad;
    h.put(stretchy_delim(f, right, size, target, axis));
  }
  // Replaces what put took from the left delimiter, so kerning into the group uses the body's
  // first glyph.
  h.box.first_kern = first;
  return h.finish();
}

// In display style, the chosen variant is at least DisplayOperatorMinHeight tall, or 1.4 of the
// size when that constant is not positive. Kern references are attached only to a base glyph from
// the main face.
Layout op_glyph(const MathFaces& f, char32_t c, bool display, float size) {
  const FoundGlyph fg = find_glyph(f, c);
  std::uint16_t drawn = fg.glyph;
  if (display) {
    const float min_h = math_constant(f, MC::DisplayOperatorMinHeight, size);
    drawn = fg.face->vertical_variant(fg.glyph, size, min_h > 0 ? min_h : 1.4f * size);
  }
  Layout b = centred_glyph(fg, drawn, c, size, axis_height(f, size));
  // Read for the glyph actually drawn, so a display variant carries its own correction into
  // scripts.
  b.italic_correction = fg.face->italic(drawn, size);
  if (drawn == fg.glyph && fg.main) b.first_kern = b.last_kern = KernRef{fg.glyph, size};
  return b;
}

}  // namespace inkweave::math
