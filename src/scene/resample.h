// Exact area-averaging (box) resampling of images. Colours are weighted by alpha
// so transparent pixels do not darken their neighbours; colour-mapped images
// average their field values and colour them again. Pure functions; safe on any
// thread (they only read shared immutable buffers).
#pragma once
#include <cstdint>
#include <vector>

#include "scene/scene.h"

namespace inkweave::scene {

struct AxisTap {
  std::uint32_t index;
  float weight;
};

// Filter for one axis from s source pixels to d destination pixels: the taps of
// destination pixel j are taps[offsets[j] .. offsets[j + 1]).
struct AxisTaps {
  std::vector<std::uint32_t> offsets;  // d + 1 entries
  std::vector<AxisTap> taps;
  double scale = 0;  // s / d
};

// Requires s >= 1 and d >= 1.
AxisTaps box_filter(std::uint32_t s, std::uint32_t d);

// Always yields a tw x th image. When the input cannot be resampled (a zero
// size, or a buffer of the wrong length) the result has an empty buffer
// labelled tw x th, which length-checking readers skip.
ImageData resampled_to(const ImageData& image, std::uint32_t tw, std::uint32_t th);

// Attaches a field (one value per pixel, a 1024-byte RGBA table), replacing any earlier one.
ImageData with_field(ImageData image, std::vector<float> values, std::vector<std::uint8_t> table);

struct PixelSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The pixel size at which an image node is embedded in a vector document:
// enough pixels for dpi at the node's page size under ctm, never upsampled past
// one pixel per point nor beyond the source for an image with enough pixels,
// and at most 16000000 pixels even for extreme aspect ratios. A dpi that is not
// finite and positive counts as 200.
PixelSize embedded_raster_size(const ImageNode& node, const Transform& ctm, double dpi);

}  // namespace inkweave::scene
