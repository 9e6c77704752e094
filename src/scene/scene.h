// The retained scene: an append-only tree of drawing operations on a page of
// width x height points, origin top-left, y down. Nodes are plain records in a
// variant; renderers walk the closed tree once, in order. A Scene is used by one
// thread at a time (the Python layer's borrow flag enforces it); the byte buffers
// it shares with renderers and other scenes are immutable.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "scene/transform.h"

namespace inkweave::scene {

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;  // straight alpha, 255 = opaque
  bool operator==(const Color&) const = default;
};

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

enum class Verb : std::uint8_t { MoveTo = 0, LineTo = 1, QuadTo = 2, CubicTo = 3, Close = 4 };

// One command; unused points are zero. QuadTo uses p[0] (control), p[1] (end);
// CubicTo uses p[0], p[1] (controls), p[2] (end); MoveTo/LineTo use p[0].
struct PathCommand {
  Verb verb = Verb::MoveTo;
  std::array<Point, 3> p{};
  bool operator==(const PathCommand&) const = default;
};

using Path = std::vector<PathCommand>;

// How many of a command's points it uses.
inline int point_count(Verb v) { return v == Verb::Close ? 0 : v == Verb::QuadTo ? 2 : v == Verb::CubicTo ? 3 : 1; }

// Bounding box of every point and control point; all zero for a path with no
// points, NaN where any coordinate is NaN.
struct PathBounds {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
PathBounds path_bounds(const Path& path);

enum class FillRule : std::uint8_t { NonZero = 0, EvenOdd = 1 };
enum class LineCap : std::uint8_t { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin : std::uint8_t { Miter = 0, Round = 1, Bevel = 2 };

struct Stroke {
  std::optional<std::vector<float>> dash;  // on, off, ... in local units; absent = solid
  double width = 1.0;
  Color color;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Round;
};

struct ClipPath {
  Path path;
  FillRule fill_rule = FillRule::NonZero;
};

// The font file bytes shared by every run that uses the face.
struct FontData {
  Bytes bytes;
  std::uint32_t index = 0;
};

struct PositionedGlyph {
  float x = 0, y = 0;  // offset from the owning TextNode's origin, points, y down
  float advance = 0;
  std::uint32_t cluster = 0;  // byte offset into the run's text
  std::uint16_t glyph_id = 0;
};

struct GlyphRun {
  std::vector<PositionedGlyph> glyphs;
  std::string text;
  FontData font;
  float size = 0;
  // Shaped right to left. The glyphs' places say it all for a renderer that
  // draws them; a writer that hands the text to a viewer to lay out (SVG)
  // also needs it for a run of one character, where their order cannot tell.
  bool right_to_left = false;
};

// A scalar field behind a colour-mapped image: one value per pixel and the
// 1024-byte RGBA table (entry i for the normalised value i / 255).
struct ImageField {
  Floats values;
  Bytes table;
};

// Straight-alpha RGBA8 pixels, row-major, top row first. The buffer may be
// shorter than width x height x 4 (it is stored as the caller gave it); every
// reader checks the length before touching pixels.
struct ImageData {
  Bytes rgba;
  std::optional<ImageField> field;
  std::uint32_t width = 0, height = 0;

  // Compared in whole pixels: width x height fits 64 bits, but times 4 it can
  // wrap (2^31 x 2^31 x 4 is 0) and let an empty buffer pass for a full one.
  bool has_full_buffer() const noexcept {
    return rgba && rgba->size() % 4 == 0 && rgba->size() / 4 == std::uint64_t{width} * height;
  }
};

struct PathNode {
  Path path;
  std::optional<Stroke> stroke;
  std::optional<Color> fill;
  FillRule fill_rule = FillRule::NonZero;
};

struct TextNode {
  std::vector<GlyphRun> runs;
  double x = 0, y = 0;
  Color color;
};

struct ImageNode {
  ImageData image;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // normalised: x0 <= x1, y0 <= y1
};

// One shape stamped at many positions. With per-marker colours the colours
// fill the markers; a batch with colours and a stroke but no fill (open line
// markers) is stroked in each marker's colour instead.
struct MarkersNode {
  Path shape;
  std::vector<Point> positions;
  std::optional<std::vector<Color>> colors;
  std::optional<Stroke> stroke;
  std::optional<Color> fill;
  FillRule fill_rule = FillRule::NonZero;
};

struct Group;

// The variant's index is the kind's tag: 0 path, 1 text, 2 image, 3 markers, 4 group.
// Group is held through a pointer so the variant stays small and can be
// completed after Group is defined.
using Node = std::variant<PathNode, TextNode, ImageNode, MarkersNode, std::unique_ptr<Group>>;

struct Group {
  std::vector<Node> children;
  std::optional<ClipPath> clip;
  Transform transform;
  float opacity = 1.0f;

  Group() = default;
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  // Frees nested groups iteratively: recursive destruction of a deep tree
  // would overflow the native stack.
  ~Group();
};

// Destroys a list of nodes without recursing through nested groups.
void destroy_nodes(std::vector<Node>& nodes) noexcept;

class Scene {
 public:
  Scene(double width, double height) : width_(width), height_(height) {}
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene();

  double width() const noexcept { return width_; }
  double height() const noexcept { return height_; }
  const std::vector<Node>& root() const noexcept { return root_; }
  std::size_t open_groups() const noexcept { return stack_.size(); }

  // Appends to the innermost open group, or to root.
  void push(Node node);
  void begin_group(const Transform& t, std::optional<ClipPath> clip, float opacity);
  // Ignored when no group is open.
  void end_group();

 private:
  double width_, height_;
  std::vector<Node> root_;
  std::vector<std::unique_ptr<Group>> stack_;
};

// Builders of the Python-facing drawing calls. Unrecognised words select the
// defaults (cap "butt", join "round", fill rule non-zero); comparisons are exact.
FillRule parse_fill_rule(std::string_view word) noexcept;
LineCap parse_cap(std::string_view word) noexcept;
LineJoin parse_join(std::string_view word) noexcept;

// MoveTo(first), LineTo(rest), Close when close is set and there is a point.
Path polyline_path(const std::vector<Point>& points, bool close);

// The rectangle x, y, w, h as a closed four-segment path.
Path rect_path(double x, double y, double w, double h);

// A circle of 4 to 1024 cubic arcs within tolerance units of the true circle up to
// a radius of about 5e16 (the arc count stops growing there), clockwise on
// screen from its rightmost point. Shared by clip circles and circle markers.
// A non-finite radius gives four arcs with non-finite points. Markers ask for
// a coarser tolerance; the radius limits scale with it.
Path circle_path(double cx, double cy, double r, double tolerance = 0.05);

struct AddImageArgs {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
  double x = 0, y = 0, w = 0, h = 0;
  bool flip_x = false, flip_y = false;
};
ImageNode make_image_node(AddImageArgs args);

}  // namespace inkweave::scene
