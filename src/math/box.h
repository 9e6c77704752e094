// The math box model. A box (math `Layout`) has an origin on its baseline at its
// left edge; lengths are points, x right, y down, so height reaches up to -height
// and depth down to +depth. A box paints its own draws and the boxes placed in
// it; a placed box keeps its offset until the tree is flattened once at the end,
// so wrapping a box in another (scripts on scripts, delimiters around bodies)
// costs the same however much the inner box holds. Trees may be deep: every walk
// and the destructor use explicit stacks. Values are owned by one thread.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "scene/scene.h"

namespace inkweave::math {

using scene::Color;
using scene::GlyphRun;
using scene::Path;

enum class AtomClass : std::uint8_t { Ord = 0, Op = 1, Bin = 2, Rel = 3, Open = 4, Close = 5, Punct = 6, Inner = 7 };

// One painting instruction.
struct Draw {
  enum class Kind : std::uint8_t { Glyphs, Fill, Stroke };
  Kind kind = Kind::Glyphs;
  GlyphRun run;  // Glyphs: drawn with its origin at (dx, dy)
  float dx = 0, dy = 0;
  Path path;  // Fill (non-zero) and Stroke
  float line_width = 0;
  std::optional<Color> color;  // overrides the colour of the math call
};

// A glyph for MathKern lookups: a main-math-face glyph at a size.
struct KernRef {
  std::uint16_t glyph = 0;
  float size = 0;
};

struct Layout;

struct Placed {
  std::unique_ptr<Layout> box;
  float dx = 0, dy = 0;
  std::size_t before = 0;  // how many of the parent's own draws paint before it
};

struct Layout {
  std::vector<Draw> draws;
  std::vector<Placed> kids;
  // Draws in this box (and placed boxes) without a colour of their own get
  // this one; an inner box's colour wins over an outer one.
  std::optional<Color> color;
  std::optional<KernRef> first_kern, last_kern;
  float width = 0, height = 0, depth = 0, italic_correction = 0;

  Layout() = default;
  Layout(Layout&&) noexcept = default;
  Layout& operator=(Layout&& o) noexcept;
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
  ~Layout();

  bool empty() const noexcept { return draws.empty() && kids.empty(); }
};

// One entry of a math list.
struct Item {
  Layout box;
  bool transparent = false;  // explicit spaces: no inter-atom spacing, skipped as neighbours
  std::uint8_t limits = 2;   // 0 scripts beside, 1 as limits, 2 automatic
  AtomClass cls = AtomClass::Ord;
};

// Paints `box` inside `into` at (dx, dy) after everything `into` paints so far.
// Metrics of `into` are left to the caller.
void place(Layout& into, Layout&& box, float dx, float dy);

// Appends `draw` as painting after everything `into` paints so far.
void add_draw(Layout& into, Draw&& draw);

// Closed path x0,y0 -> x1,y0 -> x1,y1 -> x0,y1 -> close.
Path rect_path(double x0, double y0, double x1, double y1);
Draw fill_draw(Path path);
// A stroked, open polyline through the points.
Draw stroke_poly(std::initializer_list<scene::Point> points, float width);
GlyphRun single_glyph_run(const scene::FontData& face, std::uint16_t glyph, char32_t c, float advance, float size);

// Every draw of the tree in painting order, offsets applied (glyph runs keep
// theirs in dx, dy; paths are translated) and colours resolved (absent: the
// call's colour). Consumes the box.
std::vector<Draw> flatten(Layout&& box);

}  // namespace inkweave::math
