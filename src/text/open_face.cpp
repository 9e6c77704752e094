#include "text/open_face.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "base/endian.h"
#include "text/face_check.h"
#include "text/font_file.h"

namespace inkweave::text::detail {
namespace {

// Opening a face costs a table-directory check and HarfBuzz's own set-up; text
// calls reuse a few faces over and over. Each entry holds the bytes, so the
// buffer's address cannot be reused by another font while it is cached. Like
// the metrics cache, it is emptied whole when a 65th face arrives.
constexpr std::size_t kMaxEntries = 64;
struct Entry {
  Bytes owner;
  std::shared_ptr<const OpenFace> face;  // null for bytes that are not a readable face
};
std::mutex g_mutex;
auto* g_cache = new std::unordered_map<FontKey, Entry, FontKeyHash>;  // never freed: a daemon thread may still read it
                                                                      // while the interpreter exits

// The space glyph; in a face without one, an empty glyph among the first few
// (TrueType fonts keep .null and the carriage-return glyph there), and .notdef
// only when the face has nothing better.
std::uint16_t blank_glyph(hb_font_t* font, unsigned glyph_count) {
  hb_codepoint_t g = 0;
  if (hb_font_get_nominal_glyph(font, 0x20, &g) && g != 0 && g <= 0xFFFF) return static_cast<std::uint16_t>(g);
  for (hb_codepoint_t k = 1; k < std::min(glyph_count, 16u); ++k) {
    hb_glyph_extents_t e{};
    if (hb_font_get_glyph_extents(font, k, &e) && e.width == 0 && e.height == 0) return static_cast<std::uint16_t>(k);
  }
  return 0;
}

std::shared_ptr<const OpenFace> open_uncached(const scene::FontData& font) {
  if (!font.bytes || font.bytes->size() > 0x7FFFFFFFu || !valid_face(*font.bytes, font.index)) return nullptr;
  auto f = std::make_shared<OpenFace>();
  f->owner = font.bytes;
  f->blob = hb_blob_create(reinterpret_cast<const char*>(font.bytes->data()), static_cast<unsigned>(font.bytes->size()),
                           HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  f->face = hb_face_create(f->blob, font.index);
  f->units_per_em = hb_face_get_upem(f->face);
  f->font = hb_font_create(f->face);
  hb_font_make_immutable(f->font);
  hb_blob_t* head = hb_face_reference_table(f->face, HB_TAG('h', 'e', 'a', 'd'));
  unsigned len = 0;
  const char* d = hb_blob_get_data(head, &len);
  if (d && len >= 44) {
    f->x_min = load_be_s16(d + 36);
    f->y_min = load_be_s16(d + 38);
    f->x_max = load_be_s16(d + 40);
    f->y_max = load_be_s16(d + 42);
  }
  hb_blob_destroy(head);
  f->blank_glyph = blank_glyph(f->font, hb_face_get_glyph_count(f->face));
  // Most labels are Latin-1 text: their coverage check, made for every label
  // drawn or measured, reads bits instead of asking the character map.
  for (hb_codepoint_t c = 0; c < 256; ++c) {
    hb_codepoint_t g = 0;
    if (hb_font_get_nominal_glyph(f->font, c, &g) && g != 0) f->latin1[c >> 6] |= std::uint64_t{1} << (c & 63);
  }
  return f;
}

}  // namespace

OpenFace::~OpenFace() {
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}

std::shared_ptr<const OpenFace> open_face(const scene::FontData& font) {
  const FontKey key = font_key(font);
  std::lock_guard lock(g_mutex);
  if (auto it = g_cache->find(key); it != g_cache->end()) return it->second.face;
  if (g_cache->size() >= kMaxEntries) g_cache->clear();
  auto f = open_uncached(font);
  // An unreadable face is cached too, so hostile bytes are checked once; a null
  // buffer has no identity to cache under.
  if (font.bytes) g_cache->emplace(key, Entry{font.bytes, f});
  return f;
}

}  // namespace inkweave::text::detail
