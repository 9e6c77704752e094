// The SVG writer: one finished scene as one SVG document. Paths stay paths in
// the scene's own coordinates, text stays text in the shaped fonts (embedded as
// Base64 web fonts), repeated markers become one definition plus references,
// and images become embedded PNG rasters sized by the export's dpi.
// Every function here only reads the scene; exports run on any thread.
#pragma once
#include <string>

#include "scene/scene.h"

namespace inkweave::svg {

// The whole document. A dpi that is not finite and positive embeds rasters at 200.
std::string scene_to_svg(const scene::Scene& scene, double dpi);

// The d attribute of a path in local coordinates, three decimals per number.
std::string path_data(const scene::Path& path);

}  // namespace inkweave::svg
