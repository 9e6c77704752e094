// Colour-vision-deficiency simulation and two scores of colormap tables: how
// well a table keeps its colours apart under a deficiency, and how evenly its
// steps are spaced to the eye (both measured with the CAM16-UCS difference).
// Pure functions, safe from any thread.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "color/colorspace.h"

namespace inkweave::color {

enum class CvdKind { Protanopia, Deuteranopia, Tritanopia };

// Exact, case-sensitive "protanopia", "deuteranopia" or "tritanopia"; anything
// else throws ValueError naming the word, quoted with escapes.
CvdKind parse_cvd_kind(std::string_view kind);

// The colour as seen with the full (dichromat) form of the deficiency.
Rgb8 simulate(Rgb8 rgb, CvdKind kind) noexcept;

// The smallest pairwise distance of up to 16 evenly spread entries under the
// deficiency, divided by the same for normal vision, in [0, 1]. 1.0 when two
// samples already coincide; NaN for fewer than two entries.
double cvd_safety_ratio(std::span<const Rgb8> table, CvdKind kind);

// Coefficient of variation of the distances between neighbouring entries:
// 0.0 for equal steps, larger for uneven ones; 0.0 for fewer than three entries
// or a constant table.
double perceptual_uniformity(std::span<const Rgb8> table);

}  // namespace inkweave::color
