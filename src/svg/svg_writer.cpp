// The SVG writer.
//
// One pass over the closed tree with an explicit stack (groups may nest as
// deeply as the caller likes), appending to two growing strings: the body in
// scene order and the definitions (clip paths, marker shapes) in the order
// they are met. Coordinates are written as the scene holds them, three
// decimals each; groups carry their transforms, so nothing is transformed
// here except for sizing embedded rasters, which needs the page transform.
//
// Text: each run becomes one <text> element in the family of its embedded
// face. SVG assigns x/y lists to characters, not glyphs, so per-glyph lists
// are written only when glyphs and characters correspond one to one and in
// order. A right-to-left run is one chunk placed at its leftmost glyph, which
// the viewer lays out with the same font; otherwise (ligatures, several glyphs
// for one character) each cluster becomes a <tspan> placed at its glyph and
// the viewer shapes the cluster's characters itself.
//
// Values a viewer cannot use are kept out of the document: an element with
// non-finite geometry is left out, a group with a non-finite transform is
// left out with its children, a stroke of non-finite or negative width is not
// drawn, a dash with a negative, non-finite or all-zero entry is solid, and
// characters that XML 1.0 forbids are written as U+FFFD.
#include "svg/svg_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "base/overload.h"
#include "base/error.h"
#include "base/format.h"
#include "base/utf8.h"
#include "raster/png_writer.h"
#include "scene/resample.h"

namespace inkweave::svg {
namespace {

using scene::Color;
using scene::Group;
using scene::ImageNode;
using scene::MarkersNode;
using scene::Node;
using scene::Path;
using scene::PathNode;
using scene::Stroke;
using scene::TextNode;
using scene::Transform;

constexpr double kMaxEmbeddedPixels = 16000000.0;

bool finite(double v) { return std::isfinite(v); }

bool path_finite(const Path& path) {
  for (const auto& c : path)
    for (int i = 0; i < scene::point_count(c.verb); ++i)
      if (!finite(c.p[i].x) || !finite(c.p[i].y)) return false;
  return true;
}

bool transform_finite(const Transform& t) {
  return finite(t.a) && finite(t.b) && finite(t.c) && finite(t.d) && finite(t.e) && finite(t.f);
}

bool is_identity(const Transform& t) {
  return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.e == 0 && t.f == 0;
}

// A stroke that can be drawn at all: a finite, non-negative width.
bool stroke_usable(const Stroke& s) { return std::isfinite(s.width) && s.width >= 0; }

// A dash that renders as a dash: every entry finite and non-negative, one above 0.
bool dash_usable(const std::vector<float>& dash) {
  bool any = false;
  for (float v : dash) {
    if (!std::isfinite(v) || v < 0) return false;
    any = any || v > 0;
  }
  return any;
}

void append_hex(std::string& out, const Color& c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const char s[7] = {'#', kDigits[c.r >> 4], kDigits[c.r & 15], kDigits[c.g >> 4],
                     kDigits[c.g & 15], kDigits[c.b >> 4], kDigits[c.b & 15]};
  out.append(s, 7);
}

void append_alpha(std::string& out, std::uint8_t a) { append_fixed3(out, a / 255.0); }

void append_path_data(std::string& out, const Path& path) {
  const std::size_t start = out.size();
  for (const auto& c : path) {
    switch (c.verb) {
      case scene::Verb::MoveTo: out += 'M'; break;
      case scene::Verb::LineTo: out += 'L'; break;
      case scene::Verb::QuadTo: out += 'Q'; break;
      case scene::Verb::CubicTo: out += 'C'; break;
      case scene::Verb::Close: out += "Z "; continue;
    }
    const int n = scene::point_count(c.verb);
    for (int i = 0; i < n; ++i) {
      append_fixed3(out, c.p[i].x);
      out += ' ';
      append_fixed3(out, c.p[i].y);
      out += ' ';
    }
  }
  if (out.size() > start && out.back() == ' ') out.pop_back();
}

// Text content: the four markup characters as entities, carriage return as a
// character reference (a parser would turn a literal one into a line feed),
// and every character XML 1.0 forbids as U+FFFD, one for one so that
// per-character positions stay aligned.
void append_escaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x80) {
      switch (b) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    char32_t c = next_code_point(text, i);
    if (c == 0x0D) {
      out += "&#13;";
      continue;
    }
    const bool allowed = c == 0x09 || c == 0x0A || (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c <= 0xFFFD) ||
                         (c >= 0x10000 && c <= 0x10FFFF);
    if (!allowed) c = 0xFFFD;
    append_utf8(out, c);
  }
}

struct FontEntry {
  const void* buffer;
  std::uint32_t index;
};

// One @font-face rule per distinct face (buffer and index), in walk order.
void collect_fonts(const std::vector<Node>& root, std::vector<FontEntry>& fonts, std::string& css) {
  struct Frame {
    const std::vector<Node>* list;
    std::size_t next;
  };
  std::vector<Frame> stack{{&root, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.list->size()) {
      stack.pop_back();
      continue;
    }
    const Node& n = (*f.list)[f.next++];
    if (const auto* g = std::get_if<std::unique_ptr<Group>>(&n)) {
      stack.push_back({&(*g)->children, 0});
      continue;
    }
    const auto* t = std::get_if<TextNode>(&n);
    if (!t) continue;
    for (const auto& run : t->runs) {
      const auto& font = run.font;
      if (!font.bytes) continue;
      const void* buf = font.bytes.get();
      const bool known = std::any_of(fonts.begin(), fonts.end(),
                                     [&](const FontEntry& e) { return e.buffer == buf && e.index == font.index; });
      if (known) continue;
      const std::vector<std::uint8_t> face = standalone_face(*font.bytes, font.index);
      css += "@font-face{font-family:'InkweaveFont";
      css += std::to_string(fonts.size());
      css += "';src:url(data:font/ttf;base64,";
      // A file that is not a collection is embedded whole, as it is.
      css += face.empty() ? base64(*font.bytes) : base64(face);
      css += ") format('truetype');}\n";
      fonts.push_back({buf, font.index});
    }
  }
}

class SvgWriter {
 public:
  SvgWriter(const std::vector<FontEntry>& fonts, double dpi) : fonts_(fonts), dpi_(dpi) {}

  void render(const std::vector<Node>& root);
  std::string body, defs;

 private:
  void fill_and_stroke(std::string& out, const std::optional<Color>& fill, scene::FillRule rule,
                       const std::optional<Stroke>& stroke);
  void path(const PathNode& n);
  void text(const TextNode& n);
  void image(const ImageNode& n);
  void markers(const MarkersNode& n);
  // False when the group is left out; otherwise its start tag is written and
  // ctm is the group's.
  bool enter(const Group& g);

  const std::vector<FontEntry>& fonts_;
  double dpi_;
  std::uint64_t next_clip_ = 0, next_marker_ = 0;
  Transform ctm_;
};

void SvgWriter::fill_and_stroke(std::string& out, const std::optional<Color>& fill, scene::FillRule rule,
                                const std::optional<Stroke>& stroke) {
  if (fill) {
    out += " fill=\"";
    append_hex(out, *fill);
    out += '"';
    if (fill->a != 255) {
      out += " fill-opacity=\"";
      append_alpha(out, fill->a);
      out += '"';
    }
  } else {
    out += " fill=\"none\"";
  }
  if (rule == scene::FillRule::EvenOdd) out += " fill-rule=\"evenodd\"";
  if (!stroke || !stroke_usable(*stroke)) {
    out += " stroke=\"none\"";
    return;
  }
  out += " stroke=\"";
  append_hex(out, stroke->color);
  out += "\" stroke-width=\"";
  append_fixed3(out, stroke->width);
  out += '"';
  if (stroke->color.a != 255) {
    out += " stroke-opacity=\"";
    append_alpha(out, stroke->color.a);
    out += '"';
  }
  if (stroke->cap == scene::LineCap::Round) out += " stroke-linecap=\"round\"";
  if (stroke->cap == scene::LineCap::Square) out += " stroke-linecap=\"square\"";
  if (stroke->join == scene::LineJoin::Round) out += " stroke-linejoin=\"round\"";
  if (stroke->join == scene::LineJoin::Bevel) out += " stroke-linejoin=\"bevel\"";
}

void SvgWriter::path(const PathNode& n) {
  if (!path_finite(n.path)) return;
  body += "<path d=\"";
  append_path_data(body, n.path);
  body += '"';
  fill_and_stroke(body, n.fill, n.fill_rule, n.stroke);
  if (n.stroke && stroke_usable(*n.stroke) && n.stroke->dash && dash_usable(*n.stroke->dash)) {
    body += " stroke-dasharray=\"";
    bool first = true;
    for (float v : *n.stroke->dash) {
      if (!first) body += ',';
      first = false;
      append_fixed3(body, static_cast<double>(v));
    }
    body += '"';
  }
  body += "/>\n";
}

void SvgWriter::text(const TextNode& n) {
  if (!finite(n.x) || !finite(n.y)) return;
  for (const auto& run : n.runs) {
    if (run.glyphs.empty() || !std::isfinite(run.size)) continue;
    bool ok = true;
    for (const auto& g : run.glyphs) ok = ok && finite(n.x + g.x) && finite(n.y + g.y);
    if (!ok) continue;

    std::string family = "sans-serif";
    for (std::size_t i = 0; i < fonts_.size(); ++i)
      if (run.font.bytes && fonts_[i].buffer == run.font.bytes.get() && fonts_[i].index == run.font.index) {
        family = "InkweaveFont" + std::to_string(i);
        break;
      }
    std::string tail = " font-family=\"'" + family + "', sans-serif\" font-size=\"" + format_shortest(run.size) +
                       "\" fill=\"";
    append_hex(tail, n.color);
    tail += '"';
    if (n.color.a != 255) {
      tail += " opacity=\"";
      append_alpha(tail, n.color.a);
      tail += '"';
    }
    tail += " xml:space=\"preserve\">";

    // Byte offsets of the characters.
    const std::string_view s = run.text;
    std::vector<std::uint32_t> starts;
    for (std::size_t i = 0; i < s.size();) {
      starts.push_back(static_cast<std::uint32_t>(i));
      next_code_point(s, i);
    }
    bool one_to_one = starts.size() == run.glyphs.size();
    for (std::size_t i = 0; one_to_one && i < starts.size(); ++i) one_to_one = run.glyphs[i].cluster == starts[i];

    if (one_to_one) {
      body += "<text x=\"";
      for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
        if (i) body += ' ';
        append_fixed3(body, n.x + static_cast<double>(run.glyphs[i].x));
      }
      body += "\" y=\"";
      for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
        if (i) body += ' ';
        append_fixed3(body, n.y + static_cast<double>(run.glyphs[i].y));
      }
      body += '"';
      body += tail;
      append_escaped(body, s);
      body += "</text>\n";
      continue;
    }

    // A right-to-left run (clusters never increase along the glyphs) is one
    // text chunk from its leftmost glyph: the viewer lays it out with the same
    // font, and splitting it would break the joining of scripts such as Arabic.
    bool rtl = run.glyphs.size() > 1;
    for (std::size_t i = 1; rtl && i < run.glyphs.size(); ++i) rtl = run.glyphs[i].cluster <= run.glyphs[i - 1].cluster;
    if (rtl) {
      const scene::PositionedGlyph* left = &run.glyphs[0];
      for (const auto& g : run.glyphs)
        if (g.x < left->x) left = &g;
      body += "<text x=\"";
      append_fixed3(body, n.x + static_cast<double>(left->x));
      body += "\" y=\"";
      append_fixed3(body, n.y + static_cast<double>(run.glyphs[0].y));
      body += '"';
      body += tail;
      append_escaped(body, s);
      body += "</text>\n";
      continue;
    }

    // One tspan per cluster, in text order. A cluster's characters are those
    // from its first character boundary up to the next cluster's; the place is
    // the leftmost of its advancing glyphs (marks have no advance), or of all
    // its glyphs when none advances.
    std::vector<std::uint32_t> clusters;
    for (const auto& g : run.glyphs) clusters.push_back(g.cluster);
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    auto boundary = [&](std::uint32_t byte) {  // first character start at or after byte
      return std::size_t(std::lower_bound(starts.begin(), starts.end(), byte) - starts.begin());
    };
    struct Piece {
      std::size_t first, last;  // character indices [first, last)
      double x, y;
    };
    std::vector<Piece> pieces;
    for (std::size_t k = 0; k < clusters.size(); ++k) {
      const std::size_t first = k == 0 ? 0 : boundary(clusters[k]);
      const std::size_t last = k + 1 < clusters.size() ? boundary(clusters[k + 1]) : starts.size();
      if (first >= last) continue;
      const scene::PositionedGlyph* best = nullptr;
      bool best_advances = false;
      for (const auto& g : run.glyphs) {
        if (g.cluster != clusters[k]) continue;
        const bool adv = g.advance != 0;
        if (!best || (adv && !best_advances) || (adv == best_advances && g.x < best->x)) {
          best = &g;
          best_advances = adv;
        }
      }
      pieces.push_back({first, last, n.x + static_cast<double>(best->x), n.y + static_cast<double>(best->y)});
    }
    if (pieces.empty()) continue;
    body += "<text x=\"";
    append_fixed3(body, pieces[0].x);
    body += "\" y=\"";
    append_fixed3(body, pieces[0].y);
    body += '"';
    body += tail;
    for (const auto& p : pieces) {
      body += "<tspan x=\"";
      append_fixed3(body, p.x);
      body += "\" y=\"";
      append_fixed3(body, p.y);
      body += "\">";
      const std::size_t b0 = starts[p.first];
      const std::size_t b1 = p.last < starts.size() ? starts[p.last] : s.size();
      append_escaped(body, s.substr(b0, b1 - b0));
      body += "</tspan>";
    }
    body += "</text>\n";
  }
}

void SvgWriter::image(const ImageNode& n) {
  const double x0 = std::min(n.x0, n.x1), x1 = std::max(n.x0, n.x1);
  const double y0 = std::min(n.y0, n.y1), y1 = std::max(n.y0, n.y1);
  const double w = x1 - x0, h = y1 - y0;
  if (!finite(x0) || !finite(y0) || !finite(w) || !finite(h)) return;
  // Short or empty pixel buffers are skipped, as the raster renderer skips them.
  if (n.image.width == 0 || n.image.height == 0 || !n.image.has_full_buffer()) return;
  const RasterSize size = embedded_raster_size(n, ctm_, dpi_);
  std::vector<std::uint8_t> png;
  if (size.width == n.image.width && size.height == n.image.height) {
    png = encode_png(*n.image.rgba, size.width, size.height);
  } else {
    const scene::ImageData r = scene::resampled_to(n.image, size.width, size.height);
    if (!r.has_full_buffer()) return;
    png = encode_png(*r.rgba, size.width, size.height);
  }
  body += "<image x=\"";
  append_fixed3(body, x0);
  body += "\" y=\"";
  append_fixed3(body, y0);
  body += "\" width=\"";
  append_fixed3(body, w);
  body += "\" height=\"";
  append_fixed3(body, h);
  body += "\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,";
  body += base64(png);
  body += "\"/>\n";
}

void SvgWriter::markers(const MarkersNode& n) {
  if (n.positions.empty() || !path_finite(n.shape)) return;
  const std::string id = "m" + std::to_string(next_marker_++);
  defs += "<path id=\"" + id + "\" d=\"";
  append_path_data(defs, n.shape);
  defs += "\"/>\n";
  body += "<g";
  fill_and_stroke(body, n.fill, n.fill_rule, n.stroke);
  body += ">\n";
  const std::string use = "<use xlink:href=\"#" + id + "\" x=\"";
  if (n.colors) {
    // The group's fill-opacity would reach opaque markers too (a transparent
    // first colour would hide them all), so they state their own.
    const bool group_fades = n.fill && n.fill->a != 255;
    const std::size_t count = std::min(n.positions.size(), n.colors->size());
    for (std::size_t i = 0; i < count; ++i) {
      const auto& p = n.positions[i];
      if (!finite(p.x) || !finite(p.y)) continue;
      const Color& c = (*n.colors)[i];
      body += use;
      append_fixed3(body, p.x);
      body += "\" y=\"";
      append_fixed3(body, p.y);
      body += "\" fill=\"";
      append_hex(body, c);
      body += '"';
      if (c.a != 255) {
        body += " fill-opacity=\"";
        append_alpha(body, c.a);
        body += '"';
      } else if (group_fades) {
        body += " fill-opacity=\"1.000\"";
      }
      body += "/>\n";
    }
  } else {
    for (const auto& p : n.positions) {
      if (!finite(p.x) || !finite(p.y)) continue;
      body += use;
      append_fixed3(body, p.x);
      body += "\" y=\"";
      append_fixed3(body, p.y);
      body += "\"/>\n";
    }
  }
  body += "</g>\n";
}

bool SvgWriter::enter(const Group& g) {
  const Transform& t = g.transform;
  if (!transform_finite(t)) return false;
  std::string attrs;
  if (!is_identity(t)) {
    attrs += " transform=\"matrix(";
    const double v[6] = {t.a, t.b, t.c, t.d, t.e, t.f};
    for (int i = 0; i < 6; ++i) {
      if (i) attrs += ',';
      append_fixed3(attrs, v[i]);
    }
    attrs += ")\"";
  }
  if (g.opacity < 1.0f) {
    attrs += " opacity=\"";
    append_fixed3(attrs, std::max(0.0, static_cast<double>(g.opacity)));
    attrs += '"';
  }
  // A clip with non-finite geometry is dropped, so the children show unclipped
  // as they do in the PDF writer.
  if (g.clip && path_finite(g.clip->path)) {
    const std::string id = "clip" + std::to_string(next_clip_++);
    defs += "<clipPath id=\"" + id + "\" clipPathUnits=\"userSpaceOnUse\"><path d=\"";
    append_path_data(defs, g.clip->path);
    defs += '"';
    if (g.clip->fill_rule == scene::FillRule::EvenOdd) defs += " clip-rule=\"evenodd\"";
    defs += "/></clipPath>\n";
    attrs += " clip-path=\"url(#" + id + ")\"";
  }
  body += "<g";
  body += attrs;
  body += ">\n";
  ctm_ = compose(ctm_, t);
  return true;
}

void SvgWriter::render(const std::vector<Node>& root) {
  struct Frame {
    const std::vector<Node>* list;
    std::size_t next;
    Transform saved;
  };
  std::vector<Frame> stack{{&root, 0, ctm_}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.list->size()) {
      ctm_ = f.saved;
      stack.pop_back();
      if (!stack.empty()) body += "</g>\n";
      continue;
    }
    const Node& n = (*f.list)[f.next++];
    std::visit(Overload{
                   [&](const PathNode& p) { path(p); },
                   [&](const TextNode& t) { text(t); },
                   [&](const ImageNode& i) { image(i); },
                   [&](const MarkersNode& m) { markers(m); },
                   [&](const std::unique_ptr<Group>& g) {
                     const Transform saved = ctm_;
                     if (enter(*g)) stack.push_back({&g->children, 0, saved});  // f is invalid from here on
                   },
               },
               n);
  }
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 24);
  out[at + 1] = static_cast<std::uint8_t>(v >> 16);
  out[at + 2] = static_cast<std::uint8_t>(v >> 8);
  out[at + 3] = static_cast<std::uint8_t>(v);
}

}  // namespace

std::string path_data(const Path& path) {
  std::string out;
  append_path_data(out, path);
  return out;
}

std::string base64(std::span<const std::uint8_t> data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out((data.size() + 2) / 3 * 4, '=');
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  if (i < data.size()) {
    const bool two = i + 1 < data.size();
    const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (two ? std::uint32_t{data[i + 1]} << 8 : 0);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    if (two) o[2] = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::vector<std::uint8_t> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                     std::uint32_t height) {
  if (width == 0 || height == 0 || rgba.size() / 4 != std::uint64_t{width} * height || rgba.size() % 4)
    throw ValueError("png data");
  const std::vector<std::uint8_t> z = raster::png::zlib_image_data(rgba, std::size_t{width} * 4, height);
  std::vector<std::uint8_t> out(raster::png::kSignature, raster::png::kSignature + 8);
  raster::png::write_ihdr(out, width, height);
  constexpr std::size_t kMaxChunk = 2147483647;
  for (std::size_t off = 0; off < z.size(); off += kMaxChunk)
    raster::png::write_chunk(out, "IDAT",
                             std::span<const std::uint8_t>(z).subspan(off, std::min(kMaxChunk, z.size() - off)));
  raster::png::write_chunk(out, "IEND", {});
  return out;
}

Transform compose(const Transform& p, const Transform& t) {
  return {t.a * p.a + t.b * p.c, t.a * p.b + t.b * p.d, t.c * p.a + t.d * p.c,
          t.c * p.b + t.d * p.d, t.e * p.a + t.f * p.c + p.e, t.e * p.b + t.f * p.d + p.f};
}

RasterSize embedded_raster_size(const ImageNode& node, const Transform& ctm, double dpi) {
  const std::uint32_t sw = node.image.width, sh = node.image.height;
  const double w = std::max(node.x0, node.x1) - std::min(node.x0, node.x1);
  const double h = std::max(node.y0, node.y1) - std::min(node.y0, node.y1);
  const double sx = std::hypot(ctm.a * w, ctm.b * w);
  const double sy = std::hypot(ctm.c * h, ctm.d * h);
  const double ppi = std::isfinite(dpi) && dpi > 0 ? dpi : 200.0;
  auto target = [](double s, double page, double wanted) {
    if (s > wanted) return wanted;
    if (s < 2) return s;
    if (s < page) return wanted;
    return s;
  };
  const double tw = target(sw, sx, sx * ppi / 72.0);
  const double th = target(sh, sy, sy * ppi / 72.0);
  if (sw == 0 || sh == 0 || !std::isfinite(tw) || !std::isfinite(th) || !(tw > 0) || !(th > 0)) return {sw, sh};
  double rw = std::max(round_half_away(tw), 1.0);
  double rh = std::max(round_half_away(th), 1.0);
  if (rw * rh > kMaxEmbeddedPixels) {
    const double k = std::sqrt(kMaxEmbeddedPixels / (rw * rh));
    rw = std::max(round_half_away(rw * k), 1.0);
    rh = std::max(round_half_away(rh * k), 1.0);
  }
  // With one side held at one pixel the scaling above cannot bring an extreme
  // aspect ratio under the cap; the longer side then shrinks to fit.
  if (rw * rh > kMaxEmbeddedPixels) {
    if (rw >= rh)
      rw = std::max(std::floor(kMaxEmbeddedPixels / rh), 1.0);
    else
      rh = std::max(std::floor(kMaxEmbeddedPixels / rw), 1.0);
  }
  return {saturate_u32(rw), saturate_u32(rh)};
}

std::vector<std::uint8_t> standalone_face(std::span<const std::uint8_t> file, std::uint32_t index) {
  if (file.size() < 12) return {};
  if (std::memcmp(file.data(), "ttcf", 4) != 0) return std::vector<std::uint8_t>(file.begin(), file.end());
  const std::uint32_t count = be32(file.data() + 8);
  if (index >= count || 12 + std::uint64_t{index} * 4 + 4 > file.size()) return {};
  const std::uint64_t dir = be32(file.data() + 12 + std::size_t{index} * 4);
  if (dir + 12 > file.size()) return {};
  const std::uint16_t tables = be16(file.data() + dir + 4);
  if (dir + 12 + std::uint64_t{tables} * 16 > file.size()) return {};
  std::vector<std::uint8_t> out(file.begin() + static_cast<std::ptrdiff_t>(dir),
                                file.begin() + static_cast<std::ptrdiff_t>(dir + 12 + std::size_t{tables} * 16));
  for (std::size_t t = 0; t < tables; ++t) {
    const std::uint8_t* rec = file.data() + dir + 12 + t * 16;
    const std::uint64_t off = be32(rec + 8), len = be32(rec + 12);
    if (off + len > file.size()) return {};
    while (out.size() % 4) out.push_back(0);
    put32(out, 12 + t * 16 + 8, static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(off),
               file.begin() + static_cast<std::ptrdiff_t>(off + len));
  }
  while (out.size() % 4) out.push_back(0);
  return out;
}

std::string scene_to_svg(const scene::Scene& scene, double dpi) {
  std::vector<FontEntry> fonts;
  std::string css;
  collect_fonts(scene.root(), fonts, css);
  SvgWriter w(fonts, dpi);
  w.render(scene.root());
  const std::string width = format_shortest(scene.width()), height = format_shortest(scene.height());
  std::string out;
  out.reserve(css.size() + w.defs.size() + w.body.size() + 512);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
         "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"";
  out += width + "pt\" height=\"" + height + "pt\" viewBox=\"0 0 " + width + " " + height + "\">\n";
  if (!css.empty() || !w.defs.empty()) {
    out += "<defs>";
    if (!css.empty()) out += "<style>\n" + css + "</style>";
    out += w.defs;
    out += "</defs>\n";
  }
  out += w.body;
  out += "</svg>\n";
  return out;
}

}  // namespace inkweave::svg
