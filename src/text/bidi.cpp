/*
 * Finds and orders mixed-direction text with FriBidi. A cheap scan by code point decides whether
 * any character can run right to left, so callers can skip level resolution when none does.
 * bidi_levels decodes the UTF-8 text and resolves one embedding level per code point. visual_order
 * then turns the levels of consecutive runs into their left-to-right display order.
 */
#include "text/bidi.h"

#include <fribidi.h>

#include <algorithm>
#include <new>
#include <numeric>

#include "base/utf8.h"

namespace inkweave::text {

bool runs_right_to_left(char32_t c) noexcept {
  if (c < 0x0590) return false;  // nothing below the Hebrew block runs right to left
  switch (fribidi_get_bidi_type(c)) {
    case FRIBIDI_TYPE_RTL:
    case FRIBIDI_TYPE_AL:
    case FRIBIDI_TYPE_AN:  // Arabic digits in a left-to-right line still need their own run
    case FRIBIDI_TYPE_RLE:
    case FRIBIDI_TYPE_RLO:
    case FRIBIDI_TYPE_RLI: return true;
    default: return false;
  }
}

// Advances i through next_code_point and stops at the first right-to-left character; empty text
// gives false.
bool has_right_to_left(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();)
    if (runs_right_to_left(next_code_point(text, i))) return true;
  return false;
}

std::vector<std::uint8_t> bidi_levels(std::string_view text) {
  std::vector<FriBidiChar> chars;
  chars.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) chars.push_back(next_code_point(text, i));
  const auto n = static_cast<FriBidiStrIndex>(chars.size());
  std::vector<FriBidiCharType> types(chars.size());
  std::vector<FriBidiBracketType> brackets(chars.size());
  std::vector<FriBidiLevel> levels(chars.size());
  fribidi_get_bidi_types(chars.data(), n, types.data());
  // Bracket types are derived from the character types just computed, so this call must follow
  // fribidi_get_bidi_types.
  fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
  // The neutral paragraph type lets FriBidi take the direction from the first strong character and
  // write the resolved direction back here for the reorder call.
  FriBidiParType direction = FRIBIDI_PAR_ON;
  // Both return zero only when FriBidi could not allocate its own lists.
  if (n > 0 && !fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, levels.data()))
    throw std::bad_alloc();
  // With no string or map to reorder, this call's effect is to set trailing white space back to
  // the paragraph level in levels. Empty text skips both calls and returns no levels.
  if (n > 0 && !fribidi_reorder_line(0, types.data(), n, 0, direction, levels.data(), nullptr, nullptr))
    throw std::bad_alloc();
  return {levels.begin(), levels.end()};
}

std::vector<std::size_t> visual_order(std::span<const std::uint8_t> run_levels) {
  std::vector<std::size_t> order(run_levels.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (run_levels.empty()) return order;
  const auto [lo, hi] = std::minmax_element(run_levels.begin(), run_levels.end());
  // Example: levels {0,1,1,2,0} give hi 2 and lowest odd 1. Level 2 reverses only index 3. Level 1
  // reverses positions 1 to 3, giving {0,3,2,1,4}.
  const unsigned lowest_odd = *lo | 1u;
  for (unsigned level = *hi; level >= lowest_odd && level > 0; --level) {
    for (std::size_t i = 0; i < order.size();) {
      if (run_levels[order[i]] < level) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < order.size() && run_levels[order[j]] >= level) ++j;
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
  return order;
}

}  // namespace inkweave::text
