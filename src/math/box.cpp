/*
 * Builds math box trees and turns them into flat draw lists. The helpers make fill, stroke and
 * single-glyph draws. place either folds a small childless box into its parent, with the offset
 * applied at once, or keeps it as an owned child that records how many parent draws come before
 * it. flatten walks the tree once with an explicit stack and emits every draw in painting order,
 * with offsets added up and colours resolved. The destructor and move assignment free nested
 * children through a work list, so tree depth never turns into native recursion.
 */
#include "math/box.h"

#include "base/utf8.h"

namespace inkweave::math {
namespace {

// Small boxes (a glyph, a rule) are folded into their parent with the offset
// applied at once; only boxes that hold more are kept as placed children. Both
// give the same flattened output.
constexpr std::size_t kFoldDraws = 2;

// point_count tells how many of the command's p slots the verb uses, so slots a verb leaves unused
// are not touched.
void translate(Path& path, double dx, double dy) {
  for (auto& c : path) {
    const int n = scene::point_count(c.verb);
    for (int i = 0; i < n; ++i) {
      c.p[i].x += dx;
      c.p[i].y += dy;
    }
  }
}

// Glyph runs store their origin in dx, dy and only those move. Paths are moved point by point, and
// a zero offset skips that walk over every command.
void shift(Draw& d, float dx, float dy) {
  if (d.kind == Draw::Kind::Glyphs) {
    d.dx += dx;
    d.dy += dy;
  } else if (dx != 0 || dy != 0) {
    translate(d.path, dx, dy);
  }
}

// Moves the children out before they are destroyed, so freeing a tree of any
// depth uses a loop instead of the native stack.
void release_kids(std::vector<Placed>& kids) {
  if (kids.empty()) return;
  std::vector<std::unique_ptr<Layout>> stack;
  for (auto& k : kids) stack.push_back(std::move(k.box));
  kids.clear();
  while (!stack.empty()) {
    std::unique_ptr<Layout> box = std::move(stack.back());
    stack.pop_back();
    if (!box) continue;
    // Each popped box hands its children to the stack and is then cleared, so when box goes out of
    // scope its kids vector is empty and its own destructor's release_kids returns at once.
    for (auto& k : box->kids) stack.push_back(std::move(k.box));
    box->kids.clear();
  }
}

}  // namespace

Layout::~Layout() { release_kids(kids); }

Layout& Layout::operator=(Layout&& o) noexcept {
  if (this != &o) {
    // The current children go through the iterative release before o's children take their place.
    release_kids(kids);
    draws = std::move(o.draws);
    kids = std::move(o.kids);
    color = o.color;
    first_kern = o.first_kern;
    last_kern = o.last_kern;
    width = o.width;
    height = o.height;
    depth = o.depth;
    italic_correction = o.italic_correction;
  }
  return *this;
}

void add_draw(Layout& into, Draw&& draw) { into.draws.push_back(std::move(draw)); }

void place(Layout& into, Layout&& box, float dx, float dy) {
  if (box.empty()) return;
  // Example: a one-glyph box placed at dx = 3 has its draw moved by 3 and appended directly. The
  // box's colour is copied onto the draw because the box itself vanishes. Its metrics are dropped,
  // which matches place leaving metrics to the caller.
  if (box.kids.empty() && box.draws.size() <= kFoldDraws) {
    for (auto& d : box.draws) {
      shift(d, dx, dy);
      if (!d.color) d.color = box.color;
      into.draws.push_back(std::move(d));
    }
    return;
  }
  // before is the parent's draw count at this moment, so flatten paints this child after the draws
  // already present and ahead of any added later.
  into.kids.push_back({std::make_unique<Layout>(std::move(box)), dx, dy, into.draws.size()});
}

Path rect_path(double x0, double y0, double x1, double y1) {
  using scene::Verb;
  auto cmd = [](Verb v, double x, double y) {
    scene::PathCommand c;
    c.verb = v;
    c.p[0] = {x, y};
    return c;
  };
  return {cmd(Verb::MoveTo, x0, y0), cmd(Verb::LineTo, x1, y0), cmd(Verb::LineTo, x1, y1), cmd(Verb::LineTo, x0, y1),
          scene::PathCommand{Verb::Close, {}}};
}

Draw fill_draw(Path path) {
  Draw d;
  d.kind = Draw::Kind::Fill;
  d.path = std::move(path);
  return d;
}

Draw stroke_poly(std::initializer_list<scene::Point> points, float width) {
  Draw d;
  d.kind = Draw::Kind::Stroke;
  d.line_width = width;
  bool first = true;
  for (const auto& p : points) {
    scene::PathCommand c;
    c.verb = first ? scene::Verb::MoveTo : scene::Verb::LineTo;
    c.p[0] = p;
    d.path.push_back(c);
    first = false;
  }
  return d;
}

GlyphRun single_glyph_run(const scene::FontData& face, std::uint16_t glyph, char32_t c, float advance, float size) {
  GlyphRun run;
  scene::PositionedGlyph g;
  g.advance = advance;
  g.glyph_id = glyph;
  run.glyphs.push_back(g);
  append_utf8(run.text, c);
  run.font = face;
  run.size = size;
  return run;
}

std::vector<Draw> flatten(Layout&& box) {
  std::vector<Draw> out;
  struct Frame {
    Layout* box;
    std::size_t draw = 0, kid = 0;
    float ox = 0, oy = 0;
    std::optional<Color> color;
  };
  std::vector<Frame> stack;
  // Each frame keeps cursors into its box's own draws and kids, the offset summed from the root
  // and the colour inherited so far.
  stack.push_back({&box, 0, 0, 0, 0, box.color});
  while (!stack.empty()) {
    Frame& f = stack.back();
    // A child painting before the next own draw goes first.
    if (f.kid < f.box->kids.size() && f.box->kids[f.kid].before <= f.draw) {
      Placed& k = f.box->kids[f.kid++];
      if (!k.box) continue;
      const std::optional<Color> c = k.box->color ? k.box->color : f.color;
      // This push_back can reallocate the stack and leave f dangling, so the loop continues at
      // once and reads stack.back() afresh.
      stack.push_back({k.box.get(), 0, 0, f.ox + k.dx, f.oy + k.dy, c});
      continue;
    }
    if (f.draw < f.box->draws.size()) {
      Draw d = std::move(f.box->draws[f.draw++]);
      shift(d, f.ox, f.oy);
      // The nearest enclosing box colour reaches here through the frames. A draw with its own
      // colour keeps it.
      if (!d.color) d.color = f.color;
      out.push_back(std::move(d));
      continue;
    }
    stack.pop_back();
  }
  return out;
}

}  // namespace inkweave::math
