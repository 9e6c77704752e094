// The one reading of a scene that every renderer, and every pass that
// collects what a document needs (fonts, cached rasters, the work estimate),
// goes through. It decides, once for all formats, what is drawable and what a
// group contributes, so that PNG, SVG and PDF of one scene agree on what they
// show; a renderer only says what it does at each node.
//
// Rules:
// - A group is left out with everything in it when its transform is not finite
//   once narrowed to 32 bits, when the composed transform is singular or not
//   finite (everything inside would be flattened to nothing), or when its
//   opacity is 0 or below. A NaN opacity counts as 1.
// - A group's clip counts only when its path is drawable; otherwise the
//   children are drawn unclipped.
// - A path is drawable with at least two points, every one finite as a 32-bit
//   value. A stroke is drawn when its width is finite and at least
//   kMinStrokeWidth points wide on the page in its widest direction: viewers
//   draw thinner strokes, down to width 0, as one-device-pixel hairlines.
// - A dash counts when it has an even number of entries, at least two, none
//   negative, and a finite positive sum; any other list strokes solid.
// - A text run is drawn when it has glyphs, a finite size above 0 and finite
//   glyph origins; a text node's runs are visited one by one.
// - An image is drawn when its rectangle is finite with a positive width and
//   height and its pixel buffer holds exactly width x height pixels.
// - A marker batch is drawn when it has positions and a drawable shape that is
//   filled or has a drawn stroke.
//
// The walk keeps its own stack, so groups may nest as deeply as the caller
// likes without touching the native stack. Groups still open on the scene's
// stack are not part of the tree and are never visited.
#pragma once
#include <cmath>
#include <vector>

#include "scene/scene.h"

namespace inkweave::scene {

inline constexpr double kMinStrokeWidth = 0.0005;

// Where a node is drawn: `ctm` maps its coordinates into the renderer's space
// (device pixels for a raster, page points for a document), `page` into page
// points. The rules are judged on the page.
struct Placement {
  Transform ctm;
  Transform page;
};

// What an entered group contributes to its children.
struct GroupEffect {
  const Group* group = nullptr;
  Placement inner;                 // where the children are drawn
  const ClipPath* clip = nullptr;  // a drawable clip, or none
  float opacity = 1;               // in (0, 1]
  bool faded() const noexcept { return opacity < 1.0f; }
};

bool path_drawable(const Path& path) noexcept;
bool dash_usable(const std::vector<float>& dash) noexcept;
bool stroke_drawn(const Stroke& stroke, const Transform& page) noexcept;
bool run_drawn(const TextNode& node, const GlyphRun& run) noexcept;
bool image_drawn(const ImageNode& node) noexcept;
bool markers_drawn(const MarkersNode& node, const Transform& page) noexcept;
// Whether anything of a path node shows: a drawable path that is filled or has
// a drawn stroke.
bool path_node_drawn(const PathNode& node, const Transform& page) noexcept;

// The effect of a group entered at `outer`, or false when it is left out.
bool group_effect(const Group& g, const Placement& outer, GroupEffect& out) noexcept;

// Which part of each marker the per-marker colours colour: the fill when the
// batch is filled, else its stroke (open "+" and "x" markers); none without
// per-marker colours.
enum class MarkerTint : std::uint8_t { None, Fill, Stroke };
MarkerTint marker_tint(const MarkersNode& n) noexcept;
// The colour of marker i's tinted part; a position past the end of the colour
// list (no drawing call makes one) takes the node's own colour.
Color marker_color(const MarkersNode& n, MarkerTint tint, std::size_t i) noexcept;

// A visitor provides what it needs of:
//   void path(const PathNode&, const Placement&);   (also a path with no
//        command at all, which draws nothing but which a document may keep
//        as an empty element)
//   void text(const TextNode&, const Placement&);     (only nodes with a drawn run)
//   void image(const ImageNode&, const Placement&);
//   void markers(const MarkersNode&, const Placement&);
//   void enter(const GroupEffect&);  void leave(const GroupEffect&);
// and inherits the others from Visitor, which do nothing. Leaves are visited
// only when drawn.
struct Visitor {
  void path(const PathNode&, const Placement&) {}
  void text(const TextNode&, const Placement&) {}
  void image(const ImageNode&, const Placement&) {}
  void markers(const MarkersNode&, const Placement&) {}
  void enter(const GroupEffect&) {}
  void leave(const GroupEffect&) {}
};

template <class V>
void walk(const std::vector<Node>& root, const Transform& base, V& v) {
  struct Frame {
    const std::vector<Node>* list;
    std::size_t next;
    GroupEffect effect;  // of the group whose children these are; none for root
  };
  std::vector<Frame> stack;
  stack.push_back({&root, 0, GroupEffect{nullptr, Placement{base, Transform{}}, nullptr, 1}});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.list->size()) {
      if (f.effect.group) {
        const GroupEffect done = f.effect;
        stack.pop_back();
        v.leave(done);
      } else {
        stack.pop_back();
      }
      continue;
    }
    const Node& n = (*f.list)[f.next++];
    const Placement& at = f.effect.inner;
    switch (n.index()) {
      case 0:
        if (const auto& p = std::get<PathNode>(n); p.path.empty() || path_node_drawn(p, at.page)) v.path(p, at);
        break;
      case 1: {
        const auto& t = std::get<TextNode>(n);
        for (const auto& run : t.runs)
          if (run_drawn(t, run)) {
            v.text(t, at);
            break;
          }
        break;
      }
      case 2:
        if (const auto& im = std::get<ImageNode>(n); image_drawn(im)) v.image(im, at);
        break;
      case 3:
        if (const auto& m = std::get<MarkersNode>(n); markers_drawn(m, at.page)) v.markers(m, at);
        break;
      default: {
        const auto& g = std::get<std::unique_ptr<Group>>(n);
        GroupEffect e;
        if (!g || !group_effect(*g, at, e)) break;
        stack.push_back({&g->children, 0, e});  // f and at are invalid from here on
        v.enter(e);
      }
    }
  }
}

}  // namespace inkweave::scene
