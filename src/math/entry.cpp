/*
 * Splits text into plain and math segments at unescaped dollars, lays out each math segment with
 * its own Engine and each plain run in the body face, and joins the boxes on one baseline. Text
 * with no dollar never opens the math faces and is shaped in one face. unknown_commands repeats
 * the math layout only to collect command names, and layout_nodes turns a finished box into scene
 * nodes at an origin.
 */
#include "math/entry.h"

#include <algorithm>

#include "math/engine.h"
#include "math/layout.h"

namespace inkweave::math {

// Each unescaped dollar ends the current segment and starts one with is_math flipped, so "$x$"
// yields three segments whose outer two are empty.
std::vector<Segment> split_segments(std::string_view text) {
  std::vector<Segment> out;
  Segment cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A backslash before a dollar is dropped and the dollar kept as text.
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '$') {
      cur.text.push_back('$');
      ++i;
    } else if (c == '\\' && i + 1 < text.size()) {
      // The backslash stays and the next character is read normally, so a
      // second backslash can still escape a dollar.
      cur.text.push_back(c);
    } else if (c == '$') {
      const bool math = !cur.is_math;
      out.push_back(std::move(cur));
      cur = Segment{math, {}};
    } else {
      cur.text.push_back(c);
    }
  }
  // The last segment is pushed even when empty; an unmatched dollar leaves it as math.
  out.push_back(std::move(cur));
  return out;
}

namespace {

// Joins boxes left to right on one baseline with no space between them.
Layout join(std::vector<Layout>&& boxes) {
  if (boxes.size() == 1) return std::move(boxes[0]);
  Layout out;
  if (boxes.empty()) return out;
  float pen = 0;
  // The joined box takes its kerns and italic correction from its outer boxes.
  out.first_kern = boxes.front().first_kern;
  out.last_kern = boxes.back().last_kern;
  out.italic_correction = boxes.back().italic_correction;
  for (Layout& b : boxes) {
    out.height = std::max(out.height, b.height);
    out.depth = std::max(out.depth, b.depth);
    const float w = b.width;
    // The width is read before `b` is moved into `out`.
    place(out, std::move(b), pen, 0);
    pen += w;
  }
  out.width = pen;
  return out;
}

}  // namespace

Layout build_layout(const text::MathFontSet& set, std::string_view text, float size) {
  // If opening the faces fails, the whole text, dollars included, is shaped as plain text.
  const auto faces = text.find('$') == std::string_view::npos ? std::nullopt : MathFaces::open(set);
  std::span<const FontData> fallbacks = set.fallbacks;
  if (!faces) {
    const FontData* body[4] = {set.regular, set.italic, set.bold, set.bold_italic};
    // Bold adds 2 and italic 1, so wanting both picks index 3, bold_italic.
    return shaped_text_layout(*body[(set.want_bold ? 2 : 0) + (set.want_italic ? 1 : 0)], fallbacks, text, size);
  }
  std::vector<Layout> boxes;
  for (const Segment& seg : split_segments(text)) {
    if (seg.text.empty()) continue;
    if (seg.is_math) {
      Engine engine(*faces, seg.text);
      boxes.push_back(engine.layout(size));
    } else {
      boxes.push_back(shaped_text_layout(faces->body_face(), fallbacks, seg.text, size));
    }
  }
  return join(std::move(boxes));
}

std::vector<std::string> unknown_commands(const text::MathFontSet& set, std::string_view text, float size) {
  std::vector<std::string> out;
  if (text.find('$') == std::string_view::npos) return out;
  const auto faces = MathFaces::open(set);
  if (!faces) return out;
  for (const Segment& seg : split_segments(text)) {
    if (!seg.is_math || seg.text.empty()) continue;
    Engine engine(*faces, seg.text);
    // The box is discarded; layout runs only to fill the unknown list.
    engine.layout(size);
    for (const auto& name : engine.unknown_commands()) out.push_back(name);
  }
  return out;
}

std::vector<scene::Node> layout_nodes(Layout&& box, double x, double y, scene::Color color) {
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  std::vector<scene::Node> nodes;
  for (Draw& d : flatten(std::move(box))) {
    // A draw's own color overrides the caller's.
    const scene::Color c = d.color ? *d.color : color;
    if (d.kind == Draw::Kind::Glyphs) {
      scene::TextNode t;
      t.x = static_cast<double>(fx + d.dx);
      t.y = static_cast<double>(fy + d.dy);
      t.color = c;
      t.runs.push_back(std::move(d.run));
      nodes.emplace_back(std::move(t));
      continue;
    }
    scene::PathNode p;
    p.path = std::move(d.path);
    // Only the first point_count points of each command are shifted by the origin.
    for (auto& cmd : p.path) {
      const int n = scene::point_count(cmd.verb);
      for (int k = 0; k < n; ++k) {
        cmd.p[k].x += fx;
        cmd.p[k].y += fy;
      }
    }
    if (d.kind == Draw::Kind::Fill) {
      p.fill = c;
    } else {
      scene::Stroke s;
      s.width = d.line_width;
      s.color = c;
      s.cap = scene::LineCap::Round;
      s.join = scene::LineJoin::Round;
      p.stroke = s;
    }
    nodes.emplace_back(std::move(p));
  }
  return nodes;
}

}  // namespace inkweave::math
