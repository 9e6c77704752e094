// The built-in colormaps (256-entry RGB tables) and categorical palettes, looked
// up by exact, case-sensitive name. The data is constant and compiled in, so every
// function here is safe from any thread.
#pragma once
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "color/colorspace.h"

namespace inkweave::color {

// Entry 0 is the low end of the data range, entry 255 the high end.
using ColormapTable = std::array<Rgb8, 256>;

// The named table; a name ending in "_r" that is not itself registered gives the
// reverse of the name without that suffix (stripped once). Unknown: nullopt.
std::optional<ColormapTable> colormap_table(std::string_view name);

// All colormap names in registry order (byte order of the names), or only those of
// one category ("perceptually_uniform", "sequential", "diverging", "cyclic",
// "miscellaneous"). An unknown category gives an empty list.
std::vector<std::string_view> list_colormaps(std::optional<std::string_view> category = std::nullopt);

// The named palette's colours in order; no reversed form. Unknown: nullopt.
std::optional<std::vector<Rgb8>> categorical_palette(std::string_view name);

std::vector<std::string_view> list_palettes();

}  // namespace inkweave::color
