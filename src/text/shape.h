// Text shaping and face metrics: a string and a face become positioned glyphs
// in points (y down), with font fallback for characters the face lacks.
// Shaping and coverage checks share nothing and run on any thread; the metrics
// cache has its own lock.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "scene/scene.h"

namespace inkweave::text {

using scene::FontData;
using scene::GlyphRun;

// White space and control characters: never reported missing, and never the
// reason for a change of face while falling back.
bool is_skippable(char32_t c) noexcept;

// Shapes the whole text with one face. Clusters are UTF-8 byte offsets into
// `text`; direction, script and segment are guessed from the text, the
// language is fixed, features are the shaper's defaults. Every C0 and C1
// control character gets an inkless glyph of zero advance. Throws an internal
// failure "invalid font data" for bytes that are not a readable face.
GlyphRun shape_text(const FontData& font, std::string_view text, float size);

// One run when the primary face covers every character and none runs right to
// left, else one run per piece of consecutive characters drawn by the same face
// (primary first, then the fallbacks in order; a character no face has stays
// with the primary and its .notdef glyph) at the same bidirectional level.
// Each piece is shaped in its level's direction, and the pieces are placed one
// after another in visual order, left to right. The runs, each with its own
// text, are listed in logical order (the order of the text), which is their
// order on the page too unless some text runs right to left. Never empty.
std::vector<GlyphRun> shape_with_fallback(const FontData& primary, std::span<const FontData> fallbacks,
                                          std::string_view text, float size);

// The width that shape_with_fallback's runs take up: their advances added in
// visual order, starting from negative zero. For text that one run draws, the
// run's own total advance.
float measure_with_fallback(const FontData& primary, std::span<const FontData> fallbacks, std::string_view text,
                            float size);

// The characters the face cannot map, each once, in order of first appearance;
// every character that is not skippable when the bytes are not a readable face.
std::vector<char32_t> missing_glyphs(const FontData& font, std::string_view text);

// The characters of `text` that neither the primary face nor any fallback face
// can draw, each once, in order of first appearance.
std::vector<char32_t> missing_glyphs_with_fallback(const FontData& primary, std::span<const FontData> fallbacks,
                                                   std::string_view text);

// Scaled vertical metrics in points, y down: ascent and descent positive for
// ordinary faces, underline offset below the baseline, strikeout above.
struct VMetrics {
  float ascent = 0, descent = 0, line_gap = 0;
  float underline_offset = 0, underline_thickness = 0;
  float strikeout_offset = 0, strikeout_thickness = 0;
};
VMetrics font_vmetrics(const FontData& font, float size);

// Sum of the advances in glyph order, starting from negative zero.
float total_advance(const GlyphRun& run) noexcept;

}  // namespace inkweave::text
