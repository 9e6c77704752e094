// The SVG writer.
//
// One pass over the scene through the shared walk (which decides what is
// drawn and what a group contributes), appending to two growing strings: the
// body in scene order and the definitions (clip paths, marker shapes) in the
// order they are met. Coordinates are written as the scene holds them, in the
// node's own space; groups carry their transforms. Numbers get three decimals,
// or more inside a group scaled up far enough that three would move a point
// on the page by more than a thousandth of a point; transform coefficients
// keep their 32-bit value (a group scaled by 0.0125 must not become 0.013).
//
// Text: each run becomes one <text> element in the family of its embedded
// face. SVG assigns x/y lists to characters, not glyphs, so per-glyph lists
// are written only when glyphs and characters correspond one to one and in
// order. Otherwise each cluster becomes a <tspan> placed where it was shaped,
// except that consecutive right-to-left letters stay in one piece, placed at
// its leftmost glyph: the viewer lays the piece out with the same font, and
// splitting it would break the joining of scripts such as Arabic. Spaces,
// digits and Latin inside a right-to-left run are pieces of their own, so the
// viewer's own reordering cannot move them.
//
// Control characters, which draw nothing, are written as spaces; other
// characters that XML 1.0 forbids as U+FFFD.
#include "svg/svg_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "base/format.h"
#include "base/utf8.h"
#include "codec/base64.h"
#include "codec/png_writer.h"
#include "codec/xml.h"
#include "scene/resample.h"
#include "scene/walk.h"
#include "text/font_file.h"

namespace inkweave::svg {
namespace {

using scene::Color;
using scene::GroupEffect;
using scene::ImageNode;
using scene::MarkersNode;
using scene::Node;
using scene::Path;
using scene::PathNode;
using scene::Placement;
using scene::Stroke;
using scene::TextNode;
using scene::Transform;

// How far off the page a written position may be, in points.
constexpr double kPageTolerance = 0.001;

void append_hex(std::string& out, const Color& c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const char s[7] = {'#',
                     kDigits[c.r >> 4],
                     kDigits[c.r & 15],
                     kDigits[c.g >> 4],
                     kDigits[c.g & 15],
                     kDigits[c.b >> 4],
                     kDigits[c.b & 15]};
  out.append(s, 7);
}

void append_alpha(std::string& out, std::uint8_t a) { append_fixed3(out, a / 255.0); }

// A number whose 32-bit value matters on its own (a transform coefficient, a
// stroke width): three decimals when they read back to that value, else the
// shortest text that does.
void append_exact(std::string& out, double v) {
  std::string n3;
  append_fixed3(n3, v);
  if (!std::isfinite(v) || static_cast<float>(std::strtod(n3.c_str(), nullptr)) == static_cast<float>(v))
    out += n3;
  else
    out += format_shortest(static_cast<float>(v));
}

void append_path_data(std::string& out, const Path& path, int decimals) {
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
      append_fixed(out, c.p[i].x, decimals);
      out += ' ';
      append_fixed(out, c.p[i].y, decimals);
      out += ' ';
    }
  }
  if (out.size() > start && out.back() == ' ') out.pop_back();
}

// Letters of the right-to-left scripts (and the joiners between them); their
// digits and punctuation are not.
bool rtl_letter(char32_t c) {
  if (c == 0x200C || c == 0x200D) return true;
  if ((c >= 0x0660 && c <= 0x066C) || (c >= 0x06F0 && c <= 0x06F9) || (c >= 0x07C0 && c <= 0x07C9) || c == 0x060C ||
      c == 0x061B)
    return false;
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// One @font-face rule per distinct face drawn, in walk order.
// Characters without a direction of their own: a viewer gives one between
// two right-to-left letters their direction, so they may share a piece.
bool neutral(char32_t c) {
  if (c < 0x80) return !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
  return c == 0x00A0 || (c >= 0x2000 && c <= 0x200B) || (c >= 0x2010 && c <= 0x2027) || c == 0x202F ||
         (c >= 0x2030 && c <= 0x205F) || c == 0x3000 || c == 0x060C || c == 0x061B;
}

struct FontCollector : scene::Visitor {
  std::vector<text::FontKey> fonts;
  std::string css;

  void text(const TextNode& t, const Placement&) {
    for (const auto& run : t.runs) {
      if (!scene::run_drawn(t, run) || !run.font.bytes) continue;
      const text::FontKey key = text::font_key(run.font);
      if (std::find(fonts.begin(), fonts.end(), key) != fonts.end()) continue;
      const std::vector<std::uint8_t> face = text::standalone_face(*run.font.bytes, run.font.index);
      css += "@font-face{font-family:'InkweaveFont";
      css += std::to_string(fonts.size());
      css += "';src:url(data:font/ttf;base64,";
      // A file that is not a collection is embedded whole, as it is.
      css += face.empty() ? codec::base64(*run.font.bytes) : codec::base64(face);
      css += ") format('truetype');}\n";
      fonts.push_back(key);
    }
  }
};

class SvgWriter : public scene::Visitor {
 public:
  SvgWriter(const std::vector<text::FontKey>& fonts, double dpi) : fonts_(fonts), dpi_(dpi) {}

  void path(const PathNode& n, const Placement& at);
  void text(const TextNode& n, const Placement& at);
  void image(const ImageNode& n, const Placement& at);
  void markers(const MarkersNode& n, const Placement& at);
  void enter(const GroupEffect& g);
  void leave(const GroupEffect&) { body += "</g>\n"; }

  std::string body, defs;

 private:
  void fill_and_stroke(std::string& out, const std::optional<Color>& fill, scene::FillRule rule,
                       const std::optional<Stroke>& stroke, const Transform& page);
  static int decimals(const Transform& page) { return decimals_within(page.max_stretch(), kPageTolerance); }

  const std::vector<text::FontKey>& fonts_;
  double dpi_;
  std::uint64_t next_clip_ = 0, next_marker_ = 0;
};

void SvgWriter::fill_and_stroke(std::string& out, const std::optional<Color>& fill, scene::FillRule rule,
                                const std::optional<Stroke>& stroke, const Transform& page) {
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
  if (!stroke || !scene::stroke_drawn(*stroke, page)) {
    out += " stroke=\"none\"";
    return;
  }
  out += " stroke=\"";
  append_hex(out, stroke->color);
  out += "\" stroke-width=\"";
  append_exact(out, static_cast<float>(stroke->width));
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

void SvgWriter::path(const PathNode& n, const Placement& at) {
  body += "<path d=\"";
  append_path_data(body, n.path, decimals(at.page));
  body += '"';
  fill_and_stroke(body, n.fill, n.fill_rule, n.stroke, at.page);
  if (n.stroke && scene::stroke_drawn(*n.stroke, at.page) && n.stroke->dash && scene::dash_usable(*n.stroke->dash)) {
    body += " stroke-dasharray=\"";
    bool first = true;
    for (float v : *n.stroke->dash) {
      if (!first) body += ',';
      first = false;
      append_exact(body, static_cast<double>(v));
    }
    body += '"';
  }
  body += "/>\n";
}

void SvgWriter::text(const TextNode& n, const Placement& at) {
  const int dec = decimals(at.page);
  for (const auto& run : n.runs) {
    if (!scene::run_drawn(n, run)) continue;
    std::string family = "sans-serif";
    const text::FontKey key = text::font_key(run.font);
    for (std::size_t i = 0; i < fonts_.size(); ++i)
      if (run.font.bytes && fonts_[i] == key) {
        family = "InkweaveFont" + std::to_string(i);
        break;
      }
    std::string tail =
        " font-family=\"'" + family + "', sans-serif\" font-size=\"" + format_shortest(run.size) + "\" fill=\"";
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
    std::vector<char32_t> chars;
    for (std::size_t i = 0; i < s.size();) {
      starts.push_back(static_cast<std::uint32_t>(i));
      chars.push_back(next_code_point(s, i));
    }
    // In a right-to-left run (clusters never increase along the glyphs, or
    // the shaper said so for a run of one) a bracket or other neutral needs
    // the viewer's right-to-left layout to come out mirrored as shaped.
    bool rtl = run.glyphs.size() > 1;
    for (std::size_t i = 1; rtl && i < run.glyphs.size(); ++i) rtl = run.glyphs[i].cluster <= run.glyphs[i - 1].cluster;
    rtl = rtl || run.right_to_left;
    bool one_to_one = starts.size() == run.glyphs.size() && (!rtl || (chars.size() == 1 && rtl_letter(chars[0])));
    for (std::size_t i = 0; one_to_one && i < starts.size(); ++i) one_to_one = run.glyphs[i].cluster == starts[i];

    if (one_to_one) {
      body += "<text x=\"";
      for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
        if (i) body += ' ';
        append_fixed(body, n.x + static_cast<double>(run.glyphs[i].x), dec);
      }
      body += "\" y=\"";
      for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
        if (i) body += ' ';
        append_fixed(body, n.y + static_cast<double>(run.glyphs[i].y), dec);
      }
      body += '"';
      body += tail;
      codec::append_xml_drawn_text(body, s);
      body += "</text>\n";
      continue;
    }

    // Pieces in text order. A cluster's characters are those from its first
    // character boundary up to the next cluster's; its place is the leftmost
    // of its advancing glyphs (marks have no advance), or of all its glyphs
    // when none advances. In a right-to-left run (clusters never increase
    // along the glyphs) neighbouring clusters of right-to-left letters join
    // one piece at the leftmost place of them all.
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
      enum Kind { Other, Letters, Neutral } kind;
      double right;  // where its advancing glyphs end
    };
    std::vector<Piece> pieces;
    for (std::size_t k = 0; k < clusters.size(); ++k) {
      const std::size_t first = k == 0 ? 0 : boundary(clusters[k]);
      const std::size_t last = k + 1 < clusters.size() ? boundary(clusters[k + 1]) : starts.size();
      if (first >= last) continue;
      const scene::PositionedGlyph* best = nullptr;
      bool best_advances = false;
      double right = -INFINITY;
      for (const auto& g : run.glyphs) {
        if (g.cluster != clusters[k]) continue;
        const bool adv = g.advance != 0;
        right = std::max(right, n.x + static_cast<double>(g.x) + g.advance);
        if (!best || (adv && !best_advances) || (adv == best_advances && g.x < best->x)) {
          best = &g;
          best_advances = adv;
        }
      }
      const auto b = chars.begin() + static_cast<std::ptrdiff_t>(first);
      const auto e = chars.begin() + static_cast<std::ptrdiff_t>(last);
      const Piece::Kind kind = !rtl                            ? Piece::Other
                               : std::all_of(b, e, rtl_letter) ? Piece::Letters
                               : std::all_of(b, e, neutral)    ? Piece::Neutral
                                                               : Piece::Other;
      pieces.push_back(
          {first, last, n.x + static_cast<double>(best->x), n.y + static_cast<double>(best->y), kind, right});
    }
    // Right-to-left letters join one piece, and so do the neutrals between
    // two of them; neutrals at either end keep their own places.
    std::vector<Piece> merged;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      Piece p = pieces[i];
      if (p.kind == Piece::Letters) {
        std::size_t j = i + 1;
        while (j < pieces.size()) {
          std::size_t k = j;
          while (k < pieces.size() && pieces[k].kind == Piece::Neutral) ++k;
          if (k == pieces.size() || pieces[k].kind != Piece::Letters) break;
          for (; j <= k; ++j)
            if (pieces[j].y == p.y) p.x = std::min(p.x, pieces[j].x);
          p.last = pieces[k].last;
        }
        i = j - 1;
      }
      merged.push_back(p);
    }
    pieces = std::move(merged);
    if (pieces.empty()) continue;
    body += "<text x=\"";
    append_fixed(body, pieces[0].x, dec);
    body += "\" y=\"";
    append_fixed(body, pieces[0].y, dec);
    body += '"';
    body += tail;
    if (pieces.size() == 1 && pieces[0].first == 0 && pieces[0].last == starts.size() &&
        pieces[0].kind == Piece::Letters) {
      codec::append_xml_drawn_text(body, s);  // one right-to-left word: the chunk is the element
    } else {
      for (const auto& p : pieces) {
        // A neutral piece of a right-to-left run (a bracket, a space, a
        // comma) is drawn right to left from its right end, so a viewer shows
        // the mirrored bracket the shaping chose.
        const bool rtl_neutral = p.kind == Piece::Neutral;
        body += "<tspan x=\"";
        append_fixed(body, rtl_neutral ? p.right : p.x, dec);
        body += "\" y=\"";
        append_fixed(body, p.y, dec);
        body += rtl_neutral ? "\" direction=\"rtl\" unicode-bidi=\"bidi-override\">" : "\">";
        const std::size_t b0 = starts[p.first];
        const std::size_t b1 = p.last < starts.size() ? starts[p.last] : s.size();
        codec::append_xml_drawn_text(body, s.substr(b0, b1 - b0));
        body += "</tspan>";
      }
    }
    body += "</text>\n";
  }
}

void SvgWriter::image(const ImageNode& n, const Placement& at) {
  const double x0 = n.x0, y0 = n.y0, w = n.x1 - n.x0, h = n.y1 - n.y0;
  const scene::PixelSize size = scene::embedded_raster_size(n, at.page, dpi_);
  std::vector<std::uint8_t> png;
  if (size.width == n.image.width && size.height == n.image.height) {
    png = codec::png::encode_embedded(*n.image.rgba, size.width, size.height);
  } else {
    const scene::ImageData r = scene::resampled_to(n.image, size.width, size.height);
    if (!r.has_full_buffer()) return;
    png = codec::png::encode_embedded(*r.rgba, size.width, size.height);
  }
  const int dec = decimals(at.page);
  body += "<image x=\"";
  append_fixed(body, x0, dec);
  body += "\" y=\"";
  append_fixed(body, y0, dec);
  body += "\" width=\"";
  append_fixed(body, w, dec);
  body += "\" height=\"";
  append_fixed(body, h, dec);
  body += "\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,";
  body += codec::base64(png);
  body += "\"/>\n";
}

void SvgWriter::markers(const MarkersNode& n, const Placement& at) {
  const int dec = decimals(at.page);
  const std::string id = "m" + std::to_string(next_marker_++);
  defs += "<path id=\"" + id + "\" d=\"";
  append_path_data(defs, n.shape, dec);
  defs += "\"/>\n";
  body += "<g";
  fill_and_stroke(body, n.fill, n.fill_rule, n.stroke, at.page);
  body += ">\n";
  const std::string use = "<use xlink:href=\"#" + id + "\" x=\"";
  const scene::MarkerTint tint = scene::marker_tint(n);
  const bool stroked = n.stroke && scene::stroke_drawn(*n.stroke, at.page);
  // The group's opacity would reach opaque markers too (a transparent first
  // colour would hide them all), so they state their own.
  const bool group_fades = tint == scene::MarkerTint::Fill ? n.fill->a != 255 : stroked && n.stroke->color.a != 255;
  const char* paint = tint == scene::MarkerTint::Fill ? "fill" : "stroke";
  const std::size_t count =
      tint == scene::MarkerTint::None ? n.positions.size() : std::min(n.positions.size(), n.colors->size());
  for (std::size_t i = 0; i < count; ++i) {
    const auto& p = n.positions[i];
    if (!std::isfinite(static_cast<float>(p.x)) || !std::isfinite(static_cast<float>(p.y))) continue;
    body += use;
    append_fixed(body, p.x, dec);
    body += "\" y=\"";
    append_fixed(body, p.y, dec);
    body += '"';
    if (tint == scene::MarkerTint::Fill || (tint == scene::MarkerTint::Stroke && stroked)) {
      const Color c = scene::marker_color(n, tint, i);
      body += ' ';
      body += paint;
      body += "=\"";
      append_hex(body, c);
      body += '"';
      if (c.a != 255) {
        body += ' ';
        body += paint;
        body += "-opacity=\"";
        append_alpha(body, c.a);
        body += '"';
      } else if (group_fades) {
        body += ' ';
        body += paint;
        body += "-opacity=\"1.000\"";
      }
    }
    body += "/>\n";
  }
  body += "</g>\n";
}

void SvgWriter::enter(const GroupEffect& e) {
  const scene::Group& g = *e.group;
  const Transform& t = g.transform;
  std::string attrs;
  if (!t.is_identity()) {
    attrs += " transform=\"matrix(";
    const double v[6] = {t.a, t.b, t.c, t.d, t.e, t.f};
    for (int i = 0; i < 6; ++i) {
      if (i) attrs += ',';
      append_exact(attrs, v[i]);
    }
    attrs += ")\"";
  }
  if (e.faded()) {
    attrs += " opacity=\"";
    append_fixed3(attrs, e.opacity);
    attrs += '"';
  }
  if (e.clip) {
    const std::string id = "clip" + std::to_string(next_clip_++);
    defs += "<clipPath id=\"" + id + "\" clipPathUnits=\"userSpaceOnUse\"><path d=\"";
    append_path_data(defs, e.clip->path, decimals(e.inner.page));
    defs += '"';
    if (e.clip->fill_rule == scene::FillRule::EvenOdd) defs += " clip-rule=\"evenodd\"";
    defs += "/></clipPath>\n";
    attrs += " clip-path=\"url(#" + id + ")\"";
  }
  body += "<g";
  body += attrs;
  body += ">\n";
}

}  // namespace

std::string path_data(const Path& path) {
  std::string out;
  append_path_data(out, path, 3);
  return out;
}

std::string scene_to_svg(const scene::Scene& scene, double dpi) {
  FontCollector fonts;
  scene::walk(scene.root(), Transform{}, fonts);
  SvgWriter w(fonts.fonts, dpi);
  scene::walk(scene.root(), Transform{}, w);
  const std::string width = format_shortest(scene.width()), height = format_shortest(scene.height());
  std::string out;
  out.reserve(fonts.css.size() + w.defs.size() + w.body.size() + 512);
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"";
  out += width + "pt\" height=\"" + height + "pt\" viewBox=\"0 0 " + width + " " + height + "\">\n";
  if (!fonts.css.empty() || !w.defs.empty()) {
    out += "<defs>";
    if (!fonts.css.empty()) out += "<style>\n" + fonts.css + "</style>";
    out += w.defs;
    out += "</defs>\n";
  }
  out += w.body;
  out += "</svg>\n";
  return out;
}

}  // namespace inkweave::svg
