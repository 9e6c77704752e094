// New colormap tables interpolated between colour stops, and the RGBA lookup
// tables that colour mapping consumes. Pure functions, safe from any thread.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "color/registry.h"

namespace inkweave::color {

struct ColorStop {
  double position;
  Rgb8 color;
};

// Samples the stops at i / 255 for each of the 256 entries, interpolating linearly
// in the space named by `space`: "lab" (CIELAB), "linear" (linear-light sRGB),
// "srgb" (the encoded values) and anything else Oklab. Stops are ordered by
// position (IEEE total order, ties keep their input order); end colours extend
// outwards; two stops at one position make a hard step. Throws ValueError for no
// stops.
ColormapTable table_from_stops(std::span<const ColorStop> stops, std::string_view space);

// 1024 bytes: r, g, b of each of the 256 entries followed by one alpha for all,
// round(clamp(alpha, 0, 1) * 255) (NaN gives 0). Throws ValueError unless the
// table has exactly 256 entries.
std::vector<std::uint8_t> colormap_rgba_lut(std::span<const Rgb8> table, double alpha);

}  // namespace inkweave::color
