// Choosing one face of a family for a requested weight, style and stretch, by
// the CSS font-matching rules: stretch first, then style, then weight. A small
// pure function so the rules can be tested on their own.
#pragma once
#include <cstddef>
#include <optional>
#include <span>

namespace inkweave::text {

enum class FontStyle { Normal, Italic, Oblique };

struct FaceTraits {
  int weight = 400;  // CSS weight, 1 to 1000
  FontStyle style = FontStyle::Normal;
  int stretch = 5;  // CSS stretch keyword as 1 (ultra-condensed) to 9 (ultra-expanded); 5 is normal
};

// Index of the best face in `faces`, or nothing when the list is empty. Of two
// equally good faces the earlier wins.
std::optional<std::size_t> css_match(std::span<const FaceTraits> faces, FaceTraits want) noexcept;

}  // namespace inkweave::text
