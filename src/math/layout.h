// Math layout primitives: glyph boxes in the right face and alphabet, runs of
// upright letters and of body text, the horizontal list with inter-atom
// spacing, scripts beside and as limits, fractions, radicals, stretchy
// delimiters and big operators, all placed by the MATH table of the main math
// face (fixed fractions of the size when it has none). Lengths are points at
// the size given, x right, y down. Everything reads the faces only, so several
// threads may lay out with their own MathFaces.
#pragma once
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "math/box.h"
#include "math/math_font.h"
#include "text/fonts.h"

namespace inkweave::math {

// Math alphabet styles carried by the parser.
enum Style : std::uint8_t {
  kStyleDefault = 0,
  kStyleRoman = 1,
  kStyleBold = 2,
  kStyleItalic = 3,
  kStyleBoldItalic = 4,
  kStyleDoubleStruck = 5,
  kStyleScript = 6,
  kStyleFraktur = 7,
  kStyleSans = 8,
  kStyleSansBold = 9,
  kStyleMono = 10,
};

// The faces one math call works with, opened once per call.
struct MathFaces {
  // Body regular, italic, bold, bold italic, then the math symbol face; a slot
  // whose bytes do not open is empty.
  std::array<std::optional<MathFont>, 5> slots;
  MathFont main;
  std::optional<MathFont> fallback;  // STIX Two Math behind Fira Math in the "sans" set
  const text::MathFontSet* set = nullptr;
  bool stix = false;  // the "stix" set: everything from the math face

  // Nothing when the main math face does not open.
  static std::optional<MathFaces> open(const text::MathFontSet& set);
  // The body face of the call's bold/italic selection.
  const FontData& body_face() const;
};

// Unicode Mathematical Alphanumeric Symbols for a style; other characters unchanged.
char32_t map_style(char32_t c, std::uint8_t style) noexcept;

// A MATH constant scaled to the size, or its stand-in when the face has no table.
float math_constant(const MathFaces& f, MathConstant c, float size);
float axis_height(const MathFaces& f, float size);

// The level and size of a script (also numerators and denominators) of a list
// at `level` and `size`; script_child is the same for a root's degree.
struct ScriptState {
  std::uint8_t level;
  float size;
};
ScriptState script_state(const MathFaces& f, std::uint8_t level, float size);
ScriptState script_child(const MathFaces& f, std::uint8_t level, float size);

std::optional<Layout> plain_glyph_box(const MathFont& face, char32_t c, bool italic, float size);
Layout math_glyph_box(const MathFaces& f, char32_t c, float size);
Layout styled_glyph_box(const MathFaces& f, char32_t c, std::uint8_t style, float size);
Layout upright_run(const MathFaces& f, std::u32string_view s, float size);
Layout text_run(const MathFaces& f, std::string_view utf8, float size);
Layout shaped_text_layout(const FontData& face, std::span<const FontData> fallbacks, std::string_view utf8, float size);

// The horizontal list: Bin rules, spacing by atom classes (negative codes only
// outside scripts), boxes side by side.
Layout assemble(std::vector<Item>&& items, bool script, float size);

// Scripts beside the nucleus, or above and below it as limits. `size` is the
// nucleus's size.
Layout attach_scripts(const MathFaces& f, Layout&& nucleus, std::optional<Layout> sup, std::optional<Layout> sub,
                      float size);
Layout attach_limits(Layout&& nucleus, std::optional<Layout> sup, std::optional<Layout> sub, const MathFaces& f,
                     float size);

// A fraction of boxes already laid out at the script size; `rule` off for binomials.
Layout make_fraction(const MathFaces& f, Layout&& num, Layout&& den, bool rule, float size);
Layout make_radical(const MathFaces& f, Layout&& radicand, std::optional<Layout> degree, float size);
Layout stretchy_delim(const MathFaces& f, char32_t c, float size, float target, float axis);
// "." on either side means no delimiter there.
Layout make_delim(const MathFaces& f, Layout&& body, char32_t left, char32_t right, float size);
Layout op_glyph(const MathFaces& f, char32_t c, bool display, float size);

}  // namespace inkweave::math
