// Animation export: a list of scenes, one frame each, as an animated GIF or an
// animated PNG. Frames are rendered and encoded on the work pool a few at a
// time, so memory holds a bounded window of frames besides the output; the
// bytes do not depend on the number of threads. Reads the scenes only.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "scene/scene.h"

namespace inkweave::raster {

// GIF89a at scale device pixels per point (a non-finite or non-positive scale
// counts as 1), delay_cs hundredths of a second after every frame, looping
// forever when infinite. Throws ValueError for an empty list, a render
// failure, a frame of 65536 px or more in either direction, or frames of
// different sizes.
std::vector<std::uint8_t> scenes_to_gif(std::span<const scene::Scene* const> frames, double scale,
                                        std::uint16_t delay_cs, bool infinite);

// Animated PNG at dpi (a non-finite or non-positive dpi counts as 72), a delay
// of delay_num / delay_den seconds after every frame, looping forever when
// infinite. Throws ValueError for an empty list, a render failure or frames of
// different sizes.
std::vector<std::uint8_t> scenes_to_apng(std::span<const scene::Scene* const> frames, double dpi,
                                         std::uint16_t delay_num, std::uint16_t delay_den, bool infinite);

}  // namespace inkweave::raster
