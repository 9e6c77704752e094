// One parsed face as the math engine reads it: character map, advances, glyph
// boxes, outlines and the OpenType MATH table (constants, italics corrections,
// MathKern records, vertical variants). Values come out scaled to a size in
// points, y up as in the font (callers flip). Cheap to copy; an opened face is
// shared and only read, so copies may be used from several threads.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "scene/scene.h"
#include "text/outline.h"

namespace inkweave::text::detail {
struct OpenFace;
}

namespace inkweave::math {

using scene::FontData;

// The MATH constants the engine reads, indexed as in the table's record order.
enum class MathConstant : std::uint8_t {
  ScriptPercentScaleDown = 0,
  ScriptScriptPercentScaleDown = 1,
  DisplayOperatorMinHeight = 3,
  AxisHeight = 5,
  SubscriptShiftDown = 8,
  SubscriptTopMax = 9,
  SubscriptBaselineDropMin = 10,
  SuperscriptShiftUp = 11,
  SuperscriptBottomMin = 13,
  SuperscriptBaselineDropMax = 14,
  SubSuperscriptGapMin = 15,
  SuperscriptBottomMaxWithSubscript = 16,
  SpaceAfterScript = 17,
  UpperLimitGapMin = 18,
  UpperLimitBaselineRiseMin = 19,
  LowerLimitGapMin = 20,
  LowerLimitBaselineDropMin = 21,
  FractionNumeratorShiftUp = 32,
  FractionDenominatorShiftDown = 34,
  FractionNumeratorGapMin = 36,
  FractionRuleThickness = 38,
  FractionDenominatorGapMin = 39,
  RadicalVerticalGap = 49,
  RadicalRuleThickness = 51,
  RadicalExtraAscender = 52,
  RadicalKernBeforeDegree = 53,
  RadicalKernAfterDegree = 54,
  RadicalDegreeBottomRaisePercent = 55,
};

// MathKern corners in the order of the table's MathKernInfo record.
enum class Corner : std::uint8_t { TopRight = 0, TopLeft = 1, BottomRight = 2, BottomLeft = 3 };

// Outline box of a glyph in points, y up.
struct GlyphBox {
  float x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

class MathFont {
 public:
  // Nothing when the bytes are not a face that can be read safely.
  static std::optional<MathFont> open(const FontData& font);

  const FontData& data() const noexcept { return data_; }
  float units_per_em() const noexcept { return upem_; }
  bool has_math_table() const noexcept { return has_math_; }

  // A glyph only counts when the character map gives an id other than 0.
  std::optional<std::uint16_t> glyph(char32_t c) const;
  float advance(std::uint16_t glyph, float size) const;
  GlyphBox box(std::uint16_t glyph, float size) const;
  // The MATH italics correction, 0 when there is none.
  float italic(std::uint16_t glyph, float size) const;
  // The constant in font units (percentages as stored); 0 without a table or
  // when the table is too short to hold it.
  float constant_units(MathConstant c) const;
  float constant(MathConstant c, float size) const { return constant_units(c) * scale(size); }
  // The kern at `height` (points, y up) for the corner: the entry of the first
  // correction height above `height`, or the last entry; 0 without a record.
  float math_kern(std::uint16_t glyph, Corner corner, float height, float size) const;
  // The first vertical variant at least `target` tall, else the last one; the
  // glyph itself when it has no vertical construction.
  std::uint16_t vertical_variant(std::uint16_t glyph, float size, float target) const;
  // Appends the outline as path commands at (ox + x s, oy - y s), s = size / upem.
  void outline(std::uint16_t glyph, float size, double ox, double oy, scene::Path& out) const;

  float scale(float size) const noexcept { return size / upem_; }

 private:
  std::shared_ptr<const text::detail::OpenFace> face_;
  text::GlyphOutlines outlines_;
  FontData data_;
  float upem_ = 1000;
  bool has_math_ = false;
};

}  // namespace inkweave::math
