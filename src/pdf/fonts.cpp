// Embedded fonts: each face the document draws becomes one Type0 font with
// Identity-H codes, subset with HarfBuzz to the glyphs drawn.
//
// TrueType outlines keep their glyph ids (the subset is mostly empty slots,
// which cost a few bytes each), so a glyph's code is its id and the CIDFont
// maps CIDs to glyphs one to one. CFF subsets are renumbered, which makes them
// much smaller; their codes are the new glyph ids, known once the subset plan
// exists, so the writer registers every glyph before any content is written.
// Layout tables are dropped: nothing shapes the embedded programs again.
//
// The text layer is a ToUnicode map from each code to the text its glyph was
// shaped from; a glyph drawn for several texts keeps the first, and the
// content marks the other places with their own text.
#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/endian.h"
#include "base/error.h"
#include "base/utf8.h"
#include "pdf/pdf_internal.h"
#include "text/face_check.h"
#include "text/font_file.h"

namespace inkweave::pdf::detail {
namespace {

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}

// UTF-16BE hex digits of a text; unpaired surrogates and out-of-range values
// (malformed input) become U+FFFD. A mapping target is kept well under the
// format's 512-byte limit: a cluster that long is not real text anyway.
std::string utf16_hex(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size() && out.size() < 4 * 120;) {
    char32_t c = next_code_point(s, i);
    if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) c = 0xFFFD;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += hex4(0xD800 + (c >> 10));
      out += hex4(0xDC00 + (c & 0x3FF));
    } else {
      out += hex4(c);
    }
  }
  return out;
}

}  // namespace

struct FontResource::Impl {
  scene::FontData font;
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* hbfont = nullptr;
  unsigned upem = 1000;
  bool cff = false;
  int number = 0;
  std::map<std::uint16_t, std::string> glyphs;  // glyph id -> text
  // After prepare():
  std::vector<std::uint8_t> program;
  std::vector<std::uint16_t> old_to_new;  // CFF only; empty means codes are glyph ids
  std::string base_font;

  ~Impl() {
    hb_font_destroy(hbfont);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
  std::string table(hb_tag_t tag) const {
    hb_blob_t* b = hb_face_reference_table(face, tag);
    unsigned len = 0;
    const char* d = hb_blob_get_data(b, &len);
    std::string out(d ? d : "", d ? len : 0);
    hb_blob_destroy(b);
    return out;
  }
};

FontResource::FontResource(const scene::FontData& font, int number) : impl_(std::make_unique<Impl>()) {
  if (!font.bytes || font.bytes->size() > 0x7FFFFFFFu || !text::valid_face(*font.bytes, font.index))
    throw InternalError("invalid font data");
  Impl& m = *impl_;
  m.font = font;
  m.number = number;
  m.blob = hb_blob_create(reinterpret_cast<const char*>(font.bytes->data()), static_cast<unsigned>(font.bytes->size()),
                          HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  m.face = hb_face_create(m.blob, font.index);
  m.hbfont = hb_font_create(m.face);
  m.upem = hb_face_get_upem(m.face);
  for (hb_tag_t tag : {HB_TAG('C', 'F', 'F', ' '), HB_TAG('C', 'F', 'F', '2')}) {
    hb_blob_t* t = hb_face_reference_table(m.face, tag);
    m.cff = m.cff || hb_blob_get_length(t) > 0;
    hb_blob_destroy(t);
  }
  m.glyphs.emplace(0, std::string());
  resource_name_ = "F" + std::to_string(number);
}

FontResource::~FontResource() = default;

void FontResource::use(std::uint16_t gid, std::string_view text) {
  auto [it, fresh] = impl_->glyphs.try_emplace(gid, text);
  if (!fresh && it->second.empty() && !text.empty()) it->second = text;
}

void FontResource::prepare() {
  Impl& m = *impl_;
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  IW_CHECK(input, "cannot create a subset input");
  hb_set_t* gids = hb_subset_input_glyph_set(input);
  const unsigned glyph_count = hb_face_get_glyph_count(m.face);
  for (const auto& [gid, text] : m.glyphs)
    if (gid < glyph_count) hb_set_add(gids, gid);
  hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const char* t : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "kern", "morx", "mort", "kerx", "DSIG"})
    hb_set_add(drop, HB_TAG(t[0], t[1], t[2], t[3]));
  hb_subset_input_set_flags(
      input, HB_SUBSET_FLAGS_NOTDEF_OUTLINE | (m.cff ? HB_SUBSET_FLAGS_DEFAULT : HB_SUBSET_FLAGS_RETAIN_GIDS));
  hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(m.face, input);
  hb_subset_input_destroy(input);
  hb_face_t* subset = plan ? hb_subset_plan_execute_or_fail(plan) : nullptr;
  if (subset) {
    hb_blob_t* out = hb_face_reference_blob(subset);
    unsigned len = 0;
    const char* d = hb_blob_get_data(out, &len);
    m.program.assign(d, d + len);
    hb_blob_destroy(out);
    hb_face_destroy(subset);
    if (m.cff) {
      const hb_map_t* map = hb_subset_plan_old_to_new_glyph_mapping(plan);
      const std::uint16_t top = m.glyphs.rbegin()->first;
      m.old_to_new.assign(std::size_t{top} + 1, 0);
      for (const auto& [gid, text] : m.glyphs) {
        const hb_codepoint_t n = hb_map_get(map, gid);
        m.old_to_new[gid] = n == HB_MAP_VALUE_INVALID ? 0 : static_cast<std::uint16_t>(n);
      }
    }
  }
  if (plan) hb_subset_plan_destroy(plan);

  // Subset tag: six capitals from a hash of the glyph set, so that two subsets
  // of one face in different documents do not claim to be the same font.
  std::uint32_t h = 2166136261u ^ static_cast<std::uint32_t>(m.number);
  for (const auto& [gid, text] : m.glyphs) h = (h ^ gid) * 16777619u;
  std::string tag;
  for (int i = 0; i < 6; ++i, h /= 26) tag += static_cast<char>('A' + h % 26);

  char name[128];
  unsigned len = sizeof name;
  std::string ps;
  if (hb_ot_name_get_utf8(m.face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &len, name) > 0) {
    for (unsigned i = 0; i < len && ps.size() < 56; ++i) {
      const char c = name[i];
      if (c > 0x20 && c < 0x7F && !std::strchr("()<>[]{}/%#", c)) ps += c;
    }
  }
  if (ps.empty()) ps = "InkweaveFont" + std::to_string(m.number);
  if (m.program.empty()) {
    // The subsetter refused the face: embed it whole, glyph ids unchanged (a
    // member of a collection as a file of its own).
    m.program = text::standalone_face(*m.font.bytes, m.font.index);
    m.old_to_new.clear();
    m.base_font = ps;
  } else {
    m.base_font = tag + "+" + ps;
  }
}

std::uint16_t FontResource::code(std::uint16_t gid) const {
  const auto& map = impl_->old_to_new;
  if (map.empty()) return gid;
  return gid < map.size() ? map[gid] : 0;
}

const std::string& FontResource::mapped_text(std::uint16_t gid) const {
  static const std::string kNone;
  const auto it = impl_->glyphs.find(gid);
  return it == impl_->glyphs.end() ? kNone : it->second;
}

double FontResource::width(std::uint16_t gid) const {
  return hb_font_get_glyph_h_advance(impl_->hbfont, gid) * 1000.0 / impl_->upem;
}

int FontResource::write(ObjectStore& store) const {
  const Impl& m = *impl_;
  const int type0 = store.reserve(), cid = store.reserve(), desc = store.reserve(), file = store.reserve(),
            cmap = store.reserve();
  const double k = 1000.0 / m.upem;

  // Font program. A whole collection cannot be embedded, but the subsetter
  // always writes the one face it read.
  if (m.cff)
    store.set_stream(file, "/Subtype/OpenType", m.program, true);
  else
    store.set_stream(file, "/Length1 " + std::to_string(m.program.size()), m.program, true);

  const std::string head = m.table(HB_TAG('h', 'e', 'a', 'd'));
  double bbox[4] = {0, 0, 1000, 1000};
  if (head.size() >= 44)
    for (int i = 0; i < 4; ++i) bbox[i] = load_be_s16(head.data() + 36 + 2 * i) * k;
  const std::string post = m.table(HB_TAG('p', 'o', 's', 't'));
  const double italic = post.size() >= 8 ? load_be_s32(post.data() + 4) / 65536.0 : 0.0;
  hb_position_t asc = 0, dsc = 0, cap = 0;
  hb_ot_metrics_get_position_with_fallback(m.hbfont, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &asc);
  hb_ot_metrics_get_position_with_fallback(m.hbfont, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &dsc);
  hb_ot_metrics_get_position_with_fallback(m.hbfont, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap);

  std::string d = "<</Type/FontDescriptor/FontName/" + m.base_font + "/Flags 4/FontBBox[";
  for (int i = 0; i < 4; ++i) {
    if (i) d += ' ';
    append_real(d, bbox[i]);
  }
  d += "]/ItalicAngle ";
  append_real(d, std::isfinite(italic) ? italic : 0.0);
  d += "/Ascent ";
  append_real(d, asc * k);
  d += "/Descent ";
  append_real(d, dsc * k);
  d += "/CapHeight ";
  append_real(d, cap * k);
  d += "/StemV 80";
  d += m.cff ? "/FontFile3 " : "/FontFile2 ";
  d += std::to_string(file) + " 0 R>>";
  store.set(desc, std::move(d));

  // Widths by code, in runs of consecutive codes.
  std::vector<std::pair<std::uint16_t, double>> widths;
  for (const auto& [gid, text] : m.glyphs) widths.emplace_back(code(gid), width(gid));
  std::sort(widths.begin(), widths.end());
  std::string w = "[";
  for (std::size_t i = 0; i < widths.size();) {
    std::size_t j = i + 1;
    while (j < widths.size() && widths[j].first == widths[j - 1].first + 1) ++j;
    w += std::to_string(widths[i].first) + "[";
    for (std::size_t q = i; q < j; ++q) {
      if (q > i) w += ' ';
      append_real(w, widths[q].second);
    }
    w += "]";
    i = j;
  }
  w += "]";
  store.set(cid, "<</Type/Font/Subtype/" + std::string(m.cff ? "CIDFontType0" : "CIDFontType2") + "/BaseFont/" +
                     m.base_font +
                     "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor " +
                     std::to_string(desc) + " 0 R/DW 1000/W" + w + (m.cff ? "" : "/CIDToGIDMap/Identity") + ">>");

  std::string cm =
      "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/"
      "Supplement 0>>def\n/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000><FFFF>\n"
      "endcodespacerange\n";
  std::vector<std::pair<std::uint16_t, std::string>> maps;
  for (const auto& [gid, text] : m.glyphs)
    if (!text.empty()) maps.emplace_back(code(gid), utf16_hex(text));
  std::sort(maps.begin(), maps.end());
  maps.erase(std::unique(maps.begin(), maps.end(), [](auto& a, auto& b) { return a.first == b.first; }), maps.end());
  for (std::size_t i = 0; i < maps.size(); i += 100) {
    const std::size_t n = std::min<std::size_t>(100, maps.size() - i);
    cm += std::to_string(n) + " beginbfchar\n";
    for (std::size_t q = i; q < i + n; ++q) cm += "<" + hex4(maps[q].first) + "><" + maps[q].second + ">\n";
    cm += "endbfchar\n";
  }
  cm += "endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n";
  store.set_stream(cmap, "", cm, true);

  store.set(type0, "<</Type/Font/Subtype/Type0/BaseFont/" + m.base_font + "/Encoding/Identity-H/DescendantFonts[" +
                       std::to_string(cid) + " 0 R]/ToUnicode " + std::to_string(cmap) + " 0 R>>");
  return type0;
}

}  // namespace inkweave::pdf::detail
