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

}  // namespace inkweave::scene
