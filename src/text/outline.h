// Glyph outlines for the renderers, read unhinted at the default instance.
// TrueType quadratics, CFF cubics and composite glyphs all arrive as the five
// pen operations. An opened face may be used from several threads at once.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "scene/scene.h"

namespace inkweave::text {

namespace detail {
struct OpenFace;
}

// Receives one outline in font units times the scale asked for, y up.
class OutlineSink {
 public:
  virtual ~OutlineSink() = default;
  virtual void move_to(float x, float y) = 0;
  virtual void line_to(float x, float y) = 0;
  virtual void quad_to(float cx, float cy, float x, float y) = 0;
  virtual void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) = 0;
  virtual void close() = 0;
};

class GlyphOutlines {
 public:
  // Nothing when the bytes are not a readable face.
  static std::optional<GlyphOutlines> open(const scene::FontData& font);

  // Draws the glyph scaled so that one em is `size` units. A glyph id the face
  // lacks, or an empty glyph, draws nothing.
  void draw(std::uint16_t glyph_id, float size, OutlineSink& sink) const;

  // The face's box over all glyphs (head table), scaled to `size`, y up.
  struct Box {
    float x0, y0, x1, y1;
  };
  Box em_box(float size) const noexcept;

 private:
  std::shared_ptr<const detail::OpenFace> face_;
};

}  // namespace inkweave::text
