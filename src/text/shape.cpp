#include "text/shape.h"

#include <climits>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "base/endian.h"
#include "base/error.h"
#include "base/utf8.h"
#include "text/bidi.h"
#include "text/font_file.h"
#include "text/open_face.h"

namespace inkweave::text {
namespace {

using detail::OpenFace;

std::shared_ptr<const OpenFace> open_or_fail(const FontData& font) {
  auto f = detail::open_face(font);
  if (!f) throw InternalError("invalid font data");
  return f;
}

bool has_glyph(const OpenFace* f, char32_t c) { return f && f->maps(c); }

// Shaping runs with a fixed language so that the host's locale never changes
// the glyphs a figure gets.
hb_language_t shaping_language() {
  static const hb_language_t lang = hb_language_from_string("en", -1);
  return lang;
}

struct RawVMetrics {
  float units_per_em = 0, ascender = 0, descender = 0, line_gap = 0;
  float underline_position = 0, underline_thickness = 0, strikeout_position = 0, strikeout_thickness = 0;
};

// A table's bytes, or an empty view when the face lacks it or it is shorter
// than `need`. The blob must outlive the view.
struct TableView {
  hb_blob_t* blob = nullptr;
  const std::uint8_t* data = nullptr;
  unsigned length = 0;
  TableView(hb_face_t* face, hb_tag_t tag, unsigned need) : blob(hb_face_reference_table(face, tag)) {
    const char* d = hb_blob_get_data(blob, &length);
    if (d && length >= need) data = reinterpret_cast<const std::uint8_t*>(d);
  }
  ~TableView() { hb_blob_destroy(blob); }
  TableView(const TableView&) = delete;
  TableView& operator=(const TableView&) = delete;
  explicit operator bool() const { return data != nullptr; }
  std::int16_t s16(unsigned at) const { return load_be_s16(data + at); }
  std::uint16_t u16(unsigned at) const { return load_be16(data + at); }
};

RawVMetrics compute_raw(const OpenFace& f) {
  RawVMetrics m;
  const TableView head(f.face, HB_TAG('h', 'e', 'a', 'd'), 54), hhea(f.face, HB_TAG('h', 'h', 'e', 'a'), 36);
  // OS/2 version 0 already holds the typographic and Windows metrics (78 bytes).
  const TableView os2(f.face, HB_TAG('O', 'S', '/', '2'), 78), post(f.face, HB_TAG('p', 'o', 's', 't'), 12);
  IW_CHECK(head && hhea, "checked face lacks head or hhea");
  const float upem = head.u16(18);
  m.units_per_em = upem;
  const bool use_typo = os2 && os2.u16(0) >= 4 && (os2.u16(62) & 0x80);
  if (use_typo) {
    m.ascender = os2.s16(68);
    m.descender = os2.s16(70);
    m.line_gap = os2.s16(72);
  } else {
    const float asc = hhea.s16(4), desc = hhea.s16(6);
    m.ascender = asc;
    m.descender = desc;
    m.line_gap = hhea.s16(8);
    if (os2) {
      const float typo_asc = os2.s16(68), typo_desc = os2.s16(70);
      if (asc == 0) m.ascender = typo_asc != 0 ? typo_asc : static_cast<float>(os2.u16(74));
      if (desc == 0) m.descender = typo_desc != 0 ? typo_desc : -static_cast<float>(os2.u16(76));
      if (asc == 0 || desc == 0) m.line_gap = (typo_asc != 0 || typo_desc != 0) ? os2.s16(72) : 0.0f;
    }
  }
  if (post) {
    m.underline_position = post.s16(8);
    m.underline_thickness = post.s16(10);
  } else {
    m.underline_position = -0.1f * upem;
    m.underline_thickness = 0.05f * upem;
  }
  if (os2) {
    m.strikeout_position = os2.s16(28);
    m.strikeout_thickness = os2.s16(26);
  } else {
    m.strikeout_position = 0.25f * upem;
    m.strikeout_thickness = 0.05f * upem;
  }
  return m;
}

// The raw-metrics cache: keyed by the font buffer and the face index (two faces
// of one collection file have different metrics), each entry holding the bytes
// so the address cannot be reused by another font while it is cached.
struct MetricsEntry {
  Bytes owner;
  RawVMetrics raw;
};
constexpr std::size_t kMaxMetricsEntries = 64;
std::mutex g_metrics_mutex;
auto* g_metrics = new std::unordered_map<FontKey, MetricsEntry, FontKeyHash>;  // never freed, as the registry

// The direction a piece is shaped in: guessed from its script, or fixed by the
// bidirectional levels when the text holds right-to-left characters.
enum class Direction { Guess, LeftToRight, RightToLeft };

// Whether the character at byte `cluster` is a control: one byte below 0x20
// or 0x7F, or the two bytes of U+0080 to U+009F.
bool control_at(std::string_view text, std::uint32_t cluster) noexcept {
  if (cluster >= text.size()) return false;
  const auto b = static_cast<unsigned char>(text[cluster]);
  if (b < 0x20 || b == 0x7F) return true;
  if (b != 0xC2 || cluster + 1 >= text.size()) return false;
  const auto next = static_cast<unsigned char>(text[cluster + 1]);
  return next >= 0x80 && next <= 0x9F;
}

GlyphRun shape_piece(const FontData& font, std::string_view text, float size, Direction direction) {
  const auto face = open_or_fail(font);
  if (text.size() > static_cast<std::size_t>(INT_MAX) / 4) throw std::bad_alloc();
  hb_buffer_t* buf = hb_buffer_create();
  struct BufferGuard {
    hb_buffer_t* b;
    ~BufferGuard() { hb_buffer_destroy(b); }
  } guard{buf};
  hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  const int len = static_cast<int>(text.size());
  hb_buffer_add_utf8(buf, text.data(), len, 0, len);
  hb_buffer_set_language(buf, shaping_language());
  if (direction != Direction::Guess)
    hb_buffer_set_direction(buf, direction == Direction::RightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buf);  // fills in only what is still unset
  hb_shape(face->font, buf, nullptr, 0);
  if (!hb_buffer_allocation_successful(buf)) throw std::bad_alloc();

  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, nullptr);
  GlyphRun run;
  run.glyphs.reserve(n);
  run.right_to_left = hb_buffer_get_direction(buf) == HB_DIRECTION_RTL;
  const float scale = size / static_cast<float>(face->units_per_em);
  float pen_x = 0, pen_y = 0;
  for (unsigned i = 0; i < n; ++i) {
    scene::PositionedGlyph g;
    g.cluster = info[i].cluster;
    // A control keeps a glyph of its own, so that text extraction and the
    // per-glyph positions stay in step with the characters, but an inkless one
    // that does not move the pen: the shaper gives the .notdef box, or
    // whatever odd glyph the face maps the control to.
    if (control_at(text, g.cluster)) {
      g.x = pen_x;
      g.y = pen_y;
      g.glyph_id = face->blank_glyph;
    } else {
      g.x = pen_x + static_cast<float>(pos[i].x_offset) * scale;
      g.y = pen_y - static_cast<float>(pos[i].y_offset) * scale;
      g.advance = static_cast<float>(pos[i].x_advance) * scale;
      g.glyph_id = static_cast<std::uint16_t>(info[i].codepoint & 0xFFFF);
      pen_x += static_cast<float>(pos[i].x_advance) * scale;
      pen_y -= static_cast<float>(pos[i].y_advance) * scale;
    }
    run.glyphs.push_back(g);
  }
  run.text.assign(text);
  run.font = font;
  run.size = size;
  return run;
}

// A stretch of the text drawn with one face in one direction.
struct Piece {
  std::size_t begin, end;  // byte offsets
  std::size_t face;        // 0 the primary, k the k-th fallback
  std::uint8_t level;      // bidirectional level: odd runs right to left
};

}  // namespace

bool is_skippable(char32_t c) noexcept {
  if (c <= 0x20 || (c >= 0x7F && c <= 0xA0)) return true;  // controls, space, NEL, no-break space
  return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

float total_advance(const GlyphRun& run) noexcept {
  float sum = -0.0f;
  for (const auto& g : run.glyphs) sum += g.advance;
  return sum;
}

GlyphRun shape_text(const FontData& font, std::string_view text, float size) {
  return shape_piece(font, text, size, Direction::Guess);
}

std::vector<char32_t> missing_glyphs(const FontData& font, std::string_view text) {
  const auto face = detail::open_face(font);
  std::vector<char32_t> out;
  std::unordered_set<char32_t> seen;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_code_point(text, i);
    if (is_skippable(c) || has_glyph(face.get(), c)) continue;
    if (seen.insert(c).second) out.push_back(c);
  }
  return out;
}

std::vector<char32_t> missing_glyphs_with_fallback(const FontData& primary, std::span<const FontData> fallbacks,
                                                   std::string_view text) {
  std::vector<char32_t> out = missing_glyphs(primary, text);
  if (out.empty()) return out;
  std::vector<std::shared_ptr<const OpenFace>> faces;
  for (const FontData& f : fallbacks) faces.push_back(detail::open_face(f));
  std::erase_if(out, [&](char32_t c) {
    for (const auto& f : faces)
      if (has_glyph(f.get(), c)) return true;
    return false;
  });
  return out;
}

namespace {

// Text is cut into pieces of one face and one bidirectional level, in logical
// order, which are shaped one by one and then placed left to right in visual
// order. Faces: a character goes to the first face that maps it (the primary
// when none does, for its .notdef box); white space and controls stay with the
// piece that is open, so they never split a run of a fallback face. Levels
// exist only for text with a right-to-left character: all other text is one
// left-to-right level whose pieces are shaped with the direction the shaper
// guesses from their script, and never pays for the bidirectional algorithm.
//
// The runs are kept in logical order, whatever their places: the vector
// writers emit them in that order, so that reading or selecting a label's text
// gives it as written.
struct ShapedLine {
  std::vector<GlyphRun> runs;
  float width = -0.0f;  // the runs' advances, added left to right
};

ShapedLine shape_line(const FontData& primary, std::span<const FontData> fallbacks, std::string_view text, float size) {
  // One pass finds both whether the primary face covers the text and whether
  // any of it runs right to left: mostly neither holds, and the text is shaped
  // whole.
  const auto first = detail::open_face(primary);
  bool covered = true, bidi = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {  // ASCII, most of every label: no decoding, never right to left
      ++i;
      covered = covered && (byte <= 0x20 || byte == 0x7F || has_glyph(first.get(), byte));
      continue;
    }
    const char32_t c = next_code_point(text, i);
    covered = covered && (is_skippable(c) || has_glyph(first.get(), c));
    bidi = bidi || runs_right_to_left(c);
  }
  ShapedLine line;
  if (covered && !bidi) {
    line.runs.push_back(shape_text(primary, text, size));
    line.width = total_advance(line.runs.back());
    return line;
  }
  std::vector<std::shared_ptr<const OpenFace>> faces;
  if (!covered) {
    faces.reserve(fallbacks.size() + 1);
    faces.push_back(first);
    for (const FontData& f : fallbacks) faces.push_back(detail::open_face(f));
  }
  const std::vector<std::uint8_t> levels = bidi ? bidi_levels(text) : std::vector<std::uint8_t>{};

  std::vector<Piece> pieces;
  Piece open{0, 0, 0, levels.empty() ? std::uint8_t{0} : levels[0]};
  for (std::size_t i = 0, k = 0; i < text.size(); ++k) {
    const std::size_t at = i;
    const char32_t c = next_code_point(text, i);
    std::size_t face = open.face;  // skippable characters stay with the open piece
    if (!covered && !is_skippable(c)) {
      face = 0;
      if (!has_glyph(faces[0].get(), c)) {
        for (std::size_t f = 1; f < faces.size(); ++f)
          if (has_glyph(faces[f].get(), c)) {
            face = f;
            break;
          }
      }
    }
    const std::uint8_t level = bidi ? levels[k] : 0;
    if (face != open.face || level != open.level) {
      open.end = at;
      if (open.end > open.begin) pieces.push_back(open);
      open = {at, at, face, level};
    }
  }
  open.end = text.size();
  if (open.end > open.begin) pieces.push_back(open);
  if (pieces.empty()) {
    line.runs.push_back(shape_text(primary, text, size));
    line.width = total_advance(line.runs.back());
    return line;
  }

  std::vector<std::uint8_t> piece_levels;
  for (const Piece& p : pieces) piece_levels.push_back(p.level);
  line.runs.resize(pieces.size());
  float pen = 0;
  for (std::size_t index : visual_order(piece_levels)) {
    const Piece& p = pieces[index];
    const Direction direction = !bidi           ? Direction::Guess
                                : (p.level & 1) ? Direction::RightToLeft
                                                : Direction::LeftToRight;
    GlyphRun run = shape_piece(p.face == 0 ? primary : fallbacks[p.face - 1], text.substr(p.begin, p.end - p.begin),
                               size, direction);
    for (auto& g : run.glyphs) g.x += pen;
    const float advance = total_advance(run);
    pen += advance;
    line.width += advance;
    line.runs[index] = std::move(run);
  }
  return line;
}

}  // namespace

std::vector<GlyphRun> shape_with_fallback(const FontData& primary, std::span<const FontData> fallbacks,
                                          std::string_view text, float size) {
  return shape_line(primary, fallbacks, text, size).runs;
}

float measure_with_fallback(const FontData& primary, std::span<const FontData> fallbacks, std::string_view text,
                            float size) {
  return shape_line(primary, fallbacks, text, size).width;
}

VMetrics font_vmetrics(const FontData& font, float size) {
  std::lock_guard lock(g_metrics_mutex);
  const FontKey key = font_key(font);
  auto it = g_metrics->find(key);
  if (it == g_metrics->end()) {
    if (g_metrics->size() >= kMaxMetricsEntries) g_metrics->clear();
    const auto face = open_or_fail(font);
    it = g_metrics->emplace(key, MetricsEntry{font.bytes, compute_raw(*face)}).first;
  }
  const RawVMetrics& r = it->second.raw;
  const float scale = size / r.units_per_em;
  VMetrics v;
  v.ascent = r.ascender * scale;
  v.descent = -r.descender * scale;
  v.line_gap = r.line_gap * scale;
  v.underline_offset = -r.underline_position * scale;
  v.underline_thickness = r.underline_thickness * scale;
  v.strikeout_offset = -r.strikeout_position * scale;
  v.strikeout_thickness = r.strikeout_thickness * scale;
  return v;
}

}  // namespace inkweave::text
