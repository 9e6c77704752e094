// Text painting: glyph outlines from the run's face filled one by one.
// Internal to the raster renderer.
#pragma once
#include <cstdint>

#include "raster/rasterizer.h"

namespace inkweave::raster {

// Fills every glyph of every run of the node in its colour, non-zero, under t
// and through mask. Glyphs whose face box cannot reach the target are skipped
// without reading their outline. Throws an internal failure beginning "invalid
// font data" when a run's bytes are not a readable face.
void paint_text(const Target& tg, const scene::TextNode& node, const Transform& t, const std::uint8_t* mask);

}  // namespace inkweave::raster
