/*
 * Chooses the faces that text is drawn with. Body faces come from the sans-serif preference list
 * looked up in the host font database, with the embedded Liberation Sans face of the same style as
 * the last resort. Math faces come from embedded copies. Resolved body faces are cached per
 * bold/italic pair under g_body_mutex, and that cache is dropped whenever the preference list
 * changes. The list and the math fontset flag each sit behind their own mutex. Math, symbol and
 * fallback faces are built once, on first use, and never freed.
 */
#include "text/fonts.h"

#include <functional>
#include <mutex>
#include <unordered_map>

#include "base/error.h"
#include "base/utf8.h"
#include "text/embedded.h"
#include "text/font_db.h"

namespace inkweave::text {
namespace {

struct FaceStyle {
  bool bold = false, italic = false;
  bool operator==(const FaceStyle&) const = default;
};
struct FaceStyleHash {
  std::size_t operator()(const FaceStyle& s) const noexcept { return (s.bold ? 1u : 0u) | (s.italic ? 2u : 0u); }
};
using BodyCache = std::unordered_map<FaceStyle, ResolvedFace, FaceStyleHash>;

// Lock order: body cache, then preference list. The math-set flag is only ever
// held alone.
std::mutex g_body_mutex;
// Empty until the first body lookup, and reset to empty rather than cleared when the preference
// list changes.
std::optional<BodyCache> g_body_cache;
std::mutex g_sans_mutex;
std::optional<std::vector<std::string>> g_sans_serif;
std::mutex g_fontset_mutex;
bool g_stix_fontset = false;

constexpr const char* kHostFallbackFamilies[] = {
    "DejaVu Sans", "Noto Sans Symbols 2", "Noto Sans Symbols", "Noto Sans Math", "Segoe UI Symbol",
    "Symbola",     "FreeSerif",           "Noto Sans CJK JP",  "Noto Sans",      "Arial Unicode MS",
};

// The embedded bytes are copied into a new vector before freeze, so the returned FontData holds
// its own buffer at index 0.
FontData embedded_copy(EmbeddedFont which) {
  const auto bytes = embedded_font(which);
  return {freeze(std::vector<std::uint8_t>(bytes.begin(), bytes.end())), 0};
}

std::vector<std::string> current_families() {
  std::lock_guard lock(g_sans_mutex);
  // Returns a copy, so callers read the list after the lock is released; when no list is set, the
  // default is built fresh.
  return g_sans_serif ? *g_sans_serif : default_sans_serif();
}

bool stix_fontset() {
  std::lock_guard lock(g_fontset_mutex);
  return g_stix_fontset;
}

bool wants_bold(std::string_view s) { return s.find("bold") != std::string_view::npos; }
bool wants_italic(std::string_view s) {
  return s.find("italic") != std::string_view::npos || s.find("oblique") != std::string_view::npos;
}

}  // namespace

std::vector<std::string> default_sans_serif() { return {"Arial", "Helvetica", "Liberation Sans"}; }

std::vector<std::string> get_sans_serif() { return current_families(); }

void set_sans_serif(std::vector<std::string> families) {
  {
    std::lock_guard lock(g_sans_mutex);
    if (families.empty())
      g_sans_serif.reset();
    else
      g_sans_serif = std::move(families);
  }
  // The preference lock was released at the end of the block above, so the two locks are never
  // held together here.
  std::lock_guard lock(g_body_mutex);
  g_body_cache.reset();
}

void set_mathtext_fontset(std::string_view name) {
  if (name != "sans" && name != "stix")
    throw ValueError("unknown mathtext fontset " + quote_escaped(name) + "; expected 'sans' or 'stix'");
  std::lock_guard lock(g_fontset_mutex);
  g_stix_fontset = name == "stix";
}

std::string get_mathtext_fontset() { return stix_fontset() ? "stix" : "sans"; }

ResolvedFace resolve_from_host(const std::vector<std::string>& families, bool bold, bool italic) {
  const FontDatabase& db = font_db();
  const FaceTraits want{bold ? 700 : 400, italic ? FontStyle::Italic : FontStyle::Normal, 5};
  for (const std::string& name : families) {
    const FaceRecord* face = db.query(name, want);
    if (!face) continue;
    auto bytes = load_face_bytes(*face);
    if (!bytes) continue;
    // The name reported is the face record's primary family, or the queried name when the record
    // lists none.
    return {face->families.empty() ? name : face->families.front(), FontData{std::move(*bytes), face->index}};
  }
  // Reached when no family yields a face whose bytes load, including when the list is empty.
  const EmbeddedFont which = bold ? (italic ? EmbeddedFont::LiberationSansBoldItalic : EmbeddedFont::LiberationSansBold)
                                  : (italic ? EmbeddedFont::LiberationSansItalic : EmbeddedFont::LiberationSansRegular);
  return {"Liberation Sans", embedded_copy(which)};
}

ResolvedFace resolve_body(bool bold, bool italic) {
  std::lock_guard lock(g_body_mutex);
  if (!g_body_cache) g_body_cache.emplace();
  const FaceStyle style{bold, italic};
  if (auto it = g_body_cache->find(style); it != g_body_cache->end()) return it->second;
  // Runs with g_body_mutex held; current_families then takes g_sans_mutex, which keeps the
  // body-then-preference lock order.
  ResolvedFace face = resolve_from_host(current_families(), bold, italic);
  g_body_cache->emplace(style, face);
  return face;
}

std::array<FontData, 4> body_faces() {
  std::lock_guard lock(g_body_mutex);
  if (!g_body_cache) g_body_cache.emplace();
  static constexpr FaceStyle kOrder[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  std::optional<std::vector<std::string>> families;
  for (const FaceStyle& s : kOrder) {
    if (g_body_cache->contains(s)) continue;
    // The preference list is fetched at most once per call, and only when some style is missing
    // from the cache.
    if (!families) families = current_families();
    g_body_cache->emplace(s, resolve_from_host(*families, s.bold, s.italic));
  }
  // All four styles are in the cache by now, so each at() finds its entry.
  return {g_body_cache->at(kOrder[0]).font, g_body_cache->at(kOrder[1]).font, g_body_cache->at(kOrder[2]).font,
          g_body_cache->at(kOrder[3]).font};
}

FontData font_for_kind(std::string_view selector) {
  if (selector == "math") return math_font();
  return resolve_body(wants_bold(selector), wants_italic(selector)).font;
}

const FontData& fira_math_font() {
  // Allocated once and never deleted, so the reference stays valid through process exit.
  static const FontData& font = *new FontData(embedded_copy(EmbeddedFont::FiraMath));
  return font;
}
const FontData& stix_math_font() {
  static const FontData& font = *new FontData(embedded_copy(EmbeddedFont::StixTwoMath));
  return font;
}
const FontData& math_symbol_font() {
  static const FontData& font = *new FontData(embedded_copy(EmbeddedFont::MathSymbols));
  return font;
}

FontData math_font() { return stix_fontset() ? stix_math_font() : fira_math_font(); }

const std::vector<FontData>& fallback_faces() {
  // Registry values are never freed: a daemon thread may still draw with them
  // while the interpreter shuts down.
  static const std::vector<FontData>& faces = *[] {
    // The first entry is the math face active on the first call; later fontset changes do not
    // alter this list.
    auto* out = new std::vector<FontData>{math_font()};
    const FontDatabase& db = font_db();
    for (const char* name : kHostFallbackFamilies) {
      const FaceRecord* face = db.query(name, FaceTraits{400, FontStyle::Normal, 5});
      if (!face) continue;
      if (auto bytes = load_face_bytes(*face)) out->push_back({std::move(*bytes), face->index});
    }
    return out;
  }();
  return faces;
}

MathFontSet math_fonts(const FontData& math, const std::array<FontData, 4>& faces, std::string_view selector) {
  MathFontSet set;
  set.stix_fontset = stix_fontset();
  set.regular = &faces[0];
  set.italic = &faces[2];
  set.bold = &faces[1];
  // faces follows the body_faces order, so index 1 is bold and index 2 is italic.
  set.bold_italic = &faces[3];
  set.symbol = &math_symbol_font();
  set.fallbacks = fallback_faces();
  set.math = &math;
  set.want_bold = wants_bold(selector);
  set.want_italic = wants_italic(selector);
  // stix stays null when STIX Two Math is already the main math face.
  if (!set.stix_fontset) set.stix = &stix_math_font();
  return set;
}

}  // namespace inkweave::text
