/*
 * Maps each embedded font value to the bytes of its font file, which lie between a start symbol
 * and an end symbol declared per font.
 */
#include "text/embedded.h"

// Declares one font's start and end symbols with C linkage; the font's size is the distance
// between the two.
#define IW_DECLARE_FONT(name)                   \
  extern "C" const std::uint8_t name##_start[]; \
  extern "C" const std::uint8_t name##_end[];
IW_DECLARE_FONT(iw_font_liberation_sans_regular)
IW_DECLARE_FONT(iw_font_liberation_sans_bold)
IW_DECLARE_FONT(iw_font_liberation_sans_italic)
IW_DECLARE_FONT(iw_font_liberation_sans_bold_italic)
IW_DECLARE_FONT(iw_font_fira_math)
IW_DECLARE_FONT(iw_font_stix_two_math)
IW_DECLARE_FONT(iw_font_math_symbols)
#undef IW_DECLARE_FONT

namespace inkweave::text {

std::span<const std::uint8_t> embedded_font(EmbeddedFont which) noexcept {
// Builds a read-only view from a font's start symbol to its end symbol, without copying the bytes.
#define IW_SPAN(name) std::span<const std::uint8_t>(name##_start, static_cast<std::size_t>(name##_end - name##_start))
  switch (which) {
    case EmbeddedFont::LiberationSansRegular: return IW_SPAN(iw_font_liberation_sans_regular);
    case EmbeddedFont::LiberationSansBold: return IW_SPAN(iw_font_liberation_sans_bold);
    case EmbeddedFont::LiberationSansItalic: return IW_SPAN(iw_font_liberation_sans_italic);
    case EmbeddedFont::LiberationSansBoldItalic: return IW_SPAN(iw_font_liberation_sans_bold_italic);
    case EmbeddedFont::FiraMath: return IW_SPAN(iw_font_fira_math);
    case EmbeddedFont::StixTwoMath: return IW_SPAN(iw_font_stix_two_math);
    case EmbeddedFont::MathSymbols: return IW_SPAN(iw_font_math_symbols);
  }
#undef IW_SPAN
  // Reached only for a value outside the enumeration, which yields an empty span.
  return {};
}

}  // namespace inkweave::text
