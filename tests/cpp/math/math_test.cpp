// Math layout against the MATH constants of the embedded faces, the spacing and
// limits rules, and the parser on malformed and hostile input.
#include <gtest/gtest.h>
#include <hb-ot.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "math/engine.h"
#include "math/entry.h"
#include "math/layout.h"
#include "text/embedded.h"
#include "text/fonts.h"

namespace inkweave::math {
namespace {

using text::EmbeddedFont;
using MC = MathConstant;

// Copies the embedded bytes into a vector that is handed to freeze, and uses face index 0. Tests
// then tell faces apart by comparing the bytes pointer.
FontData embedded(EmbeddedFont which) {
  const auto span = text::embedded_font(which);
  return {freeze(std::vector<std::uint8_t>(span.begin(), span.end())), 0};
}

// A font set of embedded faces only, so results do not depend on host fonts.
struct Fonts {
  // The four body faces are regular, italic, bold and bold italic, in that order; set() relies on
  // these indexes.
  FontData body[4] = {embedded(EmbeddedFont::LiberationSansRegular), embedded(EmbeddedFont::LiberationSansItalic),
                      embedded(EmbeddedFont::LiberationSansBold), embedded(EmbeddedFont::LiberationSansBoldItalic)};
  FontData symbol = embedded(EmbeddedFont::MathSymbols);
  FontData fira = embedded(EmbeddedFont::FiraMath), stix = embedded(EmbeddedFont::StixTwoMath);
  // Builds a set of pointers into this object, so the Fonts must outlive it. The math face is the
  // override when one is given, otherwise STIX for the STIX set and Fira for the other set. The
  // stix slot gets STIX only when STIX is not already the main face.
  text::MathFontSet set(bool stix_set, const FontData* math = nullptr) const {
    text::MathFontSet s;
    s.regular = &body[0];
    s.italic = &body[1];
    s.bold = &body[2];
    s.bold_italic = &body[3];
    s.symbol = &symbol;
    s.stix_fontset = stix_set;
    s.math = math ? math : stix_set ? &stix : &fira;
    s.stix = stix_set ? nullptr : &stix;
    return s;
  }
};

// Built once on first use and kept for the whole run, so pointers into it stay valid in every
// test.
const Fonts& fonts() {
  static const Fonts f;
  return f;
}

// Keeps one set per kind (Fira, STIX, override) in static storage, so the set passed to
// MathFaces::open still exists after return. A later call of the same kind overwrites its slot.
MathFaces faces(bool stix_set, const FontData* math = nullptr) {
  static text::MathFontSet sets[3];
  const int k = math ? 2 : stix_set ? 1 : 0;
  sets[k] = fonts().set(stix_set, math);
  return *MathFaces::open(sets[k]);
}

// Lays out src at the given size and, when asked, hands back the commands the engine did not
// recognise.
Layout parse(const MathFaces& f, const std::string& src, float size = 10, std::vector<std::string>* unknown = nullptr) {
  Engine e(f, src);
  Layout box = e.layout(size);
  if (unknown) *unknown = e.unknown_commands();
  return box;
}

// The draws of a box with absolute offsets, in painting order.
std::vector<Draw> draws(Layout box) { return flatten(std::move(box)); }

// Smallest y over every point a path uses, counting only as many points as each verb takes. y
// grows downward, so this is the top edge.
float path_min_y(const Path& p) {
  float y = INFINITY;
  for (const auto& c : p)
    for (int i = 0; i < scene::point_count(c.verb); ++i) y = std::min(y, static_cast<float>(c.p[i].y));
  return y;
}
// Largest y over the same points, which is the bottom edge.
float path_max_y(const Path& p) {
  float y = -INFINITY;
  for (const auto& c : p)
    for (int i = 0; i < scene::point_count(c.verb); ++i) y = std::max(y, static_cast<float>(c.p[i].y));
  return y;
}

// Only Fira has a MATH table, so the body face reports zero for its constants, and code point
// 0x10FFFF has no glyph.
TEST(MathFont, ConstantsOnlyWithATable) {
  const auto fira = MathFont::open(fonts().fira), body = MathFont::open(fonts().body[0]);
  ASSERT_TRUE(fira && body);
  EXPECT_TRUE(fira->has_math_table());
  EXPECT_FALSE(body->has_math_table());
  EXPECT_GT(fira->constant_units(MC::AxisHeight), 0);
  EXPECT_EQ(body->constant_units(MC::AxisHeight), 0);
  EXPECT_FALSE(fira->glyph(0x10FFFF).has_value());
  // Without a table the stand-ins are fractions of the size.
  const MathFaces plain = faces(false, &fonts().body[0]);
  // Axis height is a quarter of the size: 20 / 4 = 5.
  EXPECT_FLOAT_EQ(axis_height(plain, 20), 5.0f);
  // Superscript shift is 0.45 of the size: 20 x 0.45 = 9.
  EXPECT_FLOAT_EQ(math_constant(plain, MC::SuperscriptShiftUp, 20), 9.0f);
  // Script size is 0.7 of the size: 20 x 0.7 = 14.
  EXPECT_FLOAT_EQ(script_state(plain, 0, 20).size, 14.0f);
}

// The kern of a height exactly at a correction height belongs to the next entry.
TEST(MathFont, MathKernHeightLookupIsStrict) {
  // Reads the STIX kern entries through HarfBuzz directly, then compares math_kern against them.
  const auto stix = MathFont::open(fonts().stix);
  hb_blob_t* blob =
      hb_blob_create(reinterpret_cast<const char*>(fonts().stix.bytes->data()),
                     static_cast<unsigned>(fonts().stix.bytes->size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  int checked = 0;
  // Scans glyphs until 20 of them have at least two top-right entries, since one entry has no
  // correction height at which to test the boundary.
  for (unsigned g = 1; g < hb_face_get_glyph_count(face) && checked < 20; ++g) {
    hb_ot_math_kern_entry_t e[8];
    // n holds the buffer size on input and the number of entries written on output.
    unsigned n = 8;
    hb_ot_math_get_glyph_kernings(font, g, HB_OT_MATH_KERN_TOP_RIGHT, 0, &n, e);
    if (n < 2) continue;
    // Font units become points through the factor size / units per em.
    const float upem = stix->units_per_em(), size = 10, s = size / upem;
    const float h0 = static_cast<float>(e[0].max_correction_height) * s;
    // Just below the first correction height the first kern applies; exactly at it the second
    // applies; far above every height the last applies.
    EXPECT_FLOAT_EQ(stix->math_kern(g, Corner::TopRight, h0 - 0.01f, size), e[0].kern_value * s) << g;
    EXPECT_FLOAT_EQ(stix->math_kern(g, Corner::TopRight, h0, size), e[1].kern_value * s) << g;
    EXPECT_FLOAT_EQ(stix->math_kern(g, Corner::TopRight, 1e6f, size), e[n - 1].kern_value * s) << g;
    ++checked;
  }
  EXPECT_GT(checked, 0);
  // Destroyed in reverse order of creation. The blob only borrows the font bytes, in read-only
  // mode and with no destroy callback.
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}

// The default style italicises Latin letters and lowercase Greek, but leaves digits and uppercase
// Greek as they are. Letters that already exist as letterlike symbols, such as h, ℝ, ℒ, ℯ and ℨ,
// map to those symbols instead of the math alphanumeric block. Characters with no styled form,
// like '+' or a script digit, are unchanged.
TEST(Styles, MappingAndExceptions) {
  const struct {
    char32_t in;
    std::uint8_t style;
    char32_t out;
  } cases[] = {
      {'a', kStyleDefault, 0x1D44E},   {'A', kStyleItalic, 0x1D434},       {'h', kStyleDefault, 0x210E},
      {U'α', kStyleDefault, 0x1D6FC},  {U'Γ', kStyleDefault, U'Γ'},        {'1', kStyleDefault, '1'},
      {'a', kStyleRoman, 'a'},         {'A', kStyleBold, 0x1D400},         {'7', kStyleBold, 0x1D7D5},
      {'R', kStyleDoubleStruck, U'ℝ'}, {'A', kStyleDoubleStruck, 0x1D538}, {'2', kStyleDoubleStruck, 0x1D7DA},
      {'L', kStyleScript, U'ℒ'},       {'e', kStyleScript, U'ℯ'},          {'3', kStyleScript, '3'},
      {'Z', kStyleFraktur, U'ℨ'},      {'g', kStyleFraktur, 0x1D524},      {'a', kStyleMono, 0x1D68A},
      {'0', kStyleSansBold, 0x1D7EC},  {'b', kStyleBoldItalic, 0x1D483},   {'+', kStyleBold, '+'},
  };
  for (const auto& c : cases) EXPECT_EQ(map_style(c.in, c.style), c.out) << int(c.in) << " " << int(c.style);
}

// In the sans set, letters come from the body face that matches their style, double-struck letters
// come from Fira, and operators come from the symbol face. In the STIX set, x becomes the math
// italic code point drawn from STIX.
TEST(GlyphBoxes, SansTakesLettersFromTheBodyAndSymbolsFromTheMathFace) {
  const MathFaces f = faces(false);
  // The font bytes pointer of the first draw of a parsed formula.
  auto face_of = [&](const std::string& src) { return draws(parse(f, src)).at(0).run.font.bytes; };
  EXPECT_EQ(face_of("x"), fonts().body[1].bytes);            // italic letter
  EXPECT_EQ(face_of("\\alpha"), fonts().body[1].bytes);      // italic Greek
  EXPECT_EQ(face_of("\\Gamma"), fonts().body[0].bytes);      // upright capital
  EXPECT_EQ(face_of("\\mathbf{x}"), fonts().body[2].bytes);  // bold upright
  EXPECT_EQ(face_of("\\mathbb{R}"), fonts().fira.bytes);
  EXPECT_EQ(face_of("\\oplus"), fonts().symbol.bytes);
  const MathFaces s = faces(true);
  EXPECT_EQ(draws(parse(s, "x")).at(0).run.text, "\U0001D465");
  EXPECT_EQ(draws(parse(s, "x")).at(0).run.font.bytes, fonts().stix.bytes);
}

TEST(Scripts, ShiftsFollowTheMathConstants) {
  for (bool stix : {false, true}) {
    const MathFaces f = faces(stix);
    const float S = 10;
    auto K = [&](MC c) { return math_constant(f, c, S); };
    const float ss = script_state(f, 0, S).size;
    EXPECT_FLOAT_EQ(ss, S * f.main.constant_units(MC::ScriptPercentScaleDown) / 100);
    const Layout x = styled_glyph_box(f, 'x', kStyleDefault, S);
    const Layout two = styled_glyph_box(f, '2', kStyleDefault, ss);
    const Layout i = styled_glyph_box(f, 'i', kStyleDefault, ss);

    auto sup = draws(parse(f, "x^2"));
    // The raise is the largest of the fixed shift, the base's height less the allowed drop, and
    // the script's depth plus the minimum bottom.
    const float u = std::max({K(MC::SuperscriptShiftUp), x.height - K(MC::SuperscriptBaselineDropMax),
                              two.depth + K(MC::SuperscriptBottomMin)});
    ASSERT_EQ(sup.size(), 2u);
    // Draw offsets are y-down, so a raise shows up as a negative dy.
    EXPECT_FLOAT_EQ(sup[1].dy, -u) << stix;
    EXPECT_GE(sup[1].dx, x.width + x.italic_correction - 0.5f);  // after the italic correction, give or take a kern

    auto sub = draws(parse(f, "x_i"));
    // The drop is the largest of the fixed shift, the base's depth plus the minimum drop, and the
    // script's height less the maximum top.
    const float v = std::max(
        {K(MC::SubscriptShiftDown), x.depth + K(MC::SubscriptBaselineDropMin), i.height - K(MC::SubscriptTopMax)});
    EXPECT_FLOAT_EQ(sub[1].dy, v) << stix;

    // Both scripts: the subscript drops by its own rule and the gap is kept.
    auto both = draws(parse(f, "x_i^2"));
    // By the signs used here, the second draw is the superscript and the third is the subscript.
    const float up = -both[1].dy, down = both[2].dy;
    // The space between the superscript's bottom and the subscript's top is at least
    // SubSuperscriptGapMin; 1e-4 allows for float rounding.
    EXPECT_GE((up - two.depth) - (i.height - down), K(MC::SubSuperscriptGapMin) - 1e-4f) << stix;
    EXPECT_GE(down, K(MC::SubscriptShiftDown) - 1e-4f);
  }
}

TEST(Fractions, ShiftsGapsAndRule) {
  for (bool stix : {false, true}) {
    const MathFaces f = faces(stix);
    // Checked for both font sets; a is the math axis height, which every vertical position here is
    // measured from.
    const float S = 10, a = axis_height(f, S);
    auto K = [&](MC c) { return math_constant(f, c, S); };
    const float t = K(MC::FractionRuleThickness);
    // Three draws in order: numerator, denominator, then the rule as a filled path.
    const auto d = draws(parse(f, "\\frac{x}{y}"));
    ASSERT_EQ(d.size(), 3u);
    // Both parts are measured at the size script_state gives for level 0, matching how the
    // fraction sets them.
    const Layout num = styled_glyph_box(f, 'x', kStyleDefault, script_state(f, 0, S).size);
    const Layout den = styled_glyph_box(f, 'y', kStyleDefault, script_state(f, 0, S).size);
    // The numerator shift is the larger of the fixed shift and depth + axis + half the rule + the
    // minimum gap, which keeps the gap above the rule.
    EXPECT_FLOAT_EQ(-d[0].dy,
                    std::max(K(MC::FractionNumeratorShiftUp), num.depth + a + t / 2 + K(MC::FractionNumeratorGapMin)));
    EXPECT_FLOAT_EQ(d[1].dy, std::max(K(MC::FractionDenominatorShiftDown),
                                      den.height - a + t / 2 + K(MC::FractionDenominatorGapMin)));
    ASSERT_EQ(d[2].kind, Draw::Kind::Fill);
    // The rule is centred on the axis and t thick; in y-down coordinates it spans -a - t/2 to -a +
    // t/2.
    EXPECT_NEAR(path_min_y(d[2].path), -a - t / 2, 1e-4);
    EXPECT_NEAR(path_max_y(d[2].path), -a + t / 2, 1e-4);
    // The numerator's ink stays at least the gap above the rule.
    EXPECT_GE(-d[0].dy - num.depth - (a + t / 2), K(MC::FractionNumeratorGapMin) - 1e-4f);
  }
}

TEST(Radicals, RuleSitsTheGapAboveTheRadicand) {
  // Covers text style, display style and a radical with a degree, in both font sets.
  for (const char* src : {"\\sqrt{x}", "\\displaystyle\\sqrt{x}", "\\sqrt[3]{x}"}) {
    for (bool stix : {false, true}) {
      const MathFaces f = faces(stix);
      const float S = 10;
      const float gap = math_constant(f, MC::RadicalVerticalGap, S),
                  rule = math_constant(f, MC::RadicalRuleThickness, S);
      const Layout x = styled_glyph_box(f, 'x', kStyleDefault, S);
      const auto d = draws(parse(f, src));
      // The first draw is the radical sign, so the rule is the first fill after it.
      const auto rule_draw =
          std::find_if(d.begin() + 1, d.end(), [](const Draw& e) { return e.kind == Draw::Kind::Fill; });
      ASSERT_NE(rule_draw, d.end());
      // The rule's bottom edge lies one vertical gap above the radicand's top: y = -(height +
      // gap).
      EXPECT_NEAR(path_max_y(rule_draw->path), -(x.height + gap), 1e-4) << src;
      // The rule's thickness is RadicalRuleThickness.
      EXPECT_NEAR(path_max_y(rule_draw->path) - path_min_y(rule_draw->path), rule, 1e-4) << src;
      // The sign's top meets the rule's top.
      EXPECT_NEAR(path_min_y(d[0].path), path_min_y(rule_draw->path), 0.05) << src;
    }
  }
  // The degree is set at scriptscript size.
  const MathFaces f = faces(true);
  // The degree is the last draw.
  const auto d = draws(parse(f, "\\sqrt[3]{x}", 10));
  EXPECT_FLOAT_EQ(d.back().run.size, 10 * f.main.constant_units(MC::ScriptScriptPercentScaleDown) / 100);
}

TEST(Spacing, AtomClassesAndBinRules) {
  const MathFaces f = faces(true);
  const float S = 18;  // one mu is one point
  // Compares widths, so any spacing shows as extra width beyond the glyphs.
  auto w = [&](const std::string& src) { return parse(f, src, S).width; };
  // Braces make each symbol an atom on its own, so these widths carry no spacing.
  const float a = w("a"), b = w("b"), plus = w("{+}"), eq = w("{=}"), comma = w("{,}");
  // At 18 points one mu is one point. Medium, thick and thin spaces are 4, 5 and 3, so a+b gains 2
  // x 4 = 8, a=b gains 2 x 5 = 10, a,b gains 3 after the comma only, and \quad adds 18.
  const struct {
    const char* src;
    float expect;
  } cases[] = {
      {"a+b", a + plus + b + 8},         // medium on both sides
      {"+b", plus + b},                  // leading Bin is Ord
      {"a+", a + plus},                  // trailing Bin is Ord
      {"a=b", a + eq + b + 10},          // thick
      {"a,b", a + comma + b + 3},        // thin after punctuation
      {"a+=b", a + plus + eq + b + 10},  // Bin before Rel is Ord
      {"a\\,b", a + b + 3},
      {"a\\quad b", a + b + S},
  };
  for (const auto& c : cases) EXPECT_NEAR(w(c.src), c.expect, 1e-3) << c.src;
  // In scripts only the positive codes remain: a thin space after an operator name stays.
  const float ss = script_state(f, 0, S).size;
  // Widths at script size, for checking the spacing inside the superscript a+b.
  const float sa = parse(f, "a", ss).width, sp = parse(f, "{+}", ss).width, sb = parse(f, "b", ss).width;
  const auto sup = draws(parse(f, "x^{a+b}", S));
  // The step from a to + equals a's width alone, because the medium space around the Bin is
  // dropped in scripts.
  const float plus_x = sup[2].dx - sup[1].dx;
  EXPECT_NEAR(plus_x, sa, 1e-3);
  EXPECT_NEAR(sup[3].dx - sup[2].dx, sp, 1e-3);
  (void)sb;
}

TEST(Limits, DisplayLimitsAndNolimits) {
  const MathFaces f = faces(false);
  const float S = 10, ss = script_state(f, 0, S).size;
  // Which of the two placements the parser chose, told apart by the width.
  auto placed_as_limits = [&](const std::string& nucleus, const std::string& src) {
    // Width of the layout that the parser actually chose.
    const float got = parse(f, src, S).width;
    // Width if the script were set beside the nucleus as a subscript.
    const float beside = attach_scripts(f, parse(f, nucleus, S), std::nullopt, parse(f, "a", ss), S).width;
    // Width if the script were set below the nucleus as a limit.
    const float above = attach_limits(parse(f, nucleus, S), std::nullopt, parse(f, "a", ss), f, S).width;
    // The two placements must differ in width, or the width could not tell them apart.
    EXPECT_NE(beside, above) << src;
    return std::abs(got - above) < std::abs(got - beside);
  };
  const struct {
    const char* nucleus;
    const char* src;
    bool limits;
  } cases[] = {
      {"\\sum", "\\sum_a", false},
      {"\\displaystyle\\sum", "\\displaystyle\\sum_a", true},
      {"\\sum", "\\sum\\limits_a", true},
      {"\\displaystyle\\sum", "\\displaystyle\\sum\\nolimits_a", false},
      {"\\int", "\\int_a", false},
      {"\\displaystyle\\int", "\\displaystyle\\int_a", false},
      {"\\int", "\\int\\limits_a", true},
      {"\\lim", "\\lim_a", false},
      {"\\lim", "\\displaystyle\\lim_a", true},
      {"\\operatorname{tr}", "\\displaystyle\\operatorname{tr}_a", true},
      {"W", "W\\limits_a", true},
      {"W", "\\displaystyle W_a", false},
  };
  // A sum takes limits only in display style, unless \limits or \nolimits overrides that. An
  // integral takes limits only with \limits. \lim and \operatorname take limits in display style.
  // A plain letter takes them only with \limits.
  for (const auto& c : cases) EXPECT_EQ(placed_as_limits(c.nucleus, c.src), c.limits) << c.src;
  // A display operator with a larger variant is drawn as an outline.
  EXPECT_EQ(draws(parse(f, "\\displaystyle\\sum")).at(0).kind, Draw::Kind::Fill);
  // In text style the sum stays a glyph run.
  EXPECT_EQ(draws(parse(f, "\\sum")).at(0).kind, Draw::Kind::Glyphs);
}

TEST(Delimiters, DotTakesNoRoomAndLeftRightWrapTheBody) {
  const MathFaces f = faces(true);
  // pad is the least room expected on each side of the body when both delimiters are visible.
  const float x = parse(f, "x").width, pad = 0.5f;
  // A dot delimiter adds no width.
  EXPECT_FLOAT_EQ(parse(f, "\\left.x\\right.").width, x);
  const Layout both = parse(f, "\\left(x\\right)");
  // Two delimiters around x give three draws; with a dot on the right, two.
  EXPECT_EQ(draws(parse(f, "\\left(x\\right)")).size(), 3u);
  EXPECT_EQ(draws(parse(f, "\\left(x\\right.")).size(), 2u);
  EXPECT_GT(both.width, x + 2 * pad);
  // Tall content selects a taller variant.
  const Layout tall = parse(f, "\\left(\\frac{\\frac{a}{b}}{\\frac{c}{d}}\\right)");
  const auto d = draws(parse(f, "\\left(\\frac{\\frac{a}{b}}{\\frac{c}{d}}\\right)"));
  EXPECT_EQ(d.front().kind, Draw::Kind::Fill);
  EXPECT_GT(tall.height + tall.depth, both.height + both.depth);
}

TEST(Environments, GridCentredOnTheAxis) {
  const MathFaces f = faces(true);
  const float S = 10, axis = axis_height(f, S);
  const Layout m = parse(f, "\\begin{matrix} a & b \\\\ c & d \\end{matrix}", S);
  // The midpoint between top and bottom, (height - depth) / 2, equals the axis height.
  EXPECT_NEAR((m.height - m.depth) / 2, axis, 1e-4);
  // matrix draws only its four entries, and pmatrix adds two parentheses. cases draws three
  // entries plus a brace, because the missing cell draws nothing.
  EXPECT_EQ(draws(parse(f, "\\begin{matrix} a & b \\\\ c & d \\end{matrix}", S)).size(), 4u);
  EXPECT_EQ(draws(parse(f, "\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}", S)).size(), 6u);
  EXPECT_EQ(draws(parse(f, "\\begin{cases} a & b \\\\ c \\end{cases}", S)).size(), 4u);
  // A final row separator opens no empty row.
  EXPECT_FLOAT_EQ(parse(f, "\\begin{matrix} a \\\\ b \\\\ \\end{matrix}", S).height,
                  parse(f, "\\begin{matrix} a \\\\ b \\end{matrix}", S).height);
}

TEST(Colour, InnerColoursWinAndBadTextsLeaveTheBody) {
  const MathFaces f = faces(true);
  // Both f00 without a hash and #00ff0080 are read as colours, the latter with alpha 0x80 = 128.
  // The inner colour applies to b and the outer one resumes for c. The text red is not accepted,
  // so d keeps no colour.
  const auto d = draws(parse(f, "\\textcolor{f00}{a\\textcolor{#00ff0080}{b}c}\\textcolor{red}{d}"));
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].color, (Color{255, 0, 0, 255}));
  EXPECT_EQ(d[1].color, (Color{0, 255, 0, 128}));
  EXPECT_EQ(d[2].color, (Color{255, 0, 0, 255}));
  EXPECT_FALSE(d[3].color.has_value());
  const Layout plain = parse(f, "ab");
  // A colour box adds no width; its background fill is the first draw, and the text inside keeps
  // no colour of its own.
  const Layout boxed = parse(f, "\\colorbox{ffe}{ab}");
  EXPECT_FLOAT_EQ(boxed.width, plain.width);
  const auto bd = draws(parse(f, "\\colorbox{ffe}{ab}"));
  EXPECT_EQ(bd[0].kind, Draw::Kind::Fill);
  EXPECT_FALSE(bd[1].color.has_value());
}

// Malformed input ends at the end of its range and still gives a box.
TEST(Parser, MalformedInputGivesSensibleBoxes) {
  const MathFaces f = faces(false);
  const struct {
    const char* src;
    int draws;  // -1: any
    std::vector<std::string> unknown;
  } cases[] = {
      {"\\sqrt[3", 3, {}},  // sign, (empty) rule and degree; empty radicand
      {"\\sqrt[", 2, {}},
      {"\\begin{pmatrix} a & b", 4, {}},                      // runs to the end
      {"a \\end{pmatrix} b", 2, {}},                          // stray \end
      {"a \\right) b", 2, {}},                                // stray \right
      {"\\begin{matrix} a & b \\\\ c \\end{matrix}", 3, {}},  // ragged rows
      {"x\\", 2, {}},                                         // trailing backslash
      {"\\", 1, {}},
      {"{a", 1, {}},
      {"a}", 2, {}},
      {"\\left(", 1, {}},
      {"\\frac", 1, {}},
      {"\\frac1", 2, {}},
      {"x^", 1, {}},
      {"_{", 0, {}},
      {"\\textcolor{", 0, {}},
      {"\\{a\\}", 3, {"{", "}"}},
      {"\\foo\\foo{x}", 7, {"foo", "foo"}},
      {"\\text{", 1, {}},
      {"\\operatorname", 0, {}},
      {"\\begin", 0, {}},
      {"\\end", 0, {}},
      {"\\left\\foo x\\right", 1, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> unknown;
    // Every source must still give finite metrics and the expected number of draws.
    const Layout box = parse(f, c.src, 10, &unknown);
    EXPECT_TRUE(std::isfinite(box.width) && std::isfinite(box.height) && std::isfinite(box.depth)) << c.src;
    if (c.draws >= 0) {
      EXPECT_EQ(static_cast<int>(draws(parse(f, c.src)).size()), c.draws) << c.src;
    }
    // Unknown commands are reported in order and once per occurrence, so \{ and \} both appear and
    // \foo appears twice.
    EXPECT_EQ(unknown, c.unknown) << c.src;
  }
}

TEST(Parser, DeepNestingIsSetUprightPastTheLimit) {
  const MathFaces f = faces(true);
  for (const char* open : {"{", "\\sqrt{", "x^{", "\\frac{", "\\left(", "\\begin{matrix}", "\\textcolor{f00}{"}) {
    std::string src;
    // 20000 openers of each kind, far past kMaxDepth, must still give a finite width.
    for (int i = 0; i < 20000; ++i) src += open;
    const Layout box = parse(f, src);
    EXPECT_TRUE(std::isfinite(box.width)) << open;
  }
  // Within the limit nothing changes: a group of groups measures as its content.
  std::string nested = std::string(kMaxDepth - 1, '{') + "x" + std::string(kMaxDepth - 1, '}');
  EXPECT_FLOAT_EQ(parse(f, nested).width, parse(f, "x").width);
  EXPECT_EQ(draws(parse(f, nested)).size(), 1u);
  // Past it, the rest of the innermost group is set as its characters.
  std::string deep = std::string(kMaxDepth + 5, '{') + "x" + std::string(kMaxDepth + 5, '}');
  // Past the limit, the leftover braces and the x are set as characters, so more than one draw
  // appears.
  EXPECT_GT(draws(parse(f, deep)).size(), 1u);
}

TEST(Parser, ChainedScriptsStayLinear) {
  const MathFaces f = faces(true);
  std::string src = "x";
  // 100000 chained superscripts give one draw per character, 1 + 100000, and a finite height.
  for (int i = 0; i < 100000; ++i) src += "^a";
  const Layout box = parse(f, src);
  EXPECT_EQ(draws(parse(f, src)).size(), 100001u);
  EXPECT_TRUE(std::isfinite(box.height));
  // Each superscript sits on the previous scripted box, so the draws rise.
  const auto d = draws(parse(f, "x^a^a^a"));
  // dy is y-down, so each later superscript has a smaller dy than the one before.
  EXPECT_LT(d[2].dy, d[1].dy);
  EXPECT_LT(d[3].dy, d[2].dy);
}

TEST(Entry, SegmentsAndJoins) {
  const struct {
    const char* text;
    std::vector<std::pair<bool, std::string>> segs;
  } cases[] = {
      {"a $x$ b", {{false, "a "}, {true, "x"}, {false, " b"}}},
      {"\\$5", {{false, "$5"}}},
      {"$$", {{false, ""}, {true, ""}, {false, ""}}},
      {"a$x", {{false, "a"}, {true, "x"}}},
      {"\\\\$x$", {{false, "\\$x"}, {true, ""}}},  // the second backslash escapes the dollar
      {"\\\\\\$", {{false, "\\\\$"}}},
      {"x\\", {{false, "x\\"}}},
  };
  for (const auto& c : cases) {
    // A backslash escapes only a following dollar and is otherwise kept, so a trailing backslash
    // stays in the text. An unclosed dollar makes the rest of the string math, and "$$" yields
    // empty text, math and text segments.
    const auto segs = split_segments(c.text);
    ASSERT_EQ(segs.size(), c.segs.size()) << c.text;
    for (std::size_t i = 0; i < segs.size(); ++i) {
      EXPECT_EQ(segs[i].is_math, c.segs[i].first) << c.text;
      EXPECT_EQ(segs[i].text, c.segs[i].second) << c.text;
    }
  }
  const text::MathFontSet set = fonts().set(true);
  // A mixed string measures as the sum of its text and math segments laid out alone.
  const Layout joined = build_layout(set, "a $x$ b", 10);
  const float parts =
      build_layout(set, "a ", 10).width + build_layout(set, "$x$", 10).width + build_layout(set, " b", 10).width;
  EXPECT_FLOAT_EQ(joined.width, parts);
  // An empty math segment gives a zero-size box.
  const Layout empty = build_layout(set, "$$", 10);
  EXPECT_EQ(empty.width, 0);
  EXPECT_EQ(empty.height, 0);
  EXPECT_EQ(unknown_commands(set, "\\foo", 10).size(), 0u);  // no "$": plain text
  // Commands are collected only from math segments: \foo outside dollars is plain text and \bar is
  // known, so \foo and \baz are reported, in order.
  EXPECT_EQ(unknown_commands(set, "\\foo $\\foo$ $\\bar{x}\\baz$", 10), (std::vector<std::string>{"foo", "baz"}));
}

}  // namespace
}  // namespace inkweave::math
