// The door into the math typesetter: a string is plain text with TeX-like math
// between dollar signs; plain pieces are shaped as body text with font
// fallback, math pieces are typeset by the engine, and the pieces are joined
// on one baseline. Faces are opened once per call from the font set given,
// which the caller builds from the registry of the moment. Safe from any thread.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "math/box.h"
#include "text/fonts.h"

namespace inkweave::math {

struct Segment {
  bool is_math = false;
  std::string text;
};

// Plain first, switching at every dollar sign that no backslash escapes ("\$"
// is a literal "$"); empty segments are kept, and an unclosed "$" makes the
// rest math.
std::vector<Segment> split_segments(std::string_view text);

// The whole string as one box at `size` points.
Layout build_layout(const text::MathFontSet& set, std::string_view text, float size);

// Command names the engine did not implement, over every math segment in
// order, with repeats. Empty when the text holds no "$".
std::vector<std::string> unknown_commands(const text::MathFontSet& set, std::string_view text, float size);

// Scene nodes for a box with its origin (left end of the baseline) at (x, y):
// a text node per glyph run, a filled or stroked path node per path, each in
// its own colour or `color`.
std::vector<scene::Node> layout_nodes(Layout&& box, double x, double y, scene::Color color);

}  // namespace inkweave::math
