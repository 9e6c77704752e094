// Large-area pixel work in our own tight loops: background fill, mask
// multiplication, layer compositing and nearest-neighbour image drawing. All
// pixmaps are premultiplied RGBA8 with stride width x 4.
#pragma once
#include <cstdint>

#include "raster/rasterizer.h"
#include "raster/render.h"

namespace inkweave::raster {

// The rounded product a x b / 255.
inline std::uint32_t mul255(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

void fill_solid(std::uint8_t* px, std::size_t n_pixels, const std::uint8_t rgba[4]);

// dst = dst x src, byte by byte (rounded / 255).
void multiply_mask(std::uint8_t* dst, const std::uint8_t* src, std::size_t n);

// Source-over of a same-size layer at (0, 0) with an opacity in [0, 1].
void composite_layer(std::uint8_t* dst, const std::uint8_t* layer, std::size_t n_pixels, float opacity);

// Draws src (premultiplied) under the transform m (image pixel -> target pixel)
// with nearest-neighbour sampling at pixel centres, an opacity and an optional
// mask of the target's size.
void draw_pixmap_nearest(const Target& t, const Pixmap& src, const Transform& m, float opacity,
                         const std::uint8_t* mask);

}  // namespace inkweave::raster
