// Opened faces for the shaper and the outline reader, cached by font buffer and
// face index. Internal to the text subsystem: it names HarfBuzz types.
#pragma once
#include <hb.h>

#include <array>
#include <cstdint>
#include <memory>

#include "scene/scene.h"

namespace inkweave::text::detail {

// A face checked by valid_face and opened once. The HarfBuzz objects are only
// read after construction, which HarfBuzz allows from several threads at once.
struct OpenFace {
  Bytes owner;  // keeps the bytes the blob points into alive
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;  // scale = units per em: positions come out in font units
  unsigned units_per_em = 0;
  float x_min = 0, y_min = 0, x_max = 0, y_max = 0;  // head table's box, font units, y up
  std::uint16_t blank_glyph = 0;                     // an inkless glyph (the space) that controls are drawn with
  std::array<std::uint64_t, 4> latin1 = {};          // bit c set when the character map gives character c a glyph

  // Whether the character map gives the character a glyph other than .notdef.
  bool maps(char32_t c) const noexcept {
    if (c < 256) return (latin1[c >> 6] >> (c & 63)) & 1;
    hb_codepoint_t g = 0;
    return hb_font_get_nominal_glyph(font, c, &g) && g != 0;
  }

  OpenFace() = default;
  OpenFace(const OpenFace&) = delete;
  OpenFace& operator=(const OpenFace&) = delete;
  ~OpenFace();
};

// Null when the bytes are not a face that can be read safely.
std::shared_ptr<const OpenFace> open_face(const scene::FontData& font);

}  // namespace inkweave::text::detail
