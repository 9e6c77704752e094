// Direction of mixed left-to-right and right-to-left text on one line, by the
// Unicode Bidirectional Algorithm: an embedding level for every character
// (even = left to right, odd = right to left) and the visual order of runs.
// The whole text is one paragraph whose direction is that of its first strong
// character (left to right when it has none). Pure functions, any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace inkweave::text {

// True for a character that can be laid out right to left: a right-to-left
// letter, an Arabic digit, or a right-to-left embedding, override or isolate.
// Text without one needs no levels: all of it runs left to right.
bool runs_right_to_left(char32_t c) noexcept;
bool has_right_to_left(std::string_view text) noexcept;

// The resolved level of each character of `text`, one per code point as
// next_code_point decodes it, with white space at the end of the line set back
// to the paragraph's level.
std::vector<std::uint8_t> bidi_levels(std::string_view text);

// The visual order, left to right, of consecutive runs of the given levels:
// from the highest level down to the lowest odd one, every stretch of runs at
// that level or above is reversed.
std::vector<std::size_t> visual_order(std::span<const std::uint8_t> run_levels);

}  // namespace inkweave::text
